#pragma once
// The GIF variant of LZW: variable code width up to 12 bits, codes packed least-significant
// bit first. Shared by the GIF codec and the GIF animation writer; tests drive it directly.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging {

// Decodes the concatenated sub-block data (without the size bytes) into a width × height
// 8-bit raster, rows placed in the four interlace passes when asked. Running out of data
// ends the frame like the end code (the pixels not reached become 0); a string that runs
// past the last pixel is cut there. Raises EImagingError "Error when decoding GIF
// LZW data" for a code size outside 2..9 or a code that is not yet defined.
void GifLzwDecode(const uint8_t* data, size_t size, int32_t minCodeSize, uint8_t* pixels, int32_t width,
                  int32_t height, bool interlaced);

// Encodes pixels given piece by piece: the code-size byte and a clear code on construction, the
// data in 255-byte sub-blocks as they fill, the last codes, the last sub-block and the zero-size
// terminator on Finish. Pixels keep the low bitsPerPixel bits (two-colour pictures use the code
// size 2). A string table of 17777 hashed slots; it starts again after code 4094.
class GifLzwEncoder {
public:
  GifLzwEncoder(int bitsPerPixel, std::vector<uint8_t>& out);
  GifLzwEncoder(const GifLzwEncoder&) = delete;
  GifLzwEncoder& operator=(const GifLzwEncoder&) = delete;
  void Add(const uint8_t* pixels, size_t count);
  void Finish();

private:
  void Put(uint32_t code);
  void FlushBlock();
  void Reset();

  std::vector<uint8_t>& FOut;
  // (prefix code << 8 | pixel) << 12 | code; all ones is a free slot.
  std::vector<uint32_t> FSlots;
  int FInitWidth = 9, FWidth = 9, FClear = 256, FNext = 258;
  bool FHaveString = false;
  uint32_t FCur = 0, FHash = 0, FLen = 0;  // the pending string: code, hash, length
  uint64_t FAcc = 0;
  int FBits = 0;
  uint8_t FBlock[255];
  int FCount = 0;
};

// Encodes 8-bit pixels (row after row) into the code-size byte, the data sub-blocks and the
// zero-size terminator.
void GifLzwEncode(const uint8_t* pixels, size_t count, std::vector<uint8_t>& out);

}  // namespace imaging
