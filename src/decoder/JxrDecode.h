#pragma once
// JPEG XR through jxrlib, kept apart from the toolkit's headers.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "DecodeError.h"

namespace decoder {

// Decodes the picture into the ARGB32 pixels (0xAARRGGBB, rows of width values, top-down) that
// `allocate` gives for its size, after the size was checked against maxPixels.
void DecodeJxrInto(const uint8_t* data, size_t size, int64_t maxPixels,
                   const std::function<uint32_t*(int width, int height)>& allocate);

}  // namespace decoder
