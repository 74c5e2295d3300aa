#pragma once
// Internal to the GIF reader: the input a file is read from, and the reader's errors.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "GifAnim.h"
#include "rtl/Streams.h"

namespace imaging {

// Reads bytes of memory that outlive it, or a stream a block at a time: a file is read once, front
// to back, and never held whole.
class GifInput {
public:
  GifInput(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  // From the stream's position on.
  explicit GifInput(rtl::TStream& stream);
  GifInput(const GifInput&) = delete;
  GifInput& operator=(const GifInput&) = delete;

  bool AtEnd() { return FPos >= FSize && !Fill(); }
  // All or nothing: EReadError "Stream read error" past the end.
  void Read(void* buffer, size_t count);
  uint8_t ReadByte();
  uint16_t ReadWord();  // little-endian
  // The next non-zero byte, or `atEnd` when only zero bytes remain.
  uint8_t NextLabel(uint8_t atEnd);
  // Data sub-blocks as they stand (length byte and bytes) up to and including the zero length
  // that ends them, or up to the end of the input; appended to `out` unless it is null. A
  // sub-block cut by the end of the input is left out and makes the result true.
  bool ReadSubBlocks(std::vector<uint8_t>* out);

private:
  // Makes the next bytes of the stream the current block; false at the end.
  bool Fill();

  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
  rtl::TStream* FStream = nullptr;
  std::vector<uint8_t> FBlock;
};

// Raises the reader's EInvalidGraphicOperation.
[[noreturn]] void GifError(const std::string& message);
// Bits of a colour table of `count` entries: 1 .. 8 for 2, 4, .. 256, else
// "Wrong number of colors; must be a power of 2".
int GifTableBits(int count);
// Moves the red of the table's entry `index` until no other entry has its colour.
void GifMakeTransparentUnique(TGIFColorTable& table, int index);
// The first entry with the colour's red, green and blue; -1 when none has them (or for clNone).
int GifFindColor(const TGIFColorTable& table, rtl::TColor color);

}  // namespace imaging
