#pragma once
// The public face of the image format library.
#include <cstdint>
#include <string>

#include "imaging/ImagingTypes.h"

namespace imaging {

// ---- palettes
void CopyPalette(const TColor32Rec* src, TColor32Rec* dst, int32_t srcIdx, int32_t dstIdx, int32_t count);
// Exact match first, else the smallest sum of channel differences below 1020; -1 when none.
int32_t FindColor(const TColor32Rec* palette, int32_t entries, TColor32Rec color);
void FillGrayscalePalette(TColor32Rec* palette, int32_t entries);
void FillCustomPalette(TColor32Rec* palette, int32_t entries, uint8_t rBits, uint8_t gBits, uint8_t bBits,
                       uint8_t alpha = 255);
void SwapChannelsOfPalette(TColor32Rec* palette, int32_t entries, int32_t chanA, int32_t chanB);

}  // namespace imaging
