/*
 * Builds 32-bit test bitmaps from flat, row-major pixel lists and reads them back the same way, so
 * a test compares a whole picture as one vector. Each pixel word is copied to or from a scanline
 * as four bytes in native order; Bgra packs blue, green, red and alpha into such a word.
 */
#pragma once
// Small 32-bit bitmaps spelled out pixel by pixel (0xAARRGGBB) for the effects tests.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "effects/Effects.h"

namespace efftest {

using Pixels = std::vector<uint32_t>;

inline std::unique_ptr<vcl::TBitmap> MakeBitmap(int width, int height, const Pixels& pixels = {}) {
  auto b = std::make_unique<vcl::TBitmap>();
  b->SetPixelFormat(vcl::pf32bit);
  b->SetSize(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // An empty list gives all-zero pixels; otherwise the list must hold width * height words,
      // indexed by y * width + x.
      const uint32_t v = pixels.empty() ? 0 : pixels[size_t(y) * width + x];
      std::memcpy(b->ScanLine(y) + x * 4, &v, 4);
    }
  return b;
}

// Every pixel the same.
inline std::unique_ptr<vcl::TBitmap> MakeFilled(int width, int height, uint32_t value) {
  return MakeBitmap(width, height, Pixels(size_t(width) * height, value));
}

// Reads four bytes at x * 4 in row y; no bounds are checked.
inline uint32_t At(vcl::TBitmap& b, int x, int y) {
  uint32_t v;
  std::memcpy(&v, b.ScanLine(y) + x * 4, 4);
  return v;
}

inline void Put(vcl::TBitmap& b, int x, int y, uint32_t v) { std::memcpy(b.ScanLine(y) + x * 4, &v, 4); }

inline Pixels All(vcl::TBitmap& b) {
  // Setting pf32bit first makes each row match the four-byte reads of At.
  b.SetPixelFormat(vcl::pf32bit);
  Pixels p;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) p.push_back(At(b, x, y));
  return p;
}

// A pixel from its bytes in channel order.
constexpr uint32_t Bgra(uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | uint32_t(a) << 24;
}

}  // namespace efftest
