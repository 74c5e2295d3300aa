// The image views: scale modes, offsets and scrolling, coordinate conversions, the cached
// rendering, and the layers with their mouse handling.
#include <gtest/gtest.h>

#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <vector>

#include "gr32/GR32_Image.h"
#include "gr32/GR32_Layers.h"
#include "gr32/GR32_Resamplers.h"

using namespace gr32;

namespace {

// A picture whose every pixel tells where it is: red = x, green = y.
void Gradient(TBitmap32& b, int w, int h) {
  // The channels are uint8_t, so a coordinate of 256 or more would wrap onto a smaller one; the
  // 200 x 150 picture used below keeps every pixel distinct.
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, Color32(uint8_t(x), uint8_t(y), 0x40));
}

// Shows a real widget and waits until it is exposed, so the viewport has its final size before any
// scale, offset or grab is checked.
struct View {
  explicit View(int w = 200, int h = 100, TScrollBarVisibility bars = svHidden) {
    // The default svHidden keeps the viewport the full widget size, which the offsets and scroll
    // ranges below are computed from.
    view.SetScrollBarVisibility(bars);
    view.resize(w, h);
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
  }
  TImgView32 view;
};

}  // namespace

// Each case is worked against the 200 x 100 view: smStretch fits each axis alone (200 / 400, 100 /
// 100), smResize takes the smaller ratio, smOptimal fits but never enlarges, so 50 x 20 stays at
// 1, and smOptimalScaled keeps the set scale 2 while 100 x 40 fits but falls back to the fitted
// 0.5 for 800 x 200.
TEST(ImageView, ScaleModesGiveTheirScales) {
  struct Case {
    TScaleMode mode;
    int bw, bh;
    double sx, sy;
  } cases[] = {
      {smNormal, 400, 100, 1, 1},     {smStretch, 400, 100, 0.5, 1},   {smScale, 400, 100, 2, 2},
      {smResize, 400, 100, 0.5, 0.5}, {smResize, 50, 20, 4, 4},        {smOptimal, 400, 100, 0.5, 0.5},
      {smOptimal, 50, 20, 1, 1},      {smOptimalScaled, 50, 20, 2, 2}, {smOptimalScaled, 400, 100, 0.5, 0.5},
  };
  View v(200, 100);
  // Set once before the loop; only the smScale and smOptimalScaled cases show it.
  v.view.SetScale(2);
  for (const Case& c : cases) {
    v.view.Bitmap().SetSize(c.bw, c.bh);
    v.view.SetScaleMode(c.mode);
    EXPECT_DOUBLE_EQ(v.view.CachedScaleX(), c.sx) << int(c.mode) << " " << c.bw;
    EXPECT_DOUBLE_EQ(v.view.CachedScaleY(), c.sy) << int(c.mode) << " " << c.bw;
  }
}

TEST(ImageView, CentresSmallPicturesAndScrollsLargeOnesWithinRange) {
  View v(200, 100);
  TImgView32& view = v.view;
  view.Bitmap().SetSize(100, 50);
  // A picture smaller than the view is centred: (200 - 100) / 2 and (100 - 50) / 2.
  EXPECT_DOUBLE_EQ(view.OffsetHorz(), 50);
  EXPECT_DOUBLE_EQ(view.OffsetVert(), 25);

  view.SetScaleMode(smScale);
  view.SetScale(4);  // 400 x 200 in 200 x 100: scrolls, zoomed about the centre
  // The maxima are the picture's excess over the view: 400 - 200 and 200 - 100.
  EXPECT_DOUBLE_EQ(view.HorzScrollMax(), 200);
  EXPECT_DOUBLE_EQ(view.VertScrollMax(), 100);
  // Half of each maximum, so the view stays on the picture's centre after zooming.
  EXPECT_DOUBLE_EQ(view.HorzScrollPos(), 100);
  EXPECT_DOUBLE_EQ(view.VertScrollPos(), 50);
  // The horizontal offset is the negated scroll position.
  EXPECT_DOUBLE_EQ(view.OffsetHorz(), -100);

  // 0 - 500 clamps to 0; vertically 50 + 30 = 80 lies within range.
  view.Scroll(-500, 30);  // clamped at the start and the end
  EXPECT_DOUBLE_EQ(view.HorzScrollPos(), 0);
  EXPECT_DOUBLE_EQ(view.VertScrollPos(), 80);
  // 80 + 500 clamps to the maximum of 100.
  view.Scroll(0, 500);
  EXPECT_DOUBLE_EQ(view.VertScrollPos(), 100);

  view.ScrollToCenter(30, 20);  // 30 * 4 - 100, 20 * 4 - 50
  EXPECT_DOUBLE_EQ(view.HorzScrollPos(), 20);
  EXPECT_DOUBLE_EQ(view.VertScrollPos(), 30);
  EXPECT_DOUBLE_EQ(view.OffsetHorz(), -20);

  // A picture of another size is shown from its middle again.
  view.Bitmap().SetSize(60, 30);  // 240 x 120
  // At 240 x 120 the maxima become 40 and 20, and both positions reset to their halves.
  EXPECT_DOUBLE_EQ(view.HorzScrollPos(), 20);
  EXPECT_DOUBLE_EQ(view.VertScrollPos(), 10);
}

TEST(ImageView, ScrollBarsAppearOnlyWhenNeededAndShrinkTheViewport) {
  View v(200, 100, svAuto);
  TImgView32& view = v.view;
  // 150 x 80 fits 200 x 100 at scale 1, so svAuto shows no bar; at scale 2, 300 x 160 overflows
  // both axes.
  view.Bitmap().SetSize(150, 80);
  EXPECT_FALSE(view.HScroll()->isVisible());
  EXPECT_EQ(view.GetViewportRect().Width(), 200);
  view.SetScaleMode(smScale);
  view.SetScale(2);
  EXPECT_TRUE(view.HScroll()->isVisible());
  EXPECT_TRUE(view.VScroll()->isVisible());
  EXPECT_LT(view.GetViewportRect().Width(), 200);
  EXPECT_LT(view.GetViewportRect().Height(), 100);
  // Moving the bar scrolls the picture.
  view.HScroll()->setValue(40);
  EXPECT_DOUBLE_EQ(view.HorzScrollPos(), 40);
}

TEST(ImageView, ConvertsBetweenControlAndBitmapCoordinates) {
  View v(120, 100);
  TImgView32& view = v.view;
  view.Bitmap().SetSize(100, 100);
  view.SetScaleMode(smScale);
  view.SetScale(2);
  view.SetScrollPos(10, 20);
  // Bitmap x = (c + 10) / 2.
  EXPECT_EQ(view.ControlToBitmap(rtl::Point(0, 0)), rtl::Point(5, 10));
  // (3 + 10) / 2 = 6.5 and (3 + 20) / 2 = 11.5 come back as 6 and 11, so fractions are dropped.
  EXPECT_EQ(view.ControlToBitmap(rtl::Point(3, 3)), rtl::Point(6, 11));
  EXPECT_EQ(view.BitmapToControl(rtl::Point(5, 10)), rtl::Point(0, 0));
  // The 200 x 200 scaled picture shifted left by 10 and up by 20.
  EXPECT_EQ(view.GetBitmapRect(), rtl::Rect(-10, -20, 190, 180));

  // A scaled layer follows zoom and scrolling; an unscaled one stays put.
  auto* scaled = view.Layers().Add<TPositionedLayer>();
  scaled->SetScaled(true);
  scaled->SetLocation(FloatRect(10, 10, 20, 30));
  // Each edge is scaled by 2, then the scroll is subtracted: 10 * 2 - 10, 10 * 2 - 20, 20 * 2 -
  // 10, 30 * 2 - 20.
  EXPECT_EQ(scaled->GetAdjustedLocation(), FloatRect(10, 0, 30, 40));
  auto* fixed = view.Layers().Add<TPositionedLayer>();
  fixed->SetLocation(FloatRect(10, 10, 20, 30));
  EXPECT_EQ(fixed->GetAdjustedLocation(), FloatRect(10, 10, 20, 30));
}

TEST(ImageView, DrawsThePictureOverTheBackground) {
  View v(8, 6);
  TImgView32& view = v.view;
  view.SetColor(rtl::clBlue);
  view.Bitmap().SetSize(2, 2);
  view.Bitmap().Clear(clRed32);
  view.Bitmap().SetPixel(1, 1, clLime32);
  // Nearest keeps hard edges, so every sampled pixel is exactly one colour.
  view.Bitmap().SetResampler<TNearestResampler>();
  view.SetScaleMode(smScale);
  // The 4 x 4 picture covers control x 2..5 and y 1..4; bitmap pixel (1, 1) lands on 4..5, 3..4,
  // and clLime32 reads back as Qt::green.
  view.SetScale(2);  // 4 x 4, centred at (2, 1)
  const QImage shot = view.GrabViewport();
  ASSERT_EQ(shot.size(), QSize(8, 6));
  EXPECT_EQ(shot.pixelColor(0, 0), QColor(Qt::blue));
  EXPECT_EQ(shot.pixelColor(2, 1), QColor(Qt::red));
  EXPECT_EQ(shot.pixelColor(3, 2), QColor(Qt::red));
  EXPECT_EQ(shot.pixelColor(4, 3), QColor(Qt::green));
  EXPECT_EQ(shot.pixelColor(5, 4), QColor(Qt::green));
  EXPECT_EQ(shot.pixelColor(6, 4), QColor(Qt::blue));
  EXPECT_EQ(shot.pixelColor(3, 5), QColor(Qt::blue));
}

TEST(ImageView, ScrollingRendersOnlyTheNewStripAndMatchesAFullRender) {
  auto setUp = [](TImgView32& view, double scale) {
    Gradient(view.Bitmap(), 200, 150);
    view.Bitmap().SetResampler<TDraftResampler>();
    view.SetScaleMode(smScale);
    view.SetScale(scale);
  };
  // A shrinking and an enlarging scale with fractional scroll steps, so each strip starts between
  // pixels.
  for (double scale : {0.7, 1.75}) {
    View scrolled(90, 70);
    setUp(scrolled.view, scale);
    scrolled.view.SetScrollPos(20, 20);
    // This grab fills the cache, so the scrolls that follow can reuse it.
    scrolled.view.GrabViewport();
    const int full = scrolled.view.FullRenders();
    for (auto [dx, dy] : {std::pair{7.0, 3.0}, {13.4, -2.0}, {-5.0, 11.6}, {-21.0, -9.0}}) {
      scrolled.view.Scroll(dx, dy);
      // A new view at the same place renders the picture whole.
      View whole(90, 70);
      setUp(whole.view, scale);
      // A fresh view at the same position renders whole, so any seam left by a strip render shows
      // up as a pixel mismatch.
      whole.view.SetScrollPos(scrolled.view.HorzScrollPos(), scrolled.view.VertScrollPos());
      EXPECT_EQ(scrolled.view.GrabViewport(), whole.view.GrabViewport()) << scale << " " << dx << " " << dy;
    }
    // The four scrolls added no full render, only one strip each.
    EXPECT_EQ(scrolled.view.FullRenders(), full) << scale;
    EXPECT_EQ(scrolled.view.StripRenders(), 4) << scale;
  }
}

TEST(ImageView, RepaintsAfterEveryChangeOfThePicture) {
  View v(4, 4);
  TImgView32& view = v.view;
  // The picture fills the 4 x 4 view exactly, so pixel (1, 1) is the picture's own.
  view.Bitmap().SetSize(4, 4);
  view.Bitmap().Clear(clRed32);
  EXPECT_EQ(view.GrabViewport().pixelColor(1, 1), QColor(Qt::red));
  const int renders = view.FullRenders();
  view.GrabViewport();  // nothing changed: the cache is used
  EXPECT_EQ(view.FullRenders(), renders);
  // Drawing into the bitmap alone has to invalidate the cache: (1, 1) lies inside the 2 x 2 filled
  // square.
  view.Bitmap().FillRectS(0, 0, 2, 2, clLime32);
  EXPECT_EQ(view.GrabViewport().pixelColor(1, 1), QColor(Qt::green));
  view.SetColor(rtl::clBlack);
  // An empty bitmap leaves only the background colour.
  view.Bitmap().SetSize(0, 0);
  EXPECT_EQ(view.GrabViewport().pixelColor(1, 1), QColor(Qt::black));
}

TEST(ImageView, LayersGetTheMouseFirstAndTheViewHearsWhichOne) {
  View v(200, 100);
  TImgView32& view = v.view;
  // The picture fills the view at scale 1 with no offset, so click points equal bitmap points.
  view.Bitmap().SetSize(200, 100);
  auto* back = view.Layers().Add<TPositionedLayer>();
  back->SetLocation(FloatRect(0, 0, 100, 100));
  back->SetMouseEvents(true);
  auto* front = view.Layers().Add<TPositionedLayer>();
  front->SetLocation(FloatRect(50, 0, 150, 100));
  front->SetMouseEvents(true);
  auto* deaf = view.Layers().Add<TPositionedLayer>();  // no mouse events
  deaf->SetLocation(FloatRect(0, 0, 200, 100));

  std::vector<TCustomLayer*> got;
  view.OnMouseDown = [&](TCustomImage32*, TMouseButton, TShiftState, int, int, TCustomLayer* layer) {
    got.push_back(layer);
  };
  // At 20 only back is hit; at 70 front, added later, lies above back; at 180 only the deaf layer
  // lies under the mouse, and it is passed over, giving nullptr.
  for (int x : {20, 70, 180}) QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(x, 50));
  back->BringToFront();
  QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(70, 50));
  front->SetVisible(false);
  // 120 lies in front alone, and a hidden layer is not hit.
  QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(120, 50));
  EXPECT_EQ(got, (std::vector<TCustomLayer*>{back, front, nullptr, back, nullptr}));
}

TEST(ImageView, RubberBandMovesAndSizesWithItsChildAndConstraint) {
  View v(300, 200);
  TImgView32& view = v.view;
  view.Bitmap().SetSize(150, 100);
  view.SetScaleMode(smScale);
  // 150 x 100 at scale 2 fills 300 x 200, so there is no centring offset.
  view.SetScale(2);  // exactly the view: bitmap x = control x / 2
  auto* child = view.Layers().Add<TPositionedLayer>();
  child->SetScaled(true);
  auto* band = view.Layers().Add<TRubberbandLayer>();
  band->SetScaled(true);
  band->SetLocation(FloatRect(20, 20, 60, 60));  // control 40..120
  // The band moves to the child's location, so it is set again to push the intended place onto the
  // child.
  band->SetChildLayer(child);
  EXPECT_EQ(band->Location(), child->Location());  // takes the child's place
  band->SetLocation(FloatRect(20, 20, 60, 60));
  EXPECT_EQ(child->Location(), FloatRect(20, 20, 60, 60));

  // Inside: a move by (20, 10) control pixels, (10, 5) bitmap pixels.
  QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(80, 80));
  QTest::mouseMove(&view, QPoint(100, 90));
  QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(100, 90));
  EXPECT_EQ(band->Location(), FloatRect(30, 25, 70, 65));
  EXPECT_EQ(child->Location(), band->Location());

  // The right edge, dragged past the left one, keeps the minimum width.
  band->SetMinWidth(8);
  // Control 139 is bitmap 69.5, beside the right edge at 70, so the press grabs that edge;
  // dragging it to bitmap 10, left of 30, leaves the right edge at 30 + 8.
  QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(139, 90));
  QTest::mouseMove(&view, QPoint(20, 90));
  QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(20, 90));
  EXPECT_EQ(band->Location(), FloatRect(30, 25, 38, 65));

  // A constraint gets the last word.
  band->OnConstrain = [](TRubberbandLayer*, TRBDragState state, TFloatRect& r) {
    EXPECT_EQ(state, dsMove);
    if (r.Left < 0) r = OffsetRect(r, -r.Left, 0);
  };
  // Bitmap 34 lies inside 30..38, so this drag moves the band; the move of -34 would put the left
  // edge at -4, and the constraint shifts it back to 0.
  QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(68, 90));
  QTest::mouseMove(&view, QPoint(0, 90));
  QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(0, 90));
  EXPECT_EQ(band->Location(), FloatRect(0, 25, 8, 65));

  // Freeing the child leaves the band working.
  view.Layers().Delete(child);
  band->SetLocation(FloatRect(1, 2, 3, 4));
  EXPECT_EQ(band->ChildLayer(), nullptr);
}

TEST(ImageView, BitmapLayerBlendsWithMasterAlpha) {
  View v(20, 20);
  TImgView32& view = v.view;
  // The view's own bitmap stays empty, so the black background shows wherever the layer does not
  // cover.
  view.SetColor(rtl::clBlack);
  auto* layer = view.Layers().Add<TBitmapLayer>();
  layer->Bitmap().SetSize(10, 10);
  layer->Bitmap().Clear(clWhite32);
  layer->Bitmap().SetDrawMode(dmBlend);
  layer->Bitmap().SetMasterAlpha(150);
  layer->SetLocation(FloatRect(5, 5, 15, 15));
  const QImage shot = view.GrabViewport();
  EXPECT_EQ(shot.pixelColor(2, 2), QColor(Qt::black));
  // White blended over black at master alpha 150 gives about 255 * 150 / 255 = 150; the tolerance
  // allows for rounding.
  EXPECT_NEAR(shot.pixelColor(10, 10).red(), 150, 2);
  // Opaque drawing ignores the master alpha, so the layer shows pure white.
  layer->Bitmap().SetDrawMode(dmOpaque);
  EXPECT_EQ(view.GrabViewport().pixelColor(10, 10), QColor(Qt::white));
}
