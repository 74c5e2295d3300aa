// PNG and MNG decoding from files spelled out byte by byte: every colour type and depth,
// filters, Adam7, palettes, transparency, and the ways a file can be broken.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>

#include "NetworkGraphicsTestUtil.h"
#include "imaging/ImagingIO.h"
#include "imaging/ImagingInit.h"

using namespace imaging;
using namespace ngtest;
using imgtest::B;
using imgtest::BytesOf;

namespace {

class NetworkGraphicsDecode : public ::testing::Test {
protected:
  void SetUp() override { InitializeImaging(); }
  void TearDown() override {
    FreeImagesInArray(images);
    FinalizeImaging();
  }
  // The single image of a PNG that must load.
  TImageData& LoadPng(const Bytes& file) {
    EXPECT_TRUE(Load("png", file, images));
    EXPECT_EQ(images.size(), 1u);
    // When the load fails or yields no image, one empty image is appended so that the returned
    // reference is still valid; the failed expectations above have already marked the test, and
    // TearDown frees whatever the array holds.
    if (images.empty()) images.resize(1);
    return images[0];
  }
  // Returns the message of the EImagingError that Load throws, or an empty string when nothing is
  // thrown, whether the load succeeded or only returned false. Each message is also checked to
  // carry no source file and line.
  std::string ErrorOf(const std::string& ext, const Bytes& file) {
    try {
      Load(ext, file, images);
    } catch (const EImagingError& e) {
      EXPECT_EQ(e.Message().find(".cpp, line "), std::string::npos) << e.Message();
      return e.Message();
    }
    return "";
  }
  TDynImageDataArray images;
};

// One row of the layout table: the PNG bit depth and colour type, the PLTE data if any, the
// filtered rows of a 3 x 2 image, and the format and pixel bytes the decoder must produce.
struct LayoutCase {
  const char* name;
  int depth, colorType;
  Bytes palette;  // PLTE data
  Bytes raw;      // two rows of 3 pixels, filter type 0
  TImageFormat format;
  Bytes pixels;
};

// Packed samples are scaled to 8 bits: for grey 2, byte 0x1B gives 00 01 10 11, and the first
// three levels times 85 give 0, 85, 170. Grey 4 scales by 17, so 0x01 0xF0 gives 0, 17, 255.
// Samples of 16 bits come back byte-swapped, and RGB comes back as blue, green, red.
TEST_F(NetworkGraphicsDecode, EveryColourTypeAndDepth) {
  const Bytes bw = B({0, 0, 0, 255, 255, 255}), twoColours = B({255, 0, 0, 0, 0, 255});
  // Sixteen entries whose red equals the index, with green and blue zero, so no entry is black or
  // white and the result stays indexed.
  const Bytes pal16 = [] {
    Bytes p;
    for (int i = 0; i < 16; ++i) p.insert(p.end(), {static_cast<uint8_t>(i), 0, 0});
    return p;
  }();
  // One-bit data stays packed as ifBinary only for grey, or for a black-and-white palette; any
  // other two colours widen to one index per pixel: 0xA0 gives 1, 0, 1.
  const LayoutCase cases[] = {
      {"grey 1", 1, 0, {}, B({0, 0xA0, 0, 0x60}), ifBinary, B({0xA0, 0x60})},
      {"grey 2", 2, 0, {}, B({0, 0x1B, 0, 0xE4}), ifGray8, B({0, 85, 170, 255, 170, 85})},
      {"grey 4", 4, 0, {}, B({0, 0x01, 0xF0, 0, 0x8F, 0x30}), ifGray8, B({0, 17, 255, 136, 255, 51})},
      {"grey 8", 8, 0, {}, B({0, 1, 2, 3, 0, 4, 5, 6}), ifGray8, B({1, 2, 3, 4, 5, 6})},
      {"grey 16",
       16,
       0,
       {},
       B({0, 1, 2, 3, 4, 5, 6, 0, 7, 8, 9, 10, 11, 12}),
       ifGray16,
       B({2, 1, 4, 3, 6, 5, 8, 7, 10, 9, 12, 11})},
      {"rgb 8",
       8,
       2,
       {},
       B({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18}),
       ifR8G8B8,
       B({3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13, 18, 17, 16})},
      {"rgb 16",
       16,
       2,
       {},
       B({0, 0, 1,  0, 2,  0, 3,  0, 4,  0, 5,  0, 6,  0, 7,  0, 8,  0, 9,
          0, 0, 10, 0, 11, 0, 12, 0, 13, 0, 14, 0, 15, 0, 16, 0, 17, 0, 18}),
       ifR16G16B16,
       B({3,  0, 2,  0, 1,  0, 6,  0, 5,  0, 4,  0, 9,  0, 8,  0, 7,  0,
          12, 0, 11, 0, 10, 0, 15, 0, 14, 0, 13, 0, 18, 0, 17, 0, 16, 0})},
      {"palette 1 black and white", 1, 3, bw, B({0, 0xA0, 0, 0x60}), ifBinary, B({0xA0, 0x60})},
      {"palette 1 other colours", 1, 3, twoColours, B({0, 0xA0, 0, 0x60}), ifIndex8, B({1, 0, 1, 0, 1, 1})},
      {"palette 4", 4, 3, pal16, B({0, 0x01, 0xF0, 0, 0x8F, 0x30}), ifIndex8, B({0, 1, 15, 8, 15, 3})},
      {"palette 8", 8, 3, pal16, B({0, 1, 2, 3, 0, 4, 5, 6}), ifIndex8, B({1, 2, 3, 4, 5, 6})},
      {"grey alpha 8",
       8,
       4,
       {},
       B({0, 1, 2, 3, 4, 5, 6, 0, 7, 8, 9, 10, 11, 12}),
       ifA8Gray8,
       B({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})},
      {"rgba 8",
       8,
       6,
       {},
       B({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
       ifA8R8G8B8,
       B({3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12})},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A PLTE chunk goes between IHDR and IDAT only for the palette cases.
    const Bytes between = c.palette.empty() ? Bytes{} : Chunk("PLTE", c.palette);
    TImageData& img = LoadPng(Png(IHDR(3, 2, c.depth, c.colorType), c.raw, between));
    EXPECT_EQ(img.Width, 3);
    EXPECT_EQ(img.Height, 2);
    EXPECT_EQ(img.Format, c.format);
    EXPECT_EQ(BytesOf(img), c.pixels);
    FreeImagesInArray(images);
  }
}

TEST_F(NetworkGraphicsDecode, SixteenBitAlphaFormatsAndPaletteColours) {
  // rgba 16: one pixel red 0x0102, green 0x0304, blue 0x0506, alpha 0x0708.
  TImageData& a = LoadPng(Png(IHDR(1, 1, 16, 6), B({0, 1, 2, 3, 4, 5, 6, 7, 8})));
  EXPECT_EQ(a.Format, ifA16R16G16B16);
  // The 16-bit RGBA pixel comes back little-endian in blue, green, red, alpha order: blue 0x0506
  // as 6, 5, then green, red, and alpha 0x0708 as 8, 7.
  EXPECT_EQ(BytesOf(a), B({6, 5, 4, 3, 2, 1, 8, 7}));
  FreeImagesInArray(images);
  TImageData& g = LoadPng(Png(IHDR(1, 1, 16, 4), B({0, 1, 2, 3, 4})));
  EXPECT_EQ(g.Format, ifA16Gray16);
  EXPECT_EQ(BytesOf(g), B({2, 1, 4, 3}));
  FreeImagesInArray(images);
  // A palette fills the entries it has (blue first); all others are opaque white.
  TImageData& p = LoadPng(Png(IHDR(1, 1, 8, 3), B({0, 1}), Chunk("PLTE", B({10, 20, 30, 40, 50, 60}))));
  EXPECT_EQ(p.Palette[1].Color, Color32(255, 40, 50, 60).Color);
  EXPECT_EQ(p.Palette[0].Color, Color32(255, 10, 20, 30).Color);
  EXPECT_EQ(p.Palette[2].Color, 0xFFFFFFFFu);
  EXPECT_EQ(p.Palette[255].Color, 0xFFFFFFFFu);
}

// Every filter works on bytes, with the left neighbour two bytes back for grey-alpha 8. Average on
// the third byte: 33 + (15 + 10) / 2 = 45. Paeth on the first pixel: left 0, above 10, upper-left
// 0, so p = 10 matches above exactly and 5 + 10 = 15.
TEST_F(NetworkGraphicsDecode, FiltersReconstructRowsFromTheRowAbove) {
  // Grey-alpha 8 (two bytes per pixel, so the left neighbour is two bytes back). Row 0 is
  // 10 20 10 20 (None, flat, so that Paeth picks the left neighbour); row 1 uses the filter
  // under test and must come out as 15 25 45 65.
  const Bytes row0 = B({0, 10, 20, 10, 20});
  struct FilterCase {
    const char* name;
    Bytes row1;
  } cases[] = {
      {"none", B({0, 15, 25, 45, 65})},    {"sub", B({1, 15, 25, 30, 40})},  // + left
      {"up", B({2, 5, 5, 35, 45})},                                          // + above
      {"average", B({3, 10, 15, 33, 43})},                                   // + (left + above) / 2
      {"paeth", B({4, 5, 5, 30, 40})},  // above for the first pixel, then left
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes raw = row0;
    raw.insert(raw.end(), c.row1.begin(), c.row1.end());
    TImageData& img = LoadPng(Png(IHDR(2, 2, 8, 4), raw));
    EXPECT_EQ(BytesOf(img), B({10, 20, 10, 20, 15, 25, 45, 65}));
    FreeImagesInArray(images);
  }
  // An unknown filter type leaves its row zero; the next row builds on that.
  TImageData& img = LoadPng(Png(IHDR(2, 3, 8, 0), B({0, 7, 8, 9, 1, 1, 2, 1, 2})));
  EXPECT_EQ(BytesOf(img), B({7, 8, 0, 0, 1, 2}));
}

// Adam7 on 3 x 3 places pass 1 at (0,0), pass 4 at (2,0), pass 5 at (0,2) and (2,2), pass 6 at
// (1,0) and (1,2), and pass 7 fills row 1. Passes 2 and 3 start at column or row 4 and hold
// nothing. Each non-empty reduced row keeps its own filter byte.
TEST_F(NetworkGraphicsDecode, Adam7PassesGoToTheirPlaces) {
  // 3 x 3 grey, p(x, y) = 10 y + x. Passes 1, 4, 5, 6, 7 hold pixels; the others are empty.
  const Bytes raw = B({0, 0, 0, 2, 0, 20, 22, 0, 1, 0, 21, 0, 10, 11, 12});
  TImageData& img = LoadPng(Png(IHDR(3, 3, 8, 0, 1), raw));
  EXPECT_EQ(BytesOf(img), B({0, 1, 2, 10, 11, 12, 20, 21, 22}));
  FreeImagesInArray(images);
  // 1-bit palette, 9 x 1: pass 1 (x 0), pass 2 (x 4), pass 4 (x 2, 6), pass 6 (x 1, 3, 5, 7); x 8 is pass 1
  // too.
  const Bytes raw1 = B({0, 0xC0, 0, 0x80, 0, 0x40, 0, 0xA0});
  // Neither palette colour is black or white, so the one-bit data becomes one index per pixel
  // rather than ifBinary.
  TImageData& b = LoadPng(Png(IHDR(9, 1, 1, 3, 1), raw1, Chunk("PLTE", B({1, 1, 1, 2, 2, 2}))));
  EXPECT_EQ(b.Format, ifIndex8);
  EXPECT_EQ(BytesOf(b), B({1, 1, 0, 0, 1, 1, 1, 0, 1}));
}

// Tracing 0x35: the two grey-4 pixels are 3 and 5. Pixel 3 matches the key, so its alpha is 0 and
// its grey becomes the background 15, scaled to 255. Pixel 5 scales to 85 with alpha 255. Output
// bytes are grey, then alpha.
TEST_F(NetworkGraphicsDecode, TransparencyGivesAlphaOrPaletteAlpha) {
  // Grey 4 with key 3 (scaled to 51) and background grey 15 (255).
  Bytes trns, bkgd;
  Be16(trns, 3);
  Be16(bkgd, 15);
  TImageData& g =
      LoadPng(Png(IHDR(2, 1, 4, 0), B({0, 0x35}), Cat({Chunk("tRNS", trns), Chunk("bKGD", bkgd)})));
  EXPECT_EQ(g.Format, ifA8Gray8);
  EXPECT_EQ(BytesOf(g), B({255, 0, 85, 255}));
  FreeImagesInArray(images);
  // Without a background the keyed pixel keeps the key's value.
  TImageData& k = LoadPng(Png(IHDR(2, 1, 4, 0), B({0, 0x35}), Chunk("tRNS", trns)));
  EXPECT_EQ(BytesOf(k), B({51, 0, 85, 255}));
  FreeImagesInArray(images);
  // Grey 1 with key 1: the white pixels become transparent, as for the deeper greys.
  Bytes key1;
  Be16(key1, 1);
  // 0xA0 gives the pixels 1, 0, 1, 0. Each 1 matches the key and turns to white with alpha 0; each
  // 0 stays black and opaque.
  TImageData& b = LoadPng(Png(IHDR(4, 1, 1, 0), B({0, 0xA0}), Chunk("tRNS", key1)));
  EXPECT_EQ(b.Format, ifA8Gray8);
  EXPECT_EQ(BytesOf(b), B({255, 0, 0, 255, 255, 0, 0, 255}));
  FreeImagesInArray(images);
  // RGB 8 with key (1, 2, 3): matching pixels become transparent.
  Bytes rgbKey;
  for (uint16_t v : {1, 2, 3}) Be16(rgbKey, v);
  // The first pixel (1, 2, 3) matches the key and gets alpha 0. The second differs only in blue,
  // so it stays opaque; both are stored blue first.
  TImageData& c = LoadPng(Png(IHDR(2, 1, 8, 2), B({0, 1, 2, 3, 1, 2, 4}), Chunk("tRNS", rgbKey)));
  EXPECT_EQ(c.Format, ifA8R8G8B8);
  EXPECT_EQ(BytesOf(c), B({3, 2, 1, 0, 4, 2, 1, 255}));
  FreeImagesInArray(images);
  // Grey 16 keeps the whole 16-bit key.
  Bytes key16;
  Be16(key16, 0x0102);
  // The key 0x0102 is compared as a whole 16-bit sample: 0x0102 gets alpha 0, while 0x0103, which
  // differs only in its low byte, stays opaque with alpha 0xFFFF.
  TImageData& w = LoadPng(Png(IHDR(2, 1, 16, 0), B({0, 1, 2, 1, 3}), Chunk("tRNS", key16)));
  EXPECT_EQ(w.Format, ifA16Gray16);
  EXPECT_EQ(BytesOf(w), B({2, 1, 0, 0, 3, 1, 255, 255}));
  FreeImagesInArray(images);
  // Palette: three alphas for entries 0 to 2; the rest stay opaque.
  Bytes pal;
  for (int i = 0; i < 4; ++i) pal.insert(pal.end(), {static_cast<uint8_t>(i), 0, 0});
  TImageData& p =
      LoadPng(Png(IHDR(1, 1, 8, 3), B({0, 0}), Cat({Chunk("PLTE", pal), Chunk("tRNS", B({0, 128, 7}))})));
  EXPECT_EQ(p.Palette[0].A, 0);
  EXPECT_EQ(p.Palette[1].A, 128);
  EXPECT_EQ(p.Palette[2].A, 7);
  EXPECT_EQ(p.Palette[3].A, 255);
  EXPECT_EQ(p.Palette[3].R, 3);
}

// The intrapixel transform adds green back to red and blue, modulo 256 for 8 bits and 65536 for
// 16. The 16-bit case: blue 0xFFFF + green 0x0100 wraps to 0x00FF, and red 0x0005 + 0x0100 gives
// 0x0105.
TEST_F(NetworkGraphicsDecode, IntrapixelFilterAddsGreen) {
  TImageData& img = LoadPng(Png(IHDR(1, 1, 8, 2, 0, 64), B({0, 5, 10, 250})));
  EXPECT_EQ(BytesOf(img), B({4, 10, 15}));  // blue 250 + 10 wraps to 4
  FreeImagesInArray(images);
  TImageData& w = LoadPng(Png(IHDR(1, 1, 16, 6, 0, 64), B({0, 0, 5, 1, 0, 0xFF, 0xFF, 0, 9})));
  EXPECT_EQ(BytesOf(w), B({0xFF, 0x00, 0x00, 0x01, 0x05, 0x01, 9, 0}));
}

// Unit byte 1 means pixels per metre, so the values come back unchanged when read in ruDpm. The
// two axes differ so that a swap would show.
TEST_F(NetworkGraphicsDecode, PhysicalSizeFromPhys) {
  Bytes phys;
  Be32(phys, 3937);
  Be32(phys, 7874);
  phys.push_back(1);
  LoadPng(Png(IHDR(1, 1, 8, 0), B({0, 9}), Chunk("pHYs", phys)));
  float x = 0, y = 0;
  ASSERT_TRUE(GlobalMetadata().GetPhysicalPixelSize(ruDpm, x, y));
  EXPECT_FLOAT_EQ(x, 3937);
  EXPECT_FLOAT_EQ(y, 7874);
}

// Each defect must still give the 2 x 2 grey image 1, 2, 3, 4, or zeros for rows the data lacks.
// The decoder has to ignore a bad CRC, skip unknown chunks, join IDAT pieces including empty ones,
// drop surplus rows, and stop at IEND.
TEST_F(NetworkGraphicsDecode, ToleratedDefects) {
  const Bytes ihdr = IHDR(2, 2, 8, 0);
  const Bytes idat = Chunk("IDAT", Zlib(B({0, 1, 2, 0, 3, 4})));
  struct DefectCase {
    const char* name;
    Bytes file;
    Bytes pixels;
  } cases[] = {
      {"bad CRC",
       Cat({kPng, Chunk("IHDR", Bytes(ihdr.begin() + 8, ihdr.end() - 4), -1, true), idat, Chunk("IEND", {})}),
       B({1, 2, 3, 4})},
      {"unknown chunks",
       Cat({kPng, ihdr, Chunk("zzZz", B({1, 2, 3})), idat, Chunk("teXt", B({65})), Chunk("IEND", {})}),
       B({1, 2, 3, 4})},
      {"no IEND", Cat({kPng, ihdr, idat}), B({1, 2, 3, 4})},
      {"data split over IDAT chunks",
       [&] {
         const Bytes z = Zlib(B({0, 1, 2, 0, 3, 4}));
         return Cat({kPng, ihdr, Chunk("IDAT", Bytes(z.begin(), z.begin() + 3)),
                     Chunk("IDAT", Bytes(z.begin() + 3, z.end())), Chunk("IEND", {})});
       }(),
       B({1, 2, 3, 4})},
      {"empty IDAT chunks between the data",
       [&] {
         const Bytes z = Zlib(B({0, 1, 2, 0, 3, 4}));
         return Cat({kPng, ihdr, Chunk("IDAT", {}), Chunk("IDAT", Bytes(z.begin(), z.begin() + 5)),
                     Chunk("IDAT", {}), Chunk("IDAT", Bytes(z.begin() + 5, z.end())), Chunk("IEND", {})});
       }(),
       B({1, 2, 3, 4})},
      {"more data than rows", Png(ihdr, B({0, 1, 2, 0, 3, 4, 0, 9, 9, 9, 9})), B({1, 2, 3, 4})},
      {"rows missing at the end", Png(ihdr, B({0, 1, 2})), B({1, 2, 0, 0})},
      {"image data and frame chunks before IHDR",
       Cat({kPng, idat, Chunk("fcTL", Bytes(26, 0)), Chunk("bKGD", B({0, 1})), ihdr, idat,
            Chunk("IEND", {})}),
       B({1, 2, 3, 4})},
      {"chunks after IEND", Cat({kPng, ihdr, idat, Chunk("IEND", {}), Chunk("IDAT", B({1, 2}), 1000)}),
       B({1, 2, 3, 4})},
  };
  for (const DefectCase& c : cases) {
    SCOPED_TRACE(c.name);
    TImageData& img = LoadPng(c.file);
    EXPECT_EQ(BytesOf(img), c.pixels);
    FreeImagesInArray(images);
  }
}

TEST_F(NetworkGraphicsDecode, LargeDataSplitOverChunksIsReadInBlocks) {
  // Noise barely compresses: about 300 KB of data in chunks of 100 KB and 190 KB and the rest,
  // more than the reader takes from the input at a time.
  constexpr uint32_t w = 600, h = 500;
  Bytes raw, pixels;
  // A linear congruential generator whose top byte serves as a grey sample. It is incompressible
  // enough that the zlib stream exceeds 290000 bytes, so the third IDAT slice is never empty.
  uint32_t seed = 1;
  for (uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);
    for (uint32_t x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      raw.push_back(static_cast<uint8_t>(seed >> 24));
      pixels.push_back(raw.back());
    }
  }
  const Bytes z = Zlib(raw);
  ASSERT_GT(z.size(), 290000u);
  const Bytes file = Cat({kPng, IHDR(w, h, 8, 0), Chunk("IDAT", Bytes(z.begin(), z.begin() + 100000)),
                          Chunk("IDAT", Bytes(z.begin() + 100000, z.begin() + 290000)),
                          Chunk("IDAT", Bytes(z.begin() + 290000, z.end())), Chunk("IEND", {})});
  EXPECT_EQ(BytesOf(LoadPng(file)), pixels);
}

TEST_F(NetworkGraphicsDecode, BrokenFilesFailWithAClearError) {
  const Bytes ihdr = IHDR(2, 2, 8, 0);
  // The IHDR data alone, without the 8 bytes of length and type before it or the 4-byte CRC after
  // it.
  const Bytes header(ihdr.begin() + 8, ihdr.end() - 4);
  // Cut after 20 bytes, the file ends 4 bytes into the IHDR data: the 8-byte signature, then 8
  // bytes of length and type.
  const Bytes whole = Cat({kPng, ihdr});
  struct BrokenCase {
    const char* name;
    Bytes file;
    std::string message;  // part of the error text
  } cases[] = {
      {"IDAT longer than the file", Cat({kPng, ihdr, Chunk("IDAT", Zlib(B({0, 1, 2})), 100000)}),
       "Error when reading IDAT chunk data"},
      {"truncated inside IHDR", Bytes(whole.begin(), whole.begin() + 20),
       "Error when reading IHDR chunk data"},
      {"IHDR shorter than its fields", Cat({kPng, Chunk("IHDR", Bytes(header.begin(), header.begin() + 9))}),
       "Error when reading IHDR chunk data"},
      {"fcTL shorter than its fields", Cat({kPng, ihdr, Chunk("fcTL", Bytes(10, 0))}),
       "Error when reading fcTL chunk"},
      {"length above the PNG limit", Cat({kPng, ihdr, Chunk("PLTE", B({1, 2, 3}), 0x80000001LL)}),
       "Error when reading PLTE chunk data"},
      {"corrupt zlib data",
       Cat({kPng, ihdr, Chunk("IDAT", B({0x78, 0x9C, 0xFF, 0xFF, 0xFF})), Chunk("IEND", {})}), "inflating"},
      {"no image data", Cat({kPng, ihdr, Chunk("IEND", {})}), "missing"},
      {"zero width", Png(IHDR(0, 2, 8, 0), B({0})), "Width=0 Height=2"},
      {"width above the 32-bit limit", Png(IHDR(0x80000000u, 1, 8, 0), B({0})),
       "Error while creating image data"},
      {"pixels above the size limit", Png(IHDR(100000, 100000, 16, 6), B({0})),
       "The picture of 100000 x 100000 pixels is larger than the limit of 268435456 pixels."},
      {"more rows than the data can inflate to", Png(IHDR(4000, 4000, 8, 0), B({0})),
       "The file holds too little data for a picture of 4000 x 4000 pixels."},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string msg = ErrorOf("png", c.file);
    EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
    EXPECT_TRUE(images.empty());
  }
  // A colour type outside the table gives no image: the load reports failure.
  EXPECT_FALSE(Load("png", Png(IHDR(1, 1, 8, 5), B({0, 1})), images));
  EXPECT_FALSE(Load("png", Png(IHDR(1, 1, 3, 0), B({0, 1})), images));
}

// ---- JNG

// A grey JPEG written by libjpeg itself.
Bytes GreyJpeg(int w, int h, uint8_t value) {
  // Compresses a constant grey image with libjpeg into a buffer that jpeg_mem_dest allocates. The
  // bytes are copied out before the buffer is freed. Quality 100 keeps the decoded grey within one
  // level of the value.
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  Bytes row(static_cast<size_t>(w), value);
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  Bytes result(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return result;
}

Bytes Jhdr(uint32_t w, uint32_t h, int colorType, int alphaDepth, int alphaCompression, int sampleDepth = 8) {
  Bytes d;
  Be32(d, w);
  Be32(d, h);
  // After width and height come colour type, sample depth, compression 8, interlace 0, alpha
  // depth, alpha compression, and zeros for the alpha filter and alpha interlace.
  for (int v : {colorType, sampleDepth, 8, 0, alphaDepth, alphaCompression, 0, 0})
    d.push_back(static_cast<uint8_t>(v));
  return Chunk("JHDR", d);
}

TEST_F(NetworkGraphicsDecode, JngGreyWithPngCodedAlpha) {
  // 4 x 2 grey 200; alpha 4-bit, two rows: 0 5 10 15 / 15 15 0 0 (scaled by 17).
  const Bytes jpeg = GreyJpeg(4, 2, 200);
  // Two rows of four 4-bit alphas: 0x05 0xAF gives 0, 5, 10, 15 and 0xFF 0x00 gives 15, 15, 0, 0.
  // Each is scaled by 17, so 0, 85, 170, 255.
  const Bytes alpha = Zlib(B({0, 0x05, 0xAF, 0, 0xFF, 0x00}));
  const Bytes file =
      Cat({kJng, Jhdr(4, 2, 12, 4, 0), Chunk("JDAT", Bytes(jpeg.begin(), jpeg.begin() + 40)),
           Chunk("JDAT", Bytes(jpeg.begin() + 40, jpeg.end())), Chunk("IDAT", alpha), Chunk("IEND", {})});
  ASSERT_TRUE(Load("jng", file, images));
  ASSERT_EQ(images.size(), 1u);
  ASSERT_EQ(images[0].Format, ifA8Gray8);
  const Bytes px = BytesOf(images[0]);
  const uint8_t alphas[8] = {0, 85, 170, 255, 255, 255, 0, 0};
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(px[2 * i], 200, 1);
    EXPECT_EQ(px[2 * i + 1], alphas[i]);
  }
  FreeImagesInArray(images);
  // An alpha depth outside the table leaves the colour image without alpha.
  ASSERT_TRUE(
      Load("jng", Cat({kJng, Jhdr(4, 2, 12, 3, 0), Chunk("JDAT", jpeg), Chunk("IDAT", alpha)}), images));
  EXPECT_EQ(images[0].Format, ifGray8);
  FreeImagesInArray(images);
  // 12-bit JPEG data is not decoded: a blank colour image of the header's size.
  ASSERT_TRUE(Load("jng", Cat({kJng, Jhdr(5, 3, 10, 0, 0, 12), Chunk("IEND", {})}), images));
  EXPECT_EQ(images[0].Format, ifR8G8B8);
  EXPECT_EQ(images[0].Width, 5);
  FreeImagesInArray(images);
  // ... held to the sizes a JPEG can have, so that it saves as JNG again.
  ASSERT_TRUE(Load("jng", Cat({kJng, Jhdr(65500, 1, 10, 0, 0, 12)}), images));
  EXPECT_FALSE(Save("jng", images).empty());
  FreeImagesInArray(images);
  const std::string wide = ErrorOf("jng", Cat({kJng, Jhdr(65501, 1, 10, 0, 0, 12)}));
  EXPECT_NE(wide.find("Error while creating image data"), std::string::npos) << wide;
  // Colour data that is not JPEG fails with the JPEG codec's error.
  const std::string msg =
      ErrorOf("jng", Cat({kJng, Jhdr(4, 2, 8, 0, 0), Chunk("JDAT", B({1, 2, 3, 4, 5, 6, 7}))}));
  EXPECT_NE(msg.find("JPEG Error"), std::string::npos) << msg;
}

// ---- MNG

Bytes Mhdr(uint32_t w, uint32_t h) {
  Bytes d;
  // The MHDR fields are frame width, frame height, ticks per second 1, layer count 0, frame count
  // 0, play time 0 and simplicity profile 1.
  for (uint32_t v : {w, h, 1u, 0u, 0u, 0u, 1u}) Be32(d, v);
  return Chunk("MHDR", d);
}

TEST_F(NetworkGraphicsDecode, MngImagesWithAGlobalPalette) {
  const Bytes pal = B({10, 20, 30, 40, 50, 60});
  // The first embedded image has an empty PLTE, so it takes the global palette; its index 1 gives
  // the second global triple. Nothing after MEND is read, so the malformed IHDR there does no
  // harm.
  const Bytes file =
      Cat({kMng, Mhdr(3, 2), Chunk("PLTE", pal), Chunk("FRAM", B({1})),  // control chunks are skipped
           IHDR(1, 1, 8, 3), Chunk("PLTE", {}), Chunk("IDAT", Zlib(B({0, 1}))), Chunk("IEND", {}),
           IHDR(3, 2, 8, 0), Chunk("IDAT", Zlib(B({0, 1, 2, 3, 0, 4, 5, 6}))), Chunk("IEND", {}),
           Chunk("MEND", {}), Chunk("IHDR", B({1}))});
  ASSERT_TRUE(Load("mng", file, images));
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].Format, ifIndex8);
  EXPECT_EQ(images[0].Palette[1].Color, Color32(255, 40, 50, 60).Color);
  EXPECT_EQ(BytesOf(images[1]), B({1, 2, 3, 4, 5, 6}));
}

TEST_F(NetworkGraphicsDecode, MngWithoutImages) {
  // An MNG with no embedded image loads as one blank picture of the MHDR size in the default
  // format. A size of zero fails, and so does one too large to allocate.
  ASSERT_TRUE(Load("mng", Cat({kMng, Mhdr(4, 3), Chunk("MEND", {})}), images));
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].Width, 4);
  EXPECT_EQ(images[0].Height, 3);
  EXPECT_EQ(images[0].Format, DefaultImageFormat);
  FreeImagesInArray(images);
  EXPECT_FALSE(Load("mng", Cat({kMng, Mhdr(0, 0), Chunk("MEND", {})}), images));
  EXPECT_FALSE(Load("mng", Cat({kMng, Mhdr(0xFFFFFFFFu, 0xFFFFFFFFu), Chunk("MEND", {})}), images));
  const std::string big = ErrorOf("mng", Cat({kMng, Mhdr(20000, 20000), Chunk("MEND", {})}));
  EXPECT_NE(big.find("The picture of 20000 x 20000 pixels is larger than the limit"), std::string::npos)
      << big;
  // The MHDR data is 27 bytes, one short of its seven 4-byte fields.
  const std::string msg = ErrorOf("mng", Cat({kMng, Chunk("MHDR", Bytes(27, 0))}));
  EXPECT_NE(msg.find("Error when reading MHDR chunk data"), std::string::npos) << msg;
}

TEST_F(NetworkGraphicsDecode, EachCodecAcceptsOnlyItsSignature) {
  const Bytes png = Png(IHDR(1, 1, 8, 0), B({0, 1}));
  Bytes asMng = png, asJng = png;
  // The first 8 bytes, the signature, are overwritten, so the three files differ only in their
  // signatures.
  std::copy(kMng.begin(), kMng.end(), asMng.begin());
  std::copy(kJng.begin(), kJng.end(), asJng.begin());
  for (const char* ext : {"png", "mng", "jng"}) {
    SCOPED_TRACE(ext);
    TImageFileFormat* codec = FindImageFileFormatByExt(ext);
    const std::string e = ext;
    for (const Bytes* f : std::initializer_list<const Bytes*>{&png, &asMng, &asJng}) {
      TMemoryHandleRec h;
      Bytes copy = *f;
      InitMemoryHandle(h, copy.data(), static_cast<int32_t>(copy.size()));
      SetMemoryIO();
      const bool own =
          (f == &png && e == "png") || (f == &asMng && e == "mng") || (f == &asJng && e == "jng");
      EXPECT_EQ(codec->TestFormat(&h), own);
      // TestFormat must leave the read position at the start, so that a later load, or another
      // codec's test, reads from byte 0.
      EXPECT_EQ(h.Position, 0);
    }
  }
  // A signature alone holds no image.
  Bytes sig = kPng;
  // Only the 8 signature bytes are passed, so no IHDR follows and the load returns false.
  EXPECT_FALSE(FindImageFileFormatByExt("png")->LoadFromMemory(sig.data(), 8, images));
}

}  // namespace
