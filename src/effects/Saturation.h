#pragma once
// Saturation of a 32-bit bitmap: each pixel's red, green and blue move away from (Amount above
// 255) or towards (below 255) the pixel's grey mean; 0 makes it grey. Alpha becomes 255.
#include "gr32/GR32.h"

namespace effects {

int ClampByte(int Value);

// Raises the bitmap's change notification once at the end.
void AdjustSaturation(gr32::TBitmap32& Bitmap, int Amount);

}  // namespace effects
