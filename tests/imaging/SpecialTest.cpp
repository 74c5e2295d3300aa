/*
 * Checks conversions to and from the block-compressed and other special formats: hand-made blocks
 * decoded to their nearest plain format, known pixels encoded to exact bytes, the binary
 * threshold, padding of odd sizes to whole blocks, and error bounds on round trips of smooth
 * content. Decoded performs the conversion each decoding test needs, and Gradient supplies pixels
 * smooth enough for the lossy formats.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "ImageTestUtil.h"

using namespace imaging;
using namespace imgtest;

namespace {
// A 4x4 image of one block.
TImageData Block(TImageFormat f, const std::vector<uint8_t>& bytes) { return Make(4, 4, f, bytes); }

// Converts to whatever plain format FormatInfo names as nearest for the special one. A failure is
// recorded without stopping the test, and the caller frees the result.
TImageData Decoded(TImageData img) {
  EXPECT_TRUE(ConvertImage(img, FormatInfo(img.Format)->SpecialNearestFormat));
  return img;
}

// Smooth content: block formats are lossy only within a small error on such pixels.
TImageData Gradient(int w, int h) {
  TImageData img = Make(w, h, ifA8R8G8B8);
  auto* p = static_cast<uint8_t*>(img.Bits);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x, p += 4) {
      // Each channel changes by at most 8 per pixel, and at 16x8 no channel wraps past 255; byte 3
      // is alpha, as the alpha check in the round-trip test assumes.
      p[0] = static_cast<uint8_t>(x * 8);
      p[1] = static_cast<uint8_t>(y * 8);
      p[2] = static_cast<uint8_t>(100 + x + y);
      p[3] = static_cast<uint8_t>(255 - x * 4);
    }
  return img;
}
}  // namespace

TEST(ImagingSpecial, Dxt1Decoding) {
  TImageData t = Decoded(Block(ifDXT1, B({0x00, 0xF8, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF})));
  // Equal colours: three-colour mode, index 3 transparent but not black.
  for (int i = 0; i < 16; ++i) ASSERT_EQ(static_cast<uint32_t*>(t.Bits)[i], 0x00FF0000u);
  FreeImage(t);
  // Endpoint 0xF800 is greater than 0x001F, which selects four-colour mode; index 0 is then opaque
  // red.
  TImageData o = Decoded(Block(ifDXT1, B({0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0})));
  for (int i = 0; i < 16; ++i) ASSERT_EQ(static_cast<uint32_t*>(o.Bits)[i], 0xFFFF0000u);
  FreeImage(o);
}

TEST(ImagingSpecial, AlphaBlockTables) {
  // Indices: pixel 0 -> 6, pixel 1 -> 7 (bits 0..5 = 110 111).
  TImageData six = Decoded(Block(ifDXT5, B({0, 255, 0x3E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
  EXPECT_EQ(static_cast<uint8_t*>(six.Bits)[3], 0);
  EXPECT_EQ(static_cast<uint8_t*>(six.Bits)[7], 255);
  FreeImage(six);
  // Endpoints 255 > 0 select the eight-value mode; byte 0x02 gives pixel 0 index 2 and pixel 1
  // index 0, and the +3 rounds the division by 7 (1533 / 7 = 219).
  TImageData eight = Decoded(Block(ifATI1N, B({255, 0, 0x02, 0, 0, 0, 0, 0})));
  EXPECT_EQ(static_cast<uint8_t*>(eight.Bits)[0], 219);  // (6*255 + 0 + 3) / 7
  EXPECT_EQ(static_cast<uint8_t*>(eight.Bits)[1], 255);
  FreeImage(eight);
}

TEST(ImagingSpecial, Encoding) {
  // All bytes are zero, alpha included, so the encoder emits black endpoints with every index 3,
  // the transparent entry.
  TImageData clear = Make(4, 4, ifA8R8G8B8);
  ASSERT_TRUE(ConvertImage(clear, ifDXT1));
  EXPECT_EQ(BytesOf(clear), B({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  FreeImage(clear);
  TImageData solid = Make(4, 4, ifA8R8G8B8);
  for (int i = 0; i < 16; ++i) static_cast<uint32_t*>(solid.Bits)[i] = 0xFF00FF00;
  ASSERT_TRUE(ConvertImage(solid, ifDXT1));
  // Opaque green becomes 0x07E0 in 5:6:5 for both endpoints, with every index 0.
  EXPECT_EQ(BytesOf(solid), B({0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0}));
  FreeImage(solid);
  std::vector<uint8_t> grey(16);
  for (int i = 0; i < 16; ++i) grey[i] = (i % 2) ? 200 : 0;
  TImageData btc = Make(4, 4, ifGray8, grey);
  ASSERT_TRUE(ConvertImage(btc, ifBTC));
  // Low 0 and high 200, then two mask bytes 0xAA: bit i is pixel i, least significant bit first,
  // so the odd (value 200) pixels are set.
  EXPECT_EQ(BytesOf(btc), B({0, 200, 0xAA, 0xAA}));
  FreeImage(btc);
}

TEST(ImagingSpecial, BinaryThreshold) {
  TImageData img = Make(3, 1, ifGray8, B({128, 129, 255}));
  ASSERT_TRUE(ConvertImage(img, ifBinary));
  // 128 maps to 0 while 129 and 255 map to 1; packed from the top bit down, 011 gives 0x60.
  EXPECT_EQ(BytesOf(img), B({0x60}));
  ASSERT_TRUE(ConvertImage(img, ifGray8));
  EXPECT_EQ(BytesOf(img), B({0, 255, 255}));
  FreeImage(img);
}

TEST(ImagingSpecial, OddSizesAreStretchedToWholeBlocks) {
  TImageData img = Make(5, 3, ifA8R8G8B8);
  for (int i = 0; i < 15; ++i) static_cast<uint32_t*>(img.Bits)[i] = (i % 5 == 4) ? 0xFFFFFFFF : 0xFF000000;
  // 5x3 is enlarged to 8x4, the next multiple of 4 in each direction.
  ASSERT_TRUE(ConvertImage(img, ifDXT1));
  EXPECT_EQ((std::array{img.Width, img.Height}), (std::array{8, 4}));
  ASSERT_TRUE(ConvertImage(img, ifA8R8G8B8));
  // Nearest stretch of 5 columns onto 8 (step 0.625): only the last column is white.
  for (int x = 0; x < 8; ++x) EXPECT_EQ(GetImagePixel32(img, x, 0).R, x == 7 ? 255 : 0) << x;
  FreeImage(img);
}

TEST(ImagingSpecial, RoundTripsStayWithinTheirError) {
  struct Case {
    TImageFormat f;
    int maxColor, maxAlpha;
  } cases[] = {{ifDXT1, 20, 0}, {ifDXT3, 20, 17}, {ifDXT5, 20, 4},
               {ifATI2N, 0, 0}, {ifBTC, 0, 0},    {ifATI1N, 0, 0}};
  for (const Case& c : cases) {
    TImageData src = Gradient(16, 8);
    // Alpha is forced to 255 for DXT1 so that its one-bit alpha cannot switch blocks to
    // transparency; that is why its alpha limit is 0.
    if (c.f == ifDXT1)
      for (int i = 0; i < 128; ++i) static_cast<uint8_t*>(src.Bits)[i * 4 + 3] = 255;
    TImageData img;
    CloneImage(src, img);
    PImageFormatInfo near = FormatInfo(FormatInfo(c.f)->SpecialNearestFormat);
    // The reference goes through the same conversion to the nearest format, so the byte difference
    // measures only the loss in the block codec.
    ConvertImage(src, near->Format);  // reference in the nearest format
    ASSERT_TRUE(ConvertImage(img, c.f));
    ASSERT_TRUE(ConvertImage(img, near->Format));
    int worstColor = 0, worstAlpha = 0;
    const auto* a = static_cast<const uint8_t*>(src.Bits);
    const auto* b = static_cast<const uint8_t*>(img.Bits);
    for (int i = 0; i < src.Size; ++i) {
      int d = std::abs(a[i] - b[i]);
      // Alpha can be told apart only when the nearest format has four bytes per pixel.
      if (near->BytesPerPixel == 4 && i % 4 == 3)
        worstAlpha = std::max(worstAlpha, d);
      else
        worstColor = std::max(worstColor, d);
    }
    int colorLimit = c.maxColor, alphaLimit = c.maxAlpha;
    if (c.f == ifATI2N) colorLimit = 255;  // blue is dropped
    if (c.f == ifATI1N || c.f == ifBTC) colorLimit = 16;
    EXPECT_LE(worstColor, colorLimit) << GetFormatName(c.f);
    if (c.f == ifATI2N) {
      for (int i = 0; i < 128; ++i) {
        // The overall colour limit is lifted for ATI2N, so bytes 2 (red) and 1 (green) are bounded
        // here one by one instead.
        ASSERT_LE(std::abs(a[i * 4 + 2] - b[i * 4 + 2]), 3) << "red";
        ASSERT_LE(std::abs(a[i * 4 + 1] - b[i * 4 + 1]), 5) << "green";
      }
    } else if (near->BytesPerPixel == 4) {
      EXPECT_LE(worstAlpha, alphaLimit) << GetFormatName(c.f);
    }
    FreeImage(src);
    FreeImage(img);
  }
}

TEST(ImagingSpecial, SpecialToSpecialGoesThroughTheNearestFormats) {
  TImageData img = Gradient(8, 8);
  ASSERT_TRUE(ConvertImage(img, ifDXT1));
  ASSERT_TRUE(ConvertImage(img, ifDXT5));
  EXPECT_EQ(img.Format, ifDXT5);
  // 8x8 is four 4x4 blocks of 16 bytes each; as BTC below, it is four blocks of 4 bytes.
  EXPECT_EQ(img.Size, 64);
  ASSERT_TRUE(ConvertImage(img, ifBTC));  // A8R8G8B8 -> Gray8 in between
  EXPECT_EQ(img.Size, 16);
  // Editing routines work on special images through the default format.
  ASSERT_TRUE(FlipImage(img));
  EXPECT_EQ(img.Format, ifBTC);
  FreeImage(img);
}
