#include "GR32_Memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"

namespace gr32::detail {

namespace {

constexpr size_t kHuge = size_t(2) << 20;
constexpr size_t kMappedFrom = size_t(4) << 20;

size_t MappedSize(size_t bytes) { return (bytes + kHuge - 1) / kHuge * kHuge; }

// Freed large blocks are kept for the next bitmap of about their size (the next photo of a
// series, the undo copy of it): pages the process has touched cost nothing to write again, fresh
// ones must first be cleared by the kernel. Blocks of any thread; a few of them, up to a total.
constexpr size_t kKeepBlocks = 2;
constexpr size_t kKeepBytes = size_t(640) << 20;

struct TKeptBlocks {
  struct Block {
    void* p;
    size_t size;
  };
  std::mutex lock;
  std::vector<Block> blocks;  // oldest first
  size_t total = 0;

  // A kept block of exactly `size` bytes (one up to twice as large is cut down), or null.
  void* Take(size_t size) {
    std::lock_guard<std::mutex> hold(lock);
    size_t best = blocks.size();
    for (size_t i = 0; i < blocks.size(); ++i)
      if (blocks[i].size >= size && blocks[i].size / 2 <= size &&
          (best == blocks.size() || blocks[i].size < blocks[best].size))
        best = i;
    if (best == blocks.size()) return nullptr;
    Block b = blocks[best];
    blocks.erase(blocks.begin() + ptrdiff_t(best));
    total -= b.size;
    if (b.size > size) munmap(static_cast<char*>(b.p) + size, b.size - size);
    return b.p;
  }
  // False when the block is not kept (the caller unmaps it).
  bool Keep(void* p, size_t size) {
    if (size > kKeepBytes) return false;
    std::lock_guard<std::mutex> hold(lock);
    while (!blocks.empty() && (blocks.size() >= kKeepBlocks || total + size > kKeepBytes)) {
      munmap(blocks.front().p, blocks.front().size);
      total -= blocks.front().size;
      blocks.erase(blocks.begin());
    }
    blocks.push_back({p, size});
    total += size;
    return true;
  }
};

TKeptBlocks& Kept() {
  static TKeptBlocks* kept = new TKeptBlocks;  // never destroyed: bitmaps may outlive statics
  return *kept;
}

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
  size_t size = MappedSize(size_t(bytes));
  if (void* kept = Kept().Take(size)) {
    if (zero) std::memset(kept, 0, size_t(bytes));
    return static_cast<TColor32*>(kept);
  }
  // Map a little more, keep the 2 MB aligned part; fresh mappings are zero.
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
  else if (!Kept().Keep(pixels, MappedSize(bytes)))
    munmap(pixels, MappedSize(bytes));
}

}  // namespace gr32::detail
