#include <gtest/gtest.h>

#include "effects/GrayBitmap.h"
#include "effects/Shape.h"

using namespace effects;

namespace {

TPoints Build(TRange range, int offset, TShapeType type) {
  TShapePoints s;
  s.SetOffset(offset);
  s.SetRange(range);
  s.SetShapeType(type);
  return s.Points();
}

}  // namespace

TEST(ShapePoints, PointsOfEachShape) {
  struct Case {
    TRange range;
    int offset;
    TShapeType type;
    TPoints points;
  } cases[] = {
      // The margin moves the shape up and left and makes it smaller by one Offset only.
      {MakeRange(0, 0, 10, 10), 2, stTriangle0, {{2, -2}, {6, 6}, {-2, 6}}},
      // 2 * Offset is not less than the width: the horizontal values stay.
      {MakeRange(0, 0, 4, 10), 2, stTriangle0, {{2, -2}, {4, 6}, {0, 6}}},
      {MakeRange(10, 20, 8, 6), 0, stTriangle1, {{10, 20}, {18, 23}, {10, 26}}},
      {MakeRange(10, 20, 8, 6), 0, stTriangle2, {{10, 20}, {14, 26}, {18, 20}}},
      {MakeRange(10, 20, 8, 6), 0, stTriangle3, {{18, 20}, {18, 26}, {10, 23}}},
      {MakeRange(10, 20, 8, 6), 0, stRhomb, {{10, 23}, {14, 26}, {18, 23}, {14, 20}}},
      {MakeRange(0, 0, 9, 9),
       0,
       stCross,
       {{0, 3}, {3, 3}, {3, 0}, {6, 0}, {6, 3}, {9, 3}, {9, 6}, {6, 6}, {6, 9}, {3, 9}, {3, 6}, {0, 6}}},
      // Integer halves truncate: 7 / 2 = 3.
      {MakeRange(0, 0, 7, 5), 0, stTriangle0, {{3, 0}, {7, 5}, {0, 5}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Build(c.range, c.offset, c.type), c.points)
        << "shape " << c.type << " in " << c.range.Width << " x " << c.range.Height;
  }
}

TEST(ShapePoints, DefaultsAndPlainRangeWrite) {
  TShapePoints s;
  EXPECT_EQ(s.Offset(), 2);
  EXPECT_EQ(s.ShapeType(), stTriangle0);
  EXPECT_EQ(s.Points(), (TPoints{{0, 0}, {0, 0}, {0, 0}}));
  // Setting the range alone does not rebuild the points; Update does, without storing the type.
  s.SetRange(MakeRange(0, 0, 10, 10));
  EXPECT_EQ(s.Points().size(), 3u);
  EXPECT_EQ(s.Points()[1], (TPoint{0, 0}));
  s.Update(stRhomb);
  EXPECT_EQ(s.Points().size(), 4u);
  EXPECT_EQ(s.ShapeType(), stTriangle0);
  // A value outside the enumeration keeps the points.
  const TPoints before = s.Points();
  s.Update(static_cast<TShapeType>(42));
  EXPECT_EQ(s.Points(), before);
}

TEST(GrayBitmap, GreyPaletteKeepsIndices) {
  TGrayBitmap g;
  EXPECT_EQ(g.PixelFormat(), vcl::pf8bit);
  g.SetSize(3, 1);
  g.ScanLine(0)[0] = 7;
  g.ScanLine(0)[2] = 200;
  g.UpdatePalette();
  const auto palette = g.Palette();
  ASSERT_EQ(palette.size(), 256u);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(palette[i].peRed, i);
    ASSERT_EQ(palette[i].peGreen, i);
    ASSERT_EQ(palette[i].peBlue, i);
  }
  // The index is the grey value, and survives the palette being rebuilt.
  EXPECT_EQ(g.ScanLine(0)[0], 7);
  EXPECT_EQ(g.ScanLine(0)[2], 200);
  uint32_t px;
  g.ReadPixels(0, 2, 1, &px);
  EXPECT_EQ(px & 0xFFFFFF, 0xC8C8C8u);
}
