// The crop dialog on the image view: presets and typed sizes to the selection, cut, undo,
// redo and back to the file, saving over the file in its own format or not at all.
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "MainWindowFixture.h"
#include "viewer/VM_Cut_Unit.h"

using namespace viewer;
using vmtest::MainWindowTest;

namespace {

class Crop : public MainWindowTest {
protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    Start();
    VM_DM->OnMsgBox = [this](const QString& msg, TMsgOption) {
      questions << msg;
      return answer;
    };
    path = QString::fromStdString(vmtest::MakeTempDir("crop")) + "photo.jpg";
    QImage image(1500, 1000, QImage::Format_RGB32);
    image.fill(qRgb(30, 90, 200));
    ASSERT_TRUE(image.save(path, "JPEG", 90));
    VM_DM->FOrijinal_FilePath = path;
    VM_DM->N23Click(nullptr);
    ASSERT_EQ(ViewBitmap().Width(), 1500);
    Main()->SubFormOpen(sftCut, ssFullView);
    form = qobject_cast<Tcut_Form*>(Main()->ToolDialog(sftCut));
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->isVisible());
  }
  void Choose(int index) { emit form->cutComboBox->activated(index); }
  QRect Selection() const { return Main()->FullView_Form()->SelectionLocation().toRect(); }

  Tcut_Form* form = nullptr;
  QString path;
  QStringList questions;
  bool answer = true;
};

TEST_F(Crop, PresetsAndTypedSizesSelectFromTheTopLeftCorner) {
  EXPECT_TRUE(Main()->isEnabled()) << "the main window stays usable";
  EXPECT_EQ(Main()->FullView_Form()->DrawType(), dtRect);
  const struct {
    int index;
    QRect selection;  // clipped by the view to the picture
    const char *w, *h;
  } cases[] = {
      {1, QRect(0, 0, 1500, 1000), "1500", "1000"}, {2, QRect(0, 0, 1000, 1000), "1000", "1000"},
      {3, QRect(0, 0, 828, 1000), "828", "1472"},   {4, QRect(0, 0, 800, 600), "800", "600"},
      {5, QRect(0, 0, 1280, 1000), "1280", "1024"}, {6, QRect(0, 0, 1440, 900), "1440", "900"},
  };
  for (const auto& c : cases) {
    Choose(c.index);
    EXPECT_EQ(Selection(), c.selection) << c.index;
    EXPECT_EQ(form->edit1->text(), c.w) << c.index;
    EXPECT_EQ(form->edit2->text(), c.h) << c.index;
  }
  // Free drawing: no selection, both edits 0.
  Choose(0);
  EXPECT_FALSE(Main()->FullView_Form()->HasSelection());
  EXPECT_EQ(form->edit1->text(), "0");
  // Digits only; an empty edit reads as 0, not as an error.
  form->edit1->setText("");
  EXPECT_EQ(Tcut_Form::EditValue(form->edit1), 0);
  QTest::keyClicks(form->edit1, "12a");
  EXPECT_EQ(form->edit1->text(), "12");
  EXPECT_TRUE(errors.isEmpty());
}

// A cut without a selection changes nothing: its undo comes back to the picture as opened.
TEST_F(Crop, ACutWithoutASelectionUndoesToThePictureAsOpened) {
  Choose(0);
  ASSERT_FALSE(Main()->FullView_Form()->HasSelection());
  form->btn_cut->click();
  form->btn_undo->click();
  EXPECT_EQ(ViewBitmap().Width(), 1500);
  EXPECT_EQ(ViewBitmap().PixelS(700, 500) & 0xFFFFFF, ViewBitmap().PixelS(10, 10) & 0xFFFFFF);
}

TEST_F(Crop, CutUndoRedoAndBackToTheFile) {
  Choose(4);
  const int undo = VM_DM->FUndoImgList->Count();
  form->btn_cut->click();
  EXPECT_EQ(QSize(ViewBitmap().Width(), ViewBitmap().Height()), QSize(800, 600));
  EXPECT_EQ(VM_DM->FUndoImgList->Count(), undo + 1);
  EXPECT_TRUE(form->btn_undo->isEnabled());
  EXPECT_FALSE(form->btn_redo->isEnabled());
  form->btn_undo->click();
  EXPECT_EQ(ViewBitmap().Width(), 1500);
  EXPECT_TRUE(form->btn_redo->isEnabled());
  form->btn_redo->click();
  EXPECT_EQ(ViewBitmap().Width(), 800);
  // Without a selection a cut changes nothing but still records the picture.
  form->btn_cut->click();
  EXPECT_EQ(ViewBitmap().Width(), 800);
  EXPECT_EQ(VM_DM->FUndoImgList->Count(), undo + 2);
  form->btn_firstPicture->click();
  EXPECT_EQ(ViewBitmap().Width(), 1500);
  EXPECT_FALSE(form->btn_undo->isEnabled());
  EXPECT_FALSE(form->btn_redo->isEnabled());
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(Crop, SavingOverTheFileKeepsItsFormatAndNoKeepsTheFile) {
  Choose(4);
  form->btn_cut->click();
  const QByteArray before = [this] {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  // No: the file stays, the dialog closes.
  answer = false;
  form->N1->trigger();
  EXPECT_EQ(questions.size(), 1);
  EXPECT_FALSE(form->isVisible());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
  f.close();
  EXPECT_TRUE(Main()->isEnabled());
  // Yes: JPEG data of the cut picture under the JPEG name.
  Main()->SubFormOpen(sftCut, ssFullView);
  answer = true;
  form->Button5->click();
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.read(3).startsWith("\xFF\xD8\xFF"));
  f.close();
  EXPECT_EQ(QImage(path).size(), QSize(800, 600));
  EXPECT_FALSE(Main()->FullView_Form()->HasSelection()) << "closing removes the band";
  EXPECT_TRUE(errors.isEmpty());
}

}  // namespace
