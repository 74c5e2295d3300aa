/*
 * Converts single pixels to RGB. YCbCr uses extended-precision equations, rounded and clamped to
 * the channel range. CMYK uses integer arithmetic that removes the combined ink from white. The
 * 16-bit variants use the same formulas, with 32768 as the chroma centre and 65535 as full scale.
 */
#include "imaging/ImagingColors.h"

#include <cmath>

namespace imaging {

namespace {
// Extended precision as the equations were specified; rounding halves to even.
template <class T>
T ClampRound(long double v, long double max) {
  // NaN and anything not above zero give 0, and values at or above max give max. For y=128 and
  // cr=255, r = 128 + 1.402*127 = 306.05, which clamps to 255.
  if (!(v > 0.0L)) return 0;
  if (v >= max) return static_cast<T>(max);
  return static_cast<T>(std::nearbyintl(v) > max ? max : std::nearbyintl(v));
}

template <class T>
void YCbCr(long double y, long double cb, long double cr, long double max, T& r, T& g, T& b) {
  r = ClampRound<T>(y + 1.402L * cr, max);
  g = ClampRound<T>(y - 0.34414L * cb - 0.71414L * cr, max);
  b = ClampRound<T>(y + 1.772L * cb, max);
}
}  // namespace

void YCbCrToRGB(uint8_t y, uint8_t cb, uint8_t cr, uint8_t& r, uint8_t& g, uint8_t& b) {
  YCbCr<uint8_t>(y, static_cast<long double>(cb) - 128.0L, static_cast<long double>(cr) - 128.0L, 255.0L, r,
                 g, b);
}

void YCbCrToRGB16(uint16_t y, uint16_t cb, uint16_t cr, uint16_t& r, uint16_t& g, uint16_t& b) {
  YCbCr<uint16_t>(y, static_cast<long double>(cb) - 32768.0L, static_cast<long double>(cr) - 32768.0L,
                  65535.0L, r, g, b);
}

void CMYKToRGB(uint8_t c, uint8_t m, uint8_t y, uint8_t k, uint8_t& r, uint8_t& g, uint8_t& b) {
  r = static_cast<uint8_t>(255 - (c - c * k / 255 + k));
  g = static_cast<uint8_t>(255 - (m - m * k / 255 + k));
  b = static_cast<uint8_t>(255 - (y - y * k / 255 + k));
}

void CMYKToRGB16(uint16_t c, uint16_t m, uint16_t y, uint16_t k, uint16_t& r, uint16_t& g, uint16_t& b) {
  auto f = [k](uint32_t v) { return static_cast<uint16_t>(65535 - (v - v * k / 65535 + k)); };
  r = f(c);
  g = f(m);
  b = f(y);
}

}  // namespace imaging
