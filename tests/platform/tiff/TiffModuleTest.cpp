// The TIFF module and the readers and writers of the tree over it: hostile files refused by every
// reader before it allocates, the RGBA band reader against libtiff's whole-page reader, and the
// strips every writer puts out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "gdiplus_flat/GdiPlusFlat.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"
#include "rtl/Streams.h"
#include "tiff/TiffLib.h"
#include "vcl/WICImage.h"

using namespace platform::tiff;

namespace {

using Bytes = std::vector<uint8_t>;

// Each case's file name is appended to this prefix, so the prefix has to end in a slash; the
// hostile files sit in a folder beside the test data folder.
const std::string kCrashers = std::string(VM_TEST_DATA_DIR) + "/../crashers/tif/";

// Each file goes to three readers in turn: the image library, which throws EImagingError; the TIFF
// picture, which throws EInvalidGraphic; and the GDI+ flat API, which only returns a status. The
// second case shows the two limits are separate: 16384 x 16384 is exactly 268435456 pixels, so it
// is not over the pixel limit, yet it is still refused because the tiles exceed what a 64 x 64
// page needs.
TEST(TiffReaders, ClaimsOfHugeTilesAndSizesAreRefusedByEveryReaderWithTheirReason) {
  const struct {
    const char* file;
    // Searched for with find, so each reader may put more words around the reason.
    std::string reason;  // each reader's message holds it
    // GDI+ has no message to search, so only this status is compared; tile claims give OutOfMemory
    // and the size claim gives GenericError.
    gdip::GpStatus status;
  } cases[] = {
      {"tiles-65536-square-on-64x64.tif",
       "TIFF tiles of 65536 x 65536 pixels are larger than the limit of 268435456 pixels.",
       gdip::OutOfMemory},
      {"tiles-16384-square-on-64x64.tif",
       "TIFF tiles of 16384 x 16384 pixels are larger than a picture of 64 x 64 pixels needs.",
       gdip::OutOfMemory},
      {"size-4294967295-square.tif",
       "picture of 4294967295 x 4294967295 pixels is larger than the limit of 268435456 pixels.",
       gdip::GenericError},
  };
  // Both libraries are started once, before the loop, and shut down after it in the reverse order.
  imaging::InitializeImaging();
  uintptr_t token = 0;
  gdip::GdiplusStartupInput in;
  ASSERT_EQ(gdip::GdiplusStartup(&token, &in, nullptr), gdip::Ok);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = kCrashers + c.file;
    imaging::TDynImageDataArray images;
    try {
      imaging::LoadMultiImageFromFile(path, images);
      // ADD_FAILURE records the failure and lets the loop go on, so the other two readers are
      // still checked for this file.
      ADD_FAILURE() << "the image library loaded it";
    } catch (const imaging::EImagingError& e) {
      EXPECT_NE(e.Message().find(c.reason), std::string::npos) << e.Message();
    }
    // Runs whether the load threw or not, so anything the library put in the array is freed.
    imaging::FreeImagesInArray(images);

    vcl::TWICImage picture;
    const std::string bytes = vmtest::ReadFile(path);
    rtl::TMemoryStream ms;
    ms.Write(bytes.data(), int64_t(bytes.size()));
    // Write leaves the position at the end of the stream, so it has to be rewound or
    // LoadFromStream would see no data.
    ms.SetPosition(0);
    try {
      picture.LoadFromStream(ms);
      ADD_FAILURE() << "the TIFF picture loaded it";
    } catch (const vcl::EInvalidGraphic& e) {
      EXPECT_NE(e.Message().find(c.reason), std::string::npos) << e.Message();
    }

    gdip::GpBitmap* bitmap = nullptr;
    EXPECT_EQ(gdip::GdipCreateBitmapFromFile(path.c_str(), &bitmap), c.status);
    // The bitmap pointer stays null when the file is refused; it is only disposed if a bitmap came
    // back.
    if (bitmap) gdip::GdipDisposeImage(reinterpret_cast<gdip::GpImage*>(bitmap));
  }
  gdip::GdiplusShutdown(token);
  imaging::FinalizeImaging();
}

// ---- pages written here through the module, in many layouts

struct Layout {
  const char* name;
  // These are the TIFF tag values exactly as they are written into the page.
  uint16_t photometric, bits, samples, compression;
  uint32_t rowsPerStrip;  // 0: tiles of 16 x 16
  uint16_t extra = 0;     // EXTRASAMPLE_* of the last sample, when there is one more
  uint16_t planar = PLANARCONFIG_CONTIG;
};

// Gives a value for each pixel and sample that wraps modulo 256; the (x*y)/5 term keeps rows from
// being shifted copies of each other. Examples: Sample(1, 2, 0) = 29 + 14 = 43, and Sample(5, 5,
// 1) = 145 + 35 + 83 + 5 = 268, which wraps to 12.
uint8_t Sample(uint32_t x, uint32_t y, uint32_t s) { return uint8_t(x * 29 + y * 7 + s * 83 + (x * y) / 5); }

// Writes one page through the module into memory: every tag is set first, then the pixel data is
// written as tiles or scanlines. The bytes are returned only after Close has flushed them into
// out.
Bytes MakePage(const Layout& l, uint32_t w, uint32_t h, uint16_t orientation = ORIENTATION_TOPLEFT) {
  Bytes out;
  TMemoryWriter io(out);
  THandle handle(io, "w");
  TIFF* t = handle.get();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, l.bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, l.samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, l.photometric);
  TIFFSetField(t, TIFFTAG_COMPRESSION, l.compression);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, l.planar);
  TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
  // With JPEGCOLORMODE_RGB the JPEG codec takes the RGB samples that fill produces and converts
  // them to YCbCr itself.
  if (l.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  if (l.extra) TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &l.extra);
  // Always 256 entries of 16 bits each, whatever the bit depth; a 2-bit page uses only the first
  // four.
  if (l.photometric == PHOTOMETRIC_PALETTE) {
    std::vector<uint16_t> r(256), g(256), b(256);
    for (int i = 0; i < 256; ++i)
      r[i] = uint16_t(i * 257), g[i] = uint16_t(65535 - i * 200), b[i] = uint16_t(i << 7);
    TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  }
  // With separate planes each plane holds one sample per pixel; contiguous data is a single plane
  // holding all samples. Example: "rgb8 separate planes" gives planes 3 and perPixel 1.
  const int planes = l.planar == PLANARCONFIG_SEPARATE ? l.samples : 1;
  const int perPixel = l.samples / planes;
  // Fills buf with a bw x bh block for one plane. The sample index is plane + k, so plane p of a
  // separate page holds the same values as sample p of a contiguous one.
  auto fill = [&](Bytes& buf, uint32_t x0, uint32_t y0, uint32_t bw, uint32_t bh, int plane) {
    // Rows are rounded up to whole bytes. Example: 21 pixels at 4 bits is (84 + 7) / 8 = 11 bytes.
    // Zero-filling is needed because sub-byte samples are ORed in.
    const size_t rowBytes = (size_t(bw) * perPixel * l.bits + 7) / 8;
    buf.assign(rowBytes * bh, 0);
    for (uint32_t y = 0; y < bh; ++y)
      for (uint32_t x = 0; x < bw; ++x)
        for (int k = 0; k < perPixel; ++k) {
          const uint8_t v = Sample(x0 + x, y0 + y, uint32_t(plane + k));
          const size_t i = size_t(x) * perPixel + size_t(k);
          uint8_t* row = buf.data() + rowBytes * y;
          if (l.bits == 8) {
            row[i] = v;
          } else if (l.bits == 16) {
            // v * 257 spreads the byte over all 16 bits, and + x makes the low byte vary too; the
            // value is copied in the host's byte order.
            const uint16_t v16 = uint16_t(v * 257 + x);
            std::memcpy(row + 2 * i, &v16, 2);
          } else {  // 1, 2 or 4 bits, most significant first
            const uint32_t bit = uint32_t(i) * l.bits;
            // Keeps the top bits of v and places them most significant first. Example: 4 bits with
            // i = 3 gives bit 12, so byte 1 with shift 0, which is the low nibble.
            row[bit / 8] |= uint8_t((v >> (8 - l.bits)) << (8 - l.bits - bit % 8));
          }
        }
  };
  Bytes buf;
  // Whole 16 x 16 tiles are written even past the page edge: a 21 x 75 page needs tiles covering
  // 32 x 80, and the parts outside the page hold samples beyond it.
  if (l.rowsPerStrip == 0) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    for (int p = 0; p < planes; ++p)
      for (uint32_t y = 0; y < h; y += 16)
        for (uint32_t x = 0; x < w; x += 16) {
          fill(buf, x, y, 16, 16, p);
          EXPECT_GE(TIFFWriteTile(t, buf.data(), x, y, 0, uint16_t(p)), 0);
        }
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip);
    // All rows of one plane are written before the next plane begins.
    for (int p = 0; p < planes; ++p)
      for (uint32_t y = 0; y < h; ++y) {
        fill(buf, 0, y, w, 1, p);
        EXPECT_GE(TIFFWriteScanline(t, buf.data(), y, uint16_t(p)), 0);
      }
  }
  // FirstError reports the handle's first recorded error if Close fails.
  EXPECT_TRUE(handle.Close()) << handle.FirstError();
  return out;
}

// libtiff's own RGBA reader on the whole page, top row first, stopping at the first error.
std::vector<uint32_t> Reference(const Bytes& file, uint32_t& w, uint32_t& h) {
  TMemoryReader io(file.data(), file.size());
  THandle handle(io, "r");
  TIFFGetField(handle.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(handle.get(), TIFFTAG_IMAGELENGTH, &h);
  std::vector<uint32_t> raster(size_t(w) * h);
  // The last argument 1 stops at the first error. The raster holds libtiff's packed pixels, and w
  // and h come from the page's own tags.
  EXPECT_TRUE(TIFFReadRGBAImageOriented(handle.get(), w, h, raster.data(), ORIENTATION_TOPLEFT, 1));
  return raster;
}

// 14 layouts times 3 orientations, each on a 21 x 75 page. Neither side is a multiple of the
// 16-pixel tiles, and 75 is not a multiple of most of the strip heights used.
TEST(TiffRGBAReader, BandsGiveWhatLibtiffsReaderGivesForTheWholePage) {
  const Layout layouts[] = {
      {"grey8 one deflate strip", PHOTOMETRIC_MINISBLACK, 8, 1, COMPRESSION_ADOBE_DEFLATE, 1000},
      {"grey1 white is zero", PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_CCITTFAX4, 1000},
      {"grey4 lzw", PHOTOMETRIC_MINISBLACK, 4, 1, COMPRESSION_LZW, 5},
      {"grey alpha 8", PHOTOMETRIC_MINISBLACK, 8, 2, COMPRESSION_NONE, 9, EXTRASAMPLE_UNASSALPHA},
      {"palette 8", PHOTOMETRIC_PALETTE, 8, 1, COMPRESSION_PACKBITS, 1000},
      {"palette 2", PHOTOMETRIC_PALETTE, 2, 1, COMPRESSION_NONE, 3},
      {"rgb8 one lzw strip", PHOTOMETRIC_RGB, 8, 3, COMPRESSION_LZW, 1000},
      {"rgba8 associated", PHOTOMETRIC_RGB, 8, 4, COMPRESSION_ADOBE_DEFLATE, 11, EXTRASAMPLE_ASSOCALPHA},
      {"rgba8 unassociated", PHOTOMETRIC_RGB, 8, 4, COMPRESSION_NONE, 1000, EXTRASAMPLE_UNASSALPHA},
      {"rgb16", PHOTOMETRIC_RGB, 16, 3, COMPRESSION_ADOBE_DEFLATE, 1000},
      {"cmyk", PHOTOMETRIC_SEPARATED, 8, 4, COMPRESSION_LZW, 1000},
      {"ycbcr jpeg", PHOTOMETRIC_YCBCR, 8, 3, COMPRESSION_JPEG, 32},
      // Read as libtiff's RGBA reader reads them, band by band.
      {"rgb8 tiles", PHOTOMETRIC_RGB, 8, 3, COMPRESSION_LZW, 0},
      {"rgb8 separate planes", PHOTOMETRIC_RGB, 8, 3, COMPRESSION_NONE, 1000, 0, PLANARCONFIG_SEPARATE},
  };
  for (const Layout& l : layouts) {
    for (uint16_t orientation : {ORIENTATION_TOPLEFT, ORIENTATION_BOTLEFT, ORIENTATION_LEFTTOP}) {
      SCOPED_TRACE(std::string(l.name) + " orientation " + std::to_string(orientation));
      const Bytes file = MakePage(l, 21, 75, orientation);
      uint32_t w = 0, h = 0;
      const std::vector<uint32_t> want = Reference(file, w, h);
      TMemoryReader io(file.data(), file.size());
      THandle handle(io, "r");
      ASSERT_TRUE(handle);
      TRGBAReader reader(handle, true);
      // Only layouts with an extra sample report alpha.
      EXPECT_EQ(reader.HasAlpha(), l.extra != 0);
      // Bands of 8 rows that start inside strips; a page stored otherwise comes whole, as the
      // GDI+ layer reads it.
      const uint32_t band = orientation == ORIENTATION_TOPLEFT ? 8 : h;
      std::vector<uint32_t> got(size_t(w) * h, 0);
      // Each band lands at row y0 of got, so after the loop got is the whole page, top row first,
      // just like the reference.
      for (uint32_t y0 = 0; y0 < h; y0 += band) {
        ASSERT_TRUE(reader.ReadBand(y0, std::min(band, h - y0), got.data() + size_t(y0) * w))
            << handle.FirstError();
      }
      ASSERT_EQ(got, want);
    }
  }
}

TEST(TiffRGBAReader, ABrokenStripFailsTheBandThatMeetsIt) {
  // A 10 x 40 page with 16 rows per strip has three strips: rows 0 to 15, 16 to 31, and 32 to 39.
  Bytes file = MakePage({"grey8", PHOTOMETRIC_MINISBLACK, 8, 1, COMPRESSION_ADOBE_DEFLATE, 16}, 10, 40);
  // The third strip's deflate data become zeros.
  {
    TMemoryReader probe(file.data(), file.size());
    THandle h(probe, "r");
    // A separate read handle looks up where the third strip's bytes lie in file, so they can be
    // zeroed in place before the real reader opens the bytes.
    uint64_t *offsets = nullptr, *counts = nullptr;
    ASSERT_TRUE(TIFFGetField(h.get(), TIFFTAG_STRIPOFFSETS, &offsets));
    ASSERT_TRUE(TIFFGetField(h.get(), TIFFTAG_STRIPBYTECOUNTS, &counts));
    std::fill_n(file.begin() + ptrdiff_t(offsets[2]), counts[2], 0);
  }
  TMemoryReader io(file.data(), file.size());
  THandle handle(io, "r");
  TRGBAReader reader(handle, true);
  std::vector<uint32_t> raster(10 * 16);
  // The first two bands cover exactly the two intact strips, so they must succeed and must leave
  // the handle without a recorded failure.
  EXPECT_TRUE(reader.ReadBand(0, 16, raster.data()));
  EXPECT_TRUE(reader.ReadBand(16, 16, raster.data()));
  EXPECT_FALSE(handle.Failed());
  // This band covers only the damaged third strip, and the failure is also recorded on the handle.
  EXPECT_FALSE(reader.ReadBand(32, 8, raster.data()));
  EXPECT_TRUE(handle.Failed());
}

// ---- strips of the writers

struct StripLayout {
  // Defaulted rows per strip, the number of strips, and the bytes in one decoded row.
  uint32_t rowsPerStrip = 0, strips = 0;
  int64_t scanline = 0;
};
StripLayout StripsOf(const Bytes& file) {
  TMemoryReader io(file.data(), file.size());
  THandle handle(io, "r");
  StripLayout s;
  // A page without a ROWSPERSTRIP tag still gives a value here, namely libtiff's default.
  TIFFGetFieldDefaulted(handle.get(), TIFFTAG_ROWSPERSTRIP, &s.rowsPerStrip);
  s.strips = TIFFNumberOfStrips(handle.get());
  s.scanline = int64_t(TIFFScanlineSize64(handle.get()));
  return s;
}

// Three writers save the same 40-row page at two widths: the image library, the GDI+ layer and the
// TIFF picture. Each file is checked for its strip size and then read back pixel by pixel.
TEST(TiffWriters, EveryWriterPutsStripsOf8To64KilobytesAndThePixelsReadBack) {
  // 6000 pixels a row: 18 KB (RGB) or 24 KB (RGBA) a row, which libtiff's default strip size
  // would put one to a strip; 300 pixels: below 8 KB, libtiff's default as it was.
  imaging::InitializeImaging();
  uintptr_t token = 0;
  gdip::GdiplusStartupInput in;
  ASSERT_EQ(gdip::GdiplusStartup(&token, &in, nullptr), gdip::Ok);
  const std::string dir = vmtest::MakeTempDir("strips");
  auto colour = [](int x, int y) {
    // Alpha is always FF. Red comes from Sample, green is x & 255 and blue is y, so each row and
    // column of the page differs.
    return 0xFF000000u | uint32_t(Sample(x, y, 0)) << 16 | uint32_t(x & 255) << 8 | uint32_t(y);
  };
  for (const int width : {6000, 300}) {
    const int height = 40;
    std::vector<uint32_t> argb(size_t(width) * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) argb[size_t(y) * width + x] = colour(x, y);

    std::vector<std::pair<std::string, Bytes>> files;
    {
      imaging::TImageData img;
      ASSERT_TRUE(imaging::NewImage(width, height, imaging::ifR8G8B8, img));
      auto* p = static_cast<uint8_t*>(img.Bits);
      // Copies the first three bytes of each 32-bit value as they lie in memory.
      for (size_t i = 0; i < argb.size(); ++i) std::memcpy(p + 3 * i, &argb[i], 3);
      const std::string path = dir + "imaging.tif";
      ASSERT_TRUE(imaging::SaveImageToFile(path, img));
      imaging::FreeImage(img);
      const std::string b = vmtest::ReadFile(path);
      files.emplace_back("image library", Bytes(b.begin(), b.end()));
    }
    {
      gdip::GpBitmap* bmp = nullptr;
      // The bitmap is made directly over argb with a stride of 4 bytes per pixel; the 32bppRGB
      // format ignores the top byte.
      ASSERT_EQ(gdip::GdipCreateBitmapFromScan0(width, height, width * 4, gdip::PixelFormat32bppRGB,
                                                reinterpret_cast<uint8_t*>(argb.data()), &bmp),
                gdip::Ok);
      uint32_t n = 0, size = 0;
      gdip::GdipGetImageEncodersSize(&n, &size);
      std::vector<uint8_t> buf(size);
      auto* codecs = reinterpret_cast<gdip::ImageCodecInfo*>(buf.data());
      gdip::GdipGetImageEncoders(n, size, codecs);
      gdip::CLSID tiffEncoder{};
      // tiffEncoder stays all zeros if no encoder with the TIFF format ID is listed.
      for (uint32_t i = 0; i < n; ++i)
        if (codecs[i].FormatID == gdip::ImageFormatTIFF) tiffEncoder = codecs[i].Clsid;
      rtl::TMemoryStream ms;
      ASSERT_EQ(
          gdip::GdipSaveImageToStream(reinterpret_cast<gdip::GpImage*>(bmp), &ms, &tiffEncoder, nullptr),
          gdip::Ok);
      gdip::GdipDisposeImage(reinterpret_cast<gdip::GpImage*>(bmp));
      files.emplace_back("GDI+ layer", Bytes(ms.Memory(), ms.Memory() + ms.Size()));

      vcl::TBitmap bitmap;
      bitmap.SetPixelFormat(vcl::pf24bit);
      bitmap.SetSize(width, height);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          std::memcpy(bitmap.ScanLine(y) + 3 * x, &argb[size_t(y) * width + x], 3);
      vcl::TWICImage picture;
      picture.Assign(&bitmap);
      // The format has to be set before SaveToStream so the picture is written as TIFF.
      picture.SetImageFormat(vcl::wifTiff);
      rtl::TMemoryStream out;
      picture.SaveToStream(out);
      files.emplace_back("TIFF picture", Bytes(out.Memory(), out.Memory() + out.Size()));
    }
    for (const auto& [who, file] : files) {
      SCOPED_TRACE(who + " " + std::to_string(width));
      const StripLayout s = StripsOf(file);
      // Example: 6000 RGB pixels make an 18000-byte row, and 3 rows (54000 bytes) fit in 64 KB
      // while 4 rows (72000) do not; a 24000-byte RGBA row allows 2 rows. At 300 pixels a 900-byte
      // row gives 8192 / 900 = 9 rows.
      const int64_t stripBytes = s.scanline * s.rowsPerStrip;
      // As many rows as fit in 64 KB; short rows as libtiff's default puts them, about 8 KB.
      EXPECT_LE(stripBytes, 64 * 1024);
      if (s.scanline <= 8192) {
        EXPECT_EQ(s.rowsPerStrip, uint32_t(8192 / s.scanline));
      } else {
        EXPECT_GT(stripBytes + s.scanline, 64 * 1024);
      }
      uint32_t w = 0, h = 0;
      const std::vector<uint32_t> pixels = Reference(file, w, h);
      ASSERT_EQ(w, uint32_t(width));
      ASSERT_EQ(h, uint32_t(height));
      for (size_t i = 0; i < pixels.size(); ++i) {
        const uint32_t p = pixels[i], want = argb[i];
        // Only the colour is compared: TIFFGetR, TIFFGetG and TIFFGetB take the channels out of
        // libtiff's packed pixel, and want is masked to its low 24 bits.
        ASSERT_EQ(TIFFGetR(p) << 16 | TIFFGetG(p) << 8 | TIFFGetB(p), want & 0xFFFFFF) << i;
      }
    }
  }
  gdip::GdiplusShutdown(token);
  imaging::FinalizeImaging();
}

// StripRows is asked on a write handle that has only the tags below set and no data written yet.
// Example: 8193 bytes per row gives 7 rows, because 7 x 8193 = 57351 fits in 64 KB but 8 rows
// (65544) would not.
TEST(TiffWriters, StripRowsKeepLongRowsWithinAStripOf64Kilobytes) {
  const struct {
    uint32_t width;
    uint16_t samples, compression;
    uint32_t rows;
  } cases[] = {
      {100, 3, COMPRESSION_LZW, 27},    // 300 bytes a row: libtiff's 8 KB
      {8192, 1, COMPRESSION_NONE, 1},   // exactly 8 KB a row
      {8193, 1, COMPRESSION_NONE, 7},   // just over: as many as fit in 64 KB
      {6000, 3, COMPRESSION_LZW, 3},    // 18000 bytes
      {30000, 3, COMPRESSION_NONE, 1},  // 90000 bytes: one row, more than 64 KB
      {6000, 3, COMPRESSION_JPEG, 16},  // JPEG strips hold whole blocks of rows
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    Bytes out;
    TMemoryWriter io(out);
    THandle handle(io, "w");
    TIFF* t = handle.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, c.width);
    // The u suffix passes the height as the unsigned 32-bit value libtiff's variadic setter reads
    // for this tag. At 1000 rows the page is taller than any expected count.
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1000u);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, c.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, c.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, c.compression);
    EXPECT_EQ(StripRows(t), c.rows);
  }
}

}  // namespace
