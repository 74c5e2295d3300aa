#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "gr32/GR32.h"
#include "gr32/GR32_Parallel.h"
#include "gr32/GR32_Resamplers.h"

using namespace gr32;
using rtl::Rect;

namespace {

// One row of grey pixels.
std::unique_ptr<TBitmap32> GreyRow(std::vector<int> values) {
  auto b = std::make_unique<TBitmap32>(int(values.size()), 1);
  for (size_t i = 0; i < values.size(); ++i) b->Bits()[i] = Gray32(uint8_t(values[i]));
  return b;
}

std::vector<int> Reds(const TBitmap32& b, int row = 0) {
  std::vector<int> v;
  for (int x = 0; x < b.Width(); ++x) v.push_back(RedComponent(b.Pixel(x, row)));
  return v;
}

std::vector<int> Stretch(const TCustomResampler& r, std::vector<int> values, int width) {
  auto src = GreyRow(values);
  TBitmap32 dst(width, 1);
  StretchTransfer(dst, dst.BoundsRect(), dst.BoundsRect(), *src, src->BoundsRect(), r, dmOpaque);
  return Reds(dst);
}

std::unique_ptr<TCustomResampler> Kernel(std::unique_ptr<TCustomKernel> k) {
  return std::make_unique<TKernelResampler>(std::move(k));
}

}  // namespace

TEST(Resamplers, OneRowByHand) {
  TNearestResampler nearest;
  TLinearResampler linear;
  TDraftResampler draft;
  // Pixel centres meet: destination pixel i samples (i + 0.5) * 2 / 4 - 0.5 of the source.
  EXPECT_EQ(Stretch(nearest, {10, 20}, 4), (std::vector<int>{10, 10, 20, 20}));
  EXPECT_EQ(Stretch(nearest, {10, 20, 30, 40}, 2), (std::vector<int>{20, 40}));
  // 0.75 * 0 + 0.25 * 255 = 63.75, 0.25 * 0 + 0.75 * 255 = 191.25
  EXPECT_EQ(Stretch(linear, {0, 255}, 4), (std::vector<int>{0, 64, 191, 255}));
  // Reducing by 2: a tent of radius 2 around 0.5 and 2.5, the edge repeated:
  // (0 * 1 + 80 * 0.75 + 160 * 0.25) / 2 = 50 and (80 * 0.25 + 160 * 0.75 + 240 * 1) / 2 = 190.
  EXPECT_EQ(Stretch(linear, {0, 80, 160, 240}, 2), (std::vector<int>{50, 190}));
  // Draft: boxes when reducing, linear when enlarging.
  EXPECT_EQ(Stretch(draft, {0, 80, 160, 240}, 2), (std::vector<int>{40, 200}));
  EXPECT_EQ(Stretch(draft, {0, 30, 90, 120, 150, 210}, 2), (std::vector<int>{40, 160}));
  EXPECT_EQ(Stretch(draft, {0, 255}, 4), (std::vector<int>{0, 64, 191, 255}));
}

TEST(Resamplers, TwoDimensionsByHand) {
  // 2 x 2 -> 4 x 4 linear: pixel (1, 1) weighs the corners 0.75/0.25 in both directions:
  // 0.75 * 0.25 * 255 * 2 = 95.6.
  TBitmap32 src(2, 2);
  src.SetPixel(0, 0, Gray32(0));
  src.SetPixel(1, 0, Gray32(255));
  src.SetPixel(0, 1, Gray32(255));
  src.SetPixel(1, 1, Gray32(0));
  TBitmap32 dst(4, 4);
  src.DrawTo(dst, dst.BoundsRect());  // the bitmap's own resampler: linear
  EXPECT_EQ(RedComponent(dst.Pixel(1, 1)), 96);
  EXPECT_EQ(RedComponent(dst.Pixel(0, 0)), 0);
  EXPECT_EQ(RedComponent(dst.Pixel(3, 0)), 255);
  EXPECT_EQ(dst.Pixel(1, 2), dst.Pixel(2, 1)) << "symmetric";
  src.SetResampler<TNearestResampler>();
  src.DrawTo(dst, dst.BoundsRect());
  EXPECT_EQ(RedComponent(dst.Pixel(1, 1)), 0);

  // Columns wide enough for the vector path: 0 over 255, doubled in height.
  TBitmap32 tall(9, 2);
  for (int x = 0; x < 9; ++x) {
    tall.SetPixel(x, 0, Gray32(0));
    tall.SetPixel(x, 1, Gray32(255));
  }
  TBitmap32 out(9, 4);
  tall.DrawTo(out, out.BoundsRect());
  for (int x = 0; x < 9; ++x) {
    std::vector<int> column;
    for (int y = 0; y < 4; ++y) column.push_back(RedComponent(out.Pixel(x, y)));
    EXPECT_EQ(column, (std::vector<int>{0, 64, 191, 255})) << "column " << x;
    EXPECT_EQ(AlphaComponent(out.Pixel(x, 1)), 255);
  }
}

TEST(Resamplers, KernelsAndTheirProperties) {
  EXPECT_DOUBLE_EQ(TLanczosKernel().Filter(0), 1);
  EXPECT_NEAR(TLanczosKernel().Filter(1), 0, 1e-12);
  EXPECT_NEAR(TLanczosKernel().Filter(0.5), 6 / (M_PI * M_PI), 1e-12);
  EXPECT_DOUBLE_EQ(TLanczosKernel().GetWidth(), 3);
  EXPECT_NEAR(TMitchellKernel().Filter(0), 8.0 / 9, 1e-12);
  EXPECT_NEAR(TMitchellKernel().Filter(1), 1.0 / 18, 1e-12);
  EXPECT_NEAR(TSplineKernel().Filter(0), 2.0 / 3, 1e-12);
  EXPECT_NEAR(TSplineKernel().Filter(1), 1.0 / 6, 1e-12);
  EXPECT_NEAR(TCosineKernel().Filter(0.5), 0.5, 1e-12);
  EXPECT_EQ(TCosineKernel().Filter(1), 0);

  std::vector<std::unique_ptr<TCustomResampler>> all;
  all.push_back(std::make_unique<TNearestResampler>());
  all.push_back(std::make_unique<TLinearResampler>());
  all.push_back(std::make_unique<TDraftResampler>());
  all.push_back(Kernel(std::make_unique<TBoxKernel>()));
  all.push_back(Kernel(std::make_unique<TCosineKernel>()));
  all.push_back(Kernel(std::make_unique<TSplineKernel>()));
  all.push_back(Kernel(std::make_unique<TLanczosKernel>()));
  all.push_back(Kernel(std::make_unique<TMitchellKernel>()));
  TBitmap32 flat(7, 5);
  flat.Clear(Color32(0x33, 0x66, 0x99, 0xCC));
  TBitmap32 ramp(9, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 9; ++x) ramp.SetPixel(x, y, Gray32(uint8_t(x * 30 + y)));
  for (const auto& r : all) {
    // A flat picture stays flat at any scale (the weights add up to one).
    for (auto [w, h] : {std::pair{17, 3}, std::pair{3, 11}, std::pair{1, 1}}) {
      TBitmap32 out(w, h);
      StretchTransfer(out, out.BoundsRect(), out.BoundsRect(), flat, flat.BoundsRect(), *r, dmOpaque);
      for (int i = 0; i < w * h; ++i)
        ASSERT_EQ(out.Bits()[i], flat.Pixel(0, 0)) << r->ClassName() << " " << w << "x" << h;
    }
    // The same size leaves the picture alone, except for the smoothing kernels.
    auto* k = dynamic_cast<TKernelResampler*>(r.get());
    bool smoothing = k && (std::string(k->Kernel().ClassName()) == "TSplineKernel" ||
                           std::string(k->Kernel().ClassName()) == "TMitchellKernel");
    if (!smoothing) {
      TBitmap32 same(9, 3);
      StretchTransfer(same, same.BoundsRect(), same.BoundsRect(), ramp, ramp.BoundsRect(), *r, dmOpaque);
      for (int i = 0; i < 27; ++i) ASSERT_EQ(same.Bits()[i], ramp.Bits()[i]) << r->ClassName();
    }
  }
}

TEST(Resamplers, ClippingBlendingAndPartsOfTheSource) {
  TBitmap32 src(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) src.SetPixel(x, y, Color32(uint8_t(x * 6), uint8_t(y * 8), uint8_t(x + y)));
  TKernelResampler lanczos(std::make_unique<TLanczosKernel>());
  // A stretch cut by the destination's edges gives the same pixels as the whole stretch.
  TBitmap32 whole(25, 19), part(25, 19);
  StretchTransfer(whole, whole.BoundsRect(), whole.BoundsRect(), src, src.BoundsRect(), lanczos, dmOpaque);
  part.Clear(clBlack32);
  StretchTransfer(part, Rect(-5, -3, 20, 16), part.BoundsRect(), src, src.BoundsRect(), lanczos, dmOpaque);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(part.Pixel(x, y), whole.Pixel(x + 5, y + 3)) << x << "," << y;
  EXPECT_EQ(part.Pixel(21, 17), clBlack32);
  TBitmap32 clipped(25, 19);
  clipped.Clear(clBlack32);
  StretchTransfer(clipped, clipped.BoundsRect(), Rect(0, 0, 10, 10), src, src.BoundsRect(), lanczos,
                  dmOpaque);
  EXPECT_EQ(clipped.Pixel(9, 9), whole.Pixel(9, 9));
  EXPECT_EQ(clipped.Pixel(10, 9), clBlack32);

  // A source rectangle: doubling columns 10..13 of row 5 with nearest.
  TNearestResampler nearest;
  TBitmap32 dbl(8, 1);
  StretchTransfer(dbl, dbl.BoundsRect(), dbl.BoundsRect(), src, Rect(10, 5, 14, 6), nearest, dmOpaque);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(dbl.Pixel(x, 0), src.Pixel(10 + x / 2, 5));

  // Blending onto grey by the source's alpha, as the resize routine does with rptAlpha.
  TBitmap32 glass(2, 2);
  glass.Clear(Color32(255, 0, 0, 0));
  glass.SetPixel(0, 0, Color32(255, 0, 0, 255));
  TBitmap32 grey(2, 2);
  grey.Clear(Color32(127, 127, 127));
  TLinearResampler linear;
  StretchTransfer(grey, grey.BoundsRect(), grey.BoundsRect(), glass, glass.BoundsRect(), linear, dmBlend);
  EXPECT_EQ(grey.Pixel(0, 0), Color32(255, 0, 0));
  EXPECT_EQ(grey.Pixel(1, 1), Color32(127, 127, 127));

  // Stretching a bitmap onto itself reads the original pixels.
  TBitmap32 self(4, 1);
  for (int x = 0; x < 4; ++x) self.SetPixel(x, 0, Gray32(uint8_t(x * 10)));
  StretchTransfer(self, self.BoundsRect(), self.BoundsRect(), self, Rect(0, 0, 2, 1), nearest, dmOpaque);
  EXPECT_EQ(Reds(self), (std::vector<int>{0, 0, 10, 10}));
}

// The rows of a job cut into pieces: every row exactly once, in runs that meet, whatever the
// number of pieces and threads.
TEST(Resamplers, PiecesOfAJobCoverEveryRowOnce) {
  for (auto [count, pieces] : {std::pair{1, 1}, {7, 3}, {100, 8}, {1000, 7}, {5, 9}, {2000, 64}}) {
    SCOPED_TRACE(std::to_string(count) + " rows in " + std::to_string(pieces) + " pieces");
    std::mutex lock;
    std::vector<std::pair<int, int>> runs;
    detail::ParallelForPieces(count, pieces, [&](int begin, int end) {
      std::lock_guard<std::mutex> hold(lock);
      runs.emplace_back(begin, end);
    });
    std::sort(runs.begin(), runs.end());
    int next = 0;
    for (const auto& [begin, end] : runs) {
      EXPECT_EQ(begin, next);
      EXPECT_LT(begin, end);
      next = end;
    }
    EXPECT_EQ(next, count);
  }
}

// A stretch large enough to be split over threads gives the pixels it gives a band of rows at a
// time (each band too small to be split): no row is left out or written twice where the pieces
// meet.
TEST(Resamplers, AStretchSplitOverThreadsGivesThePixelsOfOneDoneBandByBand) {
  TBitmap32 big(3000, 2000), small(600, 400);
  for (TBitmap32* b : {&big, &small})
    for (int y = 0; y < b->Height(); ++y)
      for (int x = 0; x < b->Width(); ++x)
        b->SetPixel(
            x, y, Color32(uint8_t(x * 7 + y), uint8_t(y * 5 ^ x), uint8_t((x * y) >> 3), uint8_t(x + 3 * y)));
  TNearestResampler nearest;
  TLinearResampler linear;
  TDraftResampler draft;
  TKernelResampler lanczos(std::make_unique<TLanczosKernel>());
  struct Case {
    const TCustomResampler* r;
    const TBitmap32* src;
    int w, h;
  } cases[] = {{&nearest, &small, 2000, 1300},
               {&linear, &big, 1100, 700},
               {&draft, &big, 1100, 700},
               {&lanczos, &big, 1100, 700},
               {&nearest, &big, 1100, 700}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.r->ClassName()) + " to " + std::to_string(c.w) + "x" + std::to_string(c.h));
    TBitmap32 whole(c.w, c.h), bands(c.w, c.h);
    whole.Clear(clFuchsia32);
    bands.Clear(clFuchsia32);
    StretchTransfer(whole, whole.BoundsRect(), whole.BoundsRect(), *c.src, c.src->BoundsRect(), *c.r,
                    dmOpaque);
    for (int y = 0; y < c.h; y += 7)
      StretchTransfer(bands, bands.BoundsRect(), Rect(0, y, c.w, std::min(c.h, y + 7)), *c.src,
                      c.src->BoundsRect(), *c.r, dmOpaque);
    int differ = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) differ += whole.Pixel(x, y) != bands.Pixel(x, y);
    EXPECT_EQ(differ, 0);
    EXPECT_NE(whole.Pixel(c.w - 1, c.h - 1), clFuchsia32);
  }
}

// A combine routine that throws on the resamplers' worker threads: the stretch raises it to the
// caller instead of ending the process, with every resampler.
TEST(Resamplers, AThrowingCombineRoutineReachesTheCaller) {
  TBitmap32 src(600, 600), dst(2400, 2400);
  src.Clear(Color32(10, 20, 30));
  src.SetDrawMode(dmCustom);
  TNearestResampler nearest;
  TLinearResampler linear;
  TKernelResampler kernel(std::make_unique<TLanczosKernel>());
  for (TCustomResampler* r : std::vector<TCustomResampler*>{&nearest, &linear, &kernel}) {
    SCOPED_TRACE(r->ClassName());
    std::atomic<int> calls{0};
    const TPixelCombineEvent throwing = [&calls](TColor32, TColor32&, TColor32) {
      if (++calls == 1000) throw std::runtime_error("combine failed");
    };
    EXPECT_THROW(StretchTransfer(dst, dst.BoundsRect(), dst.BoundsRect(), src, src.BoundsRect(), *r, dmCustom,
                                 throwing),
                 std::runtime_error);
  }
}
