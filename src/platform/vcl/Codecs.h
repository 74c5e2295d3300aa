#pragma once
// The C libraries behind the picture classes. Each decoder checks what it is given and raises
// EInvalidGraphic with a clear message; no C++ exception passes through a library's frames.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Graphics.h"

namespace vcl::codec {

// The rest of a stream from its position; a stream without data raises EInvalidGraphic.
std::vector<uint8_t> ReadRest(rtl::TStream& stream, const char* what);

// JPEG (libjpeg-turbo). eightBit: reduce colour pictures to a palette of at most 256 colours.
void DecodeJpeg(const uint8_t* data, size_t size, bool eightBit, TBitmap& out);
std::vector<uint8_t> EncodeJpeg(const TBitmap& bitmap, int quality, bool grey, bool progressive);

// PNG (the image library's codec to read; written here).
void DecodePng(const uint8_t* data, size_t size, TBitmap& out);
std::vector<uint8_t> EncodePng(const TBitmap& bitmap);

// TIFF (libtiff): the first page.
void DecodeTiff(const uint8_t* data, size_t size, TBitmap& out);
std::vector<uint8_t> EncodeTiff(const TBitmap& bitmap);

// True when some pixel of a 32-bit bitmap with defined or premultiplied alpha is not opaque.
bool HasTranslucentPixels(const TBitmap& bitmap);

// A palette bitmap's palette (the default one when it has none), grown with black entries to
// cover every index its pixels use: an index past the palette shows black, and a file written
// with this palette keeps it black instead of giving it another entry's colour.
std::vector<TPaletteEntry> PaletteCoveringPixels(const TBitmap& bitmap);

}  // namespace vcl::codec
