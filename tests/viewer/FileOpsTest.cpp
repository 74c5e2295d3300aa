// File operations: cut, copy and paste through the program and the desktop clipboard, moving
// and copying without replacing, the refused self-paste, the deletes with their question, and
// the trash as the desktop's own tool reads it.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMap>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include "BrowserFixture.h"
#include "SmallFileSystem.h"
#include "vcl/Graphics.h"
#include "viewer/VM_DM_Unit.h"
#include "viewer/VM_DelQ_Unit.h"
#include "viewer/VM_FileOps.h"
#include "viewer/VM_Main_Unit.h"

namespace vmtest {
namespace {

using viewer::VM_DM;
using viewer::fileops::MoveOrCopy;
using viewer::fileops::TMoveResult;

QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class FileOps : public BrowserTest {
protected:
  void SetUp() override {
    BrowserTest::SetUp();
    VM_DM->OnMsgBox = [this](const QString& msg, viewer::TMsgOption) {
      questions << msg;
      return answer;
    };
    src = PutDir("src");
    dst = PutDir("dst");
    Put("src/a.txt", "A");
    Put("src/b.txt", "B");
    Put("dst/a.txt", "old A");
  }
  void Select(const QString& folder, const QStringList& paths) {
    Browse(folder);
    List().setSelectedFileNames(paths);
    ASSERT_EQ(List().selCount(), paths.size());
  }
  QStringList questions;
  bool answer = false;
  QString src, dst;
};

TEST_F(FileOps, CopyThenPasteAsksForTakenNamesAndNoKeepsTheRecords) {
  Select(src, {src + "/a.txt", src + "/b.txt"});
  VM_DM->N15Click(nullptr);
  // The desktop clipboard holds the same files for other programs.
  bool cut = true;
  EXPECT_EQ(viewer::fileops::ClipboardFiles(&cut), (QStringList{src + "/a.txt", src + "/b.txt"}));
  EXPECT_FALSE(cut);

  Browse(dst);
  answer = false;
  VM_DM->mnuPaste1Click(nullptr);
  EXPECT_EQ(questions, QStringList{"파일이 존재 합니다. New_a.txt로 저장하시겠습니까?"});
  EXPECT_FALSE(QFileInfo::exists(dst + "/b.txt")) << "No stops the whole paste";
  EXPECT_EQ(VM_DM->FCutAndCopy.Count(), 2);

  answer = true;
  VM_DM->mnuPaste1Click(nullptr);
  EXPECT_EQ(Read(dst + "/a.txt"), "old A");
  EXPECT_EQ(Read(dst + "/New_a.txt"), "A");
  EXPECT_EQ(Read(dst + "/b.txt"), "B");
  EXPECT_EQ(Read(src + "/a.txt"), "A");
  EXPECT_EQ(VM_DM->FCutAndCopy.Count(), 0);
  EXPECT_EQ(QDir(dst).entryList(QDir::Files | QDir::Hidden).size(), 3) << "no temporary file is left";

  // A cut file moves with the next paste.
  Select(src, {src + "/b.txt"});
  VM_DM->N14Click(nullptr);
  EXPECT_TRUE(QFileInfo::exists(src + "/b.txt")) << "a cut file stays until the paste";
  Browse(PutDir("dst2"));
  VM_DM->mnuPaste1Click(nullptr);
  EXPECT_FALSE(QFileInfo::exists(src + "/b.txt"));
  EXPECT_EQ(Read(dir + "/dst2/b.txt"), "B");
}

TEST_F(FileOps, ClipboardFilesOfOtherProgramsArePastedWhenLocal) {
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(src + "/a.txt"), QUrl("https://example.org/x.jpg"),
                 QUrl("file://otherhost/etc/passwd")});
  data->setData("x-special/gnome-copied-files", "cut\n" + QUrl::fromLocalFile(src + "/a.txt").toEncoded());
  QGuiApplication::clipboard()->setMimeData(data);
  bool cut = false;
  EXPECT_EQ(viewer::fileops::ClipboardFiles(&cut), QStringList{src + "/a.txt"});
  EXPECT_TRUE(cut);
  const QString target = PutDir("other");
  Browse(target);
  VM_DM->mnuPaste1Click(nullptr);
  EXPECT_EQ(Read(target + "/a.txt"), "A");
  EXPECT_FALSE(QFileInfo::exists(src + "/a.txt"));
  EXPECT_EQ(QDir(target).entryList(QDir::Files).size(), 1);
}

TEST_F(FileOps, AFolderPastedIntoItselfIsRefused) {
  PutDir("src/sub");
  Select(dir, {src});
  VM_DM->N15Click(nullptr);
  Browse(src + "/sub");
  VM_DM->mnuPaste1Click(nullptr);
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions[0].contains("하위 폴더")) << questions[0].toStdString();
  EXPECT_EQ(QDir(src + "/sub").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{});
  EXPECT_EQ(MoveOrCopy(src, src + "/sub/src", 1), TMoveResult::IntoItself);
  EXPECT_EQ(MoveOrCopy(src, src + "/again", 2), TMoveResult::IntoItself);
  EXPECT_TRUE(QFileInfo(src + "/a.txt").isFile());
}

TEST_F(FileOps, MoveAndCopyGoByWhatIsOnDiskAndNeverReplace) {
  PutDir("src/2020.trip");
  Put("src/2020.trip/in.txt", "in");  // a folder whose name has an extension
  Put("src/noext", "N");              // a file without one
  EXPECT_EQ(MoveOrCopy(src + "/2020.trip", dst + "/2020.trip", 2), TMoveResult::Done);
  EXPECT_EQ(Read(dst + "/2020.trip/in.txt"), "in");
  EXPECT_EQ(MoveOrCopy(src + "/noext", dst + "/noext", 1), TMoveResult::Done);
  EXPECT_EQ(Read(dst + "/noext"), "N");
  EXPECT_FALSE(QFileInfo::exists(src + "/noext"));
  // An existing target keeps what it holds, and so does the source.
  for (int mode : {1, 2}) {
    EXPECT_EQ(MoveOrCopy(src + "/a.txt", dst + "/a.txt", mode), TMoveResult::TargetExists);
    EXPECT_EQ(Read(dst + "/a.txt"), "old A");
    EXPECT_EQ(Read(src + "/a.txt"), "A");
  }
  EXPECT_EQ(MoveOrCopy(src + "/gone.txt", dst + "/gone.txt", 2), TMoveResult::SourceMissing);
  // A copy that fails half way (more than the process may write) leaves nothing behind.
  Put("src/big.bin", QByteArray(256 * 1024, 'b'));
  vmtest::FileSizeCap cap(64 * 1024);
  ASSERT_TRUE(cap.Active());
  const TMoveResult r = MoveOrCopy(src + "/big.bin", dst + "/big.bin", 2);
  ASSERT_TRUE(cap.Lift());
  EXPECT_EQ(r, TMoveResult::Failed);
  EXPECT_EQ(QDir(dst).entryList(QDir::Files | QDir::Hidden), (QStringList{"a.txt", "noext"}));
  EXPECT_EQ(QFileInfo(src + "/big.bin").size(), 256 * 1024);
}

TEST_F(FileOps, BrowserDeleteAsksFromLastToFirstFilesGoForGoodFoldersToTheTrash) {
  const QString folder = PutDir("src/pics");
  Put("src/pics/p.txt", "p");
  Select(src, {src + "/a.txt", src + "/b.txt", folder});
  QStringList asked;
  VM_DM->OnDeleteQuestion = [&](const QString& name) {
    asked << name;
    return name.endsWith("b.txt") ? 7 : 1;
  };
  VM_DM->N17Click(nullptr);
  EXPECT_EQ(asked, (QStringList{src + "/b.txt", src + "/a.txt", folder}));  // the list shows folders first
  EXPECT_FALSE(QFileInfo::exists(src + "/a.txt"));
  EXPECT_TRUE(QFileInfo::exists(src + "/b.txt"));
  EXPECT_FALSE(QFileInfo::exists(folder));
  const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files/";
  EXPECT_EQ(Read(trash + "pics/p.txt"), "p");
  EXPECT_FALSE(QFileInfo::exists(trash + "a.txt")) << "files are not kept";
  EXPECT_EQ(List().selCount(), 0);

  // Without questions when the option says so.
  VM_DM->FDelAuto_Op = true;
  asked.clear();
  Select(src, {src + "/b.txt"});
  VM_DM->N17Click(nullptr);
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(src + "/b.txt"));
}

// Every answer No: nothing changed, so the selection and what needs it stay.
TEST_F(FileOps, ACancelledDeleteKeepsTheSelection) {
  Select(src, {src + "/a.txt"});
  VM_DM->FSelImage = true;
  host.calls.clear();
  VM_DM->OnDeleteQuestion = [](const QString&) { return 7; };
  VM_DM->N17Click(nullptr);
  EXPECT_TRUE(QFileInfo::exists(src + "/a.txt"));
  EXPECT_EQ(List().selectedFileNames(), QStringList{src + "/a.txt"});
  EXPECT_TRUE(VM_DM->FSelImage);
  EXPECT_FALSE(host.calls.contains("SetBanerImage"));
}

TEST_F(FileOps, DeletingTheImageOnShowOpensTheNextOne) {
  vcl::RegisterStandardGraphicClasses();
  const QString a = PutImage("a.png"), b = PutImage("b.png");
  Browse(dir);
  host.OpenImage(a);
  VM_DM->OnDeleteQuestion = [](const QString&) { return 7; };
  viewer::VM_Main_Form->SetMainView(viewer::mfsFull);
  host.opened.clear();
  VM_DM->N68Click(nullptr);
  EXPECT_TRUE(QFileInfo::exists(a)) << "No keeps it";
  VM_DM->OnDeleteQuestion = [](const QString&) { return 1; };
  VM_DM->N68Click(nullptr);
  EXPECT_FALSE(QFileInfo::exists(a));
  EXPECT_EQ(host.opened, QStringList{b});
  vcl::UnregisterStandardGraphicClasses();
}

TEST_F(FileOps, PropertiesTellNameFolderKindSizeAndRights) {
  QFile::setPermissions(src + "/a.txt",
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
  const QString one = viewer::TVM_DM::FilePropertiesText({src + "/a.txt"});
  for (const QString& part : {QString("이름: a.txt"), "위치: " + src, QString("종류: 파일"),
                              QString("크기: 1 바이트"), QString("권한: rw-r-----")})
    EXPECT_TRUE(one.contains(part)) << part.toStdString() << " in " << one.toStdString();
  const QString two = viewer::TVM_DM::FilePropertiesText({src + "/a.txt", src + "/b.txt", src});
  EXPECT_TRUE(two.contains("항목 수: 3")) << two.toStdString();
  EXPECT_TRUE(two.contains("크기: 2 바이트")) << two.toStdString();
}

TEST_F(FileOps, AFolderGoesToTheTrashAlsoBeforeTheDataFolderExists) {
  const QString folder = PutDir("src/pics");
  Put("src/pics/p.txt", "p");
  // A fresh profile: no data folder yet.
  const QString data = qEnvironmentVariable("XDG_DATA_HOME");
  ASSERT_TRUE(QDir(data).removeRecursively());
  const QString oldCwd = QDir::currentPath();
  QDir::setCurrent(src);
  const bool trashed = viewer::fileops::MoveToTrash(folder);
  QDir::setCurrent(oldCwd);
  ASSERT_TRUE(trashed);
  EXPECT_EQ(Read(data + "/Trash/files/pics/p.txt"), "p");
  EXPECT_FALSE(QFileInfo::exists(src + "/files")) << "not a trash in the current folder";
}

// A folder the trash cannot take (here on a read-only disk) stays, and the delete says so with
// the reason instead of doing nothing.
TEST_F(FileOps, AFolderTheTrashCannotTakeStaysAndIsTold) {
  vmtest::SmallFileSystem fs(64 * 1024);
  if (!fs.Mounted()) GTEST_SKIP() << fs.Why();
  const QString root = QString::fromStdString(fs.Path()).chopped(1);
  const QString folder = root + "/kept";
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile f(folder + "/p.txt");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("p");
  f.close();
  ASSERT_TRUE(fs.SetReadOnly(true));
  Select(root, {folder});
  VM_DM->FDelAuto_Op = true;
  VM_DM->N17Click(nullptr);
  EXPECT_EQ(Read(folder + "/p.txt"), "p");
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions[0].startsWith("휴지통으로 옮기지 못했습니다.\n" + folder + "\n"))
      << questions[0].toStdString();
}

// The desktop's trash tool, run in a session bus of its own (its listing and restoring go
// through the desktop's trash service); its output, or empty when it failed.
QString Gio(const QStringList& arguments, QString* failure) {
  QProcess gio;
  gio.start(QStringLiteral("dbus-run-session"), QStringList{"--", "gio"} + arguments);
  if (!gio.waitForFinished(120000) || gio.exitStatus() != QProcess::NormalExit || gio.exitCode() != 0) {
    *failure = "gio " + arguments.join(' ') + ": " + QString::fromLocal8Bit(gio.readAllStandardError()) +
               gio.errorString();
    gio.kill();
    gio.waitForFinished();
    return {};
  }
  return QString::fromUtf8(gio.readAllStandardOutput());
}

// A path as the tool prints it: bytes beyond ASCII as \xNN, a backslash as \\.
QString Unescaped(const QString& printed) {
  QByteArray bytes;
  const QByteArray in = printed.toUtf8();
  for (qsizetype i = 0; i < in.size(); ++i) {
    if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
      bytes += char(in.mid(i + 2, 2).toInt(nullptr, 16));
      i += 3;
    } else if (in[i] == '\\' && i + 1 < in.size()) {
      bytes += in[++i];
    } else {
      bytes += in[i];
    }
  }
  return QString::fromUtf8(bytes);
}

// Folders deleted in the browser go to the trash as the desktop's file managers read it: its
// own tool lists each under its name and its place, and its restore puts each back where it
// was, whole, for names of Hangul, "%41", "#" and spaces.
class TrashedFolders : public FileOps {
protected:
  void SetUp() override {
    FileOps::SetUp();
    QString why;
    Gio({"trash", "--list"}, &why);
    if (!why.isEmpty())
      GTEST_SKIP() << "the desktop's trash tool and service (gio, gvfs, dbus) do not work here: "
                   << why.toStdString();
  }
  void DeleteListAndRestore(const QString& folder) {
    const QStringList names = {"사진 모음 #1", "%41", "a b#c %20"};
    QStringList paths;
    for (const QString& name : names) {
      paths << folder + "/" + name;
      QDir().mkpath(paths.last());
      QFile f(paths.last() + "/inside " + name + ".txt");
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(name.toUtf8());
    }
    Select(folder, paths);
    VM_DM->FDelAuto_Op = true;
    VM_DM->N17Click(nullptr);
    EXPECT_TRUE(questions.isEmpty()) << questions.join('\n').toStdString();
    for (const QString& path : paths) ASSERT_FALSE(QFileInfo::exists(path)) << path.toStdString();

    QString why;
    const QString listing = Gio({"trash", "--list"}, &why);
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    // "trash:///<item>\t<original path>" a line.
    QMap<QString, QString> uriOf;
    for (const QString& line : listing.split('\n', Qt::SkipEmptyParts)) {
      const qsizetype tab = line.indexOf('\t');
      if (tab > 0) uriOf.insert(Unescaped(line.mid(tab + 1)), line.left(tab));
    }
    for (const QString& path : paths) {
      SCOPED_TRACE(path.toStdString());
      ASSERT_TRUE(uriOf.contains(path)) << listing.toStdString();
      // Restored as the file managers restore: the item moved out of the trash to the place the
      // listing gives (gio's own "--restore" writes a name beyond ASCII in its escaped form).
      Gio({"move", uriOf.value(path), path}, &why);
      EXPECT_TRUE(why.isEmpty()) << why.toStdString();
      const QString name = QFileInfo(path).fileName();
      EXPECT_EQ(Read(path + "/inside " + name + ".txt"), name.toUtf8());
    }
    // The listing holds the trash of every mounted file system, another test's items too: only
    // this test's own must be gone from it.
    const QString after = Gio({"trash", "--list"}, &why);
    for (const QString& line : after.split('\n', Qt::SkipEmptyParts)) {
      const qsizetype tab = line.indexOf('\t');
      EXPECT_FALSE(tab > 0 && paths.contains(Unescaped(line.mid(tab + 1))))
          << "restored, not copied: " << line.toStdString();
    }
  }
};

TEST_F(TrashedFolders, OnTheHomeFileSystem) {
  const QString folder = dir + "/home";
  ASSERT_TRUE(QDir().mkpath(folder));
  DeleteListAndRestore(folder);
}

TEST_F(TrashedFolders, OnAnotherFileSystem) {
  vmtest::SmallFileSystem other(0, "ramfs");
  if (!other.Mounted()) GTEST_SKIP() << other.Why();
  DeleteListAndRestore(QString::fromStdString(other.Path()).chopped(1));
}

TEST(DelQForm, OnlyTheOkButtonAnswersOk) {
  struct Case {
    const char* how;
    int result;
  };
  for (const Case& c : {Case{"ok", 1}, Case{"cancel", 7}, Case{"titlebar", 7}, Case{"escape", 7},
                        Case{"enter", 1}, Case{"tab enter", 7}}) {
    SCOPED_TRACE(c.how);
    viewer::TVM_DelQ_Form form;
    form.Delete_Q(QStringLiteral("/tmp/<b>x</b>.jpg"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("벰믹 - 파일삭제"));
    EXPECT_EQ(form.size(), QSize(502, 117));
    form.show();
    const std::string how = c.how;
    if (how == "ok") form.Button1->click();
    if (how == "cancel") form.Button2->click();
    if (how == "titlebar") form.close();
    if (how == "escape") form.reject();
    if (how.ends_with("enter")) {
      form.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
      ASSERT_NE(QApplication::focusWidget(), nullptr);
      if (how == "tab enter") QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), c.result);
  }
}

}  // namespace
}  // namespace vmtest
