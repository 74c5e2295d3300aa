#include "GR32_Memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"

namespace gr32::detail {

namespace {

constexpr size_t kHuge = size_t(2) << 20;
constexpr size_t kMappedFrom = size_t(4) << 20;

size_t MappedSize(size_t bytes) { return (bytes + kHuge - 1) / kHuge * kHuge; }

}  // namespace

TColor32* AllocatePixels(int width, int height, bool zero) {
  int64_t bytes = int64_t(width) * height * 4;
  auto fail = [&]() -> TColor32* {
    throw rtl::EOutOfMemory(rtl::Format("Out of memory for a bitmap of %d x %d pixels", width, height));
  };
  if (width < 0 || height < 0 || bytes > INT32_MAX) return fail();
  if (bytes == 0) return nullptr;
  if (size_t(bytes) < kMappedFrom) {
    void* p = zero ? std::calloc(size_t(bytes), 1) : std::malloc(size_t(bytes));
    return p ? static_cast<TColor32*>(p) : fail();
  }
  // Map a little more, keep the 2 MB aligned part; fresh mappings are zero.
  size_t size = MappedSize(size_t(bytes));
  void* raw = mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return fail();
  auto base = reinterpret_cast<uintptr_t>(raw);
  uintptr_t aligned = (base + kHuge - 1) / kHuge * kHuge;
  if (aligned > base) munmap(raw, aligned - base);
  size_t tail = (base + size + kHuge) - (aligned + size);
  if (tail) munmap(reinterpret_cast<void*>(aligned + size), tail);
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<TColor32*>(aligned);
}

void FreePixels(TColor32* pixels, int width, int height) noexcept {
  if (!pixels) return;
  size_t bytes = size_t(width) * size_t(height) * 4;
  if (bytes < kMappedFrom)
    std::free(pixels);
  else
    munmap(pixels, MappedSize(bytes));
}

}  // namespace gr32::detail
