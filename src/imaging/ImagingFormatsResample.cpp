// Sampling kernels, per-axis sample maps, the separable filtered stretch and the
// nearest-neighbour stretch.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <numbers>
#include <thread>
#include <vector>

#include "imaging/ImagingFormats.h"
#include "imaging/ImagingInternal.h"
#include "imaging/ImagingPixels.h"

namespace imaging {

namespace {

constexpr double kPi = std::numbers::pi;

float FilterBox(float x) { return (x > -0.5f && x <= 0.5f) ? 1.0f : 0.0f; }
float FilterLinear(float x) {
  double a = std::fabs(static_cast<double>(x));
  return a < 1.0 ? static_cast<float>(1.0 - a) : 0.0f;
}
float FilterCosine(float x) {
  double a = std::fabs(static_cast<double>(x));
  return a < 1.0 ? static_cast<float>((std::cos(kPi * x) + 1.0) / 2.0) : 0.0f;
}
float FilterHermite(float x) {
  double a = std::fabs(static_cast<double>(x));
  return a < 1.0 ? static_cast<float>((2.0 * a - 3.0) * a * a + 1.0) : 0.0f;
}
float FilterQuadratic(float x) {
  double a = std::fabs(static_cast<double>(x));
  if (a < 0.5) return static_cast<float>(0.75 - a * a);
  if (a < 1.5) return static_cast<float>(0.5 * (a - 1.5) * (a - 1.5));
  return 0.0f;
}
float FilterGaussian(float x) {
  double d = x;
  return static_cast<float>(std::exp(-2.0 * d * d) * std::sqrt(2.0 / kPi));
}
float FilterBSpline(float x) {
  double a = std::fabs(static_cast<double>(x));
  if (a < 1.0) return static_cast<float>(0.5 * a * a * a - a * a + 2.0 / 3.0);
  if (a < 2.0) return static_cast<float>((2.0 - a) * (2.0 - a) * (2.0 - a) / 6.0);
  return 0.0f;
}
double Sinc(double t) {
  if (t == 0.0) return 1.0;
  t *= kPi;
  return std::sin(t) / t;
}
float FilterLanczos(float x) {
  double a = std::fabs(static_cast<double>(x));
  return a < 3.0 ? static_cast<float>(Sinc(a) * Sinc(a / 3.0)) : 0.0f;
}
float FilterMitchell(float x) {
  double a = std::fabs(static_cast<double>(x));
  if (a < 1.0) return static_cast<float>((7.0 * a * a * a - 12.0 * a * a + 16.0 / 3.0) / 6.0);
  if (a < 2.0)
    return static_cast<float>((-7.0 / 3.0 * a * a * a + 12.0 * a * a - 20.0 * a + 32.0 / 3.0) / 6.0);
  return 0.0f;
}
float FilterCatmullRom(float x) {
  double a = std::fabs(static_cast<double>(x));
  if (a < 1.0) return static_cast<float>(0.5 * (a * a * (3.0 * a - 5.0) + 2.0));
  if (a < 2.0) return static_cast<float>(0.5 * (((5.0 - a) * a - 8.0) * a + 4.0));
  return 0.0f;
}

struct KernelRec {
  TSamplingFilterFunc fn;
  float radius;
};
constexpr KernelRec kKernels[10] = {
    {FilterBox, 1.0f},     {FilterLinear, 1.0f},   {FilterCosine, 1.0f},  {FilterHermite, 1.0f},
    {FilterQuadratic, 1.5f}, {FilterGaussian, 1.25f}, {FilterBSpline, 2.0f}, {FilterLanczos, 3.0f},
    {FilterMitchell, 2.0f}, {FilterCatmullRom, 2.0f}};

}  // namespace

TSamplingFilterFunc KernelFunction(TSamplingKernel kernel) {
  RTL_ASSERT(kernel >= 0 && kernel < 10, "Invalid sampling kernel");
  return kKernels[kernel].fn;
}
float KernelRadius(TSamplingKernel kernel) {
  RTL_ASSERT(kernel >= 0 && kernel < 10, "Invalid sampling kernel");
  return kKernels[kernel].radius;
}

void BuildSampleMap(int32_t dstLow, int32_t dstHigh, int32_t srcLow, TMappingTable& map, bool wrapEdges,
                    float radius, TSamplingFilterFunc filter, int32_t srcImageSize, int32_t srcHigh) {
  const int32_t S = srcHigh - srcLow, D = dstHigh - dstLow;
  map.clear();
  if (S == 1) {
    map.assign(static_cast<size_t>(std::max(D, 0)), TCluster{TPointRec{srcLow, 1.0f}});
    return;
  }
  if (S <= 0 || D <= 0) return;
  map.resize(static_cast<size_t>(D));
  const float scale = static_cast<float>(D) / static_cast<float>(S);
  auto clampPos = [&](int64_t j) { return static_cast<int32_t>(std::clamp<int64_t>(j, srcLow, srcHigh - 1)); };
  for (int32_t i = 0; i < D; ++i) {
    TCluster& list = map[static_cast<size_t>(i)];
    const double c = (i + 0.5) / static_cast<double>(scale) + srcLow - 0.5;
    if (scale >= 1.0f) {
      const int64_t lo = static_cast<int64_t>(std::floor(c - radius)), hi = static_cast<int64_t>(std::ceil(c + radius));
      for (int64_t j = lo; j <= hi; ++j) {
        const float w = filter(static_cast<float>(c - static_cast<double>(j)));
        if (w == 0.0f) continue;
        int32_t p;
        if (wrapEdges && srcImageSize > 0 && (j < 0 || j >= srcImageSize))
          p = static_cast<int32_t>(((j % srcImageSize) + srcImageSize) % srcImageSize);
        else
          p = clampPos(j);
        list.push_back(TPointRec{p, w});
      }
    } else {
      const double r = static_cast<double>(radius) / static_cast<double>(scale);
      const int64_t lo = static_cast<int64_t>(std::floor(c - r)), hi = static_cast<int64_t>(std::ceil(c + r));
      for (int64_t j = lo; j <= hi; ++j) {
        const float k = filter(static_cast<float>((c - static_cast<double>(j)) * static_cast<double>(scale)));
        const float w = static_cast<float>(static_cast<double>(k) * static_cast<double>(scale));
        if (w != 0.0f) list.push_back(TPointRec{clampPos(j), w});
      }
      if (list.empty()) list.push_back(TPointRec{static_cast<int32_t>(std::floor(c)), 1.0f});
    }
    float sum = 0.0f;
    for (const TPointRec& p : list) sum += p.Weight;
    if (sum - 1.0f != 0.0f) list[(list.size() - 1) / 2].Weight -= sum - 1.0f;
  }
}

void SampleMapBounds(const TMappingTable& map, int32_t& lowest, int32_t& highest) {
  bool any = false;
  for (const TCluster& c : map)
    for (const TPointRec& p : c) {
      if (!any) lowest = highest = p.Pos, any = true;
      lowest = std::min(lowest, p.Pos);
      highest = std::max(highest, p.Pos);
    }
}

void StretchResample(const TImageData& src, int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight,
                     TImageData& dst, int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight,
                     TSamplingKernel kernel, bool wrapEdges) {
  StretchResample(src, srcX, srcY, srcWidth, srcHeight, dst, dstX, dstY, dstWidth, dstHeight, KernelFunction(kernel),
                  KernelRadius(kernel), wrapEdges);
}

namespace {

// Output rows j0 to j1 (exclusive) of the separable stretch: each row sums its source rows
// (decoded once while its window needs them), then its columns, in the order of the maps.
// Rows do not depend on one another, so bands of them give the same pixels on any thread.
void ResampleBand(const TImageData& src, const TMappingTable& xmap, const TMappingTable& ymap, int32_t lo,
                  int32_t span, int32_t j0, int32_t j1, const std::function<void(int32_t, const TColorFPRec*)>& sink) {
  PImageFormatInfo info = FormatInfo(src.Format);
  const TPixelRowOps* ops = RowOps(src.Format);
  const int32_t bpp = info->BytesPerPixel;
  const int32_t dstWidth = static_cast<int32_t>(xmap.size());

  size_t maxTaps = 1;
  for (const TCluster& c : ymap) maxTaps = std::max(maxTaps, c.size());
  const size_t slots = maxTaps + 1;
  std::vector<TColorFPRec> cache(slots * static_cast<size_t>(span));
  std::vector<int32_t> cachedRow(slots, -1);
  auto row = [&](int32_t y) -> const TColorFPRec* {
    const size_t slot = static_cast<size_t>(y) % slots;
    TColorFPRec* p = &cache[slot * static_cast<size_t>(span)];
    if (cachedRow[slot] != y) {
      ops->GetFP(static_cast<const uint8_t*>(src.Bits) + (static_cast<int64_t>(y) * src.Width + lo) * bpp, span,
                 src.Palette, p);
      cachedRow[slot] = y;
    }
    return p;
  };

  std::vector<float> acc(static_cast<size_t>(span) * 4);
  std::vector<TColorFPRec> out(static_cast<size_t>(dstWidth));
  for (int32_t j = j0; j < j1; ++j) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (const TPointRec& tap : ymap[static_cast<size_t>(j)]) {
      const float* __restrict r = row(tap.Pos)->Channels;
      const double w = tap.Weight;
      float* __restrict a = acc.data();
      const size_t n = static_cast<size_t>(span) * 4;
      for (size_t k = 0; k < n; ++k) a[k] = static_cast<float>(static_cast<double>(a[k]) + w * static_cast<double>(r[k]));
    }
    for (int32_t i = 0; i < dstWidth; ++i) {
      float c[4] = {0, 0, 0, 0};
      for (const TPointRec& tap : xmap[static_cast<size_t>(i)]) {
        const float* b = &acc[static_cast<size_t>(tap.Pos - lo) * 4];
        const double w = tap.Weight;
        for (int k = 0; k < 4; ++k) c[k] = static_cast<float>(static_cast<double>(c[k]) + w * static_cast<double>(b[k]));
      }
      std::memcpy(out[static_cast<size_t>(i)].Channels, c, sizeof c);
    }
    sink(j, out.data());
  }
}

struct TStretchMaps {
  TMappingTable xmap, ymap;
  int32_t lo = 0, span = 0;
};

bool BuildStretchMaps(const TImageData& src, int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight,
                      int32_t dstWidth, int32_t dstHeight, TSamplingFilterFunc filter, float radius, bool wrapEdges,
                      TStretchMaps& m) {
  PImageFormatInfo info = FormatInfo(src.Format);
  RTL_ASSERT(info && !info->IsSpecial, "Filtered stretch needs an ordinary format");
  BuildSampleMap(0, dstWidth, srcX, m.xmap, wrapEdges, radius, filter, src.Width, srcX + srcWidth);
  BuildSampleMap(0, dstHeight, srcY, m.ymap, wrapEdges, radius, filter, src.Height, srcY + srcHeight);
  if (m.xmap.empty() || m.ymap.empty()) return false;
  int32_t hi = 0;
  SampleMapBounds(m.xmap, m.lo, hi);
  m.span = hi - m.lo + 1;
  return true;
}

}  // namespace

void StretchResample(const TImageData& src, int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight,
                     TImageData& dst, int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight,
                     TSamplingFilterFunc filter, float radius, bool wrapEdges) {
  RTL_ASSERT(src.Format == dst.Format, "Source and destination formats differ");
  PImageFormatInfo info = FormatInfo(src.Format);
  RTL_ASSERT(!info->IsSpecial && !info->IsIndexed, "Filtered stretch needs an ordinary, non-indexed format");
  TStretchMaps m;
  if (!BuildStretchMaps(src, srcX, srcY, srcWidth, srcHeight, dstWidth, dstHeight, filter, radius, wrapEdges, m))
    return;
  const TPixelRowOps* ops = RowOps(dst.Format);
  const int32_t bpp = info->BytesPerPixel;
  // Each band writes its own rows of dst only.
  auto sink = [&](int32_t j, const TColorFPRec* colors) {
    ops->SetFP(static_cast<uint8_t*>(dst.Bits) + (static_cast<int64_t>(dstY + j) * dst.Width + dstX) * bpp, dstWidth,
               dst.Palette, colors);
  };
  // Bands of rows on the cores when the work is large; the caller sees one call that returns
  // when every band is done.
  size_t taps = 0;
  for (const TCluster& c : m.ymap) taps += c.size();
  const double work = static_cast<double>(taps) * m.span;
  const int32_t cores = static_cast<int32_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
  const int32_t bands = work < 4e6 ? 1 : std::min(cores, dstHeight);
  if (bands <= 1) {
    ResampleBand(src, m.xmap, m.ymap, m.lo, m.span, 0, dstHeight, sink);
    return;
  }
  std::vector<std::thread> threads;
  std::vector<std::exception_ptr> errors(static_cast<size_t>(bands));
  for (int32_t b = 0; b < bands; ++b) {
    const int32_t j0 = static_cast<int32_t>(static_cast<int64_t>(dstHeight) * b / bands);
    const int32_t j1 = static_cast<int32_t>(static_cast<int64_t>(dstHeight) * (b + 1) / bands);
    auto run = [&, b, j0, j1] {
      try {
        ResampleBand(src, m.xmap, m.ymap, m.lo, m.span, j0, j1, sink);
      } catch (...) {
        errors[static_cast<size_t>(b)] = std::current_exception();
      }
    };
    if (b + 1 < bands) {
      threads.emplace_back(run);
    } else {
      run();  // the last band on the calling thread
    }
  }
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

void StretchResampleRows(const TImageData& src, int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight,
                         int32_t dstWidth, int32_t dstHeight, TSamplingFilterFunc filter, float radius,
                         bool wrapEdges, const std::function<void(int32_t, const TColorFPRec*)>& sink) {
  TStretchMaps m;
  if (!BuildStretchMaps(src, srcX, srcY, srcWidth, srcHeight, dstWidth, dstHeight, filter, radius, wrapEdges, m))
    return;
  ResampleBand(src, m.xmap, m.ymap, m.lo, m.span, 0, dstHeight, sink);
}

namespace {
template <int N>
struct Cell {
  uint8_t b[N];
};

template <int N>
void NearestRows(const TImageData& src, int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight,
                 TImageData& dst, int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight) {
  using C = Cell<N>;
  // 16.16 steps in 64 bits: sources wider than 32767 pixels would overflow 32 bits.
  const int64_t xStep = (static_cast<int64_t>(srcWidth) << 16) / dstWidth;
  const int64_t yStep = (static_cast<int64_t>(srcHeight) << 16) / dstHeight;
  std::vector<int32_t> cols(static_cast<size_t>(dstWidth));
  int64_t acc = 0;
  for (int32_t i = 0; i < dstWidth; ++i, acc += xStep) cols[static_cast<size_t>(i)] = srcX + static_cast<int32_t>(acc >> 16);
  const C* s = static_cast<const C*>(src.Bits);
  C* d = static_cast<C*>(dst.Bits);
  int64_t yAcc = 0;
  int32_t lastRow = -1;
  C* lastDst = nullptr;
  for (int32_t j = 0; j < dstHeight; ++j, yAcc += yStep) {
    const int32_t sy = srcY + static_cast<int32_t>(yAcc >> 16);
    C* drow = d + static_cast<int64_t>(dstY + j) * dst.Width + dstX;
    if (sy == lastRow && lastDst != drow) {
      std::memcpy(drow, lastDst, static_cast<size_t>(dstWidth) * N);
    } else {
      const C* srow = s + static_cast<int64_t>(sy) * src.Width;
      for (int32_t i = 0; i < dstWidth; ++i) drow[i] = srow[cols[static_cast<size_t>(i)]];
    }
    lastRow = sy;
    lastDst = drow;
  }
}
}  // namespace

void StretchNearest(const TImageData& src, int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight,
                    TImageData& dst, int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight) {
  RTL_ASSERT(src.Format == dst.Format, "Source and destination formats differ");
  PImageFormatInfo info = FormatInfo(src.Format);
  RTL_ASSERT(!info->IsSpecial, "Nearest stretch needs an ordinary format");
  if (dstWidth <= 0 || dstHeight <= 0 || srcWidth <= 0 || srcHeight <= 0) return;
  switch (info->BytesPerPixel) {
#define VM_NEAREST(N) \
  case N: NearestRows<N>(src, srcX, srcY, srcWidth, srcHeight, dst, dstX, dstY, dstWidth, dstHeight); break;
    VM_NEAREST(1) VM_NEAREST(2) VM_NEAREST(3) VM_NEAREST(4) VM_NEAREST(6) VM_NEAREST(8) VM_NEAREST(12) VM_NEAREST(16)
#undef VM_NEAREST
    default: RTL_ASSERT(false, "Unsupported pixel size");
  }
}

}  // namespace imaging
