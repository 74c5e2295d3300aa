// Memory for the bytes of files: one large block is kept between two files.
#include <cstdint>
#include <mutex>

#include "GdipInternal.h"
#include "rtl/Memory.h"

namespace gdip::detail {

namespace {

// Smaller blocks go straight back: malloc's own free lists serve them well.
constexpr size_t kKeptFrom = size_t(1) << 20;
// The most that is kept between two files: a camera's JPEG, not a scanner's TIFF.
constexpr size_t kKeptUpTo = size_t(48) << 20;

std::mutex gMutex;
uint8_t* gKept = nullptr;
size_t gKeptCapacity = 0;

// Puts p (null: nothing) in the store and frees what was there.
void Keep(uint8_t* p, size_t capacity) noexcept {
  uint8_t* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    old = gKept;
    gKept = p;
    gKeptCapacity = p ? capacity : 0;
  }
  rtl::FreeBlock(old);
}

}  // namespace

void BlockDeleter::operator()(uint8_t* p) const noexcept {
  if (!p) return;
  if (capacity == 0 || capacity > kKeptUpTo) {
    rtl::FreeBlock(p);
    return;
  }
  // The block let go last is kept: the next file is most likely of its size.
  Keep(p, capacity);
}

Block AcquireBlock(size_t size) {
  if (size >= kKeptFrom) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gKept && gKeptCapacity >= size) {
      Block b(gKept, BlockDeleter{gKeptCapacity});
      gKept = nullptr;
      gKeptCapacity = 0;
      return b;
    }
  }
  auto* p = static_cast<uint8_t*>(rtl::AllocBlock(size, false));
  return Block(p, BlockDeleter{p && size >= kKeptFrom ? rtl::BlockCapacity(p) : 0});
}

void ReleaseKeptBlock() noexcept { Keep(nullptr, 0); }

}  // namespace gdip::detail
