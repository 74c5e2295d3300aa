/*
 * Converts pixels between the supported bitmap layouts and straight ARGB. GetRaw and SetRaw read
 * and write one pixel's stored bits at any depth, ReadARGB and WriteARGB widen or narrow a run of
 * one row through them, and ConvertBlock chains the two row by row, with direct copies when both
 * sides share a format. An indexed target goes through a PaletteMap, which caches nearest-entry
 * lookups for its lifetime and holds a reference to the palette it was given, so that palette must
 * outlive it.
 */
#include "GdipPixels.h"

#include <cstring>

namespace gdip::detail {

bool IsSupportedFormat(PixelFormat f) {
  switch (f) {
    case PixelFormat1bppIndexed:
    case PixelFormat4bppIndexed:
    case PixelFormat8bppIndexed:
    case PixelFormat16bppRGB555:
    case PixelFormat16bppRGB565:
    case PixelFormat16bppARGB1555:
    case PixelFormat24bppRGB:
    case PixelFormat32bppRGB:
    case PixelFormat32bppARGB:
    case PixelFormat32bppPARGB:
      return true;
    default:
      return false;
  }
}

// Bits per row are rounded up to a whole 32-bit word, then turned into bytes: width 10 at 24 bpp
// gives (240 + 31) / 32 * 4 = 32 bytes, and width 33 at 1 bpp gives (33 + 31) / 32 * 4 = 8 bytes.
int64_t StrideFor(int64_t width, PixelFormat f) { return (width * BitsPerPixel(f) + 31) / 32 * 4; }

std::vector<ARGB> GrayPalette() {
  std::vector<ARGB> p(256);
  // Index i goes into all three colour channels with full alpha, so entry 128 is 0xFF808080.
  for (uint32_t i = 0; i < 256; ++i) p[i] = 0xFF000000u | (i << 16) | (i << 8) | i;
  return p;
}

std::vector<ARGB> DefaultPalette(PixelFormat f) {
  static const ARGB kSixteen[16] = {0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080,
                                    0xFF008080, 0xFF808080, 0xFFC0C0C0, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00,
                                    0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};
  switch (f) {
    case PixelFormat1bppIndexed:
      return {0xFF000000u, 0xFFFFFFFFu};
    case PixelFormat4bppIndexed:
      return std::vector<ARGB>(kSixteen, kSixteen + 16);
    case PixelFormat8bppIndexed: {
      // The sixteen colours, a 6x6x6 cube, then greys.
      std::vector<ARGB> p(kSixteen, kSixteen + 16);
      // r * 51 steps each channel through 0, 51, 102, 153, 204 and 255, adding 216 entries after
      // the sixteen for 232 in all.
      for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
          for (int b = 0; b < 6; ++b) p.push_back(0xFF000000u | (r * 51u << 16) | (g * 51u << 8) | b * 51u);
      // Fills the last 24 slots with greys 8, 18, ... 238 (v = 8 + i * 10 for i = 0..23), stopping
      // as soon as the table holds 256.
      for (uint32_t i = 0; p.size() < 256; ++i) {
        uint32_t v = 8 + i * 10;
        p.push_back(0xFF000000u | (v << 16) | (v << 8) | v);
      }
      return p;
    }
    default:
      return {};
  }
}

// Distance is the sum of squared differences over all four bytes, alpha included. The strict
// comparison keeps the lowest index on a tie, and an exact match ends the scan. An empty palette
// yields index 0. Each colour is searched once and then answered from FCache.
uint32_t PaletteMap::Map(ARGB c) {
  auto it = FCache.find(c);
  if (it != FCache.end()) return it->second;
  uint32_t best = 0;
  int64_t bestD = INT64_MAX;
  for (size_t i = 0; i < FPalette.size(); ++i) {
    ARGB p = FPalette[i];
    int64_t d = 0;
    for (int sh = 0; sh < 32; sh += 8) {
      int64_t e = int64_t((c >> sh) & 0xFF) - int64_t((p >> sh) & 0xFF);
      d += e * e;
    }
    if (d < bestD) {
      bestD = d;
      best = uint32_t(i);
      if (d == 0) break;
    }
  }
  FCache.emplace(c, best);
  return best;
}

uint32_t GetRaw(const uint8_t* row, int x, int bpp) {
  switch (bpp) {
    case 1:
      // Pixels are packed most significant bit first: x = 10 reads byte 1, bit 7 - 2 = 5.
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
      // An even x sits in the high nibble and an odd x in the low one.
      return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    case 8:
      return row[x];
    case 16:
      // The two bytes are read little-endian.
      return row[2 * x] | (row[2 * x + 1] << 8);
    case 24: {
      const uint8_t* p = row + 3 * size_t(x);
      return p[0] | (p[1] << 8) | (p[2] << 16);
    }
    // Every other depth is read as four bytes.
    default: {
      uint32_t v;
      std::memcpy(&v, row + 4 * size_t(x), 4);
      return v;
    }
  }
}

void SetRaw(uint8_t* row, int x, int bpp, uint32_t v) {
  switch (bpp) {
    case 1: {
      // The mask picks the pixel's bit, most significant first. The other seven pixels in the byte
      // are preserved.
      uint8_t m = uint8_t(0x80 >> (x & 7));
      row[x >> 3] = (v & 1) ? (row[x >> 3] | m) : (row[x >> 3] & ~m);
      break;
    }
    case 4:
      // An odd x writes the low nibble and an even x the high one; the neighbouring pixel's nibble
      // is kept.
      if (x & 1)
        row[x >> 1] = (row[x >> 1] & 0xF0) | (v & 0x0F);
      else
        row[x >> 1] = uint8_t((row[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
      break;
    case 8:
      row[x] = uint8_t(v);
      break;
    case 16:
      row[2 * x] = uint8_t(v);
      row[2 * x + 1] = uint8_t(v >> 8);
      break;
    case 24: {
      uint8_t* p = row + 3 * size_t(x);
      p[0] = uint8_t(v);
      p[1] = uint8_t(v >> 8);
      p[2] = uint8_t(v >> 16);
      break;
    }
    default:
      std::memcpy(row + 4 * size_t(x), &v, 4);
      break;
  }
}

namespace {

// These replicate the top bits into the freed low bits so the full range maps onto 0..255:
// Expand5(31) = 248 | 7 = 255, Expand5(16) = 128 | 4 = 132, Expand6(63) = 252 | 3 = 255.
inline uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t Expand6(uint32_t v) { return (v << 2) | (v >> 4); }

}  // namespace

void ReadARGB(const Surface& s, int y, int x, int n, ARGB* out) {
  const uint8_t* row = s.Row(y);
  switch (s.format) {
    case PixelFormat32bppARGB:
      std::memcpy(out, row + 4 * size_t(x), 4 * size_t(n));
      break;
    // The fourth byte of this format is ignored on read, and each pixel comes out opaque.
    case PixelFormat32bppRGB: {
      const uint8_t* p = row + 4 * size_t(x);
      for (int i = 0; i < n; ++i, p += 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        out[i] = v | 0xFF000000u;
      }
      break;
    }
    case PixelFormat32bppPARGB: {
      const uint8_t* p = row + 4 * size_t(x);
      for (int i = 0; i < n; ++i, p += 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        out[i] = Unpremultiply(v);
      }
      break;
    }
    case PixelFormat24bppRGB: {
      const uint8_t* p = row + 3 * size_t(x);
      for (int i = 0; i < n; ++i, p += 3) out[i] = 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0];
      break;
    }
    case PixelFormat16bppRGB555:
    case PixelFormat16bppARGB1555:
      for (int i = 0; i < n; ++i) {
        uint32_t v = GetRaw(row, x + i, 16);
        // RGB555 is always opaque. ARGB1555 is opaque only when bit 15 is set, and fully
        // transparent otherwise.
        uint32_t a = s.format == PixelFormat16bppRGB555 || (v & 0x8000) ? 0xFF : 0;
        out[i] =
            (a << 24) | (Expand5((v >> 10) & 31) << 16) | (Expand5((v >> 5) & 31) << 8) | Expand5(v & 31);
      }
      break;
    case PixelFormat16bppRGB565:
      for (int i = 0; i < n; ++i) {
        uint32_t v = GetRaw(row, x + i, 16);
        out[i] = 0xFF000000u | (Expand5(v >> 11) << 16) | (Expand6((v >> 5) & 63) << 8) | Expand5(v & 31);
      }
      break;
    default: {  // indexed
      int bpp = BitsPerPixel(s.format);
      const std::vector<ARGB>* pal = s.palette;
      for (int i = 0; i < n; ++i) {
        uint32_t idx = GetRaw(row, x + i, bpp);
        // When there is no palette, or an index lies past its end, the pixel reads as opaque
        // black.
        out[i] = pal && idx < pal->size() ? (*pal)[idx] : 0xFF000000u;
      }
      break;
    }
  }
}

void WriteARGB(const Surface& s, int y, int x, int n, const ARGB* in, PaletteMap* map) {
  uint8_t* row = s.Row(y);
  switch (s.format) {
    case PixelFormat32bppARGB:
      std::memcpy(row + 4 * size_t(x), in, 4 * size_t(n));
      break;
    case PixelFormat32bppRGB: {
      uint8_t* p = row + 4 * size_t(x);
      for (int i = 0; i < n; ++i, p += 4) {
        uint32_t v = in[i] | 0xFF000000u;
        std::memcpy(p, &v, 4);
      }
      break;
    }
    case PixelFormat32bppPARGB: {
      uint8_t* p = row + 4 * size_t(x);
      for (int i = 0; i < n; ++i, p += 4) {
        uint32_t v = Premultiply(in[i]);
        std::memcpy(p, &v, 4);
      }
      break;
    }
    // Alpha is dropped; only the low three bytes are stored.
    case PixelFormat24bppRGB: {
      uint8_t* p = row + 3 * size_t(x);
      for (int i = 0; i < n; ++i, p += 3) {
        p[0] = uint8_t(in[i]);
        p[1] = uint8_t(in[i] >> 8);
        p[2] = uint8_t(in[i] >> 16);
      }
      break;
    }
    case PixelFormat16bppRGB555:
    case PixelFormat16bppARGB1555:
      for (int i = 0; i < n; ++i) {
        ARGB c = in[i];
        // Keeps the top five bits of each channel: c >> 19 isolates red's high bits, c >> 11
        // green's and c >> 3 blue's.
        uint32_t v = (((c >> 19) & 31) << 10) | (((c >> 11) & 31) << 5) | ((c >> 3) & 31);
        // Alpha of 128 or more sets the single alpha bit.
        if (s.format == PixelFormat16bppARGB1555 && (c >> 24) >= 128) v |= 0x8000;
        SetRaw(row, x + i, 16, v);
      }
      break;
    case PixelFormat16bppRGB565:
      for (int i = 0; i < n; ++i) {
        ARGB c = in[i];
        SetRaw(row, x + i, 16, (((c >> 19) & 31) << 11) | (((c >> 10) & 63) << 5) | ((c >> 3) & 31));
      }
      break;
    default: {
      int bpp = BitsPerPixel(s.format);
      // When no map is passed, every indexed pixel is written as index 0.
      for (int i = 0; i < n; ++i) SetRaw(row, x + i, bpp, map ? map->Map(in[i]) : 0);
      break;
    }
  }
}

void ConvertBlock(const Surface& src, int sx, int sy, const Surface& dst, int dx, int dy, int w, int h) {
  // An empty or negative block does nothing.
  if (w <= 0 || h <= 0) return;
  int sbpp = BitsPerPixel(src.format), dbpp = BitsPerPixel(dst.format);
  if (src.format == dst.format && src.format == PixelFormat32bppRGB) {
    // The fourth byte is unused; what lands there is 255, so that it reads as opaque elsewhere.
    for (int y = 0; y < h; ++y) {
      const uint8_t* sp = src.Row(sy + y) + 4 * size_t(sx);
      uint8_t* dp = dst.Row(dy + y) + 4 * size_t(dx);
      for (int x = 0; x < w; ++x, sp += 4, dp += 4) {
        uint32_t v;
        std::memcpy(&v, sp, 4);
        v |= 0xFF000000u;
        std::memcpy(dp, &v, 4);
      }
    }
    return;
  }
  // A byte copy is used only when the format matches and pixels are whole bytes. Sub-byte formats
  // fall through, because sx and dx may not start on a byte boundary.
  if (src.format == dst.format && sbpp >= 8) {
    size_t bytes = size_t(w) * (sbpp / 8);
    for (int y = 0; y < h; ++y)
      std::memcpy(dst.Row(dy + y) + size_t(dx) * (dbpp / 8), src.Row(sy + y) + size_t(sx) * (sbpp / 8),
                  bytes);
    return;
  }
  if (IsIndexedFormat(dst.format)) {
    // The target palette is dereferenced here, so an indexed target must carry one.
    PaletteMap map(*dst.palette);
    std::vector<ARGB> argb(size_t(w), 0);
    bool keep = IsIndexedFormat(src.format);
    size_t cap = dst.palette->size();
    for (int y = 0; y < h; ++y) {
      ReadARGB(src, sy + y, sx, w, argb.data());
      const uint8_t* srow = src.Row(sy + y);
      uint8_t* drow = dst.Row(dy + y);
      for (int x = 0; x < w; ++x) {
        // UINT32_MAX is a sentinel that always fails the cap test below, so a non-indexed source
        // is always mapped by colour.
        uint32_t idx = keep ? GetRaw(srow, sx + x, sbpp) : UINT32_MAX;
        // A source index that the target palette cannot hold is replaced by the nearest colour of
        // the pixel it showed; indices that fit are copied unchanged.
        if (idx >= cap) idx = map.Map(argb[size_t(x)]);
        SetRaw(drow, dx + x, dbpp, idx);
      }
    }
    return;
  }
  // The target is not indexed here, so no palette map is needed.
  std::vector<ARGB> argb(size_t(w), 0);
  for (int y = 0; y < h; ++y) {
    ReadARGB(src, sy + y, sx, w, argb.data());
    WriteARGB(dst, dy + y, dx, w, argb.data(), nullptr);
  }
}

}  // namespace gdip::detail
