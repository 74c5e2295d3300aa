// The new-folder and rename dialogs.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "BrowserFixture.h"
#include "viewer/VM_DM_Unit.h"
#include "viewer/VM_Main_Unit.h"
#include "viewer/VM_NewFolder_Unit.h"
#include "viewer/VM_Rename_Unit.h"

using namespace viewer;
using vmtest::BrowserTest;

namespace {
// Reads the whole file as UTF-8 text; the open's result is not checked, and readAll on a file that
// failed to open gives an empty array, so a missing file compares as "".
QString Read(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return QString::fromUtf8(f.readAll());
}
}  // namespace

// The dialog offers the name without its last extension ("photo.2012.jpg" shows "photo.2012"), and
// OK with "trip" adds ".jpg" back, so the file becomes dir + "/trip.jpg". The main form is
// disabled while the dialog is up.
TEST_F(BrowserTest, RenameKeepsTheExtensionAndTheBrowserFollows) {
  const QString photo = Put("photo.2012.jpg", "P");
  Browse(dir);
  VM_DM->FOrijinal_FilePath = photo;
  ShowRenameDialog();
  TVM_Rename_Form& dlg = *VM_Rename_Form;
  EXPECT_FALSE(VM_Main_Form->isEnabled());
  EXPECT_EQ(dlg.windowTitle(), "파일 이름 변경");
  EXPECT_EQ(dlg.ReName_edit->text(), "photo.2012");
  // Esc is sent and the next check expects the rename dialog to stay open.
  QTest::keyClick(&dlg, Qt::Key_Escape);  // does nothing here
  EXPECT_TRUE(dlg.isVisible());
  dlg.ReName_edit->setText("trip");
  dlg.Ok_Btn->click();
  const QString trip = dir + "/trip.jpg";
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_TRUE(VM_Main_Form->isEnabled());
  EXPECT_EQ(Read(trip), "P");
  EXPECT_FALSE(QFile::exists(photo));
  EXPECT_EQ(VM_DM->FOrijinal_FilePath, trip);
  // host.calls is expected to hold "ShowFileInfo" after the rename.
  EXPECT_TRUE(host.calls.contains("ShowFileInfo")) << "the caption and the status name the file anew";
  EXPECT_EQ(List().selectedFileNames(), QStringList({trip}));
  EXPECT_EQ(Form().ShellBrowser().objectName(), trip);
  // A name with no dot gives "", not the whole name.
  EXPECT_EQ(TVM_Rename_Form::NameWithoutExtension(dir + "/README"), "");
}

// Each bad name must give exactly one message and leave the dialog open, with the current path and
// caption unchanged: a name another file has, a slash, a parent path, ".", ".." and an empty name.
TEST_F(BrowserTest, RefusedRenamesLeaveFileCurrentFileAndCaptionAlone) {
  const QString photo = Put("photo.jpg", "P");
  Put("taken.jpg", "T");
  PutDir("sub");
  Browse(dir);
  VM_DM->FOrijinal_FilePath = photo;
  VM_Main_Form->setWindowTitle("벰믹 - photo.jpg");
  ShowRenameDialog();
  TVM_Rename_Form& dlg = *VM_Rename_Form;
  QStringList messages;
  // Messages are collected here instead of being shown, so each refusal can be counted.
  dlg.OnMessage = [&](const QString& m) { messages << m; };
  for (const char* bad : {"taken", "sub/x", "../photo", ".", "..", ""}) {
    messages.clear();
    dlg.ReName_edit->setText(QString::fromUtf8(bad));
    dlg.Ok_Btn->click();
    EXPECT_EQ(messages.size(), 1) << bad;
    EXPECT_TRUE(dlg.isVisible()) << bad;
    EXPECT_EQ(VM_DM->FOrijinal_FilePath, photo) << bad;
    EXPECT_EQ(VM_Main_Form->windowTitle(), "벰믹 - photo.jpg") << bad;
  }
  // After every refusal both files keep their bytes and "sub" is still empty, so no name moved the
  // photo into it.
  EXPECT_EQ(Read(photo), "P");
  EXPECT_EQ(Read(dir + "/taken.jpg"), "T");
  EXPECT_TRUE(QDir(dir + "/sub").isEmpty());
  dlg.Cancel_Btn->click();
  EXPECT_TRUE(VM_Main_Form->isEnabled());
  // A current file that has gone: OK only closes.
  QFile::remove(photo);
  // The dialog is opened again after its file was deleted; OK then closes it and makes no
  // "new.jpg".
  ShowRenameDialog();
  dlg.ReName_edit->setText("new");
  dlg.Ok_Btn->click();
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_FALSE(QFile::exists(dir + "/new.jpg"));
}

// The folder is made in the folder the browser shows. Each of the three bad names gives one
// message and keeps the dialog open.
TEST_F(BrowserTest, NewFolderIsMadeInTheListFolderAndBadNamesAreRefused) {
  Browse(dir);
  ShowNewFolderDialog();
  TVM_NewFolder_Form& dlg = *VM_NewFolder_Form;
  QStringList messages;
  dlg.OnMessage = [&](const QString& m) { messages << m; };
  EXPECT_EQ(dlg.windowTitle(), "새폴더 생성");
  EXPECT_EQ(dlg.FolderName_edit->text(), "새폴더");
  EXPECT_EQ(dlg.size(), QSize(264, 104));
  for (const char* bad : {"a/b", ".", ".."}) {
    dlg.FolderName_edit->setText(QString::fromUtf8(bad));
    dlg.Ok_Btn->click();
    EXPECT_TRUE(dlg.isVisible()) << bad;
  }
  EXPECT_EQ(messages.size(), 3);
  // No folder exists after the three refusals.
  EXPECT_EQ(QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
  dlg.FolderName_edit->setText("photos");
  dlg.Ok_Btn->click();
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_TRUE(QFileInfo(dir + "/photos").isDir());
  // The new folder is selected in the list, and its name is open for editing.
  EXPECT_EQ(List().selectedFileNames(), QStringList({dir + "/photos"}));
  EXPECT_TRUE(List().isEditing());  // its name is being edited
  // The edit keeps the last text; Esc closes.
  ShowNewFolderDialog();
  // Opened again, the edit shows the last name typed, not the first default.
  EXPECT_EQ(dlg.FolderName_edit->text(), "photos");
  // Unlike the rename dialog, this one closes on Esc and enables the main form again.
  QTest::keyClick(&dlg, Qt::Key_Escape);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_TRUE(VM_Main_Form->isEnabled());
}
