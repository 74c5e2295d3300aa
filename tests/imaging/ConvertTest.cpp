/*
 * Checks ConvertImage and its helpers on single pixels and short rows. Each table case builds a
 * one-pixel image in one format, converts it and compares every byte. Further tests cover the row
 * paths that take four pixels at once, indexed sources expanded through their palettes, red/blue
 * partner formats swapped in place, and the median-cut palette reduction with and without a colour
 * reduction mask. Each image comes from Make and is released with FreeImage.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ImageTestUtil.h"

using namespace imaging;
using namespace imgtest;

namespace {
// Copies the floats' in-memory bytes, four per value, so float pixels are built and compared as
// raw bytes like the other formats.
std::vector<uint8_t> FloatBytes(std::initializer_list<float> v) {
  std::vector<uint8_t> r(v.size() * 4);
  std::memcpy(r.data(), std::data(v), r.size());
  return r;
}
}  // namespace

// 16-bit lanes are little-endian, so B({0x00, 0xFF}) is the word 0xFF00, which the expected bytes
// show becoming 254 rather than 255.
TEST(ImagingConvert, PairsGiveExactPixels) {
  struct Case {
    TImageFormat from;
    std::vector<uint8_t> in;
    TImageFormat to;
    std::vector<uint8_t> out;
  } cases[] = {
      {ifR5G6B5, B({0xFF, 0xFF}), ifR8G8B8, B({255, 255, 255})},
      {ifA1R5G5B5, B({0x00, 0x80}), ifA8R8G8B8, B({0, 0, 0, 255})},
      {ifGray8, B({255}), ifGray16, B({255, 255})},
      {ifGray16, B({0xFF, 0x80}), ifGray8, B({0x80})},
      {ifGray16, B({0x00, 0xFF}), ifA8Gray8, B({254, 255})},               // generic 16->8 rule, not shr 8
      {ifA8R8G8B8, B({0, 0, 255, 128}), ifGray32, B({0, 0, 0x8B, 0x4C})},  // 19595 on top
      {ifA8R8G8B8, B({0, 0, 255, 128}), ifGray8, B({76})},
      {ifA8R8G8B8, B({0, 0, 255, 128}), ifA8Gray8, B({76, 128})},
      {ifA8R8G8B8, B({1, 2, 3, 4}), ifR8G8B8, B({1, 2, 3})},
      {ifR8G8B8, B({1, 2, 3}), ifA8R8G8B8, B({1, 2, 3, 255})},
      {ifR8G8B8, B({1, 2, 3}), ifX8R8G8B8, B({1, 2, 3, 0})},
      {ifA8R8G8B8, B({1, 2, 3, 4}), ifX8R8G8B8, B({1, 2, 3, 4})},
      {ifX8R8G8B8, B({1, 2, 3, 4}), ifA8R8G8B8, B({1, 2, 3, 255})},
      {ifA8R8G8B8, B({0, 0, 128, 255}), ifR3G3B2, B({0x80})},
      {ifGray8, B({9}), ifX8R8G8B8, B({9, 9, 9, 0})},
      {ifGray8, B({9}), ifA16R16G16B16, B({9, 9, 9, 9, 9, 9, 255, 255})},
      // 16-bit channels to 8-bit ones: the generic rounding (0xFF00 is 254), lane order, alpha.
      {ifA16R16G16B16, B({0x00, 0xFF, 0x00, 0x80, 0xFF, 0xFF, 0x00, 0x01}), ifA8R8G8B8,
       B({254, 127, 255, 0})},
      {ifA16B16G16R16, B({0x00, 0xFF, 0x00, 0x80, 0xFF, 0xFF, 0x00, 0x01}), ifR8G8B8, B({255, 127, 254})},
      {ifB16G16R16, B({0x00, 0xFF, 0x00, 0x80, 0xFF, 0xFF}), ifX8R8G8B8, B({255, 127, 254, 255})},
      {ifR16G16B16, B({0x00, 0xFF, 0x00, 0x80, 0xFF, 0xFF}), ifA8R8G8B8, B({254, 127, 255, 255})},
      {ifA32R32G32B32F, FloatBytes({0.0f, 0.0f, 1.5f, 1.0f}), ifA16R16G16B16,
       B({0, 0, 0, 0, 255, 255, 255, 255})},
      {ifA32R32G32B32F, FloatBytes({NAN, -1.0f, 0.5f, 1.0f}), ifA8R8G8B8, B({0, 0, 127, 255})},
      {ifA32R32G32B32F, FloatBytes({0.0f, 0.0f, 1.0f, 1.0f}), ifGray8, B({76})},
      {ifR8G8B8, B({0, 0, 255}), ifR32F, FloatBytes({1.0f})},
      {ifGray8, B({255}), ifR16F, B({0x00, 0x3C})},
      {ifR16F, B({0x00, 0x3C}), ifA32B32G32R32F, FloatBytes({1.0f, 0.0f, 0.0f, 1.0f})},
  };
  // Failure messages name both formats so a failing row of the table can be found.
  for (const Case& c : cases) {
    TImageData img = Make(1, 1, c.from, c.in);
    ASSERT_TRUE(ConvertImage(img, c.to)) << GetFormatName(c.from) << "->" << GetFormatName(c.to);
    EXPECT_EQ(img.Format, c.to);
    EXPECT_EQ(BytesOf(img), c.out) << GetFormatName(c.from) << "->" << GetFormatName(c.to);
    FreeImage(img);
  }
}

TEST(ImagingConvert, RowsOfWholeWordsKeepEveryPixel) {
  // Five pixels: a block of four and a rest, for the paths that work a word at a time.
  std::vector<uint8_t> argb, rgb, wide;
  // Channels differ per pixel index, so a dropped or shifted pixel changes the bytes; the alphas
  // 200 to 204 give each pixel a distinct fourth byte.
  for (uint8_t i = 0; i < 5; ++i) {
    const uint8_t px[4] = {uint8_t(10 * i + 1), uint8_t(10 * i + 2), uint8_t(10 * i + 3), uint8_t(200 + i)};
    argb.insert(argb.end(), px, px + 4);
    rgb.insert(rgb.end(), px, px + 3);
    for (uint8_t v : px) wide.insert(wide.end(), {0x00, v});  // v * 256: v - 1 after the 16->8 rule
  }
  TImageData img = Make(5, 1, ifA8R8G8B8, argb);
  ASSERT_TRUE(ConvertImage(img, ifR8G8B8));
  EXPECT_EQ(BytesOf(img), rgb);
  ASSERT_TRUE(ConvertImage(img, ifA8R8G8B8));
  // The trip through R8G8B8 loses alpha, so the conversion back fills every fourth byte with 255.
  for (size_t i = 0; i < 5; ++i) argb[4 * i + 3] = 255;
  EXPECT_EQ(BytesOf(img), argb);
  FreeImage(img);
  // Each 16-bit source word carries its value in the high byte, so the expected 8-bit result is
  // that value minus one.
  img = Make(5, 1, ifA16R16G16B16, wide);
  ASSERT_TRUE(ConvertImage(img, ifA8R8G8B8));
  std::vector<uint8_t> down;
  // Odd indices of wide are those high bytes.
  for (size_t i = 1; i < wide.size(); i += 2) down.push_back(uint8_t(wide[i] - 1));
  EXPECT_EQ(BytesOf(img), down);
  FreeImage(img);
}

// Entry 0 is opaque white and entry 1 is ARGB 0x800000FF, blue at alpha 128, so each target shows
// how the palette colour and its alpha are carried.
TEST(ImagingConvert, IndexedSourcesAndGreyPalettes) {
  TImageData img = Make(2, 1, ifIndex8, B({0, 1}));
  img.Palette[0].Color = 0xFFFFFFFF;
  img.Palette[1].Color = 0x800000FF;
  // All three targets are cloned from img, so img stays indexed and is freed on its own at the
  // end.
  TImageData a = img, b, c;
  CloneImage(img, b);
  CloneImage(img, c);
  CloneImage(img, a);
  ASSERT_TRUE(ConvertImage(a, ifX8R8G8B8));
  EXPECT_EQ(BytesOf(a), B({255, 255, 255, 255, 255, 0, 0, 128}));
  ASSERT_TRUE(ConvertImage(b, ifA8Gray8));
  // Pure blue becomes grey 29, and its alpha of 128 is kept in A8Gray8.
  EXPECT_EQ(BytesOf(b), B({255, 255, 29, 128}));
  ASSERT_TRUE(ConvertImage(c, ifGray8));
  EXPECT_EQ(BytesOf(c), B({255, 29}));
  ASSERT_TRUE(ConvertImage(c, ifIndex8));  // grey into indexed: a grey ramp and the grey bytes
  EXPECT_EQ(BytesOf(c), B({255, 29}));
  // Entry 29 of the ramp is the opaque grey 0x1D1D1D, so each index byte equals its grey level.
  EXPECT_EQ(c.Palette[29].Color, 0xFF1D1D1Du);
  for (TImageData* i : {&img, &a, &b, &c}) FreeImage(*i);
}

TEST(ImagingConvert, RedBluePartnersSwapInPlace) {
  TImageData img = Make(1, 1, ifA16R16G16B16, B({1, 0, 2, 0, 3, 0, 4, 0}));
  void* bits = img.Bits;
  ASSERT_TRUE(ConvertImage(img, ifA16B16G16R16));
  // Both layouts have the same size, so the buffer is reused rather than reallocated.
  EXPECT_EQ(img.Bits, bits);
  // The first and third 16-bit words trade places; green and alpha stay.
  EXPECT_EQ(BytesOf(img), B({3, 0, 2, 0, 1, 0, 4, 0}));
  FreeImage(img);
}

TEST(ImagingConvert, ReductionPaletteByFrequency) {
  // 5 x red, 3 x green, 1 x blue: three boxes, most frequent first, the rest opaque black.
  std::vector<uint32_t> px = {0xFFFF0000, 0xFF00FF00, 0xFFFF0000, 0xFF0000FF, 0xFFFF0000,
                              0xFF00FF00, 0xFFFF0000, 0xFF00FF00, 0xFFFF0000};
  TImageData img = Make(9, 1, ifA8R8G8B8);
  std::memcpy(img.Bits, px.data(), 36);
  // Three distinct colours fit the 256-entry palette, so each keeps an exact entry.
  ASSERT_TRUE(ConvertImage(img, ifIndex8));
  EXPECT_EQ(img.Palette[0].Color, 0xFFFF0000u);
  EXPECT_EQ(img.Palette[1].Color, 0xFF00FF00u);
  EXPECT_EQ(img.Palette[2].Color, 0xFF0000FFu);
  for (int i = 3; i < 256; ++i) ASSERT_EQ(img.Palette[i].Color, 0xFF000000u) << i;
  // Each index follows the palette order: red 0, green 1, blue 2.
  EXPECT_EQ(BytesOf(img), B({0, 1, 0, 2, 0, 1, 0, 1, 0}));
  FreeImage(img);
}

TEST(ImagingConvert, ReductionSplitsAtTheMiddleOfTheLargestExtent) {
  // With 2 colours allowed, blue 0/100/200 split once on blue at 100: 100 joins the first box.
  TImageData src = Make(3, 1, ifA8R8G8B8, Argb({0xFF000000, 0xFF000064, 0xFF0000C8}));
  TImageData dst = Make(3, 1, ifIndex8);
  // Called directly rather than through ConvertImage so the palette can be limited to 2 colours.
  MedianCutReduce(3, src.Bits, dst.Bits, FormatInfo(ifA8R8G8B8), FormatInfo(ifIndex8), 2, 0xFF, dst.Palette);
  EXPECT_EQ(dst.Palette[0].Color, 0xFF000032u);  // (0 + 100) / 2, two pixels
  EXPECT_EQ(dst.Palette[1].Color, 0xFF0000C8u);
  // Pixels 0 and 100 share box 0; 200 alone takes box 1.
  EXPECT_EQ(BytesOf(dst), B({0, 0, 1}));
  FreeImage(src);
  FreeImage(dst);
}

TEST(ImagingConvert, ReductionMaskMergesLowBits) {
  // The option is shared by later tests, so it is put back to 255 straight after the conversion.
  CoreOptions().ColorReductionMask = 0xF0;
  // Under the 0xF0 mask the blues 0x30 and 0x3F keep the same high nibble, while 0xF0F0F0 stays
  // apart.
  TImageData img = Make(3, 1, ifA8R8G8B8, Argb({0xFF102030, 0xFF10203F, 0xFFF0F0F0}));
  ASSERT_TRUE(ConvertImage(img, ifIndex8));
  CoreOptions().ColorReductionMask = 255;
  // The first two share one histogram entry and one widened box.
  EXPECT_EQ(BytesOf(img)[0], BytesOf(img)[1]);
  EXPECT_NE(BytesOf(img)[0], BytesOf(img)[2]);
  FreeImage(img);
}

TEST(ImagingConvert, Helpers) {
  uint8_t in = 0xA5, out[2];
  // 0xA5 holds the nibbles 10 and 5; with scaling each becomes nibble times 17 (170, 85), without
  // it the raw values.
  Expand4BitTo8(&in, out, 2, 1, 1, true);
  EXPECT_EQ((std::array{out[0], out[1]}), (std::array<uint8_t, 2>{170, 85}));
  Expand4BitTo8(&in, out, 2, 1, 1, false);
  EXPECT_EQ((std::array{out[0], out[1]}), (std::array<uint8_t, 2>{10, 5}));
  uint8_t bits[2] = {0x80, 0x40}, ex[6];
  // Three 1-bit pixels per row over two rows, each row in its own byte: 0x80 sets the first pixel
  // of row one, 0x40 the second pixel of row two.
  Expand1BitTo8(bits, ex, 3, 2, 1, true);
  EXPECT_EQ(std::vector<uint8_t>(ex, ex + 6), B({255, 0, 0, 0, 255, 0}));
  uint8_t two = 0x1B, ex2[4];
  // 0x1B is 00 01 10 11 read from the high bits, and the four 2-bit values scale to 0, 85, 170 and
  // 255.
  Expand2BitTo8(&two, ex2, 4, 1, 1, true);
  EXPECT_EQ(std::vector<uint8_t>(ex2, ex2 + 4), B({0, 85, 170, 255}));
  uint16_t w[2] = {0x7FFF, 0x8000};
  // 0x7FFF alone reports no alpha; taking in the second word, 0x8000, changes the answer.
  EXPECT_FALSE(Has16BitAlpha(1, w));
  EXPECT_TRUE(Has16BitAlpha(2, w));
  uint32_t d[2] = {0x00FFFFFF, 0x01000000};
  // 0x00FFFFFF has a zero top byte, 0x01000000 does not.
  EXPECT_FALSE(Has32BitAlpha(1, d));
  EXPECT_TRUE(Has32BitAlpha(2, d));
  // ConvertPixel goes through the generic FP rules.
  float fp[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  uint8_t argb[4];
  ConvertPixel(fp, argb, FormatInfo(ifA32R32G32B32F), FormatInfo(ifA8R8G8B8), nullptr, nullptr);
  // A float of 0.5 becomes 127, not 128.
  EXPECT_EQ(argb[0], 127);
}
