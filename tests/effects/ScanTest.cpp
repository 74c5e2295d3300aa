// The plain, pair and range scans.
#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "EffectsTestUtil.h"
#include "effects/Effects.h"

using namespace effects;
using namespace efftest;

namespace {

using Visit = std::pair<int, int>;  // (HorzIndex, VertIndex)
using Visits = std::vector<Visit>;

// Counts the pixels handed on and can fail on the n-th.
class TProbe : public TEffects {
public:
  // Counts every DoScan call over all scans run on this object.
  int Calls = 0;
  // -1 never equals the pre-incremented count, so nothing throws.
  int ThrowAt = -1;

protected:
  // Throws before delegating, so the failing pixel is never handed on.
  bool DoScan(const TPixelRef& ref, int& h, int& v, void* data, bool& c) override {
    if (++Calls == ThrowAt) throw std::runtime_error("handler failed");
    return TEffects::DoScan(ref, h, v, data, c);
  }
};

// Runs a plain scan with no data and the given mask, logging the indices handed to OnScan.
Visits Record(TCustomEffects& e, vcl::TBitmap* b, vcl::TBitmap* mask = nullptr) {
  Visits visits;
  e.SetOnScan([&](const TPixelRef&, int& h, int& v, void*, bool&) { visits.push_back({h, v}); });
  e.ScanBitmap(b, nullptr, mask);
  return visits;
}

}  // namespace

TEST(PlainScan, VisitsRowsWithByteOffsets) {
  auto b = MakeBitmap(3, 2, {1, 2, 3, 4, 5, Bgra(10, 20, 30, 40)});
  TEffects e;
  Visits visits;
  std::vector<uint8_t> reds;
  void* seen = nullptr;
  int marker = 0;
  e.SetOnScan([&](const TPixelRef& p, int& h, int& v, void* data, bool&) {
    visits.push_back({h, v});
    reds.push_back(*p[chRed]);
    seen = data;
    ++*p[chAlpha];
  });
  EXPECT_TRUE(e.ScanBitmap(b.get(), &marker, nullptr));
  // h is the byte offset in the row, 4 per 32-bit pixel, and v is the row. Bgra takes blue, green,
  // red, alpha, so the last red is 30.
  EXPECT_EQ(visits, (Visits{{0, 0}, {4, 0}, {8, 0}, {0, 1}, {4, 1}, {8, 1}}));
  EXPECT_EQ(reds.back(), 30);
  EXPECT_EQ(seen, &marker);
  // The handler writes into the bitmap itself.
  EXPECT_EQ(At(*b, 2, 1), Bgra(10, 20, 30, 41));
}

TEST(PlainScan, EmptyBitmapAndMissingHandler) {
  TProbe e;
  vcl::TBitmap empty;
  EXPECT_FALSE(e.ScanBitmap(&empty, nullptr, nullptr));
  EXPECT_EQ(e.Calls, 0);
  // Without OnScan the scan ends at the first pixel it would hand on, and still succeeds.
  auto b = MakeBitmap(4, 4);
  EXPECT_TRUE(e.ScanBitmap(b.get(), nullptr, nullptr));
  EXPECT_EQ(e.Calls, 1);
}

// Bytes 3 to 5 of row 1 are pixel (1,1) in blue, green, red order. The conversion in place adds
// alpha 255, giving 0xFF332211.
TEST(PlainScan, ConvertsToThirtyTwoBits) {
  vcl::TBitmap b;
  b.SetPixelFormat(vcl::pf24bit);
  b.SetSize(2, 2);
  b.ScanLine(1)[3] = 0x11;
  b.ScanLine(1)[4] = 0x22;
  b.ScanLine(1)[5] = 0x33;
  TEffects e;
  Visits visits = Record(e, &b);
  EXPECT_EQ(visits.size(), 4u);
  EXPECT_EQ(b.PixelFormat(), vcl::pf32bit);
  EXPECT_EQ(At(b, 1, 1), 0xFF332211u);
}

// A changed h or v is visited next, replacing the usual step. h = 8 at (0,0) makes (8,0) the next
// visit, and v = 2 lies past the last row, so the scan ends. Clearing the flag ends the scan after
// the current pixel, and true is still returned.
TEST(PlainScan, HandlerMovesAndStops) {
  struct Case {
    const char* what;
    int at;    // visit that moves (or stops)
    int h, v;  // where it moves; h < 0: clears Continue instead
    Visits expected;
  } cases[] = {
      {"past the last row", 0, 0, 2, {{0, 0}}},
      {"ahead in the row", 0, 8, 0, {{0, 0}, {8, 0}, {0, 1}, {4, 1}, {8, 1}}},
      {"into the next row", 0, 4, 1, {{0, 0}, {4, 1}, {8, 1}}},
      // A move to the row end walks the handler's row again from its start.
      {"to the row end", 2, 12, 0, {{0, 0}, {4, 0}, {8, 0}, {0, 0}, {4, 0}, {8, 0}, {0, 1}, {4, 1}, {8, 1}}},
      {"back to the start",
       4,
       0,
       0,
       {{0, 0}, {4, 0}, {8, 0}, {0, 1}, {4, 1}, {0, 0}, {4, 0}, {8, 0}, {0, 1}, {4, 1}, {8, 1}}},
      {"stop", 1, -1, 0, {{0, 0}, {4, 0}}},
  };
  for (const Case& c : cases) {
    auto b = MakeBitmap(3, 2);
    TEffects e;
    Visits visits;
    e.SetOnScan([&](const TPixelRef&, int& h, int& v, void*, bool& goOn) {
      visits.push_back({h, v});
      // Only the visit numbered c.at acts.
      if (int(visits.size()) - 1 != c.at) return;
      if (c.h < 0) {
        goOn = false;
      } else {
        h = c.h;
        v = c.v;
      }
    });
    EXPECT_TRUE(e.ScanBitmap(b.get(), nullptr, nullptr)) << c.what;
    EXPECT_EQ(visits, c.expected) << c.what;
  }
}

// h = -4 is before the row start and fails an assertion.
TEST(PlainScan, MoveBeforeTheFirstPixelIsRefused) {
  auto b = MakeBitmap(3, 2);
  TEffects e;
  e.SetOnScan([](const TPixelRef&, int& h, int&, void*, bool&) { h = -4; });
  EXPECT_THROW(e.ScanBitmap(b.get(), nullptr, nullptr), rtl::EAssertionFailed);
}

// A pixel is visited only where its mask pixel equals the positive pixel, which by default is
// 0xFFFFFFFF in all four bytes.
TEST(PlainScan, Masks) {
  constexpr uint32_t P = 0xFFFFFFFF, N = 0, WhiteNoAlpha = 0xFEFFFFFF;
  struct Case {
    const char* what;
    bool masked;
    int maskWidth, maskHeight;
    Pixels mask;
    Visits expected;
  } cases[] = {
      {"selects the positive pixels", true, 3, 1, {P, N, P}, {{0, 0}, {8, 0}}},
      {"compares the fourth byte too", true, 3, 1, {P, WhiteNoAlpha, P}, {{0, 0}, {8, 0}}},
      {"a larger mask is read from its top-left corner", true, 4, 2, {N, P, N, P, P, P, P, P}, {{4, 0}}},
      {"a narrower mask switches masking off", true, 2, 1, {N, N}, {{0, 0}, {4, 0}, {8, 0}}},
      {"masking off ignores the mask", false, 3, 1, {N, N, N}, {{0, 0}, {4, 0}, {8, 0}}},
  };
  for (const Case& c : cases) {
    auto b = MakeBitmap(3, 1);
    TEffects e;
    e.SetMasked(c.masked);
    e.SetMaskBitmap(MakeBitmap(c.maskWidth, c.maskHeight, c.mask));
    EXPECT_EQ(Record(e, b.get()), c.expected) << c.what;
  }
}

// Converting the 24-bit mask gives each pixel alpha 255. The white one then matches the default
// positive pixel, and after black with alpha 255 becomes positive, only the second pixel matches.
TEST(PlainScan, MaskFromTwentyFourBitsAndChangedPositivePixel) {
  auto mask = std::make_unique<vcl::TBitmap>();
  mask->SetPixelFormat(vcl::pf24bit);
  mask->SetSize(2, 1);
  mask->ScanLine(0)[0] = mask->ScanLine(0)[1] = mask->ScanLine(0)[2] = 0xFF;  // white, then black
  auto b = MakeBitmap(2, 1);
  TEffects e;
  e.SetMasked(true);
  e.SetMaskBitmap(std::move(mask));
  EXPECT_EQ(Record(e, b.get()), (Visits{{0, 0}}));
  e.SetPositivePixel({0, 0, 0, 255});
  EXPECT_EQ(Record(e, b.get()), (Visits{{4, 0}}));
}

// With a work bitmap passed in, the 2x1 mask is stretched to 4x1 into it, each mask pixel covering
// two. The scan then uses it and does not switch masking off.
TEST(PlainScan, CallersSmallMaskReceivesTheStretchedMask) {
  auto b = MakeBitmap(4, 1);
  TEffects e;
  e.SetMasked(true);
  e.SetMaskBitmap(MakeBitmap(2, 1, {0xFFFFFFFF, 0}));
  vcl::TBitmap work;
  EXPECT_EQ(Record(e, b.get(), &work), (Visits{{0, 0}, {4, 0}}));
  EXPECT_EQ(work.Width(), 4);
  EXPECT_EQ(All(work), (Pixels{0xFFFFFFFF, 0xFFFFFFFF, 0, 0}));
}

// The scan walks the source's four pixels and hands on one row pointer per target row, with the
// 3x3 target converted to 32 bits first. Each source pixel is copied one row down at the same byte
// offset, so row 0 and the right column stay black.
TEST(PairScan, HandsOnTheTargetRows) {
  auto source = MakeBitmap(2, 2, {1, 2, 3, 4});
  vcl::TBitmap target;
  target.SetPixelFormat(vcl::pf24bit);
  target.SetSize(3, 3);
  TEffects e;
  int marker = 0;
  size_t lineCount = 0;
  int visits = 0;
  e.SetOnScanPair([&](const TPixelRef& p, int& h, int& v, const TLines& lines, void* data, bool&) {
    lineCount = lines.size();
    EXPECT_EQ(data, &marker);
    std::memcpy(lines[v + 1] + h, p[0], 4);
    ++visits;
  });
  EXPECT_TRUE(e.ScanPair(source.get(), &target, &marker, nullptr));
  EXPECT_EQ(target.PixelFormat(), vcl::pf32bit);
  EXPECT_EQ(lineCount, 3u);
  EXPECT_EQ(visits, 4);
  constexpr uint32_t K = 0xFF000000;  // black; the conversion from 24 bits gives alpha 255
  EXPECT_EQ(All(target), (Pixels{K, K, K, 1, 2, K, 3, 4, K}));

  vcl::TBitmap empty;
  // An empty target or an empty source returns false.
  EXPECT_FALSE(e.ScanPair(source.get(), &empty, nullptr, nullptr));
  EXPECT_FALSE(e.ScanPair(&empty, &target, nullptr, nullptr));
}

// Unlike the plain scan, a pair scan without OnScanPair still walks all six pixels.
TEST(PairScan, RunsToTheEndWithoutHandler) {
  auto source = MakeBitmap(3, 2);
  auto target = MakeBitmap(3, 2);
  TProbe e;
  EXPECT_TRUE(e.ScanPair(source.get(), target.get(), nullptr, nullptr));
  EXPECT_EQ(e.Calls, 6);
}

TEST(EventSwap, UserHandlersComeBackWhenAScanThrows) {
  auto b = MakeBitmap(3, 3);
  TProbe e;
  int userScans = 0;
  e.SetOnScan([&](const TPixelRef&, int&, int&, void*, bool&) { ++userScans; });
  int userPairs = 0;
  auto throwingPair = [&](const TPixelRef&, int&, int&, const TLines&, void*, bool&) {
    if (++userPairs == 2) throw std::runtime_error("pair handler failed");
  };
  e.SetOnScanPair(throwingPair);
  e.SetOnScanRange([](const TPixelRef&, int&, int&, int, const TRect&, void*, bool&) {
    throw std::runtime_error("range handler failed");
  });

  // The pair handler throws on its second call, and the range handler on its first.
  EXPECT_THROW(e.ScanPair(b.get(), b.get(), nullptr, nullptr), std::runtime_error);
  EXPECT_THROW(e.ScanRange(b.get(), MakeSize(2, 2), nullptr, nullptr, nullptr), std::runtime_error);
  // An effect's own handler goes too when the scan fails under it.
  e.ThrowAt = e.Calls + 3;
  EXPECT_THROW(e.Invert(b.get(), AllChannels), std::runtime_error);

  // Each event holds the user's handler again.
  userPairs = 0;
  EXPECT_THROW(e.ScanPair(b.get(), b.get(), nullptr, nullptr), std::runtime_error);
  EXPECT_EQ(userPairs, 2);  // OnScanPair is the user's again
  const int before = userScans;
  e.ThrowAt = -1;
  e.ScanBitmap(b.get(), nullptr, nullptr);
  // Nine calls for 3x3 show that Invert's own OnScan handler is gone.
  EXPECT_EQ(userScans, before + 9);
}

// ---------------------------------------------------------------------------------------------

namespace {

// Holds one OnScanRange call: pixel column h / 4, row, range index and cell rectangle.
struct RangeVisit {
  int x, y, index;
  TRect rect;
};

std::vector<RangeVisit> RecordRange(TEffects& e, vcl::TBitmap* b, TSize size, vcl::TBitmap* range = nullptr) {
  std::vector<RangeVisit> visits;
  e.SetOnScanRange([&](const TPixelRef&, int& h, int& v, int i, const TRect& r, void*, bool&) {
    visits.push_back({h / 4, v, i, r});
  });
  e.ScanRange(b, size, nullptr, range, nullptr);
  return visits;
}

}  // namespace

// 5x3 in 2x2 cells gives three cell columns and two cell rows, numbered row by row from 0. Pixel
// (4,2) is in cell 1*3 + 2 = 5. The component's range map is as large as the bitmap.
TEST(RangeScan, RectangleCellsNumberedRowByRow) {
  auto b = MakeBitmap(5, 3);
  TEffects e;
  const auto visits = RecordRange(e, b.get(), MakeSize(2, 2));
  ASSERT_EQ(visits.size(), 15u);
  for (const RangeVisit& v : visits) {
    EXPECT_EQ(v.index, (v.y / 2) * 3 + v.x / 2) << v.x << "," << v.y;
    // The cut cells at the right and bottom edges still report a whole cell.
    EXPECT_EQ(v.rect, rtl::Bounds(v.x / 2 * 2, v.y / 2 * 2, 2, 2));
  }
  EXPECT_EQ(e.RangeBitmap()->Width(), 5);
}

// With opaque ranges every pixel is visited. Pixel (4,0) lies in frame 0*2 + 4/3 + 1 = 2.
TEST(RangeScan, OpaqueRangeVisitsEveryPixel) {
  auto b = MakeBitmap(6, 6);
  TEffects e;
  e.SetTransparentRange(false);
  e.SetRangeType(rtFrame);
  const auto visits = RecordRange(e, b.get(), MakeSize(3, 3));
  ASSERT_EQ(visits.size(), 36u);
  for (const RangeVisit& v : visits) {
    const bool inside = v.x % 3 == 1 && v.y % 3 == 1;
    // Cells count from 1; the pixels outside the frames are range 0, with their grid cell.
    EXPECT_EQ(v.index, inside ? 0 : (v.y / 3) * 2 + v.x / 3 + 1) << v.x << "," << v.y;
    EXPECT_EQ(v.rect, rtl::Bounds(v.x / 3 * 3, v.y / 3 * 3, 3, 3));
  }
}

// Each shape is drawn in one 8x8 cell. The rectangle covers all 64 pixels and the frame its
// border, 4*8 - 4 = 28.
TEST(RangeScan, EveryShapeIsDrawnInItsCellColourOnly) {
  for (int t = rtRect; t <= rtCross; ++t) {
    auto b = MakeBitmap(8, 8);
    TEffects e;
    e.SetRangeType(static_cast<TRangeType>(t));
    const auto visits = RecordRange(e, b.get(), MakeSize(8, 8));
    int expected = t == rtRect ? 64 : t == rtFrame ? 28 : -1;
    if (expected >= 0) {
      EXPECT_EQ(int(visits.size()), expected) << "shape " << t;
    } else {
      EXPECT_GT(visits.size(), 4u) << "shape " << t;
      EXPECT_LT(visits.size(), 64u) << "shape " << t;
    }
    // No blended edge colours: every visited pixel belongs to cell 0.
    for (const RangeVisit& v : visits) ASSERT_EQ(v.index, 0) << "shape " << t << " at " << v.x << "," << v.y;
  }
}

TEST(RangeScan, WhiteCellIsTransparentAndRangesCanBeReused) {
  auto b = MakeBitmap(3, 1);
  TEffects e;
  e.SetTransparentRange(false);
  // Cell numbers as colours: red the lowest byte, blue the highest.
  auto range =
      MakeBitmap(3, 1, {Bgra(0xFF, 0xFF, 0xFE, 0), Bgra(0xFF, 0xFF, 0xFF, 0), Bgra(0x01, 0x02, 0x03, 0)});
  const auto visits = RecordRange(e, b.get(), MakeSize(1, 1), range.get());
  ASSERT_EQ(visits.size(), 2u);
  // Bgra(0xFF, 0xFF, 0xFE, 0) gives 0xFFFFFE. The all-white 0xFFFFFF pixel is skipped, which
  // leaves two visits.
  EXPECT_EQ(visits[0].index, 0xFFFFFE);
  EXPECT_EQ(visits[1].index, 0x010203);

  // A range of another size is not used; the component's own map, passed back, is.
  auto small = MakeBitmap(2, 1, {Bgra(0, 0, 9, 0), Bgra(0, 0, 9, 0)});
  auto rebuilt = RecordRange(e, b.get(), MakeSize(1, 1), small.get());
  // A new map of three 1x1 cells numbered from 1 is built, so the third pixel reports 3.
  EXPECT_EQ(rebuilt[2].index, 3);
  // Writing 77 into the component's own map and passing it back makes the third pixel report 77.
  Put(*e.RangeBitmap(), 2, 0, Bgra(0, 0, 77, 0));
  auto reused = RecordRange(e, b.get(), MakeSize(1, 1), e.RangeBitmap());
  EXPECT_EQ(reused[2].index, 77);
}

TEST(RangeScan, CellSizeBelowOneIsRefused) {
  auto b = MakeBitmap(3, 3);
  TEffects e;
  // A cell side below 1 fails an assertion, while an empty bitmap with a valid size returns false.
  EXPECT_THROW(e.ScanRange(b.get(), MakeSize(0, 2), nullptr, nullptr, nullptr), rtl::EAssertionFailed);
  EXPECT_THROW(e.ScanRange(b.get(), MakeSize(2, -1), nullptr, nullptr, nullptr), rtl::EAssertionFailed);
  vcl::TBitmap empty;
  EXPECT_FALSE(e.ScanRange(&empty, MakeSize(2, 2), nullptr, nullptr, nullptr));
}
