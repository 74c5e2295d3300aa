/*
 * Exercises the core image-record calls directly, with no codec involved: creating, checking,
 * releasing and cloning images, format names and info, text summaries, wrapping of caught errors,
 * resizing, rectangle copies and fills, and palettes. Images are built with Make from the test
 * helpers, and each test frees what it builds with FreeImage. The expected bytes are worked out by
 * hand from tiny images, so a change in rounding, clipping or conversion weights shows up as a
 * byte mismatch.
 */
#include <gtest/gtest.h>

#include "ImageTestUtil.h"
#include "rtl/Format.h"

using namespace imaging;
using namespace imgtest;

TEST(ImagingImage, CreationRules) {
  TImageData img;
  ASSERT_TRUE(NewImage(3, 2, ifDefault, img));
  EXPECT_EQ(img.Format, ifA8R8G8B8);
  // 3 x 2 pixels at 4 bytes each give 24.
  EXPECT_EQ(img.Size, 24);
  EXPECT_EQ(img.Palette, nullptr);
  ASSERT_TRUE(NewImage(5, 3, ifDXT1, img));  // releases the previous image first
  // DXT1 rounds 5 x 3 up to whole 4-pixel blocks, 8 x 4, which is two blocks of 8 bytes: 16.
  EXPECT_EQ((std::array{img.Width, img.Height, img.Size}), (std::array{8, 4, 16}));
  ASSERT_TRUE(NewImage(2, 2, ifIndex8, img));
  EXPECT_NE(img.Palette, nullptr);
  // A size above the 32-bit limit is refused and leaves a zeroed record.
  EXPECT_FALSE(NewImage(40000, 40000, ifA32R32G32B32F, img));
  EXPECT_EQ(img.Bits, nullptr);
  EXPECT_EQ(img.Format, ifUnknown);
  // A zero dimension and a value that is not a known format both fail an assertion instead of
  // returning false.
  EXPECT_THROW(NewImage(0, 5, ifGray8, img), rtl::EAssertionFailed);
  EXPECT_THROW(NewImage(5, 5, static_cast<TImageFormat>(11), img), rtl::EAssertionFailed);
}

TEST(ImagingImage, ValidityAndRelease) {
  TImageData zero;
  // A default record holds no bits, so it is invalid, and freeing it is harmless.
  EXPECT_FALSE(TestImage(zero));
  FreeImage(zero);
  EXPECT_EQ(zero.Bits, nullptr);
  TImageData img = Make(2, 2, ifGray8);
  EXPECT_TRUE(TestImage(img));
  TImageData wrong = img;
  wrong.Size = 3;  // disagrees with its format: only zeroed, the block stays with img
  EXPECT_FALSE(TestImage(wrong));
  FreeImage(wrong);
  // FreeImage zeroes the record even when it is invalid.
  EXPECT_EQ(wrong.Size, 0);
  TImageData noBits = img;
  noBits.Bits = nullptr;
  EXPECT_FALSE(TestImage(noBits));
  TDynImageDataArray arr{img, Make(1, 1, ifR8G8B8)};
  EXPECT_TRUE(TestImagesInArray(arr));
  // The array is emptied, and an empty array does not count as valid.
  FreeImagesInArray(arr);
  EXPECT_TRUE(arr.empty());
  EXPECT_FALSE(TestImagesInArray(arr));
}

TEST(ImagingImage, CloneOntoShallowCopyKeepsSourceAlive) {
  TImageData src = Make(2, 1, ifIndex8, B({1, 2}));
  src.Palette[1].Color = 0xFF112233;
  TImageData copy = src;  // shallow
  // Cloning onto a record that shares the source's blocks must allocate new ones without freeing
  // the source's. The write below shows the two are independent.
  ASSERT_TRUE(CloneImage(src, copy));
  EXPECT_NE(copy.Bits, src.Bits);
  EXPECT_NE(copy.Palette, src.Palette);
  EXPECT_EQ(BytesOf(copy), BytesOf(src));
  EXPECT_EQ(copy.Palette[1].Color, 0xFF112233u);
  static_cast<uint8_t*>(src.Bits)[0] = 9;
  EXPECT_EQ(static_cast<uint8_t*>(copy.Bits)[0], 1);
  TImageData invalid;
  // An invalid source makes the clone fail.
  EXPECT_FALSE(CloneImage(invalid, copy));
  FreeImage(src);
  FreeImage(copy);
}

TEST(ImagingImage, FormatNamesAndDescriptions) {
  EXPECT_EQ(GetFormatName(ifR16F), "R16F");
  EXPECT_EQ(GetFormatName(static_cast<TImageFormat>(12)), "Unknown and unsupported format");
  TImageFormatInfo info;
  // On failure the info record is left zeroed.
  EXPECT_FALSE(GetImageFormatInfo(static_cast<TImageFormat>(12), info));
  EXPECT_EQ(info.BytesPerPixel, 0);
  EXPECT_TRUE(GetImageFormatInfo(ifA16Gray16, info));
  EXPECT_EQ(info.BytesPerPixel, 4);
}

TEST(ImagingImage, ImageToStrUnits) {
  // a holds 2048 * 4 = 8192 bytes, which is still shown in bytes. b holds 8193 bytes, which
  // switches to KiB.
  TImageData a = Make(2048, 1, ifA8R8G8B8), b = Make(8193, 1, ifGray8);
  EXPECT_NE(ImageToStr(a).find("Format = A8R8G8B8, Size = 8,192 B, Bits @"), std::string::npos)
      << ImageToStr(a);
  EXPECT_NE(ImageToStr(b).find("Size = 8 KiB"), std::string::npos);
  TImageData z;
  // A default record, with no bits, gives the address message instead of a summary.
  EXPECT_EQ(ImageToStr(z).rfind("Access violation encountered when getting info on image at address ", 0),
            0u);
  FreeImage(a);
  FreeImage(b);
}

TEST(ImagingImage, FailureMessagesAppendCaughtTextVerbatim) {
  try {
    try {
      throw rtl::EReadError("File \"100%s%d.png\" is broken");
    } catch (...) {
      // The format directives in the path and in the caught text pass through unchanged. The
      // caught message follows " Exception Message: ".
      RaiseImaging("Error while loading images from file \"%s\" (file format: %s).", "/x/100%s%d.png", "png");
    }
  } catch (const EImagingError& e) {
    EXPECT_EQ(
        e.Message(),
        "Error while loading images from file \"/x/100%s%d.png\" (file format: png). Exception Message: "
        "File \"100%s%d.png\" is broken");
  }
  // The wrapping style keeps the exception's class and prepends its own text.
  try {
    try {
      throw rtl::EWriteError("disk full");
    } catch (...) {
      // The caught EWriteError is rethrown with its class kept and its message prefixed.
      UpdateExceptMessage("Error while resizing image.  %s", "img");
    }
  } catch (const rtl::EWriteError& e) {
    EXPECT_EQ(e.Message(), "Error while resizing image.  img Exception Message: disk full");
  }
}

TEST(ImagingImage, ResizeRules) {
  TImageData img = Make(2, 2, ifIndex8, B({0, 1, 2, 3}));
  TColor32Rec* pal = img.Palette;
  // Resizing to the same size returns false and leaves the image as it was.
  EXPECT_FALSE(ResizeImage(img, 2, 2, rfBilinear));  // same size: nothing to do
  ASSERT_TRUE(ResizeImage(img, 4, 4, rfBilinear));   // indexed: nearest, palette kept
  EXPECT_EQ(img.Palette, pal);
  // Each source index becomes a 2 x 2 block of the 4 x 4 result.
  EXPECT_EQ(BytesOf(img), B({0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3}));
  EXPECT_THROW(ResizeImage(img, 0, 3, rfNearest), rtl::EAssertionFailed);
  TImageData fit;
  // Fitting 4 x 4 into 8 x 2 scales by the smaller ratio, 2/4, giving 2 x 2. The palette is copied
  // along.
  ASSERT_TRUE(ResizeImageToFit(img, 8, 2, rfNearest, fit));
  EXPECT_EQ((std::array{fit.Width, fit.Height}), (std::array{2, 2}));
  EXPECT_EQ(fit.Palette[3].Color, pal[3].Color);
  TImageData none;
  // An empty source raises an error instead of returning false.
  EXPECT_THROW(ResizeImageToFit(none, 8, 2, rfNearest, fit), EImagingError);
  FreeImage(img);
  FreeImage(fit);
}

TEST(ImagingImage, RectangleOperations) {
  TImageData dst = Make(3, 2, ifGray8);
  TImageData src = Make(2, 2, ifA8R8G8B8, Argb({0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0xFF00FF00}));
  // Copy converts the source to the destination format and clips at the edge.
  ASSERT_TRUE(CopyImageRect(src, 0, 0, 2, 2, dst, 2, 1));
  // Only source pixel (0,0) lands inside dst, at (2,1), which is index 5. Its pure blue converts
  // to grey 29.
  EXPECT_EQ(BytesOf(dst), B({0, 0, 0, 0, 0, 29}));
  uint8_t v = 7;
  // The rectangle from x -1, width 2 and height 5 clips to column 0, rows 0 and 1, which are
  // indices 0 and 3.
  ASSERT_TRUE(FillImageRect(dst, -1, 0, 2, 5, &v));
  EXPECT_EQ(BytesOf(dst), B({7, 0, 0, 7, 0, 29}));
  uint8_t from = 7, to = 9;
  // Only row 0 is searched, so index 0 turns 7 into 9 while index 3 keeps its 7.
  ASSERT_TRUE(ReplaceColor(dst, 0, 0, 3, 1, &from, &to));
  EXPECT_EQ(BytesOf(dst), B({9, 0, 0, 7, 0, 29}));
  // Equal sizes after clipping copy without filtering.
  TImageData big = Make(2, 2, ifA8R8G8B8);
  ASSERT_TRUE(StretchImageRect(src, 0, 0, 2, 2, big, 0, 0, 2, 2, rfLanczos));
  EXPECT_EQ(BytesOf(big), BytesOf(src));
  TImageData wide = Make(4, 1, ifA8R8G8B8);
  ASSERT_TRUE(StretchImageRect(src, 0, 0, 2, 1, wide, 0, 0, 4, 1, rfBilinear));
  // Centres -0.25, 0.25, 0.75, 1.25 of a 2-pixel row: the ends repeat the edge pixels.
  EXPECT_EQ(GetImagePixel32(wide, 0, 0).Color, 0xFF0000FFu);
  EXPECT_EQ(GetImagePixel32(wide, 3, 0).Color, 0xFFFFFFFFu);
  // The centre at 0.25 mixes 3/4 of blue with 1/4 of white: red and green reach 0.25 * 255,
  // rounded to 0x40.
  EXPECT_EQ(GetImagePixel32(wide, 1, 0).Color, 0xFF4040FFu);
  for (TImageData* i : {&dst, &src, &big, &wide}) FreeImage(*i);
}

TEST(ImagingImage, Palettes) {
  TColor32Rec pal[256] = {};
  // A palette of zero entries gives -1.
  EXPECT_EQ(FindColor(pal, 0, Color32(0)), -1);
  // With 3, 3 and 2 bits, red takes the top bits of the index, green the middle and blue the
  // lowest: 224 is full red, 28 full green and 3 full blue.
  FillCustomPalette(pal, 256, 3, 3, 2);
  EXPECT_EQ(pal[255].Color, 0xFFFFFFFFu);
  EXPECT_EQ(pal[224].Color, 0xFFFF0000u);
  EXPECT_EQ(pal[28].Color, 0xFF00FF00u);
  EXPECT_EQ(pal[3].Color, 0xFF0000FFu);
  FillGrayscalePalette(pal, 256);
  EXPECT_EQ(pal[17].Color, 0xFF111111u);
  // 0xFF111112 is closest to entry 17, 0xFF111111.
  EXPECT_EQ(FindColor(pal, 256, Color32(0xFF111112)), 17);
  // Equal distances keep the lower index.
  TColor32Rec two[2] = {Color32(0xFF000000), Color32(0xFF000004)};
  EXPECT_EQ(FindColor(two, 2, Color32(0xFF000002)), 0);
  // Channel 0 (blue 0x04) and channel 3 (alpha 0xFF) swap, giving 0x040000FF.
  SwapChannelsOfPalette(two, 2, 0, 3);
  EXPECT_EQ(two[1].Color, 0x040000FFu);
}
