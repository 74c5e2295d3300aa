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

struct PamHeader {
  int32_t Width = 0, Height = 0, Depth = 0;
};

// Reads the header of an 8-bit PAM of depth 1 to 4 and leaves the file at its first sample;
// false when the file is no PAM at all. Throws for unsupported or truncated ones.
inline bool ReadPamHeader(rtl::TFileStream& f, PamHeader& pam) {
  std::string data(4096, '\0');
  data.resize(static_cast<size_t>(f.Read(data.data(), static_cast<int64_t>(data.size()))));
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
  if (static_cast<size_t>(f.Size()) - body < n * static_cast<size_t>(depth))
    throw std::runtime_error("PAM data is truncated");
  f.Seek(static_cast<int64_t>(body), rtl::soBeginning);
  pam = {static_cast<int32_t>(w), static_cast<int32_t>(h), static_cast<int32_t>(depth)};
  return true;
}

// The next k pixels of the file as A8R8G8B8 at d; scratch holds the samples of shallower depths.
inline void ReadPamPixels(rtl::TFileStream& f, int32_t depth, uint8_t* d, size_t k,
                          std::vector<uint8_t>& scratch) {
  if (depth == 4) {  // read in place, then red and blue swapped as whole words
    f.ReadBuffer(d, static_cast<int64_t>(k * 4));
    auto* w = reinterpret_cast<uint32_t*>(d);
    for (size_t i = 0; i < k; ++i) {
      const uint32_t v = w[i];
      w[i] = (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16;
    }
    return;
  }
  const size_t dp = static_cast<size_t>(depth);
  scratch.resize(k * dp);
  f.ReadBuffer(scratch.data(), static_cast<int64_t>(k * dp));
  const uint8_t* s = scratch.data();
  if (depth == 3) {  // as whole words
    for (size_t i = 0; i < k; ++i, s += 3) {
      const uint32_t v = uint32_t(s[2]) | uint32_t(s[1]) << 8 | uint32_t(s[0]) << 16 | 0xFF000000u;
      std::memcpy(d + 4 * i, &v, 4);
    }
    return;
  }
  for (size_t i = 0; i < k; ++i, s += dp) {
    uint8_t g = s[0], a = depth == 2 ? s[1] : 255;
    d[i * 4] = g, d[i * 4 + 1] = g, d[i * 4 + 2] = g, d[i * 4 + 3] = a;
  }
}

// Reads an 8-bit PAM of depth 1 to 4 into an A8R8G8B8 image: the header, then the samples a
// block at a time straight from the file.
inline bool ReadPam(const std::string& path, imaging::TImageData& img) {
  rtl::TFileStream f(path, rtl::fmOpenRead | rtl::fmShareDenyNone);
  PamHeader pam;
  if (!ReadPamHeader(f, pam)) return false;
  if (!imaging::NewImage(pam.Width, pam.Height, imaging::ifA8R8G8B8, img))
    throw std::runtime_error("Image too large");
  const size_t n = static_cast<size_t>(pam.Width) * static_cast<size_t>(pam.Height);
  auto* p = static_cast<uint8_t*>(img.Bits);
  constexpr size_t kBlock = size_t{1} << 18;
  std::vector<uint8_t> scratch;
  for (size_t done = 0; done < n; done += kBlock)
    ReadPamPixels(f, pam.Depth, p + 4 * done, std::min(kBlock, n - done), scratch);
  return true;
}

}  // namespace vmtool
