// Sampling kernels, per-axis sample maps, the separable filtered stretch and the
// nearest-neighbour stretch.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <numbers>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "imaging/ImagingFormats.h"
#include "imaging/ImagingInternal.h"
#include "imaging/ImagingPixels.h"
#include "rtl/Parallel.h"

namespace imaging {

namespace {

// Shared by the cosine, Gaussian and sinc kernels below.
constexpr double kPi = std::numbers::pi;

// The interval is half-open, so of two source pixels exactly 0.5 either side of a sample point
// only one gets weight 1.
float FilterBox(float x) { return (x > -0.5f && x <= 0.5f) ? 1.0f : 0.0f; }
float FilterLinear(float x) {
  double a = std::fabs(static_cast<double>(x));
  return a < 1.0 ? static_cast<float>(1.0 - a) : 0.0f;
}
float FilterCosine(float x) {
  double a = std::fabs(static_cast<double>(x));
  // cos is even, so passing x rather than a gives the same value: 1 at x = 0, falling smoothly to
  // 0 at |x| = 1.
  return a < 1.0 ? static_cast<float>((std::cos(kPi * x) + 1.0) / 2.0) : 0.0f;
}
float FilterHermite(float x) {
  double a = std::fabs(static_cast<double>(x));
  // Gives 1 at a = 0 and 0 at a = 1, with zero slope at both ends.
  return a < 1.0 ? static_cast<float>((2.0 * a - 3.0) * a * a + 1.0) : 0.0f;
}
float FilterQuadratic(float x) {
  double a = std::fabs(static_cast<double>(x));
  // The two pieces meet at a = 0.5, where both give 0.5 (0.75 − 0.25 and 0.5 × 1 × 1).
  if (a < 0.5) return static_cast<float>(0.75 - a * a);
  if (a < 1.5) return static_cast<float>(0.5 * (a - 1.5) * (a - 1.5));
  return 0.0f;
}
float FilterGaussian(float x) {
  double d = x;
  // Has no cut-off of its own; only the 1.25 radius in kKernels limits how many taps
  // BuildSampleMap visits.
  return static_cast<float>(std::exp(-2.0 * d * d) * std::sqrt(2.0 / kPi));
}
float FilterBSpline(float x) {
  double a = std::fabs(static_cast<double>(x));
  // Gives 2/3 at a = 0; at a = 1 both pieces give 1/6, so the curve is continuous.
  if (a < 1.0) return static_cast<float>(0.5 * a * a * a - a * a + 2.0 / 3.0);
  if (a < 2.0) return static_cast<float>((2.0 - a) * (2.0 - a) * (2.0 - a) / 6.0);
  return 0.0f;
}
double Sinc(double t) {
  // Guards the 0/0 that sin(t)/t would give at the centre tap.
  if (t == 0.0) return 1.0;
  t *= kPi;
  return std::sin(t) / t;
}
float FilterLanczos(float x) {
  double a = std::fabs(static_cast<double>(x));
  // A sinc windowed by a sinc three times wider, cut off at |x| = 3, matching its radius of 3.0 in
  // kKernels.
  return a < 3.0 ? static_cast<float>(Sinc(a) * Sinc(a / 3.0)) : 0.0f;
}
float FilterMitchell(float x) {
  double a = std::fabs(static_cast<double>(x));
  // Gives 8/9 at a = 0; at a = 1 both pieces give 1/18, so the pieces join.
  if (a < 1.0) return static_cast<float>((7.0 * a * a * a - 12.0 * a * a + 16.0 / 3.0) / 6.0);
  if (a < 2.0)
    return static_cast<float>((-7.0 / 3.0 * a * a * a + 12.0 * a * a - 20.0 * a + 32.0 / 3.0) / 6.0);
  return 0.0f;
}
float FilterCatmullRom(float x) {
  double a = std::fabs(static_cast<double>(x));
  // Gives 1 at a = 0 and 0 at a = 1 and a = 2, so every source pixel falls on a zero of its
  // neighbours' kernels.
  if (a < 1.0) return static_cast<float>(0.5 * (a * a * (3.0 * a - 5.0) + 2.0));
  if (a < 2.0) return static_cast<float>(0.5 * (((5.0 - a) * a - 8.0) * a + 4.0));
  return 0.0f;
}

// Pairs a kernel with the half-width that BuildSampleMap searches around each sample point.
struct KernelRec {
  TSamplingFilterFunc fn;
  float radius;
};
// Indexed directly by the TSamplingKernel value, so entry order is the mapping from kernel value
// to function and radius.
constexpr KernelRec kKernels[10] = {{FilterBox, 1.0f},       {FilterLinear, 1.0f},    {FilterCosine, 1.0f},
                                    {FilterHermite, 1.0f},   {FilterQuadratic, 1.5f}, {FilterGaussian, 1.25f},
                                    {FilterBSpline, 2.0f},   {FilterLanczos, 3.0f},   {FilterMitchell, 2.0f},
                                    {FilterCatmullRom, 2.0f}};

}  // namespace

// Values outside 0..9 fail the assertion before indexing kKernels.
TSamplingFilterFunc KernelFunction(TSamplingKernel kernel) {
  RTL_ASSERT(kernel >= 0 && kernel < 10, "Invalid sampling kernel");
  return kKernels[kernel].fn;
}
float KernelRadius(TSamplingKernel kernel) {
  RTL_ASSERT(kernel >= 0 && kernel < 10, "Invalid sampling kernel");
  return kKernels[kernel].radius;
}

// Fills map with one cluster per destination index 0..D−1, each holding source positions and
// weights. Only the count D = dstHigh − dstLow is used for indexing, not dstLow itself.
void BuildSampleMap(int32_t dstLow, int32_t dstHigh, int32_t srcLow, TMappingTable& map, bool wrapEdges,
                    float radius, TSamplingFilterFunc filter, int32_t srcImageSize, int32_t srcHigh) {
  const int32_t S = srcHigh - srcLow, D = dstHigh - dstLow;
  map.clear();
  // A one-pixel source maps every output to that pixel with weight 1. A non-positive D still
  // yields an empty map through max.
  if (S == 1) {
    map.assign(static_cast<size_t>(std::max(D, 0)), TCluster{TPointRec{srcLow, 1.0f}});
    return;
  }
  // An empty source range or empty destination leaves map empty, which Resampler treats as nothing
  // to do.
  if (S <= 0 || D <= 0) return;
  map.resize(static_cast<size_t>(D));
  // scale > 1 enlarges and scale < 1 shrinks.
  const float scale = static_cast<float>(D) / static_cast<float>(S);
  auto clampPos = [&](int64_t j) {
    return static_cast<int32_t>(std::clamp<int64_t>(j, srcLow, srcHigh - 1));
  };
  for (int32_t i = 0; i < D; ++i) {
    TCluster& list = map[static_cast<size_t>(i)];
    // Maps the centre of output pixel i to source coordinates. For example, with S = 4, D = 2 and
    // scale 0.5, i = 0 gives srcLow + 0.5 and i = 1 gives srcLow + 2.5.
    const double c = (i + 0.5) / static_cast<double>(scale) + srcLow - 0.5;
    // When enlarging, the kernel is evaluated at source pixel spacing, and taps span floor(c −
    // radius) to ceil(c + radius).
    if (scale >= 1.0f) {
      const int64_t lo = static_cast<int64_t>(std::floor(c - radius)),
                    hi = static_cast<int64_t>(std::ceil(c + radius));
      for (int64_t j = lo; j <= hi; ++j) {
        const float w = filter(static_cast<float>(c - static_cast<double>(j)));
        if (w == 0.0f) continue;
        int32_t p;
        // Wrapping folds positions outside the whole image modulo srcImageSize, for example j = −1
        // with size 10 gives 9. Positions inside the image but outside [srcLow, srcHigh) are
        // clamped instead.
        if (wrapEdges && srcImageSize > 0 && (j < 0 || j >= srcImageSize))
          p = static_cast<int32_t>(((j % srcImageSize) + srcImageSize) % srcImageSize);
        else
          p = clampPos(j);
        list.push_back(TPointRec{p, w});
      }
    } else {
      // When shrinking, the kernel is stretched by 1/scale and its values are multiplied by scale.
      // For example, scale 0.5 and radius 1 give taps from c − 2 to c + 2, each with half the
      // kernel value.
      const double r = static_cast<double>(radius) / static_cast<double>(scale);
      const int64_t lo = static_cast<int64_t>(std::floor(c - r)), hi = static_cast<int64_t>(std::ceil(c + r));
      for (int64_t j = lo; j <= hi; ++j) {
        const float k = filter(static_cast<float>((c - static_cast<double>(j)) * static_cast<double>(scale)));
        const float w = static_cast<float>(static_cast<double>(k) * static_cast<double>(scale));
        if (w != 0.0f) list.push_back(TPointRec{clampPos(j), w});
      }
      // If every stretched weight came out zero, the output falls back to source pixel floor(c)
      // with weight 1.
      if (list.empty()) list.push_back(TPointRec{static_cast<int32_t>(std::floor(c)), 1.0f});
    }
    float sum = 0.0f;
    for (const TPointRec& p : list) sum += p.Weight;
    // The whole difference from 1 is put on the middle tap so flat areas keep their level. For
    // example, weights 0.3, 0.3, 0.3 sum to 0.9, so the middle becomes 0.4.
    if (sum - 1.0f != 0.0f) list[(list.size() - 1) / 2].Weight -= sum - 1.0f;
  }
}

// Leaves lowest and highest untouched when the map holds no points, so callers must not rely on
// them for an empty map.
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
  StretchResample(src, srcX, srcY, srcWidth, srcHeight, dst, dstX, dstY, dstWidth, dstHeight,
                  KernelFunction(kernel), KernelRadius(kernel), wrapEdges);
}

namespace {

// One axis of the stretch as flat tables: output i takes count[i] taps from first[i] on.
struct FlatMap {
  std::vector<int32_t> first, count, pos;
  std::vector<float> weight;
};

// Subtracting base makes positions offsets into a decoded span; Resampler passes lo for columns
// and 0 for rows, keeping absolute row numbers.
FlatMap Flatten(const TMappingTable& map, int32_t base) {
  FlatMap f;
  f.first.reserve(map.size());
  f.count.reserve(map.size());
  for (const TCluster& c : map) {
    f.first.push_back(static_cast<int32_t>(f.pos.size()));
    f.count.push_back(static_cast<int32_t>(c.size()));
    for (const TPointRec& p : c) {
      f.pos.push_back(p.Pos - base);
      f.weight.push_back(p.Weight);
    }
  }
  return f;
}

// acc[k] = w * r[k] (first) or acc[k] + w * r[k], each sum rounded once to float.
#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) void AccumulateAvx2(float* acc, const float* r, float w, size_t n,
                                                        bool first) {
  // Eight floats per step, then a scalar tail. The vector multiply and fmadd round exactly as the
  // scalar w*r and std::fma do, so results match the portable path.
  const __m256 vw = _mm256_set1_ps(w);
  size_t k = 0;
  if (first) {
    for (; k + 8 <= n; k += 8) _mm256_storeu_ps(acc + k, _mm256_mul_ps(vw, _mm256_loadu_ps(r + k)));
    for (; k < n; ++k) acc[k] = w * r[k];
  } else {
    for (; k + 8 <= n; k += 8)
      _mm256_storeu_ps(acc + k, _mm256_fmadd_ps(vw, _mm256_loadu_ps(r + k), _mm256_loadu_ps(acc + k)));
    for (; k < n; ++k) acc[k] = std::fma(w, r[k], acc[k]);
  }
}

// Each accumulator pixel is four consecutive floats, read as one 128-bit load at pos*4.
__attribute__((target("avx2,fma"))) void HorizontalAvx2(const float* acc, const FlatMap& fx, int32_t n,
                                                        TColorFPRec* out) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t* pos = fx.pos.data() + fx.first[static_cast<size_t>(i)];
    const float* w = fx.weight.data() + fx.first[static_cast<size_t>(i)];
    __m128 c = _mm_setzero_ps();
    for (int32_t t = 0, taps = fx.count[static_cast<size_t>(i)]; t < taps; ++t)
      c = _mm_fmadd_ps(_mm_set1_ps(w[t]), _mm_loadu_ps(acc + static_cast<size_t>(pos[t]) * 4), c);
    _mm_storeu_ps(out[i].Channels, c);
  }
}

bool HasAvx2Fma() {
  // Detected once on first call; the static local's initialisation is thread-safe.
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return has;
}
#endif

// Picks the AVX2 path at run time when the CPU supports it, otherwise the plain loops below.
void Accumulate(float* acc, const float* r, float w, size_t n, bool first) {
#if defined(__x86_64__)
  if (HasAvx2Fma()) return AccumulateAvx2(acc, r, w, n, first);
#endif
  if (first)
    for (size_t k = 0; k < n; ++k) acc[k] = w * r[k];
  else
    for (size_t k = 0; k < n; ++k) acc[k] = std::fma(w, r[k], acc[k]);
}

// Each channel's taps are fused in the same order as the vector path, so both give identical
// colours.
void Horizontal(const float* acc, const FlatMap& fx, int32_t n, TColorFPRec* out) {
#if defined(__x86_64__)
  if (HasAvx2Fma()) return HorizontalAvx2(acc, fx, n, out);
#endif
  for (int32_t i = 0; i < n; ++i) {
    const int32_t* pos = fx.pos.data() + fx.first[static_cast<size_t>(i)];
    const float* w = fx.weight.data() + fx.first[static_cast<size_t>(i)];
    float c[4] = {0, 0, 0, 0};
    for (int32_t t = 0, taps = fx.count[static_cast<size_t>(i)]; t < taps; ++t) {
      const float* b = acc + static_cast<size_t>(pos[t]) * 4;
      for (int k = 0; k < 4; ++k) c[k] = std::fma(w[t], b[k], c[k]);
    }
    std::memcpy(out[i].Channels, c, sizeof c);
  }
}

// What a filtered stretch needs, shared by the bands that run it.
struct Resampler {
  // Shared read-only by every band. lo is the leftmost source column any output touches and span
  // is the number of columns decoded per row. slots is the size of each band's ring of decoded
  // rows.
  const TImageData& src;
  const TPixelRowOps* ops;
  int32_t bpp, lo, span, dstWidth;
  FlatMap fx, fy;
  size_t slots;

  Resampler(const TImageData& s, int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight, int32_t dw,
            int32_t dh, TSamplingFilterFunc filter, float radius, bool wrapEdges)
      : src(s),
        ops(RowOps(s.Format)),
        bpp(FormatInfo(s.Format)->BytesPerPixel),
        lo(0),
        span(0),
        dstWidth(dw),
        slots(0) {
    TMappingTable xmap, ymap;
    BuildSampleMap(0, dw, srcX, xmap, wrapEdges, radius, filter, s.Width, srcX + srcWidth);
    BuildSampleMap(0, dh, srcY, ymap, wrapEdges, radius, filter, s.Height, srcY + srcHeight);
    // An empty map leaves span at 0, so Empty() reports nothing to do.
    if (xmap.empty() || ymap.empty()) return;
    int32_t hi = 0;
    SampleMapBounds(xmap, lo, hi);
    span = hi - lo + 1;
    fx = Flatten(xmap, lo);
    fy = Flatten(ymap, 0);
    size_t maxTaps = 1;
    for (int32_t c : fy.count) maxTaps = std::max(maxTaps, static_cast<size_t>(c));
    // The ring holds one more row than the widest vertical window.
    slots = maxTaps + 1;
  }
  bool Empty() const { return span == 0; }

  // Destination rows [j0, j1), each handed to sink(j, colours) in order. Source rows are
  // decoded once while the vertical window needs them.
  template <class Sink>
  void Band(int32_t j0, int32_t j1, Sink&& sink) const {
    // Four float channels for each of the span decoded pixels.
    const size_t n = static_cast<size_t>(span) * 4;
    // The row cache, accumulator and output are per call, so concurrent bands share no mutable
    // state.
    std::vector<TColorFPRec> cache(slots * static_cast<size_t>(span));
    std::vector<int32_t> cachedRow(slots, -1);
    auto row = [&](int32_t y) -> const float* {
      // Row y lives in slot y mod slots, so consecutive rows of a window occupy different slots
      // and stay decoded while the next outputs reuse them.
      const size_t slot = static_cast<size_t>(y) % slots;
      TColorFPRec* p = &cache[slot * static_cast<size_t>(span)];
      if (cachedRow[slot] != y) {
        // Decodes span pixels of row y from column lo, with src.Width as the row stride in pixels.
        ops->GetFP(static_cast<const uint8_t*>(src.Bits) + (static_cast<int64_t>(y) * src.Width + lo) * bpp,
                   span, src.Palette, p);
        cachedRow[slot] = y;
      }
      return p->Channels;
    };
    std::vector<float> acc(n);
    std::vector<TColorFPRec> out(static_cast<size_t>(dstWidth));
    std::vector<const float*> rows(slots);
    // 2048 floats is 8 KiB.
    constexpr size_t kStrip = 2048;  // floats of the accumulator kept in the first-level cache
    for (int32_t j = j0; j < j1; ++j) {
      const size_t first = static_cast<size_t>(fy.first[static_cast<size_t>(j)]);
      const int32_t taps = fy.count[static_cast<size_t>(j)];
      const int32_t* ys = fy.pos.data() + first;
      const float* ws = fy.weight.data() + first;
      // With no taps, Accumulate never runs, so the accumulator is zeroed explicitly instead.
      if (taps == 0) std::fill(acc.begin(), acc.end(), 0.0f);
      // Wrapped edges can put two rows of one window into the same slot: then each row is
      // used as soon as it is decoded.
      bool shared = false;
      // Repeated rows, such as clamped edge rows, are allowed: they share one slot holding the
      // same data.
      for (int32_t a = 0; a < taps && !shared; ++a)
        for (int32_t b = a + 1; b < taps && !shared; ++b)
          shared = ys[a] != ys[b] && static_cast<size_t>(ys[a]) % slots == static_cast<size_t>(ys[b]) % slots;
      if (shared) {
        // Each row is consumed right after row() decodes it, before a later tap can overwrite its
        // slot, so strips are not used here.
        for (int32_t t = 0; t < taps; ++t) Accumulate(acc.data(), row(ys[t]), ws[t], n, t == 0);
        Horizontal(acc.data(), fx, dstWidth, out.data());
        sink(j, out.data());
        continue;
      }
      // Safe to hold all pointers at once because the window's distinct rows occupy distinct
      // slots.
      for (int32_t t = 0; t < taps; ++t) rows[static_cast<size_t>(t)] = row(ys[t]);
      // All taps are applied to one strip before moving on, so that strip of the accumulator stays
      // in cache.
      for (size_t s = 0; s < n; s += kStrip) {
        const size_t len = std::min(kStrip, n - s);
        for (int32_t t = 0; t < taps; ++t)
          Accumulate(acc.data() + s, rows[static_cast<size_t>(t)] + s, ws[t], len, t == 0);
      }
      Horizontal(acc.data(), fx, dstWidth, out.data());
      sink(j, out.data());
    }
  }
};

}  // namespace

void StretchResample(const TImageData& src, int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight,
                     TImageData& dst, int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight,
                     TSamplingFilterFunc filter, float radius, bool wrapEdges) {
  // Both images share one format, so the destination's row ops encode what the source's decoded.
  RTL_ASSERT(src.Format == dst.Format, "Source and destination formats differ");
  PImageFormatInfo info = FormatInfo(src.Format);
  RTL_ASSERT(!info->IsSpecial && !info->IsIndexed, "Filtered stretch needs an ordinary, non-indexed format");
  const Resampler rs(src, srcX, srcY, srcWidth, srcHeight, dstWidth, dstHeight, filter, radius, wrapEdges);
  if (rs.Empty()) return;
  const TPixelRowOps* ops = RowOps(dst.Format);
  const int32_t bpp = info->BytesPerPixel;
  // Bands of destination rows on several threads; each band writes only its own rows.
  const int64_t work =
      static_cast<int64_t>(dstHeight) *
      (static_cast<int64_t>(rs.fy.pos.size() / std::max<size_t>(1, rs.fy.count.size())) * rs.span +
       static_cast<int64_t>(rs.fx.pos.size())) *
      4;
  // Only the first exception thrown by any band is kept; it is rethrown after ParallelFor returns.
  std::exception_ptr failure;
  std::mutex failureLock;
  rtl::ParallelFor(dstHeight, work, [&](int j0, int j1) {
    try {
      rs.Band(j0, j1, [&](int32_t j, const TColorFPRec* colors) {
        // Output row j lands at dstY + j, starting at column dstX, with dst.Width as the stride.
        ops->SetFP(
            static_cast<uint8_t*>(dst.Bits) + (static_cast<int64_t>(dstY + j) * dst.Width + dstX) * bpp,
            dstWidth, dst.Palette, colors);
      });
    } catch (...) {
      std::lock_guard<std::mutex> hold(failureLock);
      if (!failure) failure = std::current_exception();
    }
  });
  if (failure) std::rethrow_exception(failure);
}

void StretchResampleRows(const TImageData& src, int32_t srcX, int32_t srcY, int32_t srcWidth,
                         int32_t srcHeight, int32_t dstWidth, int32_t dstHeight, TSamplingFilterFunc filter,
                         float radius, bool wrapEdges,
                         const std::function<void(int32_t, const TColorFPRec*)>& sink) {
  // Unlike StretchResample, indexed formats are accepted here; the palette goes to GetFP and the
  // sink receives float colours.
  PImageFormatInfo info = FormatInfo(src.Format);
  RTL_ASSERT(info && !info->IsSpecial, "Filtered stretch needs an ordinary format");
  const Resampler rs(src, srcX, srcY, srcWidth, srcHeight, dstWidth, dstHeight, filter, radius, wrapEdges);
  if (rs.Empty()) return;
  // The sink sees the rows in order on the calling thread.
  rs.Band(0, dstHeight, sink);
}

namespace {
// An opaque N-byte pixel, so assignments and memcpy move whole pixels whatever the format.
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
  for (int32_t i = 0; i < dstWidth; ++i, acc += xStep)
    cols[static_cast<size_t>(i)] = srcX + static_cast<int32_t>(acc >> 16);
  const C* s = static_cast<const C*>(src.Bits);
  C* d = static_cast<C*>(dst.Bits);
  int64_t yAcc = 0;
  int32_t lastRow = -1;
  C* lastDst = nullptr;
  for (int32_t j = 0; j < dstHeight; ++j, yAcc += yStep) {
    const int32_t sy = srcY + static_cast<int32_t>(yAcc >> 16);
    C* drow = d + static_cast<int64_t>(dstY + j) * dst.Width + dstX;
    // Consecutive outputs that land on the same source row copy the previous destination row
    // instead of gathering again, unless it is the same memory.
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
  // Non-positive sizes do nothing, which also keeps the step divisions in NearestRows from
  // dividing by zero.
  if (dstWidth <= 0 || dstHeight <= 0 || srcWidth <= 0 || srcHeight <= 0) return;
  // Dispatches on pixel size to a copy loop specialised for 1, 2, 3, 4, 6, 8, 12 or 16 bytes; any
  // other size fails the assertion.
  switch (info->BytesPerPixel) {
// clang-format off
#define VM_NEAREST(N) \
  case N: NearestRows<N>(src, srcX, srcY, srcWidth, srcHeight, dst, dstX, dstY, dstWidth, dstHeight); break;
    VM_NEAREST(1) VM_NEAREST(2) VM_NEAREST(3) VM_NEAREST(4) VM_NEAREST(6) VM_NEAREST(8) VM_NEAREST(12) VM_NEAREST(16)
#undef VM_NEAREST
    default: RTL_ASSERT(false, "Unsupported pixel size");
    // clang-format on
  }
}

}  // namespace imaging
