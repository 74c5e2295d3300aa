#pragma once
// The GIF variant of LZW: variable code width up to 12 bits, codes packed least-significant
// bit first. Shared by the GIF codec and the GIF animation reader and writer; tests drive it
// directly.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging {

// Decodes a code stream (the concatenated sub-block data, without the size bytes) piece by
// piece: each Decode call writes the next pixels of the stream, a string that does not fit
// being finished by the next call. The one decoder of both GIF readers.
class GifLzwDecoder {
public:
  enum TStop {
    lzwRunning,    // every pixel asked for was written
    lzwEndCode,    // the stream's end code
    lzwExhausted,  // the data ended before the end code
    lzwBadCode,    // a code not yet defined (the stream is damaged)
  };
  // minCodeSize outside 2..11 stops at once with lzwBadCode.
  GifLzwDecoder(const uint8_t* data, size_t size, int minCodeSize);
  GifLzwDecoder(const GifLzwDecoder&) = delete;
  GifLzwDecoder& operator=(const GifLzwDecoder&) = delete;

  // Writes up to count pixels; fewer only once the stream has stopped (Stop() says why). `out`
  // may not point into the decoder: the restrict qualifier tells the compiler that writing
  // pixels leaves the decoder's tables alone.
  size_t Decode(uint8_t* out, size_t count) __restrict;
  TStop Stop() const { return FStop; }
  // The next piece of the code stream, once Decode stopped with lzwExhausted (all of the last
  // piece read): decoding goes on where it stopped, so that a frame's data need not be held
  // whole. The data must outlive the next Decode calls.
  void Feed(const uint8_t* data, size_t size);
  // Bytes of the data read so far.
  size_t Position() const { return FPos; }

private:
  static constexpr int kMaxCodes = 4096;
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
  uint64_t FAcc = 0;
  int FBits = 0;
  int FMinCodeSize, FClear, FCodeWidth, FFreeCode;
  int FPrev = -1;  // previous code; -1 right after a clear (or at the start)
  TStop FStop = lzwRunning;
  // The part of the last string that did not fit: FPending[FPendingAt .. FPendingEnd).
  int FPendingAt = 0, FPendingEnd = 0;
  uint16_t FPrefix[kMaxCodes];
  uint16_t FLength[kMaxCodes];
  uint8_t FSuffix[kMaxCodes];
  uint8_t FFirst[kMaxCodes];  // first pixel of each code's string
  uint8_t FPending[kMaxCodes];
};

// Decodes the concatenated sub-block data (without the size bytes) into a width × height
// 8-bit raster, rows placed in the four interlace passes when asked. Running out of data
// ends the frame like the end code (the pixels not reached become 0); a string that runs
// past the last pixel is cut there. Raises EImagingError "Error when decoding GIF
// LZW data" for a code size outside 2..9 or a code that is not yet defined.
void GifLzwDecode(const uint8_t* data, size_t size, int32_t minCodeSize, uint8_t* pixels, int32_t width,
                  int32_t height, bool interlaced);

// The rows of a picture in the order its data holds them: top to bottom, or for an interlaced
// one every 8th from row 0, every 8th from row 4, every 4th from row 2, every 2nd from row 1.
class GifInterlaceRows {
public:
  GifInterlaceRows(int32_t height, bool interlaced) : FHeight(height), FInterlaced(interlaced) {}
  // The row the next decoded row belongs in; -1 after the last.
  int32_t Next();

private:
  int32_t FHeight;
  bool FInterlaced;
  int32_t FRow = -1;
  int FPass = 0;
};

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
