// Neighbourhood filters and cell effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "EffectsTestUtil.h"
#include "effects/Effects.h"

using namespace effects;
using namespace efftest;

namespace {

// A bitmap whose blue bytes are given; green 7, red 8, alpha 9 everywhere.
std::unique_ptr<vcl::TBitmap> Blues(int width, int height, const std::vector<int>& blue) {
  Pixels p;
  for (int v : blue) p.push_back(Bgra(uint8_t(v), 7, 8, 9));
  return MakeBitmap(width, height, p);
}

std::vector<int> BluesOf(vcl::TBitmap& b) {
  std::vector<int> out;
  for (uint32_t p : All(b)) {
    EXPECT_EQ(p >> 8, 0x090807u);
    out.push_back(int(p & 0xFF));
  }
  return out;
}

}  // namespace

TEST(FilterEffects, BlurAveragesTheUnchangedSource) {
  auto source = Blues(3, 3, {0, 0, 0, 0, 90, 0, 0, 0, 0});
  vcl::TBitmap target;
  TEffects e;
  EXPECT_TRUE(e.Blur(source.get(), &target, 1, chBlue));
  // Corners average 4 pixels, edges 6, the centre 9.
  EXPECT_EQ(BluesOf(target), (std::vector<int>{22, 15, 22, 15, 10, 15, 22, 15, 22}));
  EXPECT_EQ(BluesOf(*source), (std::vector<int>{0, 0, 0, 0, 90, 0, 0, 0, 0}));
  EXPECT_THROW(e.Blur(source.get(), &target, 0, chBlue), rtl::EAssertionFailed);
}

TEST(FilterEffects, Sharpen) {
  const std::vector<int> spike = {100, 100, 100, 100, 130, 100, 100, 100, 100};
  struct Case {
    const char* what;
    int difference;
    double percent;
    TSharpenType type;
    std::vector<int> expected;
  } cases[] = {
      // Only the centre lies outside its neighbours' average (100) +- 10.
      {"brightness, difference 10", 10, 50, stBrightness, {100, 100, 100, 100, 195, 100, 100, 100, 100}},
      // Corners see 3 neighbours (avg 110), edges 5 (avg 106): both below, so they go down.
      {"brightness, difference 3", 3, 50, stBrightness, {50, 50, 50, 50, 195, 50, 50, 50, 50}},
      {"contrast, difference 3", 3, 100, stContrast, {73, 73, 73, 73, 133, 73, 73, 73, 73}},
  };
  for (const Case& c : cases) {
    auto source = Blues(3, 3, spike);
    vcl::TBitmap target;
    TEffects e;
    EXPECT_TRUE(e.Sharpen(source.get(), &target, 1, uint8_t(c.difference), c.percent, c.type, chBlue))
        << c.what;
    EXPECT_EQ(BluesOf(target), c.expected) << c.what;
  }
  // A flat area stays as it is, whatever the strength.
  auto flat = MakeFilled(5, 4, 0x80808080);
  vcl::TBitmap target;
  TEffects e;
  EXPECT_TRUE(e.Sharpen(flat.get(), &target, 2, 0, 400, stBrightness, chGreen));
  EXPECT_EQ(All(target), All(*flat));
}

TEST(FilterEffects, SharpenWindowsAtEveryEdge) {
  // Each byte against the average of its window without itself, cut at the edges, as the
  // definition sums it pixel by pixel: every radius, bitmaps smaller than the window, some
  // channels, both types, and under a mask.
  struct Case {
    int width, height, radius;
    TSelection selection;
    TSharpenType type;
    bool masked;
  } cases[] = {
      {1, 1, 1, AllChannels, stBrightness, false},
      {7, 2, 1, AllChannels, stBrightness, false},
      {13, 9, 2, {true, false, true, false}, stContrast, false},
      {4, 11, 5, AllChannels, stBrightness, false},
      {23, 17, 3, AllChannels, stBrightness, true},
      {31, 5, 4, {false, true, false, true}, stBrightness, false},
  };
  for (const Case& c : cases) {
    Pixels pixels(size_t(c.width) * c.height);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(i * 2654435761u) & 0x3F7F9FFF;
    auto source = MakeBitmap(c.width, c.height, pixels);
    TEffects e;
    Pixels m(pixels.size());
    for (size_t i = 0; i < m.size(); ++i) m[i] = i % 3 ? 0xFFFFFFFF : 0;
    if (c.masked) {
      e.SetMasked(true);
      e.SetMaskBitmap(MakeBitmap(c.width, c.height, m));
    }
    vcl::TBitmap target;
    const double percent = 35;
    ASSERT_TRUE(e.Sharpen(source.get(), &target, c.selection, c.radius, 6, percent, c.type));
    Pixels expected = pixels;
    const auto byte = [&](int x, int y, int ch) {
      return int((pixels[size_t(y) * c.width + x] >> (8 * ch)) & 0xFF);
    };
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        if (c.masked && m[size_t(y) * c.width + x] == 0) continue;
        for (int ch = 0; ch < 4; ++ch) {
          if (!c.selection[ch]) continue;
          int sum = 0, n = 0;
          for (int j = std::max(y - c.radius, 0); j <= std::min(y + c.radius, c.height - 1); ++j)
            for (int i = std::max(x - c.radius, 0); i <= std::min(x + c.radius, c.width - 1); ++i)
              if (i != x || j != y) sum += byte(i, j, ch), ++n;
          const int v = byte(x, y, ch), avg = n > 0 ? sum / n : 0;
          if (std::clamp(avg - 6, 0, 255) <= v && v <= std::clamp(avg + 6, 0, 255)) continue;
          int out;
          if (c.type == stContrast)
            out = std::clamp(v - ((127 - v) * int(std::nearbyint(percent * 255 / 100))) / 255, 0, 255);
          else
            out = std::clamp(v > avg ? v + int(std::nearbyint(v * percent / 100))
                                     : v - int(std::nearbyint(v * percent / 100)),
                             0, 255);
          uint32_t& p = expected[size_t(y) * c.width + x];
          p = (p & ~(uint32_t(0xFF) << (8 * ch))) | uint32_t(out) << (8 * ch);
        }
      }
    EXPECT_EQ(All(target), expected) << c.width << " x " << c.height << ", radius " << c.radius;
  }
}

TEST(FilterEffects, SmartBlurKeepsEdges) {
  auto source = Blues(5, 1, {100, 104, 100, 200, 200});
  vcl::TBitmap target;
  TEffects e;
  EXPECT_TRUE(e.SmartBlur(source.get(), &target, 1, 1, 10, chBlue));
  // Pixels 2 and 3 differ from their neighbours by more than 10 and keep their values.
  EXPECT_EQ(BluesOf(target), (std::vector<int>{102, 101, 100, 200, 200}));
  EXPECT_TRUE(e.MaskBitmap()->Empty());
  EXPECT_FALSE(e.Masked());
}

TEST(FilterEffects, PixelateAveragesEachCell) {
  // Blue = 10 * x + y on 10 x 10: 3 x 3 cells make 4 x 4 cells, the last ones a pixel wide or high.
  std::vector<int> blue;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) blue.push_back(10 * x + y);
  auto b = Blues(10, 10, blue);
  TEffects e;
  EXPECT_TRUE(e.Pixelate(b.get(), MakeSize(3, 3), chBlue));
  const std::vector<int> out = BluesOf(*b);
  const auto at = [&](int x, int y) { return out[y * 10 + x]; };
  EXPECT_EQ(at(0, 0), 11);
  EXPECT_EQ(at(2, 2), 11);
  EXPECT_EQ(at(9, 0), 91);
  EXPECT_EQ(at(4, 9), 49);
  EXPECT_EQ(at(9, 9), 99);
  EXPECT_EQ(std::set<int>(out.begin(), out.end()).size(), 16u);
}

TEST(FilterEffects, PixelateInShapesLeavesTheOutside) {
  std::vector<int> blue;
  for (int i = 0; i < 64; ++i) blue.push_back(i);
  auto b = Blues(8, 8, blue);
  TEffects e;
  e.SetRangeType(rtEllipse);
  EXPECT_TRUE(e.Pixelate(b.get(), AllChannels, MakeSize(8, 8)));
  const std::vector<int> out = BluesOf(*b);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[63], 63);
  EXPECT_EQ(out[3 * 8 + 3], out[4 * 8 + 4]);
  EXPECT_NE(out[3 * 8 + 3], 27);
}

TEST(FilterEffects, PixelateWithMoreCellsThanColours) {
  // 4097 x 4096 single-pixel cells: more than 2^24 cell numbers, so the range colours repeat.
  // Every cell is its own pixel, so the picture must come out unchanged.
  const int w = 4097, h = 4096;
  vcl::TBitmap b;
  b.SetPixelFormat(vcl::pf32bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(b.ScanLine(y));
    for (int x = 0; x < w; ++x) row[x] = uint32_t(x * 2654435761u + y * 40503u);
  }
  TEffects e;
  EXPECT_TRUE(e.Pixelate(&b, MakeSize(1, 1), chBlue));
  int wrong = 0;
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(b.ScanLine(y));
    for (int x = 0; x < w; ++x)
      if (row[x] != uint32_t(x * 2654435761u + y * 40503u)) ++wrong;
  }
  // Cell 0xFFFFFF is white, the transparent colour, and stays as it was anyway.
  EXPECT_EQ(wrong, 0);
}

// The mosaic as its definition runs it: one range scan over the whole cell map collects the
// cell sums, a second one over the same map writes the averages.
void TwoRangeScans(TEffects& e, vcl::TBitmap& b, const TSelection& sel, TSize size) {
  const int64_t cells =
      int64_t((b.Width() + size.cx - 1) / size.cx) * ((b.Height() + size.cy - 1) / size.cy) +
      (e.TransparentRange() ? 0 : 1);
  std::vector<int64_t> sum[4];
  for (auto& s : sum) s.assign(size_t(cells), 0);
  std::vector<int64_t> count(size_t(cells), 0);
  bool write = false;
  e.SetOnScanRange([&](const TPixelRef& p, int&, int&, int i, const TRect&, void*, bool&) {
    if (i < 0 || i >= cells) return;
    for (int c = 0; c < 4; ++c)
      if (sel[c] && !write)
        sum[c][size_t(i)] += *p[c];
      else if (sel[c] && count[size_t(i)] > 0)
        *p[c] = uint8_t(sum[c][size_t(i)] / count[size_t(i)]);
    count[size_t(i)] += write ? 0 : 1;
  });
  e.ScanRange(&b, size, nullptr, nullptr, nullptr);
  write = true;
  e.ScanRange(&b, size, nullptr, e.RangeBitmap(), nullptr);
  e.SetOnScanRange(nullptr);
}

TEST(FilterEffects, PixelateMatchesTwoWholeMapScans) {
  // Odd sizes, tall enough for several of the bands the mosaic works in; cells of one pixel up
  // to larger than the bitmap, and taller than a band; every shape (whose cells reach into their
  // neighbours); with and without the area outside the shapes as a cell of its own; masked.
  const int w = 19, h = 601;
  Pixels pixels(size_t(w) * h);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(i * 2654435761u) ^ uint32_t(i >> 3);
  const TSize sizes[] = {{1, 1}, {2, 1}, {1, 3}, {3, 1}, {5, 7}, {13, 4}, {64, 3}, {9, 97}, {200, 300}};
  const TSelection colours = {true, true, true, false};
  for (int shape = rtRect; shape <= rtCross; ++shape)
    for (const TSize size : sizes)
      for (int variant = 0; variant < 3; ++variant) {
        TEffects ours, reference;
        for (TEffects* e : {&ours, &reference}) {
          e->SetRangeType(TRangeType(shape));
          e->SetTransparentRange(variant != 1);
          if (variant == 2) {
            Pixels m(size_t(w + 3) * (h + 2));
            for (size_t i = 0; i < m.size(); ++i) m[i] = (i * 7919) % 5 < 3 ? 0xFFFFFFFF : 0xFFFFFF;
            e->SetMasked(true);
            e->SetMaskBitmap(MakeBitmap(w + 3, h + 2, m));
          }
        }
        const TSelection sel = variant == 0 ? AllChannels : colours;
        auto mine = MakeBitmap(w, h, pixels), theirs = MakeBitmap(w, h, pixels);
        ASSERT_TRUE(ours.Pixelate(mine.get(), sel, size));
        TwoRangeScans(reference, *theirs, sel, size);
        ASSERT_EQ(All(*mine), All(*theirs))
            << "shape " << shape << ", cells " << size.cx << " x " << size.cy << ", variant " << variant;
      }
}

TEST(FilterEffects, ShapeCellMapIsEveryCellDrawnInTurn) {
  // The map as its definition draws it: every cell's shape through the canvas, row by row, each
  // in its number's colour; later cells over earlier ones where shapes overlap.
  const int w = 83, h = 61;
  const TSize sizes[] = {{1, 1}, {2, 3}, {3, 3}, {4, 7}, {5, 5}, {9, 4}, {16, 16}, {30, 50}};
  for (int shape = rtEllipse; shape <= rtCross; ++shape)
    for (const TSize size : sizes)
      for (bool transparent : {true, false}) {
        TEffects e;
        e.SetRangeType(TRangeType(shape));
        e.SetTransparentRange(transparent);
        auto b = MakeBitmap(w, h);
        e.SetOnScanRange([](const TPixelRef&, int&, int&, int, const TRect&, void*, bool&) {});
        ASSERT_TRUE(e.ScanRange(b.get(), size, nullptr, nullptr, nullptr));
        vcl::TBitmap expected;
        expected.SetPixelFormat(vcl::pf24bit);
        expected.SetSize(w, h);
        vcl::TCanvas& canvas = expected.Canvas();
        canvas.Brush().Color = transparent ? rtl::clWhite : rtl::clBlack;
        canvas.FillRect(rtl::Rect(0, 0, w, h));
        TShapePoints points;
        int n = transparent ? 0 : 1;
        for (int y = 0; y < h; y += size.cy)
          for (int x = 0; x < w; x += size.cx, ++n) {
            const int cx = size.cx, cy = size.cy;
            canvas.Brush().Color = canvas.Pen().Color = rtl::TColor(n);
            if (shape == rtEllipse) {
              canvas.Ellipse(x, y, x + cx, y + cy);
            } else if (shape == rtFrame) {
              canvas.FrameRect(rtl::Bounds(x, y, cx, cy));
            } else if (shape == rtStar5) {
              const TPoint a[] = {{x + cx / 2, y},
                                  {x + cx - cx / 8, y + cy},
                                  {x + cx / 2, y + cy - cy / 4},
                                  {x + cx / 8, y + cy}};
              canvas.Polygon(a);
              const TPoint c[] = {{x, y + cy / 3}, {x + cx, y + cy / 3}, {x + cx / 2, y + cy - cy / 4}};
              canvas.Polygon(c);
            } else if (shape == rtStar6) {
              const TPoint a[] = {{x + cx / 2, y}, {x + cx, y + cy - cy / 4}, {x, y + cy - cy / 4}};
              canvas.Polygon(a);
              const TPoint c[] = {{x, y + cy / 4}, {x + cx, y + cy / 4}, {x + cx / 2, y + cy}};
              canvas.Polygon(c);
            } else {
              points.SetRange(MakeRange(x, y, cx, cy));
              points.SetShapeType(TShapeType(shape - rtTriangle0));
              canvas.Polygon(points.Points());
            }
          }
        canvas.Flush();
        ASSERT_EQ(All(*e.RangeBitmap()), All(expected)) << "shape " << shape << ", cells " << size.cx << " x "
                                                        << size.cy << (transparent ? "" : ", opaque");
      }
}

TEST(FilterEffects, RoughBlurAveragesCellsByNumber) {
  auto b = Blues(5, 1, {0, 10, 20, 30, 200});
  TEffects e;
  EXPECT_TRUE(e.RoughBlur(b.get(), MakeSize(1, 1), 1, false, chBlue));
  // One row of five cells: the cell rows above and below are five numbers away, so from cell 4
  // the row above reaches back to cell 0 and the row below lies past the end.
  EXPECT_EQ(BluesOf(*b), (std::vector<int>{70, 10, 20, 83, 76}));
  EXPECT_THROW(e.RoughBlur(b.get(), MakeSize(1, 1), 0, true, chBlue), rtl::EAssertionFailed);
}

TEST(FilterEffects, CellEffectsRefuseEmptyGridsAndBadCells) {
  TEffects e;
  vcl::TBitmap empty;
  EXPECT_FALSE(e.Pixelate(&empty, AllChannels, MakeSize(2, 2)));
  EXPECT_FALSE(e.RoughBlur(&empty, AllChannels, MakeSize(2, 2), 1, false));
  auto b = MakeBitmap(4, 4);
  EXPECT_THROW(e.Pixelate(b.get(), AllChannels, MakeSize(0, 2)), rtl::EAssertionFailed);
}
