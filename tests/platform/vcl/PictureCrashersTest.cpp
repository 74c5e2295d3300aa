// GIF and PNG files that once made the picture classes take far more memory than their data
// justify, or that came back from a save other than they were loaded (tests/crashers/vcl_gif,
// tests/crashers/vcl_png, also replayed through the fuzz targets).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "rtl/Streams.h"
#include "vcl/GIFImg.h"
#include "vcl/Graphics.h"
#include "vcl/PngImage.h"

using namespace vcl;

namespace {

std::string Crasher(const std::string& name) {
  return vmtest::ReadFile(std::string(VM_TEST_DATA_DIR) + "/../crashers/" + name);
}

void Load(TGraphic& g, const std::string& bytes) {
  rtl::TMemoryStream s;
  s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  g.LoadFromStream(s);
}

std::string Refusal(TGraphic& g, const std::string& bytes) {
  try {
    Load(g, bytes);
  } catch (const EInvalidGraphic& e) {
    return e.Message();
  }
  return "loaded";
}

// Every pixel as shown (palette indices looked up).
std::vector<uint32_t> Shown(const TGraphic& g) {
  TBitmap b;
  b.Assign(&g);
  std::vector<uint32_t> px(size_t(b.Width()) * size_t(b.Height()));
  for (int y = 0; y < b.Height(); ++y)
    b.ReadPixels(y, 0, b.Width(), px.data() + size_t(y) * size_t(b.Width()));
  return px;
}

std::string Saved(TGraphic& g) {
  rtl::TMemoryStream s;
  g.SaveToStream(s);
  const std::vector<uint8_t> bytes = s.Bytes();
  return std::string(bytes.begin(), bytes.end());
}

// A GIF of `count` frames of 1 x 1 pixel, 15 bytes each.
std::string TinyFrames(int count) {
  std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF", 19);
  const std::string frame(",\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0", 15);
  gif.reserve(gif.size() + frame.size() * size_t(count) + 1);
  for (int i = 0; i < count; ++i) gif += frame;
  return gif + ";";
}

}  // namespace

// The screen grows to hold a frame placed past it, and what a picture of the file is made of is
// the whole screen: a 35-byte file must not make a picture of 16001 x 16001 pixels (1 GB when
// drawn) or larger.
TEST(PictureCrashers, AGifFramePlacedFarPastItsScreenIsRefused) {
  const struct {
    const char* file;
    const char* message;
  } cases[] = {
      {"vcl_gif/frame-at-65535-on-1x1-screen.gif",
       "GIF image is not valid: the picture of 65536 x 65536 pixels is larger than the limit of 268435456 "
       "pixels."},
      {"vcl_gif/frame-at-16000-on-1x1-screen.gif",
       "GIF image is not valid: a frame placed past the screen makes it larger than its data"},
  };
  for (const auto& c : cases) {
    TGIFImage gif;
    EXPECT_EQ(Refusal(gif, Crasher(c.file)), c.message) << c.file;
    TGIFImage first;
    rtl::TMemoryStream s;
    const std::string bytes = Crasher(c.file);
    s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    s.SetPosition(0);
    EXPECT_THROW(first.LoadFirstFrameFromStream(s), EInvalidGraphic) << c.file;
  }
}

// A frame costs its bitmap beside its pixels: a 4.5 MB file of 300000 frames of one pixel (400 MB
// once held) is refused by the image library's frame budget, as its frames' pixels alone would
// not be.
TEST(PictureCrashers, AGifOfMillionsOfTinyFramesIsRefusedByTheFrameBudget) {
  TGIFImage gif;
  EXPECT_EQ(Refusal(gif, TinyFrames(1000)), "loaded");
  EXPECT_EQ(gif.Count(), 1000);
  const std::string message = Refusal(gif, TinyFrames(300000));
  EXPECT_NE(message.find("GIF image is too large: its 300000 frames are more than one picture may hold "
                         "(the first 5461 fit)"),
            std::string::npos)
      << message;
}

// What the classes save, they load again as it was shown: a screen larger than the frames' data
// could fill (the file's own bytes were mostly a comment), and palette indices past the palette
// (shown black, not as another entry's colour).
TEST(PictureCrashers, WhatAGifOrPngLoadedSavesLoadsAgainTheSame) {
  const struct {
    const char* file;
    int width, height;
  } cases[] = {
      {"vcl_gif/screen-1600-square-over-a-comment.gif", 1600, 1600},
      {"vcl_gif/indices-past-the-palette.gif", 4, 1},
      {"vcl_png/palette-indices-past-the-palette.png", 9, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const bool png = std::string(c.file).starts_with("vcl_png");
    std::unique_ptr<TGraphic> loaded, again;
    if (png) {
      loaded = std::make_unique<TPngImage>();
      again = std::make_unique<TPngImage>();
    } else {
      loaded = std::make_unique<TGIFImage>();
      again = std::make_unique<TGIFImage>();
    }
    ASSERT_NO_THROW(Load(*loaded, Crasher(c.file)));
    EXPECT_EQ(loaded->Width(), c.width);
    EXPECT_EQ(loaded->Height(), c.height);
    EXPECT_NO_THROW(Load(*again, Saved(*loaded)));
    EXPECT_EQ(again->Width(), c.width);
    EXPECT_EQ(again->Height(), c.height);
    EXPECT_EQ(Shown(*again), Shown(*loaded));
  }
  // The two indices past the GIF's palette of red and white show black.
  TGIFImage gif;
  Load(gif, Crasher("vcl_gif/indices-past-the-palette.gif"));
  EXPECT_EQ(Shown(gif), (std::vector<uint32_t>{0xFFFF0000u, 0xFFFFFFFFu, 0xFF000000u, 0xFF000000u}));
}
