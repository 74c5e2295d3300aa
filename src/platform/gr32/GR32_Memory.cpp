#include "GR32_Memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/Memory.h"

namespace gr32::detail {

namespace {

// Freed large blocks are kept for the next bitmap of about their size (the next photo of a
// series, the undo copy of it): pages the process has touched cost nothing to write again, fresh
// ones must first be cleared by the kernel, and a block given back costs every processor a flush
// of its address cache. For a photo of a megapixel or two that is a third of what its step costs
// the GUI thread on a busy machine. Blocks of any thread; two of them, up to a total. Sanitizer
// builds keep none, so that every block keeps its exact bounds.
constexpr size_t kKeepFrom = size_t(1) << 20;
constexpr size_t kKeepBlocks = 2;
constexpr size_t kKeepBytes = size_t(640) << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeep = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKeep = false;
#else
constexpr bool kKeep = true;
#endif
#else
constexpr bool kKeep = true;
#endif

struct TKeptBlocks {
  std::mutex lock;
  std::vector<void*> blocks;  // oldest first
  size_t total = 0;

  // The smallest kept block that holds `size` bytes and is at most twice as large, or null.
  void* Take(size_t size) {
    std::lock_guard<std::mutex> hold(lock);
    size_t best = blocks.size();
    for (size_t i = 0; i < blocks.size(); ++i) {
      const size_t c = rtl::BlockCapacity(blocks[i]);
      if (c >= size && c / 2 <= size && (best == blocks.size() || c < rtl::BlockCapacity(blocks[best])))
        best = i;
    }
    if (best == blocks.size()) return nullptr;
    void* b = blocks[best];
    blocks.erase(blocks.begin() + ptrdiff_t(best));
    total -= rtl::BlockCapacity(b);
    return b;
  }
  // Frees the oldest block; false when none is kept.
  bool FreeOldest() {
    void* b = nullptr;
    {
      std::lock_guard<std::mutex> hold(lock);
      if (blocks.empty()) return false;
      b = blocks.front();
      blocks.erase(blocks.begin());
      total -= rtl::BlockCapacity(b);
    }
    rtl::FreeBlock(b);
    return true;
  }
  size_t Total() {
    std::lock_guard<std::mutex> hold(lock);
    return total;
  }
  // False when the block is not kept (the caller frees it).
  bool Keep(void* block) {
    const size_t size = rtl::BlockCapacity(block);
    if (!kKeep || size < kKeepFrom || size > kKeepBytes) return false;
    std::lock_guard<std::mutex> hold(lock);
    while (!blocks.empty() && (blocks.size() >= kKeepBlocks || total + size > kKeepBytes)) {
      total -= rtl::BlockCapacity(blocks.front());
      rtl::FreeBlock(blocks.front());
      blocks.erase(blocks.begin());
    }
    blocks.push_back(block);
    total += size;
    return true;
  }
};

// A kept block taken for fewer bytes than it holds: the whole huge pages beyond them go back to
// the system, so that the bitmap holds no more memory than a block of its own would.
void ReleaseTail(void* block, size_t bytes) {
  constexpr size_t kHuge = size_t(2) << 20;
  const size_t from = (bytes + kHuge - 1) / kHuge * kHuge, capacity = rtl::BlockCapacity(block);
  if (from < capacity) madvise(static_cast<uint8_t*>(block) + from, capacity - from, MADV_DONTNEED);
}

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
  // A block is kept by what it holds (its size rounded up to whole pages), and serves bitmaps of
  // half that or more: a picture just under the limit takes the block of the one before it.
  if (kKeep && size_t(bytes) >= kKeepFrom / 2)
    if (void* kept = Kept().Take(size_t(bytes))) {
      ReleaseTail(kept, size_t(bytes));
      if (zero) std::memset(kept, 0, size_t(bytes));
      return static_cast<TColor32*>(kept);
    }
  void* p = rtl::AllocBlock(size_t(bytes), zero);
  return p ? static_cast<TColor32*>(p) : fail();
}

void FreePixels(TColor32* pixels, int, int) noexcept {
  if (pixels && !Kept().Keep(pixels)) rtl::FreeBlock(pixels);
}

}  // namespace gr32::detail

namespace gr32 {

size_t ResidentBytes() noexcept {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long size = 0, resident = 0;
  const bool read = std::fscanf(f, "%lu %lu", &size, &resident) == 2;
  std::fclose(f);
  return read ? size_t(resident) * size_t(sysconf(_SC_PAGESIZE)) : 0;
}

void ReleaseKeptPixels(size_t processBytes) noexcept {
  while (processBytes == 0 || ResidentBytes() > processBytes)
    if (!detail::Kept().FreeOldest()) {
      // Still above: what the heap holds free goes back too (bitmaps never come from it).
      if (processBytes) malloc_trim(0);
      return;
    }
}

size_t KeptPixelBytes() noexcept { return detail::Kept().Total(); }

}  // namespace gr32
