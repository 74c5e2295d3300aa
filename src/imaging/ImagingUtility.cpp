/*
 * Low-level helpers for the imaging code: allocation that throws on failure, file-extension and
 * wildcard-mask matching, a float power, in-place byte-order swaps, a table-driven CRC-32, pattern
 * fills, mip-map and volume level counts, and rectangle clipping and fitting. The CRC table is
 * global and is built lazily by InitCrcTable, which CalcCrc32 calls itself, so callers need no
 * set-up order. The three clipping entry points each run one per-axis helper twice, once for X and
 * once for Y, and change their by-reference arguments in place.
 */
#include "imaging/ImagingUtility.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "rtl/Memory.h"
#include "rtl/RtlMath.h"
#include "rtl/SysUtils.h"

namespace imaging {

// Hands the block back to the same rtl allocator that AllocMem and AllocMemUncleared draw from.
void FreeMemNil(void* p) { rtl::FreeBlock(p); }

namespace {
// Shared by both public allocators so that a failed request surfaces as rtl::EOutOfMemory rather
// than as a null pointer; clear selects zero-filling.
void* Allocate(size_t size, bool clear) {
  void* p = rtl::AllocBlock(size, clear);
  if (!p) throw rtl::EOutOfMemory("Out of memory");
  return p;
}
}  // namespace

void* AllocMem(size_t size) { return Allocate(size, true); }

void* AllocMemUncleared(size_t size) { return Allocate(size, false); }

// The dot is stripped only when it leads, so a result of "png" stays "png" and an empty extension
// stays empty.
std::string GetFileExt(std::string_view fileName) {
  std::string ext = rtl::ExtractFileExt(fileName);
  if (ext == ".") return ext;
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  return ext;
}

namespace {
// Folds ASCII lower case to upper case by subtracting 32; every other byte, including non-ASCII,
// is returned unchanged.
inline char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Walks subject position i and mask position j together and returns whether the rest of the
// subject matches the rest of the mask; only a star causes backtracking.
bool MaskMatch(std::string_view s, size_t i, std::string_view m, size_t j, bool cs) {
  for (;;) {
    if (j == m.size()) return i == s.size();
    if (i == s.size()) {
      // The subject ran out: a rest of "*" and "?" matches nothing.
      for (size_t k = j; k < m.size(); ++k)
        if (m[k] != '*' && m[k] != '?') return false;
      return true;
    }
    char c = m[j];
    // A run of stars acts as one. A trailing star matches any remainder; otherwise every split
    // point from i to the end is tried, so "a*c" against "abbc" tests the tail "c" at positions 1
    // to 4.
    if (c == '*') {
      while (j < m.size() && m[j] == '*') ++j;
      if (j == m.size()) return true;
      for (size_t k = i; k <= s.size(); ++k)
        if (MaskMatch(s, k, m, j, cs)) return true;
      return false;
    }
    if (c == '?' || (cs ? c == s[i] : Fold(c) == Fold(s[i]))) {
      ++i;
      ++j;
      continue;
    }
    return false;
  }
}
}  // namespace

// An empty mask matches any subject, including an empty one.
bool StrMaskMatch(std::string_view subject, std::string_view mask, bool caseSensitive) {
  if (mask.empty()) return true;
  return MaskMatch(subject, 0, mask, 0, caseSensitive);
}

rtl::TFormatSettings GetFloatFormatSettings() { return rtl::TFormatSettings{'.', ','}; }

// Computed as exp(exponent * log(base)) in double. Exponent zero gives 1 for every base, and base
// zero with a positive exponent is answered up front without taking a logarithm.
float Pow(float base, float exponent) {
  if (exponent == 0.0f) return 1.0f;
  if (base == 0.0f && exponent > 0.0f) return 0.0f;
  return static_cast<float>(std::exp(static_cast<double>(exponent) * std::log(static_cast<double>(base))));
}

// count is the number of 2-byte units, not bytes: count 3 swaps bytes 0/1, 2/3 and 4/5. A count of
// zero or less leaves the data as it is.
void SwapEndianWords(void* p, int32_t count) {
  auto* w = static_cast<uint8_t*>(p);
  for (int32_t i = 0; i < count; ++i, w += 2) std::swap(w[0], w[1]);
}

// The copies through a local value allow unaligned buffers; each of the count 4-byte groups has
// its byte order reversed.
void SwapEndianLongWords(void* p, int32_t count) {
  auto* w = static_cast<uint8_t*>(p);
  for (int32_t i = 0; i < count; ++i, w += 4) {
    uint32_t v;
    std::memcpy(&v, w, 4);
    v = __builtin_bswap32(v);
    std::memcpy(w, &v, 4);
  }
}

namespace {
uint32_t gCrcTable[256];
}  // namespace

// Built once for the process: threads that each set up the library share it.
void InitCrcTable() {
  // A function-local static is initialised only once, even when several threads call at the same
  // time, so the table is filled a single time.
  static const bool built = [] {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      gCrcTable[n] = c;
    }
    return true;
  }();
  (void)built;
}

// crc is both input and output, so a checksum can be carried across several buffers by repeated
// calls; each byte updates the running value through one table lookup.
void CalcCrc32(uint32_t& crc, const void* data, int32_t size) {
  InitCrcTable();
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t c = crc;
  for (int32_t i = 0; i < size; ++i) c = gCrcTable[(c ^ p[i]) & 255] ^ (c >> 8);
  crc = c;
}

namespace {
// Writes value in width-byte copies, host byte order. For size 7 with width 4: whole is 4, one
// full copy, then the first 3 bytes of the value.
void FillPattern(void* data, int32_t size, const void* value, int width) {
  if (size <= 0) return;
  auto* p = static_cast<uint8_t*>(data);
  const auto* v = static_cast<const uint8_t*>(value);
  int32_t whole = size / width * width;
  for (int32_t i = 0; i < whole; i += width) std::memcpy(p + i, v, static_cast<size_t>(width));
  std::memcpy(p + whole, v, static_cast<size_t>(size - whole));
}
}  // namespace

void FillMemoryByte(void* data, int32_t size, uint8_t value) {
  if (size > 0) std::memset(data, value, static_cast<size_t>(size));
}
void FillMemoryWord(void* data, int32_t size, uint16_t value) { FillPattern(data, size, &value, 2); }
void FillMemoryLongWord(void* data, int32_t size, uint32_t value) { FillPattern(data, size, &value, 4); }

// Halves each side with a floor of 1 until both reach 1, counting the starting level. For 8x2:
// 8x2, 4x1, 2x1, 1x1 gives 4. Any non-positive side gives 0.
int32_t GetNumMipMapLevels(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  int32_t n = 1;
  while (width > 1 || height > 1) {
    width = rtl::Max(width / 2, 1);
    height = rtl::Max(height / 2, 1);
    ++n;
  }
  return n;
}

// Sums the depth of each level, halving with a floor of 1: depth 8 with 4 levels gives 8+4+2+1 =
// 15, and depth 2 with 4 levels gives 2+1+1+1 = 5.
int32_t GetVolumeLevelCount(int32_t depth, int32_t mipMaps) {
  int32_t r = depth;
  for (int32_t level = 1; level < mipMaps; ++level) r += rtl::Max(depth >> level, 1);
  return r;
}

namespace {
// Positions and sizes come from files: the clipping works in 64 bits and hands back values that
// fit again (a size of 0 or less means nothing is left).
int32_t Fit32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Trims the start up to lo, then the end down to hi. Example p=-3, s=10, lo=0, hi=5: s becomes 7
// and p becomes 0, then s is cut to 5.
void ClipAxis(int32_t& p, int32_t& s, int32_t lo, int32_t hi) {
  int64_t P = p, S = s;
  if (P < lo) {
    S -= lo - P;
    P = lo;
  }
  if (P + S > hi) S = std::max<int64_t>(int64_t{hi} - P, 0);
  p = Fit32(P);
  s = Fit32(S);
}

// Clipping the destination moves the source by the same amount, and the reverse. Example src=2,
// size=10, dst=-4, extent=8, lo=0: size 6, src 6, dst 0, then the extent cuts size to 2.
void CopyAxis(int32_t& src, int32_t& size, int32_t& dst, int32_t extent, int32_t lo, int32_t hi) {
  int64_t S = src, N = size, D = dst;
  if (D < lo) {
    const int64_t d = lo - D;
    N -= d;
    S += d;
    D = lo;
  }
  if (S < 0) {
    N += S;
    D -= S;
    S = 0;
  }
  if (S + N > extent) N = extent - S;
  if (D + N > hi) N = hi - D;
  src = Fit32(S);
  size = Fit32(N);
  dst = Fit32(D);
}

// Like CopyAxis, except that the source and destination are shifted by amounts scaled by their
// size ratio. Zero or negative sizes return with nothing changed.
void StretchAxis(int32_t& src, int32_t& srcSize, int32_t& dst, int32_t& dstSize, int32_t extent, int32_t lo,
                 int32_t hi) {
  if (srcSize <= 0 || dstSize <= 0) return;
  // Taken before any trimming, so both the left and the top cuts use the original ratio.
  const float scale = static_cast<float>(dstSize) / static_cast<float>(srcSize);
  if (dst < lo) {
    int32_t d = lo - dst;
    dstSize -= d;
    // Destination pixels cut off map back to source pixels through the scale. With srcSize 10 and
    // dstSize 20 (scale 2), dst=-4 gives d=4, ds=2: src +2, srcSize 8, dstSize 16.
    int32_t ds = static_cast<int32_t>(rtl::Round(static_cast<double>(d) / static_cast<double>(scale)));
    src += ds;
    srcSize -= ds;
    dst = lo;
  }
  if (src < 0) {
    srcSize += src;
    int32_t dd = static_cast<int32_t>(rtl::Round(static_cast<double>(src) * static_cast<double>(scale)));
    dst -= dd;
    dstSize += dd;
    src = 0;
  }
  // The right and bottom cuts shrink the other side in proportion to the part kept, rather than
  // through scale.
  if (src + srcSize > extent) {
    int32_t old = srcSize;
    srcSize = extent - src;
    if (old != 0)
      dstSize = static_cast<int32_t>(
          rtl::Round(static_cast<double>(srcSize) / static_cast<double>(old) * static_cast<double>(dstSize)));
  }
  if (dst + dstSize > hi) {
    int32_t old = dstSize;
    dstSize = hi - dst;
    if (old != 0)
      srcSize = static_cast<int32_t>(
          rtl::Round(static_cast<double>(dstSize) / static_cast<double>(old) * static_cast<double>(srcSize)));
  }
}
}  // namespace

void ClipRectBounds(int32_t& x, int32_t& y, int32_t& width, int32_t& height, const TRect& clip) {
  ClipAxis(x, width, clip.Left, clip.Right);
  ClipAxis(y, height, clip.Top, clip.Bottom);
}

void ClipCopyBounds(int32_t& srcX, int32_t& srcY, int32_t& width, int32_t& height, int32_t& dstX,
                    int32_t& dstY, int32_t srcImageWidth, int32_t srcImageHeight, const TRect& dstClip) {
  CopyAxis(srcX, width, dstX, srcImageWidth, dstClip.Left, dstClip.Right);
  CopyAxis(srcY, height, dstY, srcImageHeight, dstClip.Top, dstClip.Bottom);
}

void ClipStretchBounds(int32_t& srcX, int32_t& srcY, int32_t& srcWidth, int32_t& srcHeight, int32_t& dstX,
                       int32_t& dstY, int32_t& dstWidth, int32_t& dstHeight, int32_t srcImageWidth,
                       int32_t srcImageHeight, const TRect& dstClip) {
  StretchAxis(srcX, srcWidth, dstX, dstWidth, srcImageWidth, dstClip.Left, dstClip.Right);
  StretchAxis(srcY, srcHeight, dstY, dstHeight, srcImageHeight, dstClip.Top, dstClip.Bottom);
}

// Aspect-preserving fit centred in bounds, which may enlarge as well as shrink. Products are taken
// in 64 bits.
TRect FitRectInRect(const TRect& source, const TRect& bounds) {
  const int64_t sw = source.Right - source.Left, sh = source.Bottom - source.Top;
  const int64_t bw = bounds.Right - bounds.Left, bh = bounds.Bottom - bounds.Top;
  TRect r{bounds.Left, bounds.Top, bounds.Left, bounds.Top};
  if (sw <= 0 || sh <= 0) return r;  // nothing to fit; avoids a division by zero
  // Compares the aspect ratios without dividing. Source 200x100 in bounds 100x100: 10000 <= 20000,
  // so the width fills, h = 50, the top is 25 and the result is {0,25,100,75}.
  if (sh * bw <= sw * bh) {
    int32_t h = static_cast<int32_t>(sh * bw / sw);
    r.Left = bounds.Left;
    r.Right = bounds.Right;
    r.Top = bounds.Top + static_cast<int32_t>((bh - h) / 2);
    r.Bottom = r.Top + h;
  } else {
    int32_t w = static_cast<int32_t>(sw * bh / sh);
    r.Top = bounds.Top;
    r.Bottom = bounds.Bottom;
    r.Left = bounds.Left + static_cast<int32_t>((bw - w) / 2);
    r.Right = r.Left + w;
  }
  return r;
}

// Fits at the origin and keeps only the size: 20x10 within 100x100 gives 100x50.
TSize ScaleSizeToFit(const TSize& current, const TSize& maxSize) {
  TRect r = FitRectInRect(TRect{0, 0, current.cx, current.cy}, TRect{0, 0, maxSize.cx, maxSize.cy});
  return TSize{r.Right - r.Left, r.Bottom - r.Top};
}

}  // namespace imaging
