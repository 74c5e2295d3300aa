#pragma once
// PAM (P7) reading and writing for the developer tools: writing keeps the picture's own
// layout (grey, RGB, alpha, 8 or 16 bits); reading is for 8-bit samples.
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

// How a map file holds the pixels of one of the library's formats: grey, grey and alpha, RGB,
// RGB and alpha, 8 or 16 bits a sample (red first, 16-bit samples big-endian).
struct MapLayout {
  int32_t Depth = 0;
  bool Wide = false;
  const char* Tuple = "";
};

inline bool MapLayoutOf(imaging::TImageFormat format, MapLayout& l) {
  using namespace imaging;
  switch (format) {
    case ifGray8:
      l = {1, false, "GRAYSCALE"};
      return true;
    case ifA8Gray8:
      l = {2, false, "GRAYSCALE_ALPHA"};
      return true;
    case ifR8G8B8:
      l = {3, false, "RGB"};
      return true;
    case ifA8R8G8B8:
      l = {4, false, "RGB_ALPHA"};
      return true;
    case ifGray16:
      l = {1, true, "GRAYSCALE"};
      return true;
    case ifA16Gray16:
      l = {2, true, "GRAYSCALE_ALPHA"};
      return true;
    case ifR16G16B16:
      l = {3, true, "RGB"};
      return true;
    case ifA16R16G16B16:
      l = {4, true, "RGB_ALPHA"};
      return true;
    default:
      return false;
  }
}

// The format a picture is written in: its own where a map holds it, else the nearest one (16
// bits for deeper samples, alpha and grey kept).
inline imaging::TImageFormat MapFormatFor(imaging::TImageFormat format) {
  using namespace imaging;
  MapLayout l;
  if (MapLayoutOf(format, l)) return format;
  TImageFormatInfo info{};
  if (!GetImageFormatInfo(format, info) || info.IsIndexed || info.IsSpecial) return ifA8R8G8B8;
  const bool wide = info.IsFloatingPoint || info.BytesPerPixel > info.ChannelCount;
  if (info.HasGrayChannel)
    return info.HasAlphaChannel ? (wide ? ifA16Gray16 : ifA8Gray8) : (wide ? ifGray16 : ifGray8);
  return info.HasAlphaChannel ? (wide ? ifA16R16G16B16 : ifA8R8G8B8) : (wide ? ifR16G16B16 : ifR8G8B8);
}

inline bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Writes an image of one of the map layouts as PAM, or as binary PPM or PGM when the name ends
// in ".ppm" or ".pgm" (an RGB or grey image). The pixels go out a block at a time, put in file
// order while in the cache.
inline void WritePam(const std::string& path, const imaging::TImageData& img) {
  MapLayout l;
  if (!MapLayoutOf(img.Format, l)) throw std::runtime_error("No map layout for this pixel format");
  const std::string size = std::to_string(img.Width) + " " + std::to_string(img.Height);
  const char* maxval = l.Wide ? "65535" : "255";
  std::string head;
  if (EndsWith(path, ".ppm") || EndsWith(path, ".pgm")) {
    if (l.Depth != (EndsWith(path, ".ppm") ? 3 : 1))
      throw std::runtime_error("PPM holds RGB and PGM grey pixels only");
    head = std::string(l.Depth == 3 ? "P6\n" : "P5\n") + size + "\n" + maxval + "\n";
  } else {
    head = "P7\nWIDTH " + std::to_string(img.Width) + "\nHEIGHT " + std::to_string(img.Height) + "\nDEPTH " +
           std::to_string(l.Depth) + "\nMAXVAL " + maxval + "\nTUPLTYPE " + l.Tuple + "\nENDHDR\n";
  }
  rtl::TFileStream f(path, rtl::fmCreate);
  f.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
  const auto* p = static_cast<const uint8_t*>(img.Bits);
  const size_t bpp = static_cast<size_t>(l.Depth) * (l.Wide ? 2 : 1);
  const size_t n = static_cast<size_t>(img.Width) * img.Height;
  if (!l.Wide && l.Depth <= 2) {  // grey (and alpha) bytes are in file order already
    f.WriteBuffer(p, static_cast<int64_t>(n * bpp));
    return;
  }
  constexpr size_t kBlock = size_t{1} << 16;
  std::vector<uint8_t> block(std::min(n, kBlock) * bpp);
  for (size_t done = 0; done < n; done += kBlock) {
    const size_t k = std::min(kBlock, n - done);
    const uint8_t* s = p + done * bpp;
    uint8_t* d = block.data();
    if (l.Depth == 4 && !l.Wide) {  // as whole words: blue and red change places
      for (size_t i = 0; i < k; ++i) {
        uint32_t v;
        std::memcpy(&v, s + 4 * i, 4);
        v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
        std::memcpy(d + 4 * i, &v, 4);
      }
    } else if (!l.Wide) {  // RGB
      for (size_t i = 0; i < k; ++i, s += 3, d += 3) d[0] = s[2], d[1] = s[1], d[2] = s[0];
    } else {  // 16-bit: samples big-endian, red first for colour
      const size_t ch = static_cast<size_t>(l.Depth);
      for (size_t i = 0; i < k; ++i, s += bpp, d += bpp)
        for (size_t c = 0; c < ch; ++c) {
          const size_t from = ch >= 3 && c < 3 ? 2 - c : c;
          d[2 * c] = s[2 * from + 1];
          d[2 * c + 1] = s[2 * from];
        }
    }
    f.WriteBuffer(block.data(), static_cast<int64_t>(k * bpp));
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
    if (key == "WIDTH")
      hdr >> w;
    else if (key == "HEIGHT")
      hdr >> h;
    else if (key == "DEPTH")
      hdr >> depth;
    else if (key == "MAXVAL")
      hdr >> maxval;
    else
      std::getline(hdr, key);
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
