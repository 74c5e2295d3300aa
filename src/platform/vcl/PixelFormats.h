#pragma once
// Row conversions between the bitmap's pixel formats and 32-bit B,G,R,A values, palettes and
// the colour reduction used when a bitmap moves to an indexed format.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>
#include <vector>

#include "Graphics.h"

namespace vcl::pixels {

constexpr uint32_t EntryToBGRA(const TPaletteEntry& e) {
  return 0xFF000000u | (uint32_t(e.peRed) << 16) | (uint32_t(e.peGreen) << 8) | e.peBlue;
}
constexpr TPaletteEntry BGRAToEntry(uint32_t c) { return {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 0}; }

// The table a new 1-, 4- or 8-bit bitmap gets: black and white; the 16 standard colours; those
// 16, a 6x6x6 colour cube and 24 greys.
std::vector<TPaletteEntry> DefaultPalette(TPixelFormat pf);

// 256 entries (missing ones black), as 32-bit values.
std::array<uint32_t, 256> PaletteLookup(std::span<const TPaletteEntry> palette);

// Nearest palette entry of a colour (exact matches first; the lowest index wins a tie).
class PaletteMapper {
public:
  explicit PaletteMapper(std::span<const TPaletteEntry> palette);
  uint8_t Map(uint32_t bgra);

private:
  std::vector<uint32_t> FColors;
  std::unordered_map<uint32_t, uint8_t> FCache;
};

// count pixels of `row` from column x, as 32-bit values; formats without alpha give alpha 255.
void ReadRow(TPixelFormat pf, const uint8_t* row, int x, int count, const uint32_t* lut, uint32_t* out);
// The reverse; alpha is dropped by formats without it; indexed formats need a mapper.
void WriteRow(TPixelFormat pf, uint8_t* row, int x, int count, const uint32_t* in, PaletteMapper* mapper);

// A palette of at most maxColors entries for the pixels `readRow` yields: the exact colours (in
// the order met) when there are few enough, else a median-cut reduction.
std::vector<TPaletteEntry> BuildPalette(int width, int height,
                                        const std::function<void(int, uint32_t*)>& readRow, int maxColors);

}  // namespace vcl::pixels
