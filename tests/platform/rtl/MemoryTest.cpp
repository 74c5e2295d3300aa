// The block allocator behind the pixel and file buffers of every library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "rtl/Memory.h"

namespace {

bool AllZero(const uint8_t* p, size_t n) {
  return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

// Sizes on both sides of the huge-page rules, among them ordinary pictures whose byte count is
// no multiple of 2 MB (a 1280 x 1024 picture in 32 bits: 5 MB).
TEST(BlockAllocator, EverySizeIsUsableToItsCapacityClearedWhenAskedAndAligned) {
  const size_t sizes[] = {0,
                          1,
                          100,
                          4095,
                          1 << 20,
                          1900000,
                          2 << 20,
                          (4 << 20) + 1,
                          1280 * 1024 * 4,
                          1280 * 1024 * 3,
                          (64 << 20) + 3};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    for (bool zeroed : {false, true}) {
      // A block that was written and let go must not come back dirty when a cleared one is asked.
      void* dirty = rtl::AllocBlock(size, false);
      ASSERT_NE(dirty, nullptr);
      std::memset(dirty, 0xA5, rtl::BlockCapacity(dirty));
      rtl::FreeBlock(dirty);

      auto* p = static_cast<uint8_t*>(rtl::AllocBlock(size, zeroed));
      ASSERT_NE(p, nullptr);
      const size_t capacity = rtl::BlockCapacity(p);
      EXPECT_GE(capacity, std::max<size_t>(size, 1));
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
      if (capacity > size + 1) {
        // Rounded up: a mapping of its own, on a huge-page boundary, in whole pages, at most an
        // eighth (or one small page) over.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (2 << 20), 0u);
        EXPECT_EQ(capacity % 4096, 0u);
        EXPECT_LE(capacity - size, std::max<size_t>(size / 8, 4095));
      }
      if (zeroed) {
        EXPECT_TRUE(AllZero(p, capacity));
      }
      std::memset(p, 0x5A, capacity);  // a sanitizer build catches a byte the block does not own
      rtl::FreeBlock(p);
    }
  }
  rtl::FreeBlock(nullptr);
  EXPECT_EQ(rtl::BlockCapacity(nullptr), 0u);
}

TEST(BlockAllocator, ASizeNoMemoryCanHoldGivesNull) {
  EXPECT_EQ(rtl::AllocBlock(SIZE_MAX, false), nullptr);
  EXPECT_EQ(rtl::AllocBlock(SIZE_MAX - 4096, true), nullptr);
}

}  // namespace
