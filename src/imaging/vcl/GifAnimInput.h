#pragma once
// Internal to the GIF reader: the in-memory copy a file is read from, and the reader's errors.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "GifAnim.h"

namespace imaging {

// Reads bytes it owns, or bytes of a memory stream that outlive it.
class GifInput {
public:
  explicit GifInput(std::vector<uint8_t> data)
      : FOwned(std::move(data)), FData(FOwned.data()), FSize(FOwned.size()) {}
  GifInput(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  GifInput(const GifInput&) = delete;
  GifInput& operator=(const GifInput&) = delete;

  bool AtEnd() const { return FPos >= FSize; }
  size_t Remaining() const { return FSize - FPos; }
  size_t Position() const { return FPos; }
  const uint8_t* Current() const { return FData + FPos; }
  void Skip(size_t n) { FPos += n <= Remaining() ? n : Remaining(); }
  // All or nothing: EReadError "Stream read error" past the end.
  void Read(void* buffer, size_t count);
  uint8_t ReadByte();
  uint16_t ReadWord();  // little-endian
  // The next non-zero byte, or `atEnd` when only zero bytes remain.
  uint8_t NextLabel(uint8_t atEnd);

private:
  std::vector<uint8_t> FOwned;
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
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
