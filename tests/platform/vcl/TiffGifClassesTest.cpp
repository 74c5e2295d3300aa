// The class library's TIFF and GIF pictures over the image library's codecs: the pixel formats,
// palettes, transparency, frames and errors their callers see.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imaging/ImagingLimits.h"
#include "rtl/Streams.h"
#include "vcl/Codecs.h"
#include "vcl/GIFImg.h"
#include "vcl/Graphics.h"
#include "vcl/WICImage.h"

using namespace vcl;

namespace {

// The picture limit for one test.
struct PixelLimit {
  // Zero restores the default limit, so the destructor undoes the setting even when a test fails.
  explicit PixelLimit(int64_t pixels) { imaging::SetMaxImagePixels(pixels); }
  ~PixelLimit() { imaging::SetMaxImagePixels(0); }
};

std::vector<uint32_t> PixelsOf(const TBitmap& b) {
  // Rows are packed without padding: pixel (x, y) is at y * width + x.
  std::vector<uint32_t> v(size_t(b.Width()) * size_t(b.Height()));
  for (int y = 0; y < b.Height(); ++y)
    b.ReadPixels(y, 0, b.Width(), v.data() + size_t(y) * size_t(b.Width()));
  return v;
}

// ---- TIFF

struct TiffPage {
  // By default a 3 x 2, 8-bit RGB page, uncompressed, top row first.
  uint32_t width = 3, height = 2;
  uint16_t samples = 3, bits = 8, photometric = PHOTOMETRIC_RGB, orientation = ORIENTATION_TOPLEFT;
  uint16_t extra = 0;  // EXTRASAMPLE_* of a last sample, 0: none
  uint16_t compression = COMPRESSION_NONE;
  // Red, green and blue each fill one plane of 2^bits entries, which is why 453 splits the vector
  // into thirds.
  std::vector<uint16_t> colormap;  // 3 x 2^bits entries for a palette page
  std::vector<uint8_t> rows;       // height rows as stored
};

// A TIFF written by libtiff itself, into memory through a temporary file.
std::vector<uint8_t> WriteTiff(const TiffPage& p) {
  char name[] = "/tmp/vm-tiff-XXXXXX";
  // mkstemp creates the file and fills in the X's; the descriptor is closed because libtiff opens
  // the file by name.
  int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  close(fd);
  TIFF* t = TIFFOpen(name, "w");
  EXPECT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, p.samples);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, p.bits);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ORIENTATION, p.orientation);
  TIFFSetField(t, TIFFTAG_COMPRESSION, p.compression);
  if (p.extra) TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &p.extra);
  if (!p.colormap.empty()) {
    const size_t n = p.colormap.size() / 3;
    TIFFSetField(t, TIFFTAG_COLORMAP, p.colormap.data(), p.colormap.data() + n, p.colormap.data() + 2 * n);
  }
  // The whole page is a single strip.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.height);
  // Bytes per row come from the row data: 18 bytes over 2 rows gives 9 for RGB, 36 gives 18 at 16
  // bits, 2 gives 1 for one bit.
  const size_t rowBytes = p.rows.size() / p.height;
  std::vector<uint8_t> row(rowBytes);
  for (uint32_t y = 0; y < p.height; ++y) {
    // A scratch copy, since TIFFWriteScanline takes a writable buffer.
    std::memcpy(row.data(), p.rows.data() + y * rowBytes, rowBytes);
    EXPECT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
  }
  TIFFClose(t);
  rtl::TFileStream s(name, rtl::fmOpenRead);
  std::vector<uint8_t> bytes(size_t(s.Size()));
  s.ReadBuffer(bytes.data(), int64_t(bytes.size()));
  std::remove(name);
  return bytes;
}

// Reads a TIFF back with libtiff's RGBA reader: width x height values 0xAARRGGBB, top row first,
// and the tags a writer set.
struct TiffRead {
  uint32_t width = 0, height = 0;
  uint16_t samples = 0, compression = 0, extra = 0;
  std::vector<uint32_t> argb;
};
TiffRead ReadTiff(const std::vector<uint8_t>& bytes) {
  char name[] = "/tmp/vm-tiff-XXXXXX";
  int fd = mkstemp(name);
  // libtiff reads only from files here, so the bytes go to a temporary file first.
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  close(fd);
  TiffRead r;
  TIFF* t = TIFFOpen(name, "r");
  EXPECT_NE(t, nullptr);
  // A file libtiff cannot open gives a result of zero size.
  if (!t) return r;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &r.width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &r.height);
  TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &r.samples);
  TIFFGetField(t, TIFFTAG_COMPRESSION, &r.compression);
  uint16_t n = 0, *types = nullptr;
  // Only the first extra sample's type is kept.
  if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &n, &types) && n > 0) r.extra = types[0];
  std::vector<uint32_t> raster(size_t(r.width) * r.height);
  // TOPLEFT puts the top row first in the raster, and the last argument makes the reader stop at
  // the first error.
  EXPECT_TRUE(TIFFReadRGBAImageOriented(t, r.width, r.height, raster.data(), ORIENTATION_TOPLEFT, 1));
  for (uint32_t v : raster)
    r.argb.push_back(TIFFGetA(v) << 24 | TIFFGetR(v) << 16 | TIFFGetG(v) << 8 | TIFFGetB(v));
  TIFFClose(t);
  std::remove(name);
  return r;
}

void LoadTiff(TWICImage& w, const std::vector<uint8_t>& bytes) {
  rtl::TMemoryStream s;
  s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  // Rewound so the load starts at the first byte written.
  s.SetPosition(0);
  w.LoadFromStream(s);
}

// Every page below is 3 x 2, and each case gives the six pixels expected after loading, top row
// first.
TEST(TiffClass, PagesOfEveryKindBecome24BitOr32BitWithAlphaUnmultiplied) {
  TiffPage rgb;  // 3 pixels a row: rows of 9 bytes, padded to 12 in the bitmap
  rgb.rows = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 40, 50, 60, 70, 80, 90};
  TiffPage grey = rgb;
  grey.samples = 1;
  grey.photometric = PHOTOMETRIC_MINISBLACK;
  grey.rows = {0, 128, 255, 1, 2, 3};
  TiffPage white = grey;
  white.photometric = PHOTOMETRIC_MINISWHITE;
  TiffPage palette = grey;
  palette.photometric = PHOTOMETRIC_PALETTE;
  // Index i's red is at i, its green at 256 + i and its blue at 512 + i; all other entries are
  // black.
  palette.colormap.assign(3 * 256, 0);
  palette.colormap[1] = 0xFFFF;        // index 1: red
  palette.colormap[256 + 2] = 0xFFFF;  // index 2: green
  // 16-bit colour values: 0x8000 becomes 0x80.
  palette.colormap[512 + 3] = 0x8000;  // index 3: dark blue
  palette.rows = {1, 2, 3, 0, 1, 2};
  TiffPage bits = grey;
  bits.bits = 1;
  // MSB first with zero as black: the first row 1,0,1 gives white, black, white, and the second
  // row 0,1,0 gives black, white, black.
  bits.rows = {0b10100000, 0b01000000};
  TiffPage rgba = rgb;
  rgba.samples = 4;
  rgba.extra = EXTRASAMPLE_UNASSALPHA;
  // Four samples a pixel: the second pixel's alpha is 128 and the third's is 0.
  rgba.rows = {255, 0,  0,  255, 0,  255, 0,  128, 0,  0,  255, 0,
               10,  20, 30, 255, 40, 50,  60, 255, 70, 80, 90,  255};
  TiffPage associated = rgba;
  associated.extra = EXTRASAMPLE_ASSOCALPHA;
  // rows[5] is the second pixel's green; 128 is 255 premultiplied by alpha 128, so the expected
  // unmultiplied pixel is the same as in the rgba case.
  associated.rows[4 + 1] = 128;  // green 255 at alpha 128, multiplied
  TiffPage opaqueAlpha = rgba;   // an alpha sample that is everywhere opaque
  // Alphas sit at 3, 7 and 11; with the first already 255, every pixel is opaque, so the result is
  // 24-bit.
  opaqueAlpha.rows[7] = opaqueAlpha.rows[11] = 255;
  TiffPage deep = rgb;  // 16 bits a sample, native byte order in libtiff's rows
  deep.bits = 16;
  deep.rows.clear();
  // Each byte v is stored as v * 257 (0x0A becomes 0x0A0A), so the high byte is v whichever byte
  // order libtiff uses.
  for (uint8_t v : rgb.rows) deep.rows.insert(deep.rows.end(), {v, v});
  TiffPage turned = rgb;  // stored bottom row first
  // The first stored row is shown at the bottom, so the expected rows are swapped.
  turned.orientation = ORIENTATION_BOTLEFT;
  TiffPage lab = rgb;  // a page only libtiff's RGBA reader takes
  lab.photometric = PHOTOMETRIC_CIELAB;
  // First row L* 255 with a* and b* 0; second row all zero.
  lab.rows = {255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

  struct Case {
    const char* name;
    TiffPage page;
    TPixelFormat format;
    std::vector<uint32_t> argb;
  } cases[] = {
      {"rgb", rgb, pf24bit, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF0A141E, 0xFF28323C, 0xFF46505A}},
      {"16 bits", deep, pf24bit, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF0A141E, 0xFF28323C, 0xFF46505A}},
      {"grey", grey, pf24bit, {0xFF000000, 0xFF808080, 0xFFFFFFFF, 0xFF010101, 0xFF020202, 0xFF030303}},
      {"white is zero",
       white,
       pf24bit,
       {0xFFFFFFFF, 0xFF7F7F7F, 0xFF000000, 0xFFFEFEFE, 0xFFFDFDFD, 0xFFFCFCFC}},
      {"palette", palette, pf24bit, {0xFFFF0000, 0xFF00FF00, 0xFF000080, 0xFF000000, 0xFFFF0000, 0xFF00FF00}},
      {"one bit", bits, pf24bit, {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000}},
      {"rgba", rgba, pf32bit, {0xFFFF0000, 0x8000FF00, 0x000000FF, 0xFF0A141E, 0xFF28323C, 0xFF46505A}},
      {"associated alpha",
       associated,
       pf32bit,
       {0xFFFF0000, 0x8000FF00, 0x000000FF, 0xFF0A141E, 0xFF28323C, 0xFF46505A}},
      {"opaque alpha",
       opaqueAlpha,
       pf24bit,
       {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF0A141E, 0xFF28323C, 0xFF46505A}},
      {"bottom row first",
       turned,
       pf24bit,
       {0xFF0A141E, 0xFF28323C, 0xFF46505A, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF}},
  };
  // The expected values make a 32-bit result only where some pixel is not opaque.
  for (const Case& c : cases) {
    TWICImage w;
    LoadTiff(w, WriteTiff(c.page));
    EXPECT_EQ(w.ImageFormat(), wifTiff) << c.name;
    const TBitmap& b = w.Bitmap();
    ASSERT_EQ(b.Width(), 3) << c.name;
    ASSERT_EQ(b.Height(), 2) << c.name;
    EXPECT_EQ(b.PixelFormat(), c.format) << c.name;
    // A 32-bit result must also report its alpha as defined.
    if (c.format == pf32bit) {
      EXPECT_EQ(b.AlphaFormat(), afDefined) << c.name;
    }
    std::vector<uint32_t> got = PixelsOf(b);
    for (size_t i = 0; i < got.size(); ++i) {
      const uint32_t want = c.argb[i];
      // A fully transparent pixel's colour is not kept.
      if ((want >> 24) == 0)
        EXPECT_EQ(got[i] >> 24, 0u) << c.name << " pixel " << i;
      else
        EXPECT_EQ(got[i], want) << c.name << " pixel " << i;
    }
  }
  // The RGBA reader's page: white in CIE L*a*b*, opaque, so 24 bits.
  TWICImage w;
  LoadTiff(w, WriteTiff(lab));
  // The conversion from L*a*b* is not exact, so only bounds are checked.
  EXPECT_EQ(w.Bitmap().PixelFormat(), pf24bit);
  EXPECT_EQ(PixelsOf(w.Bitmap())[0] >> 24, 0xFFu);
  EXPECT_GT(PixelsOf(w.Bitmap())[0] & 0xFF, 0xC0u) << "the highest L* is white";
  EXPECT_LT(PixelsOf(w.Bitmap())[3] & 0xFF, 0x10u) << "L* 0 is black";
}

// Each bitmap is white, with one pixel of the case's value in the bottom-right corner; libtiff
// reads the file back.
TEST(TiffClass, WritesOneLzwPageOfRgbOrUnmultipliedRgba) {
  struct Case {
    const char* name;
    TPixelFormat format;
    TAlphaFormat alpha;
    uint32_t pixel;  // as written into the bitmap
    uint16_t samples;
    uint32_t read;  // as libtiff reads the file
  } cases[] = {
      {"24-bit", pf24bit, afIgnored, 0xFF102030, 3, 0xFF102030},
      {"32-bit opaque", pf32bit, afDefined, 0xFF102030, 3, 0xFF102030},
      {"32-bit translucent", pf32bit, afDefined, 0x80406080, 4, 0x80406080},
      {"premultiplied", pf32bit, afPremultiplied, 0x80203040, 4, 0x80406080},
      {"8-bit", pf8bit, afIgnored, 0xFF000000, 3, 0xFF000000},
  };
  for (const Case& c : cases) {
    TBitmap b;
    b.SetPixelFormat(c.format);
    b.SetSize(5, 3);
    // Cases marked afIgnored leave the bitmap's alpha format at its default.
    if (c.alpha != afIgnored) b.SetAlphaFormat(c.alpha);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        uint32_t v = 0xFFFFFFFF;
        b.WritePixels(y, x, 1, &v);
      }
    // Pixel (4, 2) is the last one, index 14 in the top-first raster.
    b.WritePixels(2, 4, 1, &c.pixel);
    const TiffRead r = ReadTiff(codec::EncodeTiff(b));
    EXPECT_EQ(r.width, 5u) << c.name;
    EXPECT_EQ(r.height, 3u) << c.name;
    EXPECT_EQ(r.samples, c.samples) << c.name;
    EXPECT_EQ(r.compression, COMPRESSION_LZW) << c.name;
    EXPECT_EQ(r.extra, c.samples == 4 ? EXTRASAMPLE_UNASSALPHA : 0) << c.name;
    ASSERT_EQ(r.argb.size(), 15u) << c.name;
    EXPECT_EQ(r.argb[0], 0xFFFFFFFFu) << c.name;
    // libtiff's RGBA reader multiplies colours by alpha; unmultiplied again here.
    uint32_t got = r.argb[14], a = got >> 24;
    // Unmultiplies with rounding, capped at 255: at alpha 128 a premultiplied 48 gives (48 * 255 +
    // 64) / 128 = 96, 0x60. Alpha 0 and 255 are left alone.
    if (a != 255 && a != 0) {
      auto un = [&](int sh) {
        return std::min<uint32_t>(255, (((got >> sh) & 0xFF) * 255 + a / 2) / a) << sh;
      };
      got = a << 24 | un(16) | un(8) | un(0);
    }
    // The round trip through premultiplication may be off by one in each colour.
    EXPECT_NEAR(double(got & 0xFF), double(c.read & 0xFF), 1) << c.name;
    EXPECT_NEAR(double((got >> 8) & 0xFF), double((c.read >> 8) & 0xFF), 1) << c.name;
    EXPECT_NEAR(double((got >> 16) & 0xFF), double((c.read >> 16) & 0xFF), 1) << c.name;
    EXPECT_EQ(got >> 24, c.read >> 24) << c.name;
  }
  TBitmap empty;
  // A bitmap without pixels cannot be encoded.
  EXPECT_THROW(codec::EncodeTiff(empty), EInvalidGraphic);
}

TEST(TiffClass, BadPagesRaiseTheirReasonAndLeaveThePictureAsItWas) {
  TiffPage p;
  // 18 bytes fill a 3 x 2 RGB page.
  p.rows.assign(18, 200);
  const std::vector<uint8_t> good = WriteTiff(p);
  TWICImage w;
  LoadTiff(w, good);
  const std::vector<uint32_t> before = PixelsOf(w.Bitmap());
  auto message = [&](const std::vector<uint8_t>& bytes) {
    try {
      LoadTiff(w, bytes);
    } catch (const EInvalidGraphic& e) {
      return e.Message();
    }
    return std::string("loaded");
  };
  // The little-endian TIFF header followed by bytes that hold no usable directory.
  const std::vector<uint8_t> notTiff = {'I', 'I', 42, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  // rfind at position 0 tests for a prefix.
  EXPECT_EQ(message(notTiff).rfind("TIFF image is not valid: ", 0), 0u) << message(notTiff);
  {
    // Six pixels against a limit of five; the limit is lifted again at the closing brace.
    PixelLimit limit(5);  // 3 x 2 pixels are more
    EXPECT_EQ(message(good),
              "TIFF image is not valid: the picture of 3 x 2 pixels is larger than the limit of 5 pixels.");
  }
  // Neither failure touched the picture loaded from the good file.
  EXPECT_EQ(PixelsOf(w.Bitmap()), before);
  EXPECT_EQ(w.Bitmap().Width(), 3);
}

// ---- GIF

struct GifBytes {
  // A read cursor over a byte vector for giflib's input callback.
  const std::vector<uint8_t>* data;
  size_t at = 0;
};

int ReadGifBytes(GifFileType* g, GifByteType* buf, int n) {
  auto* in = static_cast<GifBytes*>(g->UserData);
  // Copies at most what is left, so reads near the end return fewer bytes and then 0.
  const size_t k = std::min(size_t(n), in->data->size() - in->at);
  std::memcpy(buf, in->data->data() + in->at, k);
  in->at += k;
  return int(k);
}

// What giflib, another reader, finds in a file the class wrote.
TEST(GifClass, WritesEachFramesPlaceTableAndControlExtension) {
  TGIFImage gif;
  TBitmap red, two;
  red.SetPixelFormat(pf8bit);
  red.SetSize(3, 2);
  const TPaletteEntry colours[] = {{255, 0, 0, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}};
  red.SetPalette(colours);
  red.ScanLine(1)[2] = 2;
  two.SetPixelFormat(pf1bit);
  two.SetSize(2, 2);
  TGIFFrame& a = gif.Add(red);
  // Delay, disposal and transparency give frame a a control extension; frame b gets none.
  a.Delay = 25;
  a.Disposal = 2;
  a.TransparentIndex = 1;
  TGIFFrame& b = gif.Add(two);
  b.Left = 4;
  b.Top = 1;
  // A loop count of 0 must still write the NETSCAPE2.0 application extension checked at 749.
  gif.SetLoopCount(0);
  rtl::TMemoryStream s;
  gif.SaveToStream(s);
  std::vector<uint8_t> bytes = s.Bytes();
  ASSERT_GT(bytes.size(), 6u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");

  GifBytes in{&bytes};
  int err = 0;
  GifFileType* g = DGifOpen(&in, ReadGifBytes, &err);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(DGifSlurp(g), GIF_OK) << GifErrorString(g->Error);
  // The screen covers both frames: frame b at left 4 and width 2 reaches 6, and at top 1 and
  // height 2 reaches 3.
  EXPECT_EQ(g->SWidth, 6);
  EXPECT_EQ(g->SHeight, 3);
  ASSERT_EQ(g->ImageCount, 2);
  const SavedImage& f0 = g->SavedImages[0];
  EXPECT_EQ(f0.ImageDesc.Width, 3);
  ASSERT_NE(f0.ImageDesc.ColorMap, nullptr);
  EXPECT_GE(f0.ImageDesc.ColorMap->ColorCount, 3);
  EXPECT_EQ(f0.ImageDesc.ColorMap->Colors[2].Green, 255);
  // Index 5 is row 1, column 2 of a 3-wide frame, the pixel set to 2 at 707.
  EXPECT_EQ(f0.RasterBits[5], 2);
  EXPECT_EQ(f0.RasterBits[0], 0);
  GraphicsControlBlock gcb;
  ASSERT_EQ(DGifSavedExtensionToGCB(g, 0, &gcb), GIF_OK);
  EXPECT_EQ(gcb.DelayTime, 25);
  EXPECT_EQ(gcb.DisposalMode, 2);
  EXPECT_EQ(gcb.TransparentColor, 1);
  const SavedImage& f1 = g->SavedImages[1];
  EXPECT_EQ(f1.ImageDesc.Left, 4);
  EXPECT_EQ(f1.ImageDesc.Top, 1);
  EXPECT_EQ(f1.ExtensionBlockCount, 0) << "no control extension without delay, disposal or transparency";
  bool loop = false;
  // giflib attaches the extension blocks that come before an image to that image, so the loop
  // block is looked for in frame 0.
  for (int i = 0; i < f0.ExtensionBlockCount; ++i) {
    const ExtensionBlock& e = f0.ExtensionBlocks[i];
    if (e.Function == APPLICATION_EXT_FUNC_CODE && e.ByteCount == 11 &&
        std::memcmp(e.Bytes, "NETSCAPE2.0", 11) == 0)
      loop = true;
  }
  EXPECT_TRUE(loop) << "the loop extension";
  DGifCloseFile(g, &err);

  // Read back by the class: the same frames.
  TGIFImage back;
  s.SetPosition(0);
  back.LoadFromStream(s);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.LoopCount(), 0);
  EXPECT_EQ(back.Frame(0).Delay, 25);
  EXPECT_EQ(back.Frame(0).Disposal, 2);
  EXPECT_EQ(back.Frame(0).TransparentIndex, 1);
  EXPECT_EQ(back.Frame(1).Left, 4);
  EXPECT_EQ(PixelsOf(*back.Frame(0).Bitmap), PixelsOf(red));

  // A still frame without any of those is a GIF87a file.
  TGIFImage still;
  still.Add(red);
  rtl::TMemoryStream t;
  still.SaveToStream(t);
  EXPECT_EQ(std::string(t.Bytes().begin(), t.Bytes().begin() + 6), "GIF87a");
  TGIFImage none;
  // A GIF without frames cannot be saved.
  EXPECT_THROW(none.SaveToStream(t), EInvalidGraphic);
}

std::vector<uint8_t> SavedGif(TGIFImage& gif) {
  rtl::TMemoryStream s;
  gif.SaveToStream(s);
  return s.Bytes();
}

std::string RefusalOf(const std::vector<uint8_t>& bytes) {
  TGIFImage gif;
  rtl::TMemoryStream s;
  s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  try {
    gif.LoadFromStream(s);
  } catch (const EInvalidGraphic& e) {
    // A refused load must leave the stream at the start.
    EXPECT_EQ(s.Position(), 0);
    return e.Message();
  }
  return "loaded";
}

// A frame of noise compresses to more than one piece of the reader's input: decoding goes on
// across the pieces, interlaced rows land in their places, and the first frame alone is read
// without the rest of the file.
TEST(GifClass, ReadsLargeInterlacedFramesPieceByPiece) {
  TBitmap noise;
  noise.SetPixelFormat(pf8bit);
  noise.SetSize(700, 500);
  std::vector<TPaletteEntry> grey(256);
  for (int i = 0; i < 256; ++i) grey[size_t(i)] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
  noise.SetPalette(grey);
  // A fixed seed makes the noise the same on every run; 814 takes the top byte of each step.
  uint32_t seed = 7;
  for (int y = 0; y < 500; ++y)
    for (int x = 0; x < 700; ++x) {
      seed = seed * 1103515245u + 12345u;
      noise.ScanLine(y)[x] = uint8_t(seed >> 24);
    }
  TGIFImage gif;
  gif.Add(noise);
  gif.Add(noise).Left = 3;
  std::vector<uint8_t> bytes = SavedGif(gif);
  // 700 x 500 noise barely compresses, so each frame stays near its 350000 pixels.
  ASSERT_GT(bytes.size(), size_t(2 * 300000)) << "each frame more than one piece";
  // Interlaced: the descriptor's flag set and the rows stored in the four passes' order, written
  // by giflib, another writer.
  std::vector<uint8_t> interlaced;
  {
    struct Out {
      // Appends giflib's output to the vector passed as UserData.
      static int Write(GifFileType* f, const GifByteType* b, int n) {
        auto* v = static_cast<std::vector<uint8_t>*>(f->UserData);
        v->insert(v->end(), b, b + n);
        return n;
      }
    };
    int err = 0;
    GifFileType* w = EGifOpen(&interlaced, Out::Write, &err);
    ASSERT_NE(w, nullptr);
    std::vector<GifColorType> colours(256);
    for (int i = 0; i < 256; ++i) colours[size_t(i)] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    // 703 wide so the second frame at left 3 fits.
    bool ok = EGifPutScreenDesc(w, 703, 500, 8, 0, map) == GIF_OK;
    for (int frame = 0; frame < 2 && ok; ++frame) {
      // Only frame 0 is marked interlaced; frame 1 sits at left 3.
      ok = EGifPutImageDesc(w, frame * 3, 0, 700, 500, frame == 0, nullptr) == GIF_OK;
      std::vector<int> rows;
      if (frame == 0) {
        // Rows 0, 8, 16 and so on, then 4, 12 and so on, then 2, 6 and so on, then the odd rows:
        // every row exactly once.
        for (int pass = 0, starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2}; pass < 4; ++pass)
          for (int y = starts[pass]; y < 500; y += steps[pass]) rows.push_back(y);
      } else {
        for (int y = 0; y < 500; ++y) rows.push_back(y);
      }
      for (int y : rows)
        if (ok) ok = EGifPutLine(w, noise.ScanLine(y), 700) == GIF_OK;
    }
    GifFreeMapObject(map);
    EXPECT_EQ(EGifCloseFile(w, &err), GIF_OK);
    ASSERT_TRUE(ok);
  }
  for (const std::vector<uint8_t>* file : {&bytes, &interlaced}) {
    TGIFImage back;
    rtl::TMemoryStream s;
    s.WriteBuffer(file->data(), int64_t(file->size()));
    s.SetPosition(0);
    back.LoadFromStream(s);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.Frame(0).Interlaced, file == &interlaced);
    EXPECT_EQ(PixelsOf(*back.Frame(0).Bitmap), PixelsOf(noise));
    EXPECT_EQ(PixelsOf(*back.Frame(1).Bitmap), PixelsOf(noise));
    EXPECT_EQ(back.Width(), 703);
    // The first frame alone: the stream stops after it.
    s.SetPosition(0);
    TGIFImage first;
    first.LoadFirstFrameFromStream(s);
    EXPECT_EQ(first.Count(), 1);
    // The two frames are alike, so the first ends near the middle of the file.
    EXPECT_GT(s.Position(), int64_t(file->size() / 3));
    EXPECT_LT(s.Position(), int64_t(file->size() * 2 / 3));
  }
}

// Damaged files are refused with the fault, and the stream stays where it was.
TEST(GifClass, DamagedFilesAreRefusedWithTheirFault) {
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetSize(4, 4);
  const TPaletteEntry blackAndWhite[] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  b.SetPalette(blackAndWhite);
  b.ScanLine(1)[1] = 1;
  TGIFImage gif;
  gif.Add(b).Delay = 5;  // a control extension, GIF89a
  const std::vector<uint8_t> good = SavedGif(gif);
  ASSERT_EQ(RefusalOf(good), "loaded");
  // Overwrites bytes of the good file from an offset; at() throws if the offset is past the end.
  auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> v = good;
    for (uint8_t x : bytes) v.at(at++) = x;
    return v;
  };
  // Header 13, no global table, control extension 8, the descriptor from 21 (its width at 26) and
  // a table of 2 entries: the code size is at 37, the first sub-block's size at 38, codes from 39.
  ASSERT_EQ(good[21], ',');
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 10), "too short"},
      {"no frames", std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0x70, 0, 0, ';'},
       "GIF image is not valid: no frames"},
      {"cut inside the data", std::vector<uint8_t>(good.begin(), good.begin() + 40),
       "GIF image is not valid: the file ends inside a block"},
      {"a block of no known kind", with(21, {'x'}),
       "GIF image is not valid: the file holds a block of no known kind"},
      {"a frame of no size", with(26, {0, 0}), "GIF image is not valid: a frame without size"},
      {"a bad code size", with(37, {12}), "GIF image is not valid: the frame's LZW code size is not valid"},
      {"codes that end early", with(39, {0x05, 0, 0, 0}), "the frame's LZW data"},
  };
  for (const auto& c : cases) {
    const std::string got = RefusalOf(c.bytes);
    EXPECT_NE(got.find(c.message), std::string::npos) << c.name << ": " << got;
  }
}

}  // namespace
