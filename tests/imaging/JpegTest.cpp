// The JPEG codec: round trips within a stated error, the colour spaces libjpeg can deliver
// (files for them are written with libjpeg itself), density, options and the error rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "ImageTestUtil.h"
#include "TestEnv.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"
#include "imaging/ImagingJpeg.h"

using namespace imaging;
using imgtest::B;
using imgtest::BytesOf;
using imgtest::Make;

namespace {

using Bytes = std::vector<uint8_t>;

// A JPEG written by libjpeg directly: rows of `components` bytes in the input colour space.
struct RawJpeg {
  // Defaults give an 8 x 8 picture of three bytes per pixel; EncodeRaw reads width * height *
  // components bytes from its pixel buffer, so the buffer must be at least that long.
  int width = 8, height = 8, components = 3;
  // in is the layout of the rows handed over and file the colour space libjpeg stores, so CMYK
  // rows with file set to JCS_YCCK are converted by libjpeg while compressing.
  J_COLOR_SPACE in = JCS_RGB, file = JCS_YCbCr;
  int quality = 95;
  // Only a nonzero densityUnit writes these into a JFIF header; with 0 libjpeg's default density
  // stands.
  int densityUnit = 0, xDensity = 1, yDensity = 1;
};
// Compresses straight into memory with libjpeg and returns a copy of the finished file.
Bytes EncodeRaw(const RawJpeg& r, const Bytes& pixels) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // With the standard error manager a fatal libjpeg error ends the process instead of throwing, so
  // callers must pass settings and buffers libjpeg accepts.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(r.width);
  c.image_height = static_cast<JDIMENSION>(r.height);
  c.input_components = r.components;
  c.in_color_space = r.in;
  // jpeg_set_defaults picks its defaults from in_color_space, so that field must be set first;
  // jpeg_set_colorspace then overrides the stored colour space.
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, r.file);
  jpeg_set_quality(&c, r.quality, TRUE);
  if (r.densityUnit) {
    c.write_JFIF_header = TRUE;
    c.density_unit = static_cast<UINT8>(r.densityUnit);
    c.X_density = static_cast<UINT16>(r.xDensity);
    c.Y_density = static_cast<UINT16>(r.yDensity);
  }
  jpeg_start_compress(&c, TRUE);
  // Row n starts n * width * components bytes in; for a 16-wide RGB picture row 3 starts at byte
  // 144.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(pixels.data()) + c.next_scanline * r.width * r.components;
    jpeg_write_scanlines(&c, &row, 1);
  }
  // Only after this has libjpeg written the end marker and set size to the full length.
  jpeg_finish_compress(&c);
  Bytes result(out, out + size);
  jpeg_destroy_compress(&c);
  // libjpeg hands the memory buffer to the caller, so it is freed after the copy.
  std::free(out);
  return result;
}

// The position is put back to 0 so that a loader reads from the first byte.
rtl::TMemoryStream StreamOf(const Bytes& b) {
  rtl::TMemoryStream ms;
  ms.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
  ms.SetPosition(0);
  return ms;
}

// Smooth colours, so that the round-trip error stays small and meaningful.
TImageData Gradient(int32_t w, int32_t h) {
  // Bytes go blue, green, red; on 48 x 40, blue runs 40..181, green 200..122 and red 60..146, so
  // no channel wraps.
  TImageData img = Make(w, h, ifR8G8B8);
  auto* p = static_cast<uint8_t*>(img.Bits);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x, p += 3) {
      p[0] = static_cast<uint8_t>(40 + 3 * x);   // blue
      p[1] = static_cast<uint8_t>(200 - 2 * y);  // green
      p[2] = static_cast<uint8_t>(60 + x + y);   // red
    }
  return img;
}

// Only the common prefix of the two pixel buffers is compared, so images of different sizes are
// not read past their ends.
int MaxError(const TImageData& a, const TImageData& b) {
  int worst = 0;
  const auto* p = static_cast<const uint8_t*>(a.Bits);
  const auto* q = static_cast<const uint8_t*>(b.Bits);
  for (int32_t i = 0; i < std::min(a.Size, b.Size); ++i) worst = std::max(worst, std::abs(p[i] - q[i]));
  return worst;
}

struct Jpeg : testing::Test {
  void SetUp() override { InitializeImaging(); }
  void TearDown() override {
    FreeImage(img);
    FinalizeImaging();
  }
  bool Load(const Bytes& file) {
    imgtest::MaybeWriteSeed("jpeg", file);
    rtl::TMemoryStream ms = StreamOf(file);
    return LoadImageFromStream(ms, img);
  }
  // The "jpg" extension picks the codec; the whole memory stream becomes the returned file.
  Bytes Save(const TImageData& src) {
    rtl::TMemoryStream ms;
    EXPECT_TRUE(SaveImageToStream("jpg", ms, src));
    Bytes b(ms.Memory(), ms.Memory() + ms.Size());
    imgtest::MaybeWriteSeed("jpeg", b);
    return b;
  }
  TImageData img;
};
using ImagingJpeg = Jpeg;

// Offset of the first occurrence of pat in f; f.size() when absent.
size_t Find(const Bytes& f, const Bytes& pat) {
  // std::search yields end() when the pattern is absent, so the difference is f.size().
  return static_cast<size_t>(std::search(f.begin(), f.end(), pat.begin(), pat.end()) - f.begin());
}

// True when the bytes FF and marker stand next to each other anywhere in the file.
bool HasMarker(const Bytes& f, uint8_t marker) {
  for (size_t i = 0; i + 1 < f.size(); ++i)
    if (f[i] == 0xFF && f[i + 1] == marker) return true;
  return false;
}

}  // namespace

TEST_F(ImagingJpeg, ColourRoundTripStaysWithinTheQualityError) {
  ScopedImage src(Gradient(48, 40));
  ASSERT_TRUE(Load(Save(*src)));
  EXPECT_EQ(img.Format, ifR8G8B8);
  EXPECT_EQ(img.Width, 48);
  EXPECT_EQ(img.Height, 40);
  // Quality 90 on a smooth image, chroma subsampled: no channel is off by more than 8.
  EXPECT_LE(MaxError(img, *src), 8);
}

TEST_F(ImagingJpeg, ChannelsKeepTheirPlaceForEveryColourCoding) {
  // Left half pure red, right half pure blue, in the file's RGB order.
  Bytes rgb;
  // Bytes are red, green, blue here, since RawJpeg's rows default to JCS_RGB.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool red = x < 8;
      rgb.insert(rgb.end(), {static_cast<uint8_t>(red ? 255 : 0), 0, static_cast<uint8_t>(red ? 0 : 255)});
    }
  for (J_COLOR_SPACE coding : {JCS_YCbCr, JCS_RGB}) {
    SCOPED_TRACE(coding == JCS_RGB ? "RGB-coded" : "YCbCr-coded");
    RawJpeg r;
    r.width = r.height = 16;
    r.file = coding;
    ASSERT_TRUE(Load(EncodeRaw(r, rgb)));
    EXPECT_EQ(img.Format, ifR8G8B8);
    // Columns 2 and 13 sit away from the colour edge at x = 8, where compression blurs the two
    // colours together.
    const TColor32Rec left = GetImagePixel32(img, 2, 8), right = GetImagePixel32(img, 13, 8);
    EXPECT_GT(left.R, 230);
    EXPECT_LT(left.B, 25);
    EXPECT_GT(right.B, 230);
    EXPECT_LT(right.R, 25);
  }
}

TEST_F(ImagingJpeg, GreyAndAlphaImagesSaveAsTheirJpegKind) {
  struct Case {
    TImageFormat source;
    TImageFormat loaded;
    int components;
  };
  // A 16-bit grey source loads back as 8-bit grey, and an alpha source loads as three-component
  // colour.
  for (const Case& c :
       {Case{ifGray8, ifGray8, 1}, Case{ifGray16, ifGray8, 1}, Case{ifA8R8G8B8, ifR8G8B8, 3}}) {
    SCOPED_TRACE(GetFormatName(c.source));
    ScopedImage src(Make(16, 8, ifGray8));
    for (int32_t i = 0; i < src->Size; ++i)
      static_cast<uint8_t*>(src->Bits)[i] = static_cast<uint8_t>(100 + i / 4);
    ASSERT_TRUE(ConvertImage(*src, c.source));
    const Bytes f = Save(*src);
    ASSERT_TRUE(Load(f));
    EXPECT_EQ(img.Format, c.loaded);
    // The frame header names the number of components (SOF0: FF C0 len(2) P(1) Y(2) X(2) Nf(1)).
    const size_t sof = Find(f, B({0xFF, 0xC0}));
    ASSERT_LT(sof, f.size());
    EXPECT_EQ(f[sof + 9], c.components);
    EXPECT_NEAR(GetImagePixel32(img, 5, 3).G, 100 + (3 * 16 + 5) / 4, 4);
  }
}

TEST_F(ImagingJpeg, ThirtyTwoBitPicturesSaveTheBytesOfTheirColoursAlone) {
  // Compressed straight from their pixels, the fourth byte (any alpha) must not leak in.
  for (TImageFormat f : {ifA8R8G8B8, ifX8R8G8B8}) {
    SCOPED_TRACE(GetFormatName(f));
    // The busy bytes fill all four bytes of each pixel, the fourth one included.
    ScopedImage src(Make(37, 19, ifA8R8G8B8));
    auto* p = static_cast<uint8_t*>(src->Bits);
    for (int32_t i = 0; i < src->Size; ++i) p[i] = static_cast<uint8_t>(i * 7 + i / 148 * 31);
    ASSERT_TRUE(ConvertImage(*src, f));
    ScopedImage rgb;
    // The copy loses its fourth byte when converted to RGB, so equal files show that the fourth
    // byte never reached the compressor.
    ASSERT_TRUE(CloneImage(*src, *rgb));
    ASSERT_TRUE(ConvertImage(*rgb, ifR8G8B8));
    EXPECT_EQ(Save(*src), Save(*rgb));
  }
}

TEST_F(ImagingJpeg, CmykAndYcckLoadAsOpaqueColours) {
  // Adobe files store inverted inks: 0 is full ink. Four blocks: cyan ink, magenta ink,
  // no ink (white), all black ink.
  const uint8_t inks[4][4] = {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 255}};
  // ARGB for cyan, magenta, white and black, in block order.
  const uint32_t expected[4] = {0xFF00FFFF, 0xFFFF00FF, 0xFFFFFFFF, 0xFF000000};
  Bytes cmyk;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 64; ++x)
      for (int k = 0; k < 4; ++k) cmyk.push_back(static_cast<uint8_t>(255 - inks[x / 16][k]));
  for (J_COLOR_SPACE coding : {JCS_CMYK, JCS_YCCK}) {
    SCOPED_TRACE(coding == JCS_CMYK ? "CMYK" : "YCCK");
    RawJpeg r;
    r.width = 64;
    r.height = 16;
    r.components = 4;
    r.in = JCS_CMYK;
    r.file = coding;
    r.quality = 100;
    ASSERT_TRUE(Load(EncodeRaw(r, cmyk)));
    EXPECT_EQ(img.Format, ifA8R8G8B8);
    for (int b = 0; b < 4; ++b) {
      // Samples are taken at the middle of each 16-pixel block, away from block edges.
      const TColor32Rec c = GetImagePixel32(img, 16 * b + 8, 8), e = Color32(expected[b]);
      EXPECT_EQ(c.A, 255);
      EXPECT_NEAR(c.R, e.R, 6) << b;
      EXPECT_NEAR(c.G, e.G, 6) << b;
      EXPECT_NEAR(c.B, e.B, 6) << b;
    }
  }
}

TEST_F(ImagingJpeg, PixelDensity) {
  RawJpeg r;
  r.densityUnit = 1;
  r.xDensity = r.yDensity = 300;
  Bytes rgb(8 * 8 * 3, 128);
  ASSERT_TRUE(Load(EncodeRaw(r, rgb)));
  float x = 0, y = 0;
  // 300 dots per inch is 25400 / 300 = 84.67 micrometres per pixel.
  ASSERT_TRUE(GlobalMetadata().GetPhysicalPixelSize(ruSizeInMicroMeters, x, y));
  EXPECT_NEAR(x, 84.67f, 0.01f);
  EXPECT_NEAR(y, 84.67f, 0.01f);

  // Saving writes dots per centimetre, rounded: 300 dpi is 118 dots/cm.
  GlobalMetadata().SetPhysicalPixelSize(ruDpi, 300, 150, true);
  ScopedImage src(Gradient(8, 8));
  const Bytes f = Save(*src);
  const size_t app0 = Find(f, B({'J', 'F', 'I', 'F', 0}));
  ASSERT_LT(app0, f.size());
  // After "JFIF\0" come two version bytes, the unit at offset 7 (2 meaning per centimetre), then X
  // and Y density as big-endian pairs.
  EXPECT_EQ(f[app0 + 7], 2);  // unit
  EXPECT_EQ(f[app0 + 8] << 8 | f[app0 + 9], 118);
  EXPECT_EQ(f[app0 + 10] << 8 | f[app0 + 11], 59);
  ASSERT_TRUE(Load(f));
  ASSERT_TRUE(GlobalMetadata().GetPhysicalPixelSize(ruDpcm, x, y));
  EXPECT_FLOAT_EQ(x, 118);
  EXPECT_FLOAT_EQ(y, 59);
}

TEST_F(ImagingJpeg, QualityAndProgressionOptions) {
  ScopedImage src(Gradient(64, 64));
  ASSERT_TRUE(SetOption(OptJpegQuality, 90));
  const Bytes q90 = Save(*src);
  ASSERT_TRUE(SetOption(OptJpegQuality, 50));
  const Bytes q50 = Save(*src);
  EXPECT_LT(q50.size(), q90.size());
  // Out of range: 90 is used, and the option holds it afterwards.
  ASSERT_TRUE(SetOption(OptJpegQuality, 0));
  EXPECT_EQ(Save(*src), q90);
  EXPECT_EQ(GetOption(OptJpegQuality), 90);

  // 0xC2 marks a progressive frame header.
  EXPECT_FALSE(HasMarker(q90, 0xC2));
  ASSERT_TRUE(SetOption(OptJpegProgressive, 1));
  const Bytes progressive = Save(*src);
  EXPECT_TRUE(HasMarker(progressive, 0xC2));
  ASSERT_TRUE(Load(progressive));
  EXPECT_LE(MaxError(img, *src), 8);
}

// The nine bytes are the start of image, an APP0 marker, its length and "JFI"; one more byte makes
// recognition succeed, and detection must leave the position at 0.
TEST_F(ImagingJpeg, RecognitionNeedsTenBytes) {
  const Bytes nine = B({0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I'});
  rtl::TMemoryStream ms = StreamOf(nine);
  EXPECT_EQ(DetermineStreamFormat(ms), "");
  Bytes ten = nine;
  ten.push_back('F');
  ms = StreamOf(ten);
  EXPECT_EQ(DetermineStreamFormat(ms), "jpg");
  EXPECT_EQ(ms.Position(), 0);
}

// A frame header of length 3, a start of image followed by no marker, and a start of image
// directly followed by an end of image.
TEST_F(ImagingJpeg, BrokenHeadersRaiseLibjpegsMessage) {
  for (const Bytes& f :
       {B({0xFF, 0xD8, 0xFF, 0xC0, 0, 3, 1, 2, 3, 4, 5, 6}), B({0xFF, 0xD8, 1, 2, 3, 4, 5, 6, 7, 8}),
        B({0xFF, 0xD8, 0xFF, 0xD9, 0, 0, 0, 0, 0, 0})}) {
    try {
      Load(f);
      ADD_FAILURE() << "loaded";
    } catch (const EImagingError& e) {
      EXPECT_TRUE(std::regex_search(e.Message(), std::regex("Exception Message: JPEG Error [0-9]+: \\S")))
          << e.Message();
    }
  }
}

TEST_F(ImagingJpeg, CutScanDataStillLoads) {
  ScopedImage src(Gradient(64, 64));
  Bytes f = Save(*src);
  // The file keeps its first two thirds, so its end marker and the bottom part of the scan data
  // are missing.
  f.resize(f.size() * 2 / 3);
  ASSERT_TRUE(Load(f));
  EXPECT_EQ(img.Width, 64);
  EXPECT_EQ(img.Height, 64);
  // The top rows were in the data.
  const TColor32Rec got = GetImagePixel32(img, 10, 2);
  // At (10, 2) the source holds red 60 + 10 + 2 = 72 and blue 40 + 3 * 10 = 70.
  EXPECT_NEAR(got.R, 60 + 10 + 2, 8);
  EXPECT_NEAR(got.B, 40 + 30, 8);
}

TEST_F(ImagingJpeg, ErrorAfterTheRowsEndsTheLoadWithTheImage) {
  ScopedImage src(Gradient(16, 16));
  Bytes f = Save(*src);
  // A second frame header where the end of the image should be: libjpeg fails while finishing.
  const size_t sof = Find(f, B({0xFF, 0xC0}));
  ASSERT_LT(sof, f.size());
  // A segment length counts its own two bytes but not the marker, so the frame header spans sof to
  // sof + 2 + len.
  const size_t len = static_cast<size_t>(f[sof + 2] << 8 | f[sof + 3]);
  const Bytes frame(f.begin() + static_cast<long>(sof), f.begin() + static_cast<long>(sof + 2 + len));
  // The end marker is dropped, the frame header copied in its place and a new end marker appended.
  f.resize(f.size() - 2);
  f.insert(f.end(), frame.begin(), frame.end());
  f.insert(f.end(), {0xFF, 0xD9});
  ASSERT_TRUE(Load(f));
  EXPECT_LE(MaxError(img, *src), 8);
}

TEST_F(ImagingJpeg, StreamStandsRightAfterTheImage) {
  ScopedImage src(Gradient(16, 16));
  Bytes f = Save(*src);
  const int64_t size = static_cast<int64_t>(f.size());
  f.insert(f.end(), {'T', 'A', 'I', 'L'});
  rtl::TMemoryStream ms = StreamOf(f);
  TDynImageDataArray images;
  ASSERT_TRUE(FindImageFileFormatByExt("jpg")->LoadFromStream(ms, images));
  // Loading stops right after the end marker, before the four trailing bytes.
  EXPECT_EQ(ms.Position(), size);
  FreeImagesInArray(images);
}

// The rows of an image in a layout of the row saver: blue-first ones as stored, red-first ones
// with the two swapped.
Bytes RowsOf(const TImageData& img, TJpegRowLayout layout) {
  Bytes b = BytesOf(img);
  // Bytes per pixel come from the buffer size; 37 x 21 in ARGB gives 3108 / 37 / 21 = 4.
  const size_t bpp = static_cast<size_t>(img.Size / img.Width / img.Height);
  if (layout == TJpegRowLayout::RGB || layout == TJpegRowLayout::RGBX)
    for (size_t i = 0; i + 2 < b.size(); i += bpp) std::swap(b[i], b[i + 2]);
  return b;
}

TEST_F(ImagingJpeg, RowsSavedBlockByBlockGiveTheFileOfTheWholePicture) {
  const std::string dir = vmtest::MakeTempDir("jpegrows");
  auto* codec = FindImageFileFormatByClass<TJpegFileFormat>();
  ASSERT_NE(codec, nullptr);
  struct Case {
    TImageFormat format;
    TJpegRowLayout layout;
    bool progressive;
  };
  for (const Case& c :
       {Case{ifR8G8B8, TJpegRowLayout::BGR, false}, Case{ifA8R8G8B8, TJpegRowLayout::BGRX, false},
        Case{ifR8G8B8, TJpegRowLayout::RGB, true}, Case{ifA8R8G8B8, TJpegRowLayout::RGBX, false},
        Case{ifGray8, TJpegRowLayout::Gray, true}}) {
    SCOPED_TRACE(std::string(GetFormatName(c.format)) + (c.progressive ? " progressive" : ""));
    // Busy pixels of 37 x 21: neither a whole number of blocks nor of the row blocks below.
    ScopedImage src(Make(37, 21, ifA8R8G8B8));
    auto* p = static_cast<uint8_t*>(src->Bits);
    for (int32_t i = 0; i < src->Size; ++i) p[i] = static_cast<uint8_t>(i * 7 + i / 148 * 31);
    ASSERT_TRUE(ConvertImage(*src, c.format));
    ASSERT_TRUE(SetOption(OptJpegProgressive, c.progressive));
    // The same density is set before both saves, so the two files carry equal JFIF headers.
    GlobalMetadata().SetPhysicalPixelSize(ruDpi, 300, 150, true);
    const Bytes whole = Save(*src);

    const Bytes rows = RowsOf(*src, c.layout);
    // Stride is bytes per row; for RGB at width 37 it is 111.
    const size_t stride = rows.size() / 21;
    std::vector<int32_t> asked;
    const std::string path = dir + "rows.jpg";
    // Blocks of at most 4 rows, and a single row now and then.
    ASSERT_TRUE(codec->SaveRowsToFile(path, 37, 21, c.layout, [&](int32_t first, int32_t& count) {
      asked.push_back(first);
      count = std::min(count, asked.size() % 3 == 0 ? 1 : 4);
      return rows.data() + static_cast<size_t>(first) * stride;
    }));
    const std::string file = vmtest::ReadFile(path);
    // The block-by-block file must equal the whole-picture save byte for byte.
    EXPECT_EQ(Bytes(file.begin(), file.end()), whole);
    EXPECT_EQ(asked.front(), 0);
    EXPECT_LT(asked.back(), 21);
  }
  // The progressive option and the saving metadata are global, so they are reset for later tests.
  SetOption(OptJpegProgressive, 0);
  GlobalMetadata().ClearMetaItemsForSaving();
}

TEST_F(ImagingJpeg, AFailingRowSourceLeavesTheOldFileAlone) {
  const std::string dir = vmtest::MakeTempDir("jpegrows");
  const std::string path = vmtest::WriteFile(dir + "old.jpg", "old");
  auto* codec = FindImageFileFormatByClass<TJpegFileFormat>();
  const Bytes row(16 * 3, 128);
  struct Case {
    const char* what;
    int32_t failAt;  // the first row of the block that fails
    bool throws;     // else it hands over no rows
  };
  // One source throws at the block starting at row 8; the other hands over no rows on its first
  // call.
  for (const Case& c : {Case{"throws", 8, true}, Case{"gives nothing", 0, false}}) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(codec->SaveRowsToFile(path, 16, 16, TJpegRowLayout::RGB,
                                       [&](int32_t first, int32_t& count) {
                                         if (first >= c.failAt) {
                                           if (c.throws) throw std::runtime_error("read error");
                                           count = 0;
                                         } else {
                                           count = 1;
                                         }
                                         return row.data();
                                       }),
                 rtl::Exception);
    // After the failure the old file keeps its contents and no other file is left in the
    // directory.
    EXPECT_EQ(vmtest::ReadFile(path), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator{}),
              1);
  }
  // A width of 0 makes the save return false rather than throw.
  EXPECT_FALSE(
      codec->SaveRowsToFile(path, 0, 16, TJpegRowLayout::RGB, [&](int32_t, int32_t&) { return row.data(); }));
}
