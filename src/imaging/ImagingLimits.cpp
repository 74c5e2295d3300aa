#include "imaging/ImagingLimits.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include "imaging/Imaging.h"
#include "rtl/Format.h"

namespace imaging {

namespace {
std::atomic<int64_t> gMaxImagePixels{kDefaultMaxImagePixels};
constexpr int64_t kTruncationFactor = 8, kAlwaysAllowed = 64 * 1024;
}  // namespace

int64_t GetMaxImagePixels() { return gMaxImagePixels.load(std::memory_order_relaxed); }

int64_t GetMaxLoadBytes() { return MulClamped(GetMaxImagePixels(), 4); }

int64_t GetFrameCostBytes() { return std::min<int64_t>(4096, GetMaxLoadBytes() >> 18); }

void SetMaxImagePixels(int64_t pixels) {
  gMaxImagePixels.store(pixels > 0 ? pixels : kDefaultMaxImagePixels, std::memory_order_relaxed);
}

int64_t MulClamped(int64_t a, int64_t b) {
  int64_t r;
  if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &r)) return INT64_MAX;
  return r;
}

void CheckImagePixels(int64_t width, int64_t height) {
  const int64_t limit = GetMaxImagePixels();
  // Sizes of 0 or below are no picture: the codec's creation error reports them.
  if (width > 0 && height > 0 && MulClamped(width, height) > limit)
    throw EImagingError(rtl::Format("The picture of %d x %d pixels is larger than the limit of %d pixels.",
                                    width, height, limit));
}

void CheckTotalPixels(int64_t totalPixels) {
  const int64_t limit = GetMaxImagePixels();
  if (totalPixels > limit)
    throw EImagingError(
        rtl::Format("The pictures of the file hold %d pixels together, more than the limit of %d pixels.",
                    totalPixels, limit));
}

void CheckDataHolds(int64_t needed, int64_t canHold, int64_t width, int64_t height) {
  if (needed <= kAlwaysAllowed || width <= 0 || height <= 0) return;
  if (needed > MulClamped(canHold < 0 ? 0 : canHold, kTruncationFactor))
    throw EImagingError(
        rtl::Format("The file holds too little data for a picture of %d x %d pixels.", width, height));
}

}  // namespace imaging
