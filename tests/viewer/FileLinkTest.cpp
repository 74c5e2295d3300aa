// The file associations: the registry layout, and the desktop's default application of the
// type given back exactly as it was when the viewer lets go (temporary XDG folders per test).
#undef signals
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "TestEnv.h"
#include "viewer/VM_FileLink.h"
#include "viewer/VM_FileLink_Program.h"
#include "win/DesktopDefaults.h"
#include "win/Registry.h"

using namespace viewer;

namespace {

QString Value(win::HKEY root, const QString& key, const QString& name = {}) {
  win::TRegistry reg(root);
  if (!reg.OpenKeyReadOnly(key)) return QStringLiteral("(no key)");
  return reg.ValueExists(name) ? reg.ReadString(name) : QStringLiteral("(no value)");
}
QString Classes(const QString& key, const QString& name = {}) {
  return Value(win::HKEY_CLASSES_ROOT, key, name);
}
const QString kFileExts =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\");

QString ConfigDir() { return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation); }
QString DesktopEntry() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         "/applications/vemmix.desktop";
}
void WriteMimeApps(const std::string& text) {
  vmtest::WriteFile((ConfigDir() + "/mimeapps.list").toStdString(), text);
}
QString DefaultOf(const QString& type) {
  return win::ReadUserMimeApps(type).Value[win::TMimeAppsState::Default];
}
bool SameState(const win::TMimeAppsState& a, const win::TMimeAppsState& b) {
  for (int g = 0; g < win::TMimeAppsState::Count; ++g)
    if (a.Has[g] != b.Has[g] || a.Value[g] != b.Value[g]) return false;
  return true;
}

// The desktop takes an entry only when its program exists: one with blanks, a quote and a dollar.
class FileLinkTest : public ::testing::Test {
protected:
  void SetUp() override {
    vmtest::UseFreshProfile();
    program = QString::fromStdString(vmtest::MakeTempDir("my viewer")) + "vem\"mix$1";
    vmtest::WriteFile(program.toStdString(), "#!/bin/sh\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    FileLinkProgramOverride() = program;
  }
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
    QFile::remove(ConfigDir() + "/mimeapps.list");
    if (!c.mimeapps.empty()) WriteMimeApps(c.mimeapps);
    const win::TMimeAppsState before = win::ReadUserMimeApps("image/png");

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

    const TFileLinkResult removed = SetFileLinkList(".PNG|", false);
    EXPECT_TRUE(removed.Failed.isEmpty()) << removed.Messages.join('\n').toStdString();
    EXPECT_TRUE(SameState(win::ReadUserMimeApps("image/png"), before));
    if (!c.mimeapps.empty()) {
      EXPECT_EQ(DefaultOf("text/plain"), "editor.desktop");
    }
    // No previous class: the viewer's value goes, so the system's handler applies again.
    EXPECT_EQ(Classes(".PNG"), "(no value)");
    EXPECT_EQ(Classes(".PNG", "VemmixBackup"), "(no value)");
    EXPECT_EQ(Classes("Vemmix.PNG"), "(no key)");
    // The user choice names the earlier program again, or goes.
    EXPECT_EQ(Value(win::HKEY_CURRENT_USER, kFileExts + ".PNG\\UserChoice", "Progid"),
              c.mimeapps.empty() ? "(no key)" : "other.desktop");
    EXPECT_FALSE(QFile::exists(DesktopEntry())) << "no type is the viewer's any more";
  }
}

TEST_F(FileLinkTest, RegistryLayoutAndTheFirstBackupKept) {
  {
    win::TRegistry reg(win::HKEY_CLASSES_ROOT);
    ASSERT_TRUE(reg.OpenKey(".BMP", true));
    reg.WriteString(QString(), "bmpfile");
  }
  SetFileLink(".bmp", true);
  SetFileLink(".BMP", true);  // the second run finds the viewer's class in place
  EXPECT_EQ(Classes(".BMP"), "Vemmix.BMP");
  EXPECT_EQ(Classes(".BMP", "VemmixBackup"), "bmpfile");
  EXPECT_EQ(Classes("Vemmix.BMP"), QStringLiteral("Vemmix BMP파일"));
  EXPECT_EQ(Classes("Vemmix.BMP\\DefaultIcon"), QFileInfo(program).absolutePath() + "/VM_Icon.dll,0");
  EXPECT_EQ(Classes("Vemmix.BMP\\Shell\\Open\\Command"), "\"" + program + "\" \"%1\"");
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
  g_strfreev(argv);
  g_free(exec);
  g_object_unref(info);

  SetFileLink(".JPEG", false);
  SetFileLink(".BMP", false);
  EXPECT_EQ(Classes(".BMP"), "bmpfile");
  EXPECT_EQ(Classes(".BMP", "VemmixBackup"), "(no value)");
  EXPECT_EQ(Classes("Vemmix.BMP"), "(no key)");
}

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
  EXPECT_TRUE(SetFileLinkList(".TGA|", false).Failed.isEmpty());
  EXPECT_EQ(Classes(".TGA"), "tgafile");
}

}  // namespace
