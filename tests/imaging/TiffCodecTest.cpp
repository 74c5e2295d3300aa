// The TIFF codec: the layouts it reads (written here with libtiff, tag by tag), what it writes
// (inspected with libtiff), multi-page files, append mode and the error text.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <cmath>
#include <functional>

#include "CodecTestUtil.h"
#include "ImageTestUtil.h"
#include "TestEnv.h"
#include "imaging/ImagingFormats.h"
#include "imaging/ImagingTiff.h"
#include "imaging/ImagingTiffGlue.h"
#include "rtl/SysUtils.h"

using namespace imaging;
using namespace imgtest;

namespace {

// The odd sizes keep edge cases live: a 1-bit row of 19 pixels fills 3 bytes with 5 padding bits,
// and 16-pixel tiles cover 2 x 1 tiles per plane, both clipped at the right and the bottom.
constexpr int W = 19, H = 11;

// Gentle gradients instead of the sharp pattern (for JPEG, which smooths sharp detail away).
bool gSmooth = false;

// Sample s of pixel (x, y) for a given bit depth: distinct in every channel, full range used.
uint32_t Sample(int x, int y, int s, int bits) {
  // Sharp pattern example: pixel (2, 1), sample 0 gives 2*37 + 11 + 5 = 90; the smooth pattern
  // gives 6 + 4 + 10 = 20 for the same pixel, small steps a lossy coder keeps close.
  const uint32_t v = gSmooth ? static_cast<uint32_t>(x * 3 + y * 4 + s * 60 + 10)
                             : static_cast<uint32_t>(x * 37 + y * 11 + s * 71 + 5);
  // The depth picks how v fills the sample: 1 bit is a checkerboard of x + y + s, 8 bits the low
  // byte, 16 bits v * 263 cut to 16 bits, and any other depth (32 here) v * 0x01010101 with
  // wraparound, so v = 5 gives 1315 at 16 bits and 0x05050505 at 32.
  switch (bits) {
    case 1:
      return static_cast<uint32_t>((x + y + s) & 1);
    case 8:
      return v & 255;
    case 16:
      return (v * 263) & 0xFFFF;
    default:
      return v * 0x01010101u;
  }
}
// An 8-bit value over 64 lies in 0 .. 3.984 with at most 8 significant bits, so it is exact both
// as float and as half, and the float tests can compare with EXPECT_EQ.
float FloatSample(int x, int y, int s) { return static_cast<float>(Sample(x, y, s, 8)) / 64.0f; }

// One directory as WriteDirectory spells it; alpha adds an ExtraSamples tag that marks the last
// sample as unassociated alpha.
struct Layout {
  const char* name;
  uint16_t photometric, bits, samples, sampleFormat, compression, planar;
  int tile;  // 0: strips
  bool alpha;
};

// Owns one libtiff handle on a temporary file and closes it at the latest in the destructor;
// Inspect uses it only for its path.
struct TiffFile {
  std::string path;
  TIFF* tif = nullptr;
  // tif stays null when TIFFOpen fails; Bytes and the destructor both check for that.
  explicit TiffFile(const char* mode) {
    path = vmtest::MakeTempDir("tif") + "t.tif";
    tif = TIFFOpen(path.c_str(), mode);
  }
  // Closing first makes libtiff finish writing the file before it is read back; exchange leaves
  // tif null so the destructor does not close it a second time.
  std::string Bytes() {
    if (tif) TIFFClose(std::exchange(tif, nullptr));
    return vmtest::ReadFile(path);
  }
  ~TiffFile() {
    if (tif) TIFFClose(tif);
  }
};

// One directory of the layout, every sample from Sample()/FloatSample().
void WriteDirectory(TIFF* t, const Layout& l) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, W);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, H);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, l.bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, l.samples);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, l.sampleFormat);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, l.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, l.planar);
  TIFFSetField(t, TIFFTAG_COMPRESSION, l.compression);
  // One ExtraSamples value of unassociated alpha labels the last of the samples; layouts without
  // alpha write no such tag.
  if (l.alpha) {
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  // With JPEGCOLORMODE_RGB, libtiff's JPEG coder takes the RGB rows that fill() produces and does
  // the YCbCr conversion itself.
  if (l.compression == COMPRESSION_JPEG && l.photometric == PHOTOMETRIC_YCBCR)
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  // Colormap entries are 16-bit; only their high bytes matter to the palette test, which expects R
  // = i, G = 255 - i and B = i * 3 & 255 (for i = 1 that is 1, 254, 3), since r = i * 257 has high
  // byte i.
  if (l.photometric == PHOTOMETRIC_PALETTE) {
    std::vector<uint16_t> r(256), g(256), b(256);
    for (int i = 0; i < 256; ++i) {
      r[i] = static_cast<uint16_t>(i * 257);
      g[i] = static_cast<uint16_t>((255 - i) << 8 | 0x7F);
      b[i] = static_cast<uint16_t>((i * 3 & 255) << 8);
    }
    TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  }
  // Separate planes hold one sample per pixel each (RGBA gives 4 planes of 1); contiguous data is
  // one plane with all samples interleaved, so plane + k below is the TIFF sample index in both
  // cases.
  const bool fp = l.sampleFormat == SAMPLEFORMAT_IEEEFP;
  const int planes = l.planar == PLANARCONFIG_SEPARATE ? l.samples : 1;
  const int perPixel = l.planar == PLANARCONFIG_SEPARATE ? 1 : l.samples;
  // Fills buf with the w x h block whose top-left pixel is (x0, y0) in the given plane, row after
  // row, in the host's native order that libtiff's write calls take.
  auto fill = [&](std::vector<uint8_t>& buf, int x0, int y0, int w, int h, int plane) {
    // Rows are rounded up to whole bytes: 19 pixels of 1 bit take (19 + 7) / 8 = 3 bytes, a
    // 16-pixel tile row of 3 samples at 16 bits takes 96.
    const int64_t rowBytes = (static_cast<int64_t>(w) * perPixel * l.bits + 7) / 8;
    // Zero-filling matters twice: 1-bit samples are only ever OR-ed in, and tile parts outside the
    // image are never written.
    buf.assign(static_cast<size_t>(rowBytes * h), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < perPixel; ++k) {
          const int s = plane + k, px = x0 + x, py = y0 + y;
          // An edge tile at x = 16 spans columns 16 .. 31 but only 16 .. 18 lie inside; the rest
          // stays zero.
          if (px >= W || py >= H) continue;
          uint8_t* row = buf.data() + rowBytes * y;
          const int64_t i = static_cast<int64_t>(x) * perPixel + k;
          // 1-bit samples go most significant bit first, sample i of the row at bit 7 - i % 8 of
          // byte i / 8.
          if (l.bits == 1) {
            if (Sample(px, py, s, 1)) row[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
          } else if (fp && l.bits == 32) {
            const float f = FloatSample(px, py, s);
            std::memcpy(row + i * 4, &f, 4);
          } else if (fp && l.bits == 16) {
            const uint16_t hf = FloatToHalf(FloatSample(px, py, s));
            std::memcpy(row + i * 2, &hf, 2);
          } else {
            const uint32_t v = Sample(px, py, s, l.bits);
            // On a little-endian host the first bits / 8 bytes of v are its low-order ones, which
            // Sample already limited to the depth.
            std::memcpy(row + i * (l.bits / 8), &v, static_cast<size_t>(l.bits / 8));
          }
        }
  };
  std::vector<uint8_t> buf;
  // Tiles go plane by plane, then by rows and columns of tiles, each written at its top-left
  // pixel; a 19 x 11 page of 16-pixel tiles takes 2 tiles per plane.
  if (l.tile) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, l.tile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, l.tile);
    for (int p = 0; p < planes; ++p)
      for (int y = 0; y < H; y += l.tile)
        for (int x = 0; x < W; x += l.tile) {
          fill(buf, x, y, l.tile, l.tile, p);
          ASSERT_GE(TIFFWriteTile(t, buf.data(), static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0,
                                  static_cast<uint16_t>(p)),
                    0);
        }
  } else {
    // JPEG pages take 16 rows per strip, so all 11 rows fit one strip; the others take 4, giving
    // strips of 4, 4 and 3 rows.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, l.compression == COMPRESSION_JPEG ? 16 : 4);
    // Every row of one plane is written before any row of the next, the order the nested loops
    // give.
    for (int p = 0; p < planes; ++p)
      for (int y = 0; y < H; ++y) {
        fill(buf, 0, y, W, 1, p);
        ASSERT_GE(TIFFWriteScanline(t, buf.data(), static_cast<uint32_t>(y), static_cast<uint16_t>(p)), 0);
      }
  }
  // Ending the directory here lets the next call start a new page in the same file, which MakeTiff
  // and the multi-page tests rely on.
  ASSERT_TRUE(TIFFWriteDirectory(t));
}

// Writes pages identical directories and returns the finished file's bytes.
std::string MakeTiff(const Layout& l, int pages = 1) {
  TiffFile f("w");
  for (int i = 0; i < pages; ++i) WriteDirectory(f.tif, l);
  return f.Bytes();
}

// The value the codec must hold for channel c (0 blue .. 3 alpha) of a native image.
uint32_t ExpectedNative(const Layout& l, int x, int y, int c, int channels) {
  // Channel c counts in memory order, blue first: for RGB layouts c 0, 1, 2, 3 come from TIFF
  // samples 2, 1, 0, 3; for grey, c 0 is sample 0 and any later channel is the last sample, the
  // alpha of a two-channel image.
  int s;
  if (l.photometric == PHOTOMETRIC_RGB)
    s = c == 3 ? 3 : 2 - c;  // blue first in memory
  else
    s = c == 0 ? 0 : channels - 1;
  uint32_t v = Sample(x, y, s, l.bits);
  // White-is-zero grey is inverted to black-is-zero, its alpha is not: an 8-bit sample of 5 must
  // read back as 250.
  if (l.photometric == PHOTOMETRIC_MINISWHITE && !(channels == 2 && c == 1)) {
    // At 32 bits the mask is spelled out, because 1u << 32 is undefined.
    const uint32_t mask = l.bits == 32 ? 0xFFFFFFFFu : (1u << l.bits) - 1;
    v = ~v & mask;
  }
  return v;
}

// codec() looks up the registered TIFF format object, whose options and metadata the tests then
// read and change.
struct TiffCodec : CodecFixture {
  TTiffFileFormat& codec() { return *FindImageFileFormatByClass<TTiffFileFormat>(); }
};

}  // namespace

// "MM" and "II" open big- and little-endian classic TIFF with the number 42; the number 43 of
// BigTIFF and a header cut to 3 bytes must both be refused.
TEST_F(TiffCodec, RecognisesBothByteOrdersButNotBigTiff) {
  struct Case {
    std::string bytes;
    bool ok;
  } cases[] = {{std::string("MM\0*\0\0\0\x08", 8), true},
               {std::string("II*\0\x08\0\0\0", 8), true},
               {std::string("II+\0\x08\0\0\0", 8), false},
               {std::string("II*", 3), false}};
  for (const Case& c : cases) EXPECT_EQ(TestBytes(codec(), c.bytes), c.ok);
}

// The header's offset 0x0E = 14 is the 8 header bytes plus the 6 pixel bytes, so the directory
// starts right after the strip.
TEST_F(TiffCodec, ReadsAHandSpelledBigEndianFile) {
  // 2 x 1 RGB, one uncompressed strip at offset 8, IFD after it.
  std::string f("MM\0*\0\0\0\x0E", 8);
  f += std::string("\x10\x20\x30\x40\x50\x60", 6);
  // Builds a 12-byte big-endian directory entry: tag, type, count, then a value field where a
  // single SHORT sits in the first two bytes with two zero bytes after it and a LONG fills all
  // four.
  auto entry = [](int tag, int type, int count, uint32_t value) {
    std::string e;
    e += static_cast<char>(tag >> 8);
    e += static_cast<char>(tag);
    e += static_cast<char>(0);
    e += static_cast<char>(type);
    for (int k = 3; k >= 0; --k) e += static_cast<char>(count >> (8 * k));
    if (type == 3 && count == 1) {
      e += static_cast<char>(value >> 8);
      e += static_cast<char>(value);
      e += std::string(2, '\0');
    } else {
      for (int k = 3; k >= 0; --k) e += static_cast<char>(value >> (8 * k));
    }
    return e;
  };
  // Nine entries in rising tag order: width 2, height 1, 8 bits, no compression, RGB, strip at
  // offset 8, 3 samples, 1 row per strip, 6 strip bytes; the four zero bytes after them end the
  // chain of directories.
  std::string ifd = std::string("\0\x09", 2) + entry(256, 3, 1, 2) + entry(257, 3, 1, 1) +
                    entry(258, 3, 1, 8) + entry(259, 3, 1, 1) + entry(262, 3, 1, 2) + entry(273, 4, 1, 8) +
                    entry(277, 3, 1, 3) + entry(278, 3, 1, 1) + entry(279, 4, 1, 6) + std::string(4, '\0');
  // BitsPerSample with one value stands for all three samples.
  f += ifd;
  Images img;
  ASSERT_TRUE(LoadBytes(codec(), f, img));
  ASSERT_EQ(img[0].Format, ifR8G8B8);
  // The two pixels 10 20 30 and 40 50 60 (hex) come back blue first in memory.
  EXPECT_EQ(BytesOf(img[0]), B({0x30, 0x20, 0x10, 0x60, 0x50, 0x40}));
}

TEST_F(TiffCodec, ReadsNativeLayoutsExactly) {
  const Layout cases[] = {
      {"rgb8 none", PHOTOMETRIC_RGB, 8, 3, SAMPLEFORMAT_UINT, COMPRESSION_NONE, PLANARCONFIG_CONTIG, 0,
       false},
      {"rgb8 lzw", PHOTOMETRIC_RGB, 8, 3, SAMPLEFORMAT_UINT, COMPRESSION_LZW, PLANARCONFIG_CONTIG, 0, false},
      {"rgba8 deflate", PHOTOMETRIC_RGB, 8, 4, SAMPLEFORMAT_UINT, COMPRESSION_ADOBE_DEFLATE,
       PLANARCONFIG_CONTIG, 0, true},
      {"rgb16 packbits", PHOTOMETRIC_RGB, 16, 3, SAMPLEFORMAT_UINT, COMPRESSION_PACKBITS, PLANARCONFIG_CONTIG,
       0, false},
      {"rgba16 lzw", PHOTOMETRIC_RGB, 16, 4, SAMPLEFORMAT_UINT, COMPRESSION_LZW, PLANARCONFIG_CONTIG, 0,
       true},
      {"grey8", PHOTOMETRIC_MINISBLACK, 8, 1, SAMPLEFORMAT_UINT, COMPRESSION_LZW, PLANARCONFIG_CONTIG, 0,
       false},
      {"grey8 white is zero", PHOTOMETRIC_MINISWHITE, 8, 1, SAMPLEFORMAT_UINT, COMPRESSION_NONE,
       PLANARCONFIG_CONTIG, 0, false},
      {"grey alpha 8 white is zero", PHOTOMETRIC_MINISWHITE, 8, 2, SAMPLEFORMAT_UINT, COMPRESSION_NONE,
       PLANARCONFIG_CONTIG, 0, true},
      {"grey16", PHOTOMETRIC_MINISBLACK, 16, 1, SAMPLEFORMAT_UINT, COMPRESSION_ADOBE_DEFLATE,
       PLANARCONFIG_CONTIG, 0, false},
      {"grey alpha 16", PHOTOMETRIC_MINISBLACK, 16, 2, SAMPLEFORMAT_UINT, COMPRESSION_NONE,
       PLANARCONFIG_CONTIG, 0, true},
      {"grey32", PHOTOMETRIC_MINISBLACK, 32, 1, SAMPLEFORMAT_UINT, COMPRESSION_LZW, PLANARCONFIG_CONTIG, 0,
       false},
      {"bilevel g4", PHOTOMETRIC_MINISBLACK, 1, 1, SAMPLEFORMAT_UINT, COMPRESSION_CCITTFAX4,
       PLANARCONFIG_CONTIG, 0, false},
      {"bilevel white is zero", PHOTOMETRIC_MINISWHITE, 1, 1, SAMPLEFORMAT_UINT, COMPRESSION_NONE,
       PLANARCONFIG_CONTIG, 0, false},
      // Tiles and separate planes keep their samples too (clipped tiles at the right and bottom).
      {"rgb8 tiles lzw", PHOTOMETRIC_RGB, 8, 3, SAMPLEFORMAT_UINT, COMPRESSION_LZW, PLANARCONFIG_CONTIG, 16,
       false},
      {"grey8 tiles", PHOTOMETRIC_MINISBLACK, 8, 1, SAMPLEFORMAT_UINT, COMPRESSION_NONE, PLANARCONFIG_CONTIG,
       16, false},
      {"rgba8 separate planes", PHOTOMETRIC_RGB, 8, 4, SAMPLEFORMAT_UINT, COMPRESSION_NONE,
       PLANARCONFIG_SEPARATE, 0, true},
      {"rgba16 separate tiles", PHOTOMETRIC_RGB, 16, 4, SAMPLEFORMAT_UINT, COMPRESSION_LZW,
       PLANARCONFIG_SEPARATE, 16, true},
      {"bilevel tiles", PHOTOMETRIC_MINISBLACK, 1, 1, SAMPLEFORMAT_UINT, COMPRESSION_NONE,
       PLANARCONFIG_CONTIG, 16, false},
  };
  // Parallel to cases, entry for entry: both arrays hold 18 layouts in the same order.
  const TImageFormat want[] = {ifR8G8B8, ifR8G8B8,  ifA8R8G8B8, ifR16G16B16, ifA16R16G16B16, ifGray8,
                               ifGray8,  ifA8Gray8, ifGray16,   ifA16Gray16, ifGray32,       ifBinary,
                               ifBinary, ifR8G8B8,  ifGray8,    ifA8R8G8B8,  ifA16R16G16B16, ifBinary};
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Layout& l = cases[k];
    Images img;
    ASSERT_TRUE(LoadBytes(codec(), MakeTiff(l), img)) << l.name;
    ASSERT_EQ(img[0].Format, want[k]) << l.name;
    const auto* bits = static_cast<const uint8_t*>(img[0].Bits);
    if (want[k] == ifBinary) {
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          // Rows of ifBinary are packed most significant bit first in (W + 7) / 8 = 3 bytes; a set
          // bit is white, so for white-is-zero files the bit is the inverse of the stored sample.
          const bool set = (bits[y * ((W + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
          ASSERT_EQ(set, Sample(x, y, 0, 1) != (l.photometric == PHOTOMETRIC_MINISWHITE)) << l.name;
        }
      continue;
    }
    // Bytes per channel: 8 / 4 = 2 for ifA16R16G16B16, 1 for ifA8Gray8, 4 for ifGray32.
    PImageFormatInfo info = FormatInfo(want[k]);
    const int bpc = info->BytesPerPixel / info->ChannelCount;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        for (int c = 0; c < info->ChannelCount; ++c) {
          uint32_t got = 0;
          // got starts at zero, so copying 1 or 2 bytes on a little-endian host leaves just that
          // channel's value.
          std::memcpy(&got, bits + (y * W + x) * info->BytesPerPixel + c * bpc, static_cast<size_t>(bpc));
          ASSERT_EQ(got, ExpectedNative(l, x, y, c, info->ChannelCount))
              << l.name << " " << x << "," << y << " c" << c;
        }
  }
}

TEST_F(TiffCodec, PagesOfStripsAndOfUncompressedTilesInOneFile) {
  // Strips are read piece by piece from the input, uncompressed tiles only from the whole input
  // in memory: a file with both reads every page exactly, in either order.
  const Layout strips{"grey8 lzw strips", PHOTOMETRIC_MINISBLACK, 8, 1,    SAMPLEFORMAT_UINT,
                      COMPRESSION_LZW,    PLANARCONFIG_CONTIG,    0, false};
  const Layout tiles{"grey8 plain tiles", PHOTOMETRIC_MINISBLACK, 8,  1,    SAMPLEFORMAT_UINT,
                     COMPRESSION_NONE,    PLANARCONFIG_CONTIG,    16, false};
  // Both orders run, strip page first and tile page first.
  for (const auto& order :
       {std::array<const Layout*, 2>{&strips, &tiles}, std::array<const Layout*, 2>{&tiles, &strips}}) {
    TiffFile f("w");
    for (const Layout* l : order) WriteDirectory(f.tif, *l);
    Images img;
    ASSERT_TRUE(LoadBytes(codec(), f.Bytes(), img)) << order[0]->name;
    ASSERT_EQ(img.size(), 2u);
    for (size_t page = 0; page < 2; ++page) {
      const auto* bits = static_cast<const uint8_t*>(img[page].Bits);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          ASSERT_EQ(bits[y * W + x], ExpectedNative(*order[page], x, y, 0, 1))
              << order[page]->name << " " << x << "," << y;
    }
  }
}

TEST_F(TiffCodec, ReadsFloatAndPaletteLayouts) {
  {
    Images img;
    ASSERT_TRUE(LoadBytes(codec(),
                          MakeTiff({"f32", PHOTOMETRIC_MINISBLACK, 32, 1, SAMPLEFORMAT_IEEEFP,
                                    COMPRESSION_LZW, PLANARCONFIG_CONTIG, 0, false}),
                          img));
    ASSERT_EQ(img[0].Format, ifR32F);
    // Index W + 3 is pixel (3, 1) of the single channel.
    EXPECT_EQ(static_cast<const float*>(img[0].Bits)[W + 3], FloatSample(3, 1, 0));
  }
  {
    Images img;
    ASSERT_TRUE(LoadBytes(codec(),
                          MakeTiff({"f16", PHOTOMETRIC_MINISBLACK, 16, 1, SAMPLEFORMAT_IEEEFP,
                                    COMPRESSION_NONE, PLANARCONFIG_CONTIG, 0, false}),
                          img));
    ASSERT_EQ(img[0].Format, ifR16F);
    // Compares half bit patterns, exact because FloatSample values fit a half.
    EXPECT_EQ(static_cast<const uint16_t*>(img[0].Bits)[W + 3], FloatToHalf(FloatSample(3, 1, 0)));
  }
  {
    Images img;
    ASSERT_TRUE(LoadBytes(codec(),
                          MakeTiff({"rgba f32", PHOTOMETRIC_RGB, 32, 4, SAMPLEFORMAT_IEEEFP, COMPRESSION_NONE,
                                    PLANARCONFIG_CONTIG, 0, true}),
                          img));
    ASSERT_EQ(img[0].Format, ifA32R32G32B32F);
    // Pixel (5, 2) of four floats each: p[0] is TIFF sample 2 (blue), p[2] sample 0 (red), p[3]
    // sample 3 (alpha).
    const float* p = static_cast<const float*>(img[0].Bits) + (2 * W + 5) * 4;
    EXPECT_EQ(p[0], FloatSample(5, 2, 2));  // blue first
    EXPECT_EQ(p[2], FloatSample(5, 2, 0));
    EXPECT_EQ(p[3], FloatSample(5, 2, 3));
  }
  {
    Images img;
    ASSERT_TRUE(LoadBytes(codec(),
                          MakeTiff({"rgb f32", PHOTOMETRIC_RGB, 32, 3, SAMPLEFORMAT_IEEEFP, COMPRESSION_LZW,
                                    PLANARCONFIG_CONTIG, 0, false}),
                          img));
    ASSERT_EQ(img[0].Format, ifR32G32B32F);
    const float* p = static_cast<const float*>(img[0].Bits) + (2 * W + 5) * 3;
    EXPECT_EQ(p[0], FloatSample(5, 2, 2));  // blue first
    EXPECT_EQ(p[1], FloatSample(5, 2, 1));
    EXPECT_EQ(p[2], FloatSample(5, 2, 0));
  }
  {
    Images img;
    ASSERT_TRUE(LoadBytes(codec(),
                          MakeTiff({"palette", PHOTOMETRIC_PALETTE, 8, 1, SAMPLEFORMAT_UINT, COMPRESSION_LZW,
                                    PLANARCONFIG_CONTIG, 0, false}),
                          img));
    ASSERT_EQ(img[0].Format, ifIndex8);
    // Pixel (3, 1) holds index 3 * 37 + 11 + 5 = 127.
    EXPECT_EQ(static_cast<const uint8_t*>(img[0].Bits)[W + 3], Sample(3, 1, 0, 8));
    // Each palette entry is the high bytes of WriteDirectory's colormap with alpha 255: i = 128
    // gives R 128, G 127, B 384 & 255 = 128.
    for (int i : {0, 1, 128, 255})
      EXPECT_EQ(img[0].Palette[i].Color, Color32(255, static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                                 static_cast<uint8_t>(i * 3 & 255))
                                             .Color);
  }
}

TEST_F(TiffCodec, LayoutsWithoutANativeFormatGoThroughTheRgbaReader) {
  const Layout cases[] = {
      {"ycbcr jpeg", PHOTOMETRIC_YCBCR, 8, 3, SAMPLEFORMAT_UINT, COMPRESSION_JPEG, PLANARCONFIG_CONTIG, 0,
       false},
  };
  for (const Layout& l : cases) {
    const bool lossy = l.compression == COMPRESSION_JPEG;
    // gSmooth is set before MakeTiff writes the file and stays set while the samples are compared,
    // so both sides use the same gentle pattern.
    gSmooth = lossy;
    Images img;
    ASSERT_TRUE(LoadBytes(codec(), MakeTiff(l), img)) << l.name;
    ASSERT_EQ(img[0].Format, ifA8R8G8B8) << l.name;
    int worst = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const TColor32Rec c = Color32(ArgbAt(img[0], x, y));
        const bool grey = l.samples == 1;
        const int r = static_cast<int>(Sample(x, y, 0, 8)),
                  g = grey ? r : static_cast<int>(Sample(x, y, 1, 8)),
                  b = grey ? r : static_cast<int>(Sample(x, y, 2, 8));
        // worst keeps the largest error of any channel over all pixels.
        worst = std::max({worst, std::abs(c.R - r), std::abs(c.G - g), std::abs(c.B - b)});
        ASSERT_EQ(c.A, 255) << l.name;
      }
    // JPEG may stray by up to 12 per channel; any lossless layout in the list must match exactly.
    if (lossy)
      EXPECT_LE(worst, 12) << l.name;
    else
      EXPECT_EQ(worst, 0) << l.name;
  }
}

TEST_F(TiffCodec, PagesResolutionAndTheFirstImageFlag) {
  TiffFile f("w");
  for (int page = 0; page < 3; ++page) {
    const uint16_t unit = page == 0 ? RESUNIT_INCH : page == 1 ? RESUNIT_CENTIMETER : RESUNIT_NONE;
    TIFFSetField(f.tif, TIFFTAG_RESOLUTIONUNIT, unit);
    TIFFSetField(f.tif, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(f.tif, TIFFTAG_YRESOLUTION, 150.0f);
    WriteDirectory(f.tif, {"grey", PHOTOMETRIC_MINISBLACK, 8, 1, SAMPLEFORMAT_UINT, COMPRESSION_LZW,
                           PLANARCONFIG_CONTIG, 0, false});
  }
  const std::string file = f.Bytes();
  Images img;
  ASSERT_TRUE(LoadBytes(codec(), file, img));
  ASSERT_EQ(img.size(), 3u);
  float x = 0, y = 0;
  TMetadata& m = codec().Metadata();
  // Page 0 at 300 and 150 dpi: 25400 / 300 = 84.67 and 25400 / 150 = 169.33 micrometres per pixel.
  ASSERT_TRUE(m.GetPhysicalPixelSize(ruSizeInMicroMeters, x, y, false, 0));
  EXPECT_NEAR(x, 84.67, 0.01);
  EXPECT_NEAR(y, 169.33, 0.01);
  // Page 1 carries centimetres, so 300 comes back unchanged as dots per centimetre.
  ASSERT_TRUE(m.GetPhysicalPixelSize(ruDpcm, x, y, false, 1));
  EXPECT_NEAR(x, 300, 0.01);
  // Page 2 has no unit, so no physical size is reported.
  EXPECT_FALSE(m.GetPhysicalPixelSize(ruDpi, x, y, false, 2));
  // The extra true loads just the first page of the same file.
  ASSERT_TRUE(LoadBytes(codec(), file, img, true));
  EXPECT_EQ(img.size(), 1u);
}

namespace {

// pages little-endian pages of 2 x 2 grey, spelled out: page i holds the bytes i, i >> 8, 7, 9.
// When brokenAt is a page number, the directory before it points past the end of the file.
std::string ManyPages(int pages, int brokenAt = -1) {
  // Little-endian header whose first directory starts at offset 8, right after it.
  std::string f("II*\0", 4);
  auto put16 = [&](uint32_t v) { f += {static_cast<char>(v), static_cast<char>(v >> 8)}; };
  auto put32 = [&](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  // 118 bytes per page: the entry count, nine 12-byte entries, the next-directory offset and four
  // pixel bytes, which StripOffsets (at + kPage - 4) points to.
  constexpr uint32_t kPage = 2 + 9 * 12 + 4 + 4;  // entries, next offset, pixels
  put32(8);
  for (int i = 0; i < pages; ++i) {
    const uint32_t at = static_cast<uint32_t>(f.size());
    put16(9);
    const uint32_t tags[9][3] = {{256, 3, 2}, {257, 3, 2}, {258, 3, 8},
                                 {259, 3, 1}, {262, 3, 1}, {273, 4, at + kPage - 4},
                                 {277, 3, 1}, {278, 3, 2}, {279, 4, 4}};
    for (const auto& t : tags) {
      put16(t[0]);
      put16(t[1]);
      put32(1);
      put32(t[2]);
    }
    const bool last = i + 1 == pages;
    // The last page ends the chain; with ManyPages(6, 4), page 3 links past the end, so only pages
    // 0 .. 3 can be found.
    put32(last ? 0 : i + 1 == brokenAt ? 0x7FFFFFF0u : at + kPage);
    // The first two pixel bytes hold the page number, so pages up to 65535 can be told apart.
    f += {static_cast<char>(i), static_cast<char>(i >> 8), 7, 9};
  }
  return f;
}

}  // namespace

TEST_F(TiffCodec, TenThousandPagesLoadInOrderAndABrokenLinkKeepsThePagesBeforeIt) {
  // Each page is found from the one before it: the load takes as long as the file, not the square
  // of its pages (bench/imaging times it).
  Images img;
  ASSERT_TRUE(LoadBytes(codec(), ManyPages(10000), img));
  ASSERT_EQ(img.size(), 10000u);
  for (int page : {0, 1, 4999, 9999}) {
    const auto* b = static_cast<const uint8_t*>(img[static_cast<size_t>(page)].Bits);
    // The low and high bytes rebuild the page number: page 4999 stores 135 and 19.
    EXPECT_EQ(b[0] | b[1] << 8, page);
    EXPECT_EQ(b[3], 9);
  }
  ASSERT_TRUE(LoadBytes(codec(), ManyPages(10000), img, true));
  EXPECT_EQ(img.size(), 1u);
  // Four pages survive the broken link, the last of them page 3.
  ASSERT_TRUE(LoadBytes(codec(), ManyPages(6, 4), img));
  ASSERT_EQ(img.size(), 4u);
  EXPECT_EQ(static_cast<const uint8_t*>(img[3].Bits)[0], 3);
}

TEST_F(TiffCodec, UnreadableDataIsAnErrorWithLibtiffsText) {
  // The strip offset points past the end: not one row can be read, so the load must fail and
  // never report an empty image as loaded.
  std::string file = MakeTiff(
      {"rgb8", PHOTOMETRIC_RGB, 8, 3, SAMPLEFORMAT_UINT, COMPRESSION_NONE, PLANARCONFIG_CONTIG, 0, false});
  {
    // Little-endian classic layout: patch every entry of the StripOffsets array.
    auto u16 = [&](size_t at) {
      // Reads little-endian values straight from the bytes, as libtiff writes them on such a host.
      return static_cast<uint32_t>(static_cast<uint8_t>(file[at]) | static_cast<uint8_t>(file[at + 1]) << 8);
    };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    // The first directory's offset stands in bytes 4 .. 7; entries follow its 2-byte count at 12
    // bytes each.
    const size_t ifd = u32(4);
    for (uint32_t e = 0, n = u16(ifd); e < n; ++e) {
      const size_t entry = ifd + 2 + 12 * e;
      if (u16(entry) != TIFFTAG_STRIPOFFSETS) continue;
      const uint32_t count = u32(entry + 4);
      ASSERT_EQ(u16(entry + 2), TIFF_LONG);
      // One value sits inline in the entry; more than one live at the offset the entry holds, as
      // with the 3 strips of 11 rows at 4 rows per strip here.
      const size_t values = count == 1 ? entry + 8 : u32(entry + 8);
      for (uint32_t k = 0; k < count; ++k) file.replace(values + 4 * k, 4, std::string("\0\xFF\xFF\x7F", 4));
    }
  }
  Images img;
  // The load must throw; a false return or a true one both end at FAIL().
  try {
    LoadBytes(codec(), file, img);
    FAIL() << "loaded";
  } catch (const EImagingError& e) {
    // The thrown message must carry libtiff's own error text, which must be real text of the form
    // "module: message".
    EXPECT_NE(std::string(e.Message()).find(TiffErrorText()), std::string::npos) << e.Message();
    EXPECT_NE(TiffErrorText(), "None");
    EXPECT_NE(TiffErrorText().find(": "), std::string::npos);
  }
  // A file libtiff refuses to open is a plain failure.
  EXPECT_FALSE(LoadBytes(codec(), std::string("II*\0\xFF\xFF\xFF\x7F", 8), img));
}

namespace {

// Fields stay zero for tags that are absent or when the bytes cannot be opened at all.
struct SavedTags {
  uint16_t compression = 0, photometric = 0, bits = 0, samples = 0, sampleFormat = 0, extraCount = 0,
           unit = 0;
  float xres = 0;
  int pages = 0;
};
// Writes the bytes to the temporary path and reads the first directory's tags back with libtiff,
// plus the number of directories.
SavedTags Inspect(const std::string& bytes) {
  TiffFile f("r");
  vmtest::WriteFile(f.path, bytes);
  SavedTags s;
  TIFF* t = TIFFOpen(f.path.c_str(), "r");
  // An unopenable file returns all zeros, so the caller's comparisons fail instead of crashing.
  if (!t) return s;
  TIFFGetField(t, TIFFTAG_COMPRESSION, &s.compression);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &s.photometric);
  // The defaulted getters give libtiff's default value when a tag is missing, such as an
  // ExtraSamples count of 0.
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &s.bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &s.samples);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &s.sampleFormat);
  uint16_t* extra = nullptr;
  TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &s.extraCount, &extra);
  TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &s.unit);
  TIFFGetField(t, TIFFTAG_XRESOLUTION, &s.xres);
  s.pages = TIFFNumberOfDirectories(t);
  TIFFClose(t);
  return s;
}

// Every byte i gets i * 7 + i / 13, wrapping at 256 (byte 20 gets 141), so no two neighbouring
// bytes repeat a simple pattern.
TImageData Pattern(TImageFormat f, int w = W, int h = H) {
  TImageData img;
  NewImage(w, h, f, img);
  auto* p = static_cast<uint8_t*>(img.Bits);
  for (int32_t i = 0; i < img.Size; ++i) p[i] = static_cast<uint8_t>(i * 7 + i / 13);
  // Float formats are rewritten with finite values: halves of i % 97, floats of (i % 97) / 3.
  if (FormatInfo(f)->IsFloatingPoint) {
    // Finite values only, so that comparisons are meaningful.
    if (f == ifR16F || f == ifA16R16G16B16F)
      for (int32_t i = 0; i < img.Size / 2; ++i)
        static_cast<uint16_t*>(img.Bits)[i] = FloatToHalf(static_cast<float>(i % 97));
    else
      for (int32_t i = 0; i < img.Size / 4; ++i)
        static_cast<float*>(img.Bits)[i] = static_cast<float>(i % 97) / 3;
  }
  // Clears the unused low bits of each row's last byte: 19 % 8 = 3 leaves mask 0xE0; a width that
  // is a multiple of 8 keeps the whole byte.
  if (f == ifBinary)  // the padding bits of a row are not image data
    for (int y = 0; y < h; ++y)
      p[y * ((w + 7) / 8) + (w + 7) / 8 - 1] &= static_cast<uint8_t>(0xFF << ((8 - w % 8) % 8));
  // Palette formats get entries of alpha 255, R i, G i / 2, B 9.
  if (img.Palette)
    for (int i = 0; i < 256; ++i)
      img.Palette[i] = Color32(255, static_cast<uint8_t>(i), static_cast<uint8_t>(i / 2), 9);
  return img;
}

}  // namespace

// Choices 0 .. 3 must give no compression, LZW, PackBits and Deflate for all 15 formats; a binary
// image saved with any compression takes CCITT Group 4 instead.
TEST_F(TiffCodec, SavesEverySavableFormatLosslessly) {
  const TImageFormat formats[] = {ifIndex8,    ifGray8,         ifA8Gray8,  ifGray16,        ifGray32,
                                  ifA16Gray16, ifR8G8B8,        ifA8R8G8B8, ifR16G16B16,     ifA16R16G16B16,
                                  ifR32F,      ifA32R32G32B32F, ifR16F,     ifA16R16G16B16F, ifBinary};
  for (int choice : {0, 1, 2, 3}) {
    SetOption(OptTiffCompression, choice);
    for (TImageFormat f : formats) {
      TImageData src = Pattern(f);
      ScopedImage own(src);
      // The copy taken before saving checks both that saving leaves the caller's pixels alone and
      // that the round trip is exact.
      const std::vector<uint8_t> before = BytesOf(src);
      bool ok = false;
      const std::string file = SaveBytes(codec(), {src}, &ok);
      ASSERT_TRUE(ok) << GetFormatName(f) << " choice " << choice;
      EXPECT_EQ(BytesOf(src), before) << "caller's image changed";
      const SavedTags tags = Inspect(file);
      const uint16_t wantCompression[] = {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_PACKBITS,
                                          COMPRESSION_DEFLATE};
      EXPECT_EQ(tags.compression,
                f == ifBinary && choice != 0 ? COMPRESSION_CCITTFAX4 : wantCompression[choice])
          << GetFormatName(f);
      // Exactly one extra sample is written for formats with alpha and none otherwise.
      EXPECT_EQ(tags.extraCount, FormatInfo(f)->HasAlphaChannel ? 1 : 0) << GetFormatName(f);
      Images back;
      ASSERT_TRUE(LoadBytes(codec(), file, back)) << GetFormatName(f);
      ASSERT_EQ(back[0].Format, f) << GetFormatName(f);
      EXPECT_EQ(BytesOf(back[0]), before) << GetFormatName(f) << " choice " << choice;
      if (f == ifIndex8) {
        for (int i = 0; i < 256; ++i) ASSERT_EQ(back[0].Palette[i].Color, src.Palette[i].Color);
      }
    }
  }
}

// Choice 4 gives JPEG only for 8-bit grey and RGB and LZW for the others; choices 5, 9 and -1 fall
// back to LZW.
TEST_F(TiffCodec, CompressionFallbacksAndJpegQuality) {
  struct Case {
    int choice;
    TImageFormat format;
    uint16_t compression;
  } cases[] = {
      {4, ifR16G16B16, COMPRESSION_LZW},    {4, ifGray8, COMPRESSION_JPEG},  {4, ifR8G8B8, COMPRESSION_JPEG},
      {4, ifIndex8, COMPRESSION_LZW},       {4, ifA8Gray8, COMPRESSION_LZW}, {5, ifGray8, COMPRESSION_LZW},
      {1, ifBinary, COMPRESSION_CCITTFAX4}, {9, ifGray8, COMPRESSION_LZW},   {-1, ifGray8, COMPRESSION_LZW}};
  for (const Case& c : cases) {
    SetOption(OptTiffCompression, c.choice);
    TImageData src = Pattern(c.format, 64, 64);
    ScopedImage own(src);
    bool ok = false;
    const std::string file = SaveBytes(codec(), {src}, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Inspect(file).compression, c.compression) << c.choice << " " << GetFormatName(c.format);
  }
  // The quality reaches libtiff's JPEG coder.
  SetOption(OptTiffCompression, 4);
  TImageData src = Pattern(ifGray8, 64, 64);
  ScopedImage own(src);
  // The same image is saved at quality 10 and then 95; more than twice the size at 95 shows the
  // option reached the coder.
  SetOption(OptTiffJpegQuality, 10);
  const size_t low = SaveBytes(codec(), {src}).size();
  SetOption(OptTiffJpegQuality, 95);
  const size_t high = SaveBytes(codec(), {src}).size();
  EXPECT_LT(low * 2, high);
  Images back;
  // Saved at the last quality set, 95, a JPEG grey page still loads as ifGray8.
  ASSERT_TRUE(LoadBytes(codec(), SaveBytes(codec(), {src}), back));
  EXPECT_EQ(back[0].Format, ifGray8);
}

// Formats the codec does not save are converted: the padding byte of ifX8R8G8B8 is dropped, 16-bit
// blue-first becomes red-first, and 64-bit grey becomes 32-bit.
TEST_F(TiffCodec, SavesPagesConvertedFormatsAndResolution) {
  TImageData a = Pattern(ifX8R8G8B8), b = Pattern(ifB16G16R16), c = Pattern(ifGray64);
  ScopedImage oa(a), ob(b), oc(c);
  // 40 pixels per centimetre is set once; the reloaded third page reports it too.
  codec().Metadata().SetPhysicalPixelSize(ruDpcm, 40, 40, true, 0);
  bool ok = false;
  const std::string file = SaveBytes(codec(), {a, b, c}, &ok);
  ASSERT_TRUE(ok);
  const SavedTags tags = Inspect(file);
  EXPECT_EQ(tags.pages, 3);
  EXPECT_EQ(tags.unit, RESUNIT_CENTIMETER);
  EXPECT_NEAR(tags.xres, 40, 0.001);
  Images back;
  ASSERT_TRUE(LoadBytes(codec(), file, back));
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0].Format, ifR8G8B8);
  EXPECT_EQ(back[1].Format, ifR16G16B16);  // the red-blue twin is savable
  EXPECT_EQ(back[2].Format, ifGray32);
  float x, y;
  ASSERT_TRUE(codec().Metadata().GetPhysicalPixelSize(ruDpcm, x, y, false, 2));
  EXPECT_NEAR(x, 40, 0.01);
}

TEST_F(TiffCodec, AppendModeAddsToAStreamButAFileStartsAnew) {
  TImageData a = Pattern(ifGray8);
  ScopedImage oa(a);
  const std::string two = SaveBytes(codec(), {a, a});
  ASSERT_EQ(Inspect(two).pages, 2);
  // With append mode on, saving to a stream positioned at 0 that already holds a TIFF adds a page
  // to it: 2 + 1 = 3.
  SetOption(OptTiffAppendMode, 1);
  rtl::TMemoryStream ms;
  ms.Write(two.data(), static_cast<int64_t>(two.size()));
  ms.SetPosition(0);
  ASSERT_TRUE(codec().SaveToStream(ms, {a}));
  EXPECT_EQ(
      Inspect(std::string(reinterpret_cast<const char*>(ms.Memory()), static_cast<size_t>(ms.Size()))).pages,
      3);

  const std::string path = vmtest::MakeTempDir("append") + "two.tif";
  vmtest::WriteFile(path, two);
  // Saving to a file replaces it even with append mode on: one page remains of the three.
  ASSERT_TRUE(codec().SaveToFile(path, {a}));
  EXPECT_EQ(Inspect(vmtest::ReadFile(path)).pages, 1);
}

// A 4000 x 4000 grey page needs 16,000,000 bytes; 100 raw bytes are far short, and even deflated
// they give at most 100 * 1032 = 103,200.
TEST_F(TiffCodec, StripsThatCannotHoldTheirPageAreRefused) {
  // 4000 x 4000 grey, uncompressed, with a strip of 100 bytes; and the same with a deflated
  // strip that can give at most 1032 bytes per byte.
  for (const uint16_t compression : {COMPRESSION_NONE, COMPRESSION_ADOBE_DEFLATE}) {
    SCOPED_TRACE(compression);
    TiffFile f("w");
    TIFFSetField(f.tif, TIFFTAG_IMAGEWIDTH, 4000);
    TIFFSetField(f.tif, TIFFTAG_IMAGELENGTH, 4000);
    TIFFSetField(f.tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(f.tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(f.tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(f.tif, TIFFTAG_COMPRESSION, compression);
    // All 4000 rows in one strip, so that single strip must hold the whole page.
    TIFFSetField(f.tif, TIFFTAG_ROWSPERSTRIP, 4000);
    std::vector<uint8_t> strip(100, 0);
    // The raw write stores the 100 bytes as given, without compressing them.
    ASSERT_GE(TIFFWriteRawStrip(f.tif, 0, strip.data(), static_cast<tmsize_t>(strip.size())), 0);
    ASSERT_TRUE(TIFFWriteDirectory(f.tif));
    Images img;
    try {
      LoadBytes(codec(), f.Bytes(), img);
      // ADD_FAILURE lets the loop go on to the second compression.
      ADD_FAILURE() << "loaded";
    } catch (const EImagingError& e) {
      EXPECT_NE(e.Message().find("The file holds too little data for a picture of 4000 x 4000 pixels."),
                std::string::npos)
          << e.Message();
    }
  }
}

// 16384 x 16384 = 268,435,456 pixels; at 8, 16 and 12 bytes per pixel that is 2,147,483,648,
// 4,294,967,296 and 3,221,225,472 bytes, each above 2,147,483,647.
TEST_F(TiffCodec, PicturesBeyondWhatTheLibraryCanHoldAreRefusedWithTheReason) {
  // Headers of pictures within the pixel limit over a few bytes of one deflated strip: the
  // picture's memory or its sample format is the reason, said before anything is read.
  const struct {
    uint32_t side;
    uint16_t photometric, bits, samples, sampleFormat;
    std::string message;
  } cases[] = {
      {16384, PHOTOMETRIC_RGB, 16, 4, SAMPLEFORMAT_UINT,
       "The picture of 16384 x 16384 pixels needs 2147483648 bytes in 64 bits per pixel, more than the limit "
       "of 2147483647 bytes."},
      {16384, PHOTOMETRIC_RGB, 32, 4, SAMPLEFORMAT_IEEEFP,
       "The picture of 16384 x 16384 pixels needs 4294967296 bytes in 128 bits per pixel, more than the "
       "limit "
       "of 2147483647 bytes."},
      {16384, PHOTOMETRIC_RGB, 32, 3, SAMPLEFORMAT_IEEEFP,
       "The picture of 16384 x 16384 pixels needs 3221225472 bytes in 96 bits per pixel, more than the limit "
       "of 2147483647 bytes."},
      {64, PHOTOMETRIC_MINISBLACK, 64, 1, SAMPLEFORMAT_IEEEFP,
       "LibTIFF: Sorry, can not handle images with 64-bit samples"},
      {64, PHOTOMETRIC_RGB, 16, 3, SAMPLEFORMAT_IEEEFP,
       "LibTIFF: Sorry, can not handle images with IEEE floating-point samples"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TiffFile f("w");
    TIFFSetField(f.tif, TIFFTAG_IMAGEWIDTH, c.side);
    TIFFSetField(f.tif, TIFFTAG_IMAGELENGTH, c.side);
    TIFFSetField(f.tif, TIFFTAG_BITSPERSAMPLE, c.bits);
    TIFFSetField(f.tif, TIFFTAG_SAMPLESPERPIXEL, c.samples);
    TIFFSetField(f.tif, TIFFTAG_SAMPLEFORMAT, c.sampleFormat);
    TIFFSetField(f.tif, TIFFTAG_PHOTOMETRIC, c.photometric);
    TIFFSetField(f.tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(f.tif, TIFFTAG_ROWSPERSTRIP, c.side);
    // Four-sample cases also get an alpha ExtraSamples tag, matching the 64 and 128 bits per pixel
    // the messages name.
    if (c.samples == 4) {
      const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(f.tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // 64 zero bytes of raw strip give each header a strip to point at.
    std::vector<uint8_t> strip(64, 0);
    ASSERT_GE(TIFFWriteRawStrip(f.tif, 0, strip.data(), static_cast<tmsize_t>(strip.size())), 0);
    ASSERT_TRUE(TIFFWriteDirectory(f.tif));
    Images img;
    try {
      LoadBytes(codec(), f.Bytes(), img);
      ADD_FAILURE() << "no error";
    } catch (const EImagingError& e) {
      // Only containment is checked, so the codec may add text around the reason.
      EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
    }
  }
}
