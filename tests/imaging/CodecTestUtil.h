#pragma once
// Loading and saving through one codec in memory, for the codec tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/Imaging.h"
#include "imaging/ImagingIO.h"
#include "imaging/ImagingInit.h"
#include "rtl/Streams.h"

namespace imgtest {

// Frees the images of an array when the scope ends.
struct Images {
  imaging::TDynImageDataArray a;
  ~Images() { imaging::FreeImagesInArray(a); }
  imaging::TImageData& operator[](size_t i) { return a[i]; }
  size_t size() const { return a.size(); }
};

inline bool LoadBytes(imaging::TImageFileFormat& codec, const std::string& bytes, Images& out,
                      bool onlyFirst = false) {
  imaging::FreeImagesInArray(out.a);
  out.a.clear();
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  return codec.LoadFromMemory(copy.data(), static_cast<int32_t>(copy.size()), out.a, onlyFirst);
}

inline std::string SaveBytes(imaging::TImageFileFormat& codec, const imaging::TDynImageDataArray& images,
                             bool* ok = nullptr) {
  rtl::TMemoryStream ms;
  const bool r = codec.SaveToStream(ms, images);
  if (ok) *ok = r;
  return std::string(reinterpret_cast<const char*>(ms.Memory()), static_cast<size_t>(ms.Size()));
}

// The content test of a codec on the given bytes, through the memory set.
inline bool TestBytes(imaging::TImageFileFormat& codec, const std::string& bytes) {
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  imaging::TMemoryHandleRec h;
  imaging::InitMemoryHandle(h, copy.data(), static_cast<int32_t>(copy.size()));
  imaging::SetMemoryIO();
  return codec.TestFormat(&h);
}

inline std::string Le16(int v) {
  return std::string{static_cast<char>(v & 255), static_cast<char>((v >> 8) & 255)};
}

// A pixel as ARGB, for readable comparisons.
inline uint32_t ArgbAt(const imaging::TImageData& img, int x, int y) {
  return static_cast<const uint32_t*>(img.Bits)[static_cast<size_t>(y) * static_cast<size_t>(img.Width) + x];
}

// Fixture: the library with its codecs registered.
struct CodecFixture : testing::Test {
  void SetUp() override { imaging::InitializeImaging(); }
  void TearDown() override { imaging::FinalizeImaging(); }
};

}  // namespace imgtest
