// The file associations: the registry layout, the desktop types the viewer takes (only those it
// reads), and mimeapps.list given back byte for byte when the viewer lets go (temporary XDG
// folders per test).
#undef signals
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "TestEnv.h"
#include "imaging/ImagingInit.h"
#include "imaging/vcl/ImagingComponents.h"
#include "vcl/Graphics.h"
#include "viewer/VM_FileLink.h"
#include "viewer/VM_FileLink_Program.h"
#include "viewer/VM_ImageLists.h"
#include "win/DesktopDefaults.h"
#include "win/Registry.h"

using namespace viewer;

namespace {

// Reads one string value. It gives "(no key)" when the key cannot be opened read-only and "(no
// value)" when the name is absent, so tests can tell a missing key, a missing value and an empty
// string apart. The default name {} reads the key's unnamed value.
QString Value(win::HKEY root, const QString& key, const QString& name = {}) {
  win::TRegistry reg(root);
  if (!reg.OpenKeyReadOnly(key)) return QStringLiteral("(no key)");
  return reg.ValueExists(name) ? reg.ReadString(name) : QStringLiteral("(no value)");
}
// The same read under HKEY_CLASSES_ROOT, where the extension keys and the viewer's classes live.
QString Classes(const QString& key, const QString& name = {}) {
  return Value(win::HKEY_CLASSES_ROOT, key, name);
}
// Ends in a backslash, so an extension such as ".PNG" is appended directly.
const QString kFileExts =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\");

QString ConfigDir() { return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation); }
QString DesktopEntry() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         "/applications/vemmix.desktop";
}
std::string MimeAppsPath() { return (ConfigDir() + "/mimeapps.list").toStdString(); }
void WriteMimeApps(const std::string& text) { vmtest::WriteFile(MimeAppsPath(), text); }
// The file's bytes, or "(no file)".
std::string MimeAppsBytes() {
  return QFile::exists(QString::fromStdString(MimeAppsPath())) ? vmtest::ReadFile(MimeAppsPath())
                                                               : "(no file)";
}
// The type's entry in the Default group of the user's mimeapps.list, as win::ReadUserMimeApps
// parses it.
QString DefaultOf(const QString& type) {
  return win::ReadUserMimeApps(type).Value[win::TMimeAppsState::Default];
}
// Compares every group's Has flag as well as its value, so an absent entry and an empty one count
// as different.
bool SameState(const win::TMimeAppsState& a, const win::TMimeAppsState& b) {
  for (int g = 0; g < win::TMimeAppsState::Count; ++g)
    if (a.Has[g] != b.Has[g] || a.Value[g] != b.Value[g]) return false;
  return true;
}

// The desktop takes an entry only when its program exists: one with blanks, a quote and a dollar.
class FileLinkTest : public ::testing::Test {
protected:
  // The program path puts a blank in its folder and a quote and a dollar in its name, so the
  // quoting of both the registry command and the desktop Exec line is tested. It is written as an
  // executable script because the desktop takes an entry only when its program exists.
  void SetUp() override {
    vmtest::UseFreshProfile();
    // The picture classes the viewer reads with, as at its start.
    vcl::RegisterStandardGraphicClasses();
    imaging::InitializeImaging();
    imaging::RegisterPictureFormats();
    program = QString::fromStdString(vmtest::MakeTempDir("my viewer")) + "vem\"mix$1";
    vmtest::WriteFile(program.toStdString(), "#!/bin/sh\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    FileLinkProgramOverride() = program;
  }
  // Clears the override so no later test points at this test's temporary program.
  void TearDown() override { FileLinkProgramOverride().clear(); }
  QString program;
};

TEST_F(FileLinkTest, RemovingGivesTheDesktopBackWhatItHadWithOrWithoutAPreviousDefault) {
  struct Case {
    const char* what;
    std::string mimeapps;  // "" for no file
  } cases[] = {
      {"a previous default",
       "[Default Applications]\nimage/png=other.desktop\ntext/plain=editor.desktop\n\n"
       "[Added Associations]\nimage/png=other.desktop;\n"},
      {"no previous default", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from its own mimeapps.list, or from none, and records the parsed state to
    // compare after removal.
    QFile::remove(ConfigDir() + "/mimeapps.list");
    if (!c.mimeapps.empty()) WriteMimeApps(c.mimeapps);
    const win::TMimeAppsState before = win::ReadUserMimeApps("image/png");

    // The list form is extensions joined by "|" with a trailing bar.
    const TFileLinkResult added = SetFileLinkList(".PNG|", true);
    EXPECT_EQ(added.Done, QStringList{".PNG"});
    EXPECT_TRUE(added.Failed.isEmpty()) << added.Messages.join('\n').toStdString();
    EXPECT_EQ(DefaultOf("image/png"), "vemmix.desktop");
    EXPECT_TRUE(QFile::exists(DesktopEntry()));
    EXPECT_EQ(Classes(".PNG"), "Vemmix.PNG");
    EXPECT_EQ(Value(win::HKEY_CURRENT_USER, kFileExts + ".PNG\\UserChoice", "Progid"), "Vemmix.PNG");
    if (!c.mimeapps.empty()) {
      EXPECT_EQ(DefaultOf("text/plain"), "editor.desktop");
    }

    // The desktop's previous default is kept in a value of its own; "Progid_backup" keeps the
    // key's "progid", which it did not have.
    EXPECT_EQ(Value(win::HKEY_CURRENT_USER, kFileExts + ".PNG", "Progid_backup"), "");
    // The previous default read from mimeapps.list ("other.desktop") is kept in its own value;
    // with no file there was none, so the value is absent.
    EXPECT_EQ(Value(win::HKEY_CURRENT_USER, kFileExts + ".PNG", "DesktopDefault_backup"),
              c.mimeapps.empty() ? "(no value)" : "other.desktop");

    const TFileLinkResult removed = SetFileLinkList(".PNG|", false);
    EXPECT_TRUE(removed.Failed.isEmpty()) << removed.Messages.join('\n').toStdString();
    // Removal must restore both the parsed state and the exact bytes, and with no file before, the
    // file must be gone again.
    EXPECT_TRUE(SameState(win::ReadUserMimeApps("image/png"), before));
    EXPECT_EQ(MimeAppsBytes(), c.mimeapps.empty() ? "(no file)" : c.mimeapps);
    if (!c.mimeapps.empty()) {
      EXPECT_EQ(DefaultOf("text/plain"), "editor.desktop");
    }
    // No previous class: the viewer's value goes, so the system's handler applies again.
    EXPECT_EQ(Classes(".PNG"), "(no value)");
    EXPECT_EQ(Classes(".PNG", "VemmixBackup"), "(no value)");
    // The viewer's class key is deleted as well as the extension's pointer to it.
    EXPECT_EQ(Classes("Vemmix.PNG"), "(no key)");
    // The user choice named our class and there was none before it: it goes.
    EXPECT_EQ(Value(win::HKEY_CURRENT_USER, kFileExts + ".PNG\\UserChoice", "Progid"), "(no key)");
    EXPECT_FALSE(QFile::exists(DesktopEntry())) << "no type is the viewer's any more";
  }
}

// A prior class "bmpfile" and a user progid "Paint.Picture" are set first. Running the link twice,
// in lower case and then in upper case, must keep "bmpfile" as the backup rather than backing up
// the viewer's own "Vemmix.BMP".
TEST_F(FileLinkTest, RegistryLayoutAndTheFirstBackupKept) {
  {
    win::TRegistry reg(win::HKEY_CLASSES_ROOT);
    ASSERT_TRUE(reg.OpenKey(".BMP", true));
    reg.WriteString(QString(), "bmpfile");
    win::TRegistry exts(win::HKEY_CURRENT_USER);
    ASSERT_TRUE(exts.OpenKey(kFileExts + ".BMP", true));
    exts.WriteString("progid", "Paint.Picture");
  }
  SetFileLink(".bmp", true);
  SetFileLink(".BMP", true);  // the second run finds the viewer's class in place
  EXPECT_EQ(Classes(".BMP"), "Vemmix.BMP");
  EXPECT_EQ(Classes(".BMP", "VemmixBackup"), "bmpfile");
  EXPECT_EQ(Classes("Vemmix.BMP"), QStringLiteral("Vemmix BMP파일"));
  // BMP gets an icon from VM_Icon.dll beside the program; JPEG gets no icon value.
  EXPECT_EQ(Classes("Vemmix.BMP\\DefaultIcon"), QFileInfo(program).absolutePath() + "/VM_Icon.dll,0");
  // The open command quotes both the program and "%1", so the blank, quote and dollar in the path
  // stay one argument.
  EXPECT_EQ(Classes("Vemmix.BMP\\Shell\\Open\\Command"), "\"" + program + "\" \"%1\"");
  EXPECT_EQ(Value(win::HKEY_CURRENT_USER, kFileExts + ".BMP", "Progid_backup"), "Paint.Picture");
  EXPECT_EQ(Value(win::HKEY_CURRENT_USER, kFileExts + ".BMP\\UserChoice", "Progid"), "Vemmix.BMP");
  SetFileLink(".JPEG", true);
  EXPECT_EQ(Classes("Vemmix.JPEG"), QStringLiteral("Vemmix JPEG파일"));
  EXPECT_EQ(Classes("Vemmix.JPEG\\DefaultIcon"), "(no value)");

  // The desktop entry opens files with the program, however its path is spelled.
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(QFile::encodeName(DesktopEntry()).constData());
  ASSERT_TRUE(info);
  gchar* exec = g_desktop_app_info_get_string(info, "Exec");
  gchar** argv = nullptr;
  ASSERT_TRUE(g_shell_parse_argv(exec, nullptr, &argv, nullptr)) << exec;
  EXPECT_EQ(QString::fromUtf8(argv[0]), program) << exec;
  EXPECT_STREQ(argv[1], "%f");
  // The parsed argv, the Exec string and the app info are each freed with their glib function.
  g_strfreev(argv);
  g_free(exec);
  g_object_unref(info);

  SetFileLink(".JPEG", false);
  SetFileLink(".BMP", false);
  // Releasing restores the old class, drops the backup value and the viewer's class, and puts
  // "Paint.Picture" back as the user choice.
  EXPECT_EQ(Classes(".BMP"), "bmpfile");
  EXPECT_EQ(Classes(".BMP", "VemmixBackup"), "(no value)");
  EXPECT_EQ(Classes("Vemmix.BMP"), "(no key)");
  EXPECT_EQ(Value(win::HKEY_CURRENT_USER, kFileExts + ".BMP\\UserChoice", "Progid"), "Paint.Picture");
}

// ".JPG" and ".JPEG" share image/jpeg, so the default goes back to "other.desktop" only when the
// last of them is released.
TEST_F(FileLinkTest, ATypeSharedByTwoExtensionsGoesBackWhenTheLastOneIsRemoved) {
  WriteMimeApps("[Default Applications]\nimage/jpeg=other.desktop\n");
  SetFileLinkList(".JPG|.JPEG|", true);
  EXPECT_EQ(DefaultOf("image/jpeg"), "vemmix.desktop");
  SetFileLink(".JPG", false);
  EXPECT_EQ(DefaultOf("image/jpeg"), "vemmix.desktop") << ".JPEG still opens with the viewer";
  SetFileLink(".JPEG", false);
  EXPECT_EQ(DefaultOf("image/jpeg"), "other.desktop");
}

TEST_F(FileLinkTest, AFailingExtensionIsReportedAndTheRestStillRun) {
  // Done lists every extension tried, Failed only ".A/B", and there is one message starting with
  // its name; ".GIF", after the failure, is still linked.
  const TFileLinkResult r = SetFileLinkList(".PNG|.A/B|.GIF|", true);
  EXPECT_EQ(r.Done, (QStringList{".PNG", ".A/B", ".GIF"}));
  EXPECT_EQ(r.Failed, QStringList{".A/B"});
  ASSERT_EQ(r.Messages.size(), 1);
  EXPECT_TRUE(r.Messages[0].startsWith(".A/B: "));
  EXPECT_EQ(Classes(".PNG"), "Vemmix.PNG");
  EXPECT_EQ(Classes(".GIF"), "Vemmix.GIF");
  // An extension the viewer never registered is left alone.
  {
    win::TRegistry reg(win::HKEY_CLASSES_ROOT);
    ASSERT_TRUE(reg.OpenKey(".TGA", true));
    reg.WriteString(QString(), "tgafile");
  }
  // ".TGA" names "tgafile", not a viewer class, so releasing it reports no failure and changes
  // nothing.
  EXPECT_TRUE(SetFileLinkList(".TGA|", false).Failed.isEmpty());
  EXPECT_EQ(Classes(".TGA"), "tgafile");
}

}  // namespace

namespace {

// A picture class for a format, as another part of the program may register one.
class TReadingPicture : public vcl::TGraphic {
public:
  VCL_GRAPHIC_CLASS(TReadingPicture)
  void LoadFromStream(rtl::TStream&) override {}
  void SaveToStream(rtl::TStream&) override {}
  int Width() const override { return 1; }
  int Height() const override { return 1; }
  void SetWidth(int) override {}
  void SetHeight(int) override {}
  bool Empty() const override { return false; }
  void Draw(vcl::TCanvas&, const vcl::TRect&) override {}
};
VCL_DEFINE_GRAPHIC_CLASS(TReadingPicture, vcl::TGraphic)

QStringList ViewerTypes() {
  // The MIME types listed in the desktop entry. mid(9) skips "MimeType=", and empty parts from the
  // trailing ';' are dropped; with no entry the list is empty.
  QFile f(DesktopEntry());
  if (!f.open(QIODevice::ReadOnly)) return {};
  for (const QString& line : QString::fromUtf8(f.readAll()).split('\n'))
    if (line.startsWith("MimeType=")) return line.mid(9).split(';', Qt::SkipEmptyParts);
  return {};
}

}  // namespace

TEST_F(FileLinkTest, TheViewerTakesTheTypesItReadsAndLettingGoOfAllRestoresMimeappsByteForByte) {
  // No file, a file with a comment and other groups, and a file whose last line has no line end.
  const std::string cases[] = {
      "",  // no file
      "# the user's own\n[Default Applications]\nimage/x-tga=gimp.desktop\ntext/plain=editor.desktop\n"
      "image/jpeg=eog.desktop\n\n[Added Associations]\nimage/jpeg=eog.desktop;gimp.desktop;\n",
      "[Added Associations]\nimage/png=other.desktop;",  // no line end at the end
  };
  for (const std::string& before : cases) {
    SCOPED_TRACE(before);
    QFile::remove(QString::fromStdString(MimeAppsPath()));
    if (!before.empty()) WriteMimeApps(before);

    const TFileLinkResult added = SetFileLinkList(kImageExtList, true);
    EXPECT_TRUE(added.Failed.isEmpty()) << added.Messages.join('\n').toStdString();
    const QStringList types = ViewerTypes();
    // Each of these types must be listed in the entry and be the default after linking the whole
    // list.
    for (const char* t : {"image/jpeg", "image/png", "image/bmp", "image/gif", "image/tiff", "image/x-tga",
                          "image/vnd.adobe.photoshop", "image/jp2", "image/x-jp2-codestream", "image/jpx",
                          "image/wmf", "image/emf", "image/jxr"}) {
      EXPECT_TRUE(types.contains(t)) << t;
      EXPECT_EQ(DefaultOf(t), "vemmix.desktop") << t;
    }
    // Not pictures, or pictures the viewer has no reader for.
    for (const char* t :
         {"application/vnd.visio", "application/x-jbuilder-project", "image/x-eps", "image/x-photo-cd"}) {
      EXPECT_FALSE(types.contains(t)) << t;
      EXPECT_NE(DefaultOf(t), "vemmix.desktop") << t;
    }

    const TFileLinkResult removed = SetFileLinkList(kImageExtList, false);
    EXPECT_TRUE(removed.Failed.isEmpty()) << removed.Messages.join('\n').toStdString();
    // Releasing all must give back the original bytes, or no file, and remove the desktop entry.
    EXPECT_EQ(MimeAppsBytes(), before.empty() ? "(no file)" : before);
    EXPECT_FALSE(QFile::exists(DesktopEntry()));
  }
}

TEST_F(FileLinkTest, AFormatTheViewerComesToReadIsTakenToo) {
  // With no reader for ".PCD", linking it does not take image/x-photo-cd.
  SetFileLinkList(".PCD|", true);
  EXPECT_NE(DefaultOf("image/x-photo-cd"), "vemmix.desktop") << "no reader for Photo CD";
  SetFileLinkList(".PCD|", false);
  // Once a class is registered for "pcd", the same link takes the type; unregistering at the end
  // keeps later tests from seeing the reader.
  vcl::TPicture::RegisterFileFormat("pcd", "Photo CD", TReadingPicture::ClassInfo());
  SetFileLinkList(".PCD|", true);
  EXPECT_EQ(DefaultOf("image/x-photo-cd"), "vemmix.desktop");
  SetFileLinkList(".PCD|", false);
  vcl::TPicture::UnregisterGraphicClass(TReadingPicture::ClassInfo());
  EXPECT_EQ(MimeAppsBytes(), "(no file)");
}

TEST_F(FileLinkTest, ATypeTheDesktopLacksIsDefinedWhileTheViewerHoldsIt) {
  // A package under mime/packages defines image/jxr while the viewer holds it, with a glob for
  // "*.wdp" only, and it is deleted on release.
  const QString package =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/mime/packages/vemmix-jxr.xml";
  SetFileLinkList(".WDP|", true);
  EXPECT_EQ(DefaultOf("image/jxr"), "vemmix.desktop");
  const std::string xml = vmtest::ReadFile(package.toStdString());
  EXPECT_NE(xml.find("<glob pattern=\"*.wdp\"/>"), std::string::npos);
  // Names outside the association list stay with whatever the desktop gives them.
  EXPECT_EQ(xml.find("*.jxr"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("*.hdp"), std::string::npos) << xml;
  EXPECT_TRUE(ViewerTypes().contains("image/jxr"));
  SetFileLinkList(".WDP|", false);
  EXPECT_FALSE(QFile::exists(package));
  EXPECT_EQ(MimeAppsBytes(), "(no file)");
}

TEST_F(FileLinkTest, ADefaultTheUserChoseMeanwhileIsKept) {
  // The user's later choice of "chosen.desktop" replaces the viewer's entry, and releasing must
  // not overwrite it with the old backup.
  SetFileLinkList(".PNG|", true);
  WriteMimeApps("[Default Applications]\nimage/png=chosen.desktop\n");
  SetFileLinkList(".PNG|", false);
  EXPECT_EQ(DefaultOf("image/png"), "chosen.desktop");
}

// Lines as the user's editor wrote them: the viewer's value goes in place keeping the line's form
// and the file's line ends, and letting go of all gives the same bytes back.
TEST_F(FileLinkTest, MimeappsLinesKeepTheirFormAndEmptyGroupsStay) {
  // pngLineHeld is the text that must appear in the file while only ".PNG" is held: the viewer's
  // value written into the existing line with its blanks, indent and line end, or a new line or
  // group using the file's line ends.
  const struct {
    const char* what;
    std::string before;
    std::string pngLineHeld;  // the image/png line while the viewer holds the type
  } cases[] = {
      {"blanks around =", "[Default Applications]\nimage/png = other.desktop\ntext/plain=editor.desktop\n",
       "image/png = vemmix.desktop\n"},
      {"indented lines",
       "  [Default Applications]\n\timage/png=other.desktop  \n  text/plain=editor.desktop\n",
       "\timage/png=vemmix.desktop  \n"},
      {"CRLF line ends", "[Default Applications]\r\nimage/png=other.desktop\r\ntext/plain=editor.desktop\r\n",
       "image/png=vemmix.desktop\r\n"},
      {"CRLF, a new line in a group", "[Default Applications]\r\ntext/plain=editor.desktop\r\n",
       "image/png=vemmix.desktop\r\n"},
      {"CRLF, a new group", "[Added Associations]\r\nimage/png=other.desktop;\r\n",
       "[Default Applications]\r\nimage/png=vemmix.desktop\r\n"},
      {"an empty group the removal leaves empty",
       "[Default Applications]\n\n[Added Associations]\nimage/png=other.desktop;\n",
       "[Default Applications]\nimage/png=vemmix.desktop\n"},
      {"an empty group at the end",
       "[Added Associations]\nimage/png=other.desktop;\n[Default Applications]\n",
       "[Default Applications]\nimage/png=vemmix.desktop\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(QString::fromStdString(MimeAppsPath()));
    WriteMimeApps(c.before);
    // One extension, then the rest in a later run, and "모두 해제" lets go of all at once.
    ASSERT_TRUE(SetFileLinkList(".PNG|", true).Failed.isEmpty());
    const std::string held = MimeAppsBytes();
    EXPECT_NE(held.find(c.pngLineHeld), std::string::npos) << held;
    ASSERT_TRUE(SetFileLinkList(kImageExtList, true).Failed.isEmpty());
    // text/plain keeps "editor.desktop" where the file had it and stays empty otherwise.
    EXPECT_EQ(DefaultOf("text/plain"),
              c.before.find("text/plain") != std::string::npos ? "editor.desktop" : "");
    ASSERT_TRUE(SetFileLinkList(kImageExtList, false).Failed.isEmpty());
    EXPECT_EQ(MimeAppsBytes(), c.before);
  }
}

// A group the viewer made goes again, also when its types are let go one run at a time.
TEST_F(FileLinkTest, AGroupTheViewerMadeGoesWithItsLastType) {
  // The viewer adds a Default Applications group for PNG, then GIF joins it; after both are
  // released one run at a time, the group is gone and the bytes match.
  const std::string before = "[Added Associations]\nimage/png=other.desktop;\n";
  WriteMimeApps(before);
  SetFileLinkList(".PNG|", true);
  SetFileLinkList(".GIF|", true);
  SetFileLinkList(".PNG|", false);
  EXPECT_EQ(DefaultOf("image/gif"), "vemmix.desktop");
  SetFileLinkList(".GIF|", false);
  EXPECT_EQ(MimeAppsBytes(), before);
}
