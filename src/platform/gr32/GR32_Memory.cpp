#include "GR32_Memory.h"

#include <cstdint>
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
// ones must first be cleared by the kernel. Blocks of any thread; two of them, up to a total.
// Sanitizer builds keep none, so that every block keeps its exact bounds.
constexpr size_t kKeepFrom = size_t(4) << 20;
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
  if (kKeep && size_t(bytes) >= kKeepFrom)
    if (void* kept = Kept().Take(size_t(bytes))) {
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
