// The pixel memory kept between bitmaps: reused by the next bitmap of about its size, never
// holding more resident memory than the bitmap that took it, and given back on request.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gr32/GR32.h"
#include "gr32/GR32_Memory.h"

using namespace gr32;

namespace {

// Resident pages of [from, to) of the block at p.
size_t ResidentPages(const void* p, size_t from, size_t to) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  from = from / page * page;
  std::vector<unsigned char> in((to - from + page - 1) / page);
  if (mincore(const_cast<uint8_t*>(static_cast<const uint8_t*>(p)) + from, to - from, in.data()) != 0)
    return 0;
  size_t n = 0;
  for (unsigned char c : in) n += c & 1;
  return n;
}

TEST(PixelMemory, AKeptBlockServesTheNextBitmapWithoutItsSurplusAndIsGivenBackOnRequest) {
  ReleaseKeptPixels();
  const void* first = nullptr;
  {
    TBitmap32 big(3000, 2000);  // 24 MB, every page written
    big.Clear(clWhite32);
    first = big.Bits();
  }
  if (KeptPixelBytes() == 0) GTEST_SKIP() << "this build keeps no blocks (sanitizers)";

  // A bitmap of a little over half the size takes that block; the pages it does not use go back.
  TBitmap32 half;
  half.SetSizeForOverwrite(2000, 1600);  // 12.8 MB
  ASSERT_EQ(static_cast<const void*>(half.Bits()), first);
  EXPECT_EQ(KeptPixelBytes(), 0u);
  const size_t used = size_t(2000) * 1600 * 4, surplus = (size_t(14) << 20);
  EXPECT_EQ(ResidentPages(half.Bits(), surplus, size_t(3000) * 2000 * 4), 0u);
  EXPECT_GT(ResidentPages(half.Bits(), 0, used), 0u) << "what it uses stays as it was written";

  // Kept blocks go back until the process is within the limit asked for: none for a limit it
  // meets already, all for one it cannot meet.
  half.SetSize(0, 0);
  { TBitmap32 other(2500, 2000); }
  ASSERT_GT(KeptPixelBytes(), 0u);
  const size_t kept = KeptPixelBytes();
  ReleaseKeptPixels(SIZE_MAX / 2);
  EXPECT_EQ(KeptPixelBytes(), kept);
  ReleaseKeptPixels(1);
  EXPECT_EQ(KeptPixelBytes(), 0u);
}

// Photos of a megapixel or two stepped through one after another: each takes the memory of the
// one before; a picture under a megapixel's worth of memory keeps nothing back.
TEST(PixelMemory, TheMemoryOfAPhotoOfAMegapixelOrMoreServesTheNextOfItsSize) {
  ReleaseKeptPixels();
  { TBitmap32 camera(3000, 2000); }
  if (KeptPixelBytes() == 0) GTEST_SKIP() << "this build keeps no blocks (sanitizers)";
  struct Case {
    int w, h;
    bool kept;
  } cases[] = {{1280, 800, true}, {800, 600, true}, {1600, 1200, true}, {500, 500, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    ReleaseKeptPixels();
    {
      TBitmap32 shown(c.w, c.h);
      shown.Clear(clWhite32);
    }
    if (!c.kept) {
      EXPECT_EQ(KeptPixelBytes(), 0u);
      continue;
    }
    EXPECT_GE(KeptPixelBytes(), size_t(c.w) * c.h * 4);
    TBitmap32 next;
    next.SetSizeForOverwrite(c.w, c.h);
    EXPECT_EQ(KeptPixelBytes(), 0u) << "the next photo took the block";
  }
  ReleaseKeptPixels();
}

}  // namespace
