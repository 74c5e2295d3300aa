/*
 * Tests the animated GIF graphic class by loading byte streams built with the Gif builder and
 * checking frames, timing, transparency, looping, comments and damaged or oversized input. Load
 * and FailureOf feed bytes through a memory stream into LoadFromStream; Indices reads a frame
 * bitmap back as palette indices so pixels compare as numbers. Frames decode lazily: loading
 * decodes frame 0, and GetFrame decodes the others on first use. Several tests change process-wide
 * limits (maximum image pixels, frame holding bytes, acceptance of damaged frames) and put them
 * back through local destructors or fixture teardown, since a limit left behind would change later
 * tests.
 */
#include <gtest/gtest.h>

#include "AllocationMeter.h"
#include "GifBuilder.h"
#include "TestEnv.h"
#include "gr32/GR32.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"
#include "imaging/ImagingLimits.h"
#include "imaging/vcl/GifAnim.h"
#include "rtl/Exceptions.h"

using namespace imaging;
using namespace giftest;

namespace giftest {

// Writes the bytes into a memory stream, rewinds it and loads; any exception from the load reaches
// the caller.
std::unique_ptr<TGifAnimImage> Load(const std::string& bytes) {
  auto gif = std::make_unique<TGifAnimImage>();
  rtl::TMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  s.SetPosition(0);
  gif->LoadFromStream(s);
  return gif;
}

// Unpacks palette indices row by row for 1-, 4- and 8-bit bitmaps, reading only Width pixels per
// row, so row padding is skipped.
std::vector<int> Indices(vcl::TBitmap& bitmap) {
  std::vector<int> out;
  const int bits = bitmap.BitsPerPixel();
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      switch (bits) {
        case 1:
          // One bit per pixel, most significant bit first: x = 3 reads bit 4 of byte 0.
          out.push_back((row[x >> 3] >> (7 - (x & 7))) & 1);
          break;
        case 4:
          // Two pixels per byte, high nibble first: x = 5 reads the low nibble of byte 2.
          out.push_back((x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4);
          break;
        default:
          out.push_back(row[x]);
          break;
      }
    }
  }
  return out;
}

}  // namespace giftest

namespace {

// Catches only exceptions of type E and returns their message; any other exception passes through,
// and a load that succeeds returns "(no failure)".
template <class E>
std::string FailureOf(const std::string& bytes) {
  try {
    Load(bytes);
  } catch (const E& e) {
    return e.Message();
  }
  return "(no failure)";
}

// Two-entry table: index 0 black, index 1 white.
const Colors kBW = {{0, 0, 0}, {255, 255, 255}};

TEST(GifAnimRead, OneFrameWithGlobalTable) {
  std::vector<uint8_t> px = {0, 1, 1, 0, 1, 0, 0, 1};
  // The 4x2 frame fills the logical screen and uses the global table; the expected white
  // background is entry 1 of kBW.
  auto gif = Load(Gif().Header(4, 2, kBW, 1).Image(0, 0, 4, 2, LiteralLzw(px, 2)).Trailer().b);
  ASSERT_EQ(gif->Count(), 1);
  EXPECT_EQ(gif->Version(), gv89a);
  EXPECT_EQ(gif->FrameIndex(), 0);
  EXPECT_EQ(gif->Width(), 4);
  EXPECT_EQ(gif->Height(), 2);
  EXPECT_EQ(gif->ScreenWidth(), 4);
  EXPECT_EQ(gif->ScreenHeight(), 2);
  EXPECT_EQ(gif->BackgroundColor(), rtl::clWhite);
  EXPECT_EQ(gif->GlobalColorCount(), 2);
  EXPECT_EQ(gif->PixelFormat(), vcl::pf1bit);
  EXPECT_FALSE(gif->Empty());
  EXPECT_FALSE(gif->Transparent());
  EXPECT_FALSE(gif->Corrupted());
  EXPECT_FALSE(gif->Looping());
  EXPECT_EQ(gif->RepeatCount(), 1);
  TGifAnimFrame& f = gif->GetFrame(0);
  EXPECT_EQ(f.Origin(), (TPoint{0, 0}));
  EXPECT_EQ(f.TransparentColor(), rtl::clNone);
  EXPECT_EQ(f.DisposalMethod(), dmUndefined);
  EXPECT_EQ(f.AnimateInterval(), 0);
  EXPECT_EQ(f.ColorCount(), 2);
  EXPECT_EQ(f.Bitmap().PixelFormat(), vcl::pf1bit);
  EXPECT_EQ(Indices(f.Bitmap()), std::vector<int>(px.begin(), px.end()));
  // The image's palette is the two colours of the global table.
  auto pal = gif->Palette();
  ASSERT_EQ(pal.size(), 2u);
  EXPECT_EQ(pal[1], (vcl::TPaletteEntry{255, 255, 255, 0}));
  // The 32-bit bitmap takes the current frame (tool dialogs load pictures that way).
  gr32::TBitmap32 b32;
  // Only the RGB part of each pixel is compared, since the alpha byte is masked off.
  b32.Assign(gif.get());
  ASSERT_EQ(b32.Width(), 4);
  ASSERT_EQ(b32.Height(), 2);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b32.Pixel(i % 4, i / 4) & 0xFFFFFF, px[i] ? 0xFFFFFFu : 0u) << i;
}

// A frame is made only when the picture limit allows it and its data could fill a good part of
// it: a few bytes that claim a huge frame are refused before its bitmap exists.
TEST(GifAnimRead, FramesTheirDataOrThePictureLimitCannotHoldAreRefused) {
  // Four pixels of data, used for frames of every size below.
  const std::string tiny = LiteralLzw({1, 0, 1, 1}, 2);
  // 20000x20000 is over the picture limit, 16000x16000 is within it but far beyond what four
  // pixels of data could fill, and 300x300 is still accepted.
  const struct {
    int w, h;
    const char* message;
  } cases[] = {{20000, 20000, "GIF image is too large"},
               {16000, 16000, "GIF frame is larger than its data could fill"},
               {300, 300, "(no failure)"}};  // within what a cut frame may lack
  for (const auto& c : cases)
    EXPECT_EQ(FailureOf<vcl::EInvalidGraphicOperation>(
                  Gif().Header(c.w, c.h, kBW).Image(0, 0, c.w, c.h, tiny).Trailer().b),
              c.message)
        << c.w;
}

TEST(GifAnimRead, FramesWithLocalTablesPositionsAndTiming) {
  std::vector<uint8_t> a = {1, 0, 0, 1}, b = {0, 1, 2, 3}, c = {7, 6, 5, 4, 3, 2};
  Gif g;
  // The packed byte of each control extension holds the disposal method from bit 2: 2 << 2 is
  // restore background, 3 << 2 restore previous. Delays in hundredths become milliseconds: 5 gives
  // 50, 12 gives 120.
  g.Header(5, 4, kBW, 0, "87a")
      .Image(0, 0, 2, 2, LiteralLzw(a, 2))
      .Gce(2 << 2, 5)
      .Image(1, 1, 2, 2, LiteralLzw(b, 2), Ramp(4))
      .Gce(3 << 2, 12)
      .Image(2, 3, 3, 2, LiteralLzw(c, 3), Ramp(8))
      .Trailer();
  // Counts the psStarting stage of progress events, one per frame decode.
  int decodes = 0;
  TGifAnimImage gif;
  gif.OnProgress = [&](rtl::TObject*, vcl::TProgressStage stage, uint8_t, bool, const vcl::TRect&,
                       const std::string&) { decodes += stage == vcl::psStarting; };
  rtl::TMemoryStream s;
  s.WriteBuffer(g.b.data(), int64_t(g.b.size()));
  s.SetPosition(0);
  gif.LoadFromStream(s);
  ASSERT_EQ(gif.Count(), 3);
  EXPECT_EQ(gif.Version(), gv87a);
  // Frames 1 and 2 decode only when GetFrame asks for them.
  EXPECT_EQ(decodes, 1) << "only frame 0 is decoded by loading";

  struct Want {
    TPoint origin;
    int w, h;
    TDisposalMethod disposal;
    int interval, colors;
    vcl::TPixelFormat pf;
    std::vector<uint8_t> px;
  } want[] = {{{0, 0}, 2, 2, dmUndefined, 0, 2, vcl::pf1bit, a},
              {{1, 1}, 2, 2, dmRestoreBackground, 50, 4, vcl::pf4bit, b},
              {{2, 3}, 3, 2, dmRestorePrevious, 120, 8, vcl::pf4bit, c}};
  // Frame 0 has two colours and a 1-bit bitmap; the local tables of 4 and 8 colours both give
  // 4-bit bitmaps.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    TGifAnimFrame& f = gif.GetFrame(i);
    EXPECT_EQ(f.Origin(), want[i].origin);
    EXPECT_EQ(f.DisposalMethod(), want[i].disposal);
    EXPECT_EQ(f.AnimateInterval(), want[i].interval);
    EXPECT_EQ(f.ColorCount(), want[i].colors);
    EXPECT_EQ(f.Width(), want[i].w);
    EXPECT_EQ(f.Height(), want[i].h);
    EXPECT_EQ(f.Bitmap().PixelFormat(), want[i].pf);
    EXPECT_EQ(Indices(f.Bitmap()), std::vector<int>(want[i].px.begin(), want[i].px.end()));
  }
  // All three frames have now been decoded, each once.
  EXPECT_EQ(decodes, 3);
  EXPECT_EQ(gif.PixelFormat(), vcl::pf4bit);
  // Local tables: the colours of the frame's own table.
  EXPECT_EQ(gif.GetFrame(2).Bitmap().Palette()[7], (vcl::TPaletteEntry{7, 14, 21, 0}));
  // Entry i of a Ramp table is (i, 2i, 3i), so entry 7 is (7, 14, 21); indices outside
  // 0..Count()-1 throw a list error.
  EXPECT_THROW(gif.GetFrame(3), rtl::EListError);
  EXPECT_THROW(gif.GetFrame(-1), rtl::EListError);
}

TEST(GifAnimRead, InterlacedRowsLandInPictureOrder) {
  for (int h : {1, 2, 3, 4, 5, 8, 9, 17}) {
    SCOPED_TRACE(h);
    std::vector<int> order;
    // The stored row order of GIF interlacing: passes start at rows 0, 4, 2, 1 with steps 8, 8, 4,
    // 2; for h = 5 the order is 0, 4, 2, 1, 3.
    for (int pass = 0, starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2}; pass < 4; ++pass)
      for (int r = starts[pass]; r < h; r += steps[pass]) order.push_back(r);
    std::vector<uint8_t> px;
    // Each stored row carries its own row number in both pixels, so a row put in the wrong place
    // shows in the comparison.
    for (int r : order) px.insert(px.end(), {uint8_t(r & 15), uint8_t(15 - (r & 15))});
    // The final true flags the frame as interlaced; the empty braces give it no local table.
    auto gif = Load(Gif().Header(2, h, Ramp(16)).Image(0, 0, 2, h, LiteralLzw(px, 4), {}, true).Trailer().b);
    TGifAnimFrame& f = gif->GetFrame(0);
    EXPECT_TRUE(f.Interlaced());
    std::vector<int> want;
    // Heights from 1 to 17 cover passes that hold no rows at all.
    for (int r = 0; r < h; ++r) want.insert(want.end(), {r & 15, 15 - (r & 15)});
    EXPECT_EQ(Indices(f.Bitmap()), want);
  }
}

// When the transparent entry's colour also appears elsewhere in the table, its red is changed
// until it is unique: lowered while it clashes, then raised from its start once it reaches zero.
// For red 1 among reds 1, 0, 1, 2: 0 clashes with entry 1, then upward 2 clashes with entry 3, so
// 3 is taken.
TEST(GifAnimRead, TransparentColourIsMadeUniqueInTheFramesTable) {
  struct Case {
    const char* name;
    Colors table;
    int index;
    rtl::TColor want;
  } cases[] = {
      {"unique already", {{1, 2, 3}, {4, 5, 6}}, 1, rtl::RGB(4, 5, 6)},
      {"lowered by one", {{10, 20, 30}, {10, 20, 30}}, 1, rtl::RGB(9, 20, 30)},
      {"lowered past a second clash",
       {{10, 20, 30}, {9, 20, 30}, {10, 20, 30}, {0, 0, 0}},
       2,
       rtl::RGB(8, 20, 30)},
      {"raised from zero", {{0, 7, 7}, {0, 7, 7}}, 0, rtl::RGB(1, 7, 7)},
      {"down to zero then up", {{1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 2, rtl::RGB(3, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Flag 1 in the control extension turns transparency on, with c.index as the transparent
    // entry.
    auto gif = Load(
        Gif().Header(2, 1, c.table).Gce(1, 0, c.index).Image(0, 0, 2, 1, LiteralLzw({0, 1}, 2)).Trailer().b);
    TGifAnimFrame& f = gif->GetFrame(0);
    EXPECT_EQ(f.TransparentColor(), c.want);
    EXPECT_EQ(gif->TransparentColor(), c.want);
    EXPECT_TRUE(gif->Transparent());
    vcl::TPaletteEntry e = f.Bitmap().Palette()[c.index];
    EXPECT_EQ(rtl::RGB(e.peRed, e.peGreen, e.peBlue), c.want) << "the bitmap's palette agrees";
  }
  // An index beyond the table gives no transparent colour.
  auto gif = Load(Gif().Header(2, 1, kBW).Gce(1, 0, 5).Image(0, 0, 2, 1, LiteralLzw({0, 1}, 2)).Trailer().b);
  EXPECT_EQ(gif->GetFrame(0).TransparentColor(), rtl::clNone);
  EXPECT_FALSE(gif->Transparent());
}

TEST(GifAnimRead, LaterControlExtensionDecidesTransparencyAndDisposalTheLargerDelayWins) {
  // Two control extensions precede frame 0: the first asks for transparency with a delay of 30,
  // the second for none with a delay of 7.
  auto gif = Load(Gif()
                      .Header(2, 1, kBW)
                      .Gce(1 | (1 << 2), 30, 1)
                      .Gce(3 << 2, 7)
                      .Image(0, 0, 2, 1, LiteralLzw({0, 1}, 2))
                      .Gce(1 | (2 << 2), 3000, 0)
                      .Image(0, 0, 2, 1, LiteralLzw({0, 1}, 2))
                      .Trailer()
                      .b);
  // The later extension sets no transparency and disposal 3, restore previous, while the larger
  // delay, 30 hundredths, gives 300 ms.
  TGifAnimFrame& f = gif->GetFrame(0);
  EXPECT_EQ(f.AnimateInterval(), 300);
  EXPECT_EQ(f.TransparentColor(), rtl::clNone);
  EXPECT_EQ(f.DisposalMethod(), dmRestorePrevious);
  // 3000 hundredths are 30000 ms.
  EXPECT_EQ(gif->GetFrame(1).AnimateInterval(), 30000);
  // Frame 1's transparent index is 0, black in kBW.
  EXPECT_EQ(gif->GetFrame(1).TransparentColor(), rtl::clBlack);
  // A delay beyond the 16-bit millisecond field is clamped.
  auto slow = Load(Gif().Header(1, 1, kBW).Gce(0, 65535).Image(0, 0, 1, 1, LiteralLzw({0}, 2)).Trailer().b);
  // 65535 hundredths would be 655350 ms; the result is held to 65535.
  EXPECT_EQ(slow->GetFrame(0).AnimateInterval(), 65535);
}

// A repeat count of 65535 comes back as 30000, the same ceiling SetRepeatCount applies.
TEST(GifAnimRead, LoopExtension) {
  struct Case {
    const char* name;
    std::string block;
    bool looping;
    int repeat;
  } cases[] = {
      {"count 0", Gif().Loop(0).b, true, 0},
      {"count 5", Gif().Loop(5).b, true, 5},
      {"count 65535", Gif().Loop(65535).b, true, 30000},
      {"other identifier", Gif().Loop(3, "ANIMEXTS1.0").b, true, 3},
      {"unknown identifier", Gif().Loop(3, "XMP DataXMP").b, false, 1},
      {"block size 0 does not shorten the compare",
       Gif().App("XMP DataXMP", std::string("\x01", 1) + Le16(4), 0).b, false, 1},
      {"block size 255 does not widen it", Gif().App("NETSCAPE2.0", std::string("\x01", 1) + Le16(4), 255).b,
       true, 4},
      {"sub-block not starting with 1", Gif().App("NETSCAPE2.0", std::string("\x02", 1) + Le16(4)).b, false,
       1},
      {"sub-block too short", Gif().App("NETSCAPE2.0", "\x01\x04").b, false, 1},
  };
  // Each case puts its application block between the header and the single frame.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto gif = Load(Gif().Header(1, 1, kBW).Raw(c.block).Image(0, 0, 1, 1, LiteralLzw({1}, 2)).Trailer().b);
    EXPECT_EQ(gif->Looping(), c.looping);
    EXPECT_EQ(gif->RepeatCount(), c.repeat);
    EXPECT_EQ(gif->Count(), 1);
  }
}

// Comment extensions before a frame belong to that frame; those after the last frame belong to the
// file.
TEST(GifAnimRead, CommentsBelongToTheFrameTheyPrecedeOrToTheFile) {
  auto gif = Load(Gif()
                      .Header(1, 1, kBW)
                      .Comment({"frame", "note"})
                      .Image(0, 0, 1, 1, LiteralLzw({1}, 2))
                      .Image(0, 0, 1, 1, LiteralLzw({0}, 2))
                      .Comment({"first"})
                      .Comment({"second", "more"})
                      .Trailer()
                      .b);
  // Each comment line is one entry of the list.
  EXPECT_EQ(gif->GetFrame(0).Comment().ToVector(), (std::vector<std::string>{"frame", "note"}));
  // Two file comments are joined by a "\r\n\r\n" entry between them.
  EXPECT_EQ(gif->Comment().ToVector(), (std::vector<std::string>{"first", "\r\n\r\n", "second", "more"}));
  // Asking for a missing comment gives an empty one.
  EXPECT_EQ(gif->GetFrame(1).Comment().Count(), 0);
  // Comment returns the frame's own list, so a line added through it stays with frame 1.
  gif->GetFrame(1).Comment().Add("x");
  EXPECT_EQ(gif->GetFrame(1).Comment().ToVector(), std::vector<std::string>{"x"});
}

TEST(GifAnimRead, LenientBlockStructure) {
  // Zero bytes between blocks are skipped; a size 0 takes the screen's; a plain-text extension
  // drops the control extensions before it; bytes after the last frame that are no block end it.
  auto gif = Load(Gif()
                      .Header(3, 2, kBW)
                      .Raw(std::string(3, '\0'))
                      .Gce(1, 9, 0)
                      .Raw("\x21\x01\x0C" + std::string(12, '\0') + std::string("\x02hi\x00", 4))
                      .Raw(std::string(2, '\0'))
                      .Image(0, 0, 0, 0, LiteralLzw({1, 1, 1, 0, 0, 0}, 2))
                      .Raw("garbage")
                      .b);
  // The size-0 frame takes the 3x2 screen, and the trailing text ends the file without an error.
  ASSERT_EQ(gif->Count(), 1);
  TGifAnimFrame& f = gif->GetFrame(0);
  EXPECT_EQ(f.Width(), 3);
  EXPECT_EQ(f.Height(), 2);
  // Transparency and delay both come out empty, because the plain-text extension dropped the
  // control extension that set them.
  EXPECT_EQ(Indices(f.Bitmap()), (std::vector<int>{1, 1, 1, 0, 0, 0}));
  EXPECT_EQ(f.AnimateInterval(), 0);
  EXPECT_EQ(f.TransparentColor(), rtl::clNone);
}

// The table size sets the depth: 2 colours give 1 bit, up to 16 give 4 bits, more give 8. Palettes
// fill up to 2, 16 or 256 entries, and entries beyond the table are grey 0x80.
TEST(GifAnimRead, BitmapDepthFollowsTheTable) {
  struct Case {
    int colors;
    vcl::TPixelFormat pf;
    size_t paletteSize;
  } cases[] = {{2, vcl::pf1bit, 2},
               {4, vcl::pf4bit, 16},
               {16, vcl::pf4bit, 16},
               {32, vcl::pf8bit, 256},
               {256, vcl::pf8bit, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colors);
    const uint8_t last = uint8_t(c.colors - 1);
    // GIF's smallest LZW code size is 2, so the 2-colour table still encodes with 2 bits.
    auto gif =
        Load(Gif()
                 .Header(2, 1, Ramp(c.colors))
                 .Image(0, 0, 2, 1, LiteralLzw({last, 0}, TableBits(c.colors) < 2 ? 2 : TableBits(c.colors)))
                 .Trailer()
                 .b);
    vcl::TBitmap& bmp = gif->GetFrame(0).Bitmap();
    EXPECT_EQ(bmp.PixelFormat(), c.pf);
    auto pal = bmp.Palette();
    ASSERT_EQ(pal.size(), c.paletteSize);
    EXPECT_EQ(pal[last], (vcl::TPaletteEntry{last, uint8_t(2 * last), uint8_t(3 * last), 0}));
    for (size_t i = size_t(c.colors); i < pal.size(); ++i)
      EXPECT_EQ(pal[i], (vcl::TPaletteEntry{0x80, 0x80, 0x80, 0}));
    EXPECT_EQ(Indices(bmp), (std::vector<int>{last, 0}));
  }
}

TEST(GifAnimRead, TruncatedFiles) {
  // Indices cycle 0, 1, 2 over the 64 pixels of an 8x8 frame.
  std::vector<uint8_t> px(64);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i % 3);
  const std::string whole = Gif()
                                .Header(8, 8, Ramp(4))
                                .Image(0, 0, 8, 8, LiteralLzw(px, 2))
                                .Image(0, 0, 8, 8, LiteralLzw(px, 2))
                                .Trailer()
                                .b;
  // Cut inside the second frame's only sub-block: it loads, marked damaged, with the pixels decoded
  // before the cut and index 0 after them.
  const size_t cut = whole.size() - 12;
  // Cutting 12 bytes from the end lands inside the second frame's data.
  auto gif = Load(whole.substr(0, cut));
  ASSERT_EQ(gif->Count(), 2);
  EXPECT_FALSE(gif->GetFrame(0).Corrupted());
  EXPECT_TRUE(gif->GetFrame(1).Corrupted());
  EXPECT_TRUE(gif->Corrupted());
  std::vector<int> got = Indices(gif->GetFrame(1).Bitmap());
  EXPECT_EQ(got, std::vector<int>(64, 0)) << "the cut sub-block is left out";

  // A frame whose data stop between sub-blocks keeps what they hold.
  std::string split = Gif().Header(8, 8, Ramp(4)).b;
  std::string lzw = LiteralLzw(px, 2);  // code size, one sub-block of 50 bytes, terminator
  // The first data sub-block of this encoding is 37 bytes long.
  ASSERT_EQ(uint8_t(lzw[1]), 37);
  // The code size is kept and a sub-block of 20 bytes claims exactly the 20 bytes that follow; the
  // data then stop with no terminator.
  split += Gif().Image(0, 0, 8, 8, std::string(1, lzw[0]) + '\x14' + lzw.substr(2, 20)).b;
  // 53 codes repeat clear, pixel, pixel 17 times (51 codes, 34 pixels), and the last two codes,
  // clear and pixel, add the 35th.
  auto part = Load(split);
  TGifAnimFrame& f = part->GetFrame(0);
  got = Indices(f.Bitmap());
  EXPECT_TRUE(f.Corrupted());
  // 20 bytes hold 53 codes of 3 bits, repeating clear, pixel, pixel: 35 pixels.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(got[i], i < 35 ? px[i] : 0) << i;

  // Cut inside a fixed-size block: the class library's stream read error.
  for (size_t n : {0, 5, 10, 16, 22, 30, 35}) {
    // These cuts fall inside the header or other fixed-size structures, so the class library's
    // stream error is raised rather than a graphic error.
    SCOPED_TRACE(n);
    EXPECT_EQ(FailureOf<rtl::EReadError>(whole.substr(0, n)), "Stream read error");
  }
}

TEST(GifAnimRead, Failures) {
  // One 1x1 frame, reused by the cases below.
  const std::string frame = Gif().Image(0, 0, 1, 1, LiteralLzw({0}, 2)).b;
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"signature", "JIF89a" + std::string(7, '\0'), "Unknown GIF version"},
      {"version", "GIF88a" + std::string(7, '\0'), "Unknown GIF version"},
      {"extension label", Gif().Header(1, 1, kBW).Raw("\x21\x22\x00").b, "Unrecognized extension block: 22"},
      {"label after extensions", Gif().Header(1, 1, kBW).Gce(0, 0).Raw("X").b + frame, "Stream read error"},
      {"no block at all", Gif().Header(1, 1, kBW).Raw("X").b + frame, "Stream read error"},
      {"no colour table", Gif().Header(1, 1).b + frame, "Wrong number of colors; must be a power of 2"},
      {"frame over the size limit",
       Gif().Header(1, 1, Ramp(256)).Image(0, 0, 65535, 65535, LiteralLzw({0}, 8)).b,
       "GIF image is too large"},
  };
  // The unknown extension label is reported in hex, as 22.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FailureOf<vcl::EInvalidGraphicOperation>(c.bytes), c.message);
  }
  // Frame 0 that cannot be decoded is removed; frames read before a failure stay.
  TGifAnimImage gif;
  // No global table, and the frames carry none of their own.
  std::string bytes = Gif().Header(1, 1).b + frame + frame;
  rtl::TMemoryStream s;
  s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  // The throw still leaves one frame, with FrameIndex 0.
  EXPECT_THROW(gif.LoadFromStream(s), vcl::EInvalidGraphicOperation);
  EXPECT_EQ(gif.Count(), 1);
  EXPECT_EQ(gif.FrameIndex(), 0);

  TGifAnimImage partial;
  // A valid frame followed by an unknown extension label: the frame read before the failure is
  // kept.
  bytes = Gif().Header(1, 1, kBW).b + frame + "\x21\x22";
  rtl::TMemoryStream s2;
  s2.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s2.SetPosition(0);
  EXPECT_THROW(partial.LoadFromStream(s2), vcl::EInvalidGraphicOperation);
  EXPECT_EQ(partial.Count(), 1);

  // The image's size cannot be set, whether through Width or Height.
  try {
    partial.SetWidth(3);
    ADD_FAILURE();
  } catch (const vcl::EInvalidGraphicOperation& e) {
    EXPECT_EQ(e.Message(), "Cannot change the Size of a GIF image");
  }
  EXPECT_THROW(partial.SetHeight(3), vcl::EInvalidGraphicOperation);
}

// The frames kept hold at most the image library's load budget (the pixel limit in 32 bits, as
// for the GIF codec), counted in file order: the first frame past it and all after it are left
// out, and the file's own count stays known. A first frame past it alone is refused.
TEST(GifAnimRead, AnAnimationPastTheLoadBudgetKeepsItsBeginningAndSaysHowManyFramesTheFileHas) {
  // Resets the pixel limit to 0 even when an assertion leaves the test early; with 0, every frame
  // of the file loads, as checked below.
  struct Restore {
    ~Restore() { SetMaxImagePixels(0); }
  } restore;
  struct Size {
    int w, h;
  };
  // Frames of 4x4 are 16 pixels each: five make 80, so a limit of 80 keeps five and 79 keeps four.
  // With 40, two 4x4 frames make 32 and the 8x8 third would reach 96, so it and the 1x1 after it
  // are left out.
  const struct Case {
    const char* name;
    std::vector<Size> frames;
    int64_t limit;  // pixels
    int kept;       // -1: refused
  } cases[] = {
      {"exactly the budget", {{4, 4}, {4, 4}, {4, 4}, {4, 4}, {4, 4}}, 80, 5},
      {"one pixel short", {{4, 4}, {4, 4}, {4, 4}, {4, 4}, {4, 4}}, 79, 4},
      {"only the first fits", {{4, 4}, {4, 4}, {4, 4}}, 16, 1},
      {"a small frame after a large one stays out", {{4, 4}, {4, 4}, {8, 8}, {1, 1}}, 40, 2},
      {"the first frame alone is too large", {{4, 4}, {1, 1}}, 15, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Frame i is filled with index i: what is kept shows which frames they are.
    Gif g;
    // An 8-colour table, so indices up to 7 fit and the data use code size 3.
    g.Header(8, 8, Ramp(8)).Loop(0);
    for (size_t i = 0; i < c.frames.size(); ++i) {
      const Size f = c.frames[i];
      g.Gce(0, 10).Image(0, 0, f.w, f.h, LiteralLzw(std::vector<uint8_t>(size_t(f.w * f.h), uint8_t(i)), 3));
    }
    const std::string bytes = g.Trailer().b;
    // Set after the file is built, so only the load sees the limit.
    SetMaxImagePixels(c.limit);
    if (c.kept < 0) {
      EXPECT_EQ(FailureOf<vcl::EInvalidGraphicOperation>(bytes), "GIF image is too large");
      continue;
    }
    auto gif = Load(bytes);
    ASSERT_EQ(gif->Count(), c.kept);
    // FramesInFile counts every frame in the file, kept or not.
    EXPECT_EQ(gif->FramesInFile(), int(c.frames.size()));
    EXPECT_TRUE(gif->Looping()) << "the file-wide facts are read to the end";
    for (int i = 0; i < c.kept; ++i) {
      TGifAnimFrame& f = gif->GetFrame(i);
      EXPECT_EQ(f.Width(), c.frames[size_t(i)].w) << i;
      EXPECT_EQ(Indices(f.Bitmap()), std::vector<int>(size_t(f.Width() * f.Height()), i)) << i;
    }
    // A copy says the same; the next load starts again from the file.
    TGifAnimImage copy;
    // The copy keeps the file's frame count as well as the frames.
    copy.Assign(gif.get());
    EXPECT_EQ(copy.FramesInFile(), int(c.frames.size()));
    // With the limit back to 0, loading the same bytes again keeps every frame.
    SetMaxImagePixels(0);
    gif = Load(bytes);
    EXPECT_EQ(gif->Count(), int(c.frames.size()));
    EXPECT_EQ(gif->FramesInFile(), gif->Count());
  }

  // The GIF codec keeps as many frames of the same file (frames that fill the screen).
  Gif g;
  // Five full-screen 4x4 frames of 16 pixels each; with a limit of 79 the codec keeps four.
  g.Header(4, 4, Ramp(8));
  for (int i = 0; i < 5; ++i) g.Image(0, 0, 4, 4, LiteralLzw(std::vector<uint8_t>(16, uint8_t(i)), 3));
  const std::string bytes = g.Trailer().b;
  SetMaxImagePixels(79);
  // The limit is set before the library is initialised, and Finalize tears the library down
  // however the test ends.
  InitializeImaging();
  struct Finalize {
    ~Finalize() { FinalizeImaging(); }
  } finalize;
  rtl::TMemoryStream s;
  s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  TDynImageDataArray images;
  ASSERT_TRUE(LoadMultiImageFromStream(s, images));
  // The codec and the graphic class keep the same number of frames.
  EXPECT_EQ(images.size(), 4u);
  EXPECT_EQ(Load(bytes)->Count(), int(images.size()));
  FreeImagesInArray(images);
}

// Holding a frame costs more than its bitmap's pixels: a file of a great many one-pixel frames
// stops once what its frames hold beside their pixels fills the allowance for it, and says how
// many frames the file has, while an animation of 2,000 frames loads whole. What the kept frames
// hold once all are drawn, as the viewer plays them, stays within that allowance (20,000 frames
// held 46 MB). A single frame of the whole pixel limit still loads.
TEST(GifAnimRead, FramesStopWhereWhatTheyHoldFillsItsAllowance) {
  // Puts both limits back to 0 when the test ends, early exits included.
  struct Restore {
    ~Restore() {
      SetMaxImagePixels(0);
      SetMaxFrameHoldingBytes(0);
    }
  } restore;
  const int n = 20000;
  // A table of 256 colours: each frame's bitmap is 8-bit with a palette of its own.
  Gif many, real;
  many.Header(1, 1, Ramp(256));
  real.Header(16, 16, Ramp(256));
  // One 1x1 frame with a delay: it holds almost no pixels, so its other data dominate.
  const std::string pixel = Gif().Gce(0, 10).Image(0, 0, 1, 1, LiteralLzw({1}, 8)).b;
  const std::string block =
      Gif().Gce(0, 10).Image(0, 0, 16, 16, LiteralLzw(std::vector<uint8_t>(256, 7), 8)).b;
  for (int i = 0; i < n; ++i) many.Raw(pixel);
  for (int i = 0; i < 2000; ++i) real.Raw(block);
  // 2000 frames of 16x16 load whole under the default allowance.
  auto whole = Load(real.Trailer().b);
  EXPECT_EQ(whole->Count(), 2000);
  EXPECT_EQ(whole->FramesInFile(), 2000);

  // 4 MiB, 4,194,304 bytes, for what frames hold beyond their pixels.
  constexpr int64_t kAllowance = 4 << 20;
  SetMaxFrameHoldingBytes(kAllowance);
  const std::string file = many.Trailer().b;
  const vmtest::TAllocationMeter meter;
  auto gif = Load(file);
  // Every kept frame is drawn before measuring, since drawing is what creates each bitmap.
  for (int i = 0; i < gif->Count(); ++i) gif->GetFrame(i).Bitmap();
  EXPECT_LE(meter.Held(), kAllowance);
  // Far more than 1000 one-pixel frames fit within the allowance, yet fewer than all 20000.
  EXPECT_GT(gif->Count(), 1000);
  EXPECT_LT(gif->Count(), n);
  EXPECT_EQ(gif->FramesInFile(), n);

  // A single 512x512 frame at a pixel limit of exactly 512x512 is not refused.
  SetMaxImagePixels(512 * 512);
  const std::vector<uint8_t> full(size_t(512 * 512), 1);
  auto large = Load(Gif().Header(512, 512, kBW).Image(0, 0, 512, 512, LiteralLzw(full, 2)).Trailer().b);
  ASSERT_EQ(large->Count(), 1);
  EXPECT_EQ(large->GetFrame(0).Width(), 512);
}

// A file is read through its stream a block at a time: opening it holds the data of the frames it
// keeps, not the whole file beside them (8 frames of 1.2 MB, three of them kept, held 28 MB while
// it opened), and frames past the budget are read through without being kept.
TEST(GifAnimRead, AFileIsReadAsAStreamNotHeldWhole) {
  struct Restore {
    ~Restore() { SetMaxImagePixels(0); }
  } restore;
  const int side = 1024;
  // Indices take the top byte of i times a constant, so rows differ and a misplaced byte shows
  // when frame 1 is checked.
  std::vector<uint8_t> noise(size_t(side * side));
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t((i * 2654435761u) >> 24);
  Gif g;
  g.Header(side, side, Ramp(256)).Loop(0);
  // One frame's bytes; f below is its size.
  const std::string frame = Gif().Gce(0, 10).Image(0, 0, side, side, LiteralLzw(noise, 8)).b;
  for (int i = 0; i < 8; ++i) g.Raw(frame);
  // Placed after the last frame, so it is found only if reading goes on past the frames that are
  // kept.
  g.Comment({"end"});  // after the last frame: the file's comment
  const std::string path = vmtest::WriteFile(vmtest::MakeTempDir("gifstream") + "big.gif", g.Trailer().b);
  // Room for the pixels of three frames.
  SetMaxImagePixels(int64_t{side} * side * 3);
  // Only three of the eight frames fit the pixel limit.
  TGifAnimImage gif;
  const vmtest::TAllocationMeter meter;
  gif.LoadFromFile(path);
  // Peak counts the most memory held at any moment during the load.
  const int64_t peak = meter.Peak(), f = int64_t(frame.size());
  ASSERT_EQ(gif.Count(), 3);
  EXPECT_EQ(gif.FramesInFile(), 8);
  EXPECT_TRUE(gif.Looping());
  EXPECT_EQ(gif.Comment().Count(), 1) << "read to the end";
  EXPECT_EQ(Indices(gif.GetFrame(1).Bitmap()), std::vector<int>(noise.begin(), noise.end()));
  // The bound allows the kept frames' data, four frames' worth of other data and 1 MiB; holding
  // the whole 8-frame file beside the kept frames would go past it.
  EXPECT_LT(peak, f * gif.Count() + 4 * f + (1 << 20))
      << "frames held at the peak: " << double(peak) / double(f);
}

class GifStrict : public ::testing::Test {
protected:
  // Damaged frames are refused for each test of this fixture; TearDown accepts them again, so
  // other tests keep that behaviour.
  void SetUp() override { SetGifAcceptDamagedFrames(false); }
  void TearDown() override { SetGifAcceptDamagedFrames(true); }
};

TEST_F(GifStrict, DamagedFramesFailWhenNotAccepted) {
  struct Case {
    const char* name;
    std::string lzw;
    std::string message;
  } cases[] = {
      {"cut sub-block", "\x02\x05\x8C\x53", "Stream read error"},
      {"data end before the last pixel", std::string("\x02\x01\x8C\x00", 4), "Stream read error"},
      {"code above the free code", std::string("\x02\x02\xCC\x01\x00", 5), "GIF encoded data is corrupt"},
      {"code size 1", std::string("\x01\x02\x8C\x53\x00", 5), "GIF code size not in range 2 to 9"},
      {"code size 10", std::string("\x0A\x02\x8C\x53\x00", 5), "GIF code size not in range 2 to 9"},
  };
  // Each case is one 4x1 frame with the given raw data: the code size byte comes first, then
  // sub-blocks.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FailureOf<vcl::EInvalidGraphicOperation>(Gif().Header(4, 1, kBW).Image(0, 0, 4, 1, c.lzw).b),
              c.message);
  }
}

// The file has no trailer; the three frames still load.
TEST(GifAnimImage, PropertiesAndChangeEvents) {
  auto gif = Load(Gif()
                      .Header(2, 2, kBW)
                      .Image(0, 0, 2, 2, LiteralLzw({0, 1, 1, 0}, 2))
                      .Image(0, 0, 1, 1, LiteralLzw({1}, 2))
                      .Image(1, 1, 1, 1, LiteralLzw({0}, 2))
                      .b);
  int changes = 0;
  gif->OnChange = [&](rtl::TObject*) { ++changes; };
  gif->SetPaletteModified(false);
  // An index past the last frame is clamped to 2, the last one; it is a change and raises one
  // event.
  gif->SetFrameIndex(100);
  EXPECT_EQ(gif->FrameIndex(), 2);
  EXPECT_TRUE(gif->PaletteModified());
  // Already at 2, so no event.
  gif->SetFrameIndex(2);
  EXPECT_EQ(changes, 1) << "no event without a change";
  EXPECT_EQ(gif->Width(), 1);
  // A negative index is clamped to -1, no current frame: width 0, no transparent colour and an
  // empty palette.
  gif->SetFrameIndex(-5);
  EXPECT_EQ(gif->FrameIndex(), -1);
  EXPECT_EQ(gif->Width(), 0);
  EXPECT_EQ(gif->TransparentColor(), rtl::clNone);
  EXPECT_TRUE(gif->Palette().empty());
  EXPECT_FALSE(gif->Empty()) << "frame 0 stands in for no current frame";
  EXPECT_EQ(changes, 2);

  // Clamped to 30000, one change; setting 30000 again raises no event, and only the first of the
  // two SetLooping calls counts.
  gif->SetRepeatCount(70000);
  EXPECT_EQ(gif->RepeatCount(), 30000);
  gif->SetRepeatCount(30000);
  gif->SetLooping(true);
  gif->SetLooping(true);
  gif->SetBackgroundColor(rtl::clRed);
  EXPECT_EQ(changes, 5);

  // Moving a frame grows the logical screen to hold it.
  gif->GetFrame(2).SetOrigin({9, 4});
  // Frame 2 is 1x1 at (9, 4), so the screen grows to 10x5.
  EXPECT_EQ(gif->ScreenWidth(), 10);
  EXPECT_EQ(gif->ScreenHeight(), 5);
  EXPECT_EQ(changes, 6);

  EXPECT_TRUE(gif->Equals(gif.get()));
  // A one-frame image differs from the three-frame one.
  auto same = Load(Gif().Header(1, 1, kBW).Image(0, 0, 1, 1, LiteralLzw({1}, 2)).b);
  EXPECT_FALSE(gif->Equals(same.get()));

  TGifAnimImage empty;
  EXPECT_TRUE(empty.Empty());
  EXPECT_EQ(empty.ScreenWidth(), 0);
  EXPECT_EQ(empty.PixelFormat(), vcl::pfDevice);
  EXPECT_EQ(empty.Width(), 0);
  EXPECT_TRUE(empty.TGraphic::Transparent()) << "a new image is marked transparent";
  // The class's own Transparent reports false for an image with no frames, while the base class
  // flag is set.
  EXPECT_FALSE(empty.Transparent());
}

TEST(GifAnimImage, ReadDataTakesItsSizeFromTheStream) {
  const std::string bytes = Gif().Header(1, 1, kBW).Image(0, 0, 1, 1, LiteralLzw({1}, 2)).Trailer().b;
  rtl::TMemoryStream s;
  // A 32-bit little-endian length, the GIF bytes, then four extra bytes; ReadData reads only as
  // many bytes as the length gives.
  s.WriteBuffer((Le16(int(bytes.size())) + std::string(2, '\0') + bytes + "tail").data(),
                int64_t(bytes.size() + 8));
  s.SetPosition(0);
  TGifAnimImage gif;
  gif.ReadData(s);
  EXPECT_EQ(gif.Count(), 1);
  EXPECT_EQ(s.Position(), int64_t(bytes.size() + 4)) << "the bytes after it stay in the stream";

  rtl::TMemoryStream huge;
  // The length claims 0x7FFFFFFF bytes but only six follow, so the read fails with the stream's
  // read error.
  huge.WriteBuffer(
      "\xFF\xFF\xFF\x7F"
      "GIF89a",
      10);
  huge.SetPosition(0);
  EXPECT_THROW(gif.ReadData(huge), rtl::EReadError);
}

TEST(GifAnimImage, RegistersWithThePictureFramework) {
  RegisterGifAnimImage();
  // Registering a second time is accepted, and the class stays registered.
  RegisterGifAnimImage();
  // The extension lookup accepts "GIF" in upper case.
  EXPECT_EQ(vcl::TPicture::GraphicClassForExtension("GIF"), &TGifAnimImage::ClassInfo());
  EXPECT_EQ(vcl::TPicture::GraphicClassForClipboardFormat(CF_GIFANIMIMAGE()), &TGifAnimImage::ClassInfo());
  EXPECT_EQ(CF_GIFANIMIMAGE(), vcl::RegisterClipboardFormat("GifAnim Image"));

  // The picture class chooses TGifAnimImage for a .gif file on disk.
  const std::string path = vmtest::MakeTempDir() + "a.gif";
  vmtest::WriteFile(path, Gif().Header(2, 1, kBW).Image(0, 0, 2, 1, LiteralLzw({1, 0}, 2)).Trailer().b);
  vcl::TPicture picture;
  picture.LoadFromFile(path);
  auto* gif = dynamic_cast<TGifAnimImage*>(picture.Graphic());
  ASSERT_NE(gif, nullptr);
  EXPECT_EQ(picture.Width(), 2);

  // After unregistering, no class handles gif.
  UnregisterGifAnimImage();
  EXPECT_EQ(vcl::TPicture::GraphicClassForExtension("gif"), nullptr);
}

}  // namespace

namespace {

TEST(GifAnimImage, LoadsFromApplicationResources) {
  TGifAnimImage gif;
  // "ONE" and resource ID 7 name GIF images among the test application's resources.
  gif.LoadFromResourceName("ONE");
  EXPECT_EQ(gif.Count(), 1);
  EXPECT_EQ(gif.Width(), 4);
  TGifAnimImage byId;
  byId.LoadFromResourceID(7);
  EXPECT_EQ(byId.Height(), 2);
  // A missing resource throws EResNotFound with its name in the message.
  try {
    gif.LoadFromResourceName("NOPE");
    ADD_FAILURE();
  } catch (const rtl::EResNotFound& e) {
    EXPECT_EQ(e.Message(), "Resource NOPE not found");
  }
  EXPECT_EQ(gif.Count(), 1) << "a missing resource changes nothing";
}

}  // namespace
