#pragma once
// The GIF variant of LZW: variable code width up to 12 bits, codes packed least-significant
// bit first. Internal to the GIF codec; separate so that tests can drive it directly.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging {

// Decodes the concatenated sub-block data (without the size bytes) into a width × height
// 8-bit raster, rows placed in the four interlace passes when asked. Running out of data
// ends the frame like the end code (the pixels not reached stay as they were). Raises
// EImagingError "Error when decoding GIF LZW data" for a code size outside 2..9, a code
// that is not yet defined, or a string longer than the stack.
void GifLzwDecode(const uint8_t* data, size_t size, int32_t minCodeSize, uint8_t* pixels, int32_t width,
                  int32_t height, bool interlaced);

// Encodes 8-bit pixels (row after row) into the code-size byte, the data sub-blocks and the
// zero-size terminator.
void GifLzwEncode(const uint8_t* pixels, size_t count, std::vector<uint8_t>& out);

}  // namespace imaging
