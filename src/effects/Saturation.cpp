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

}  // namespace

void AdjustSaturation(gr32::TBitmap32& Bitmap, int Amount) {
  for (int y = 0; y < Bitmap.Height(); ++y) {
    gr32::TColor32* row = Bitmap.ScanLine(y);
    for (int x = 0; x < Bitmap.Width(); ++x) {
      const gr32::TColor32 c = row[x];
      const int b = int(c & 0xFF), g = int((c >> 8) & 0xFF), r = int((c >> 16) & 0xFF);
      const int grey = (r + g + b) / 3;
      row[x] = 0xFF000000u | (Saturate(r, grey, Amount) << 16) | (Saturate(g, grey, Amount) << 8) |
               Saturate(b, grey, Amount);
    }
  }
  Bitmap.Changed();
}

}  // namespace effects
