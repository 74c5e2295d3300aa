// Memory for the bytes of files: one large block is kept between two files.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "GdipInternal.h"

namespace gdip::detail {

namespace {

constexpr size_t kHuge = size_t(2) << 20;
// Smaller blocks come from malloc, whose own free lists serve them well.
constexpr size_t kMappedFrom = size_t(1) << 20;
// The most that is kept between two files: a camera's JPEG, not a scanner's TIFF.
constexpr size_t kKeptUpTo = size_t(48) << 20;

std::mutex gMutex;
uint8_t* gKept = nullptr;
size_t gKeptCapacity = 0;

// A mapping aligned to 2 MB and marked for huge pages: a few faults instead of one per 4 KB.
uint8_t* MapBlock(size_t capacity) {
  void* raw = mmap(nullptr, capacity + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto base = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (base + kHuge - 1) / kHuge * kHuge;
  if (aligned > base) munmap(raw, aligned - base);
  const uintptr_t end = base + capacity + kHuge;
  if (end > aligned + capacity) munmap(reinterpret_cast<void*>(aligned + capacity), end - (aligned + capacity));
  madvise(reinterpret_cast<void*>(aligned), capacity, MADV_HUGEPAGE);
  return reinterpret_cast<uint8_t*>(aligned);
}

// Puts p (null: nothing) in the store and unmaps what was there.
void Keep(uint8_t* p, size_t capacity) noexcept {
  uint8_t* old = nullptr;
  size_t oldCapacity = 0;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    old = gKept;
    oldCapacity = gKeptCapacity;
    gKept = p;
    gKeptCapacity = p ? capacity : 0;
  }
  if (old) munmap(old, oldCapacity);
}

}  // namespace

void BlockDeleter::operator()(uint8_t* p) const noexcept {
  if (!p) return;
  if (capacity == 0) {
    std::free(p);
    return;
  }
  if (capacity > kKeptUpTo) {
    munmap(p, capacity);
    return;
  }
  // The block let go last is kept: the next file is most likely of its size.
  Keep(p, capacity);
}

Block AcquireBlock(size_t size) {
  if (size < kMappedFrom) return Block(static_cast<uint8_t*>(std::malloc(size ? size : 1)), BlockDeleter{0});
  if (size > SIZE_MAX - kHuge) return Block(nullptr, BlockDeleter{0});
  const size_t capacity = (size + kHuge - 1) / kHuge * kHuge;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gKept && gKeptCapacity >= capacity) {
      Block b(gKept, BlockDeleter{gKeptCapacity});
      gKept = nullptr;
      gKeptCapacity = 0;
      return b;
    }
  }
  uint8_t* p = MapBlock(capacity);
  return Block(p, BlockDeleter{p ? capacity : 0});
}

void ReleaseKeptBlock() noexcept { Keep(nullptr, 0); }

}  // namespace gdip::detail
