// TIFF pages through the GDI+ layer, which takes them from the image library a band of rows at a
// time: every kind of page must come out as the library's whole-page load gives it.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

#include "TestEnv.h"
#include "gdiplus_flat/GdiPlusFlat.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"
#include "imaging/ImagingTiff.h"

using namespace gdip;

namespace {

// A TIFF page layout: photometric, sample size and count, planar layout, tile size, compression
// and the meaning of the extra sample.
struct Kind {
  const char* name;
  uint16_t photometric;
  uint16_t bits;
  uint16_t samples;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint32_t tile = 0;  // tiles of tile x tile pixels; strips of 16 rows when 0
  uint16_t compression = COMPRESSION_ADOBE_DEFLATE;
  uint16_t extra = EXTRASAMPLE_UNSPECIFIED;  // of the fourth sample, when there is one
};

uint8_t Sample(uint32_t x, uint32_t y, uint32_t s) {
  // Same mix as the PNG test; bits 13 to 20 become the byte.
  uint32_t v = x * 2654435761u ^ (y + 1) * 40503u ^ s * 977u;
  return uint8_t(v >> 13);
}

// A page of w x h whose stored bytes are noise (samples, indices and bits alike).
std::string WritePage(const std::string& path, const Kind& k, uint32_t w, uint32_t h) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return {};
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, k.samples);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, k.bits);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, k.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, k.planar);
  TIFFSetField(t, TIFFTAG_COMPRESSION, k.compression);
  // With 2 or 4 samples, the last one is declared an extra sample of kind k.extra.
  if (k.samples == 2 || k.samples == 4) TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &k.extra);
  if (k.photometric == PHOTOMETRIC_PALETTE) {
    // The colour map needs 1 << bits 16-bit entries per channel. Multiplying by 257 maps 255 to
    // 65535.
    std::vector<uint16_t> map[3];
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < (1 << k.bits); ++i)
        map[c].push_back(uint16_t(Sample(uint32_t(i), 7, uint32_t(c)) * 257));
    TIFFSetField(t, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
  }
  // With separate planes each plane carries one sample, so a row holds one sample per pixel.
  const uint32_t planes = k.planar == PLANARCONFIG_SEPARATE ? k.samples : 1;
  // For w = 70: 1-bit gives (70 + 7) / 8 = 9 bytes, contiguous 16-bit RGB gives 420, and one 8-bit
  // plane gives 70.
  const size_t rowBytes = (size_t(w) * k.bits * (k.samples / planes) + 7) / 8;
  auto row = [&](uint32_t y, uint32_t plane, uint8_t* out, size_t n) {
    // The bytes are noise whatever the photometric, so palette indices and bilevel bits are random
    // too.
    for (size_t i = 0; i < n; ++i) out[i] = Sample(uint32_t(i), y, plane);
  };
  bool ok = true;
  if (k.tile) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, k.tile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, k.tile);
    // Bytes in one row of a tile: 96 for 32-pixel 8-bit RGB, 2 for 16-pixel bilevel.
    const size_t tileRow = size_t(k.tile) * k.bits * k.samples / 8;
    std::vector<uint8_t> tile(tileRow * k.tile), line(rowBytes + tileRow);
    for (uint32_t ty = 0; ty < h && ok; ty += k.tile)
      for (uint32_t tx = 0; tx < w && ok; tx += k.tile) {
        // Zeroed so the part of an edge tile beyond the page stays 0.
        std::fill(tile.begin(), tile.end(), 0);
        for (uint32_t y = 0; y < k.tile && ty + y < h; ++y) {
          row(ty + y, 0, line.data(), rowBytes);
          // Byte offset of the tile's first column. For 8-bit RGB at tx = 64 it is 192 of 210, so
          // only 18 bytes (6 pixels) are copied into the overhanging tile.
          const size_t from = size_t(tx) * k.bits * k.samples / 8;
          std::copy_n(line.data() + from, std::min(tileRow, rowBytes - from), tile.data() + tileRow * y);
        }
        // TIFFWriteTile returns -1 on failure.
        ok = TIFFWriteTile(t, tile.data(), tx, ty, 0, 0) >= 0;
      }
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<uint8_t> line(rowBytes);
    // Planes are the outer loop, so a whole plane is written before the next one.
    for (uint32_t p = 0; p < planes && ok; ++p)
      for (uint32_t y = 0; y < h && ok; ++y) {
        row(y, p, line.data(), rowBytes);
        // TIFFWriteScanline returns 1 on success.
        ok = TIFFWriteScanline(t, line.data(), y, uint16_t(p)) == 1;
      }
  }
  TIFFClose(t);
  return ok ? path : std::string();
}

class FlatTiff : public ::testing::Test {
protected:
  void SetUp() override {
    GdiplusStartupInput in;
    ASSERT_EQ(GdiplusStartup(&token, &in, nullptr), Ok);
    imaging::InitializeImaging();
  }
  void TearDown() override { GdiplusShutdown(token); }
  uintptr_t token = 0;
};

TEST_F(FlatTiff, EveryKindOfPageComesOutAsTheLibraryLoadsItWhole) {
  // 300 rows: two bands of strips and a short one, tiles that overhang both edges.
  const Kind kinds[] = {
      {"8-bit palette", PHOTOMETRIC_PALETTE, 8, 1},
      {"4-bit palette (libtiff's RGBA reader)", PHOTOMETRIC_PALETTE, 4, 1},
      {"bilevel", PHOTOMETRIC_MINISBLACK, 1, 1},
      {"white-is-zero grey", PHOTOMETRIC_MINISWHITE, 8, 1},
      {"16-bit RGB", PHOTOMETRIC_RGB, 16, 3},
      {"RGB with associated alpha", PHOTOMETRIC_RGB, 8, 4, PLANARCONFIG_CONTIG, 0, COMPRESSION_ADOBE_DEFLATE,
       EXTRASAMPLE_ASSOCALPHA},
      {"RGB in separate planes", PHOTOMETRIC_RGB, 8, 3, PLANARCONFIG_SEPARATE},
      {"tiled RGB", PHOTOMETRIC_RGB, 8, 3, PLANARCONFIG_CONTIG, 32},
      {"tiled bilevel", PHOTOMETRIC_MINISBLACK, 1, 1, PLANARCONFIG_CONTIG, 16, COMPRESSION_NONE},
  };
  const uint32_t w = 70, h = 300;
  const std::string dir = vmtest::MakeTempDir("gdiptiff");
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    const std::string path = WritePage(dir + "page.tif", k, w, h);
    ASSERT_FALSE(path.empty());
    const std::string bytes = vmtest::ReadFile(path);

    // The reference is the image library's whole-page load of page 0.
    imaging::TTiffPages pages(bytes.data(), int64_t(bytes.size()));
    imaging::TImageData whole;
    imaging::TMetadata meta;
    ASSERT_TRUE(pages.Load(0, whole, meta));
    ASSERT_TRUE(imaging::ConvertImage(whole, imaging::ifA8R8G8B8));
    const auto* want = static_cast<const uint32_t*>(whole.Bits);

    GpBitmap* page = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromFile(path.c_str(), &page), Ok);
    PixelFormat f = 0;
    GdipGetImagePixelFormat(reinterpret_cast<GpImage*>(page), &f);
    // GDI+ should report premultiplied 32bppPARGB only for the 4-sample kind.
    const bool alpha = f == PixelFormat32bppPARGB;
    EXPECT_EQ(alpha, k.samples == 4);
    // Drawn 1:1 into a 32-bit bitmap as the viewer draws a page: straight into its rows.
    std::vector<uint32_t> got(size_t(w) * h, 0);
    GpBitmap* target = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(int(w), int(h), int(w) * 4,
                                        alpha ? PixelFormat32bppARGB : PixelFormat32bppRGB,
                                        reinterpret_cast<uint8_t*>(got.data()), &target),
              Ok);
    GpGraphics* g = nullptr;
    ASSERT_EQ(GdipGetImageGraphicsContext(reinterpret_cast<GpImage*>(target), &g), Ok);
    EXPECT_EQ(GdipDrawImageRectRectI(g, reinterpret_cast<GpImage*>(page), 0, 0, int(w), int(h), 0, 0, int(w),
                                     int(h), UnitPixel, nullptr, nullptr, nullptr),
              Ok);
    GdipDeleteGraphics(g);
    int wrong = 0;
    for (size_t i = 0; i < got.size() && wrong < 5; ++i) {
      // Without alpha the target is opaque, so the wanted pixel gets 0xFF alpha.
      const uint32_t a = got[i], b = want[i] | (alpha ? 0 : 0xFF000000u);
      // A page with alpha goes through premultiplied pixels: a step of rounding per colour.
      bool same = a == b;
      if (alpha && !same) {
        // Alpha must match exactly; each colour may differ by up to 2 * 255 / alpha. At alpha 255
        // that allows 2, at alpha 51 it allows 10, and at alpha 0 any colour passes.
        same = (a >> 24) == (b >> 24);
        for (int sh = 0; sh < 24 && same; sh += 8)
          same = std::abs(int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF)) * int(b >> 24) <= 2 * 255;
      }
      if (!same) {
        ++wrong;
        ADD_FAILURE() << "pixel " << i % w << "," << i / w << ": " << std::hex << a << " against " << b;
      }
    }
    GdipDisposeImage(reinterpret_cast<GpImage*>(target));
    GdipDisposeImage(reinterpret_cast<GpImage*>(page));
    imaging::FreeImage(whole);
  }
}

}  // namespace
