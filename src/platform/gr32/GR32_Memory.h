#pragma once
// Pixel memory of the 32-bit bitmap. Large buffers are mapped on their own, aligned to 2 MB and
// marked for huge pages: the right-angle turns walk them column by column, and with small pages
// almost every step of such a walk misses the address cache.
#include <cstddef>

#include "GR32.h"

namespace gr32::detail {

// width x height pixels; zero: cleared to 0. Raises rtl::EOutOfMemory above the 32-bit limit
// or when no memory is left. Null for no pixels.
TColor32* AllocatePixels(int width, int height, bool zero);
// Frees what AllocatePixels gave for the same size.
void FreePixels(TColor32* pixels, int width, int height) noexcept;

}  // namespace gr32::detail
