// The batch dialogs' shared frame and the resize dialog, over temporary folders.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QTreeWidget>

#include "ImageCoreFixture.h"
#include "gr32/GR32_Image.h"
#include "viewer/NewImageList.h"
#include "viewer/VM_BatchFrame.h"
#include "viewer/VM_ListRows.h"

namespace vmtest {
namespace {

using viewer::VM_DM;

class BatchFrameTest : public ImageCoreTest {
protected:
  void SetUp() override {
    ImageCoreTest::SetUp();
    VM_DM->OnMsgBox = [this](const QString& msg, viewer::TMsgOption) {
      questions << msg;
      return msgBoxAnswer;
    };
  }
  // A plain 8 x 6 PNG at `rel` (folders made) and its source entry.
  void AddSource(const std::string& rel, gr32::TColor32 color, int w = 8, int h = 6) {
    QDir().mkpath(QFileInfo(Path(rel)).absolutePath());
    gr32::TBitmap32 b;
    Plain(b, w, h, color);
    SavePng(b, Path(rel));
    sources.AddItem(&b, Path(rel), w, h);
  }
  gr32::TColor32 PixelOf(const std::string& rel) {
    gr32::TBitmap32 b;
    b.LoadFromFile(QFile::encodeName(Path(rel)).toStdString());
    return b.Empty() ? 0 : b.Pixel(1, 1);
  }
  viewer::TTNewImageList sources;
  QStringList questions;
};

viewer::TBatchDialogBase::TStyle Style(bool prefixTicked, bool applyAll) {
  viewer::TBatchDialogBase::TStyle s;
  s.Kind = viewer::sftRotate;
  s.Caption = QStringLiteral("frame");
  s.Prefix = QStringLiteral("p_");
  s.PrefixTicked = prefixTicked;
  s.ApplyAll = applyAll;
  return s;
}

TEST_F(BatchFrameTest, SameNamesFromTwoFoldersAreTwoRowsMatchedByIndex) {
  AddSource("one/a.png", 0xFFFF0000u);
  AddSource("two/a.png", 0xFF0000FFu);
  viewer::TBatchDialogBase dialog(Style(false, false));
  dialog.ShowImages(sources);
  ASSERT_EQ(dialog.File_Name_Listview->topLevelItemCount(), 2);
  EXPECT_EQ(viewer::RowSubItem(dialog.File_Name_Listview->topLevelItem(1), 1), Path("two/"));

  // The second row previews its own picture and is the single row a command works on.
  dialog.SelectRow(1);
  dialog.ShowSelectedImage();
  const gr32::TBitmap32& shown = dialog.Image_Change_PreView->Bitmap();
  ASSERT_FALSE(shown.Empty());
  EXPECT_EQ(shown.Pixel(0, 0), 0xFF0000FFu);
  EXPECT_EQ(dialog.CommandRows(), QList<int>{1});

  // Its picture goes under its own row's target, in its own folder; the other is untouched.
  dialog.Overlap_Tran_Combo->setCurrentIndex(2);
  dialog.SaveFileName_Pre_Check->click();
  ASSERT_EQ(viewer::RowSubItem(dialog.File_Name_Listview->topLevelItem(1), 0), QStringLiteral("p_a.png"));
  viewer::TTNewImageList results;
  const viewer::TNewImageItem* e = dialog.FImageList.GetItem(1);
  results.AddItem(e->Image()->Bitmap(), e->Name(), e->Ori_Width(), e->Ori_Height());
  dialog.ReadSavePathOption();
  EXPECT_EQ(dialog.SaveRows(results, dialog.CommandRows(), QStringLiteral("0")), 1);
  EXPECT_EQ(PixelOf("two/p_a.png"), 0xFF0000FFu);
  EXPECT_FALSE(QFileInfo::exists(Path("one/p_a.png")));

  // Nothing selected and the box unticked: no rows; ticked: every row.
  dialog.File_Name_Listview->clearSelection();
  EXPECT_TRUE(dialog.CommandRows().isEmpty());
  dialog.All_apply_CheckBox->setChecked(true);
  EXPECT_EQ(dialog.CommandRows(), (QList<int>{0, 1}));
}

TEST_F(BatchFrameTest, PrefixFollowsItsBoxAndSurvivesARefill) {
  AddSource("a.png", 0xFF00FF00u);
  viewer::TBatchDialogBase dialog(Style(true, true));
  dialog.ShowImages(sources);
  auto target = [&] { return viewer::RowSubItem(dialog.File_Name_Listview->topLevelItem(0), 0); };
  EXPECT_EQ(target(), QStringLiteral("p_a.png"));
  dialog.SaveFileName_Pre_Check->click();
  EXPECT_FALSE(dialog.SaveFileName_Pre_Name_Edit->isEnabled());
  dialog.ShowImages(sources);  // as after adding files
  EXPECT_EQ(target(), QStringLiteral("a.png"));
  dialog.SaveFileName_Pre_Name_Edit->setText(QStringLiteral("q_"));
  dialog.SaveFileName_Pre_Check->click();
  EXPECT_EQ(target(), QStringLiteral("q_a.png"));
  EXPECT_EQ(viewer::RowSubItem(dialog.File_Name_Listview->topLevelItem(0), 1), Path(""));
}

TEST_F(BatchFrameTest, FolderChoiceTicksItsRadioAndACancelChangesNothing) {
  viewer::TBatchDialogBase dialog(Style(false, false));
  QString answer;
  viewer::TBatchDialogBase::OnFolderSearch = [&] { return answer; };
  dialog.OpenFolder();
  EXPECT_TRUE(dialog.original_SameFolder_Save_Radio->isChecked());
  EXPECT_TRUE(dialog.Point_Folder_Name_Edit->text().isEmpty());
  answer = Path("out/");
  dialog.OpenFolder();
  EXPECT_TRUE(dialog.Point_Folder_Save_Radio->isChecked());
  EXPECT_TRUE(dialog.Point_Folder_Name_Edit->isEnabled());
  dialog.ReadSavePathOption();
  EXPECT_EQ(dialog.FSavePathRadio, viewer::sprUserSelect);
  EXPECT_EQ(dialog.FFolderPathName, Path("out/"));
  viewer::TBatchDialogBase::OnFolderSearch = nullptr;
}

}  // namespace
}  // namespace vmtest
