/*
 * Checks how transparent GIF frames are drawn onto a canvas, the transparent stretch blit, the
 * reduction of deep bitmaps to an 8-bit palette in colour and in grey, and the lookup of a graphic
 * class by a file's leading bytes. Filled builds an opaque 32-bit bitmap of one colour, and Bgra
 * reads one pixel back without its alpha byte. The signature test removes the GIF registration at
 * its end, so later lookups of a GIF header find nothing.
 */
#include <gtest/gtest.h>

#include <set>

#include "GifBuilder.h"
#include "imaging/vcl/GifAnim.h"
#include "imaging/vcl/GraphicSignatures.h"
#include "imaging/vcl/GraphicUtil.h"

using namespace imaging;
using namespace giftest;

namespace {

uint32_t Bgra(const vcl::TBitmap& b, int x, int y) {
  uint32_t p;
  // ReadPixels takes the row before the column.
  b.ReadPixels(y, x, 1, &p);
  return p & 0xFFFFFF;
}

std::unique_ptr<vcl::TBitmap> Filled(int w, int h, uint32_t rgb) {
  auto b = std::make_unique<vcl::TBitmap>();
  b->SetPixelFormat(vcl::pf32bit);
  b->SetSize(w, h);
  std::vector<uint32_t> row(size_t(w), 0xFF000000 | rgb);
  for (int y = 0; y < h; ++y) b->WritePixels(y, 0, w, row.data());
  return b;
}

TEST(GifDraw, TransparentFramesLeaveTheirKeyColourOut) {
  // 2x2 frame: red, key (green), key, blue; the key colour is made unique against nothing.
  Colors table = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
  // The frame's transparent index is 1, which is green; the file has no trailer.
  auto gif = Load(Gif().Header(2, 2, table).Gce(1, 0, 1).Image(0, 0, 2, 2, LiteralLzw({0, 1, 1, 2}, 2)).b);
  auto target = Filled(4, 4, 0x777777);
  // Drawn at twice the size, each frame pixel covers 2x2 target pixels, and the two green pixels
  // leave the grey target showing.
  gif->Draw(target->Canvas(), rtl::Rect(0, 0, 4, 4));
  // Stretched 2x, nearest neighbour.
  const uint32_t want[4][4] = {{0xFF0000, 0xFF0000, 0x777777, 0x777777},
                               {0xFF0000, 0xFF0000, 0x777777, 0x777777},
                               {0x777777, 0x777777, 0x0000FF, 0x0000FF},
                               {0x777777, 0x777777, 0x0000FF, 0x0000FF}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Bgra(*target, x, y), want[y][x]) << x << "," << y;

  // Not transparent: every pixel is drawn.
  gif->SetTransparent(false);
  gif->Draw(target->Canvas(), rtl::Rect(0, 0, 4, 4));
  // Target (3, 0) samples frame pixel (1, 0), the green key, which is now drawn.
  EXPECT_EQ(Bgra(*target, 3, 0), 0x00FF00u);
}

TEST(GraphicUtil, StretchDrawTransparentKeysTheSourceBeforeStretching) {
  // 4x1 source: colour, key, colour, colour. Shrunk to 2 pixels (source columns 1 and 3 through
  // the pixel centres) the key still leaves its pixel out; no blend of it reaches the target.
  auto src = Filled(4, 1, 0x102030);
  uint32_t key = 0xFF000000 | 0x405060;
  src->WritePixels(0, 1, 1, &key);
  auto target = Filled(2, 1, 0xABCDEF);
  // Shrinking to two pixels, target pixel 0 samples source column 1, the key, and stays untouched;
  // pixel 1 samples column 3.
  StretchDrawTransparent(target->Canvas(), rtl::Rect(0, 0, 2, 1), *src, rtl::ARGBToColor(key));
  EXPECT_EQ(Bgra(*target, 0, 0), 0xABCDEFu);
  EXPECT_EQ(Bgra(*target, 1, 0), 0x102030u);
  auto wide = Filled(8, 1, 0xABCDEF);
  StretchDrawTransparent(wide->Canvas(), rtl::Rect(0, 0, 8, 1), *src, rtl::ARGBToColor(key));
  // Stretching to eight pixels gives each source column two target pixels, so the key's column 1
  // leaves targets 2 and 3 untouched.
  const uint32_t want[8] = {0x102030, 0x102030, 0xABCDEF, 0xABCDEF, 0x102030, 0x102030, 0x102030, 0x102030};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(Bgra(*wide, x, 0), want[x]) << x;
}

TEST(GraphicUtil, ReduceTo8BitGivesAPowerOfTwoPalette) {
  struct Case {
    int colors;
    size_t paletteSize;
  } cases[] = {{1, 2}, {3, 4}, {5, 8}, {200, 256}, {256, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colors);
    auto src = Filled(c.colors, 2, 0);
    for (int x = 0; x < c.colors; ++x) {
      // 0x010203 is odd, so its multiples by x in 0..255 differ in their low 24 bits, and every
      // column gets its own colour; any carry into bit 24 is absorbed by the alpha byte.
      uint32_t p = 0xFF000000 | uint32_t(x * 0x010203);
      src->WritePixels(0, x, 1, &p);
      src->WritePixels(1, x, 1, &p);
    }
    auto out = ReduceTo8Bit(*src, crDefault);
    EXPECT_EQ(out->PixelFormat(), vcl::pf8bit);
    EXPECT_EQ(out->Palette().size(), c.paletteSize);
    for (int x = 0; x < c.colors; ++x) EXPECT_EQ(Bgra(*out, x, 1), Bgra(*src, x, 1)) << "exact colours";
  }
  // More colours than a palette holds: still 256 entries, colours close to the source.
  auto many = Filled(64, 64, 0);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // Red follows x and green follows y, so all 4096 pixels differ, more than 256 entries can
      // hold.
      uint32_t p = 0xFF000000 | uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8 | uint32_t((x + y) * 2);
      many->WritePixels(y, x, 1, &p);
    }
  auto out = ReduceTo8Bit(*many, crDefault);
  EXPECT_EQ(out->Palette().size(), 256u);
  EXPECT_EQ(out->Width(), 64);
}

TEST(GraphicUtil, ReduceTo8BitGreyMapping) {
  auto src = Filled(3, 1, 0);
  uint32_t px[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0080FF};
  src->WritePixels(0, 0, 3, px);
  auto out = ReduceTo8Bit(*src, crGray);
  ASSERT_EQ(out->PixelFormat(), vcl::pf8bit);
  auto pal = out->Palette();
  // The grey palette is the identity ramp, so each pixel's index is its grey level.
  ASSERT_EQ(pal.size(), 256u);
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(pal[i], (vcl::TPaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0}));
  const uint8_t* row = out->ScanLine(0);
  EXPECT_EQ(row[0], (255 * 77) >> 8);
  EXPECT_EQ(row[1], (255 * 150) >> 8);
  // 0xFF0080FF has red 0, green 128 and blue 255, giving (19200 + 7395) >> 8 = 103.
  EXPECT_EQ(row[2], (128 * 150 + 255 * 29) >> 8);
}

TEST(GraphicSignatures, FindsTheClassByLeadingBytes) {
  RegisterGifAnimImage();
  RegisterGraphicSignature("BM", 0, vcl::TBitmap::ClassInfo());
  // "XY" is registered at offset 3, so "abcXY" matches but "abcX" is too short.
  RegisterGraphicSignature("XY", 3, vcl::TBitmap::ClassInfo());
  auto find = [](std::string s) {
    return GraphicClassForSignature(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
  };
  EXPECT_EQ(find("GIF89a"), &TGifAnimImage::ClassInfo());
  EXPECT_EQ(find("BMxxxx"), &vcl::TBitmap::ClassInfo());
  EXPECT_EQ(find("abcXY"), &vcl::TBitmap::ClassInfo());
  EXPECT_EQ(find("abcX"), nullptr);
  // Data shorter than the signature, or the signature at the wrong offset, finds no class.
  EXPECT_EQ(find("GI"), nullptr);
  EXPECT_EQ(find("xGIF"), nullptr);

  rtl::TMemoryStream s;
  s.WriteBuffer("..GIF89a", 8);
  s.SetPosition(2);
  // The stream lookup reads from the current position, 2, and leaves the position where it was.
  EXPECT_EQ(GraphicClassForSignature(s), &TGifAnimImage::ClassInfo());
  EXPECT_EQ(s.Position(), 2) << "only peeked";

  UnregisterGifAnimImage();
  EXPECT_EQ(find("GIF89a"), nullptr);
}

}  // namespace
