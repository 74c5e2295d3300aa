/*
 * Checks the resampling layer from its parts up: kernel values and radii, the sample maps
 * BuildSampleMap makes (one cluster of source position and weight per destination pixel), nearest
 * stretching, and filtered stretching, which is finally compared bit for bit against a two-pass
 * sum over the same maps. The Pairs helper lets a whole cluster be compared, and printed on
 * failure, in one expectation.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ImageTestUtil.h"

using namespace imaging;
using namespace imgtest;

namespace {
// Copies Pos and Weight out of each record so that EXPECT_EQ can compare a whole cluster at once
// and print it when it fails.
std::vector<std::pair<int32_t, float>> Pairs(const TCluster& c) {
  std::vector<std::pair<int32_t, float>> r;
  for (const TPointRec& p : c) r.push_back({p.Pos, p.Weight});
  return r;
}
using P = std::vector<std::pair<int32_t, float>>;
}  // namespace

TEST(ImagingResample, KernelValues) {
  // Box at -0.5 gives 0 and at +0.5 gives 1, so the box is half-open and includes only its upper
  // edge.
  EXPECT_EQ(KernelFunction(skBox)(-0.5f), 0.0f);
  EXPECT_EQ(KernelFunction(skBox)(0.5f), 1.0f);
  // The linear kernel is 1 - |x|, so 0.25 gives 0.75.
  EXPECT_FLOAT_EQ(KernelFunction(skLinear)(0.25f), 0.75f);
  EXPECT_FLOAT_EQ(KernelFunction(skHermite)(0.5f), 0.5f);
  EXPECT_FLOAT_EQ(KernelFunction(skQuadratic)(1.0f), 0.125f);
  EXPECT_FLOAT_EQ(KernelFunction(skBSpline)(0.0f), 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(KernelFunction(skMitchell)(0.0f), 16.0f / 18.0f);
  EXPECT_FLOAT_EQ(KernelFunction(skCatmullRom)(1.0f), 0.0f);
  EXPECT_FLOAT_EQ(KernelFunction(skCatmullRom)(0.5f), 0.5625f);
  EXPECT_FLOAT_EQ(KernelFunction(skLanczos)(0.0f), 1.0f);
  // Lanczos is only near zero at 1 because the sine is evaluated in float.
  EXPECT_NEAR(KernelFunction(skLanczos)(1.0f), 0.0f, 1e-7);
  EXPECT_FLOAT_EQ(KernelFunction(skCosine)(0.5f), 0.5f);
  EXPECT_FLOAT_EQ(KernelFunction(skGaussian)(0.0f), static_cast<float>(std::sqrt(2.0 / M_PI)));
  EXPECT_GT(KernelFunction(skGaussian)(5.0f), 0.0f);  // not cut off by the function
  // The loop casts 0..9 to TSamplingKernel, so this table depends on the enum order and must
  // follow any change to it.
  const float radii[10] = {1, 1, 1, 1, 1.5f, 1.25f, 2, 3, 2, 2};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(KernelRadius(static_cast<TSamplingKernel>(k)), radii[k]);
}

TEST(ImagingResample, SampleMapsByHand) {
  TMappingTable m;
  // Enlarging 2 -> 4 with the linear kernel: centres -0.25, 0.25, 0.75, 1.25.
  BuildSampleMap(0, 4, 0, m, false, 1.0f, KernelFunction(skLinear), 2, 2);
  ASSERT_EQ(m.size(), 4u);
  // Centre -0.25 is 0.75 from position -1 (weight 0.25) and 0.25 from position 0 (weight 0.75);
  // the clamped entry stays a separate record rather than being merged.
  EXPECT_EQ(Pairs(m[0]), (P{{0, 0.25f}, {0, 0.75f}}));  // position -1 clamped to 0
  EXPECT_EQ(Pairs(m[1]), (P{{0, 0.75f}, {1, 0.25f}}));
  EXPECT_EQ(Pairs(m[2]), (P{{0, 0.25f}, {1, 0.75f}}));
  // Centre 1.25 gives 0.75 to position 1 and 0.25 to position 2, which is clamped back to 1.
  EXPECT_EQ(Pairs(m[3]), (P{{1, 0.75f}, {1, 0.25f}}));
  // Reducing 4 -> 2 with the box kernel: radius 2, weights 0.5 over two pixels.
  BuildSampleMap(0, 2, 0, m, false, 1.0f, KernelFunction(skBox), 4, 4);
  // Destination 0 covers sources 0 and 1 at half weight each, so the weights sum to 1.
  EXPECT_EQ(Pairs(m[0]), (P{{0, 0.5f}, {1, 0.5f}}));
  EXPECT_EQ(Pairs(m[1]), (P{{2, 0.5f}, {3, 0.5f}}));
  // A source span of one pixel at column 5 feeds every destination pixel.
  BuildSampleMap(0, 3, 5, m, false, 3.0f, KernelFunction(skLanczos), 10, 6);
  // Each cluster must hold exactly one record of weight exactly 1.
  for (const TCluster& c : m) EXPECT_EQ(Pairs(c), (P{{5, 1.0f}}));
  // The table held three clusters from the previous call, so an empty result shows that the map is
  // rebuilt rather than appended to.
  BuildSampleMap(0, 0, 0, m, false, 1.0f, KernelFunction(skLinear), 4, 4);
  EXPECT_TRUE(m.empty());
  // Starting at -1 makes it visible if SampleMapBounds leaves either output untouched.
  int32_t lo = -1, hi = -1;
  BuildSampleMap(0, 4, 0, m, false, 1.0f, KernelFunction(skLinear), 2, 2);
  // The bounds are the clamped extremes 0 and 1, not the unclamped -1 and 2.
  SampleMapBounds(m, lo, hi);
  EXPECT_EQ((std::array{lo, hi}), (std::array{0, 1}));
}

TEST(ImagingResample, WeightSumIsCorrectedAtTheMiddle) {
  // 3 -> 3 with the Gaussian: centre 1 takes j = -1..3 (clamped), five raw weights.
  TMappingTable m;
  TSamplingFilterFunc k = KernelFunction(skGaussian);
  BuildSampleMap(0, 3, 0, m, false, KernelRadius(skGaussian), k, 3, 3);
  const TCluster& c = m[1];
  ASSERT_EQ(c.size(), 5u);
  // The kernel argument is the centre minus the position, so j = -1 takes k(2.0) and j = 3 takes
  // k(-2.0).
  const float raw[5] = {k(2.0f), k(1.0f), k(0.0f), k(-1.0f), k(-2.0f)};
  float sum = 0;
  for (float w : raw) sum += w;
  // The Gaussian is not cut off at its radius, so the raw weights do not sum to 1 and the
  // correction is visible.
  EXPECT_NE(sum, 1.0f);
  // Only the entry at the centre (the third of five) absorbs the excess sum - 1; the clamped ends
  // keep their raw weights at positions 0 and 2.
  EXPECT_EQ(Pairs(c), (P{{0, raw[0]}, {0, raw[1]}, {1, raw[2] - (sum - 1.0f)}, {2, raw[3]}, {2, raw[4]}}));
}

TEST(ImagingResample, NearestSteps) {
  TImageData src = Make(3, 1, ifGray8, B({10, 20, 30}));
  TImageData dst = Make(2, 1, ifGray8);
  StretchNearest(src, 0, 0, 3, 1, dst, 0, 0, 2, 1);  // step 1.5: columns 0 and 1
  EXPECT_EQ(BytesOf(dst), B({10, 20}));
  TImageData two = Make(2, 1, ifGray8, B({1, 2}));
  TImageData five = Make(5, 1, ifGray8);
  // As a 16.16 fraction the step is 2/5 * 65536 truncated; x = 2 gives 0.8 and so column 0, while
  // x = 3 gives 1.2 and so column 1.
  StretchNearest(two, 0, 0, 2, 1, five, 0, 0, 5, 1);  // step 26214: 0, 0, 0, 1, 1
  EXPECT_EQ(BytesOf(five), B({1, 1, 1, 2, 2}));
  TImageData f12 = Make(2, 2, ifR32G32B32F);
  for (int i = 0; i < 12; ++i) static_cast<float*>(f12.Bits)[i] = static_cast<float>(i);
  TImageData f12d = Make(1, 1, ifR32G32B32F);
  // The 1x1 destination takes source pixel (0,0), so its third float must be 2; this checks that
  // 12-byte float pixels are copied whole.
  StretchNearest(f12, 0, 0, 2, 2, f12d, 0, 0, 1, 1);
  EXPECT_EQ(static_cast<float*>(f12d.Bits)[2], 2.0f);
  for (TImageData* i : {&src, &dst, &two, &five, &f12, &f12d}) FreeImage(*i);
}

TEST(ImagingResample, NearestOnImagesWiderThan32767) {
  const int w = 40000;
  std::vector<uint8_t> row(w);
  // Byte i*7 wraps at 256 but still differs between neighbours, so picking a wrong column shows
  // up.
  for (int i = 0; i < w; ++i) row[i] = static_cast<uint8_t>(i * 7);
  TImageData src = Make(w, 1, ifGray8, row);
  TImageData dst = Make(w / 2, 1, ifGray8);
  // ResizeImage works in place on src, so the check below reads src.Bits: destination i must hold
  // source column 2i.
  ASSERT_TRUE(ResizeImage(src, w / 2, 1, rfNearest));
  for (int i = 0; i < w / 2; ++i)
    ASSERT_EQ(static_cast<uint8_t*>(src.Bits)[i], static_cast<uint8_t>(2 * i * 7)) << i;
  FreeImage(src);
  FreeImage(dst);
}

TEST(ImagingResample, FilteredStretchByHand) {
  // Box 4 -> 2 on one row averages pairs; the vertical pass of a single row is the identity.
  TImageData src = Make(4, 1, ifGray8, B({10, 30, 100, 104}));
  TImageData dst = Make(2, 1, ifGray8);
  StretchResample(src, 0, 0, 4, 1, dst, 0, 0, 2, 1, skBox);
  // (10 + 30) / 2 = 20 and (100 + 104) / 2 = 102.
  EXPECT_EQ(BytesOf(dst), B({20, 102}));
  // Float formats keep the overshoot of kernels with negative lobes.
  TImageData f = Make(4, 1, ifR32F);
  float v[4] = {0, 0, 1, 1};
  std::memcpy(f.Bits, v, 16);
  TImageData g = Make(8, 1, ifR32F);
  // Enlarging the step edge 0,0,1,1 with Lanczos rings on both sides of the edge; a float format
  // stores these values without clamping to 0..1.
  StretchResample(f, 0, 0, 4, 1, g, 0, 0, 8, 1, skLanczos);
  float mx = -1, mn = 2;
  for (int i = 0; i < 8; ++i)
    mx = std::max(mx, static_cast<float*>(g.Bits)[i]), mn = std::min(mn, static_cast<float*>(g.Bits)[i]);
  EXPECT_GT(mx, 1.0f);
  EXPECT_LT(mn, 0.0f);
  // Two rows into three with the linear kernel: the middle row is the mean of both.
  TImageData col = Make(1, 2, ifGray8, B({0, 200}));
  TImageData col3 = Make(1, 3, ifGray8);
  StretchResample(col, 0, 0, 1, 2, col3, 0, 0, 1, 3, skLinear);
  // The middle destination row sits halfway between the two source rows, so (0 + 200) / 2 = 100.
  EXPECT_EQ(BytesOf(col3)[1], 100);
  for (TImageData* i : {&src, &dst, &f, &g, &col, &col3}) FreeImage(*i);
}

TEST(ImagingResample, FilteredStretchMatchesTheSampleMapsOnBigImagesAndWrappedEdges) {
  // Big enough to be split over threads; the small wrapped enlargement puts rows of one window
  // into the same row-cache slot. Each pixel must be the sum the two sample maps give.
  struct Case {
    int32_t sw, sh, dw, dh;
    bool wrap;
  };
  for (const Case& c :
       {Case{700, 500, 200, 160, false}, Case{10, 10, 40, 40, true}, Case{300, 200, 640, 420, true}}) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
    TImageData src = Make(c.sw, c.sh, ifA32R32G32B32F), dst = Make(c.dw, c.dh, ifA32R32G32B32F);
    auto* s = static_cast<float*>(src.Bits);
    uint32_t seed = 99;
    // A fixed seed and a linear congruential generator make the input the same on every run; the
    // top 24 bits divided by 2^24 give values in [0, 1).
    for (int64_t i = 0; i < int64_t(c.sw) * c.sh * 4; ++i) {
      seed = seed * 1664525u + 1013904223u;
      s[i] = static_cast<float>(seed >> 8) / 16777216.0f;
    }
    StretchResample(src, 0, 0, c.sw, c.sh, dst, 0, 0, c.dw, c.dh, skLanczos, c.wrap);
    TMappingTable xm, ym;
    // The whole source width is passed for both span arguments, matching the full-image
    // StretchResample call above.
    BuildSampleMap(0, c.dw, 0, xm, c.wrap, KernelRadius(skLanczos), KernelFunction(skLanczos), c.sw, c.sw);
    BuildSampleMap(0, c.dh, 0, ym, c.wrap, KernelRadius(skLanczos), KernelFunction(skLanczos), c.sh, c.sh);
    const auto* d = static_cast<const float*>(dst.Bits);
    int bad = 0;
    // The reference does the vertical pass first (weighted source rows summed into col) and then
    // the horizontal pass, adding each weight with fma in map order. The comparison is exact, so
    // any change in the order in which the resampler sums its weights shows up here.
    for (int32_t j = 0; j < c.dh; ++j) {
      std::vector<float> col(static_cast<size_t>(c.sw) * 4, 0.0f);
      for (const TPointRec& ty : ym[static_cast<size_t>(j)])
        for (size_t k = 0; k < col.size(); ++k)
          col[k] = std::fma(ty.Weight, s[static_cast<size_t>(ty.Pos) * c.sw * 4 + k], col[k]);
      for (int32_t i = 0; i < c.dw; ++i)
        for (int ch = 0; ch < 4; ++ch) {
          float v = 0;
          for (const TPointRec& tx : xm[static_cast<size_t>(i)])
            v = std::fma(tx.Weight, col[static_cast<size_t>(tx.Pos) * 4 + ch], v);
          // bad counts every mismatch, but only the first four are reported, which keeps a broken
          // run readable.
          if (v != d[(static_cast<size_t>(j) * c.dw + i) * 4 + ch] && ++bad < 5)
            ADD_FAILURE() << "pixel " << i << "," << j << " channel " << ch;
        }
    }
    EXPECT_EQ(bad, 0);
    FreeImage(src);
    FreeImage(dst);
  }
}
