/*
 * Converts pixel rows between each TPixelFormat and 32-bit values with blue in the low byte and
 * alpha in the top byte, and builds the palettes that indexed formats need. ReadRow takes a
 * 256-entry table from PaletteLookup for indexed formats. WriteRow takes a PaletteMapper that
 * picks palette indices. BuildPalette reads the picture's rows through a callback and either keeps
 * its exact colours or reduces them by median cut over a 5-5-5 histogram.
 */
#include "PixelFormats.h"

#include <algorithm>
#include <cstring>

namespace vcl::pixels {

std::vector<TPaletteEntry> DefaultPalette(TPixelFormat pf) {
  static const TPaletteEntry kStandard16[16] = {
      {0, 0, 0, 0},       {128, 0, 0, 0},   {0, 128, 0, 0},   {128, 128, 0, 0},
      {0, 0, 128, 0},     {128, 0, 128, 0}, {0, 128, 128, 0}, {128, 128, 128, 0},
      {192, 192, 192, 0}, {255, 0, 0, 0},   {0, 255, 0, 0},   {255, 255, 0, 0},
      {0, 0, 255, 0},     {255, 0, 255, 0}, {0, 255, 255, 0}, {255, 255, 255, 0}};
  switch (pf) {
    case pf1bit:
      return {{0, 0, 0, 0}, {255, 255, 255, 0}};
    case pf4bit:
      return {std::begin(kStandard16), std::end(kStandard16)};
    case pf8bit: {
      std::vector<TPaletteEntry> p(std::begin(kStandard16), std::end(kStandard16));
      // 16 standard colours, then 216 cube colours and 24 greys make exactly 256 entries; the
      // steps of 51 reach 255 at index 5.
      for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
          for (int b = 0; b < 6; ++b) p.push_back({uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51), 0});
      for (int i = 0; i < 24; ++i) {
        // Greys run 8, 18, ... 238, so neither black nor white is repeated from the standard
        // colours.
        auto v = uint8_t(8 + 10 * i);
        p.push_back({v, v, v, 0});
      }
      return p;
    }
    default:
      return {};
  }
}

std::array<uint32_t, 256> PaletteLookup(std::span<const TPaletteEntry> palette) {
  std::array<uint32_t, 256> lut;
  // Indices past the palette read as opaque black, so any index byte can be looked up without a
  // bounds check.
  lut.fill(0xFF000000u);
  for (size_t i = 0; i < palette.size() && i < 256; ++i) lut[i] = EntryToBGRA(palette[i]);
  return lut;
}

PaletteMapper::PaletteMapper(std::span<const TPaletteEntry> palette) {
  for (size_t i = 0; i < palette.size() && i < 256; ++i)
    FColors.push_back(EntryToBGRA(palette[i]) & 0xFFFFFF);
  // An empty palette still gets one black entry, so Map always finds an index (0).
  if (FColors.empty()) FColors.push_back(0);
}

// Compares colours without alpha and caches each answer by its 24-bit colour, so a colour seen
// before costs one hash lookup.
uint8_t PaletteMapper::Map(uint32_t bgra) {
  uint32_t c = bgra & 0xFFFFFF;
  auto it = FCache.find(c);
  if (it != FCache.end()) return it->second;
  int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
  int best = 0;
  int bestDist = INT32_MAX;
  for (size_t i = 0; i < FColors.size(); ++i) {
    uint32_t p = FColors[i];
    int dr = r - int(p >> 16), dg = g - int((p >> 8) & 0xFF), db = b - int(p & 0xFF);
    int d = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the lowest index among equally near entries; an exact match ends
    // the search.
    if (d < bestDist) {
      bestDist = d;
      best = int(i);
      if (d == 0) break;
    }
  }
  // Clearing the whole cache past 2^20 entries bounds its memory on pictures with many distinct
  // colours.
  if (FCache.size() > (1u << 20)) FCache.clear();
  FCache.emplace(c, uint8_t(best));
  return uint8_t(best);
}

namespace {

inline uint32_t Pack(uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | (r << 16) | (g << 8) | b; }

}  // namespace

void ReadRow(TPixelFormat pf, const uint8_t* row, int x, int count, const uint32_t* lut, uint32_t* out) {
  switch (pf) {
    case pf1bit:
      for (int i = 0; i < count; ++i) {
        int px = x + i;
        // Bits are packed with the leftmost pixel in the high bit: pixel 10 is bit 5 of byte 1.
        out[i] = lut[(row[px >> 3] >> (7 - (px & 7))) & 1];
      }
      break;
    case pf4bit:
      for (int i = 0; i < count; ++i) {
        int px = x + i;
        uint8_t b = row[px >> 1];
        // Even pixels take the high nibble, odd pixels the low one.
        out[i] = lut[(px & 1) ? (b & 0x0F) : (b >> 4)];
      }
      break;
    case pf8bit:
      for (int i = 0; i < count; ++i) out[i] = lut[row[x + i]];
      break;
    case pf15bit:
      for (int i = 0; i < count; ++i) {
        const uint8_t* p = row + 2 * (x + i);
        uint32_t v = p[0] | (p[1] << 8);
        uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        // Replicating the top bits widens 5 bits to 8 so that 31 becomes 255 and 0 stays 0: 16
        // becomes 128 | 4 = 132.
        out[i] = Pack((r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2));
      }
      break;
    case pf16bit:
      for (int i = 0; i < count; ++i) {
        const uint8_t* p = row + 2 * (x + i);
        uint32_t v = p[0] | (p[1] << 8);
        uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
        out[i] = Pack((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
      }
      break;
    case pf24bit:
      for (int i = 0; i < count; ++i) {
        const uint8_t* p = row + 3 * (x + i);
        // Bytes are stored blue, green, red, the reverse of Pack's argument order.
        out[i] = Pack(p[2], p[1], p[0]);
      }
      break;
    case pfDevice:
    case pf32bit:
      // 32-bit rows are already in the output layout, so alpha is kept as stored.
      std::memcpy(out, row + 4 * size_t(x), 4 * size_t(count));
      break;
    case pfCustom:
      std::fill(out, out + count, 0xFF000000u);
      break;
  }
}

void WriteRow(TPixelFormat pf, uint8_t* row, int x, int count, const uint32_t* in, PaletteMapper* mapper) {
  switch (pf) {
    case pf1bit:
      for (int i = 0; i < count; ++i) {
        int px = x + i;
        uint8_t mask = uint8_t(0x80 >> (px & 7));
        // Only the index's low bit is used, so a palette entry above 1 writes as 0 or 1.
        if (mapper->Map(in[i]) & 1)
          row[px >> 3] |= mask;
        else
          row[px >> 3] &= uint8_t(~mask);
      }
      break;
    case pf4bit:
      for (int i = 0; i < count; ++i) {
        int px = x + i;
        uint8_t v = mapper->Map(in[i]) & 0x0F;
        uint8_t& b = row[px >> 1];
        // Only this pixel's nibble changes; the other pixel sharing the byte is kept.
        b = (px & 1) ? uint8_t((b & 0xF0) | v) : uint8_t((b & 0x0F) | (v << 4));
      }
      break;
    case pf8bit:
      for (int i = 0; i < count; ++i) row[x + i] = mapper->Map(in[i]);
      break;
    case pf15bit:
      for (int i = 0; i < count; ++i) {
        uint32_t c = in[i];
        // Each channel keeps its top 5 bits; for red, c >> 19 takes bits 23 to 19.
        uint32_t v = (((c >> 19) & 31) << 10) | (((c >> 11) & 31) << 5) | ((c >> 3) & 31);
        row[2 * (x + i)] = uint8_t(v);
        row[2 * (x + i) + 1] = uint8_t(v >> 8);
      }
      break;
    case pf16bit:
      for (int i = 0; i < count; ++i) {
        uint32_t c = in[i];
        uint32_t v = (((c >> 19) & 31) << 11) | (((c >> 10) & 63) << 5) | ((c >> 3) & 31);
        row[2 * (x + i)] = uint8_t(v);
        row[2 * (x + i) + 1] = uint8_t(v >> 8);
      }
      break;
    case pf24bit:
      for (int i = 0; i < count; ++i) {
        uint8_t* p = row + 3 * (x + i);
        uint32_t c = in[i];
        p[0] = uint8_t(c);
        p[1] = uint8_t(c >> 8);
        p[2] = uint8_t(c >> 16);
      }
      break;
    case pfDevice:
    case pf32bit:
      std::memcpy(row + 4 * size_t(x), in, 4 * size_t(count));
      break;
    case pfCustom:
      // Nothing is written, and the row is left as it was.
      break;
  }
}

namespace {

// Median cut over a 5-5-5 histogram.
struct Box {
  int lo[3], hi[3];  // inclusive bin bounds per channel (r, g, b)
  uint64_t count;
};

std::vector<TPaletteEntry> MedianCut(const std::vector<uint32_t>& hist, int maxColors) {
  auto bin = [](int r, int g, int b) { return (r << 10) | (g << 5) | b; };
  // Tightens the box to the bins that hold pixels and recounts them; a box with no pixels keeps
  // its bounds and gets count 0.
  auto shrink = [&](Box& box) {
    int lo[3] = {31, 31, 31}, hi[3] = {0, 0, 0};
    uint64_t n = 0;
    for (int r = box.lo[0]; r <= box.hi[0]; ++r)
      for (int g = box.lo[1]; g <= box.hi[1]; ++g)
        for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
          uint32_t h = hist[size_t(bin(r, g, b))];
          if (!h) continue;
          n += h;
          int v[3] = {r, g, b};
          for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], v[k]);
            hi[k] = std::max(hi[k], v[k]);
          }
        }
    box.count = n;
    if (n) {
      std::copy(lo, lo + 3, box.lo);
      std::copy(hi, hi + 3, box.hi);
    }
  };
  std::vector<Box> boxes{{{0, 0, 0}, {31, 31, 31}, 0}};
  shrink(boxes[0]);
  while (int(boxes.size()) < maxColors) {
    // Split the box with the longest side among those that can still be split.
    int pick = -1, pickLen = 0, axis = 0;
    uint64_t pickCount = 0;
    for (size_t i = 0; i < boxes.size(); ++i)
      for (int k = 0; k < 3; ++k) {
        int len = boxes[i].hi[k] - boxes[i].lo[k];
        if (len == 0) continue;
        // On equal length the box with more pixels wins, so a large cluster is divided before a
        // sparse one.
        if (len > pickLen || (len == pickLen && boxes[i].count > pickCount)) {
          pick = int(i);
          pickLen = len;
          pickCount = boxes[i].count;
          axis = k;
        }
      }
    if (pick < 0 || pickLen == 0) break;
    Box& box = boxes[size_t(pick)];
    std::vector<uint64_t> slice(32, 0);
    for (int r = box.lo[0]; r <= box.hi[0]; ++r)
      for (int g = box.lo[1]; g <= box.hi[1]; ++g)
        for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
          int v[3] = {r, g, b};
          slice[size_t(v[axis])] += hist[size_t(bin(r, g, b))];
        }
    uint64_t half = box.count / 2, acc = 0;
    int cut = box.lo[axis];
    // The cut is the first bin where the running count reaches half, but the loop stops before hi,
    // so the upper part always keeps at least one bin: counts 1, 1, 1, 7 over bins 2 to 5 give
    // half 5 and cut 4.
    for (int v = box.lo[axis]; v < box.hi[axis]; ++v) {
      acc += slice[size_t(v)];
      cut = v;
      if (acc >= half) break;
    }
    Box upper = box;
    box.hi[axis] = cut;
    upper.lo[axis] = cut + 1;
    // Both halves are shrunk again, so the next pick sees their real extents.
    shrink(box);
    shrink(upper);
    boxes.push_back(upper);
  }
  std::vector<TPaletteEntry> palette;
  for (const Box& box : boxes) {
    uint64_t n = 0, s[3] = {0, 0, 0};
    for (int r = box.lo[0]; r <= box.hi[0]; ++r)
      for (int g = box.lo[1]; g <= box.hi[1]; ++g)
        for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
          uint64_t h = hist[size_t(bin(r, g, b))];
          n += h;
          // Each bin's 5-bit value is widened to 8 bits before it is weighted, and the mean is
          // rounded by adding n / 2.
          s[0] += h * uint64_t((r << 3) | (r >> 2));
          s[1] += h * uint64_t((g << 3) | (g >> 2));
          s[2] += h * uint64_t((b << 3) | (b >> 2));
        }
    // Boxes without pixels give no entry, so the palette may hold fewer than maxColors colours.
    if (!n) continue;
    palette.push_back(
        {uint8_t((s[0] + n / 2) / n), uint8_t((s[1] + n / 2) / n), uint8_t((s[2] + n / 2) / n), 0});
  }
  return palette;
}

}  // namespace

std::vector<TPaletteEntry> BuildPalette(int width, int height,
                                        const std::function<void(int, uint32_t*)>& readRow, int maxColors) {
  std::vector<uint32_t> row(static_cast<size_t>(std::max(width, 0)));
  std::unordered_map<uint32_t, int> seen;
  std::vector<TPaletteEntry> exact;
  bool fits = true;
  // Stops reading rows as soon as one colour too many is met, so a many-coloured picture costs
  // only part of a pass here.
  for (int y = 0; y < height && fits; ++y) {
    readRow(y, row.data());
    for (uint32_t c : row) {
      // Colours are compared without alpha; only the first occurrence of each colour is added.
      if (!seen.emplace(c & 0xFFFFFF, 0).second) continue;
      if (int(seen.size()) > maxColors) {
        fits = false;
        break;
      }
      exact.push_back(BGRAToEntry(c));
    }
  }
  if (fits) {
    // A picture with no pixels still gets a one-entry black palette.
    if (exact.empty()) exact.push_back({0, 0, 0, 0});
    return exact;
  }
  std::vector<uint32_t> hist(32768, 0);
  for (int y = 0; y < height; ++y) {
    readRow(y, row.data());
    // Keeps the top 5 bits of each channel: red bits 23 to 19 go to bits 14 to 10 of the bin
    // index, green to 9 to 5, blue to 4 to 0.
    for (uint32_t c : row) ++hist[((c >> 9) & 0x7C00) | ((c >> 6) & 0x3E0) | ((c >> 3) & 0x1F)];
  }
  return MedianCut(hist, maxColors);
}

}  // namespace vcl::pixels
