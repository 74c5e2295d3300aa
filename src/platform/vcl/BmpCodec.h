#pragma once
// The bitmap's own BMP reader and writer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Graphics.h"

namespace vcl::bmp {

// Decodes BMP data (with its 14-byte file header, or a packed DIB without it) into `out`, which
// must be a new bitmap. Returns the number of bytes the picture took. Raises EInvalidGraphic.
size_t Read(const uint8_t* data, size_t size, bool fileHeader, TBitmap& out);

// The bitmap as BMP data in its own pixel format; rows bottom-up unless topDown.
std::vector<uint8_t> Write(const TBitmap& bitmap, bool fileHeader, bool topDown = false);

}  // namespace vcl::bmp
