/*
 * Checks the loaders that read a picture file through GDI+ into a gr32::TBitmap32 or a
 * vcl::TBitmap. Pixels are compared byte for byte with a reference JPEG decode of the same bytes,
 * so the loaders must resize the target, overwrite every row, complete truncated JPEGs as the
 * reference does, leave the target empty when a file cannot be read, lay transparent pixels over
 * opaque black, and keep a class-library bitmap's pixel format. The Loader fixture starts GDI+
 * before each test and shuts it down after.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "GdipFixtures.h"
#include "TestEnv.h"
#include "gdiplus/GdiPlus.h"
#include "gdiplus/ImgChange.h"
#include "gr32/GR32.h"
#include "vcl/Graphics.h"

using namespace imaging;
using namespace gdiptest;

namespace {

class Loader : public ::testing::Test {
protected:
  void SetUp() override { StartupGdiPlus(); }
  void TearDown() override { ShutdownGdiPlus(); }
};

}  // namespace

TEST_F(Loader, AJpegFillsTheBitmapWithLibjpegsPixelsAtFullSize) {
  Bytes jpg = MakeJpeg(640, 480, PhotoLike, 90);
  int w = 0, h = 0;
  std::vector<uint32_t> ref = DecodeJpegReference(jpg, w, h);
  // Larger than the picture and cleared to a colour no decoded row would match, so a missed resize
  // or an unwritten row shows.
  gr32::TBitmap32 b(1000, 900);  // a larger picture before
  b.Clear(0x12345678u);
  int changes = 0;
  b.OnChange = [&](rtl::TObject*) { ++changes; };
  LoadPictureToBitmap32(b, WriteTemp("photo.jpg", jpg));
  ASSERT_EQ(b.Width(), 640);
  ASSERT_EQ(b.Height(), 480);
  // The bitmap raises its change event at least once, so its OnChange handler sees the new
  // picture.
  EXPECT_GT(changes, 0);
  for (int y = 0; y < h; ++y)
    ASSERT_EQ(0, std::memcmp(b.ScanLine(y), ref.data() + size_t(y) * w, size_t(w) * 4)) << "row " << y;

  // A same-sized picture replaces the former one entirely.
  Bytes grey = MakeJpeg(
      640, 480, [](int x, int) { return 0xFF000000u | uint32_t(x & 0xFF) << 8; }, 90, 1);
  // Loading into a bitmap already at 640 x 480 must still overwrite every row.
  std::vector<uint32_t> greyRef = DecodeJpegReference(grey, w, h);
  LoadPictureToBitmap32(b, WriteTemp("grey.JPG", grey));
  ASSERT_EQ(b.Width(), 640);
  for (int y = 0; y < h; ++y)
    ASSERT_EQ(0, std::memcmp(b.ScanLine(y), greyRef.data() + size_t(y) * w, size_t(w) * 4));
}

TEST_F(Loader, UnreadableFilesLeaveTheBitmapEmpty) {
  Bytes jpg = MakeJpeg(64, 48, PhotoLike);
  Bytes tif = MakeTiff({{64, 64, PhotoLike}});
  std::string dir = vmtest::MakeTempDir("bad");
  size_t sos = 0;
  while (sos + 1 < jpg.size() && !(jpg[sos] == 0xFF && jpg[sos + 1] == 0xDA)) ++sos;
  std::vector<std::string> paths = {
      dir + "missing.jpg",
      vmtest::WriteFile(dir + "text.jpg", "not a picture at all"),
      WriteTemp("cut.jpg", Bytes(jpg.begin(), jpg.begin() + long(sos + 12))),
      WriteTemp("cut.tif", Bytes(tif.begin(), tif.begin() + 3000)),
  };
  // A missing file, plain text, a JPEG cut 12 bytes past its scan marker and a TIFF cut at 3000
  // bytes all end with both kinds of bitmap empty, though each starts at 20 x 10.
  for (const std::string& p : paths) {
    gr32::TBitmap32 b(20, 10);
    LoadPictureToBitmap32(b, p);
    EXPECT_TRUE(b.Empty()) << p;
    EXPECT_EQ(b.Width(), 0) << p;
    vcl::TBitmap v(20, 10);
    LoadPictureToBitmap(v, p);
    EXPECT_TRUE(v.Empty()) << p;
  }
}

TEST_F(Loader, ATruncatedJpegLoadsCompletedFromWhatItHas) {
  Bytes jpg = MakeJpeg(64, 48, PhotoLike);
  Bytes cut(jpg.begin(), jpg.begin() + long(jpg.size() - 40));
  int w = 0, h = 0;
  // The reference decodes the same cut bytes, so the loader must fill the lost rows just as the
  // reference decoder does.
  std::vector<uint32_t> ref = DecodeJpegReference(cut, w, h);
  std::string path = WriteTemp("cut.jpg", cut);
  gr32::TBitmap32 b(20, 10);
  LoadPictureToBitmap32(b, path);
  ASSERT_EQ(b.Width(), 64);
  ASSERT_EQ(b.Height(), 48);
  for (int y = 0; y < h; ++y)
    ASSERT_EQ(0, std::memcmp(b.ScanLine(y), ref.data() + size_t(y) * w, size_t(w) * 4)) << "row " << y;
  vcl::TBitmap v;
  LoadPictureToBitmap(v, path);
  // The class-library loader completes the same cut file to its full width.
  EXPECT_EQ(v.Width(), 64);
}

TEST_F(Loader, APictureWithAlphaLiesOverBlackWithAlpha255) {
  // Named .jpg: the loader goes by content, as GDI+ does.
  std::string path =
      WriteTemp("alpha.jpg", MakePng(2, 1, [](int x, int) { return x ? 0x80FF0000u : 0x00FFFFFFu; }));
  gr32::TBitmap32 b(2, 1);
  b.Clear(0xFFFFFFFFu);  // former content of the same size must not show through
  LoadPictureToBitmap32(b, path);
  ASSERT_EQ(b.Width(), 2);
  // Pixel 0 is white with alpha 0 and shows only the black; pixel 1 is red at alpha 0x80, giving
  // 0xFF × 0x80 / 0xFF = 0x80 red over black, and both come out with alpha 0xFF.
  EXPECT_EQ(b.Pixel(0, 0), 0xFF000000u);
  EXPECT_EQ(b.Pixel(1, 0), 0xFF800000u);
}

TEST_F(Loader, AClassLibraryBitmapKeepsItsPixelFormat) {
  Bytes jpg = MakeJpeg(33, 17, PhotoLike);
  int w = 0, h = 0;
  std::vector<uint32_t> ref = DecodeJpegReference(jpg, w, h);
  std::string path = WriteTemp("p.jpg", jpg);
  for (vcl::TPixelFormat pf : {vcl::pfDevice, vcl::pf24bit, vcl::pf32bit, vcl::pf16bit}) {
    vcl::TBitmap b;
    b.SetPixelFormat(pf);
    LoadPictureToBitmap(b, path);
    ASSERT_EQ(b.Width(), 33);
    ASSERT_EQ(b.Height(), 17);
    // The bitmap is filled at the format it had before loading.
    EXPECT_EQ(b.PixelFormat(), pf);
    std::vector<uint32_t> row(33);
    for (int y = 0; y < h; ++y) {
      b.ReadPixels(y, 0, w, row.data());
      for (int x = 0; x < w; ++x) {
        uint32_t want = ref[size_t(y) * w + x];
        if (pf == vcl::pf16bit) {
          // 5-6-5 bits: compare what the format can hold.
          EXPECT_NEAR(int(row[x] >> 16 & 0xFF), int(want >> 16 & 0xFF), 8);
          EXPECT_NEAR(int(row[x] & 0xFF), int(want & 0xFF), 8);
        } else {
          // The fourth byte is forced to 0xFF before comparing, so only the colour must match the
          // opaque reference.
          ASSERT_EQ(row[x] | 0xFF000000u, want) << pf << " " << x << "," << y;
        }
      }
    }
  }
}
