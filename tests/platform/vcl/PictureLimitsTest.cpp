// Small files that claim huge pictures, and JPEG files that end early.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "GraphicBytes.h"
#include "imaging/ImagingLimits.h"
#include "rtl/Streams.h"
#include "vcl/GIFImg.h"
#include "vcl/Graphics.h"
#include "vcl/Jpeg.h"
#include "vcl/PngImage.h"

using namespace vcl;

namespace {

const std::string kCrashers = VM_TEST_DATA_DIR "/../crashers/";

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> PhotoJpeg(int w, int h, bool progressive) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c =
          0xFF000000u | uint32_t(x * 7 & 0xFF) << 16 | uint32_t(y * 5 & 0xFF) << 8 | uint32_t((x ^ y) & 0xFF);
      b.WritePixels(y, x, 1, &c);
    }
  TJPEGImage j;
  j.Assign(&b);
  j.SetProgressiveEncoding(progressive);
  return SaveOf(j);
}

// Offset of the first byte after the last scan's header.
size_t AfterLastScanHeader(const std::vector<uint8_t>& jpg) {
  size_t sos = 0;
  for (size_t i = 0; i + 3 < jpg.size(); ++i)
    if (jpg[i] == 0xFF && jpg[i + 1] == 0xDA) sos = i;
  return sos + 2 + size_t(jpg[sos + 2] << 8 | jpg[sos + 3]);
}

}  // namespace

TEST(PictureLimits, HostileFilesAreRefusedBeforeTheyCostMemory) {
  struct Case {
    const char* file;
    const char* message;  // part of the error's text
  } cases[] = {
      {"vcl_bmp/stride-times-height-overflow.bmp", "is larger than the limit"},
      {"vcl_jpeg/baseline-over-pixel-limit.jpg",
       "the picture of 65500 x 65500 pixels is larger than the limit"},
      {"vcl_jpeg/progressive-huge-no-data.jpg", "JPEG image is not valid"},  // libjpeg's memory bound
      {"gdiplus/gif-huge-screen-tiny-frame.gif", "the screen is larger than its data"},
      {"vcl_png/itxt-claims-1300000000-bytes.png", "PNG image is not valid"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = ReadFile(kCrashers + c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    std::unique_ptr<TGraphic> g;
    if (std::string(c.file).ends_with(".bmp"))
      g = std::make_unique<TBitmap>(3, 2);
    else if (std::string(c.file).ends_with(".gif"))
      g = std::make_unique<TGIFImage>();
    else if (std::string(c.file).ends_with(".png"))
      g = std::make_unique<TPngImage>();
    else
      g = std::make_unique<TJPEGImage>();
    try {
      LoadInto(*g, bytes);
      ADD_FAILURE() << c.file << " loaded";
    } catch (const EInvalidGraphic& e) {
      EXPECT_NE(std::string(e.Message()).find(c.message), std::string::npos) << c.file << ": " << e.Message();
    }
    if (auto* b = dynamic_cast<TBitmap*>(g.get())) {
      EXPECT_EQ(b->Width(), 3) << "unchanged";
    }
  }
}

// Run-length data may end the picture at once (an end-of-bitmap command, or no data at all): the
// rest is background, as the image library reads it, within the pixel limit like any picture.
TEST(PictureLimits, ARunLengthBitmapWhoseDataEndAtOnceIsBackground) {
  const struct {
    const char* file;
    int width, height;
  } cases[] = {{"vcl_bmp/rle-huge-blank.bmp", 16384, 16384}, {"gdiplus/bmp-rle-wide-blank.bmp", 327689, 256}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> bytes = ReadFile(kCrashers + c.file);
    ASSERT_FALSE(bytes.empty());
    TBitmap b;
    LoadInto(b, bytes);
    EXPECT_EQ(b.Width(), c.width);
    EXPECT_EQ(b.Height(), c.height);
    // Data that reach no row leave every one as the background.
    EXPECT_EQ(b.ScanLine(0)[0], 0);
  }
}

TEST(PictureLimits, PicturesAboveTheLimitAreRefusedAtItsEdge) {
  EXPECT_NO_THROW(CheckPictureSize("PNG", 16384, 16384));
  EXPECT_NO_THROW(CheckPictureSize("PNG", imaging::kDefaultMaxImagePixels, 1));
  EXPECT_THROW(CheckPictureSize("PNG", 16385, 16384), EInvalidGraphic);
  EXPECT_THROW(CheckPictureSize("PNG", INT32_MAX, INT32_MAX), EInvalidGraphic);
  // The limit is a setting: a small one refuses a small file before it is decoded.
  std::vector<uint8_t> jpg = PhotoJpeg(64, 64, false);
  imaging::SetMaxImagePixels(64 * 63);
  TJPEGImage j;
  try {
    LoadInto(j, jpg);
    ADD_FAILURE() << "loaded";
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(
        std::string(e.Message()),
        "JPEG image is not valid: the picture of 64 x 64 pixels is larger than the limit of 4032 pixels.");
  }
  imaging::SetMaxImagePixels(0);
  EXPECT_EQ(MaxPicturePixels(), imaging::kDefaultMaxImagePixels);
  EXPECT_NO_THROW(LoadInto(j, jpg));
}

TEST(PictureLimits, AProgressiveJpegWithEndlessScansIsStopped) {
  std::vector<uint8_t> jpg = PhotoJpeg(16, 16, true);
  // The last scan again and again before the end marker.
  size_t last = 0;
  for (size_t i = 0; i + 1 < jpg.size(); ++i)
    if (jpg[i] == 0xFF && jpg[i + 1] == 0xDA) last = i;
  std::vector<uint8_t> scan(jpg.begin() + long(last), jpg.end() - 2);
  std::vector<uint8_t> many(jpg.begin(), jpg.end() - 2);
  for (int i = 0; i < 600; ++i) many.insert(many.end(), scan.begin(), scan.end());
  many.insert(many.end(), {0xFF, 0xD9});
  TJPEGImage j;
  try {
    LoadInto(j, many);
    ADD_FAILURE() << "loaded";
  } catch (const EInvalidGraphic& e) {
    EXPECT_NE(std::string(e.Message()).find("more than 500 scans"), std::string::npos) << e.Message();
  }
  EXPECT_NO_THROW(LoadInto(j, jpg));
  EXPECT_EQ(j.Width(), 16);
}

TEST(PictureLimits, ATruncatedJpegIsCompletedUnlessNoRowCanBeDecoded) {
  for (bool progressive : {false, true}) {
    std::vector<uint8_t> jpg = PhotoJpeg(64, 64, progressive);
    TJPEGImage whole;
    LoadInto(whole, jpg);
    std::vector<uint32_t> top(64), got(64);

    // Cut in the middle of the last scan's data.
    const size_t lastData = AfterLastScanHeader(jpg);
    std::vector<uint8_t> cut(jpg.begin(), jpg.begin() + long(lastData + (jpg.size() - lastData) / 2));
    TJPEGImage part;
    ASSERT_NO_THROW(LoadInto(part, cut)) << progressive;
    ASSERT_EQ(part.Width(), 64);
    ASSERT_EQ(part.Height(), 64);
    if (!progressive) {  // the rows before the cut are exact
      whole.Bitmap().ReadPixels(0, 0, 64, top.data());
      part.Bitmap().ReadPixels(0, 0, 64, got.data());
      EXPECT_EQ(got, top);
    }

    // Data end right after the first scan's header: nothing to complete from.
    size_t sos = 0;
    while (!(jpg[sos] == 0xFF && jpg[sos + 1] == 0xDA)) ++sos;
    std::vector<uint8_t> bare(jpg.begin(), jpg.begin() + long(sos + 2 + (jpg[sos + 2] << 8 | jpg[sos + 3])));
    EXPECT_THROW(LoadInto(part, bare), EInvalidGraphic) << progressive;
    EXPECT_EQ(part.Width(), 64) << "the former picture stays";
  }
}

namespace {

// A GIF of `count` frames of w x h, each of its own colour.
std::vector<uint8_t> Animation(int count, int w, int h) {
  TGIFImage gif;
  for (int i = 0; i < count; ++i) {
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetSize(w, h);
    const std::vector<TPaletteEntry> palette = {{uint8_t(i * 40), 0, 0, 0}, {0, uint8_t(i * 40), 0, 0}};
    b.SetPalette(palette);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.ScanLine(y)[x] = uint8_t((x + y) & 1);
    gif.Add(b);
  }
  return SaveOf(gif);
}

}  // namespace

// Frames count as 32-bit pictures of their size against the load budget: a GIF whose frames pass
// it is refused whole, never held with frames left out; its first frame alone is still read.
TEST(PictureLimits, AGifOverTheFrameBudgetIsRefusedWholeAndItsFirstFrameStillReads) {
  const std::vector<uint8_t> five = Animation(5, 10, 10);  // 400 bytes a frame as 32-bit pictures
  imaging::SetMaxImagePixels(250);                         // 1000 bytes: two frames fit
  EXPECT_EQ(MaxLoadBytes(), 1000);
  TGIFImage gif;
  LoadInto(gif, Animation(1, 3, 2));
  rtl::TMemoryStream s;
  s.WriteBuffer(five.data(), int64_t(five.size()));
  s.SetPosition(0);
  try {
    gif.LoadFromStream(s);
    ADD_FAILURE() << "loaded";
  } catch (const EInvalidGraphic& e) {
    EXPECT_NE(std::string(e.Message()).find("too large"), std::string::npos) << e.Message();
    EXPECT_NE(std::string(e.Message())
                  .find("its 5 frames need 0 MB, more than the limit of 0 MB (the first 2 fit)"),
              std::string::npos)
        << e.Message();
  }
  EXPECT_EQ(gif.Count(), 1) << "the picture stays as it was";
  EXPECT_EQ(gif.Width(), 3);
  EXPECT_EQ(s.Position(), 0);

  gif.LoadFirstFrameFromStream(s);
  EXPECT_EQ(gif.Count(), 1);
  EXPECT_EQ(gif.Width(), 10);
  const int64_t firstEnd = s.Position();
  EXPECT_GT(firstEnd, 13);
  EXPECT_LT(firstEnd, int64_t(five.size()));
  imaging::SetMaxImagePixels(0);
  EXPECT_EQ(MaxLoadBytes(), imaging::kDefaultMaxImagePixels * 4);
  EXPECT_NO_THROW(LoadInto(gif, five));
  EXPECT_EQ(gif.Count(), 5);

  // What follows the first frame is not even looked at.
  std::vector<uint8_t> damaged(five.begin(), five.begin() + firstEnd);
  damaged.insert(damaged.end(), 64, 0x55);
  EXPECT_THROW(LoadInto(gif, damaged), EInvalidGraphic);
  rtl::TMemoryStream d;
  d.WriteBuffer(damaged.data(), int64_t(damaged.size()));
  d.SetPosition(0);
  TGIFImage first;
  ASSERT_NO_THROW(first.LoadFirstFrameFromStream(d));
  TBitmap still;
  still.Assign(&first);
  EXPECT_EQ(still.Width(), 10);
  EXPECT_EQ(still.Height(), 10);
}
