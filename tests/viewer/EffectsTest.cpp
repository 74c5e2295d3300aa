// The effects dialog: kept adjustments and their values, the history of the result view, the
// replay in the fixed order on the full-size picture (one at a time, the bar's range the kinds
// kept), and the three endings.
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QToolButton>
#include <cstring>

#include "MainWindowFixture.h"
#include "rtl/Random.h"
#include "viewer/Slider.h"
#include "viewer/VM_ImageTrans_Unit.h"
#include "viewer/VM_PreView_Unit.h"

using namespace viewer;
using vmtest::MainWindowTest;

namespace {

class Effects : public MainWindowTest {
protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    Start();
    VM_DM->OnMsgBox = [this](const QString& msg, TMsgOption) {
      questions << msg;
      return answer;
    };
    path = QString::fromStdString(vmtest::MakeTempDir("fx")) + "photo.png";
    QImage image(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) image.setPixel(x, y, qRgb(60 + x * 3, 80 + y * 2, 100));
    ASSERT_TRUE(image.save(path, "PNG"));
    VM_DM->FOrijinal_FilePath = path;
    VM_DM->N23Click(nullptr);
    Main()->SubFormOpen(sftTrans, ssFullView);
    form = qobject_cast<TImageTrans_Form*>(Main()->ToolDialog(sftTrans));
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->isVisible());
  }
  // A thumb dragged to v and let go.
  void Drag(int slider, int v) {
    form->Slider(slider)->SetValue(v);
    form->SliderStopTracking(slider);
  }
  const std::array<int, 3>& Kept(TImageTransType k) const { return form->TranOps().Value[size_t(k)]; }
  bool IsKept(TImageTransType k) const { return form->TranOps().Select[size_t(k)]; }

  TImageTrans_Form* form = nullptr;
  QString path;
  QStringList questions;
  bool answer = false;
};

TEST_F(Effects, AGroupKeepsAllItsSlidersAndOneAdjustmentShowsAtATime) {
  EXPECT_FALSE(Main()->isEnabled());
  EXPECT_EQ(form->Image_Change_PreView->Bitmap().Width(), 332);
  Drag(2, 20);
  form->Button5->click();
  EXPECT_EQ(Kept(ittBrightness), (std::array<int, 3>{20, 0, 0}));
  EXPECT_EQ(form->Slider(2)->Value(), 0) << "sliders back to neutral after keeping";
  Drag(7, -30);
  form->Button5->click();
  EXPECT_EQ(Kept(ittBrightness), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(Kept(ittContrast), (std::array<int, 3>{-30, 0, 0}));
  EXPECT_EQ(Kept(ittHSBAdjustring), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(Kept(ittSaturation), (std::array<int, 3>{255, 0, 0}));
  // Moving one slider puts the others back; the two mosaic sliders and the shape go together.
  Drag(4, 90);
  Drag(5, 10);
  EXPECT_EQ(form->Slider(4)->Value(), 0);
  Drag(8, 5);
  EXPECT_EQ(form->Slider(5)->Value(), 10);
  form->Button8->click();
  EXPECT_EQ(Kept(ittpixelization), (std::array<int, 3>{10, 5, 0}));
  // Sharpen previews with 5 and keeps 10; soft glow keeps its level's pair.
  Drag(0, 12);
  form->Button3->click();
  EXPECT_EQ(Kept(ittSharpen), (std::array<int, 3>{10, 12, 0}));
  Drag(3, 2);
  form->Button6->click();
  EXPECT_EQ(Kept(ittBboshasi), (std::array<int, 3>{50, -20, 0}));
  // A press on a track: the value of the column, then the preview.
  form->SliderMouseUp(4, 0);
  EXPECT_EQ(form->Slider(4)->Value(), form->SliderClickValue(4, 0));
  // "<" shows the step before; ">" again; "처음으로" forgets everything.
  EXPECT_TRUE(form->pre_btn->isEnabled());
  form->pre_btn->click();
  EXPECT_TRUE(form->next_btn->isEnabled());
  form->next_btn->click();
  form->Button1->click();
  EXPECT_FALSE(IsKept(ittContrast));
  EXPECT_FALSE(form->pre_btn->isEnabled());
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(Effects, TheReplayRunsOnceInTheFixedOrderWithTheBarOverTheKeptKinds) {
  // Kept: posterize first, then the brightness group (four kinds), then noise at 0.
  Drag(6, 4);
  form->Button9->click();
  Drag(2, 30);
  form->Button5->click();
  int steps = 0;
  form->OnReplayStep = [&](int) {
    ++steps;
    EXPECT_FALSE(form->isEnabled()) << "no second command while it runs";
    EXPECT_FALSE(form->ApplyTranOps()) << "a second replay is ignored";
  };
  form->preview_save->click();
  EXPECT_EQ(steps, 5);
  EXPECT_EQ(form->LastProgressMax(), 5);
  EXPECT_TRUE(form->isEnabled());
  EXPECT_TRUE(form->isVisible()) << "the preview ending keeps the dialog";
  ASSERT_NE(VM_Preview_Form, nullptr);
  EXPECT_TRUE(VM_Preview_Form->isVisible());
  EXPECT_EQ(VM_Preview_Form->Pre_ImgView->Bitmap().Width(), 40);
  // The same adjustments in the fixed order, by hand: saturation-hue, brightness, contrast,
  // posterize, saturation.
  gr32::TBitmap32 expected;
  expected.Assign(VM_DM->FOpenImage_Temp.get());
  VM_DM->BitmapTran(ittHSBAdjustring, &expected, &expected, 255, 0, 0);
  VM_DM->BitmapTran(ittBrightness, &expected, &expected, 30, 0, 0);
  VM_DM->BitmapTran(ittContrast, &expected, &expected, 0, 0, 0);
  VM_DM->BitmapTran(ittPosterize, &expected, &expected, 4, 0, 0);
  VM_DM->BitmapTran(ittSaturation, &expected, &expected, 255, 0, 0);
  ASSERT_EQ(form->ApplyBitmap().Width(), 40);
  for (int y = 0; y < 30; y += 7)
    for (int x = 0; x < 40; x += 9) EXPECT_EQ(form->ApplyBitmap().PixelS(x, y), expected.PixelS(x, y));
  // Every group kept: nine kinds, and the bar's range holds them all.
  for (auto [slider, button] :
       {std::pair{0, form->Button3}, {3, form->Button6}, {4, form->Button7}, {5, form->Button8}}) {
    Drag(slider, 2);
    button->click();
  }
  // A colour factor whose grey counts the fourth byte, after noise has changed it.
  Drag(9, 100);
  form->Button5->click();
  steps = 0;
  rtl::SetRandSeed(7);
  form->preview_save->click();
  EXPECT_EQ(steps, 9);
  EXPECT_EQ(form->LastProgressMax(), 9);
  // The replay keeps the picture in one work bitmap between kinds: the same bytes as every
  // kind through the picture-transfer helper one after another.
  const TTranImgLogItem& ops = form->TranOps();
  expected.Assign(VM_DM->FOpenImage_Temp.get());
  rtl::SetRandSeed(7);
  for (TImageTransType k : {ittHSBAdjustring, ittBrightness, ittContrast, ittNoise, ittpixelization,
                            ittPosterize, ittSaturation, ittSharpen, ittBboshasi}) {
    ASSERT_TRUE(ops.Select[size_t(k)]);
    const auto& v = ops.Value[size_t(k)];
    VM_DM->BitmapTran(k, &expected, &expected, v[0], v[1], v[2]);
  }
  ASSERT_EQ(form->ApplyBitmap().Width(), 40);
  ASSERT_EQ(form->ApplyBitmap().Height(), 30);
  EXPECT_EQ(std::memcmp(form->ApplyBitmap().Bits(), expected.Bits(), 40 * 30 * 4), 0);
  EXPECT_EQ(VM_Preview_Form->Pre_ImgView->Bitmap().PixelS(13, 17), expected.PixelS(13, 17));
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(Effects, SavingOverTheFileKeepsItsFormatAndTheViewTakesTheResult) {
  // Nothing kept: asked first; "go on editing" writes nothing.
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray before = f.readAll();
  f.close();
  answer = true;
  form->N1->trigger();
  EXPECT_EQ(questions.size(), 1);
  EXPECT_TRUE(form->isVisible());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
  f.close();
  // Kept brightness: the file is a PNG of the brighter full-size picture.
  Drag(2, 40);
  form->Button5->click();
  form->ok_Btn->click();
  EXPECT_FALSE(form->isVisible());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.read(4) == "\x89PNG");
  f.close();
  const QImage saved(path);
  ASSERT_EQ(saved.size(), QSize(40, 30));
  EXPECT_GT(qRed(saved.pixel(0, 0)), 60 + 20);
  EXPECT_TRUE(Main()->isEnabled());
  EXPECT_EQ(ViewBitmap().PixelS(0, 0), form->ApplyBitmap().PixelS(0, 0)) << "the view shows the result";
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

}  // namespace
