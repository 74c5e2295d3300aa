#include "GR32_Memory.h"

#include <cstdint>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/Memory.h"

namespace gr32::detail {

TColor32* AllocatePixels(int width, int height, bool zero) {
  int64_t bytes = int64_t(width) * height * 4;
  auto fail = [&]() -> TColor32* {
    throw rtl::EOutOfMemory(rtl::Format("Out of memory for a bitmap of %d x %d pixels", width, height));
  };
  if (width < 0 || height < 0 || bytes > INT32_MAX) return fail();
  if (bytes == 0) return nullptr;
  void* p = rtl::AllocBlock(size_t(bytes), zero);
  return p ? static_cast<TColor32*>(p) : fail();
}

void FreePixels(TColor32* pixels, int, int) noexcept { rtl::FreeBlock(pixels); }

}  // namespace gr32::detail
