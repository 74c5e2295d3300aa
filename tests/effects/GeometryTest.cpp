// Fitting, clipping and scaling of bitmaps, and the work masks.
#include <gtest/gtest.h>

#include "EffectsTestUtil.h"
#include "effects/Effects.h"

using namespace effects;
using namespace efftest;

// AdjustSize shrinks the target to the source's aspect ratio. For example, 640x480 into 100x100
// gives 100 by 480*100/640 = 75. A target with a zero side is refused and left alone. 1000x1 is
// still rewritten to 10x0 before false comes back, because its height rounds down to nothing.
TEST(Geometry, AdjustSize) {
  struct Case {
    TSize source, target, fitted;
    bool result;
  } cases[] = {
      {{200, 100}, {50, 50}, {50, 25}, true},    {{100, 200}, {50, 50}, {25, 50}, true},
      {{640, 480}, {100, 100}, {100, 75}, true}, {{100, 100}, {0, 10}, {0, 10}, false},  // unchanged
      {{1000, 1}, {10, 10}, {10, 0}, false},                                             // fits to nothing
  };
  TEffects e;
  for (const Case& c : cases) {
    // A copy is made for each case because AdjustSize writes the fitted size into its second
    // argument.
    TSize t = c.target;
    EXPECT_EQ(e.AdjustSize(c.source, t), c.result) << c.source.cx << "x" << c.source.cy;
    EXPECT_EQ(t, c.fitted) << c.source.cx << "x" << c.source.cy;
  }
}

// ComputeSize cuts the source to the part inside the target and moves a negative position to 0. At
// (90,95) only 100-90 = 10 by 100-95 = 5 remains. A placement wholly off the target still returns
// true with width 0, and an x of 120 is kept. Only a target with a zero side returns false and
// changes nothing.
TEST(Geometry, ComputeSizeClipsThePlacement) {
  struct Case {
    TSize source;
    int x, y;
    TSize target;
    TSize clipped;
    int cx, cy;
    bool result;
  } cases[] = {
      {{20, 20}, -10, -10, {100, 100}, {10, 10}, 0, 0, true},
      {{20, 20}, 90, 95, {100, 100}, {10, 5}, 90, 95, true},
      {{20, 20}, -30, 0, {100, 100}, {0, 20}, 0, 0, true},
      {{20, 20}, 120, 0, {100, 100}, {0, 20}, 120, 0, true},
      {{20, 20}, 5, 5, {0, 100}, {20, 20}, 5, 5, false},
  };
  TEffects e;
  for (const Case& c : cases) {
    TSize s = c.source;
    int x = c.x, y = c.y;
    EXPECT_EQ(e.ComputeSize(s, c.target, x, y), c.result) << c.x << "," << c.y;
    EXPECT_EQ(s, c.clipped) << c.x << "," << c.y;
    EXPECT_EQ(x, c.cx);
    EXPECT_EQ(y, c.cy);
  }
}

// A negative offset skips that many source columns or rows, and a positive one shortens the result
// by the room left in the 3x3 target. At (-2,-3), columns 2 and 3 of row 3 remain, with values 32
// and 33.
TEST(Geometry, ComputeBitmapCutsEachAxisOnItsOwn) {
  // Source pixel (x, y) holds 10 * y + x.
  Pixels p;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) p.push_back(10 * y + x);
  struct Case {
    int x, y;
    int w, h;
    Pixels expected;
  } cases[] = {
      {-1, 2, 3, 1, {1, 2, 3}},
      {2, -1, 1, 3, {10, 20, 30}},
      {-2, -3, 2, 1, {32, 33}},
      {0, 0, 3, 3, {0, 1, 2, 10, 11, 12, 20, 21, 22}},
  };
  TEffects e;
  for (const Case& c : cases) {
    auto source = MakeBitmap(4, 4, p);
    vcl::TBitmap target;
    int x = c.x, y = c.y;
    EXPECT_TRUE(e.ComputeBitmap(source.get(), &target, MakeSize(3, 3), x, y));
    EXPECT_EQ(target.PixelFormat(), vcl::pf32bit);
    ASSERT_EQ(target.Width(), c.w) << c.x << "," << c.y;
    ASSERT_EQ(target.Height(), c.h) << c.x << "," << c.y;
    EXPECT_EQ(All(target), c.expected) << c.x << "," << c.y;
  }
}

TEST(Geometry, CopyAndScaleBitmap) {
  TEffects e;
  auto source = MakeFilled(40, 20, 0xFF123456);
  vcl::TBitmap target;
  EXPECT_TRUE(e.CopyBitmap(source.get(), &target, MakeSize(10, 10)));
  EXPECT_EQ(target.Width(), 10);
  EXPECT_EQ(target.Height(), 5);
  EXPECT_EQ(target.PixelFormat(), vcl::pf32bit);
  // The mask drops the alpha byte so that only the colour is compared.
  EXPECT_EQ(At(target, 9, 4) & 0xFFFFFF, 0x123456u);
  vcl::TBitmap empty;
  EXPECT_FALSE(e.CopyBitmap(&empty, &target, MakeSize(10, 10)));

  std::unique_ptr<vcl::TBitmap> b = MakeFilled(40, 20, 0xFF123456);
  vcl::TBitmap* original = b.get();
  // Scaling to the size it already has keeps the same bitmap object.
  EXPECT_TRUE(e.ScaleBitmap(b, MakeSize(40, 20)));
  EXPECT_EQ(b.get(), original);
  EXPECT_FALSE(e.ScaleBitmap(b, MakeSize(0, 20)));
  // 40x20 fitted into 1x1000 would be 1x0, so the call fails.
  EXPECT_FALSE(e.ScaleBitmap(b, MakeSize(1, 1000)));  // cannot be fitted: the picture stays
  EXPECT_EQ(b.get(), original);
  EXPECT_TRUE(e.ScaleBitmap(b, MakeSize(20, 20)));
  EXPECT_EQ(b->Width(), 20);
  EXPECT_EQ(b->Height(), 10);
}

// Uncovered pixels take the negative pixel, whose bytes 4, 3, 2, 1 give N. Unscaled, the 2x2 mask
// is offset by half the size difference, cut towards zero. (4-2)/2 = 1 centres it, while (3-2)/2
// and (1-2)/2 both give 0.
TEST(Geometry, ComputeMaskCentresOrStretches) {
  constexpr uint32_t A = 0xFF0000AA, B = 0xFF0000BB, C = 0xFF0000CC, D = 0xFF0000DD, N = 0x01020304;
  struct Case {
    const char* what;
    int w, h;
    bool scale;
    Pixels expected;
  } cases[] = {
      {"smaller mask in the middle", 4, 4, false, {N, N, N, N, N, A, B, N, N, C, D, N, N, N, N, N}},
      {"stretched", 4, 2, true, {A, A, B, B, C, C, D, D}},
      {"middle of a larger mask", 1, 1, false, {A}},
      {"wider only", 3, 2, false, {A, B, N, C, D, N}},
  };
  for (const Case& c : cases) {
    TEffects e;
    e.SetNegativePixel({4, 3, 2, 1});
    e.SetMaskBitmap(MakeBitmap(2, 2, {A, B, C, D}));
    vcl::TBitmap target;
    e.ComputeMask(&target, MakeSize(c.w, c.h), c.scale);
    ASSERT_EQ(target.Width(), c.w) << c.what;
    EXPECT_EQ(All(target), c.expected) << c.what;
  }
}

TEST(Geometry, CorrectMaskReplacesTheMask) {
  TEffects e;
  e.SetMaskBitmap(MakeBitmap(1, 1, {0xFFFFFFFF}));
  e.CorrectMask(MakeSize(3, 2), true);
  EXPECT_EQ(All(*e.MaskBitmap()), Pixels(6, 0xFFFFFFFF));
  // The mask is now as large as the bitmap, so a masked scan uses it.
  e.SetMasked(true);
  auto b = MakeBitmap(3, 2);
  // Every mask pixel matches the default positive pixel, so Invert reaches all six pixels.
  EXPECT_TRUE(e.Invert(b.get(), AllChannels));
  EXPECT_EQ(All(*b), Pixels(6, 0xFFFFFFFF));
}
