// The rotate, format conversion and move and copy dialogs on the batch frame, over temporary
// folders: per-entry reset, accumulated turns, target names with the format, the written
// formats, and a move run with its report.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include "ImageCoreFixture.h"
#include "gr32/GR32_Image.h"
#include "viewer/NewImageList.h"
#include "viewer/VM_FormatChange_Unit.h"
#include "viewer/VM_ImageRotate_Unit.h"
#include "viewer/VM_ListRows.h"
#include "viewer/VM_MoveAndCopy_Unit.h"
#include "viewer/VM_PreView_Unit.h"
#include "viewer/VM_ProgressBar_Unit.h"

namespace vmtest {
namespace {

using viewer::VM_DM;

class BatchToolDialogs : public ImageCoreTest {
protected:
  void SetUp() override {
    ImageCoreTest::SetUp();
    VM_DM->OnMsgBox = [this](const QString& msg, viewer::TMsgOption) {
      questions << msg;
      return answer;
    };
    VM_DM->FSubOrijinalImgList->Clear();
  }
  // A w x h PNG of one colour with a marked corner pixel at (0, 0), listed as a source.
  void AddSource(const std::string& rel, gr32::TColor32 color, int w, int h) {
    QDir().mkpath(QFileInfo(Path(rel)).absolutePath());
    gr32::TBitmap32 b;
    Plain(b, w, h, color);
    b.SetPixel(0, 0, kCorner);
    SavePng(b, Path(rel));
    VM_DM->FSubOrijinalImgList->AddItem(&b, Path(rel), w, h);
  }
  std::unique_ptr<gr32::TBitmap32> Load(const std::string& rel) {
    auto b = std::make_unique<gr32::TBitmap32>();
    b->LoadFromFile(QFile::encodeName(Path(rel)).toStdString());
    return b;
  }
  static constexpr gr32::TColor32 kCorner = 0xFF00FF00u;
  QStringList questions;
  bool answer = true;
};

TEST_F(BatchToolDialogs, RotateResetGivesEachEntryItsOwnSource) {
  AddSource("one/a.png", 0xFFFF0000u, 8, 6);
  AddSource("two/a.png", 0xFF0000FFu, 4, 2);
  viewer::TImageRotate_Form dialog;
  dialog.ShowImages(*VM_DM->FSubOrijinalImgList);
  auto entry = [&](int i) { return dialog.FImageList.GetItem(i)->Image()->Bitmap(); };

  dialog.All_apply_CheckBox->setChecked(true);
  dialog.Button3->click();
  EXPECT_EQ(entry(0)->Width(), 6);
  EXPECT_EQ(entry(1)->Width(), 2);
  dialog.Button8->click();
  EXPECT_EQ(entry(0)->Width(), 8);
  EXPECT_EQ(entry(0)->Pixel(1, 1), 0xFFFF0000u);
  EXPECT_EQ(entry(1)->Width(), 4);
  EXPECT_EQ(entry(1)->Pixel(1, 1), 0xFF0000FFu);

  // Unticked: only the selected row turns and resets, and the preview goes back to row 0.
  dialog.All_apply_CheckBox->setChecked(false);
  dialog.SelectRow(1);
  dialog.Button3->click();
  EXPECT_EQ(entry(0)->Width(), 8);
  EXPECT_EQ(entry(1)->Width(), 2);
  EXPECT_EQ(dialog.SelectedRow(), 0);
  EXPECT_EQ(dialog.Image_Change_PreView->Bitmap().Pixel(1, 1), 0xFFFF0000u);
  dialog.Button3->click();  // row 0 now
  dialog.SelectRow(1);
  dialog.Button8->click();
  EXPECT_EQ(entry(1)->Width(), 4);
  EXPECT_EQ(entry(1)->Pixel(1, 1), 0xFF0000FFu);
  EXPECT_EQ(entry(0)->Width(), 6) << "the other entry keeps its turn";
}

TEST_F(BatchToolDialogs, RotateTwiceAQuarterThenSaveWritesAHalfTurnUnderTheRowsName) {
  AddSource("a.png", 0xFFFF0000u, 8, 6);
  AddSource("b.png", 0xFF0000FFu, 4, 2);
  viewer::TImageRotate_Form dialog;
  dialog.ShowImages(*VM_DM->FSubOrijinalImgList);
  dialog.SelectRow(1);
  dialog.Button3->click();
  dialog.SelectRow(1);
  dialog.Button3->click();
  // The preview's caption keeps the loaded size.
  dialog.SelectRow(0);
  dialog.Button3->click();
  dialog.SelectRow(0);
  dialog.PreView_Button->click();
  EXPECT_EQ(viewer::VM_Preview_Form->windowTitle(), QStringLiteral("미리보기 - 8X6"));
  viewer::VM_Preview_Form->hide();

  dialog.SelectRow(1);
  dialog.Button1->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_TRUE(dialog.FResult);
  const auto saved = Load("회전_b.png");
  ASSERT_EQ(saved->Width(), 4);
  EXPECT_EQ(saved->Pixel(3, 1), kCorner) << "turned by 180 degrees";
  EXPECT_FALSE(QFileInfo::exists(Path("회전_a.png"))) << "only the selected row";
  EXPECT_EQ(dialog.FTranBitmap.Pixel(3, 1), kCorner);
}

TEST_F(BatchToolDialogs, FormatTargetsKeepTheirFolderAndTheWriterFollowsTheFormat) {
  AddSource("a.b.png", 0xFFFF0000u, 8, 6);
  AddSource("c.png", 0xFF0000FFu, 8, 6);
  viewer::TFormatChange_Form dialog;
  dialog.ShowImages(*VM_DM->FSubOrijinalImgList);
  auto row = [&](int i) { return dialog.File_Name_Listview->topLevelItem(i); };
  EXPECT_EQ(viewer::RowSubItem(row(0), 0), QStringLiteral("포맷변경_a.b.JPG"));

  // Unticked: a new format renames only the selected row; the folder stays with every row,
  // so that touching the prefix afterwards renames all of them.
  dialog.All_apply_CheckBox->setChecked(false);
  dialog.SelectRow(1);
  dialog.Change_File_Format_Combo->setCurrentText("GIF");
  EXPECT_EQ(viewer::RowSubItem(row(0), 0), QStringLiteral("포맷변경_a.b.JPG"));
  EXPECT_EQ(viewer::RowSubItem(row(1), 0), QStringLiteral("포맷변경_c.GIF"));
  EXPECT_EQ(viewer::RowSubItem(row(1), 1), Path(""));
  dialog.SaveFileName_Pre_Check->click();
  EXPECT_EQ(viewer::RowSubItem(row(0), 0), QStringLiteral("a.b.GIF"));
  EXPECT_EQ(viewer::RowSubItem(row(1), 0), QStringLiteral("c.GIF"));
  EXPECT_EQ(viewer::RowSubItem(row(1), 1), Path(""));
  dialog.File_Name_Listview->clearSelection();
  dialog.ShowSelectedImage();
  EXPECT_EQ(dialog.Label8->text(), QStringLiteral("PNG"));

  // Each format's own bytes, under the upper-case extension the combo shows.
  const struct {
    const char* format;
    QByteArray magic;
  } cases[] = {{"JPG", "\xFF\xD8"}, {"GIF", "GIF8"}, {"BMP", "BM"}, {"PNG", "\x89PNG"}, {"TIF", "II*"}};
  dialog.All_apply_CheckBox->setChecked(true);
  dialog.Overlap_Tran_Combo->setCurrentIndex(2);
  for (const auto& c : cases) {
    dialog.show();
    dialog.Change_File_Format_Combo->setCurrentText(c.format);
    dialog.Button1->click();
    QFile f(Path(std::string("a.b.") + c.format));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.format;
    const QByteArray head = f.read(4);
    EXPECT_TRUE(head.startsWith(c.magic) || (c.magic == "II*" && head.startsWith("MM\0*"))) << c.format;
  }
  EXPECT_EQ(Load("c.TIF")->Pixel(1, 1), 0xFF0000FFu);
}

TEST_F(BatchToolDialogs, MoveRunRenamesInPlaceReportsFailuresAndStopsWithoutAFolder) {
  AddSource("a.png", 0xFFFF0000u, 8, 6);
  AddSource("b.png", 0xFF0000FFu, 8, 6);
  viewer::TMoveAndCopy_Form dialog;
  dialog.ImageFileGet(*VM_DM->FSubOrijinalImgList);
  // A chosen folder left empty: nothing moves and the dialog stays open.
  dialog.Point_Folder_Save_Radio->setChecked(true);
  dialog.ok_btn->click();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(dialog.LastRun.Stopped);
  EXPECT_TRUE(QFileInfo::exists(Path("a.png")));

  // Same folder with the prefix: each file is renamed in place; a vanished one is reported.
  QFile::remove(Path("b.png"));
  dialog.original_SameFolder_Save_Radio->setChecked(true);
  dialog.ok_btn->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.LastRun.Done, 1);
  EXPECT_TRUE(QFileInfo::exists(Path("파일_a.png")));
  EXPECT_FALSE(QFileInfo::exists(Path("a.png")));
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions[0].contains("b.png"));
  EXPECT_EQ(dialog.ProgressBar1->Position(), 2);
}

}  // namespace
}  // namespace vmtest
