#pragma once
// GIF files spelled out block by block for the tests.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/vcl/GifAnim.h"

namespace giftest {

using Rgb = std::array<uint8_t, 3>;
using Colors = std::vector<Rgb>;  // a table; its size must be 2, 4, .. 256

inline std::string Le16(int v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }

inline int TableBits(size_t n) {
  int bits = 1;
  while ((size_t(1) << bits) < n) ++bits;
  return bits;
}

inline std::string Table(const Colors& c) {
  std::string s;
  for (const Rgb& e : c) s += {char(e[0]), char(e[1]), char(e[2])};
  return s;
}

inline std::string SubBlocks(std::string_view data) {
  std::string s;
  for (size_t i = 0; i < data.size(); i += 255) {
    size_t n = std::min<size_t>(255, data.size() - i);
    s += char(n);
    s += data.substr(i, n);
  }
  return s + '\0';
}

// LZW data (code size byte and sub-blocks) that holds every pixel as a literal code. With clears,
// a clear code comes before the table would make the width grow; without, the width grows as the
// decoder's table fills, up to 12 bits, and stays there once the table is full.
inline std::string LiteralLzw(const std::vector<uint8_t>& pixels, int codeSize, bool clears = true) {
  const int clear = 1 << codeSize;
  int width = codeSize + 1;
  std::string bytes;
  uint32_t acc = 0;
  int bits = 0;
  auto put = [&](int code) {
    acc |= uint32_t(code) << bits;
    for (bits += width; bits >= 8; bits -= 8, acc >>= 8) bytes += char(acc & 0xFF);
  };
  put(clear);
  int n = 0;
  for (uint8_t p : pixels) {
    if (clears && n == clear - 2) {
      put(clear);
      n = 0;
    }
    put(p);
    ++n;
    // The decoder adds an entry for every code after the first.
    if (!clears && n >= 2 && clear + 1 + n >= (1 << width) && width < 12) ++width;
  }
  put(clear + 1);
  if (bits) bytes += char(acc & 0xFF);
  return std::string(1, char(codeSize)) + SubBlocks(bytes);
}

struct Gif {
  std::string b;

  Gif& Header(int w, int h, const Colors& global = {}, int background = 0, std::string_view version = "89a") {
    b = "GIF";
    b += version;
    b += Le16(w) + Le16(h);
    b += char(global.empty() ? 0 : 0x80 | 0x70 | (TableBits(global.size()) - 1));
    b += char(background);
    b += '\0';
    b += Table(global);
    return *this;
  }
  Gif& Gce(int packed, int delay, int transparentIndex = 0) {
    b += "\x21\xF9\x04";
    b += char(packed);
    b += Le16(delay);
    b += char(transparentIndex);
    b += '\0';
    return *this;
  }
  Gif& Comment(const std::vector<std::string>& lines) {
    b += "\x21\xFE";
    for (const auto& l : lines) b += char(l.size()) + l;
    b += '\0';
    return *this;
  }
  Gif& App(std::string_view id, const std::string& data, int blockSize = 11) {
    b += "\x21\xFF";
    b += char(blockSize);
    b += std::string(id).substr(0, 11);
    b += SubBlocks(data);
    return *this;
  }
  Gif& Loop(int count, std::string_view id = "NETSCAPE2.0") {
    return App(id, std::string("\x01", 1) + Le16(count));
  }
  Gif& Image(int left, int top, int w, int h, const std::string& lzw, const Colors& local = {},
             bool interlaced = false) {
    b += ',';
    b += Le16(left) + Le16(top) + Le16(w) + Le16(h);
    int packed = (interlaced ? 0x40 : 0) | (local.empty() ? 0 : 0x80 | (TableBits(local.size()) - 1));
    b += char(packed);
    b += Table(local);
    b += lzw;
    return *this;
  }
  Gif& Raw(std::string_view s) {
    b += s;
    return *this;
  }
  Gif& Trailer() {
    b += ';';
    return *this;
  }
};

// A table of n distinct colours: (i, 2i, 3i).
inline Colors Ramp(int n) {
  Colors c;
  for (int i = 0; i < n; ++i) c.push_back({uint8_t(i), uint8_t(2 * i), uint8_t(3 * i)});
  return c;
}

std::unique_ptr<imaging::TGifAnimImage> Load(const std::string& bytes);
// Palette indices of an indexed bitmap, row by row from the top.
std::vector<int> Indices(vcl::TBitmap& bitmap);

}  // namespace giftest
