#pragma once
// Small helpers for building images pixel by pixel in the tests.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/Imaging.h"
#include "imaging/ImagingFormats.h"
#include "imaging/ImagingInternal.h"

namespace imgtest {

// An image of the given format holding the given bytes (row-major, tightly packed).
inline imaging::TImageData Make(int32_t w, int32_t h, imaging::TImageFormat f,
                                const std::vector<uint8_t>& bytes = {}) {
  imaging::TImageData img;
  if (!imaging::NewImage(w, h, f, img)) return img;
  if (!bytes.empty())
    std::memcpy(img.Bits, bytes.data(), std::min<size_t>(bytes.size(), static_cast<size_t>(img.Size)));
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

// With VM_WRITE_FUZZ_SEEDS=<folder> set, the files a test makes are also written to
// <folder>/<ext>/ (named by content): `VM_WRITE_FUZZ_SEEDS=fuzz/imaging/seeds imaging_tests`
// refreshes the fuzz seeds from the fixtures.
inline void MaybeWriteSeed(const std::string& ext, const std::vector<uint8_t>& bytes) {
  const char* dir = std::getenv("VM_WRITE_FUZZ_SEEDS");
  if (!dir || !*dir || bytes.empty() || bytes.size() > 65536) return;
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.", static_cast<unsigned long long>(h));
  const std::string folder = std::string(dir) + "/" + ext;
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/" + name + ext, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace imgtest
