// The batch dialogs' shared frame and the resize dialog, over temporary folders.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <cmath>
#include <utility>

#include "ImageCoreFixture.h"
#include "gr32/GR32_Image.h"
#include "viewer/NewImageList.h"
#include "viewer/VM_BatchFrame.h"
#include "viewer/VM_ImageSize_Unit.h"
#include "viewer/VM_ListRows.h"
#include "viewer/VM_ProgressBar_Unit.h"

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
    // The parent folder is made first so that nested sources such as "one/a.png" can be written.
    QDir().mkpath(QFileInfo(Path(rel)).absolutePath());
    gr32::TBitmap32 b;
    Plain(b, w, h, color);
    SavePng(b, Path(rel));
    // The bitmap just saved is also listed as the entry, so the row carries its picture without
    // reading the file back.
    sources.AddItem(&b, Path(rel), w, h);
  }
  // Reads pixel (1, 1), away from the corner, and gives 0 when the file cannot be loaded, so a
  // missing file never equals an opaque colour.
  gr32::TColor32 PixelOf(const std::string& rel) {
    gr32::TBitmap32 b;
    b.LoadFromFile(QFile::encodeName(Path(rel)).toStdString());
    return b.Empty() ? 0 : b.Pixel(1, 1);
  }
  // Loads only when the file exists, so a missing target gives an empty bitmap's size rather than
  // a load attempt.
  QSize SizeOf(const std::string& rel) {
    gr32::TBitmap32 b;
    if (QFileInfo::exists(Path(rel))) b.LoadFromFile(QFile::encodeName(Path(rel)).toStdString());
    return {b.Width(), b.Height()};
  }
  // A one-byte file used as a "blocker": a chosen folder path that runs through it cannot hold a
  // written picture.
  void WriteFileFor(const std::string& rel) {
    QFile f(Path(rel));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  }
  // The list handed to ShowImages; AddSource appends to it and the table-driven tests Clear it
  // between cases.
  viewer::TTNewImageList sources;
  // Every message box text, in order; tests check the count to learn how many boxes a command
  // raised.
  QStringList questions;
};

// A rotate-kind frame with the "p_" prefix; prefixTicked decides whether target names start
// prefixed, applyAll whether every row is in a command.
viewer::TBatchDialogBase::TStyle Style(bool prefixTicked, bool applyAll) {
  viewer::TBatchDialogBase::TStyle s;
  s.Kind = viewer::sftRotate;
  s.Caption = QStringLiteral("frame");
  s.Prefix = QStringLiteral("p_");
  s.PrefixTicked = prefixTicked;
  s.ApplyAll = applyAll;
  return s;
}

// Two sources share the file name "a.png", yet they must stay two rows; column 1 of a row holds
// its folder.
TEST_F(BatchFrameTest, SameNamesFromTwoFoldersAreTwoRowsMatchedByIndex) {
  AddSource("one/a.png", 0xFFFF0000u);
  AddSource("two/a.png", 0xFF0000FFu);
  viewer::TBatchDialogBase dialog(Style(false, false));
  dialog.ShowImages(sources);
  ASSERT_EQ(dialog.File_Name_Listview->topLevelItemCount(), 2);
  EXPECT_EQ(viewer::RowSubItem(dialog.File_Name_Listview->topLevelItem(1), 1), Path("two/"));

  // The second row previews its own picture and is the single row a command works on.
  dialog.SelectRow(1);
  // Row 1's preview must show the blue picture from "two/", not the red one of the same name.
  dialog.ShowSelectedImage();
  const gr32::TBitmap32& shown = dialog.Image_Change_PreView->Bitmap();
  ASSERT_FALSE(shown.Empty());
  EXPECT_EQ(shown.Pixel(0, 0), 0xFF0000FFu);
  EXPECT_EQ(dialog.CommandRows(), QList<int>{1});

  // Its picture goes under its own row's target, in its own folder; the other is untouched.
  dialog.Overlap_Tran_Combo->setCurrentIndex(2);
  // The style started unticked, so this click ticks the prefix box and renames each row's target
  // to "p_a.png".
  dialog.SaveFileName_Pre_Check->click();
  ASSERT_EQ(viewer::RowSubItem(dialog.File_Name_Listview->topLevelItem(1), 0), QStringLiteral("p_a.png"));
  viewer::TTNewImageList results;
  const viewer::TNewImageItem* e = dialog.FImageList.GetItem(1);
  // The results list carries row 1's picture under its source name and original size; SaveRows
  // must place it by the row's own folder and target.
  results.AddItem(e->Image()->Bitmap(), e->Name(), e->Ori_Width(), e->Ori_Height());
  // The save-path choice is read from the radios before SaveRows uses it.
  dialog.ReadSavePathOption();
  EXPECT_EQ(dialog.SaveRows(results, dialog.CommandRows(), QStringLiteral("0")), 1);
  EXPECT_EQ(PixelOf("two/p_a.png"), 0xFF0000FFu);
  EXPECT_FALSE(QFileInfo::exists(Path("one/p_a.png")));

  // Nothing selected and the box unticked: no rows; ticked: every row.
  dialog.File_Name_Listview->clearSelection();
  // With the apply-all box unticked, a command covers only selected rows, so clearing the
  // selection leaves none.
  EXPECT_TRUE(dialog.CommandRows().isEmpty());
  dialog.All_apply_CheckBox->setChecked(true);
  EXPECT_EQ(dialog.CommandRows(), (QList<int>{0, 1}));
}

// The prefix starts ticked; unticking it must survive ShowImages refilling the rows, and a new
// prefix typed while unticked is used once it is ticked again.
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
  // A source at the root of the temporary folder lists Path("") as its folder.
  EXPECT_EQ(viewer::RowSubItem(dialog.File_Name_Listview->topLevelItem(0), 1), Path(""));
}

TEST_F(BatchFrameTest, EnterPressesTheFocusedButtonOnlyAndEscapeCloses) {
  AddSource("a.png", 0xFF00FF00u);
  viewer::TBatchDialogBase dialog(Style(true, true));
  dialog.ShowImages(sources);
  auto* probe = viewer::NamedButton(&dialog, "probe", "probe");
  int clicks = 0;
  QObject::connect(probe, &QPushButton::clicked, [&] { ++clicks; });
  // The probe button is created after the dialog, so the check shows that Return reaches a button
  // added later when that button has focus.
  probe->show();  // made after the dialog was shown
  probe->setFocus();
  QTest::keyClick(probe, Qt::Key_Return);
  EXPECT_EQ(clicks, 1) << "the focused button";
  dialog.SaveFileName_Pre_Name_Edit->setFocus();
  QTest::keyClick(dialog.SaveFileName_Pre_Name_Edit, Qt::Key_Return);
  // Return in a line edit must not fall through to any default button; the click count stays 1.
  EXPECT_EQ(clicks, 1) << "Enter in an edit presses nothing";
  ASSERT_TRUE(dialog.isVisible());
  QTest::keyClick(dialog.SaveFileName_Pre_Name_Edit, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(BatchFrameTest, FolderChoiceTicksItsRadioAndACancelChangesNothing) {
  viewer::TBatchDialogBase dialog(Style(false, false));
  QString answer;
  // OnFolderSearch is a static hook standing in for the folder chooser; an empty answer means the
  // chooser was cancelled.
  viewer::TBatchDialogBase::OnFolderSearch = [&] { return answer; };
  dialog.OpenFolder();
  // A cancelled choice leaves the same-folder radio ticked and the folder edit empty.
  EXPECT_TRUE(dialog.original_SameFolder_Save_Radio->isChecked());
  EXPECT_TRUE(dialog.Point_Folder_Name_Edit->text().isEmpty());
  answer = Path("out/");
  dialog.OpenFolder();
  EXPECT_TRUE(dialog.Point_Folder_Save_Radio->isChecked());
  EXPECT_TRUE(dialog.Point_Folder_Name_Edit->isEnabled());
  // ReadSavePathOption copies the radio choice and the chosen folder into FSavePathRadio and
  // FFolderPathName.
  dialog.ReadSavePathOption();
  EXPECT_EQ(dialog.FSavePathRadio, viewer::sprUserSelect);
  EXPECT_EQ(dialog.FFolderPathName, Path("out/"));
  // The hook is static, so it is cleared to keep it from reaching later tests.
  viewer::TBatchDialogBase::OnFolderSearch = nullptr;
}

// ---------------------------------------------------------------- resize dialog

class ResizeTest : public BatchFrameTest {
protected:
  std::unique_ptr<viewer::TImageSize_Change> Open() {
    auto d = std::make_unique<viewer::TImageSize_Change>();
    d->ShowImages(sources);
    return d;
  }
  // The value is set, then a key release is sent as if the user had just typed it; the checks
  // below read the dialog's answer to that typed value.
  static void Type(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    QTest::keyRelease(edit, Qt::Key_End);
  }
};

// Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4, −2.5 gives −2. NaN and infinity give 0,
// and a value past the int range is clamped to INT_MAX.
TEST_F(ResizeTest, RoundingIsHalfToEvenAndNeverOfANonFiniteValue) {
  EXPECT_EQ(viewer::RoundHalfEven(2.5), 2);
  EXPECT_EQ(viewer::RoundHalfEven(3.5), 4);
  EXPECT_EQ(viewer::RoundHalfEven(-2.5), -2);
  EXPECT_EQ(viewer::RoundHalfEven(std::nan("")), 0);
  EXPECT_EQ(viewer::RoundHalfEven(INFINITY), 0);
  EXPECT_EQ(viewer::RoundHalfEven(1e300), INT_MAX);
}

// The 40 x 30 source sets the ratio to 4/3, which links the width and height entries in pixel
// mode.
TEST_F(ResizeTest, EntriesFollowTheRatioAndTheLimits) {
  AddSource("a.png", 0xFF112233u, 40, 30);
  auto d = Open();
  EXPECT_EQ(d->Label10->text(), QStringLiteral("40 px"));
  EXPECT_EQ(d->Width_Value_edit->text(), QStringLiteral("40"));
  // For example, a width of 10 gives a height of 10 / (4/3) = 7.5, which rounds to the even
  // neighbour 8.
  Type(d->Width_Value_edit, QStringLiteral("10"));  // 10 / (4/3) = 7.5 -> 8
  EXPECT_EQ(d->Height_Value_edit->text(), QStringLiteral("8"));
  Type(d->Height_Value_edit, QStringLiteral("3"));  // 3 * 4/3 = 4
  EXPECT_EQ(d->Width_Value_edit->text(), QStringLiteral("4"));
  // In pixel mode the typed size applies whatever the picture's own size, so 999 x 999 also
  // becomes 4 x 3.
  EXPECT_EQ(d->TargetSize(999, 999), QSize(4, 3));
  Type(d->Width_Value_edit, QStringLiteral("0"));
  // A width of 0 would give a height of 0; the height is kept at least 1.
  EXPECT_EQ(d->Height_Value_edit->text(), QStringLiteral("1"));

  // RadioButton2 switches to percent entries, disabling the pixel ones.
  d->RadioButton2->click();
  EXPECT_TRUE(d->Width_Per_edit->isEnabled());
  EXPECT_FALSE(d->Width_Value_edit->isEnabled());
  // 501 percent is still accepted and mirrored to the height; 502 makes both entries fall back to
  // 1.
  Type(d->Width_Per_edit, QStringLiteral("501"));
  EXPECT_EQ(d->Height_Per_edit->text(), QStringLiteral("501"));
  Type(d->Width_Per_edit, QStringLiteral("50"));
  // Percent applies to each picture's own size: 50% of 5 x 3 is 2.5 x 1.5, which rounds
  // half-to-even to 2 x 2.
  EXPECT_EQ(d->TargetSize(5, 3), QSize(2, 2));  // 2.5 -> 2, 1.5 -> 2: each picture its own size
  Type(d->Width_Per_edit, QStringLiteral("502"));
  EXPECT_EQ(d->Width_Per_edit->text(), QStringLiteral("1"));
  EXPECT_EQ(d->Height_Per_edit->text(), QStringLiteral("1"));
}

TEST_F(ResizeTest, SelectAllThenTypingReplacesTheWholeNumber) {
  AddSource("a.png", 0xFF112233u, 40, 30);
  auto d = Open();
  d->show();
  // Both the pixel and the percent width edit are checked; the percent one needs its radio ticked
  // first so that it is enabled.
  for (QLineEdit* e : {d->Width_Value_edit, d->Width_Per_edit}) {
    SCOPED_TRACE(e->objectName().toStdString());
    if (e == d->Width_Per_edit) d->RadioButton2->click();
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(e, QStringLiteral("20"));
    EXPECT_EQ(e->text(), QStringLiteral("20"));
  }
  // The pixel width 20 drove the height to 20 / (4/3) = 15.
  EXPECT_EQ(d->Height_Value_edit->text(), QStringLiteral("15"));
}

TEST_F(ResizeTest, TargetsByPrefixDestinationAndExistingFiles) {
  struct Case {
    bool prefix;
    int radio;  // 0 same folder, 1 sub-folder, 2 chosen folder
    int combo;  // existing target: 0 ask, 1 leave, 2 overwrite
    bool answer;
    const char* written;  // where the 20 x 15 result lands
    bool targetResized;
  };
  // The resize prefix is "크기변경_". Only the prefix, the destination radio and the existing-target
  // mode change between rows; the answer matters only where a question is asked.
  const Case cases[] = {
      {true, 0, 0, false, "a/크기변경_p.png", true},
      {true, 1, 0, false, "a/sub/크기변경_p.png", true},
      {true, 2, 0, false, "out/크기변경_p.png", true},
      {false, 1, 0, false, "a/sub/p.png", true},
      {false, 2, 0, false, "out/p.png", true},
      // The target is the source: asked, left or overwritten.
      {false, 0, 0, false, "a/p.png", false},
      {false, 0, 0, true, "a/p.png", true},
      {false, 0, 1, true, "a/p.png", false},
      {false, 0, 2, false, "a/p.png", true},
  };
  // Each case starts from fresh folders and a single source, so no earlier case's output counts as
  // an existing target.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.written) + " combo " + std::to_string(c.combo));
    sources.Clear();
    QDir(Path("a")).removeRecursively();
    QDir(Path("out")).removeRecursively();
    QDir().mkpath(Path("out"));
    AddSource("a/p.png", 0xFF336699u, 40, 30);
    auto d = Open();
    if (c.prefix) d->SaveFileName_Pre_Check->click();
    if (c.radio == 1) {
      d->original_PreFolder_Save_Radio->click();
      d->PreFolder_Name_Edit->setText(QStringLiteral("sub"));
    } else if (c.radio == 2) {
      // The hook is set only around the radio click that consults it, then cleared.
      viewer::TBatchDialogBase::OnFolderSearch = [&] { return Path("out/"); };
      d->Point_Folder_Save_Radio->click();
      viewer::TBatchDialogBase::OnFolderSearch = nullptr;
    }
    d->Overlap_Tran_Combo->setCurrentIndex(c.combo);
    msgBoxAnswer = c.answer;
    Type(d->Width_Value_edit, QStringLiteral("20"));
    d->SaveClick();
    // Where the target is kept, the file still holds the 40 x 30 source; otherwise it holds the 20
    // x 15 result.
    EXPECT_EQ(SizeOf(c.written), c.targetResized ? QSize(20, 15) : QSize(40, 30));
    // The dialog closes after a completed run, even when the answer was No.
    EXPECT_FALSE(d->isVisible());
  }
}

TEST_F(ResizeTest, SingleRowCommandWritesItsOwnRowsPictureUnderItsOwnName) {
  AddSource("one/a.png", 0xFFFF0000u, 40, 30);
  AddSource("two/a.png", 0xFF0000FFu, 80, 60);
  auto d = Open();
  d->SaveFileName_Pre_Check->click();
  d->SelectRow(1);
  d->ShowSelectedImage();
  // The width label follows the selected row: 80 px for the 80 x 60 picture.
  EXPECT_EQ(d->Label10->text(), QStringLiteral("80 px"));
  d->RadioButton2->click();
  Type(d->Width_Per_edit, QStringLiteral("50"));
  d->SaveClick();
  // Half of 80 x 60 is 40 x 30, written in row 1's folder "two/" under the prefixed name.
  EXPECT_EQ(SizeOf("two/크기변경_a.png"), QSize(40, 30));
  EXPECT_EQ(PixelOf("two/크기변경_a.png"), 0xFF0000FFu);
  EXPECT_FALSE(QFileInfo::exists(Path("one/크기변경_a.png")));
  // The view takes a copy of the first result when the dialog closes over the image view.
  EXPECT_EQ(QSize(d->FTranBitmap.Width(), d->FTranBitmap.Height()), QSize(40, 30));
}

// No size is typed, so the first picture is saved at its own 40 x 30 over itself in overwrite
// mode, and the view takes that size.
TEST_F(ResizeTest, OpeningAndSavingAtOnceWritesTheFirstPictureAtItsOwnSize) {
  AddSource("a.png", 0xFF00FF00u, 40, 30);
  AddSource("b.png", 0xFF00FF00u, 10, 10);
  Present(viewer::mfsFull);
  auto d = Open();
  d->Overlap_Tran_Combo->setCurrentIndex(2);
  d->SaveClick();
  EXPECT_EQ(SizeOf("a.png"), QSize(40, 30));
  EXPECT_EQ(QSize(view.bitmap.Width(), view.bitmap.Height()), QSize(40, 30));
}

TEST_F(ResizeTest, DeleteSourceIsRefusedForTheSourceItselfAndAfterAFailedWrite) {
  AddSource("a/p.png", 0xFF445566u, 40, 30);
  {
    // Even with delete-source ticked, a target that is the source keeps the freshly written file.
    auto d = Open();  // no prefix, same folder: the target is the source
    d->NextSave_originaDel_Check->setChecked(true);
    d->Overlap_Tran_Combo->setCurrentIndex(2);
    Type(d->Width_Value_edit, QStringLiteral("20"));
    d->SaveClick();
    EXPECT_EQ(SizeOf("a/p.png"), QSize(20, 15));
  }
  {
    // The chosen folder is a file: nothing can be written there, and the source stays.
    WriteFileFor("blocker");
    sources.Clear();
    AddSource("a/q.png", 0xFF445566u, 40, 30);
    auto d = Open();
    d->NextSave_originaDel_Check->setChecked(true);
    viewer::TBatchDialogBase::OnFolderSearch = [&] { return Path("blocker/"); };
    d->Point_Folder_Save_Radio->click();
    viewer::TBatchDialogBase::OnFolderSearch = nullptr;
    d->SaveClick();
    // The write into "blocker/" fails, so the delete-source option must not remove the source.
    EXPECT_EQ(SizeOf("a/q.png"), QSize(40, 30));
    EXPECT_FALSE(questions.isEmpty());  // the failure was reported
  }
}

// The image view shows the resized picture only when it was written: a write error ends the
// command with the dialog open, and a run that wrote nothing closes without a result.
TEST_F(ResizeTest, TheViewTakesTheResultOnlyWhenItWasWritten) {
  AddSource("a.png", 0xFF00FF00u, 40, 30);
  AddSource("b.png", 0xFF00FF00u, 40, 30);
  WriteFileFor("blocker");
  Present(viewer::mfsFull);
  // The view gets a 3 x 2 pattern as a marker; a width still equal to 3 means no result replaced
  // it.
  FillPattern(view.bitmap, 3, 2);
  {
    auto d = Open();
    d->show();
    d->All_apply_CheckBox->setChecked(true);
    viewer::TBatchDialogBase::OnFolderSearch = [&] { return Path("blocker/"); };
    d->Point_Folder_Save_Radio->click();
    viewer::TBatchDialogBase::OnFolderSearch = nullptr;
    Type(d->Width_Value_edit, QStringLiteral("20"));
    questions.clear();
    d->SaveClick();
    // The first write error stops the run: b.png is never tried, so its name appears in no box.
    ASSERT_EQ(questions.size(), 1) << "one error box, and the second row was not tried";
    EXPECT_TRUE(questions[0].contains(Path("blocker/a.png"))) << questions[0].toStdString();
    EXPECT_FALSE(questions[0].contains(QStringLiteral("b.png"))) << questions[0].toStdString();
    EXPECT_TRUE(d->isVisible()) << "the dialog stays";
    EXPECT_FALSE(d->FResult);
    d->close();
    EXPECT_EQ(view.bitmap.Width(), 3);
  }
  {
    // Asked about the source itself and answered No: nothing written, nothing shown.
    auto d = Open();
    d->show();
    Type(d->Width_Value_edit, QStringLiteral("20"));
    // The target is the source; answering No writes nothing, so FResult stays false and the view
    // keeps its marker.
    msgBoxAnswer = false;
    d->SaveClick();
    EXPECT_FALSE(d->isVisible());
    EXPECT_FALSE(d->FResult);
    EXPECT_EQ(view.bitmap.Width(), 3);
    EXPECT_EQ(SizeOf("a.png"), QSize(40, 30));
  }
}

TEST_F(ResizeTest, APictureThatFailedToLoadGivesRatioOneAndKeepsItsSource) {
  QFile broken(Path("bad.png"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a picture");
  broken.close();
  // An entry with no bitmap and a 0 x 0 size stands for a picture that failed to load.
  sources.AddItem(nullptr, Path("bad.png"), 0, 0);
  AddSource("b.png", 0xFF010203u, 40, 30);
  Present(viewer::mfsFull);
  FillPattern(view.bitmap, 3, 2);
  auto d = Open();
  // The first row's 0 x 0 size gives no usable ratio, so the ratio falls back to 1.0, and a width
  // of 10 gives a height of 10.
  EXPECT_EQ(d->FRatio, 1.0);
  Type(d->Width_Value_edit, QStringLiteral("10"));
  EXPECT_EQ(d->Height_Value_edit->text(), QStringLiteral("10"));
  d->All_apply_CheckBox->setChecked(true);
  d->NextSave_originaDel_Check->setChecked(true);
  d->SaveFileName_Pre_Check->click();
  d->SaveClick();
  EXPECT_TRUE(QFileInfo::exists(Path("bad.png")));
  EXPECT_FALSE(QFileInfo::exists(Path("크기변경_bad.png")));
  // The same 10 x 10 applies to b.png, whose own 4:3 shape is not used in pixel mode.
  EXPECT_EQ(SizeOf("크기변경_b.png"), QSize(10, 10));
  // The first row produced nothing, so there is no first result for the view.
  EXPECT_TRUE(d->FTranBitmap.Empty());
  EXPECT_EQ(view.bitmap.Width(), 3) << "no first result: the image view keeps its picture";
}

// The controller lists the files with their header sizes and reads each when the batch gets
// to it; a file gone by then is named once after the run and the rest are written.
TEST_F(ResizeTest, ControllerEntriesReadTheirFilesWhenNeededAndAVanishedFileIsReported) {
  gr32::TBitmap32 photo;
  FillPattern(photo, 37, 23);
  for (const char* f : {"a.jpg", "b.jpg", "c.jpg"}) SaveJpeg(photo, Path(f));
  VM_DM->FSubOrijinalImgList->Clear();
  // OpenImage lists each file with the size from its header without holding its pixels.
  for (const char* f : {"a.jpg", "b.jpg", "c.jpg"}) VM_DM->OpenImage(Path(f), nullptr, viewer::toTempImage);
  const viewer::TTNewImageList& listed = *VM_DM->FSubOrijinalImgList;
  ASSERT_EQ(listed.Count(), 3);
  EXPECT_EQ(listed.GetItem(1)->Ori_Width(), 37);
  EXPECT_EQ(listed.GetItem(1)->Ori_Height(), 23);
  EXPECT_FALSE(listed.GetItem(1)->Image()->Held());

  auto d = std::make_unique<viewer::TImageSize_Change>();
  d->ShowImages(listed);
  // ShowImages reads only row 0, for the preview; the other rows are read when the batch reaches
  // them.
  EXPECT_FALSE(d->FImageList.GetItem(1)->Image()->Held()) << "only the first is read for the preview";
  gr32::TBitmap32 direct;
  direct.LoadFromFile(QFile::encodeName(Path("a.jpg")).toStdString());
  EXPECT_EQ(PixelsOf(*std::as_const(d->FImageList).GetItem(0)->Image()->Bitmap()), PixelsOf(direct));

  // b.jpg vanishes after it was listed, so the batch finds it gone only when it gets to that row.
  QFile::remove(Path("b.jpg"));
  d->All_apply_CheckBox->setChecked(true);
  d->SaveFileName_Pre_Check->click();
  Type(d->Width_Value_edit, QStringLiteral("20"));
  // The window keeps painting while the batch runs: the progress bar shows each step.
  struct Painted : QObject {
    QList<int> values;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Paint) values << static_cast<QProgressBar*>(o)->value();
      return false;
    }
  } painted;
  d->Save_ProgressBar->installEventFilter(&painted);
  d->SaveClick();
  EXPECT_TRUE(painted.values.contains(1) && painted.values.contains(2)) << painted.values.size();
  // Width 20 on a 37 x 23 picture gives a height of 20 × 23 / 37 ≈ 12.43, which rounds to 12.
  EXPECT_EQ(SizeOf("크기변경_a.jpg"), QSize(20, 12));
  EXPECT_EQ(SizeOf("크기변경_c.jpg"), QSize(20, 12));
  EXPECT_FALSE(QFileInfo::exists(Path("크기변경_b.jpg")));
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions[0].contains(Path("b.jpg")));
  // The bar counts the failed row too: all three steps are counted.
  EXPECT_EQ(d->Save_ProgressBar->Position(), 3);
}

}  // namespace
}  // namespace vmtest
