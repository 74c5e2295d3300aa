/*
 * Checks the image filters and per-pixel transforms of TImagingCanvas and TFastARGB32Canvas
 * against hand-computed pixels. Each test builds small images with Make, binds a canvas to them,
 * applies one operation and compares the raw bytes or floats. ImageHolder frees every image when
 * its scope ends. Byte results must match exactly, while the 16-bit copies in the point-transform
 * test are converted back to 8 bits and may differ by one level. Several cases set a clip
 * rectangle first to show that only pixels inside it change.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "ImageTestUtil.h"
#include "imaging/ImagingCanvases.h"

using namespace imaging;
using namespace imgtest;

namespace {

// Owns a TImageData for the length of a scope and releases its pixels with FreeImage in the
// destructor, so a failing expectation does not leave the image allocated.
struct ImageHolder {
  TImageData img;
  explicit ImageHolder(const TImageData& i) : img(i) {}
  ~ImageHolder() { FreeImage(img); }
};

// Reads an ifR32F image as floats. Size counts bytes, so dividing by 4 gives the number of floats,
// for example 3 for a 3 x 1 image.
std::vector<float> Floats(const TImageData& img) {
  const auto* p = static_cast<const float*>(img.Bits);
  return std::vector<float>(p, p + img.Size / 4);
}

}  // namespace

TEST(ImagingCanvasFilters, ConvolutionSumsFromACopyAndKeepsAlpha) {
  // One white pixel on black, every alpha 200 except the white pixel's 255.
  std::vector<uint32_t> px(25, 0xC8000000u);
  // The centre of a 5 x 5 image is index 2 * 5 + 2 = 12.
  px[12] = 0xFFFFFFFFu;
  // Builds a fresh image for each case by splitting every 32-bit value into four bytes, lowest
  // first, so each pixel lies in memory as B, G, R, A.
  auto make = [&] {
    std::vector<uint8_t> b;
    for (uint32_t v : px)
      for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
    return Make(5, 5, ifA8R8G8B8, b);
  };
  const TConvolutionFilter3x3 box{{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9, 0.0f};
  struct Case {
    const char* name;
    int32_t divisor;
    uint8_t inner;
  };
  // With the box kernel every pixel of the inner 3 x 3 block sees the white centre once, so its
  // red sum is 255. Divisor 9 gives 255 / 9 = 28.3, stored as 28, and divisors 1 and 0 leave 255.
  // Border pixels never reach the centre and stay 0.
  for (const Case k : {Case{"divisor 9 gives 1/9 grey", 9, 28}, Case{"divisor 1 does not divide", 1, 255},
                       Case{"divisor 0 does not divide", 0, 255}}) {
    SCOPED_TRACE(k.name);
    ImageHolder img(make());
    TImagingCanvas c(&img.img);
    TConvolutionFilter3x3 f = box;
    f.Divisor = k.divisor;
    // Every inner pixel must come out the same, which holds only if all sums are read from the
    // unfiltered image. Sums taken from pixels already filtered in the same pass would differ from
    // one pixel to the next.
    c.ApplyConvolution3x3(f);
    const std::vector<uint8_t> bytes = BytesOf(img.img);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 5; ++x) {
        const size_t at = static_cast<size_t>(y * 5 + x) * 4;
        const bool inner = x >= 1 && x <= 3 && y >= 1 && y <= 3;
        EXPECT_EQ(bytes[at + 2], inner ? k.inner : 0) << x << "," << y;
        // Alpha must be untouched: 255 at the centre and 200 elsewhere, whatever the kernel did to
        // the colour.
        EXPECT_EQ(bytes[at + 3], x == 2 && y == 2 ? 255 : 200) << x << "," << y;
      }
  }

  // Neighbours outside the clip rectangle are its edge pixels repeated.
  const int32_t left[9] = {0, 0, 0, 0, 0, 1, 0, 0, 0};
  ImageHolder g(Make(4, 1, ifGray8, B({10, 20, 30, 40})));
  TImagingCanvas gc(&g.img);
  gc.SetClipRect(Rect(0, 0, 2, 1));
  // Only pixels 0 and 1 are inside the clip rectangle. The kernel's single 1 at index 5 takes the
  // right-hand neighbour, so pixel 0 gets 20. Pixel 1's neighbour lies outside the clip rectangle,
  // so pixel 1's own 20 is repeated. Pixels 2 and 3 keep 30 and 40.
  gc.ApplyConvolution(left, 3, 1, 0.0f, true);
  EXPECT_EQ(BytesOf(g.img), B({20, 20, 30, 40}));

  // Without clamping, floating-point images keep values outside 0..1.
  ImageHolder f(Make(2, 1, ifR32F));
  static_cast<float*>(f.img.Bits)[0] = 0.5f;
  const int32_t negate[9] = {0, 0, 0, 0, -2, 0, 0, 0, 0};
  TImagingCanvas fc(&f.img);
  // The kernel gives -2 times the pixel plus 0.25: 0.5 becomes -0.75 and the zero pixel becomes
  // 0.25, and both are kept because clamping is off.
  fc.ApplyConvolution(negate, 3, 1, 0.25f, false);
  EXPECT_NEAR(Floats(f.img)[0], -0.75f, 1e-6);
  EXPECT_NEAR(Floats(f.img)[1], 0.25f, 1e-6);
}

TEST(ImagingCanvasFilters, NeighbourhoodFiltersChooseByLuminance) {
  {
    std::vector<uint8_t> b(25, 0);
    b[12] = 255;
    ImageHolder img(Make(5, 5, ifGray8, b));
    TImagingCanvas c(&img.img);
    // The lone white pixel is never the median of a 3 x 3 window of zeros, so it disappears.
    c.ApplyMedianFilter(3);
    EXPECT_EQ(BytesOf(img.img), std::vector<uint8_t>(25, 0));
  }
  struct Case {
    const char* name;
    std::function<void(TImagingCanvas&)> apply;
    std::vector<uint8_t> expected;
  };
  // Windows at the ends repeat the edge pixel: pixel 0 sees 10, 10, 200 and pixel 2 sees 200, 50,
  // 50. That gives the medians 10, 50, 50 and the minimums 10, 10, 50.
  const std::vector<Case> cases = {
      {"median", [](TImagingCanvas& c) { c.ApplyMedianFilter(3); }, B({10, 50, 50})},
      {"minimum", [](TImagingCanvas& c) { c.ApplyMinFilter(3); }, B({10, 10, 50})},
      {"maximum", [](TImagingCanvas& c) { c.ApplyMaxFilter(3); }, B({200, 200, 200})},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ImageHolder img(Make(3, 1, ifGray8, B({10, 200, 50})));
    TImagingCanvas c(&img.img);
    k.apply(c);
    EXPECT_EQ(BytesOf(img.img), k.expected);
  }
  // Colours, not channels, are chosen: the darkest pixel comes out whole.
  ImageHolder rgb(Make(2, 1, ifR8G8B8, B({255, 0, 0, 0, 90, 0})));
  TImagingCanvas c(&rgb.img);
  c.ApplyMinFilter(3);
  // Pixel 0 is pure blue and pixel 1 is green at 90. The blue one has the lower luminance, so the
  // minimum filter copies all of its bytes to both pixels. Taking each channel's minimum
  // separately would have given black instead.
  EXPECT_EQ(BytesOf(rgb.img), B({255, 0, 0, 255, 0, 0}));
}

TEST(ImagingCanvasFilters, PointTransformsOnBytes) {
  struct Case {
    const char* name;
    std::function<void(TImagingCanvas&)> apply;
    std::vector<uint8_t> in, out;  // B, G, R, A pixels
  };
  // GammaCorection and Threshold take red, green, blue in that order. Red 128 goes through the
  // exponent 1 / 2.2: 0.502 to the power 0.4545 is about 0.731, giving 186. Blue uses 1 / 0.5,
  // giving 0.252, or 64. Red 254 is below the 1.0 threshold and becomes 0. AdjustColorLevels with
  // mid point 2 takes the square root, so 64 / 255 = 0.251 becomes 0.501, or 128. Premultiplying
  // by 128 / 255 takes 200 to 100.
  const std::vector<Case> cases = {
      {"contrast 100 doubles, clamped", [](TImagingCanvas& c) { c.ModifyContrastBrightness(100, 0); },
       B({100, 200, 0, 77}), B({200, 255, 0, 77})},
      {"brightness 50 adds one half", [](TImagingCanvas& c) { c.ModifyContrastBrightness(0, 50); },
       B({0, 1, 100, 255}), B({128, 128, 228, 255})},
      {"gamma per channel", [](TImagingCanvas& c) { c.GammaCorection(2.2f, 1.0f, 0.5f); },
       B({128, 128, 128, 9}), B({64, 128, 186, 9})},
      {"inversion keeps alpha", [](TImagingCanvas& c) { c.InvertColors(); }, B({10, 0, 255, 3}),
       B({245, 255, 0, 3})},
      {"threshold per channel", [](TImagingCanvas& c) { c.Threshold(1.0f, 0.5f, 0.5f); },
       B({128, 128, 254, 1}), B({255, 255, 0, 1})},
      {"levels with mid point 2 use exponent one half",
       [](TImagingCanvas& c) { c.AdjustColorLevels(0, 1, 2); }, B({0, 64, 255, 8}), B({0, 128, 255, 8})},
      {"gamma 0 is saturated, not undefined", [](TImagingCanvas& c) { c.GammaCorection(0, 0, 0); },
       B({0, 128, 255, 255}), B({0, 0, 0, 255})},
      {"levels with white = black saturate", [](TImagingCanvas& c) { c.AdjustColorLevels(0.5f, 0.5f, 1); },
       B({100, 200, 255, 255}), B({0, 255, 255, 255})},
      {"power of a negative value gives 0", [](TImagingCanvas& c) { c.AdjustColorLevels(0.6f, 0.2f, 2); },
       B({179, 10, 255, 255}), B({0, 0, 0, 255})},
      {"premultiply", [](TImagingCanvas& c) { c.PremultiplyAlpha(); }, B({200, 100, 255, 128}),
       B({100, 50, 128, 128})},
      {"unpremultiply of a transparent pixel is black", [](TImagingCanvas& c) { c.UnPremultiplyAlpha(); },
       B({200, 100, 255, 0}), B({0, 0, 0, 0})},
  };
  // Bytes through their tables, and 16-bit channels read and written in floating point,
  // which agree to the one level that 16 to 8 bits truncation may lose.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The same input goes to an 8-bit image through the fast canvas and to a 16-bit copy through
    // the general canvas. Only the 8-bit result must match exactly.
    ImageHolder a(Make(1, 1, ifA8R8G8B8, k.in)), w(Make(1, 1, ifA8R8G8B8, k.in));
    ConvertImage(w.img, ifA16R16G16B16);
    TFastARGB32Canvas fa(&a.img);
    TImagingCanvas pw(&w.img);
    k.apply(fa);
    k.apply(pw);
    EXPECT_EQ(BytesOf(a.img), k.out);
    ConvertImage(w.img, ifA8R8G8B8);
    const std::vector<uint8_t> wide = BytesOf(w.img);
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(wide[i], k.out[i], 1) << i;
  }
}

TEST(ImagingCanvasFilters, GreyBytesAreStoredInSinglePrecisionAsColourBytesAre) {
  // Brightness 50 on 1, 2 and 3 is 128, 129 and 130 in every byte format: grey ones store the
  // single-precision luminance of the transformed grey.
  for (TImageFormat f : {ifGray8, ifA8Gray8, ifA8R8G8B8}) {
    SCOPED_TRACE(GetFormatName(f));
    TImageFormatInfo info;
    ASSERT_TRUE(GetImageFormatInfo(f, info));
    const int32_t bpp = info.BytesPerPixel;
    std::vector<uint8_t> in;
    for (uint8_t v : {1, 2, 3})
      for (int32_t k = 0; k < bpp; ++k) in.push_back(k == bpp - 1 && bpp > 1 ? 255 : v);
    ImageHolder img(Make(3, 1, f, in));
    TImagingCanvas canvas(&img.img);
    canvas.ModifyContrastBrightness(0, 50);
    const std::vector<uint8_t> out = BytesOf(img.img);
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(out[size_t(x * bpp)], 128 + x) << x;
  }
  // The same store through the pixel call.
  ImageHolder g(Make(1, 1, ifGray8, B({0})));
  // Repeats the grey computation for input 1 and brightness 50: 1 / 255 in single precision,
  // widened to double, plus 0.5, then rounded back to float. Storing that value must give 128, as
  // the canvas does.
  const float v = static_cast<float>(static_cast<double>(1 / 255.0f) * 1.0f + 0.5);
  TColorFPRec c{};
  c.B = c.G = c.R = v;
  c.A = 1;
  SetImagePixelFP(g.img, 0, 0, c);
  EXPECT_EQ(BytesOf(g.img), B({128}));
}

TEST(ImagingCanvasFilters, PointTransformsOnFloats) {
  ImageHolder f(Make(3, 1, ifR32F));
  auto set = [&](std::initializer_list<float> v) {
    std::copy(v.begin(), v.end(), static_cast<float*>(f.img.Bits));
  };
  TImagingCanvas c(&f.img);
  set({0.2f, 0.5f, 0.8f});
  // With black 0.2 and white 0.8, each value maps to (v - 0.2) / 0.6, so 0.2, 0.5 and 0.8 become
  // 0, 0.5 and 1.
  c.AdjustColorLevels(0.2f, 0.8f, 1.0f);
  EXPECT_NEAR(Floats(f.img)[0], 0.0f, 1e-6);
  EXPECT_NEAR(Floats(f.img)[1], 0.5f, 1e-6);
  EXPECT_NEAR(Floats(f.img)[2], 1.0f, 1e-6);
  set({0.5f, 0.4999f, 0.25f});
  // A value equal to the threshold counts as above it: 0.5 becomes 1, while 0.4999 and 0.25 become
  // 0.
  c.Threshold(0.5f, 0.5f, 0.5f);
  EXPECT_EQ(Floats(f.img), (std::vector<float>{1.0f, 0.0f, 0.0f}));
  set({0.5f, 0.0f, 0.25f});
  // Mid point 2 takes the square root: 0.5 becomes 0.7071 and 0.25 becomes 0.5.
  c.AdjustColorLevels(0.0f, 1.0f, 2.0f);
  EXPECT_NEAR(Floats(f.img)[0], 0.70710678f, 1e-6);
  EXPECT_NEAR(Floats(f.img)[2], 0.5f, 1e-6);
  // Only the clip rectangle changes.
  set({0.25f, 0.25f, 0.25f});
  c.SetClipRect(Rect(1, 0, 2, 1));
  // Contrast 100 doubles 0.25 to 0.5, but only in the one clipped pixel.
  c.ModifyContrastBrightness(100, 0);
  EXPECT_EQ(Floats(f.img), (std::vector<float>{0.25f, 0.5f, 0.25f}));
}

TEST(ImagingCanvasFilters, HistogramCountsEveryChannelAndTheGrey) {
  ImageHolder img(Make(2, 2, ifA8R8G8B8, Argb({0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u})));
  TImagingCanvas c(&img.img);
  THistogramArray r, g, b, a, grey;
  // The array is filled with a non-zero value first, and the total of 4 below shows that
  // GetHistogram resets the arrays before counting.
  r.fill(9);
  c.GetHistogram(r, g, b, a, grey);
  EXPECT_EQ(r[255], 4u);
  EXPECT_EQ(g[0], 4u);
  EXPECT_EQ(b[0], 4u);
  EXPECT_EQ(a[255], 4u);
  // All four pure red pixels land in grey bin 76.
  EXPECT_EQ(grey[76], 4u);
  uint32_t total = 0;
  for (uint32_t v : r) total += v;
  EXPECT_EQ(total, 4u);
  // Through the palette of an indexed image.
  ImageHolder idx(Make(2, 1, ifIndex8, B({3, 3})));
  // Both pixels use index 3, whose palette entry has alpha 0x80 and red 0x10, so those two bins
  // count 2.
  idx.img.Palette[3].Color = 0x80102030u;
  TImagingCanvas ic(&idx.img);
  ic.GetHistogram(r, g, b, a, grey);
  EXPECT_EQ(r[0x10], 2u);
  EXPECT_EQ(a[0x80], 2u);
}

TEST(ImagingCanvasFilters, ChannelFillsAndTheirChannelIds) {
  ImageHolder img(Make(2, 1, ifA8R8G8B8, Argb({0x11223344u, 0x55667788u})));
  TFastARGB32Canvas c(&img.img);
  c.SetClipRect(Rect(1, 0, 2, 1));
  // Channel 3 is alpha and channel 1 is green. In the one clipped pixel, alpha becomes 0xAB and
  // green becomes 0xFF from 1.0. The pixel outside the clip rectangle keeps its bytes.
  c.FillChannel(3, 0xAB);
  c.FillChannelFP(1, 1.0f);
  EXPECT_EQ(BytesOf(img.img), Argb({0x11223344u, 0xAB66FF88u}));
  // Ids outside 0..3 raise EAssertionFailed, and the unchanged bytes afterwards show that the
  // check comes before any write.
  for (int32_t bad : {-1, 4, 1000}) {
    EXPECT_THROW(c.FillChannel(bad, 0), rtl::EAssertionFailed);
    EXPECT_THROW(c.FillChannelFP(bad, 0.0f), rtl::EAssertionFailed);
  }
  EXPECT_EQ(BytesOf(img.img), Argb({0x11223344u, 0xAB66FF88u}));
  c.ResetClipRect();
  c.InvertColors();
  // Inversion over the whole image complements the colour bytes and keeps alpha, so 0x223344
  // becomes 0xDDCCBB.
  EXPECT_EQ(BytesOf(img.img), Argb({0x11DDCCBBu, 0xAB990077u}));
}
