/*
 * Tests for the bitmap canvas. Fills, frames and shapes must cover exact sets of pixels with no
 * blended edges. Indexed bitmaps map colours through their palette, copies stretch by nearest
 * neighbour and honour alpha or a transparent colour, and text and direct painter access land in
 * the bitmap's memory. Each test builds its bitmaps with Blank, which fills a uniform background,
 * and checks the result through Mask or Colours, which read every pixel back through the canvas.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <set>
#include <string>
#include <vector>

#include "vcl/Graphics.h"

using namespace vcl;
using rtl::Rect;

namespace {

// The pixel format is set before the size, then the whole area is painted with `fill`, so Mask can
// count any other value as drawn.
std::unique_ptr<TBitmap> Blank(int w, int h, TPixelFormat pf = pf24bit, TColor fill = rtl::clBlack) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf);
  b->SetSize(w, h);
  b->Canvas().Brush().Color = fill;
  b->Canvas().FillRect(Rect(0, 0, w, h));
  return b;
}

// The picture as rows of characters: '.' for `background`, '#' for anything else.
std::vector<std::string> Mask(TBitmap& b, TColor background = rtl::clBlack) {
  std::vector<std::string> rows;
  for (int y = 0; y < b.Height(); ++y) {
    std::string r;
    // Row y becomes one string, so expected pictures read as lists indexed [y][x].
    for (int x = 0; x < b.Width(); ++x) r += b.Canvas().Pixel(x, y) == background ? '.' : '#';
    rows.push_back(r);
  }
  return rows;
}

// Gives the distinct colours only, so a blended edge pixel would show up as an extra member.
std::set<TColor> Colours(TBitmap& b) {
  std::set<TColor> s;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) s.insert(b.Canvas().Pixel(x, y));
  return s;
}

}  // namespace

TEST(Canvas, RectanglesCoverTheirPixelsExactly) {
  auto b = Blank(6, 4);
  TCanvas& c = b->Canvas();
  c.Brush().Color = rtl::clWhite;
  // Right and bottom edges are exclusive: columns 1-2 of rows 1-2 are filled, as the ".##..." rows
  // show.
  c.FillRect(Rect(1, 1, 3, 3));
  // Only columns 0-1 of row 3, the last row, lie inside the bitmap.
  c.FillRect(Rect(-5, 3, 2, 9));  // clipped at the edges
  EXPECT_EQ(Mask(*b), (std::vector<std::string>{"......", ".##...", ".##...", "##...."}));

  auto f = Blank(5, 4);
  f->Canvas().Brush().Color = rtl::clRed;
  // Only a one-pixel border is drawn, in the brush colour, and the inside stays black.
  f->Canvas().FrameRect(Rect(0, 0, 5, 4));
  EXPECT_EQ(Mask(*f), (std::vector<std::string>{"#####", "#...#", "#...#", "#####"}));

  auto r = Blank(5, 4);
  r->Canvas().Brush().Color = rtl::clBlue;
  r->Canvas().Pen().Color = rtl::clRed;
  // The pen draws the outline and the brush fills the inside, over columns 0-3 and rows 0-2.
  r->Canvas().Rectangle(0, 0, 4, 3);
  EXPECT_EQ(r->Canvas().Pixel(0, 0), rtl::clRed);
  EXPECT_EQ(r->Canvas().Pixel(1, 1), rtl::clBlue);
  EXPECT_EQ(Mask(*r), (std::vector<std::string>{"####.", "####.", "####.", "....."}));
}

TEST(Canvas, ShapesAreAliasedDeterministicAndInsideTheirBox) {
  // The same ellipse on two formats and at two places covers the same pixels, in one colour.
  auto a = Blank(20, 16, pf24bit);
  auto b = Blank(30, 26, pf32bit);
  for (TBitmap* bmp : {a.get(), b.get()}) {
    // Brush and pen share one colour, so the whole ellipse is a single colour.
    bmp->Canvas().Brush().Color = 0x123456;
    bmp->Canvas().Pen().Color = 0x123456;
  }
  a->Canvas().Ellipse(2, 3, 15, 12);
  // This is a's ellipse moved by (10,10), so the masks are compared at that offset.
  b->Canvas().Ellipse(12, 13, 25, 22);
  EXPECT_EQ(Colours(*a), (std::set<TColor>{rtl::clBlack, 0x123456})) << "no blended edge pixels";
  auto ma = Mask(*a), mb = Mask(*b);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 20; ++x) {
      EXPECT_EQ(ma[size_t(y)][size_t(x)], mb[size_t(y + 10)][size_t(x + 10)]) << x << "," << y;
      if (ma[size_t(y)][size_t(x)] == '#') {
        EXPECT_TRUE(x >= 2 && x < 15 && y >= 3 && y < 12) << "outside the box at " << x << "," << y;
      }
    }
  // Row 7 is the box's middle row, covering x = 2..14, that is 15 - 2 = 13 pixels.
  EXPECT_EQ(ma[7].substr(2, 13), std::string(13, '#')) << "the middle row spans the box";
  // Rows 3 and 11 are the box's top and last rows, touched at the centre column; the corner (2,3)
  // stays empty.
  EXPECT_EQ(ma[3][8], '#');
  EXPECT_EQ(ma[11][8], '#');
  EXPECT_EQ(ma[3][2], '.');
  // Cells of one or two pixels are covered whole.
  auto tiny = Blank(4, 3);
  tiny->Canvas().Brush().Color = rtl::clWhite;
  tiny->Canvas().Pen().Color = rtl::clWhite;
  // These are cells of 1x1, 2x2 and 3x1 pixels, each filled whole in the expected mask.
  tiny->Canvas().Ellipse(0, 0, 1, 1);
  tiny->Canvas().Ellipse(2, 0, 4, 2);
  tiny->Canvas().Ellipse(0, 2, 3, 3);
  EXPECT_EQ(Mask(*tiny), (std::vector<std::string>{"#.##", "..##", "###."}));

  // A polygon: a right triangle fills its inside.
  auto p = Blank(10, 10);
  p->Canvas().Brush().Color = rtl::clWhite;
  p->Canvas().Pen().Color = rtl::clWhite;
  TPoint tri[] = {{0, 0}, {8, 0}, {0, 8}};
  p->Canvas().Polygon(tri);
  EXPECT_EQ(Colours(*p).size(), 2u);
  EXPECT_EQ(p->Canvas().Pixel(1, 1), rtl::clWhite);
  // (7,7) lies beyond the hypotenuse x + y = 8, so it stays black.
  EXPECT_EQ(p->Canvas().Pixel(7, 7), rtl::clBlack);
  EXPECT_EQ(p->Canvas().Pixel(9, 9), rtl::clBlack);
}

TEST(Canvas, PixelsOnIndexedBitmapsUseThePalette) {
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetSize(4, 2);
  // A palette with the same colour twice: untouched pixels keep their index when shapes are drawn.
  std::vector<TPaletteEntry> pal = {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 255, 0}, {255, 0, 0, 0}};
  b.SetPalette(pal);
  b.ScanLine(1)[3] = 3;
  TCanvas& c = b.Canvas();
  // SetPixel stores the nearest palette index, 1, rather than a new colour.
  c.SetPixel(0, 0, 0x0000F0);  // nearly red
  EXPECT_EQ(b.ScanLine(0)[0], 1);
  EXPECT_EQ(c.Pixel(0, 0), rtl::clRed);
  // x = 4 is past the 4-pixel width, and Pixel answers -1 there.
  EXPECT_EQ(c.Pixel(4, 0), -1);
  c.Brush().Color = rtl::clBlue;
  c.Pen().Color = rtl::clBlue;
  c.Ellipse(0, 0, 2, 2);
  // The ellipse covers only x 0-1 and y 0-1, so (3,1) keeps index 3 even though index 1 has the
  // same colour.
  EXPECT_EQ(b.ScanLine(1)[3], 3) << "painting maps back only what changed";
  EXPECT_EQ(b.ScanLine(0)[1], 2);
}

TEST(Canvas, CopyAndStretchDraw) {
  // 2 x 1 doubled by nearest neighbour; a mirrored copy; an overlapping copy within one bitmap.
  auto src = Blank(2, 1, pf32bit);
  uint32_t two[2] = {0xFF112233u, 0xFF445566u};
  src->WritePixels(0, 0, 2, two);
  auto dst = Blank(4, 2, pf32bit);
  // Each source pixel becomes a 2x2 block, so row 1 reads two[0], two[0], two[1], two[1].
  dst->Canvas().CopyRect(Rect(0, 0, 4, 2), src->Canvas(), Rect(0, 0, 2, 1));
  uint32_t row[4];
  dst->ReadPixels(1, 0, 4, row);
  EXPECT_EQ(std::vector<uint32_t>(row, row + 4), (std::vector<uint32_t>{two[0], two[0], two[1], two[1]}));
  // Left is greater than right, which mirrors the copy horizontally, so (0,0) receives two[1].
  dst->Canvas().CopyRect(Rect(2, 0, 0, 1), src->Canvas(), Rect(0, 0, 2, 1));
  dst->ReadPixels(0, 0, 2, row);
  EXPECT_EQ(row[0], two[1]);

  auto line = Blank(4, 1, pf24bit);
  uint32_t abcd[4] = {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u};
  line->WritePixels(0, 0, 4, abcd);
  // The overlapping copy shifted right gives the source as it stood before writing; abcd[3] is
  // dropped.
  line->Canvas().CopyRect(Rect(1, 0, 4, 1), line->Canvas(), Rect(0, 0, 3, 1));
  line->ReadPixels(0, 0, 4, row);
  EXPECT_EQ(std::vector<uint32_t>(row, row + 4), (std::vector<uint32_t>{abcd[0], abcd[0], abcd[1], abcd[2]}));

  // A bitmap with defined alpha blends; a transparent one leaves out its colour.
  TBitmap glass;
  glass.SetPixelFormat(pf32bit);
  glass.SetAlphaFormat(afDefined);
  glass.SetSize(1, 1);
  uint32_t half = 0x80FF0000u;
  glass.WritePixels(0, 0, 1, &half);
  auto under = Blank(2, 1, pf24bit, rtl::clBlue);
  under->Canvas().StretchDraw(Rect(0, 0, 1, 1), glass);
  // Red at alpha 0x80 over blue: red comes out as 255*128/255 = 128 and blue as 255*127/255 = 127.
  EXPECT_EQ(under->Canvas().Pixel(0, 0), rtl::RGB(128, 0, 127));
  EXPECT_EQ(under->Canvas().Pixel(1, 0), rtl::clBlue);

  auto keyed = Blank(2, 1, pf24bit, rtl::clLime);
  keyed->Canvas().SetPixel(1, 0, rtl::clRed);
  keyed->SetTransparent(true);
  // The lime pixel is left out, so the white below shows through; the red pixel is drawn.
  keyed->SetTransparentColor(rtl::clLime);
  auto back = Blank(2, 1, pf24bit, rtl::clWhite);
  back->Canvas().Draw(0, 0, *keyed);
  EXPECT_EQ(back->Canvas().Pixel(0, 0), rtl::clWhite);
  EXPECT_EQ(back->Canvas().Pixel(1, 0), rtl::clRed);
}

TEST(Canvas, TextAndPainterAccess) {
  auto b = Blank(80, 30, pf24bit, rtl::clWhite);
  TCanvas& c = b->Canvas();
  c.Brush().Color = rtl::clYellow;
  c.Font().Color = rtl::clBlack;
  TSize ext = c.TextExtent("Hello");
  EXPECT_GT(ext.cx, 0);
  EXPECT_GT(ext.cy, 0);
  c.TextOut(2, 2, "Hello");
  auto colours = Colours(*b);
  EXPECT_TRUE(colours.count(rtl::clYellow)) << "the brush fills behind the text";
  EXPECT_TRUE(colours.count(rtl::clBlack));
  // One pixel past the text extent is still white, so the brush fills only the text's box.
  EXPECT_EQ(c.Pixel(2 + ext.cx + 1, 2), rtl::clWhite);
  for (TColor col : colours)
    EXPECT_TRUE(col == rtl::clWhite || col == rtl::clYellow || col == rtl::clBlack) << "no smoothed text";

  c.PaintWith([](QPainter& p) { p.fillRect(0, 0, 1, 1, Qt::red); });
  // Byte 2 of the first 24-bit pixel holds the red channel the painter wrote, read straight from
  // memory.
  EXPECT_EQ(b->ScanLine(0)[2], 255) << "memory holds what the painter drew";
}
