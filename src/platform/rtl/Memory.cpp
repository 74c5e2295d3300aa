#include "rtl/Memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace rtl {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kPage = 4096;
constexpr size_t kMappedFrom = size_t(4) << 20;

// Sanitizer builds keep every block on the heap, so that a read or write one byte past a block
// is caught rather than landing in the rest of its last page.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kExactBounds = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kExactBounds = true;
#else
constexpr bool kExactBounds = false;
#endif
#else
constexpr bool kExactBounds = false;
#endif

// In the 16 bytes before every block (for a mapping, at the end of a page of its own in front).
struct Header {
  size_t mapped;    // bytes of the whole mapping; 0: from malloc
  size_t capacity;  // bytes the block may use
};
static_assert(sizeof(Header) == 16);

Header* HeaderOf(const void* block) {
  return reinterpret_cast<Header*>(reinterpret_cast<uintptr_t>(block) - sizeof(Header));
}

size_t RoundUp(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }

// Whole huge pages when that costs at most an eighth more (an animation frame of 1.9 MB gets one
// huge page); otherwise whole small pages, so that a huge page the block only starts is never
// faulted in whole.
size_t MappedCapacity(size_t size) {
  const size_t huge = RoundUp(size, kHugePage);
  return huge - size <= size / 8 ? huge : RoundUp(size, kPage);
}

bool Mapped(size_t size) {
  return !kExactBounds && (size >= kMappedFrom || MappedCapacity(size) % kHugePage == 0);
}

void* Map(size_t size) {
  const size_t capacity = MappedCapacity(size);
  // One page in front for the header, and room to slide the block onto a 2 MB boundary.
  const size_t reserved = kPage + capacity + kHugePage;
  void* raw = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t base = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t block = RoundUp(base + kPage, kHugePage);
  const uintptr_t start = block - kPage, end = block + capacity;
  if (start > base) munmap(raw, start - base);
  if (base + reserved > end) munmap(reinterpret_cast<void*>(end), base + reserved - end);
  madvise(reinterpret_cast<void*>(block), capacity, MADV_HUGEPAGE);
  *HeaderOf(reinterpret_cast<void*>(block)) = Header{kPage + capacity, capacity};
  return reinterpret_cast<void*>(block);
}

}  // namespace

void* AllocBlock(size_t size, bool zeroed) noexcept {
  if (size == 0) size = 1;
  if (size > SIZE_MAX / 2) return nullptr;
  if (Mapped(size)) return Map(size);
  void* raw = zeroed ? std::calloc(size + sizeof(Header), 1) : std::malloc(size + sizeof(Header));
  if (!raw) return nullptr;
  *static_cast<Header*>(raw) = Header{0, size};
  return static_cast<Header*>(raw) + 1;
}

void FreeBlock(void* block) noexcept {
  if (!block) return;
  const Header h = *HeaderOf(block);
  if (h.mapped)
    munmap(reinterpret_cast<uint8_t*>(block) - kPage, h.mapped);
  else
    std::free(HeaderOf(block));
}

size_t BlockCapacity(const void* block) noexcept { return block ? HeaderOf(block)->capacity : 0; }

}  // namespace rtl
