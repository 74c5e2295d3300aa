/*
 * Checks the helpers from the imaging utility header against hand-picked cases: wildcard masks,
 * file extensions, CRC-32, repeated word fills, mip level counts, rectangle clipping for plain and
 * stretched copies, fit-to-box sizing and a float power function. Each test calls one helper and
 * compares what it returns, or writes back through its reference parameters, with the expected
 * values.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "imaging/ImagingUtility.h"

using namespace imaging;

// Each row gives subject, mask, case sensitivity and expected result; the rows "a" and "ab"
// against "a?" show that "?" here also matches no character at all.
TEST(ImagingUtility, MaskMatching) {
  struct Case {
    const char* subject;
    const char* mask;
    bool cs, result;
  } cases[] = {
      {"photo.JPG", "*.jpg", false, true},
      {"a.jpeg", "*.jpg", false, false},
      {"anything", "", false, true},
      {"a", "a?", false, true},
      {"ab", "a?", false, true},
      {"abc", "a?", false, false},
      {"photo.JPG", "*.jpg", true, false},
      {"x.tar.gz", "*.gz", false, true},
      {"abcbd", "a*b*d", false, true},
      {"abcbe", "a*b*d", false, false},
      {"", "*", false, true},
      {"file", "**f*", false, true},
  };
  // The streamed subject and mask name the row that failed.
  for (const Case& c : cases)
    EXPECT_EQ(StrMaskMatch(c.subject, c.mask, c.cs), c.result) << c.subject << " ~ " << c.mask;
}

TEST(ImagingUtility, FileExtAndCrc) {
  EXPECT_EQ(GetFileExt("/a/b.png"), "png");
  EXPECT_EQ(GetFileExt("a."), ".");
  EXPECT_EQ(GetFileExt("noext"), "");
  // CalcCrc32 only updates the running value, so the caller starts it at all ones and inverts the
  // end result.
  uint32_t crc = 0xFFFFFFFF;
  CalcCrc32(crc, "abc", 3);
  EXPECT_EQ(crc ^ 0xFFFFFFFFu, 0x352441C2u);
}

TEST(ImagingUtility, MemoryFillsEndWithLeadingBytes) {
  uint8_t buf[8];
  std::memset(buf, 0xEE, sizeof buf);
  // Five bytes filled with a two-byte value: two whole words, then the low byte 0x34 alone, and
  // the sixth byte keeps 0xEE.
  FillMemoryWord(buf, 5, 0x1234);
  const uint8_t words[] = {0x34, 0x12, 0x34, 0x12, 0x34, 0xEE};
  EXPECT_EQ(0, std::memcmp(buf, words, sizeof words));
  // Seven bytes: one whole value, then its first three bytes 44 33 22; the eighth byte is
  // untouched.
  FillMemoryLongWord(buf, 7, 0x11223344);
  const uint8_t longs[] = {0x44, 0x33, 0x22, 0x11, 0x44, 0x33, 0x22, 0xEE};
  EXPECT_EQ(0, std::memcmp(buf, longs, sizeof longs));
}

TEST(ImagingUtility, MipMapCounts) {
  // The larger side halves down to 1: 256, 128, ... 1 gives 9 levels; a zero side gives none.
  EXPECT_EQ(GetNumMipMapLevels(256, 64), 9);
  EXPECT_EQ(GetNumMipMapLevels(0, 5), 0);
  EXPECT_EQ(GetNumMipMapLevels(1, 1), 1);
  // Depth halves per level but never drops below 1, so 2 over four levels gives 2 + 1 + 1 + 1.
  EXPECT_EQ(GetVolumeLevelCount(8, 4), 8 + 4 + 2 + 1);
  EXPECT_EQ(GetVolumeLevelCount(2, 4), 2 + 1 + 1 + 1);
}

TEST(ImagingUtility, ClippingRules) {
  int32_t x = -5, y = 2, w = 20, h = 3;
  // The part left of the clip moves x to 0, and the width is then cut at the clip's right edge to
  // 10.
  ClipRectBounds(x, y, w, h, Rect(0, 0, 10, 10));
  EXPECT_EQ((std::array{x, y, w, h}), (std::array{0, 2, 10, 3}));
  x = 12, y = 0, w = 4, h = 4;
  ClipRectBounds(x, y, w, h, Rect(0, 0, 10, 10));
  EXPECT_EQ(w, 0);

  // Destination left of the clip: source advances by the same amount; then the source extent cuts.
  int32_t sx = 0, sy = 0, cw = 10, ch = 10, dx = -3, dy = 0;
  // The destination's 3 pixels left of the clip move sx to 3 and cw to 7; source width 8 then
  // leaves 5, and the clip's height 5 cuts ch to 5.
  ClipCopyBounds(sx, sy, cw, ch, dx, dy, 8, 20, Rect(0, 0, 100, 5));
  EXPECT_EQ((std::array{sx, sy, cw, ch, dx, dy}), (std::array{3, 0, 5, 5, 0, 0}));
  // The 2 source pixels left of 0 shift the destination right by 2 to 6 and shrink the width from
  // 6 to 4.
  sx = -2, sy = 0, cw = 6, ch = 1, dx = 4, dy = 0;
  ClipCopyBounds(sx, sy, cw, ch, dx, dy, 10, 10, Rect(0, 0, 100, 100));
  EXPECT_EQ((std::array{sx, cw, dx}), (std::array{0, 4, 6}));
}

TEST(ImagingUtility, StretchClippingScalesWithRounding) {
  // 10 source pixels onto 20: cutting 3 destination pixels on the left cuts round(1.5) = 2 source pixels.
  int32_t sx = 0, sy = 0, sw = 10, sh = 10, dx = -3, dy = 0, dw = 20, dh = 20;
  ClipStretchBounds(sx, sy, sw, sh, dx, dy, dw, dh, 10, 10, Rect(0, 0, 100, 100));
  EXPECT_EQ((std::array{sx, sw, dx, dw}), (std::array{2, 8, 0, 17}));
  // The source reaching past its extent shrinks the destination proportionally.
  sx = 6, sy = 0, sw = 8, sh = 4, dx = 0, dy = 0, dw = 16, dh = 4;
  // sx 6 plus sw 8 passes the 10-wide source by 4, so sw drops to 4 and dw halves from 16 to 8 at
  // the 2:1 scale.
  ClipStretchBounds(sx, sy, sw, sh, dx, dy, dw, dh, 10, 10, Rect(0, 0, 100, 100));
  EXPECT_EQ((std::array{sx, sw, dx, dw}), (std::array{6, 4, 0, 8}));
  // The destination reaching past the clip shrinks the source: 5 of 10 -> round(2.5) = 2.
  sx = 0, sy = 0, sw = 5, sh = 1, dx = 5, dy = 0, dw = 10, dh = 1;
  ClipStretchBounds(sx, sy, sw, sh, dx, dy, dw, dh, 10, 10, Rect(0, 0, 10, 10));
  EXPECT_EQ((std::array{sw, dw}), (std::array{2, 5}));
}

TEST(ImagingUtility, FittingSizes) {
  // 100 x 50 doubles to fill the 200 width; the height follows at 100.
  TSize a = ScaleSizeToFit({100, 50}, {200, 200});
  EXPECT_EQ((std::array{a.cx, a.cy}), (std::array{200, 100}));
  TSize b = ScaleSizeToFit({50, 100}, {200, 200});
  EXPECT_EQ((std::array{b.cx, b.cy}), (std::array{100, 200}));
  TSize z = ScaleSizeToFit({0, 0}, {200, 200});  // no division by zero
  EXPECT_EQ((std::array{z.cx, z.cy}), (std::array{0, 0}));
  // A 4 x 2 rectangle grows to fill the 10-wide box as 10 x 5 and is centred vertically: top 10 +
  // 5 / 2 = 12, bottom 17.
  TRect r = FitRectInRect(Rect(0, 0, 4, 2), Rect(10, 10, 20, 20));
  EXPECT_EQ(r, Rect(10, 12, 20, 17));
}

TEST(ImagingUtility, PowEdges) {
  // Zero to the power zero is 1, matching std::pow.
  EXPECT_EQ(Pow(0.0f, 0.0f), 1.0f);
  EXPECT_EQ(Pow(0.0f, 2.0f), 0.0f);
  EXPECT_NEAR(Pow(2.0f, 10.0f), 1024.0f, 1e-3);
}
