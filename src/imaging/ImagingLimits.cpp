/*
 * Keeps the process-wide pixel and frame-bookkeeping limits in relaxed atomics and applies them.
 * Single pictures and a load's total are checked against the pixel limit, and headers against what
 * the data can hold. TFrameBudget admits animation frames while both the pixel-byte budget (four
 * bytes for each pixel of the limit) and the bookkeeping budget have room. Products go through
 * MulClamped, so an overflow becomes INT64_MAX and fails the comparison instead of wrapping.
 */
#include "imaging/ImagingLimits.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include "imaging/Imaging.h"
#include "rtl/Format.h"

namespace imaging {

namespace {
std::atomic<int64_t> gMaxImagePixels{kDefaultMaxImagePixels};
std::atomic<int64_t> gMaxFrameHoldingBytes{kDefaultMaxFrameHoldingBytes};
constexpr int64_t kTruncationFactor = 8, kAlwaysAllowed = 64 * 1024;
}  // namespace

int64_t GetMaxImagePixels() { return gMaxImagePixels.load(std::memory_order_relaxed); }

int64_t GetMaxLoadBytes() { return MulClamped(GetMaxImagePixels(), 4); }

int64_t GetMaxFrameHoldingBytes() { return gMaxFrameHoldingBytes.load(std::memory_order_relaxed); }

void SetMaxFrameHoldingBytes(int64_t bytes) {
  gMaxFrameHoldingBytes.store(bytes > 0 ? bytes : kDefaultMaxFrameHoldingBytes, std::memory_order_relaxed);
}

void SetMaxImagePixels(int64_t pixels) {
  gMaxImagePixels.store(pixels > 0 ? pixels : kDefaultMaxImagePixels, std::memory_order_relaxed);
}

int64_t MulClamped(int64_t a, int64_t b) {
  int64_t r;
  if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &r)) return INT64_MAX;
  return r;
}

TFrameBudget::TFrameBudget(int64_t holdingPerFrame)
    : FHolding(std::max<int64_t>(holdingPerFrame, 0)),
      FBudget(GetMaxLoadBytes()),
      FHoldingBudget(GetMaxFrameHoldingBytes()) {}

bool TFrameBudget::Take(int64_t bytes) {
  bytes = std::max<int64_t>(bytes, 0);
  // A frame fits only while none has been left out. The first frame always fits; later ones need
  // room in both budgets, tested by subtraction so nothing overflows. Example: with a budget of
  // 100 and 60 taken, a 50-byte frame fails, and so does every Take after it.
  const bool fits =
      FLeftOut == 0 && (FTaken == 0 || (bytes <= FBudget - FBytes && FHolding <= FHoldingBudget - FHeld));
  if (!fits) {
    ++FLeftOut;
    return false;
  }
  // Saturates instead of overflowing, since the first frame may be of any size.
  FBytes = bytes > INT64_MAX - FBytes ? INT64_MAX : FBytes + bytes;
  FHeld += FHolding;
  ++FTaken;
  return true;
}

void TFrameBudget::Return(int64_t bytes) {
  // With no frame taken nothing is undone, and the min guards keep both counters from going below
  // zero.
  if (FTaken == 0) return;
  FBytes -= std::min(FBytes, std::max<int64_t>(bytes, 0));
  FHeld -= std::min(FHeld, FHolding);
  --FTaken;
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

bool DataCanHold(int64_t needed, int64_t canHold) {
  return needed <= kAlwaysAllowed || needed <= MulClamped(canHold < 0 ? 0 : canHold, kTruncationFactor);
}

int64_t GifPixelsEncodable(int64_t bytes) {
  return MulClamped(std::max<int64_t>(bytes, 0) * 8 / 3 + 1, 4096);
}

void CheckDataHolds(int64_t needed, int64_t canHold, int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return;
  if (!DataCanHold(needed, canHold))
    throw EImagingError(
        rtl::Format("The file holds too little data for a picture of %d x %d pixels.", width, height));
}

}  // namespace imaging
