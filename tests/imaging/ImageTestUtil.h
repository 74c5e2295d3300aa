#pragma once
// Small helpers for building images pixel by pixel in the tests.
#include <cstring>
#include <vector>

#include "imaging/Imaging.h"
#include "imaging/ImagingFormats.h"
#include "imaging/ImagingInternal.h"

namespace imgtest {

// An image of the given format holding the given bytes (row-major, tightly packed).
inline imaging::TImageData Make(int32_t w, int32_t h, imaging::TImageFormat f, const std::vector<uint8_t>& bytes = {}) {
  imaging::TImageData img;
  if (!imaging::NewImage(w, h, f, img)) return img;
  if (!bytes.empty()) std::memcpy(img.Bits, bytes.data(), std::min<size_t>(bytes.size(), static_cast<size_t>(img.Size)));
  return img;
}
inline std::vector<uint8_t> BytesOf(const imaging::TImageData& img) {
  const auto* p = static_cast<const uint8_t*>(img.Bits);
  return std::vector<uint8_t>(p, p + img.Size);
}
inline std::vector<uint8_t> B(std::initializer_list<int> v) {
  std::vector<uint8_t> r;
  for (int x : v) r.push_back(static_cast<uint8_t>(x));
  return r;
}
// ARGB words to A8R8G8B8 bytes.
inline std::vector<uint8_t> Argb(std::initializer_list<uint32_t> v) {
  std::vector<uint8_t> r;
  for (uint32_t x : v)
    for (int k = 0; k < 4; ++k) r.push_back(static_cast<uint8_t>(x >> (8 * k)));
  return r;
}

}  // namespace imgtest
