// The zoom of the fit modes, resampling, the visible-part copy and the adjustments.
#include <QClipboard>
#include <QGuiApplication>

#include "ImageCoreFixture.h"
#include "effects/Effects.h"
#include "viewer/VM_DM_Unit.h"

using namespace viewer;
using vmtest::ImageCoreTest;

namespace {

class Transforms : public ImageCoreTest {
protected:
  void SetUp() override {
    ImageCoreTest::SetUp();
    // Every test starts from the fixture's view presented in the mfsFull state.
    Present(mfsFull);
  }
};

// The slider counts 400 per 100 %, and StopTracking applies position / 400 as the scale. For
// example, 2000x1000 fitted into 1000x800 takes min(0.5, 0.8), which is 200. Fitting to height
// gives 800 / 1000 = 0.8, which is 320. Fitting 4 pixels to a width of 1000 asks for 100000, which
// is capped at 3200 (8.0). 32 / 1024 * 400 = 12.5 rounds to the even 12, and 37.5 rounds to 38.
TEST_F(Transforms, FitModesPutTheirZoomOnTheSlider) {
  const struct {
    int w, h, vw, vh;
    TSetScaleType mode;
    int slider;                // after SetScaleSize
    TViewScaleMode scaleMode;  // after SetScaleSize
    double scale;              // after the bar's stop-tracking step
    int tag;
  } cases[] = {
      {100, 100, 1000, 800, sstBigSize, 400, smScale, 1.0, 0},  // small images stay at 100 %
      {100, 100, 1000, 800, sstNorSize, 3200, smStretch, 8.0, 1},
      {2000, 1000, 1000, 800, sstBigSize, 200, smScale, 0.5, 0},
      {2000, 1000, 1000, 800, sstNorSize, 200, smScale, 0.5, 1},
      {2000, 1000, 1000, 800, sstHeight, 320, smScale, 0.8, 3},
      {4, 4, 1000, 800, sstWidth, 3200, smStretch, 8.0, 2},       // 25000 % stops at 800 %
      {100000, 10, 100, 800, sstWidth, 400, smNormal, 1.0, 2},    // 0.4 slider units round to 0
      {1024, 10, 32, 800, sstWidth, 12, smScale, 12 / 400.0, 2},  // 12.5: halves go to the even
      {1024, 10, 96, 800, sstWidth, 38, smScale, 38 / 400.0, 2},  // 37.5
      {2000, 1000, 1000, 800, sstOrijinal, 400, smScale, 1.0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.vw << "x" << c.vh << " mode "
                                    << c.mode);
    view.bitmap.SetSize(c.w, c.h);
    view.width = c.vw;
    view.height = c.vh;
    // Mode, scale, tag 3 and FTackBool false are reset in each case, so every expectation reflects
    // only this call of SetScaleSize.
    view.mode = smNormal;
    view.scale = 1;
    VM_DM->FFViewOpPopupMenu_Tag = 3;
    VM_DM->FTackBool = false;
    VM_DM->SetScaleSize(c.mode);
    EXPECT_EQ(slider.position, c.slider);
    EXPECT_EQ(view.mode, c.scaleMode);
    EXPECT_EQ(VM_DM->FFViewOpPopupMenu_Tag, c.tag);
    EXPECT_TRUE(VM_DM->FTackBool);
    slider.StopTracking();
    EXPECT_DOUBLE_EQ(view.scale, c.scale);
  }
  // An empty picture is left alone.
  view.bitmap.SetSize(0, 0);
  // With an empty picture SetScaleSize returns early, so a slider position set beforehand
  // survives.
  slider.position = 77;
  VM_DM->SetScaleSize(sstNorSize);
  EXPECT_EQ(slider.position, 77);
}

TEST_F(Transforms, ChoosingAFitModeStoresChecksAndAppliesIt) {
  view.bitmap.SetSize(2000, 1000);
  view.width = 1000;
  view.height = 800;
  // Choosing the mode stores it under "viewingstyle" and applies it at once. Afterwards the three
  // entries for that mode are checked and disabled, and the other modes' entries stay enabled.
  Item("N79")->trigger();
  EXPECT_EQ(vmtest::StoredInt("viewingstyle"), sstNorSize);
  EXPECT_DOUBLE_EQ(view.scale, 0.5);
  for (const char* name : {"N79", "scFitScreen", "N29"}) {
    EXPECT_TRUE(Item(name)->isChecked()) << name;
    EXPECT_FALSE(Item(name)->isEnabled()) << name;
  }
  for (const char* name : {"N78", "scFitBig", "NN28", "N82", "voActual"})
    EXPECT_TRUE(Item(name)->isEnabled()) << name;
  // The zoom keys step the slider by 50 and apply it; the re-fit key goes back to the mode.
  Item("N107")->trigger();
  EXPECT_EQ(slider.position, 250);
  EXPECT_DOUBLE_EQ(view.scale, 250 / 400.0);
  Item("N108")->trigger();
  Item("N108")->trigger();
  EXPECT_EQ(slider.position, 150);
  Item("N162")->trigger();
  EXPECT_EQ(slider.position, 200);
  EXPECT_DOUBLE_EQ(view.scale, 0.5);
}

TEST_F(Transforms, OpeningAnImageAppliesTheFitMode) {
  // The mode is set in memory, and the stored value is then deleted. The fit on open must
  // therefore come from the in-memory mode, and the final check shows the open does not write it
  // back.
  VM_DM->SetImage_Viewing_Op(sstWidth);
  gr32::TBitmap32 b;
  vmtest::Plain(b, 1600, 10, gr32::clBlue32);
  vmtest::SaveBmp(b, Path("wide.bmp"));
  {
    win::TRegistry reg(win::HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(kVemmixKey, false));
    reg.DeleteValue(QStringLiteral("viewingstyle"));
  }
  VM_DM->OpenImage(Path("wide.bmp"), nullptr, toOpen);
  EXPECT_EQ(slider.position, 200);
  EXPECT_DOUBLE_EQ(view.scale, 0.5);
  EXPECT_FALSE(Item("N80")->isEnabled());
  EXPECT_FALSE(vmtest::StoredExists(QStringLiteral("viewingstyle")))
      << "an open does not store the mode again";
}

TEST_F(Transforms, ResampleSizesBlendsAndCopies) {
  gr32::TBitmap32 src, dst;
  src.SetSize(2, 1);
  src.SetPixel(0, 0, 0xFFFF0000u);
  src.SetPixel(1, 0, 0x00FFFFFFu);  // fully transparent white
  // A zero width and a negative height each come out as 1, so the result is 1x1.
  TVM_DM::Resample1(src, dst, 0, -3, sfNearest, rptCustom);
  EXPECT_EQ(dst.Width(), 1);
  EXPECT_EQ(dst.Height(), 1);

  // With nearest sampling from 2 to 4 columns, columns 0 and 1 come from the red pixel and columns
  // 2 and 3 from the transparent white one.
  TVM_DM::Resample1(src, dst, 4, 2, sfNearest, rptCustom);
  ASSERT_EQ(dst.Width(), 4);
  EXPECT_EQ(dst.Pixel(1, 1), 0xFFFF0000u);
  EXPECT_EQ(dst.Pixel(2, 0), 0x00FFFFFFu) << "a custom transfer copies alpha too";
  // rptAlpha blends onto grey, so the fully transparent pixel becomes plain grey while opaque red
  // stays red.
  TVM_DM::Resample1(src, dst, 4, 2, sfNearest, rptAlpha);
  EXPECT_EQ(dst.Pixel(3, 1), gr32::clGray32) << "a transparent pixel leaves the grey";
  EXPECT_EQ(dst.Pixel(0, 0), 0xFFFF0000u);

  // Into itself, with each filter.
  for (TStretchFilter f : {sfNearest, sfDraft, sfLinear, sfCosine, sfSpline, sfLanczos, sfMitchell}) {
    gr32::TBitmap32 b;
    vmtest::Plain(b, 8, 8, gr32::clGreen32);
    // Source and destination are the same bitmap. A plain green picture must stay green at the new
    // size whatever the filter.
    TVM_DM::Resample1(b, b, 3, 5, f, rptCustom);
    ASSERT_EQ(b.Width(), 3);
    EXPECT_EQ(b.Pixel(1, 2), gr32::clGreen32) << f;
  }
}

TEST_F(Transforms, TheVisiblePartGoesToTheClipboard) {
  vmtest::Plain(view.bitmap, 50, 40, gr32::clRed32);
  view.grab = QImage(30, 20, QImage::Format_RGB32);
  view.grab.fill(Qt::blue);
  view.selected = true;
  // N65 copies view.grab, the visible part, rather than the bitmap. It then clears the selection
  // and erases the preview.
  Item("N65")->trigger();
  const QImage got = QGuiApplication::clipboard()->image();
  EXPECT_EQ(got.size(), QSize(30, 20));
  EXPECT_EQ(got.pixel(3, 3), QColor(Qt::blue).rgb());
  EXPECT_EQ(view.bitmap.Width(), 50) << "the picture is not cropped";
  EXPECT_FALSE(view.selected);
  EXPECT_GT(view.previewErasers, 0);
}

TEST_F(Transforms, ACropWithoutABandOnTheBitmapChangesNothing) {
  vmtest::FillPattern(view.bitmap, 4, 4);
  const auto before = vmtest::PixelsOf(view.bitmap);
  // Three crops that find nothing to keep leave every pixel unchanged: no band, a band beside the
  // 4x4 bitmap, and one whose width rounds to zero.
  VM_DM->SetRectCut(ctRectCut);  // no band
  view.selected = true;
  view.location = QRectF(10, 10, 5, 5);  // beside the bitmap
  VM_DM->SetRectCut(ctRectCut);
  view.selected = true;
  view.location = QRectF(1.2, 1.2, 0.2, 3);  // rounds to no width
  VM_DM->SetRectCut(ctRectCut);
  EXPECT_EQ(vmtest::PixelsOf(view.bitmap), before);
  view.selected = true;
  // The band is clipped to the bitmap. x from -5 to 2 clips to 0..2, so it is 2 wide, and y from 2
  // to 11 clips to 2..4, so it is 2 high.
  view.location = QRectF(-5, 2, 7, 9);  // partly outside: only what lies on the bitmap
  VM_DM->SetRectCut(ctRectCut);
  EXPECT_EQ(view.bitmap.Width(), 2);
  EXPECT_EQ(view.bitmap.Height(), 2);
}

TEST_F(Transforms, AdjustmentsDispatchToTheEffects) {
  gr32::TBitmap32 src, out;
  src.SetSize(2, 1);
  src.SetPixel(0, 0, gr32::Color32(10, 20, 30, 200));
  src.SetPixel(1, 0, gr32::Color32(250, 128, 0, 255));

  // Brightness adds 25 to each colour channel and saturates at 255: 250 gives 255, 128 gives 153
  // and 0 gives 25. Alpha is masked off in the comparison.
  VM_DM->BitmapTran(ittBrightness, &src, &out, 25, 0, 0);
  ASSERT_EQ(out.Width(), 2);
  EXPECT_EQ(out.Pixel(0, 0) & 0xFFFFFF, gr32::Color32(35, 45, 55) & 0xFFFFFF);
  EXPECT_EQ(out.Pixel(1, 0) & 0xFFFFFF, gr32::Color32(255, 153, 25) & 0xFFFFFF);

  // The soft glow: contrast by the second value first, then brightness by the first.
  VM_DM->BitmapTran(ittBboshasi, &src, &out, 60, -25, 0);
  // The expected result is built with the same two effects in the same order, so any change in
  // order or arguments shows up as a pixel difference.
  vcl::TBitmap expect;
  expect.Assign(&src);
  expect.SetPixelFormat(vcl::pf32bit);
  effects::TEffects fx;
  fx.Contrast(&expect, effects::AllChannels, effects::MakeIncrements(-25, -25, -25, 0));
  fx.Increase(&expect, effects::AllChannels, effects::NoChannels, effects::MakeIncrements(60, 60, 60, 0));
  gr32::TBitmap32 e;
  e.Assign(&expect);
  EXPECT_EQ(vmtest::PixelsOf(out), vmtest::PixelsOf(e));

  // Zero saturation makes the three channels equal.
  VM_DM->BitmapTran(ittHSBAdjustring, &src, &out, 0, 0, 0);  // no saturation: grey
  EXPECT_EQ(gr32::RedComponent(out.Pixel(1, 0)), gr32::GreenComponent(out.Pixel(1, 0)));
  EXPECT_EQ(gr32::GreenComponent(out.Pixel(1, 0)), gr32::BlueComponent(out.Pixel(1, 0)));

  // No change without both pictures, and for the two kinds nothing passes.
  const auto before = vmtest::PixelsOf(out);
  // A null source or a null destination leaves the output untouched. ittGamma with these values
  // leaves the colour of pixel 0 equal to the source's.
  VM_DM->BitmapTran(ittBrightness, nullptr, &out, 25, 0, 0);
  VM_DM->BitmapTran(ittBrightness, &src, nullptr, 25, 0, 0);
  EXPECT_EQ(vmtest::PixelsOf(out), before);
  VM_DM->BitmapTran(ittGamma, &src, &out, 25, 0, 0);
  EXPECT_EQ(out.Pixel(0, 0) & 0xFFFFFF, src.Pixel(0, 0) & 0xFFFFFF);
}

}  // namespace
