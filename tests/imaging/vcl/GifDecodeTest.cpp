/*
 * Checks the LZW decoding of TGifAnimImage. Hand-spelled one-row streams test pixels and the
 * Corrupted flag on edge cases, and builder-made literal streams test a full 12-bit table and
 * masking of indices. A progress handler's events are checked for order, and files written by
 * giflib are compared pixel for pixel. Most tests build bytes with the Gif builder, pass them to
 * Load and read frame 0 back through Indices.
 */
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <random>

#include "GifBuilder.h"
#include "imaging/vcl/GifAnim.h"

using namespace imaging;
using namespace giftest;

namespace {

// Two entries, so Header writes a 1-bit global table (TableBits(2) is 1) and every frame that uses
// it is 2-colour.
const Colors kBW = {{0, 0, 0}, {255, 255, 255}};

// Streams spelled out code by code (2-colour frames, code size 2: clear 4, end 5, codes of 3 bits
// until the table reaches 8 entries).
TEST(GifLzw, HandSpelledStreams) {
  // The frame is always one row of width pixels; pixels are the expected indices and corrupted is
  // the expected Corrupted() result. In the corrupted cases, pixels the stream never reaches are
  // expected to be 0.
  struct Case {
    const char* name;
    std::string lzw;
    int width;
    std::vector<int> pixels;
    bool corrupted;
  } cases[] = {
      // clear, 1, 6 (the previous string plus its first pixel: "1 1"), 1 at 3 bits, end at 4 bits
      {"string code of the code being defined",
       std::string("\x02\x02\x8C\x53\x00", 5),
       4,
       {1, 1, 1, 1},
       false},
      {"no end code after the last pixel", std::string("\x02\x02\x8C\x03\x00", 5), 4, {1, 1, 1, 1}, false},
      {"no terminator", std::string("\x02\x02\x8C\x53", 4), 4, {1, 1, 1, 1}, false},
      // 1, 1, 1 at 3 bits, 1 at 4 bits: the first code is no clear code
      {"no clear code first", std::string("\x02\x02\x49\x02\x00", 5), 4, {1, 1, 1, 1}, false},
      {"string longer than the frame", std::string("\x02\x02\x8C\x53\x00", 5), 3, {1, 1, 1}, false},
      {"string past the last row", std::string("\x02\x02\x8C\x53\x00", 5), 1, {1}, false},
      // clear, 1, 7 while the next free code is 6
      {"code above the free code", std::string("\x02\x02\xCC\x01\x00", 5), 4, {1, 0, 0, 0}, true},
      // clear, 6 with an empty table
      {"string code right after a clear", std::string("\x02\x01\x34\x00", 4), 4, {0, 0, 0, 0}, true},
      {"data end before the last pixel", std::string("\x02\x01\x8C\x00", 4), 4, {1, 0, 0, 0}, true},
      {"end code before the last pixel", std::string("\x02\x02\x4C\x01\x00", 5), 4, {1, 0, 0, 0}, false},
      {"no data at all", std::string("\x02\x00", 2), 4, {0, 0, 0, 0}, true},
      {"code size 1 is read as 2", std::string("\x01\x02\x8C\x53\x00", 5), 4, {1, 1, 1, 1}, true},
      {"code size 0 is read as 2", std::string("\x00\x02\x8C\x53\x00", 5), 4, {1, 1, 1, 1}, true},
  };
  // SCOPED_TRACE puts the case name into any failure message, since all cases share these
  // expectations.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto gif = Load(Gif().Header(c.width, 1, kBW).Image(0, 0, c.width, 1, c.lzw).b);
    TGifAnimFrame& f = gif->GetFrame(0);
    EXPECT_EQ(Indices(f.Bitmap()), c.pixels);
    EXPECT_EQ(f.Corrupted(), c.corrupted);
  }
}

// With code size 8, clear is 256 and end is 257, so entries start at 258. About 3840 codes fill
// the 4096-entry table, and the last 1160 or so codes are all 12 bits wide with no new entries.
TEST(GifLzw, WideTableWithoutClearCodes) {
  // 5000 literals: the table fills, the width stops at 12 bits and no entry is added after that.
  std::vector<uint8_t> px(5000);
  // Mixing i*37 with i/100 keeps neighbouring pixels varied and spreads values over the 256
  // colours of Ramp(256).
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i * 37 + i / 100) & 0xFF);
  auto gif = Load(Gif().Header(100, 50, Ramp(256)).Image(0, 0, 100, 50, LiteralLzw(px, 8, false)).b);
  TGifAnimFrame& f = gif->GetFrame(0);
  EXPECT_EQ(Indices(f.Bitmap()), std::vector<int>(px.begin(), px.end()));
  EXPECT_FALSE(f.Corrupted());
}

// The table has 4 entries, so indices keep their low 2 bits: 0x41 & 3 gives 1.
TEST(GifLzw, PixelsAboveTheTableAreMaskedToIt) {
  // Code size 8 on a 4-colour table: literal 0xFE is pixel 2.
  std::vector<uint8_t> px = {0xFE, 3, 0x41, 0};
  auto gif = Load(Gif().Header(4, 1, Ramp(4)).Image(0, 0, 4, 1, LiteralLzw(px, 8)).b);
  EXPECT_EQ(Indices(gif->GetFrame(0).Bitmap()), (std::vector<int>{2, 3, 1, 0}));
}

// With code size 2, clear - 2 is 2, so LiteralLzw puts a clear code before every third literal.
// The 2000 pixels repeat 0, 1, 1 over a 40x50 frame.
TEST(GifLzw, ProgressReportsStartRunningAndEnd) {
  std::vector<uint8_t> px(2000, 1);
  for (size_t i = 0; i < px.size(); i += 3) px[i] = 0;
  std::vector<std::pair<vcl::TProgressStage, int>> events;
  TGifAnimImage gif;
  // Records each stage and percent, and checks that the sender is the image being loaded.
  gif.OnProgress = [&](rtl::TObject* sender, vcl::TProgressStage stage, uint8_t percent, bool,
                       const vcl::TRect&, const std::string&) {
    EXPECT_EQ(sender, &gif);
    events.emplace_back(stage, percent);
  };
  std::string bytes = Gif().Header(40, 50, kBW).Image(0, 0, 40, 50, LiteralLzw(px, 2)).b;
  // The stream is rewound to 0 after writing, so LoadFromStream on this object, which has the
  // handler, reads the GIF from its first byte.
  rtl::TMemoryStream s;
  s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  gif.LoadFromStream(s);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), std::make_pair(vcl::psStarting, 0));
  EXPECT_EQ(events.back(), std::make_pair(vcl::psEnding, 100));
  int last = 0;
  // The events between the first and the last must all be psRunning, with percent strictly rising.
  // The final running value must reach 95 or more.
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].first, vcl::psRunning);
    EXPECT_GT(events[i].second, last);
    last = events[i].second;
  }
  EXPECT_GE(last, 95);
}

// GIFs written by giflib, whose encoder uses the whole string table, decoded pixel for pixel.
std::string GiflibEncode(int w, int h, int bits, bool interlaced, const std::vector<uint8_t>& px) {
  // out collects the file: the write callback appends each chunk to the string passed as UserData.
  std::string out;
  int err = 0;
  GifFileType* g = EGifOpen(
      &out,
      [](GifFileType* f, const GifByteType* d, int n) {
        static_cast<std::string*>(f->UserData)->append(reinterpret_cast<const char*>(d), size_t(n));
        return n;
      },
      &err);
  EXPECT_NE(g, nullptr);
  std::vector<GifColorType> colors(size_t(1) << bits);
  for (size_t i = 0; i < colors.size(); ++i)
    colors[i] = {GifByteType(i), GifByteType(255 - i), GifByteType(i / 2)};
  ColorMapObject* map = GifMakeMapObject(int(colors.size()), colors.data());
  EXPECT_EQ(EGifPutScreenDesc(g, w, h, bits, 0, map), GIF_OK);
  EXPECT_EQ(EGifPutImageDesc(g, 0, 0, w, h, interlaced, nullptr), GIF_OK);
  std::vector<int> order;
  if (interlaced) {
    // Rows go in GIF interlace pass order: starts 0, 4, 2, 1 with steps 8, 8, 4, 2. For h = 5 the
    // order is 0, 4, 2, 1, 3.
    for (int pass = 0, starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2}; pass < 4; ++pass)
      for (int r = starts[pass]; r < h; r += steps[pass]) order.push_back(r);
  } else {
    for (int r = 0; r < h; ++r) order.push_back(r);
  }
  for (int r : order) {
    // px is stored top to bottom, so an interlaced file only matches if the decoder puts each row
    // back in place.
    std::vector<GifPixelType> line(px.begin() + size_t(r) * w, px.begin() + size_t(r + 1) * w);
    EXPECT_EQ(EGifPutLine(g, line.data(), w), GIF_OK);
  }
  EXPECT_EQ(EGifCloseFile(g, &err), GIF_OK);
  GifFreeMapObject(map);
  return out;
}

TEST(GifLzw, MatchesGiflibEncodedFiles) {
  // The fixed seed makes the pixel data the same on every run.
  std::mt19937 rng(11);
  struct Case {
    int w, h, bits;
    bool interlaced;
    int runLength;  // 1: noise; longer: runs that make long strings
  } cases[] = {{7, 5, 1, false, 1},      {64, 33, 1, true, 9},     {31, 17, 2, false, 3},
               {50, 40, 3, true, 1},     {16, 16, 4, false, 40},   {129, 65, 5, true, 7},
               {200, 150, 6, false, 1},  {301, 211, 7, false, 25}, {400, 300, 8, false, 1},
               {256, 256, 8, true, 300}, {1000, 3, 8, false, 2},   {3, 1000, 8, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.bits << " bits");
    std::vector<uint8_t> px(size_t(c.w) * c.h);
    for (size_t i = 0; i < px.size();) {
      // Each value is masked to the bits-wide range, and each run lasts 1 to runLength pixels, cut
      // short at the end of px.
      uint8_t v = uint8_t(rng() & ((1u << c.bits) - 1));
      size_t run = 1 + rng() % size_t(c.runLength);
      for (; run > 0 && i < px.size(); --run) px[i++] = v;
    }
    auto gif = Load(GiflibEncode(c.w, c.h, c.bits, c.interlaced, px));
    TGifAnimFrame& f = gif->GetFrame(0);
    EXPECT_EQ(f.Interlaced(), c.interlaced);
    EXPECT_FALSE(f.Corrupted());
    // giflib was given a full table of 1 << bits colours, so the frame should report that many.
    EXPECT_EQ(f.ColorCount(), 1 << c.bits);
    EXPECT_EQ(Indices(f.Bitmap()), std::vector<int>(px.begin(), px.end()));
  }
}

}  // namespace
