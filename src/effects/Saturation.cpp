#include "effects/Saturation.h"

#include <cstdint>

namespace effects {

int ClampByte(int Value) { return Value > 255 ? 255 : (Value < 0 ? 0 : Value); }

namespace {

// 64-bit product: the amount is not bounded.
inline uint32_t Saturate(int c, int grey, int64_t amount) {
  const int64_t v = (int64_t(c - grey) * amount) / 255 + grey;
  return static_cast<uint32_t>(v > 255 ? 255 : (v < 0 ? 0 : v));
}

// One row of B, G, R, A words.
inline void SaturateRow(uint32_t* row, int width, int Amount) {
  for (int x = 0; x < width; ++x) {
    const uint32_t c = row[x];
    const int b = int(c & 0xFF), g = int((c >> 8) & 0xFF), r = int((c >> 16) & 0xFF);
    const int grey = (r + g + b) / 3;
    row[x] = 0xFF000000u | (Saturate(r, grey, Amount) << 16) | (Saturate(g, grey, Amount) << 8) |
             Saturate(b, grey, Amount);
  }
}

}  // namespace

void AdjustSaturation(gr32::TBitmap32& Bitmap, int Amount) {
  for (int y = 0; y < Bitmap.Height(); ++y) SaturateRow(Bitmap.ScanLine(y), Bitmap.Width(), Amount);
  Bitmap.Changed();
}

void AdjustSaturation(vcl::TBitmap& Bitmap, int Amount) {
  Bitmap.SetPixelFormat(vcl::pf32bit);
  for (int y = 0; y < Bitmap.Height(); ++y)
    SaturateRow(reinterpret_cast<uint32_t*>(Bitmap.ScanLine(y)), Bitmap.Width(), Amount);
}

}  // namespace effects
