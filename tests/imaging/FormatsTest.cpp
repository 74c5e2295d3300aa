/*
 * Checks the format descriptor table and the per-format pixel converters: table contents and
 * validity, buffer sizes and dimension rounding, reading and writing single pixels in 32-bit and
 * floating-point colour, half floats, integer luminance, and that row operations match
 * single-pixel ones. Each case writes raw little-endian pixel bytes by hand and compares them with
 * worked ARGB numbers, so a change in scaling or rounding shows up as an exact mismatch.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/ImagingFormats.h"

using namespace imaging;

namespace {
// Each int is cut to its low 8 bits, so cases can be written as short brace lists.
std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
  std::vector<uint8_t> b;
  for (int x : v) b.push_back(static_cast<uint8_t>(x));
  return b;
}
uint32_t Argb(TColor32Rec c) { return c.Color; }
// Raw bits let comparisons tell -0 from 0 and see NaN payloads, which float equality would hide.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
}  // namespace

TEST(ImagingFormats, TableAndValidity) {
  PImageFormatInfo table[kFormatTableSize];
  FillFormatTable(table);
  // The default slot shares the A8R8G8B8 descriptor, which is why the count below is one more than
  // the number of descriptions.
  EXPECT_EQ(table[ifDefault], table[ifA8R8G8B8]);
  EXPECT_STREQ(table[ifA8R8G8B8]->Name, "A8R8G8B8");
  int described = 0;
  for (auto* p : table) described += p != nullptr;
  EXPECT_EQ(described, 37);  // 36 descriptions plus the default entry
  // Gaps in the table, negative values and values far past its end are all rejected.
  for (int f : {11, 207, -1, 226, 100000})
    EXPECT_FALSE(IsImageFormatValid(static_cast<TImageFormat>(f))) << f;
  EXPECT_TRUE(IsImageFormatValid(ifBinary));
  EXPECT_EQ(FormatInfo(ifB16G16R16)->RBSwapFormat, ifR16G16B16);
  EXPECT_EQ(FormatInfo(ifBTC)->SpecialNearestFormat, ifGray8);
  EXPECT_EQ(FormatInfo(ifDXT1)->GetPixel32, nullptr);
  EXPECT_EQ(PFR5G6B5.GBitMask, 0x07E0u);
  EXPECT_EQ(PFA4R4G4B4.AShift, 12);
  EXPECT_EQ(PFX1R5G5B5.ABitMask, 0u);
  EXPECT_EQ(PFX1R5G5B5.ARecDiv, 1);
}

// Fields are the format, the requested size, the expected byte count and the dimensions
// CheckDimensions rounds to; DXT1 5 x 3 becomes 8 x 4, two 4 x 4 blocks of 8 bytes, 16 bytes
// either way, and Binary 9 x 2 takes 2 bytes per row, 4 in all.
TEST(ImagingFormats, SizeAndDimensionRules) {
  struct Case {
    TImageFormat f;
    int32_t w, h, size, cw, ch;
  } cases[] = {{ifDXT1, 5, 3, 16, 8, 4},         {ifDXT5, 16, 16, 256, 16, 16}, {ifBTC, 4, 4, 4, 4, 4},
               {ifBinary, 9, 2, 4, 9, 2},        {ifATI2N, 1, 1, 16, 4, 4},     {ifR8G8B8, 3, 2, 18, 3, 2},
               {ifA32R32G32B32F, 2, 2, 64, 2, 2}};
  for (const Case& c : cases) {
    PImageFormatInfo i = FormatInfo(c.f);
    EXPECT_EQ(i->GetPixelsSize(c.f, c.w, c.h), c.size) << i->Name;
    int32_t w = c.w, h = c.h;
    i->CheckDimensions(c.f, w, h);
    EXPECT_EQ(w, c.cw) << i->Name;
    EXPECT_EQ(h, c.ch) << i->Name;
    // Asking again with the rounded size must give the same count, so sizes already include block
    // padding.
    EXPECT_EQ(i->GetPixelsSize(c.f, w, h), c.size) << i->Name;
  }
  // Products above the 32-bit limit are refused, not wrapped.
  EXPECT_EQ(GetStdPixelsSize(ifA32R32G32B32F, 40000, 40000), 0);
  EXPECT_EQ(GetStdPixelsSize(ifA8R8G8B8, 65537, 65536), 0);
  EXPECT_EQ(GetStdPixelsSize(ifBinary, 2000000000, 16), 0);
  // The pixel size times a product near 2^62 would wrap past 64 bits to a small size.
  EXPECT_EQ(GetStdPixelsSize(ifA8R8G8B8, INT32_MAX, INT32_MAX), 0);
  EXPECT_EQ(GetStdPixelsSize(ifA32R32G32B32F, INT32_MAX, INT32_MAX), 0);
}

TEST(ImagingFormats, ReadingPixels) {
  struct Case {
    TImageFormat f;
    std::vector<uint8_t> px;
    uint32_t argb;
  } cases[] = {
      {ifR5G6B5, Bytes({0xFF, 0xFF}), 0xFFFFFFFF},
      {ifA1R5G5B5, Bytes({0xFF, 0x7F}), 0x00FFFFFF},
      {ifA1R5G5B5, Bytes({0x00, 0x80}), 0xFF000000},
      {ifR3G3B2, Bytes({0xE0}), 0xFFFF0000},
      {ifR5G6B5, Bytes({0x00, 0x04}), 0xFF008100},  // 6-bit 32 -> 129
      {ifA8Gray8, Bytes({10, 20}), 0x140A0A0A},
      {ifX8R8G8B8, Bytes({1, 2, 3, 0}), 0xFF030201},
      {ifGray16, Bytes({0x00, 0xFF}), 0xFFFEFEFE},  // 0xFF00 -> 254 on the generic path
      {ifA16B16G16R16, Bytes({0xFF, 0xFF, 0, 0x80, 0, 0, 0xFF, 0x7F}), 0x7FFF7F00},
      {ifR32F, Bytes({0, 0, 0x80, 0x3F}), 0xFFFF0000},
      {ifR16F, Bytes({0x00, 0x38}), 0xFF800000},  // 0.5 -> round(127.5) = 128
      {ifGray32, Bytes({0, 0, 0x00, 0x80}), 0xFF7F7F7F},
  };
  for (const Case& c : cases) {
    PImageFormatInfo i = FormatInfo(c.f);
    // A null palette is passed since no format here is indexed.
    EXPECT_EQ(Argb(i->GetPixel32(c.px.data(), i, nullptr)), c.argb) << i->Name;
  }
  TColor64Rec ch;
  uint16_t words[3] = {1, 2, 3};
  ReadChannels(words, FormatInfo(ifB16G16R16), ch);
  // The three words land in R, G, B in that order, and a format without alpha reads it as full
  // 65535.
  EXPECT_EQ((std::array{ch.R, ch.G, ch.B, ch.A}), (std::array<uint16_t, 4>{1, 2, 3, 65535}));
  uint8_t byte3[4] = {3, 3, 3, 3};
  // The exact float bits of byte 3 are pinned, so any change to how a byte is scaled to float is
  // caught.
  EXPECT_EQ(Bits(FormatInfo(ifA8R8G8B8)->GetPixelFP(byte3, nullptr, nullptr).B), 0x3C40C0C2u);
}

TEST(ImagingFormats, WritingPixels32) {
  struct Case {
    TImageFormat f;
    uint32_t argb;
    std::vector<uint8_t> before, after;
  } cases[] = {
      {ifA8Gray8, 0x07FF0000, Bytes({0, 0}), Bytes({76, 7})},
      {ifGray8, 0xFF0000FA, Bytes({0}), Bytes({29})},  // blue 250: exact weights give 28.5000... -> 29
      {ifGray8, 0xFF140810, Bytes({0}), Bytes({12})},  // (R20,G8,B16): 12.5 ties to 12
      {ifGray8, 0xFF03012C, Bytes({0}), Bytes({6})},   // (R3,G1,B44): 6.5 ties to 6
      {ifGray8, 0xFFFFFFFF, Bytes({0}), Bytes({255})},
      {ifR3G3B2, 0xFF800000, Bytes({0}), Bytes({0x80})},
      {ifX8R8G8B8, 0x11223344, Bytes({0, 0, 0, 0x99}), Bytes({0x44, 0x33, 0x22, 0x99})},
      {ifA1R5G5B5, 0x80FFFFFF, Bytes({0, 0}), Bytes({0xFF, 0xFF})},
      {ifGray16, 0xFF0000FF, Bytes({0, 0}), Bytes({0x1D, 0x1D})},  // round(29.07)=29 -> 29*257
      {ifR16F, 0xFFFF0000, Bytes({0, 0}), Bytes({0x00, 0x3C})},
      {ifA16R16G16B16, 0x80FF0001, Bytes({0, 0, 0, 0, 0, 0, 0, 0}),
       Bytes({0x01, 0x01, 0, 0, 0xFF, 0xFF, 0x80, 0x80})},
  };
  for (const Case& c : cases) {
    PImageFormatInfo i = FormatInfo(c.f);
    std::vector<uint8_t> px = c.before;
    i->SetPixel32(px.data(), i, nullptr, Color32(c.argb));
    EXPECT_EQ(px, c.after) << i->Name << " " << std::hex << c.argb;
  }
  // The nearest palette entry; none qualifies against an all-transparent-black palette.
  TColor32Rec pal[256] = {};
  uint8_t idx = 0;
  FormatInfo(ifIndex8)->SetPixel32(&idx, FormatInfo(ifIndex8), pal, Color32(0xFFFFFFFF));
  // With no usable entry the index comes out as 255.
  EXPECT_EQ(idx, 255);
  pal[7] = Color32(0xFF102030);
  pal[9] = Color32(0xFF102031);
  // Blue 0x32 is one away from entry 9 and two from entry 7, so 9 wins.
  FormatInfo(ifIndex8)->SetPixel32(&idx, FormatInfo(ifIndex8), pal, Color32(0xFF102032));
  EXPECT_EQ(idx, 9);
}

TEST(ImagingFormats, WritingPixelsFP) {
  PImageFormatInfo argb = FormatInfo(ifA8R8G8B8);
  uint8_t px[4] = {};
  // ColorFP takes alpha first: A 1.0, R 2.0 clamps to 255, G -1.0 clamps to 0, B 0.5 rounds to
  // 128.
  argb->SetPixelFP(px, argb, nullptr, ColorFP(1.0f, 2.0f, -1.0f, 0.5f));
  EXPECT_EQ((std::array{px[2], px[1], px[0], px[3]}), (std::array<uint8_t, 4>{255, 0, 128, 255}));
  // NaN alpha gives 0, +infinity red 255 and -infinity green 0.
  argb->SetPixelFP(px, argb, nullptr, ColorFP(NAN, INFINITY, -INFINITY, 0.0f));
  EXPECT_EQ((std::array{px[3], px[2], px[1], px[0]}), (std::array<uint8_t, 4>{0, 255, 0, 0}));
  // The generic route reads a byte as b*257/65535: FP 0.5 becomes 127 there, 128 directly.
  SetPixelFPGeneric(px, argb, nullptr, ColorFP(0.5f, 0.5f, 0.5f, 0.5f));
  EXPECT_EQ(px[0], 127);

  PImageFormatInfo f4 = FormatInfo(ifA32R32G32B32F);
  float fl[4];
  // Float formats keep values unclamped; memory order here is B, G, R, A, so the bytes read 0.5,
  // -1, 2, 1.
  f4->SetPixelFP(fl, f4, nullptr, ColorFP(1.0f, 2.0f, -1.0f, 0.5f));
  EXPECT_EQ((std::array{fl[0], fl[1], fl[2], fl[3]}), (std::array{0.5f, -1.0f, 2.0f, 1.0f}));
  PImageFormatInfo sw = FormatInfo(ifA32B32G32R32F);
  // The swapped format stores R first, so red 2.0 sits in lane 0 and blue 0.5 in lane 2.
  sw->SetPixelFP(fl, sw, nullptr, ColorFP(1.0f, 2.0f, -1.0f, 0.5f));
  EXPECT_EQ((std::array{fl[0], fl[2]}), (std::array{2.0f, 0.5f}));
  EXPECT_EQ(sw->GetPixelFP(fl, sw, nullptr).R, 2.0f);

  PImageFormatInfo g16 = FormatInfo(ifGray16);
  uint16_t w;
  // Alpha 1, red 1: the luminance of pure red, 0.299 * 65535 = 19594.97, rounds to 19595.
  g16->SetPixelFP(&w, g16, nullptr, ColorFP(1.0f, 1.0f, 0.0f, 0.0f));
  EXPECT_EQ(w, 19595);  // round(0.299 * 65535)
}

TEST(ImagingFormats, HalfFloats) {
  struct Case {
    float v;
    uint16_t h;
  } cases[] = {{65520.0f, 0x7C00},        {65504.0f, 0x7BFF}, {1.0f, 0x3C00},      {1.9999f, 0x4000},
               {1.0f + 0x1p-11f, 0x3C01}, {-2.0f, 0xC000},    {0x1p-24f, 0x0001},  {-0.0f, 0x0000},
               {-0x1p-30f, 0x0000},       {INFINITY, 0x7C00}, {-INFINITY, 0xFC00}, {1e10f, 0x7C00}};
  for (const Case& c : cases) EXPECT_EQ(FloatToHalf(c.v), c.h) << c.v;
  EXPECT_EQ(Bits(HalfToFloat(0x3C01)), Bits(1.0f + 0x1p-10f));
  EXPECT_EQ(Bits(HalfToFloat(0x8000)), 0x80000000u);
  EXPECT_EQ(Bits(HalfToFloat(0x0001)), Bits(0x1p-24f));
  // The reverse direction keeps the sign of 0x8000, so it is the one half value the loop below
  // skips.
  EXPECT_EQ(Bits(HalfToFloat(0x7E01)), 0x7FC02000u);  // the NaN payload is kept
  for (uint32_t h = 0; h < 65536; ++h)
    if (h != 0x8000) {
      ASSERT_EQ(FloatToHalf(HalfToFloat(static_cast<uint16_t>(h))), h) << std::hex << h;
    }
}

TEST(ImagingFormats, LuminanceIsExact) {
  auto exact = [](uint32_t r, uint32_t g, uint32_t b) {
    // The weights are the float constants widened exactly, so the reference is the value the
    // floats hold, not decimal 0.299; nearbyintl ties to even, making 12.5 give 12.
    long double s = static_cast<long double>(0.299f) * r + static_cast<long double>(0.587f) * g +
                    static_cast<long double>(0.114f) * b;
    return static_cast<uint32_t>(std::nearbyintl(s));
  };
  EXPECT_EQ(LuminanceInt(0, 0, 250), 29u);
  EXPECT_EQ(LuminanceInt(255, 0, 0), 76u);
  EXPECT_EQ(LuminanceInt(20, 8, 16), 12u);
  EXPECT_EQ(LuminanceInt(3, 1, 44), 6u);
  EXPECT_EQ(LuminanceInt(65535, 0, 0), 19595u);
  std::mt19937 rng(5);
  for (int i = 0; i < 200000; ++i) {
    uint32_t r = rng() & 0xFFFF, g = rng() & 0xFFFF, b = rng() & 0xFFFF;
    // Odd iterations stay in 8-bit range so both byte and 16-bit inputs are covered.
    if (i & 1) r &= 0xFF, g &= 0xFF, b &= 0xFF;
    ASSERT_EQ(LuminanceInt(r, g, b), exact(r, g, b)) << r << "," << g << "," << b;
  }
}

TEST(ImagingFormats, ByteRoundTripsThroughFloat) {
  PImageFormatInfo argb = FormatInfo(ifA8R8G8B8);
  for (int v = 0; v < 256; ++v) {
    uint8_t px[4] = {uint8_t(v), uint8_t(v), uint8_t(v), uint8_t(v)}, out[4];
    argb->SetPixelFP(out, argb, nullptr, argb->GetPixelFP(px, argb, nullptr));
    // Every byte value must survive the trip to float and back unchanged.
    ASSERT_EQ(out[0], v);
  }
  PImageFormatInfo w16 = FormatInfo(ifA16R16G16B16);
  for (uint32_t v = 0; v < 65536; ++v) {
    uint16_t px[4] = {uint16_t(v), uint16_t(v), uint16_t(v), uint16_t(v)}, out[4];
    w16->SetPixelFP(out, w16, nullptr, w16->GetPixelFP(px, w16, nullptr));
    ASSERT_EQ(out[0], v);
  }
}

// Row functions must give exactly what the single-pixel functions give, for every format.
TEST(ImagingFormats, RowAccessEqualsPixelAccess) {
  std::mt19937 rng(11);
  TColor32Rec pal[256];
  // A random palette gives indexed formats varied colours to look up.
  for (auto& e : pal) e.Color = rng();
  constexpr int n = 300;
  for (int f = 0; f < kFormatTableSize; ++f) {
    PImageFormatInfo info = FormatInfo(f);
    const TPixelRowOps* ops = RowOps(static_cast<TImageFormat>(f));
    if (f == ifDefault) continue;
    // Formats with no descriptor or marked special have no row operations.
    if (!info || info->IsSpecial) {
      EXPECT_EQ(ops, nullptr);
      continue;
    }
    ASSERT_NE(ops, nullptr) << info->Name;
    const int bpp = info->BytesPerPixel;
    std::vector<uint8_t> src(n * bpp);
    for (auto& b : src) b = static_cast<uint8_t>(rng());
    // Float lanes get values from -0.7 to 1.699 in steps of 0.001 in place of random bits.
    if (info->IsFloatingPoint && bpp % 4 == 0)  // keep float lanes finite and in a useful range
      for (int i = 0; i < n * bpp / 4; ++i) {
        float v = static_cast<float>(static_cast<int>(rng() % 2400) - 700) / 1000.0f;
        std::memcpy(&src[i * 4], &v, 4);
      }
    std::vector<TColor32Rec> c32(n);
    std::vector<TColorFPRec> cfp(n);
    ops->Get32(src.data(), n, pal, c32.data());
    ops->GetFP(src.data(), n, pal, cfp.data());
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(c32[i].Color, info->GetPixel32(&src[i * bpp], info, pal).Color) << info->Name;
      TColorFPRec one = info->GetPixelFP(&src[i * bpp], info, pal);
      // Compared by bytes so NaN and -0 lanes match only when identical.
      ASSERT_EQ(0, std::memcmp(&cfp[i], &one, sizeof one)) << info->Name;
    }
    // Both outputs start as copies of the source, so bytes a setter leaves alone must match too.
    std::vector<uint8_t> rowOut(src), pixOut(src);
    ops->Set32(rowOut.data(), n, pal, c32.data());
    for (int i = 0; i < n; ++i) info->SetPixel32(&pixOut[i * bpp], info, pal, c32[i]);
    ASSERT_EQ(rowOut, pixOut) << info->Name;
    // G is stretched to about -0.2 to 1.5 and beyond, so clamping paths are compared as well.
    for (auto& c : cfp) c.G = c.G * 1.7f - 0.2f;  // values outside 0..1 as well
    ops->SetFP(rowOut.data(), n, pal, cfp.data());
    for (int i = 0; i < n; ++i) info->SetPixelFP(&pixOut[i * bpp], info, pal, cfp[i]);
    ASSERT_EQ(rowOut, pixOut) << info->Name;
  }
}
