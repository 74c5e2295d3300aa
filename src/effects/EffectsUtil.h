#pragma once
// Small helpers shared by the effect sources; not part of the library's interface.
#include <algorithm>
#include <cstdint>

#include "effects/Effects.h"

namespace effects {

constexpr uint8_t ClampToByte(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

constexpr bool HasChannel(const TSelection& s) { return s[chBlue] || s[chGreen] || s[chRed] || s[chAlpha]; }

constexpr TSelection OnlyChannel(TChannel c) {
  TSelection s = NoChannels;
  s[c] = true;
  return s;
}

// The numbering of range cells: which cell a range colour stands for.
struct TRangeGrid {
  TSize Size{};
  int64_t Columns = 0;
  int Base = 0;  // 1 when the area outside the shapes is cell 0
  bool Transparent = true;
  bool Wraps = false;  // more cells than 24 bits can number
};

TRangeGrid MakeRangeGrid(int Width, int Height, TSize ASize, bool TransparentRange);

// The cell number the range scan hands on for a range colour (red + green * 256 + blue * 65536)
// at column px and row y; -1 for the transparent colour.
int ResolveRangeNumber(const TRangeGrid& grid, int colour, int px, int y);

// The target takes the source's pixel format and, for indexed formats, its colour table.
void MatchFormat(TBitmap& source, TBitmap& target);

// Copies sourceRect of source into destRect of target: byte for byte when both have the same
// whole-byte format and size, else through the canvas (nearest neighbour, all four bytes).
void CopyPixels(TBitmap& source, const TRect& sourceRect, TBitmap& target, const TRect& destRect);

}  // namespace effects
