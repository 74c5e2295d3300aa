#pragma once
// The bitmap's BMP reading and writing: the image library's BMP codec, its pictures taken into
// the bitmap in the depth the data store.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Graphics.h"

namespace vcl::bmp {

// Decodes BMP data (with its 14-byte file header, or a packed DIB without it) from the stream's
// position into `out`, which must be a new bitmap; the stream then stands where the picture
// ended. Raises EInvalidGraphic.
void Read(rtl::TStream& stream, bool fileHeader, TBitmap& out);
// The same over bytes in memory; returns the number of bytes the picture took.
size_t Read(const uint8_t* data, size_t size, bool fileHeader, TBitmap& out);

// The bitmap as BMP data in its own pixel format, rows bottom-up.
std::vector<uint8_t> Write(const TBitmap& bitmap, bool fileHeader);

}  // namespace vcl::bmp
