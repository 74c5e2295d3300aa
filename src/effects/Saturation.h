#pragma once
// Saturation of a 32-bit bitmap: each pixel's red, green and blue move away from (Amount above
// 255) or towards (below 255) the pixel's grey mean; 0 makes it grey. Alpha becomes 255.
#include "gr32/GR32.h"
#include "vcl/Graphics.h"

namespace effects {

int ClampByte(int Value);

// Raises the bitmap's change notification once at the end.
void AdjustSaturation(gr32::TBitmap32& Bitmap, int Amount);
// The same on a class-library bitmap, which becomes 32 bits per pixel.
void AdjustSaturation(vcl::TBitmap& Bitmap, int Amount);

}  // namespace effects
