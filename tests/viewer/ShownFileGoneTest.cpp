// The file on show deleted or moved away by the program's own commands: the picture gives way to
// the next one of the folder, or to the browser when none is left, and nothing names it after.
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "MainWindowFixture.h"
#include "viewer/VM_BatchFrame.h"
#include "viewer/VM_ImageSize_Unit.h"
#include "viewer/VM_Main_Unit.h"
#include "viewer/VM_MoveAndCopy_Unit.h"
#include "viewer/VM_NorView_Unit.h"

using namespace viewer;
using vmtest::MainWindowTest;

namespace {

// The resize dialog on the picture on show, writing into another folder and deleting the source.
void ResizeAndDeleteTheSource(const QString& elsewhere) {
  VM_Main_Form->SubFormOpen(sftSize, ssFullView);
  auto* dialog = qobject_cast<TImageSize_Change*>(VM_Main_Form->ToolDialog(sftSize));
  ASSERT_NE(dialog, nullptr);
  dialog->NextSave_originaDel_Check->setChecked(true);
  TBatchDialogBase::OnFolderSearch = [&] { return elsewhere; };
  dialog->Point_Folder_Save_Radio->click();
  TBatchDialogBase::OnFolderSearch = nullptr;
  dialog->SaveClick();
}

// The move dialog on the browser's selection, into a sub-folder of the pictures' folder.
void MoveTheSelection() {
  VM_Main_Form->SubFormOpen(sftFileMove, ssNorView);
  auto* dialog = qobject_cast<TMoveAndCopy_Form*>(VM_Main_Form->ToolDialog(sftFileMove));
  ASSERT_NE(dialog, nullptr);
  dialog->original_PreFolder_Save_Radio->setChecked(true);
  dialog->PreFolder_Name_Edit->setEnabled(true);
  dialog->PreFolder_Name_Edit->setText("moved");
  dialog->File_Move_radio->setChecked(true);
  dialog->All_apply_CheckBox->setChecked(true);
  dialog->ok_btn->click();
}

}  // namespace

TEST_F(MainWindowTest, AFileOnShowThatTheProgramDeletesOrMovesGivesWay) {
  Start();
  VM_DM->OnMsgBox = [](const QString&, TMsgOption) { return true; };
  VM_DM->OnDeleteQuestion = [](const QString&) { return 1; };
  const QString elsewhere = QString::fromStdString(vmtest::MakeTempDir("elsewhere"));
  enum How { Resize, Delete, MoveFromTheBrowser };
  struct Case {
    const char* what;
    QStringList names;
    How how;
    QString next;  // the picture that takes its place; none: the browser
  } cases[] = {
      {"resized, source deleted", {"a.png", "b.png", "c.png"}, Resize, "c.png"},
      {"resized, the only picture", {"a.png"}, Resize, ""},
      {"deleted, the last one left", {"b.png"}, Delete, ""},
      {"moved away from the browser", {"a.png", "b.png", "c.png"}, MoveFromTheBrowser, "c.png"},
  };
  for (const Case& c : cases) {
    const QStringList pictures = ImagesInOneFolder(c.names);
    const QString shown = pictures[c.names.size() > 1 ? 1 : 0];
    const QString folder = QFileInfo(shown).path() + "/";
    Main()->NorView_Form()->SelectOnly(shown);
    VM_DM->FOrijinal_FilePath = shown;
    VM_DM->N23Click(nullptr);
    ASSERT_EQ(Main()->windowTitle(), "벰믹 - " + QFileInfo(shown).fileName()) << c.what;
    if (c.how == MoveFromTheBrowser) VM_DM->N73Click(nullptr);

    switch (c.how) {
      case Resize:
        ResizeAndDeleteTheSource(elsewhere);
        break;
      case Delete:
        VM_DM->DeleteCurrentImage();
        break;
      case MoveFromTheBrowser:
        MoveTheSelection();
        break;
    }
    ASSERT_FALSE(QFileInfo::exists(shown)) << c.what;
    ASSERT_TRUE(QTest::qWaitFor([&] { return VM_DM->FOrijinal_FilePath != shown; }))
        << c.what << ": still on " << VM_DM->FOrijinal_FilePath.toStdString();

    const QString gone = QFileInfo(shown).fileName();
    EXPECT_FALSE(Main()->windowTitle().contains(gone)) << c.what;
    EXPECT_NE(Main()->StatusPanel(0)->text(), gone) << c.what;
    if (c.next.isEmpty()) {
      EXPECT_TRUE(VM_DM->FOrijinal_FilePath.isEmpty()) << c.what;
      EXPECT_EQ(Main()->SelectState(), mfsNor) << c.what;
      EXPECT_EQ(Main()->windowTitle(), "벰믹") << c.what;
    } else {
      EXPECT_EQ(VM_DM->FOrijinal_FilePath, folder + c.next) << c.what;
      EXPECT_EQ(Main()->NorView_Form()->SelectedPaths(), QStringList{folder + c.next}) << c.what;
      if (c.how != MoveFromTheBrowser) {
        EXPECT_EQ(Main()->windowTitle(), "벰믹 - " + c.next) << c.what;
        EXPECT_EQ(Main()->StatusPanel(0)->text(), c.next) << c.what;
      }
    }
    // Enter opens the picture that took its place, or nothing named after the one that went.
    VM_DM->N23Click(nullptr);
    EXPECT_FALSE(Main()->windowTitle().contains(gone)) << c.what;
    if (!c.next.isEmpty()) {
      EXPECT_EQ(Main()->windowTitle(), "벰믹 - " + c.next) << c.what;
    }
    VM_DM->N73Click(nullptr);
  }
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}
