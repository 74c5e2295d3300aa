/*
 * Tests the flat image API end to end: startup and shutdown, decoding TIFF, JPEG, PNG, GIF and BMP
 * files against reference decoders, saving and reading back, locking bits, rotate/flip, drawing
 * onto a target, cloning, and refusing bad or oversized input. The Flat fixture starts the library
 * before each test, and every image made through Open or Keep is disposed in TearDown before
 * shutdown. Le32/Le16 patch bytes of a generated TIFF, EncoderOf finds an encoder's CLSID by
 * format, and MakeBmp builds bitmap files by hand. One test changes the global pixel limit and
 * sets it back to 0 before it ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>

#include "GdipFixtures.h"
#include "TestEnv.h"
#include "gdiplus_flat/GdiPlusFlat.h"
#include "imaging/ImagingLimits.h"
#include "rtl/Streams.h"

using namespace gdip;
using namespace gdiptest;

namespace {

// Fixture for tests that need the library running; it holds the startup token and every image the
// test must free.
class Flat : public ::testing::Test {
protected:
  void SetUp() override {
    // A default-constructed input is enough here; a failed startup stops the test before any call
    // is made.
    GdiplusStartupInput in;
    ASSERT_EQ(GdiplusStartup(&token, &in, nullptr), Ok);
  }
  void TearDown() override {
    // Every image tracked by Open or Keep is disposed while the library is still running, then the
    // token from SetUp is handed back.
    for (GpImage* i : images) GdipDisposeImage(i);
    GdiplusShutdown(token);
  }
  // Checks the open status against expect, which defaults to Ok, and tracks any non-null bitmap so
  // TearDown frees it; a failed open returns null.
  GpImage* Open(const std::string& path, GpStatus expect = Ok) {
    GpBitmap* b = nullptr;
    EXPECT_EQ(GdipCreateBitmapFromFile(path.c_str(), &b), expect) << path;
    if (b) images.push_back(reinterpret_cast<GpImage*>(b));
    return reinterpret_cast<GpImage*>(b);
  }
  GpImage* Keep(GpImage* i) {
    if (i) images.push_back(i);
    return i;
  }
  // c starts at 0, so a failed read that leaves it untouched returns 0 and the caller's comparison
  // fails too, after the EXPECT here has reported the status.
  static ARGB Pixel(GpImage* i, int x, int y) {
    ARGB c = 0;
    EXPECT_EQ(GdipBitmapGetPixel(reinterpret_cast<GpBitmap*>(i), x, y, &c), Ok);
    return c;
  }
  // Statuses are ignored; both values start at 0, so an image that gives no size compares as 0 x
  // 0.
  static std::pair<uint32_t, uint32_t> Size(GpImage* i) {
    uint32_t w = 0, h = 0;
    GdipGetImageWidth(i, &w);
    GdipGetImageHeight(i, &h);
    return {w, h};
  }
  // Set by GdiplusStartup in SetUp and passed back to GdiplusShutdown in TearDown.
  uintptr_t token = 0;
  std::vector<GpImage*> images;
};

}  // namespace

TEST_F(Flat, TiffPagesAreCountedAndSelectedAlongThePageDimension) {
  // Red holds x * 10 and blue holds y * 10, so every pixel of the 8 x 6 page differs; pixel (7, 5)
  // is 0xFF460032.
  auto p0 = [](int x, int y) { return 0xFF000000u | uint32_t(x * 10) << 16 | uint32_t(y * 10); };
  std::vector<TiffPage> pages = {{8, 6, p0},
                                 {5, 3, [](int, int) { return 0xFF00FF00u; }},
                                 {2, 9, [](int x, int) { return x ? 0xFF112233u : 0xFF445566u; }}};
  GpImage* img = Open(WriteTemp("pages.tif", MakeTiff(pages)));
  ASSERT_TRUE(img);
  GUID dim{};
  // Only one dimension is asked for; a TIFF is expected to list the page dimension.
  ASSERT_EQ(GdipImageGetFrameDimensionsList(img, &dim, 1), Ok);
  EXPECT_EQ(dim, FrameDimensionPage);
  uint32_t count = 0;
  ASSERT_EQ(GdipImageGetFrameCount(img, &FrameDimensionPage, &count), Ok);
  EXPECT_EQ(count, 3u);
  // A TIFF offers no time dimension, so counting along it is refused.
  EXPECT_EQ(GdipImageGetFrameCount(img, &FrameDimensionTime, &count), InvalidParameter);

  // Pages in any order, each with its own size and pixels.
  for (uint32_t page : {2u, 0u, 1u, 2u}) {
    // The order 2, 0, 1, 2 returns to page 2 after the others, so each selection must reload that
    // page's size and pixels rather than keep the last page's.
    ASSERT_EQ(GdipImageSelectActiveFrame(img, &FrameDimensionPage, page), Ok);
    const TiffPage& p = pages[page];
    EXPECT_EQ(Size(img), std::make_pair(uint32_t(p.width), uint32_t(p.height)));
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x)
        ASSERT_EQ(Pixel(img, x, y), p.pattern(x, y)) << page << " " << x << "," << y;
  }
  // Index 3 is one past the last of the three pages.
  EXPECT_EQ(GdipImageSelectActiveFrame(img, &FrameDimensionPage, 3), InvalidParameter);
  EXPECT_EQ(GdipImageSelectActiveFrame(img, &FrameDimensionTime, 0), InvalidParameter);
}

// Tall pages are read in bands that can be ended between them; whichever way the file stores
// its rows, the picture comes out top row first.
TEST_F(Flat, TallTiffPagesComeOutWholeAndADrawingCanBeEndedBetweenBands) {
  // Red holds the low byte of y, green y >> 8 and blue x, so all 3 x 700 pixels differ; pixel (2,
  // 699) is 0xFF BB 02 02 because 699 is 0x2BB.
  auto pattern = [](int x, int y) {
    return 0xFF000000u | uint32_t(y & 0xFF) << 16 | uint32_t(y >> 8) << 8 | uint32_t(x);
  };
  // Under the TIFF standard, orientation 1 stores rows from the top and 4 from the bottom; both
  // must read back with row 0 at the top.
  for (int orientation : {1, 4}) {
    SCOPED_TRACE(orientation);
    GpImage* img = Open(WriteTemp("tall.tif", MakeTiff({{3, 700, pattern, false, orientation}})));
    ASSERT_TRUE(img);
    // Samples the first and last rows and the rows on either side of each 256-row step, where the
    // red byte wraps.
    for (int y : {0, 255, 256, 511, 512, 699})
      for (int x = 0; x < 3; ++x) ASSERT_EQ(Pixel(img, x, y), pattern(x, y)) << x << "," << y;
  }
  GpImage* img = Open(WriteTemp("tall-top.tif", MakeTiff({{3, 700, pattern}})));
  ASSERT_TRUE(img);
  std::vector<uint32_t> rows(3 * 700, 0);
  GpBitmap* target = nullptr;
  // A stride of 12 is 3 pixels of 4 bytes; the target draws into rows, so the test can inspect
  // what was written.
  ASSERT_EQ(GdipCreateBitmapFromScan0(3, 700, 12, PixelFormat32bppRGB,
                                      reinterpret_cast<uint8_t*>(rows.data()), &target),
            Ok);
  Keep(reinterpret_cast<GpImage*>(target));
  GpGraphics* g = nullptr;
  ASSERT_EQ(GdipGetImageGraphicsContext(reinterpret_cast<GpImage*>(target), &g), Ok);
  int asked = 0;
  // The callback gets &asked, counts each call and returns nonzero from the second one, so the
  // draw is expected to stop with Aborted after exactly two calls.
  auto endAtSecond = [](void* data) -> int32_t { return ++*static_cast<int*>(data) >= 2; };
  EXPECT_EQ(
      GdipDrawImageRectRectI(g, img, 0, 0, 3, 700, 0, 0, 3, 700, UnitPixel, nullptr, endAtSecond, &asked),
      Aborted);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(rows[0], pattern(0, 0)) << "the first band was read";
  // rows[900] is pixel 0 of row 300; it must still hold the 0 it started with.
  EXPECT_EQ(rows[3 * 300], 0u) << "nothing after the band that ended it";
  GdipDeleteGraphics(g);
}

TEST_F(Flat, TiffPagesOfEveryOrientationComeOutAsLibtiffsReaderGivesThemTopRowFirst) {
  // One deflated strip (read once across its bands) and strips of 4 rows, each orientation tag:
  // tag 1 is read in bands, the others whole, all as libtiff's RGBA reader turns them.
  auto pattern = [](int x, int y) {
    // Red holds (y * 3) & 0xFF, green y >> 6 and blue x * 40; pixel (4, 599) is 0xFF0509A0 because
    // 1797 & 0xFF is 5 and 599 >> 6 is 9.
    return 0xFF000000u | uint32_t(y * 3 & 0xFF) << 16 | uint32_t(y >> 6) << 8 | uint32_t(x * 40);
  };
  // 600 rows per strip puts the whole page in one deflated strip; 4 rows per strip gives 150
  // strips.
  for (uint32_t rows : {600u, 4u})
    for (int orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE(std::to_string(rows) + " rows a strip, orientation " + std::to_string(orientation));
      TiffPage page{5, 600, pattern, false, 1, rows, 8};  // deflate
      page.orientation = orientation;
      const Bytes file = MakeTiff({page});
      int w = 0, h = 0;
      // The reference decode gives both the pixels and the size, so each orientation's expected
      // size comes from it rather than from the 5 x 600 page.
      const std::vector<uint32_t> want = DecodeTiffReference(file, w, h);
      GpImage* img = Open(WriteTemp("o.tif", file));
      ASSERT_TRUE(img);
      ASSERT_EQ(Size(img), std::make_pair(uint32_t(w), uint32_t(h)));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(Pixel(img, x, y), want[size_t(y) * w + x]) << x << "," << y;
    }
}

namespace {
uint32_t Le32(const Bytes& b, size_t at) {
  // The top byte is widened to uint32_t first so the shift by 24 never reaches int's sign bit; the
  // lower bytes promote to int safely. Bytes 10 00 00 80 give 0x80000010.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t Le16(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
}  // namespace

TEST_F(Flat, APageThatCannotBeReadNeverShowsThePreviousPage) {
  Bytes tif =
      MakeTiff({{4, 4, [](int, int) { return 0xFFFF0000u; }}, {4, 4, [](int, int) { return 0xFF0000FFu; }}});
  // Point the second page's only strip past the end of the file.
  size_t ifd0 = Le32(tif, 4);
  // After the first directory's 2-byte entry count and its 12-byte entries comes the offset of the
  // next directory; a directory at 8 with 10 entries keeps that offset at 8 + 2 + 120 = 130.
  size_t ifd1 = Le32(tif, ifd0 + 2 + 12 * size_t(Le16(tif, ifd0)));
  bool patched = false;
  for (uint16_t e = 0; e < Le16(tif, ifd1); ++e) {
    size_t at = ifd1 + 2 + 12 * size_t(e);
    // Each entry holds its tag at +0, count at +4 and value at +8; with tag 273 and a count of one
    // the strip offset sits in the entry itself, so rewriting +8 moves the strip.
    if (Le16(tif, at) == 273 && Le32(tif, at + 4) == 1) {
      // Far beyond the end of a small generated file.
      uint32_t far = 0x7FFFFFF0u;
      std::memcpy(tif.data() + at + 8, &far, 4);
      patched = true;
    }
  }
  // Without a patched entry the second page would decode and the test would prove nothing.
  ASSERT_TRUE(patched);
  GpImage* img = Open(WriteTemp("bad.tif", tif));
  ASSERT_TRUE(img);
  // Page 0 decodes as red before any switch.
  EXPECT_EQ(Pixel(img, 0, 0), 0xFFFF0000u);
  GpStatus st = GdipImageSelectActiveFrame(img, &FrameDimensionPage, 1);
  ARGB c = 0;
  GpStatus px = GdipBitmapGetPixel(reinterpret_cast<GpBitmap*>(img), 0, 0, &c);
  // The failure may surface when the page is selected or when it is read; either one is accepted.
  EXPECT_TRUE(st != Ok || px != Ok) << "the broken page decoded";
  // c stays 0 only if neither call wrote a pixel into it.
  EXPECT_EQ(c, 0u);  // nothing handed out, least of all the first page's red
  // Saving fails too, and the first page is still there to select.
  rtl::TMemoryStream ms;
  CLSID bmp{};
  uint32_t n = 0, size = 0;
  ASSERT_EQ(GdipGetImageEncodersSize(&n, &size), Ok);
  std::vector<uint8_t> buf(size);
  auto* codecs = reinterpret_cast<ImageCodecInfo*>(buf.data());
  ASSERT_EQ(GdipGetImageEncoders(n, size, codecs), Ok);
  // The first listed encoder is used; saving while the broken page is active is expected to fail
  // and leave the stream empty.
  bmp = codecs[0].Clsid;
  EXPECT_NE(GdipSaveImageToStream(img, &ms, &bmp, nullptr), Ok);
  EXPECT_EQ(ms.Size(), 0);
  // After the failures, page 0 can still be selected and read whole.
  ASSERT_EQ(GdipImageSelectActiveFrame(img, &FrameDimensionPage, 0), Ok);
  EXPECT_EQ(Pixel(img, 3, 3), 0xFFFF0000u);
}

namespace {
// Asks for the count and byte size, then fills a byte buffer with the list; returns a zero CLSID
// when no encoder has the format, which saving refuses with InvalidParameter.
CLSID EncoderOf(const GUID& format) {
  uint32_t n = 0, size = 0;
  GdipGetImageEncodersSize(&n, &size);
  std::vector<uint8_t> buf(size);
  auto* codecs = reinterpret_cast<ImageCodecInfo*>(buf.data());
  GdipGetImageEncoders(n, size, codecs);
  for (uint32_t i = 0; i < n; ++i)
    if (codecs[i].FormatID == format) return codecs[i].Clsid;
  return CLSID{};
}
}  // namespace

TEST_F(Flat, JpegDecodesAsLibjpegDoesAndATruncatedOneIsCompleted) {
  for (int components : {3, 1}) {
    Bytes jpg = MakeJpeg(37, 21, PhotoLike, 85, components);
    int w = 0, h = 0;
    std::vector<uint32_t> ref = DecodeJpegReference(jpg, w, h);
    GpImage* img = Open(WriteTemp("a.jpg", jpg));
    ASSERT_TRUE(img);
    PixelFormat f = 0;
    GdipGetImagePixelFormat(img, &f);
    // A one-component JPEG loads as 8-bit indexed, a three-component one as 24-bit RGB.
    EXPECT_EQ(f, components == 1 ? PixelFormat8bppIndexed : PixelFormat24bppRGB);
    GUID raw{};
    GdipGetImageRawFormat(img, &raw);
    EXPECT_EQ(raw, ImageFormatJPEG);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(Pixel(img, x, y), ref[size_t(y) * w + x]) << components << " " << x << "," << y;

    // Cut in the last rows of the scan data: the picture is completed as libjpeg completes it.
    size_t sos = 0;
    while (sos + 1 < jpg.size() && !(jpg[sos] == 0xFF && jpg[sos + 1] == 0xDA)) ++sos;
    // Keeps the headers and three quarters of the data after the scan marker; with the marker at
    // 600 in a 1000-byte file the cut is 900 bytes.
    Bytes cut(jpg.begin(), jpg.begin() + long(sos + (jpg.size() - sos) * 3 / 4));
    std::vector<uint32_t> cutRef = DecodeJpegReference(cut, w, h);
    // Makes sure the cut changes the picture, so matching cutRef shows the fill-in, not a full
    // decode.
    ASSERT_NE(cutRef, ref);
    GpImage* part = Open(WriteTemp("cut.jpg", cut));
    ASSERT_TRUE(part);
    std::vector<uint32_t> target(size_t(w) * h, 0);
    GpBitmap* t = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromScan0(w, h, w * 4, PixelFormat32bppRGB,
                                        reinterpret_cast<uint8_t*>(target.data()), &t),
              Ok);
    Keep(reinterpret_cast<GpImage*>(t));
    GpGraphics* g = nullptr;
    ASSERT_EQ(GdipGetImageGraphicsContext(reinterpret_cast<GpImage*>(t), &g), Ok);
    // Drawing the truncated image must succeed and match the reference's completed picture.
    EXPECT_EQ(GdipDrawImageRectRectI(g, part, 0, 0, w, h, 0, 0, w, h, UnitPixel, nullptr, nullptr, nullptr),
              Ok);
    EXPECT_EQ(target, cutRef);

    // Cut right after the scan header: not one row can be decoded.
    Bytes bare(jpg.begin(), jpg.begin() + long(sos + 2 + (jpg[sos + 2] << 8 | jpg[sos + 3])));
    // bare ends at the scan marker plus 2 plus the big-endian segment length read after it, so
    // right after the scan header; a marker at 300 with length 12 leaves 314 bytes.
    GpImage* bad = Open(WriteTemp("bare.jpg", bare));
    ASSERT_TRUE(bad);  // the header is intact
    ARGB c = 0;
    // With no decodable row, reading a pixel and drawing both report GenericError instead of a
    // filled picture.
    EXPECT_EQ(GdipBitmapGetPixel(reinterpret_cast<GpBitmap*>(bad), 0, 0, &c), GenericError);
    EXPECT_EQ(GdipDrawImageRectRectI(g, bad, 0, 0, w, h, 0, 0, w, h, UnitPixel, nullptr, nullptr, nullptr),
              GenericError);
    // The same graphics is reused: drawing the intact image overwrites the whole target, so it
    // must equal ref afterwards.
    EXPECT_EQ(GdipDrawImageRectRectI(g, img, 0, 0, w, h, 0, 0, w, h, UnitPixel, nullptr, nullptr, nullptr),
              Ok);
    GdipDeleteGraphics(g);
    EXPECT_EQ(target, ref);
  }
}

TEST_F(Flat, FilesThatCannotBeOpenedGiveTheirStatus) {
  std::string dir = vmtest::MakeTempDir("open");
  struct Case {
    std::string path;
    GpStatus status;
  } cases[] = {
      {dir + "missing.jpg", FileNotFound},
      {dir + "no/such/folder.jpg", FileNotFound},
      {vmtest::WriteFile(dir + "text.jpg", "hello, not a picture"), UnknownImageFormat},
      {vmtest::WriteFile(dir + "empty.tif", ""), UnknownImageFormat},
      {vmtest::WriteFile(dir + "header.jpg", std::string("\xFF\xD8\xFF\xE0", 4)), GenericError},
      {vmtest::WriteFile(dir + "half.tif", std::string("II*\0\x08\0\0\0\x05\0", 10)), GenericError},
  };
  for (const Case& c : cases) {
    // b starts non-null so the check below shows each failing call clears the output.
    GpBitmap* b = reinterpret_cast<GpBitmap*>(0x1);
    EXPECT_EQ(GdipCreateBitmapFromFile(c.path.c_str(), &b), c.status) << c.path;
    EXPECT_EQ(b, nullptr);
  }
  mkdir((dir + "folder.jpg").c_str(), 0700);
  GpBitmap* b = nullptr;
  // errno is cleared first so the check below reflects only this open.
  errno = 0;
  // A directory named like a picture gives Win32Error, with errno left as EISDIR.
  EXPECT_EQ(GdipCreateBitmapFromFile((dir + "folder.jpg").c_str(), &b), Win32Error);
  EXPECT_EQ(errno, EISDIR);
}

// No fixture here, so the library starts out not running.
TEST(FlatStartup, CallsBeforeStartupOrAfterShutdownAreRefused) {
  std::string path = WriteTemp("a.png", MakePng(2, 2, [](int, int) { return 0xFF102030u; }));
  GpBitmap* b = nullptr;
  EXPECT_EQ(GdipCreateBitmapFromFile(path.c_str(), &b), GdiplusNotInitialized);
  uintptr_t token = 0;
  GdiplusStartupInput in;
  in.GdiplusVersion = 3;
  // Version 3 is refused with its own status, and version 1 is accepted.
  EXPECT_EQ(GdiplusStartup(&token, &in, nullptr), UnsupportedGdiplusVersion);
  in.GdiplusVersion = 1;
  ASSERT_EQ(GdiplusStartup(&token, &in, nullptr), Ok);
  ASSERT_EQ(GdipCreateBitmapFromFile(path.c_str(), &b), Ok);
  GdiplusShutdown(token);
  uint32_t w = 0;
  // b outlives the shutdown; queries on it are refused.
  EXPECT_EQ(GdipGetImageWidth(reinterpret_cast<GpImage*>(b), &w), GdiplusNotInitialized);
  // Objects that outlive the shutdown can still be let go.
  EXPECT_EQ(GdipDisposeImage(reinterpret_cast<GpImage*>(b)), Ok);
}

TEST_F(Flat, SavedImagesReadBackWithTheirPixels) {
  const int w = 13, h = 7;
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[size_t(y) * w + x] = (x == 0 ? 0x80000000u : 0xFF000000u) | (PhotoLike(x, y) & 0xFFFFFF);
  GpBitmap* src = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromScan0(w, h, w * 4, PixelFormat32bppARGB,
                                      reinterpret_cast<uint8_t*>(px.data()), &src),
            Ok);
  GpImage* image = Keep(reinterpret_cast<GpImage*>(src));
  // tolerance is the largest difference allowed per channel: 0 for lossless BMP and PNG, 2 for the
  // premultiplied TIFF round trip, 40 for lossy JPEG.
  struct Case {
    GUID format;
    const char* name;
    bool keepsAlpha;
    int tolerance;
  } cases[] = {{ImageFormatBMP, "a.bmp", false, 0},  // a 32-bit BMP reads as opaque, as GDI+ reads it
               {ImageFormatPNG, "a.png", true, 0},
               {ImageFormatTIFF, "a.tif", true, 2},  // read back premultiplied
               {ImageFormatJPEG, "a.jpg", false, 40}};
  std::string dir = vmtest::MakeTempDir("save");
  for (const Case& c : cases) {
    CLSID enc = EncoderOf(c.format);
    std::string path = dir + c.name;
    // The path holds other bytes first, so equality with the stream's bytes shows the file was
    // replaced by exactly the encoded image.
    vmtest::WriteFile(path, "old content");
    ASSERT_EQ(GdipSaveImageToFile(image, path.c_str(), &enc, nullptr), Ok) << c.name;
    rtl::TMemoryStream ms;
    ASSERT_EQ(GdipSaveImageToStream(image, &ms, &enc, nullptr), Ok);
    EXPECT_EQ(vmtest::ReadFile(path), std::string(ms.Memory(), ms.Memory() + ms.Size())) << c.name;
    // The stream was left at its end by the save, so it is rewound before decoding.
    ms.SetPosition(0);
    GpBitmap* back = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromStream(&ms, &back), Ok) << c.name;
    GpImage* b = Keep(reinterpret_cast<GpImage*>(back));
    GUID raw{};
    GdipGetImageRawFormat(b, &raw);
    EXPECT_EQ(raw, c.format);
    EXPECT_EQ(Size(b), std::make_pair(uint32_t(w), uint32_t(h)));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        ARGB want = px[size_t(y) * w + x], got = Pixel(b, x, y);
        // Formats that do not keep alpha read back opaque, so the expected alpha is forced to
        // 0xFF.
        if (!c.keepsAlpha) want |= 0xFF000000u;
        // Compares the four bytes of each pixel separately, each within the case's tolerance.
        for (int sh = 0; sh < 32; sh += 8)
          ASSERT_NEAR(int((got >> sh) & 0xFF), int((want >> sh) & 0xFF), c.tolerance)
              << c.name << " " << x << "," << y;
      }
  }
  CLSID gif = EncoderOf(ImageFormatGIF);
  rtl::TMemoryStream ms;
  // A GIF encoder is listed but saving with it is NotImplemented; a zero CLSID is
  // InvalidParameter, and neither writes to the stream.
  EXPECT_EQ(GdipSaveImageToStream(image, &ms, &gif, nullptr), NotImplemented);
  CLSID none{};
  EXPECT_EQ(GdipSaveImageToStream(image, &ms, &none, nullptr), InvalidParameter);
  EXPECT_EQ(ms.Size(), 0);
}

TEST_F(Flat, JpegQualityComesFromTheEncoderParameters) {
  GpBitmap* src = nullptr;
  // With no buffer and stride 0 the bitmap owns its pixels, which are then set one by one.
  ASSERT_EQ(GdipCreateBitmapFromScan0(64, 64, 0, PixelFormat24bppRGB, nullptr, &src), Ok);
  Keep(reinterpret_cast<GpImage*>(src));
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) GdipBitmapSetPixel(src, x, y, PhotoLike(x, y));
  CLSID jpeg = EncoderOf(ImageFormatJPEG);
  // Wraps the quality in a single long parameter and returns the encoded size.
  auto saveAt = [&](uint32_t q) {
    EncoderParameters params{1, {{EncoderQuality, 1, EncoderParameterValueTypeLong, &q}}};
    rtl::TMemoryStream ms;
    EXPECT_EQ(GdipSaveImageToStream(reinterpret_cast<GpImage*>(src), &ms, &jpeg, &params), Ok);
    return ms.Size();
  };
  EXPECT_LT(saveAt(10), saveAt(95));
  uint32_t size = 0;
  ASSERT_EQ(GdipGetEncoderParameterListSize(reinterpret_cast<GpImage*>(src), &jpeg, &size), Ok);
  // A uint64_t buffer keeps the list 8-byte aligned; size / 8 + 1 words hold at least size bytes.
  std::vector<uint64_t> buf(size / 8 + 1);
  auto* list = reinterpret_cast<EncoderParameters*>(buf.data());
  ASSERT_EQ(GdipGetEncoderParameterList(reinterpret_cast<GpImage*>(src), &jpeg, size, list), Ok);
  ASSERT_EQ(list->Count, 1u);
  EXPECT_EQ(list->Parameter[0].Guid, EncoderQuality);
  // The quality parameter's value is read as an array of longs, the second of which is expected to
  // be 100.
  EXPECT_EQ(static_cast<uint32_t*>(list->Parameter[0].Value)[1], 100u);
}

TEST_F(Flat, LockedBitsConvertBothWaysAndTheBitmapWorksOnTheCallersMemory) {
  // 2 pixels of 3 bytes fill 6 bytes, padded to a stride of 8.
  uint8_t mem[2 * 8] = {};  // 2 x 2 pixels of 24 bits, rows of 8 bytes
  GpBitmap* b = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromScan0(2, 2, 8, PixelFormat24bppRGB, mem, &b), Ok);
  Keep(reinterpret_cast<GpImage*>(b));
  ASSERT_EQ(GdipBitmapSetPixel(b, 1, 1, 0xFF112233u), Ok);
  // 24-bit pixels are stored blue first, so row 1, pixel 1 puts blue 0x33 at byte 8 + 3 and red
  // 0x11 at byte 8 + 5.
  EXPECT_EQ(mem[8 + 3], 0x33);
  EXPECT_EQ(mem[8 + 5], 0x11);
  Rect r{1, 0, 1, 2};
  BitmapData d{};
  // Locks column 1, both rows, converted to 32-bit ARGB for reading and writing.
  ASSERT_EQ(GdipBitmapLockBits(b, &r, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppARGB, &d), Ok);
  // A second lock while the first is held is refused.
  EXPECT_EQ(GdipBitmapLockBits(b, &r, ImageLockModeRead, PixelFormat32bppARGB, &d), WrongState);
  auto* rows = static_cast<uint8_t*>(d.Scan0);
  uint32_t lower;
  // Row 1 of the lock starts one Stride after Scan0; its converted pixel has alpha 0xFF.
  std::memcpy(&lower, rows + d.Stride, 4);
  EXPECT_EQ(lower, 0xFF112233u);
  uint32_t upper = 0x80AABBCCu;
  std::memcpy(rows, &upper, 4);
  // Unlocking writes the edited buffer back into mem, converting it to 24 bits.
  ASSERT_EQ(GdipBitmapUnlockBits(b, &d), Ok);
  // Once unlocked, the same data cannot be unlocked again.
  EXPECT_EQ(GdipBitmapUnlockBits(b, &d), WrongState);
  EXPECT_EQ(mem[3], 0xCC);  // alpha dropped by the 24-bit format
  EXPECT_EQ(mem[5], 0xAA);
}

TEST_F(Flat, RotateFlipMovesEveryPixelWhereItsTypeSays) {
  // A 3 x 2 picture with a distinct value per pixel: v = 10 * y + x.
  auto fresh = [&] {
    GpBitmap* b = nullptr;
    EXPECT_EQ(GdipCreateBitmapFromScan0(3, 2, 0, PixelFormat32bppARGB, nullptr, &b), Ok);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) GdipBitmapSetPixel(b, x, y, 0xFF000000u | uint32_t(10 * y + x));
    return Keep(reinterpret_cast<GpImage*>(b));
  };
  struct Case {
    RotateFlipType type;
    std::vector<std::vector<int>> rows;
  } cases[] = {
      {RotateNoneFlipNone, {{0, 1, 2}, {10, 11, 12}}}, {Rotate90FlipNone, {{10, 0}, {11, 1}, {12, 2}}},
      {Rotate180FlipNone, {{12, 11, 10}, {2, 1, 0}}},  {Rotate270FlipNone, {{2, 12}, {1, 11}, {0, 10}}},
      {RotateNoneFlipX, {{2, 1, 0}, {12, 11, 10}}},    {Rotate90FlipX, {{0, 10}, {1, 11}, {2, 12}}},
      {Rotate180FlipX, {{10, 11, 12}, {0, 1, 2}}},     {Rotate270FlipX, {{12, 2}, {11, 1}, {10, 0}}},
  };
  for (const Case& c : cases) {
    GpImage* img = fresh();
    ASSERT_EQ(GdipImageRotateFlip(img, c.type), Ok);
    // Quarter turns swap the sides, so 3 x 2 becomes 2 x 3.
    ASSERT_EQ(Size(img), std::make_pair(uint32_t(c.rows[0].size()), uint32_t(c.rows.size()))) << c.type;
    for (size_t y = 0; y < c.rows.size(); ++y)
      for (size_t x = 0; x < c.rows[y].size(); ++x)
        EXPECT_EQ(Pixel(img, int(x), int(y)) & 0xFF, uint32_t(c.rows[y][x]))
            << c.type << " " << x << "," << y;
  }
}

TEST_F(Flat, DrawingScalesClipsAndComposesOverTheTarget) {
  // Source 2 x 2: opaque red, half-transparent blue, transparent, opaque white.
  uint32_t src[4] = {0xFFFF0000u, 0x800000FFu, 0x00000000u, 0xFFFFFFFFu};
  GpBitmap* s = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromScan0(2, 2, 8, PixelFormat32bppARGB, reinterpret_cast<uint8_t*>(src), &s),
            Ok);
  Keep(reinterpret_cast<GpImage*>(s));
  // A 5 x 5 target with a stride of 20 bytes, filled with opaque green.
  std::vector<uint32_t> dst(25, 0xFF00FF00u);  // 5 x 5 green
  GpBitmap* t = nullptr;
  ASSERT_EQ(
      GdipCreateBitmapFromScan0(5, 5, 20, PixelFormat32bppRGB, reinterpret_cast<uint8_t*>(dst.data()), &t),
      Ok);
  Keep(reinterpret_cast<GpImage*>(t));
  GpGraphics* g = nullptr;
  ASSERT_EQ(GdipGetImageGraphicsContext(reinterpret_cast<GpImage*>(t), &g), Ok);
  // Nearest neighbour makes each source pixel an exact 2 x 2 block.
  ASSERT_EQ(GdipSetInterpolationMode(g, InterpolationModeNearestNeighbor), Ok);
  // Doubled, starting at (1, 1): the 4 x 4 result is cut to the target's 4 x 4 remaining pixels.
  ASSERT_EQ(GdipDrawImageRectRectI(g, reinterpret_cast<GpImage*>(s), 1, 1, 4, 4, 0, 0, 2, 2, UnitPixel,
                                   nullptr, nullptr, nullptr),
            Ok);
  // A source rectangle 3 pixels wide exceeds the 2-pixel source and is refused; pixel (0, 0)
  // staying green shows it drew nothing.
  EXPECT_EQ(GdipDrawImageRectRectI(g, reinterpret_cast<GpImage*>(s), 0, 0, 1, 1, 0, 0, 3, 1, UnitPixel,
                                   nullptr, nullptr, nullptr),
            InvalidParameter);
  GdipDeleteGraphics(g);
  // Reads the target row-major.
  auto at = [&](int x, int y) { return dst[size_t(y) * 5 + x]; };
  EXPECT_EQ(at(0, 0), 0xFF00FF00u);
  EXPECT_EQ(at(1, 1), 0xFFFF0000u);
  EXPECT_EQ(at(2, 2), 0xFFFF0000u);
  // Alpha 0x80 gives blue 255 * 128 / 255 = 128 = 0x80 and green 255 * 127 / 255 = 127 = 0x7F.
  EXPECT_EQ(at(4, 1), 0xFF007F80u);  // half blue over green, opaque
  EXPECT_EQ(at(1, 4), 0xFF00FF00u);  // transparent leaves green
  EXPECT_EQ(at(4, 4), 0xFFFFFFFFu);
}

TEST_F(Flat, GifFramesAreTheScreenAfterEachFrame) {
  GpImage* img = Open(WriteTemp("a.gif", MakeTwoFrameGif()));
  ASSERT_TRUE(img);
  uint32_t count = 0;
  // The two GIF frames are counted along the time dimension.
  ASSERT_EQ(GdipImageGetFrameCount(img, &FrameDimensionTime, &count), Ok);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(Pixel(img, 3, 0), 0xFFFF0000u);
  ASSERT_EQ(GdipImageSelectActiveFrame(img, &FrameDimensionTime, 1), Ok);
  EXPECT_EQ(Pixel(img, 0, 0), 0xFF0000FFu);
  EXPECT_EQ(Pixel(img, 3, 3), 0xFFFF0000u);  // transparent in frame 1: frame 0 shows through
}

TEST_F(Flat, PngAlphaIsKeptAndFlagged) {
  GpImage* img =
      Open(WriteTemp("a.png", MakePng(3, 1, [](int x, int) { return x == 1 ? 0x40102030u : 0xFF405060u; })));
  ASSERT_TRUE(img);
  uint32_t flags = 0;
  GdipGetImageFlags(img, &flags);
  EXPECT_TRUE(flags & ImageFlagsHasAlpha);
  // The PNG's alpha of 0x40 comes back exactly, with colour not premultiplied.
  EXPECT_EQ(Pixel(img, 1, 0), 0x40102030u);
  EXPECT_EQ(Pixel(img, 2, 0), 0xFF405060u);
}

TEST_F(Flat, ClonesAreIndependentCopies) {
  GpImage* img = Open(WriteTemp("p.tif", MakeTiff({{2, 2, [](int, int) { return 0xFF0000FFu; }},
                                                   {3, 3, [](int, int) { return 0xFF00FF00u; }}})));
  ASSERT_TRUE(img);
  // Page 1 (3 x 3 green) is active when the clone is made.
  ASSERT_EQ(GdipImageSelectActiveFrame(img, &FrameDimensionPage, 1), Ok);
  GpImage* copy = nullptr;
  ASSERT_EQ(GdipCloneImage(img, &copy), Ok);
  Keep(copy);
  // Writing to the original after cloning must not reach the copy.
  ASSERT_EQ(GdipBitmapSetPixel(reinterpret_cast<GpBitmap*>(img), 0, 0, 0xFF123456u), Ok);
  EXPECT_EQ(Pixel(copy, 0, 0), 0xFF00FF00u);
  uint32_t count = 0;
  // The copy keeps both pages, not just the active one.
  GdipImageGetFrameCount(copy, &FrameDimensionPage, &count);
  EXPECT_EQ(count, 2u);
  GpBitmap* area = nullptr;
  // The area is cut from the modified original, so it holds the new pixel.
  ASSERT_EQ(GdipCloneBitmapAreaI(0, 0, 2, 1, PixelFormat24bppRGB, reinterpret_cast<GpBitmap*>(img), &area),
            Ok);
  Keep(reinterpret_cast<GpImage*>(area));
  EXPECT_EQ(Size(reinterpret_cast<GpImage*>(area)), std::make_pair(2u, 1u));
  EXPECT_EQ(Pixel(reinterpret_cast<GpImage*>(area), 0, 0), 0xFF123456u);
  // Starting at (2, 2), a 2 x 2 area runs past the 3 x 3 page.
  EXPECT_EQ(GdipCloneBitmapAreaI(2, 2, 2, 2, PixelFormat24bppRGB, reinterpret_cast<GpBitmap*>(img), &area),
            InvalidParameter);
}

// Files of a megabyte and more are read into memory kept from the file read before: each
// image must still see its own bytes, whether the kept block was larger than the file or
// another image still holds the block it would have been given.
TEST_F(Flat, LargeFilesReadOneAfterAnotherEachDecodeToTheirOwnPixels) {
  // Mixes x, y and the seed by multiplying and xoring and keeps 24 bits as colour, so seeds 1 and
  // 2 give different pictures that do not compress well.
  auto noise = [](uint32_t seed) {
    return [seed](int x, int y) {
      uint32_t h = (uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u) ^ seed;
      h *= 2654435761u;
      return 0xFF000000u | (h >> 8);
    };
  };
  const Bytes big = MakeJpeg(1200, 1000, noise(1), 100), small = MakeJpeg(1000, 800, noise(2), 100);
  // 1 << 20 is 1048576 bytes; both files must exceed it, with the big one larger, for the cases
  // the comment above describes.
  ASSERT_GT(small.size(), size_t(1) << 20);
  ASSERT_GT(big.size(), small.size());
  const std::string bigPath = WriteTemp("big.jpg", big), smallPath = WriteTemp("small.jpg", small);
  // Draws the image into a fresh 32-bit buffer, disposes that target and returns its pixels.
  auto decoded = [&](GpImage* img) {
    auto [w, h] = Size(img);
    std::vector<uint32_t> px(size_t(w) * h, 0);
    GpBitmap* t = nullptr;
    EXPECT_EQ(GdipCreateBitmapFromScan0(int(w), int(h), int(w) * 4, PixelFormat32bppRGB,
                                        reinterpret_cast<uint8_t*>(px.data()), &t),
              Ok);
    GpGraphics* g = nullptr;
    EXPECT_EQ(GdipGetImageGraphicsContext(reinterpret_cast<GpImage*>(t), &g), Ok);
    EXPECT_EQ(GdipDrawImageRectRectI(g, img, 0, 0, int(w), int(h), 0, 0, int(w), int(h), UnitPixel, nullptr,
                                     nullptr, nullptr),
              Ok);
    GdipDeleteGraphics(g);
    GdipDisposeImage(reinterpret_cast<GpImage*>(t));
    return px;
  };
  int w = 0, h = 0;
  const std::vector<uint32_t> bigRef = DecodeJpegReference(big, w, h),
                              smallRef = DecodeJpegReference(small, w, h);

  GpBitmap* first = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromFile(bigPath.c_str(), &first), Ok);
  GdipDisposeImage(reinterpret_cast<GpImage*>(first));  // its block is kept
  GpImage* smaller = Open(smallPath);                   // read into the larger kept block
  GpImage* again = Open(bigPath);                       // while that block is in use
  ASSERT_TRUE(smaller && again);
  EXPECT_EQ(decoded(again), bigRef);
  EXPECT_EQ(decoded(smaller), smallRef);
}

namespace {

// A bottom-up bitmap file of `bits` bits per pixel; value gives pixel x, y as stored (an index or
// packed colour). 16 bits are 565 bit fields when asked, else 555.
Bytes MakeBmp(int bits, int w, int h, int colors, uint32_t ppm, bool fields565,
              const std::function<uint32_t(int, int)>& value) {
  // Rows are rounded up to 4 bytes: 5 pixels of 4 bits need (20 + 31) / 32 * 4 = 4 bytes, of 24
  // bits 16 bytes.
  const size_t stride = (size_t(w) * bits + 31) / 32 * 4;
  // 54 is the 14-byte file header plus the 40-byte info header; 565 files add three 4-byte masks,
  // then 4 bytes per palette entry.
  const size_t extra = fields565 ? 12 : 0, offset = 54 + extra + 4 * size_t(colors);
  Bytes b(offset + stride * size_t(h), 0);
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, uint32_t(b.size()), 4);
  put(10, uint32_t(offset), 4);
  put(14, 40, 4);
  put(18, uint32_t(w), 4);
  put(22, uint32_t(h), 4);
  put(26, 1, 2);
  put(28, uint32_t(bits), 2);
  // Compression 3 means the bit-field masks follow; 0 means plain pixels.
  put(30, fields565 ? 3 : 0, 4);
  // 3780 pixels per metre is 3780 * 0.0254 = 96.01 dots per inch, which the test expects back.
  put(38, ppm, 4);
  put(42, ppm, 4);
  put(46, uint32_t(colors), 4);
  if (fields565) {
    put(54, 0xF800, 4);
    put(58, 0x07E0, 4);
    put(62, 0x001F, 4);
  }
  // Entry i is i * 0x00102030, so entry 1 is 0x102030 and entry 5 is 0x50A0F0.
  for (int i = 0; i < colors; ++i) put(54 + extra + 4 * size_t(i), uint32_t(i) * 0x00102030u, 4);
  for (int y = 0; y < h; ++y) {
    // Row y is stored at position h - 1 - y, the bottom row first.
    uint8_t* row = b.data() + offset + stride * size_t(h - 1 - y);
    for (int x = 0; x < w; ++x) {
      uint32_t v = value(x, y);
      if (bits < 8) {
        // Packs from the high bit down: at 1 bit, x = 1 shifts by 6; at 4 bits, x = 1 shifts by 0.
        int shift = 8 - bits - (x * bits) % 8;
        row[size_t(x) * bits / 8] |= uint8_t(v << shift);
      } else {
        // Wider pixels are written little-endian, low byte first.
        for (int i = 0; i < bits / 8; ++i) row[size_t(x) * bits / 8 + size_t(i)] = uint8_t(v >> (8 * i));
      }
    }
  }
  return b;
}

}  // namespace

// Each kind of bitmap file keeps its own pixel format, the table it stores and its resolution.
TEST_F(Flat, BitmapFilesKeepTheirPixelFormatTableAndResolution) {
  auto index = [](int x, int y) { return uint32_t(x + y) % 2; };
  // pixel10 follows from the palette and values: 1 bit gives index 1 (0x102030), 4 bits index 5
  // (0x50A0F0); 0x7C00 sets every 555 red bit and 0x07E0 every 565 green bit.
  const struct {
    int bits, colors;
    bool fields565;
    std::function<uint32_t(int, int)> value;
    PixelFormat format;
    int paletteEntries;
    ARGB pixel10;  // pixel 1, 0
  } cases[] = {
      {1, 2, false, index, PixelFormat1bppIndexed, 2, 0xFF102030u},
      {4, 16, false, [](int x, int) { return uint32_t(x * 5); }, PixelFormat4bppIndexed, 16, 0xFF50A0F0u},
      {8, 3, false, [](int x, int) { return uint32_t(x % 3); }, PixelFormat8bppIndexed, 3, 0xFF102030u},
      {16, 0, false, [](int, int) { return 0x7C00u; }, PixelFormat16bppRGB555, 0, 0xFFFF0000u},
      {16, 0, true, [](int, int) { return 0x07E0u; }, PixelFormat16bppRGB565, 0, 0xFF00FF00u},
      {24, 0, false, [](int, int) { return 0x123456u; }, PixelFormat24bppRGB, 0, 0xFF123456u},
      // The fourth byte of a 32-bit file is not read as alpha.
      {32, 0, false, [](int, int) { return 0x40123456u; }, PixelFormat32bppRGB, 0, 0xFF123456u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    GpImage* img = Open(WriteTemp("k.bmp", MakeBmp(c.bits, 5, 3, c.colors, 3780, c.fields565, c.value)));
    ASSERT_TRUE(img);
    PixelFormat f = 0;
    GdipGetImagePixelFormat(img, &f);
    EXPECT_EQ(f, c.format);
    int32_t size = 0;
    ASSERT_EQ(GdipGetImagePaletteSize(img, &size), Ok);
    // Direct formats have 0 palette entries, indexed ones the count written to the file.
    EXPECT_EQ(size, int32_t(ColorPaletteSize(uint32_t(c.paletteEntries))));
    EXPECT_EQ(Pixel(img, 1, 0), c.pixel10);
    float dpi = 0;
    GdipGetImageHorizontalResolution(img, &dpi);
    EXPECT_NEAR(dpi, 96.0, 0.1);
  }
}

// Every decoder refuses a picture over the image library's pixel limit before decoding it, and
// damaged data with its own status.
TEST_F(Flat, PicturesOverThePixelLimitAndDamagedFilesAreRefused) {
  auto grey = [](int, int) { return 0xFF808080u; };
  const struct {
    const char* name;
    Bytes bytes;
  } files[] = {
      {"l.bmp", MakeBmp(24, 40, 40, 0, 0, false, [](int, int) { return 0u; })},
      {"l.png", MakePng(40, 40, grey)},
      {"l.tif", MakeTiff({{40, 40, grey}})},
      {"l.gif",
       [] {
         // The two-frame GIF's 4 x 4 screen made 40 x 40.
         Bytes g = MakeTwoFrameGif();
         // Bytes 6 and 8 are the low bytes of the little-endian screen width and height.
         g[6] = g[8] = 40;
         return g;
       }()},
  };
  // The limit is one pixel below the 1600 that each 40 x 40 picture holds.
  imaging::SetMaxImagePixels(40 * 40 - 1);
  for (const auto& f : files) {
    GpBitmap* b = nullptr;
    // Each over-limit file is refused as OutOfMemory, with no bitmap handed out.
    EXPECT_EQ(GdipCreateBitmapFromFile(WriteTemp(f.name, f.bytes).c_str(), &b), OutOfMemory) << f.name;
    EXPECT_EQ(b, nullptr);
  }
  // With the limit set to 0 the same files are expected to open.
  imaging::SetMaxImagePixels(0);
  for (const auto& f : files) {
    EXPECT_TRUE(Open(WriteTemp(f.name, f.bytes))) << f.name;
    // Only the first 20 bytes are kept, which must give GenericError, not a partial image.
    Bytes cut(f.bytes.begin(), f.bytes.begin() + 20);
    GpBitmap* b = nullptr;
    EXPECT_EQ(GdipCreateBitmapFromFile(WriteTemp(f.name, cut).c_str(), &b), GenericError) << f.name;
    EXPECT_EQ(b, nullptr);
  }
}

// The TIFF writer takes the compression asked for, and BMP and TIFF keep the image's resolution.
TEST_F(Flat, SavedFilesKeepTheirResolutionAndTheTiffCompressionAskedFor) {
  GpBitmap* src = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromScan0(64, 64, 0, PixelFormat24bppRGB, nullptr, &src), Ok);
  GpImage* image = Keep(reinterpret_cast<GpImage*>(src));
  // Different horizontal and vertical values show that each axis is kept separately.
  ASSERT_EQ(GdipBitmapSetResolution(src, 150, 300), Ok);
  // Saves, reads back, checks both resolutions and returns the encoded size.
  auto save = [&](const GUID& format, const EncoderParameters* params) {
    CLSID enc = EncoderOf(format);
    rtl::TMemoryStream ms;
    EXPECT_EQ(GdipSaveImageToStream(image, &ms, &enc, params), Ok);
    ms.SetPosition(0);
    GpBitmap* back = nullptr;
    EXPECT_EQ(GdipCreateBitmapFromStream(&ms, &back), Ok);
    GpImage* b = Keep(reinterpret_cast<GpImage*>(back));
    float x = 0, y = 0;
    GdipGetImageHorizontalResolution(b, &x);
    GdipGetImageVerticalResolution(b, &y);
    EXPECT_NEAR(x, 150, 0.1);
    EXPECT_NEAR(y, 300, 0.1);
    return ms.Size();
  };
  save(ImageFormatBMP, nullptr);
  uint32_t none = EncoderValueCompressionNone, lzw = EncoderValueCompressionLZW;
  EncoderParameters plain{1, {{EncoderCompression, 1, EncoderParameterValueTypeLong, &none}}};
  EncoderParameters packed{1, {{EncoderCompression, 1, EncoderParameterValueTypeLong, &lzw}}};
  int64_t plainSize = save(ImageFormatTIFF, &plain);
  // Uncompressed, the file must exceed its 12288 bytes of raw pixels.
  EXPECT_GT(plainSize, 64 * 64 * 3);
  EXPECT_LT(save(ImageFormatTIFF, &packed), plainSize / 4);                   // one colour packs well
  // With no parameters the TIFF writer gives the same bytes as when LZW is asked for.
  EXPECT_EQ(save(ImageFormatTIFF, nullptr), save(ImageFormatTIFF, &packed));  // LZW unless asked
}
