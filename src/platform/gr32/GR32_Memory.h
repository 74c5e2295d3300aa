#pragma once
// Pixel memory of the 32-bit bitmap, from the run-time library's block allocator: large buffers
// get huge pages, which the right-angle turns need (they walk a buffer column by column, and with
// small pages almost every step of such a walk misses the address cache).
#include <cstddef>

#include "GR32.h"

namespace gr32::detail {

// width x height pixels; zero: cleared to 0. Raises rtl::EOutOfMemory above the 32-bit limit
// or when no memory is left. Null for no pixels.
TColor32* AllocatePixels(int width, int height, bool zero);
// Frees what AllocatePixels gave; null is fine (the block knows its own size).
void FreePixels(TColor32* pixels, int width, int height) noexcept;

}  // namespace gr32::detail

namespace gr32 {

// Frees blocks kept for later bitmaps, the oldest first, until the process's resident memory is
// at most `processBytes` or none is kept any more (0: all of them).
void ReleaseKeptPixels(size_t processBytes = 0) noexcept;
// Bytes kept for later bitmaps.
size_t KeptPixelBytes() noexcept;
// The process's resident memory in bytes; 0 when the system does not tell.
size_t ResidentBytes() noexcept;

}  // namespace gr32
