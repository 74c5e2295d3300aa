// PNG through the GDI+ layer: plain pictures go row by row into the target, the others are loaded
// whole; both must come out as the image library loads the file.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "gdiplus_flat/GdiPlusFlat.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"
#include "imaging/ImagingNetworkGraphics.h"

using namespace gdip;

namespace {

// A PNG colour type and bit depth, with options for interlacing and transparency.
struct Kind {
  const char* name;
  int colorType;
  int depth;
  bool interlaced = false;
  bool key = false;  // a tRNS colour key (or, with a palette, alpha for some entries)
};

uint8_t Noise(uint32_t x, uint32_t y, uint32_t s) {
  // A repeatable byte from position and seed: bits 13 to 20 of the mixed value.
  return uint8_t((x * 2654435761u ^ (y + 1) * 40503u ^ s * 977u) >> 13);
}

// Returns the path on success and an empty string on any failure, which the test asserts against.
std::string WritePng(const std::string& path, const Kind& k, uint32_t w, uint32_t h) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return {};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng jumps back here on an error; the structs and the file are released before returning
  // empty.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return {};
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, k.depth, k.colorType, k.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // 3780 and 5906 dots per metre are 96.012 and 150.0124 dpi, which the test checks.
  png_set_pHYs(png, info, 3780, 5906, PNG_RESOLUTION_METER);
  if (k.colorType == PNG_COLOR_TYPE_PALETTE) {
    png_color colours[256];
    // All 256 entries are filled; the PLTE call below keeps only 1 << depth of them.
    for (int i = 0; i < 256; ++i)
      colours[i] = {Noise(uint32_t(i), 1, 0), Noise(uint32_t(i), 1, 1), Noise(uint32_t(i), 1, 2)};
    png_set_PLTE(png, info, colours, 1 << k.depth);
    if (k.key) {
      // Alpha for the first three entries only: 0, 128 and 255. Later entries stay opaque.
      png_byte alpha[3] = {0, 128, 255};
      png_set_tRNS(png, info, alpha, 3, nullptr);
    }
  } else if (k.key) {
    png_color_16 key{};
    // The key is black (grey 0), which the all-zero rows hit.
    key.red = key.green = key.blue = key.gray = 0;
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  png_write_info(png, info);
  // Palette and grey pictures both have one sample per pixel.
  const int channels = k.colorType == PNG_COLOR_TYPE_RGB          ? 3
                       : k.colorType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                       : k.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                  : 1;
  // Bits are rounded up to whole bytes. 37 pixels of 4-bit grey give (148 + 7) / 8 = 19 bytes;
  // 16-bit RGB gives 222.
  const size_t rowBytes = (size_t(w) * channels * k.depth + 7) / 8;
  std::vector<uint8_t> row(rowBytes);
  // For Adam7, png_set_interlace_handling returns 7 passes. Each pass is fed all h rows, and
  // libpng takes from each row the pixels that pass needs.
  const int passes = k.interlaced ? png_set_interlace_handling(png) : 1;
  for (int p = 0; p < passes; ++p)
    for (uint32_t y = 0; y < h; ++y) {
      // Every fourth row all zero: the colour key has something to hit.
      for (size_t i = 0; i < rowBytes; ++i) row[i] = y % 4 == 0 ? 0 : Noise(uint32_t(i), y, 0);
      png_write_row(png, row.data());
    }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return path;
}

class FlatPng : public ::testing::Test {
protected:
  void SetUp() override {
    GdiplusStartupInput in;
    ASSERT_EQ(GdiplusStartup(&token, &in, nullptr), Ok);
    // The image library must be set up before FindImageFileFormatByClass can find its PNG format.
    imaging::InitializeImaging();
  }
  void TearDown() override { GdiplusShutdown(token); }
  uintptr_t token = 0;
};

TEST_F(FlatPng, EveryKindOfPictureComesOutAsTheLibraryLoadsIt) {
  const Kind kinds[] = {
      {"8-bit RGB", PNG_COLOR_TYPE_RGB, 8},
      {"16-bit RGB", PNG_COLOR_TYPE_RGB, 16},
      {"16-bit RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 16},
      {"8-bit RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8},
      {"8-bit grey", PNG_COLOR_TYPE_GRAY, 8},
      {"16-bit grey", PNG_COLOR_TYPE_GRAY, 16},
      {"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
      {"palette", PNG_COLOR_TYPE_PALETTE, 8},
      {"palette with alpha", PNG_COLOR_TYPE_PALETTE, 8, false, true},
      // Loaded whole:
      {"interlaced 16-bit RGB", PNG_COLOR_TYPE_RGB, 16, true},
      {"RGB with a colour key", PNG_COLOR_TYPE_RGB, 8, false, true},
      {"4-bit grey", PNG_COLOR_TYPE_GRAY, 4},
  };
  const uint32_t w = 37, h = 150;  // more rows than a band of converted ones
  const std::string dir = vmtest::MakeTempDir("gdippng");
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    const std::string path = WritePng(dir + "p.png", k, w, h);
    ASSERT_FALSE(path.empty());
    std::string bytes = vmtest::ReadFile(path);
    imaging::TDynImageDataArray loaded;
    ASSERT_TRUE(imaging::FindImageFileFormatByClass<imaging::TPNGFileFormat>()->LoadFromMemory(
        bytes.data(), int32_t(bytes.size()), loaded, true));
    imaging::TImageData want = loaded[0];
    // Converted to A8R8G8B8 so each pixel compares as one uint32 against the drawn target.
    ASSERT_TRUE(imaging::ConvertImage(want, imaging::ifA8R8G8B8));
    const auto* wanted = static_cast<const uint32_t*>(want.Bits);

    GpBitmap* picture = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromFile(path.c_str(), &picture), Ok);
    GpImage* image = reinterpret_cast<GpImage*>(picture);
    PixelFormat f = 0;
    GdipGetImagePixelFormat(image, &f);
    // GDI+ should report 32bppARGB only for pictures with alpha: RGBA, grey with alpha, or any
    // with tRNS.
    const bool alpha = f == PixelFormat32bppARGB;
    EXPECT_EQ(alpha,
              k.colorType == PNG_COLOR_TYPE_RGB_ALPHA || k.colorType == PNG_COLOR_TYPE_GRAY_ALPHA || k.key);
    float dpi = 0;
    GdipGetImageHorizontalResolution(image, &dpi);
    // A metre is 39.37 inches, so dots per metre times 0.0254 is dots per inch.
    EXPECT_NEAR(dpi, 3780 * 0.0254, 0.001);
    GdipGetImageVerticalResolution(image, &dpi);
    EXPECT_NEAR(dpi, 5906 * 0.0254, 0.001);
    // Drawn 1:1 into a 32-bit bitmap: an opaque picture straight into its rows.
    std::vector<uint32_t> got(size_t(w) * h, 0);
    GpBitmap* target = nullptr;
    // The target wraps `got` with a stride of w * 4, so drawing writes straight into the vector.
    ASSERT_EQ(GdipCreateBitmapFromScan0(int(w), int(h), int(w) * 4,
                                        alpha ? PixelFormat32bppARGB : PixelFormat32bppRGB,
                                        reinterpret_cast<uint8_t*>(got.data()), &target),
              Ok);
    GpGraphics* g = nullptr;
    ASSERT_EQ(GdipGetImageGraphicsContext(reinterpret_cast<GpImage*>(target), &g), Ok);
    // Equal source and destination rectangles, so there is no scaling.
    EXPECT_EQ(GdipDrawImageRectRectI(g, image, 0, 0, int(w), int(h), 0, 0, int(w), int(h), UnitPixel, nullptr,
                                     nullptr, nullptr),
              Ok);
    GdipDeleteGraphics(g);
    int wrong = 0;
    // Stops after 5 mismatches to keep the output short.
    for (size_t i = 0; i < got.size() && wrong < 5; ++i) {
      // Laid over a transparent target, a pixel of no alpha leaves nothing.
      const uint32_t b = alpha && (wanted[i] >> 24) == 0 ? 0 : wanted[i] | (alpha ? 0 : 0xFF000000u);
      if (got[i] != b) {
        ++wrong;
        ADD_FAILURE() << "pixel " << i % w << "," << i / w << ": " << std::hex << got[i] << " against " << b;
      }
    }
    GdipDisposeImage(reinterpret_cast<GpImage*>(target));
    GdipDisposeImage(image);
    // Releases the converted reference copy.
    imaging::FreeImage(want);
  }
}

}  // namespace
