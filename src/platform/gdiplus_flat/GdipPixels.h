#pragma once
// Pixel formats a bitmap can hold and the row conversions between them. Colours travel as
// straight (not premultiplied) ARGB values.
#include <unordered_map>
#include <vector>

#include "GdipInternal.h"

namespace gdip::detail {

// 1-, 4-, 8-bit indexed, 16-bit 555/565/1555, 24-bit RGB and the three 32-bit formats.
bool IsSupportedFormat(PixelFormat f);
constexpr int BitsPerPixel(PixelFormat f) { return (f >> 8) & 0xFF; }
constexpr bool IsIndexedFormat(PixelFormat f) { return (f & PixelFormatIndexed) != 0; }
constexpr bool IsAlphaFormat(PixelFormat f) { return (f & PixelFormatAlpha) != 0; }
// Rows padded to 4 bytes, in 64 bits.
int64_t StrideFor(int64_t width, PixelFormat f);
// The table a new indexed bitmap starts with.
std::vector<ARGB> DefaultPalette(PixelFormat f);
std::vector<ARGB> GrayPalette();

constexpr ARGB Premultiply(ARGB c) {
  uint32_t a = c >> 24;
  if (a == 255) return c;
  if (a == 0) return 0;
  auto m = [a](uint32_t v) { return (v * a + 127) / 255; };
  return (a << 24) | (m((c >> 16) & 0xFF) << 16) | (m((c >> 8) & 0xFF) << 8) | m(c & 0xFF);
}
constexpr ARGB Unpremultiply(ARGB c) {
  uint32_t a = c >> 24;
  if (a == 255) return c;
  if (a == 0) return 0;
  auto d = [a](uint32_t v) {
    uint32_t r = (v * 255 + a / 2) / a;
    return r > 255 ? 255u : r;
  };
  return (a << 24) | (d((c >> 16) & 0xFF) << 16) | (d((c >> 8) & 0xFF) << 8) | d(c & 0xFF);
}

// Nearest palette entry of a colour (exact first, the lowest index on a tie).
class PaletteMap {
public:
  explicit PaletteMap(const std::vector<ARGB>& palette) : FPalette(palette) {}
  uint32_t Map(ARGB c);

private:
  const std::vector<ARGB>& FPalette;
  std::unordered_map<ARGB, uint32_t> FCache;
};

// The stored bits of pixel x of a row (bpp 1, 4, 8, 16, 24 or 32).
uint32_t GetRaw(const uint8_t* row, int x, int bpp);
void SetRaw(uint8_t* row, int x, int bpp, uint32_t v);

// n pixels of row y from column x, as ARGB.
void ReadARGB(const Surface& s, int y, int x, int n, ARGB* out);
// The reverse; indexed formats map to their nearest entry through `map`.
void WriteARGB(const Surface& s, int y, int x, int n, const ARGB* in, PaletteMap* map);

// Copies a w x h block between surfaces, converting the format. An indexed target keeps the
// source's indices when it is indexed too and they fit, else takes the nearest entry.
void ConvertBlock(const Surface& src, int sx, int sy, const Surface& dst, int dx, int dy, int w, int h);

}  // namespace gdip::detail
