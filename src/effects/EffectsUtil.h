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

// The target takes the source's pixel format and, for indexed formats, its colour table.
void MatchFormat(TBitmap& source, TBitmap& target);

// Copies sourceRect of source into destRect of target: byte for byte when both have the same
// whole-byte format and size, else through the canvas (nearest neighbour, all four bytes).
void CopyPixels(TBitmap& source, const TRect& sourceRect, TBitmap& target, const TRect& destRect);

}  // namespace effects
