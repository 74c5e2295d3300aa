#pragma once
// Minimal PAM (P7) reading and writing for the developer tools; 8-bit samples only.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/Imaging.h"
#include "rtl/Streams.h"

namespace vmtool {

// Writes an A8R8G8B8 image as RGB_ALPHA.
inline void WritePam(const std::string& path, const imaging::TImageData& img) {
  const std::string head = "P7\nWIDTH " + std::to_string(img.Width) + "\nHEIGHT " + std::to_string(img.Height) +
                           "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  rtl::TFileStream f(path, rtl::fmCreate);
  f.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
  // Blue and red change places a block at a time, as whole words.
  const auto* p = static_cast<const uint8_t*>(img.Bits);
  const size_t n = static_cast<size_t>(img.Width) * img.Height;
  constexpr size_t kBlock = size_t{1} << 18;
  std::vector<uint32_t> block(std::min(n, kBlock));
  for (size_t done = 0; done < n; done += kBlock) {
    const size_t k = std::min(kBlock, n - done);
    for (size_t i = 0; i < k; ++i) {
      uint32_t v;
      std::memcpy(&v, p + 4 * (done + i), 4);
      block[i] = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
    }
    f.WriteBuffer(block.data(), static_cast<int64_t>(k * 4));
  }
}

// Reads an 8-bit PAM of depth 1 to 4 into an A8R8G8B8 image.
inline bool ReadPam(const std::string& path, imaging::TImageData& img) {
  rtl::TMemoryStream ms;
  ms.LoadFromFile(path);
  std::string data(reinterpret_cast<const char*>(ms.Memory()), static_cast<size_t>(ms.Size()));
  if (data.rfind("P7\n", 0) != 0) return false;
  size_t end = data.find("ENDHDR\n");
  if (end == std::string::npos) throw std::runtime_error("PAM header without ENDHDR");
  std::istringstream hdr(data.substr(3, end - 3));
  long w = 0, h = 0, depth = 0, maxval = 0;
  std::string key;
  while (hdr >> key) {
    if (key == "WIDTH") hdr >> w;
    else if (key == "HEIGHT") hdr >> h;
    else if (key == "DEPTH") hdr >> depth;
    else if (key == "MAXVAL") hdr >> maxval;
    else std::getline(hdr, key);
  }
  if (w <= 0 || h <= 0 || w > 1 << 20 || h > 1 << 20 || depth < 1 || depth > 4 || maxval != 255)
    throw std::runtime_error("Unsupported PAM (8-bit samples, depth 1 to 4 only)");
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  const size_t body = end + 7;
  if (data.size() - body < n * static_cast<size_t>(depth)) throw std::runtime_error("PAM data is truncated");
  if (!imaging::NewImage(static_cast<int32_t>(w), static_cast<int32_t>(h), imaging::ifA8R8G8B8, img))
    throw std::runtime_error("Image too large");
  auto* p = static_cast<uint8_t*>(img.Bits);
  const auto* s = reinterpret_cast<const uint8_t*>(data.data() + body);
  for (size_t i = 0; i < n; ++i, s += depth) {
    uint8_t r = s[0], g = depth >= 3 ? s[1] : s[0], b = depth >= 3 ? s[2] : s[0];
    uint8_t a = depth == 4 ? s[3] : depth == 2 ? s[1] : 255;
    p[i * 4] = b, p[i * 4 + 1] = g, p[i * 4 + 2] = r, p[i * 4 + 3] = a;
  }
  return true;
}

}  // namespace vmtool
