#include <gtest/gtest.h>

#include <cmath>

#include "ImageTestUtil.h"

using namespace imaging;
using namespace imgtest;

TEST(ImagingTransforms, FlipAndMirror) {
  TImageData one = Make(3, 1, ifGray8, B({1, 2, 3}));
  EXPECT_TRUE(FlipImage(one));
  EXPECT_EQ(BytesOf(one), B({1, 2, 3}));
  EXPECT_TRUE(MirrorImage(one));
  EXPECT_EQ(BytesOf(one), B({3, 2, 1}));
  TImageData rgb = Make(2, 2, ifR8G8B8, B({1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}));
  EXPECT_TRUE(FlipImage(rgb));
  EXPECT_EQ(BytesOf(rgb), B({3, 3, 3, 4, 4, 4, 1, 1, 1, 2, 2, 2}));
  EXPECT_TRUE(MirrorImage(rgb));
  EXPECT_EQ(BytesOf(rgb), B({4, 4, 4, 3, 3, 3, 2, 2, 2, 1, 1, 1}));
  TImageData none;
  EXPECT_FALSE(FlipImage(none));
  FreeImage(one);
  FreeImage(rgb);
}

TEST(ImagingTransforms, ChannelSwaps) {
  TImageData img = Make(1, 1, ifA8R8G8B8, B({1, 2, 3, 4}));
  EXPECT_TRUE(SwapChannels(img, 2, 0));
  EXPECT_EQ(BytesOf(img), B({3, 2, 1, 4}));
  EXPECT_TRUE(SwapChannels(img, 3, 0));  // through the 16-bit path
  EXPECT_EQ(BytesOf(img), B({4, 2, 1, 3}));
  EXPECT_FALSE(SwapChannels(img, 1, 1));
  EXPECT_THROW(SwapChannels(img, 4, 0), rtl::EAssertionFailed);
  // A channel the format does not store is refused; nothing past the last pixel is touched.
  TImageData rgb = Make(1, 1, ifR8G8B8, B({1, 2, 3}));
  EXPECT_FALSE(SwapChannels(rgb, 3, 0));
  EXPECT_EQ(BytesOf(rgb), B({1, 2, 3}));
  TImageData idx = Make(1, 1, ifIndex8, B({5}));
  idx.Palette[5].Color = 0xFF112233;
  EXPECT_TRUE(SwapChannels(idx, 0, 2));
  EXPECT_EQ(BytesOf(idx), B({5}));
  EXPECT_EQ(idx.Palette[5].Color, 0xFF332211u);
  TImageData ga = Make(1, 1, ifA8Gray8, B({10, 20}));
  EXPECT_TRUE(SwapChannels(ga, 0, 3));
  EXPECT_EQ(BytesOf(ga), B({20, 10}));
  for (TImageData* i : {&img, &rgb, &idx, &ga}) FreeImage(*i);
}

TEST(ImagingTransforms, QuarterTurns) {
  // 3 x 2:  a b c / d e f
  TImageData img = Make(3, 2, ifGray8, B({'a', 'b', 'c', 'd', 'e', 'f'}));
  ASSERT_TRUE(RotateImage(img, 90));
  EXPECT_EQ((std::array{img.Width, img.Height}), (std::array{2, 3}));
  EXPECT_EQ(BytesOf(img), B({'c', 'f', 'b', 'e', 'a', 'd'}));
  ASSERT_TRUE(RotateImage(img, -90));
  EXPECT_EQ(BytesOf(img), B({'a', 'b', 'c', 'd', 'e', 'f'}));
  ASSERT_TRUE(RotateImage(img, 180));
  EXPECT_EQ(BytesOf(img), B({'f', 'e', 'd', 'c', 'b', 'a'}));
  ASSERT_TRUE(RotateImage(img, 720));
  EXPECT_EQ(BytesOf(img), B({'f', 'e', 'd', 'c', 'b', 'a'}));
  ASSERT_TRUE(RotateImage(img, 270 + 360 * 5));
  EXPECT_EQ(BytesOf(img), B({'c', 'f', 'b', 'e', 'a', 'd'}));
  EXPECT_FALSE(RotateImage(img, NAN));
  EXPECT_FALSE(RotateImage(img, INFINITY));
  EXPECT_EQ(BytesOf(img), B({'c', 'f', 'b', 'e', 'a', 'd'}));
  TImageData wide = Make(2, 1, ifA32R32G32B32F);
  ASSERT_TRUE(RotateImage(wide, 90));  // 16-byte pixels are copied whole
  EXPECT_EQ((std::array{wide.Width, wide.Height}), (std::array{1, 2}));
  FreeImage(img);
  FreeImage(wide);
}

TEST(ImagingTransforms, ShearCarriesFractionsBytewise) {
  // Weight 128 splits each byte in halves between its place and the next one.
  TImageData src = Make(2, 1, ifGray8, B({200, 100}));
  TImageData dst = Make(4, 1, ifGray8);
  ShearHorizontal(src, dst, 0, 1, 128, 1);
  // left = 100, out = 200 - 100 = 100 at 1; left = 50, out = 100 - (50 - 100) = 150 at 2; carry 50 at 3.
  EXPECT_EQ(BytesOf(dst), B({0, 100, 150, 50}));
  FreeImage(src);
  FreeImage(dst);
}

TEST(ImagingTransforms, FreeAngles) {
  TImageData img = Make(20, 10, ifA8R8G8B8);
  for (int i = 0; i < 200; ++i) static_cast<uint32_t*>(img.Bits)[i] = 0xFF808080;
  ASSERT_TRUE(RotateImage(img, 30));
  // trunc(|sin| x H + W x cos + 0.5) + 1 wide, trunc(|sin| x W + H x cos + 0.5) + 1 high.
  EXPECT_EQ(img.Width, 23);
  EXPECT_EQ(img.Height, 20);
  EXPECT_EQ(GetImagePixel32(img, 0, 0).Color, 0u);  // corners stay transparent black
  const TColor32Rec mid = GetImagePixel32(img, img.Width / 2, img.Height / 2);
  EXPECT_EQ(mid.Color, 0xFF808080u);
  TImageData deep = Make(8, 8, ifR16G16B16);
  ASSERT_TRUE(RotateImage(deep, 10));
  EXPECT_EQ(deep.Format, ifR16G16B16);
  // 350 degrees is sheared as 350 (no quarter turn for it).
  TImageData sq = Make(16, 16, ifGray8);
  ASSERT_TRUE(RotateImage(sq, 350));
  EXPECT_EQ(sq.Width, 20);
  EXPECT_EQ(sq.Height, 20);
  FreeImage(img);
  FreeImage(deep);
  FreeImage(sq);
}
