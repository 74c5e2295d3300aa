/*
 * Draws a source rectangle of a 32-bit bitmap into a target rectangle, clipped and combined by a
 * draw mode. The nearest resampler picks one source pixel per target pixel. The linear, draft and
 * kernel resamplers build one table of fixed-point taps per axis with BuildAxis and run
 * RunSeparable: a vertical pass sums the tapped source rows into a 16-bit row T, and a horizontal
 * pass sums T into output pixels. Every resampler calls Prepare first, which clips, finds the
 * usable source range, copies a source that is also the target and picks the combiner. The rows
 * are then split over threads by detail::ParallelFor, using an estimate of the work.
 */
#include "GR32_Resamplers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "GR32_Combine.h"
#include "GR32_Parallel.h"
#include "rtl/Exceptions.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace gr32 {

// --- kernels -------------------------------------------------------------------------------

TCustomKernel::~TCustomKernel() = default;
TCustomResampler::~TCustomResampler() = default;

// Weight 1 for |x| up to 0.5, else 0; with a width of 0.5, an enlargement gives each output about
// one source pixel.
double TBoxKernel::Filter(double x) const { return std::fabs(x) <= 0.5 ? 1.0 : 0.0; }
double TBoxKernel::GetWidth() const { return 0.5; }

// A tent: 1 at x = 0, falling to 0 at |x| = 1, so each output blends its two nearest source
// pixels.
double TLinearKernel::Filter(double x) const {
  x = std::fabs(x);
  return x < 1 ? 1 - x : 0;
}
double TLinearKernel::GetWidth() const { return 1; }

// A raised cosine: 1 at x = 0, 0.5 at |x| = 0.5, 0 at |x| = 1.
double TCosineKernel::Filter(double x) const {
  x = std::fabs(x);
  return x < 1 ? (std::cos(std::numbers::pi * x) + 1) / 2 : 0;
}
double TCosineKernel::GetWidth() const { return 1; }

// A cubic B-spline: 2/3 at x = 0 and 1/6 at |x| = 1. It is positive everywhere inside its width,
// so it smooths and never overshoots.
double TSplineKernel::Filter(double x) const {
  x = std::fabs(x);
  if (x < 1) return 2.0 / 3 - x * x + x * x * x / 2;
  if (x < 2) {
    double t = 2 - x;
    return t * t * t / 6;
  }
  return 0;
}
double TSplineKernel::GetWidth() const { return 2; }

// A cubic with B = C = 1/3. At x = 0 it gives (6 - 2/3) / 6, about 0.89, and it has small negative
// lobes between 1 and 2.
double TMitchellKernel::Filter(double x) const {
  constexpr double B = 1.0 / 3, C = 1.0 / 3;
  x = std::fabs(x);
  double x2 = x * x, x3 = x2 * x;
  if (x < 1) return ((12 - 9 * B - 6 * C) * x3 + (-18 + 12 * B + 6 * C) * x2 + (6 - 2 * B)) / 6;
  if (x < 2)
    return ((-B - 6 * C) * x3 + (6 * B + 30 * C) * x2 + (-12 * B - 48 * C) * x + (8 * B + 24 * C)) / 6;
  return 0;
}
double TMitchellKernel::GetWidth() const { return 2; }

double TLanczosKernel::Filter(double x) const {
  constexpr double kRadius = 3;
  x = std::fabs(x);
  // The formula would divide zero by zero at x = 0, whose limit is 1.
  if (x < 1e-12) return 1;
  if (x >= kRadius) return 0;
  double px = std::numbers::pi * x;
  return kRadius * std::sin(px) * std::sin(px / kRadius) / (px * px);
}
double TLanczosKernel::GetWidth() const { return 3; }

// --- weights -------------------------------------------------------------------------------

namespace {

using detail::Combiner;

// Each output's weights are made to sum to exactly kOne (2^14). A weight above kOne, next to
// negative lobes, still fits int16_t up to 32767.
constexpr int kOne = 1 << 14;  // fixed-point weight of 1

// The taps of one axis for a run of output pixels. Source indices are relative to the source
// rectangle's start.
struct Axis {
  // Entries are per output pixel: the first source index, the number of taps and where its taps
  // start in `weights`.
  std::vector<int32_t> start, count, offset;
  std::vector<int16_t> weights;
  int lo = INT32_MAX, hi = INT32_MIN;  // source range used
  bool singleTaps = true;              // every output is one source pixel at full weight
};

// How the weights of output i are found: raw weights for source indices j0, j0+1, ...
using RawWeights = void (*)(const void* ctx, int64_t i, int& j0, std::vector<double>& w);

// Builds the taps for outputs first to last - 1, counted from the start of the target rectangle.
// clampLo and clampHi are the usable source indices, counted from the start of the source
// rectangle.
Axis BuildAxis(int64_t first, int64_t last, int clampLo, int clampHi, RawWeights raw, const void* ctx) {
  Axis a;
  std::vector<double> w, folded;
  for (int64_t i = first; i < last; ++i) {
    w.clear();
    int j0 = 0;
    raw(ctx, i, j0, w);
    // Pixels beyond the edges repeat the edge: their weights go to the edge pixel.
    int lo = std::clamp(j0, clampLo, clampHi), hi = std::clamp(j0 + int(w.size()) - 1, clampLo, clampHi);
    folded.assign(size_t(hi - lo + 1), 0.0);
    double sum = 0;
    for (size_t k = 0; k < w.size(); ++k) {
      folded[size_t(std::clamp(j0 + int(k), clampLo, clampHi) - lo)] += w[k];
      sum += w[k];
    }
    std::vector<int32_t> q(folded.size());
    // Weights summing to about zero cannot be normalised, so the middle tap gets full weight.
    if (std::fabs(sum) < 1e-12) {
      std::fill(q.begin(), q.end(), 0);
      q[q.size() / 2] = kOne;
    } else {
      int32_t total = 0;
      size_t big = 0;
      for (size_t k = 0; k < folded.size(); ++k) {
        q[k] = int32_t(std::lround(folded[k] / sum * kOne));
        total += q[k];
        if (std::fabs(folded[k]) > std::fabs(folded[big])) big = k;
      }
      // The rounding remainder goes to the largest tap, so the sum is exactly kOne and a flat area
      // keeps its value.
      q[big] += kOne - total;
    }
    // Zero taps at either end are dropped, but at least one tap is kept.
    size_t b = 0, e = q.size();
    while (b + 1 < e && q[b] == 0) ++b;
    while (e > b + 1 && q[e - 1] == 0) --e;
    a.start.push_back(lo + int(b));
    a.count.push_back(int(e - b));
    a.offset.push_back(int(a.weights.size()));
    for (size_t k = b; k < e; ++k) a.weights.push_back(int16_t(q[k]));
    a.lo = std::min(a.lo, lo + int(b));
    a.hi = std::max(a.hi, lo + int(e) - 1);
    // A single full-weight tap for every output lets HorizontalPass just copy and round.
    if (e - b != 1 || q[b] != kOne) a.singleTaps = false;
  }
  return a;
}

struct Mapping {
  int64_t srcLen, dstLen;
  // The source position of output i's centre. Example: srcLen 4 and dstLen 2 give 0.5 for i = 0,
  // halfway between source pixels 0 and 1.
  double Centre(int64_t i) const { return (double(i) + 0.5) * double(srcLen) / double(dstLen) - 0.5; }
  double Scale() const { return double(srcLen) / double(dstLen); }
};

struct KernelCtx {
  Mapping map;
  const TCustomKernel* kernel;  // null: the tent of the linear resampler
};

double Tent(double x) {
  x = std::fabs(x);
  return x < 1 ? 1 - x : 0;
}

void KernelRaw(const void* p, int64_t i, int& j0, std::vector<double>& w) {
  auto& k = *static_cast<const KernelCtx*>(p);
  double c = k.map.Centre(i);
  // When reducing, the kernel is stretched by the scale so each output covers its whole source
  // footprint; an enlargement uses the kernel at its own width.
  double fscale = std::max(1.0, k.map.Scale());
  double radius = (k.kernel ? k.kernel->GetWidth() : 1.0) * fscale;
  // Example: the tent at scale 2 with c = 0.5 has radius 2, j0 = -1 and j1 = 2. Then x = -0.75,
  // -0.25, 0.25, 0.75 gives the weights 0.25, 0.75, 0.75, 0.25.
  j0 = int(std::ceil(c - radius));
  int j1 = int(std::floor(c + radius));
  // Keeps at least one tap.
  if (j1 < j0) j1 = j0;
  for (int j = j0; j <= j1; ++j) {
    double x = (j - c) / fscale;
    w.push_back(k.kernel ? k.kernel->Filter(x) : Tent(x));
  }
}

void BoxRaw(const void* p, int64_t i, int& j0, std::vector<double>& w) {
  auto& m = *static_cast<const Mapping*>(p);
  // Output i averages source [a, b) with equal weights. Example: 10 source pixels into 3 give
  // [0,3), [3,6) and [6,10). The guard keeps at least one tap.
  int64_t a = i * m.srcLen / m.dstLen, b = (i + 1) * m.srcLen / m.dstLen;
  if (b <= a) b = a + 1;
  j0 = int(a);
  w.assign(size_t(b - a), 1.0);
}

// --- the separable pass --------------------------------------------------------------------

#if defined(__x86_64__)
// 32 bytes a step where the processor has AVX2; the same sums as the SSE2 path below.
__attribute__((target("avx2"))) int VerticalPassAvx2(const uint8_t* const* rows, const int16_t* w, int n,
                                                     int bytes, int16_t* t) {
  // The same sums as the SSE2 loop, 32 bytes per step, returning the bytes done; VerticalPass
  // finishes the rest.
  const __m256i zero = _mm256_setzero_si256(), round = _mm256_set1_epi32(128);
  int i = 0;
  for (; i + 32 <= bytes; i += 32) {
    __m256i acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
    // Two rows at a time: their bytes are interleaved so that one madd gives w[k]*a + w[k+1]*b per
    // byte. A last odd row is paired with zeros and a zero weight.
    for (int k = 0; k < n; k += 2) {
      bool pair = k + 1 < n;
      __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + i));
      __m256i b = pair ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k + 1] + i)) : zero;
      __m256i wp = _mm256_set1_epi32(
          int32_t(uint32_t(uint16_t(w[k])) | (pair ? uint32_t(uint16_t(w[k + 1])) << 16 : 0u)));
      __m256i alo = _mm256_unpacklo_epi8(a, zero), ahi = _mm256_unpackhi_epi8(a, zero);
      __m256i blo = _mm256_unpacklo_epi8(b, zero), bhi = _mm256_unpackhi_epi8(b, zero);
      acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_unpacklo_epi16(alo, blo), wp));
      acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(_mm256_unpackhi_epi16(alo, blo), wp));
      acc2 = _mm256_add_epi32(acc2, _mm256_madd_epi16(_mm256_unpacklo_epi16(ahi, bhi), wp));
      acc3 = _mm256_add_epi32(acc3, _mm256_madd_epi16(_mm256_unpackhi_epi16(ahi, bhi), wp));
    }
    // Weights of 2^14 times bytes, rounded and shifted by 8, leave 2^6 per level; 255 becomes
    // 16320, inside int16.
    acc0 = _mm256_srai_epi32(_mm256_add_epi32(acc0, round), 8);
    acc1 = _mm256_srai_epi32(_mm256_add_epi32(acc1, round), 8);
    acc2 = _mm256_srai_epi32(_mm256_add_epi32(acc2, round), 8);
    acc3 = _mm256_srai_epi32(_mm256_add_epi32(acc3, round), 8);
    // Lane by lane: r0 holds bytes 0-7 and 16-23, r1 bytes 8-15 and 24-31.
    __m256i r0 = _mm256_packs_epi32(acc0, acc1), r1 = _mm256_packs_epi32(acc2, acc3);
    // packs works within 128-bit lanes, so these two permutes put the sixteen-bit results back
    // into byte order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(t + i), _mm256_permute2x128_si256(r0, r1, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(t + i + 16), _mm256_permute2x128_si256(r0, r1, 0x31));
  }
  return i;
}

bool HasAvx2() {
  // The processor is asked once; later calls reuse the answer.
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// Vertical: T = sum of w[k] * rows[k][i] at 2^6 per level, for `bytes` bytes.
void VerticalPass(const uint8_t* const* rows, const int16_t* w, int n, int bytes, int16_t* t) {
  int i = 0;
  // A single full-weight tap is the shift alone, which equals (v * kOne + 128) >> 8.
  if (n == 1 && w[0] == kOne) {
    for (; i < bytes; ++i) t[i] = int16_t(rows[0][i] << 6);
    return;
  }
#if defined(__x86_64__)
  if (HasAvx2()) i = VerticalPassAvx2(rows, w, n, bytes, t);
#endif
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi32(128);
  for (; i + 16 <= bytes; i += 16) {
    __m128i acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
    int k = 0;
    for (; k + 1 < n; k += 2) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + i));
      __m128i wp = _mm_set1_epi32(int32_t(uint32_t(uint16_t(w[k])) | (uint32_t(uint16_t(w[k + 1])) << 16)));
      __m128i alo = _mm_unpacklo_epi8(a, zero), ahi = _mm_unpackhi_epi8(a, zero);
      __m128i blo = _mm_unpacklo_epi8(b, zero), bhi = _mm_unpackhi_epi8(b, zero);
      acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi16(alo, blo), wp));
      acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi16(alo, blo), wp));
      acc2 = _mm_add_epi32(acc2, _mm_madd_epi16(_mm_unpacklo_epi16(ahi, bhi), wp));
      acc3 = _mm_add_epi32(acc3, _mm_madd_epi16(_mm_unpackhi_epi16(ahi, bhi), wp));
    }
    // The last row of an odd count, with its weight alone.
    if (k < n) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i));
      __m128i wp = _mm_set1_epi32(int32_t(uint16_t(w[k])));
      __m128i alo = _mm_unpacklo_epi8(a, zero), ahi = _mm_unpackhi_epi8(a, zero);
      acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi16(alo, zero), wp));
      acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi16(alo, zero), wp));
      acc2 = _mm_add_epi32(acc2, _mm_madd_epi16(_mm_unpacklo_epi16(ahi, zero), wp));
      acc3 = _mm_add_epi32(acc3, _mm_madd_epi16(_mm_unpackhi_epi16(ahi, zero), wp));
    }
    acc0 = _mm_srai_epi32(_mm_add_epi32(acc0, round), 8);
    acc1 = _mm_srai_epi32(_mm_add_epi32(acc1, round), 8);
    acc2 = _mm_srai_epi32(_mm_add_epi32(acc2, round), 8);
    acc3 = _mm_srai_epi32(_mm_add_epi32(acc3, round), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t + i), _mm_packs_epi32(acc0, acc1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t + i + 8), _mm_packs_epi32(acc2, acc3));
  }
#endif
  for (; i < bytes; ++i) {
    int32_t acc = 0;
    for (int k = 0; k < n; ++k) acc += w[k] * rows[k][i];
    // Saturates like the vector packs do, so both paths give the same values.
    t[i] = int16_t(std::clamp((acc + 128) >> 8, -32768, 32767));
  }
}

// Horizontal: one output pixel per entry of the axis, from T (which starts at source pixel lo).
void HorizontalPass(const int16_t* t, const Axis& ax, int lo, uint32_t* out) {
  size_t n = ax.start.size();
  // T holds 2^6 per level, so each channel is rounded back to a byte with (v + 32) >> 6.
  if (ax.singleTaps) {
    for (size_t x = 0; x < n; ++x) {
      // T holds 4 int16 values per source pixel, starting at source pixel lo.
      const int16_t* p = t + size_t(ax.start[x] - lo) * 4;
      uint32_t px = 0;
      for (int c = 0; c < 4; ++c) px |= uint32_t(std::clamp((p[c] + 32) >> 6, 0, 255)) << (8 * c);
      out[x] = px;
    }
    return;
  }
  for (size_t x = 0; x < n; ++x) {
    const int16_t* p = t + size_t(ax.start[x] - lo) * 4;
    const int16_t* w = ax.weights.data() + ax.offset[x];
    int cnt = ax.count[x];
#if defined(__SSE2__)
    __m128i acc = _mm_setzero_si128();
    int k = 0;
    for (; k + 1 < cnt; k += 2) {
      // Loads pixels k and k+1 and interleaves their channels, so that madd gives w[k]*p_k +
      // w[k+1]*p_{k+1} for each channel.
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * k));
      __m128i pair = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));
      __m128i wp = _mm_set1_epi32(int32_t(uint32_t(uint16_t(w[k])) | (uint32_t(uint16_t(w[k + 1])) << 16)));
      acc = _mm_add_epi32(acc, _mm_madd_epi16(pair, wp));
    }
    if (k < cnt) {
      // A last odd tap: only pixel k's 8 bytes are loaded.
      __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 4 * k));
      __m128i wp = _mm_set1_epi32(int32_t(uint16_t(w[k])));
      acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi16(v, _mm_setzero_si128()), wp));
    }
    // T at 2^6 per level times weights of 2^14 gives 2^20 per level; this rounds and shifts it
    // back.
    acc = _mm_srai_epi32(_mm_add_epi32(acc, _mm_set1_epi32(1 << 19)), 20);
    // The signed pack and then the unsigned pack clamp each channel to 0..255, as the scalar path
    // below does.
    __m128i packed = _mm_packus_epi16(_mm_packs_epi32(acc, acc), _mm_setzero_si128());
    out[x] = uint32_t(_mm_cvtsi128_si32(packed));
#else
    int32_t acc[4] = {0, 0, 0, 0};
    for (int k = 0; k < cnt; ++k)
      for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[4 * k + c];
    uint32_t px = 0;
    for (int c = 0; c < 4; ++c) px |= uint32_t(std::clamp((acc[c] + (1 << 19)) >> 20, 0, 255)) << (8 * c);
    out[x] = px;
#endif
  }
}

// What the resamplers share: the clipped target, the source's usable range and the combiner.
struct Job {
  // dstRect and srcRect define the mapping, while clip limits which target pixels are written.
  TRect dstRect, clip;      // clip: absolute target pixels to write
  TRect srcRect;            // as given (the mapping)
  int clampLeft, clampTop;  // usable source range relative to srcRect
  int clampRight, clampBottom;
  const TBitmap32* src;
  TBitmap32* dst;
  std::unique_ptr<TBitmap32> copy;  // the source when it is the target
  Combiner combine;
};

bool Prepare(Job& job, TBitmap32& dst, const TRect& dstRect, const TRect& dstClip, const TBitmap32& src,
             const TRect& srcRect, TDrawMode op, const TPixelCombineEvent& cb) {
  // False means there is nothing to draw, and the resampler returns without touching the target.
  if (dstRect.IsEmpty() || srcRect.IsEmpty() || src.Empty() || dst.Empty()) return false;
  TRect clip, usable;
  // clip is the intersection of dstClip, the target's bounds and dstRect.
  if (!rtl::IntersectRect(clip, dstClip, dst.BoundsRect())) return false;
  if (!rtl::IntersectRect(clip, clip, dstRect)) return false;
  if (!rtl::IntersectRect(usable, srcRect, src.BoundsRect())) return false;
  job.dstRect = dstRect;
  job.clip = clip;
  job.srcRect = srcRect;
  // Example: srcRect.Left = -2 over a source starting at 0 gives clampLeft = 2, so taps left of it
  // repeat source column 0.
  job.clampLeft = usable.Left - srcRect.Left;
  job.clampRight = usable.Right - 1 - srcRect.Left;
  job.clampTop = usable.Top - srcRect.Top;
  job.clampBottom = usable.Bottom - 1 - srcRect.Top;
  job.dst = &dst;
  job.src = &src;
  // The source is copied when it is the target, so that rows already written are never read back
  // as source.
  if (&src == &dst) {
    job.copy = std::make_unique<TBitmap32>();
    job.copy->Assign(&src);
    job.src = job.copy.get();
  }
  job.combine = Combiner::Of(src, op, cb);
  // Canvas painting ends here, before the pixels are read from several threads.
  (void)job.src->ScanLine(0);
  (void)dst.ScanLine(0);
  return true;
}

// Each axis must have been built for job.clip; ay has one entry per clip row.
void RunSeparable(Job& job, const Axis& ax, const Axis& ay) {
  const TBitmap32& src = *job.src;
  TBitmap32& dst = *job.dst;
  int nOut = job.clip.Width(), nRows = job.clip.Height();
  // T covers source columns ax.lo to ax.hi of each tapped row, the only columns any output uses.
  int lo = ax.lo, cols = ax.hi - ax.lo + 1;
  const TColor32* srcBits = src.Bits();
  TColor32* dstBits = dst.Bits();
  int srcW = src.Width(), dstW = dst.Width();
  double tapsV = double(ay.weights.size()) / std::max<size_t>(1, ay.start.size());
  double tapsH = double(ax.weights.size()) / std::max<size_t>(1, ax.start.size());
  // A channel times a tap costs about an eighth of a nanosecond in the vector loops.
  int64_t work = int64_t(double(nRows) * (cols * tapsV + nOut * tapsH)) * 4 / 8;
  detail::ParallelFor(nRows, work, [&](int r0, int r1) {
    // Each piece has its own buffers, so threads share only the read-only source and disjoint
    // target rows.
    std::vector<int16_t> t(size_t(cols) * 4 + 8);
    std::vector<uint32_t> out(static_cast<size_t>(nOut));
    std::vector<const uint8_t*> rows;
    for (int r = r0; r < r1; ++r) {
      int n = ay.count[size_t(r)];
      const int16_t* w = ay.weights.data() + ay.offset[size_t(r)];
      rows.resize(size_t(n));
      for (int k = 0; k < n; ++k) {
        // ay.start is relative to srcRect, so the absolute source row adds srcRect.Top.
        int sy = job.srcRect.Top + ay.start[size_t(r)] + k;
        rows[size_t(k)] =
            reinterpret_cast<const uint8_t*>(srcBits + size_t(sy) * srcW + job.srcRect.Left + lo);
      }
      VerticalPass(rows.data(), w, n, cols * 4, t.data());
      TColor32* target = dstBits + size_t(job.clip.Top + r) * dstW + job.clip.Left;
      // An opaque draw writes straight into the target; other modes go through `out` and the
      // combiner.
      if (job.combine.op == dmOpaque) {
        HorizontalPass(t.data(), ax, lo, target);
      } else {
        HorizontalPass(t.data(), ax, lo, out.data());
        job.combine.Row(target, out.data(), nOut);
      }
    }
  });
  // Called once, after every piece has finished.
  dst.Changed();
}

// Only the clip's columns or rows get taps, indexed from the target rectangle's start so the
// mapping ignores the clip.
Axis KernelAxis(const Job& job, bool horizontal, const TCustomKernel* kernel) {
  KernelCtx ctx;
  if (horizontal) {
    ctx.map = {job.srcRect.Width(), job.dstRect.Width()};
    ctx.kernel = kernel;
    return BuildAxis(job.clip.Left - job.dstRect.Left, job.clip.Right - job.dstRect.Left, job.clampLeft,
                     job.clampRight, KernelRaw, &ctx);
  }
  ctx.map = {job.srcRect.Height(), job.dstRect.Height()};
  ctx.kernel = kernel;
  return BuildAxis(job.clip.Top - job.dstRect.Top, job.clip.Bottom - job.dstRect.Top, job.clampTop,
                   job.clampBottom, KernelRaw, &ctx);
}

Axis BoxAxis(const Job& job, bool horizontal) {
  Mapping m = horizontal ? Mapping{job.srcRect.Width(), job.dstRect.Width()}
                         : Mapping{job.srcRect.Height(), job.dstRect.Height()};
  if (horizontal)
    return BuildAxis(job.clip.Left - job.dstRect.Left, job.clip.Right - job.dstRect.Left, job.clampLeft,
                     job.clampRight, BoxRaw, &m);
  return BuildAxis(job.clip.Top - job.dstRect.Top, job.clip.Bottom - job.dstRect.Top, job.clampTop,
                   job.clampBottom, BoxRaw, &m);
}

}  // namespace

// --- resamplers ----------------------------------------------------------------------------

void TNearestResampler::Resample(TBitmap32& dst, const TRect& dstRect, const TRect& dstClip,
                                 const TBitmap32& src, const TRect& srcRect, TDrawMode combineOp,
                                 const TPixelCombineEvent& combineCallBack) const {
  Job job;
  if (!Prepare(job, dst, dstRect, dstClip, src, srcRect, combineOp, combineCallBack)) return;
  // Each source index is the floor of the mapped centre, (2i+1)*sw / (2*dw). Example: sw = 3 and
  // dw = 2 pick columns 0 and 2.
  int64_t sw = srcRect.Width(), sh = srcRect.Height(), dw = dstRect.Width(), dh = dstRect.Height();
  // The source column of each target column is found once and shared by every row.
  std::vector<int> ix(static_cast<size_t>(job.clip.Width()));
  for (int x = job.clip.Left; x < job.clip.Right; ++x) {
    int64_t i = x - dstRect.Left;
    ix[size_t(x - job.clip.Left)] =
        srcRect.Left + std::clamp(int(((2 * i + 1) * sw) / (2 * dw)), job.clampLeft, job.clampRight);
  }
  const TBitmap32& s = *job.src;
  const TColor32* srcBits = s.Bits();
  TColor32* dstBits = dst.Bits();
  int nOut = job.clip.Width();
  // A pixel picked from a source row costs about two nanoseconds (the rows are far apart).
  detail::ParallelFor(job.clip.Height(), int64_t(job.clip.Height()) * nOut * 2, [&](int r0, int r1) {
    std::vector<uint32_t> out(static_cast<size_t>(nOut));
    for (int r = r0; r < r1; ++r) {
      int64_t j = job.clip.Top + r - dstRect.Top;
      int sy = srcRect.Top + std::clamp(int(((2 * j + 1) * sh) / (2 * dh)), job.clampTop, job.clampBottom);
      const TColor32* row = srcBits + size_t(sy) * s.Width();
      TColor32* target = dstBits + size_t(job.clip.Top + r) * dst.Width() + job.clip.Left;
      // An opaque draw copies pixels straight into the target row.
      uint32_t* o = job.combine.op == dmOpaque ? target : out.data();
      for (int x = 0; x < nOut; ++x) o[x] = row[ix[size_t(x)]];
      if (o != target) job.combine.Row(target, out.data(), nOut);
    }
  });
  dst.Changed();
}

void TLinearResampler::Resample(TBitmap32& dst, const TRect& dstRect, const TRect& dstClip,
                                const TBitmap32& src, const TRect& srcRect, TDrawMode combineOp,
                                const TPixelCombineEvent& combineCallBack) const {
  Job job;
  if (!Prepare(job, dst, dstRect, dstClip, src, srcRect, combineOp, combineCallBack)) return;
  // A null kernel makes KernelRaw use the tent.
  RunSeparable(job, KernelAxis(job, true, nullptr), KernelAxis(job, false, nullptr));
}

void TDraftResampler::Resample(TBitmap32& dst, const TRect& dstRect, const TRect& dstClip,
                               const TBitmap32& src, const TRect& srcRect, TDrawMode combineOp,
                               const TPixelCombineEvent& combineCallBack) const {
  // A box average only when the picture shrinks or keeps its size on both axes; otherwise the
  // linear resampler draws it.
  bool reduces = dstRect.Width() <= srcRect.Width() && dstRect.Height() <= srcRect.Height();
  if (!reduces) {
    TLinearResampler::Resample(dst, dstRect, dstClip, src, srcRect, combineOp, combineCallBack);
    return;
  }
  Job job;
  if (!Prepare(job, dst, dstRect, dstClip, src, srcRect, combineOp, combineCallBack)) return;
  RunSeparable(job, BoxAxis(job, true), BoxAxis(job, false));
}

// Without an explicit kernel, the box kernel is used.
TKernelResampler::TKernelResampler() : FKernel(std::make_unique<TBoxKernel>()) {}

TKernelResampler::TKernelResampler(std::unique_ptr<TCustomKernel> kernel) : FKernel(std::move(kernel)) {
  RTL_ASSERT(FKernel != nullptr, "a kernel resampler needs a kernel");
}

std::unique_ptr<TCustomResampler> TKernelResampler::Clone() const {
  // The copy gets its own clone of the kernel, so the two resamplers share no kernel.
  return std::make_unique<TKernelResampler>(FKernel->Clone());
}

void TKernelResampler::SetKernel(std::unique_ptr<TCustomKernel> kernel) {
  RTL_ASSERT(kernel != nullptr, "a kernel resampler needs a kernel");
  FKernel = std::move(kernel);
}

void TKernelResampler::Resample(TBitmap32& dst, const TRect& dstRect, const TRect& dstClip,
                                const TBitmap32& src, const TRect& srcRect, TDrawMode combineOp,
                                const TPixelCombineEvent& combineCallBack) const {
  Job job;
  if (!Prepare(job, dst, dstRect, dstClip, src, srcRect, combineOp, combineCallBack)) return;
  RunSeparable(job, KernelAxis(job, true, FKernel.get()), KernelAxis(job, false, FKernel.get()));
}

void StretchTransfer(TBitmap32& dst, const TRect& dstRect, const TRect& dstClip, const TBitmap32& src,
                     const TRect& srcRect, const TCustomResampler& resampler, TDrawMode combineOp,
                     const TPixelCombineEvent& combineCallBack) {
  // Everything the resampler does, including clipping and combining, happens inside its Resample.
  resampler.Resample(dst, dstRect, dstClip, src, srcRect, combineOp, combineCallBack);
}

}  // namespace gr32
