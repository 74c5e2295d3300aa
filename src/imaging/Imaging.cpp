#include "imaging/Imaging.h"

#include <cstdlib>
#include <cstring>

#include "imaging/ImagingFormats.h"
#include "rtl/Format.h"

namespace imaging {

void CopyPalette(const TColor32Rec* src, TColor32Rec* dst, int32_t srcIdx, int32_t dstIdx, int32_t count) {
  RTL_ASSERT(src != nullptr && dst != nullptr, "Palettes expected");
  RTL_ASSERT(srcIdx >= 0 && dstIdx >= 0 && count >= 0, "Negative palette index or count");
  std::memmove(dst + dstIdx, src + srcIdx, static_cast<size_t>(count) * sizeof(TColor32Rec));
}

int32_t FindColor(const TColor32Rec* palette, int32_t entries, TColor32Rec color) {
  if (entries <= 0 || !palette) return -1;
  for (int32_t i = 0; i < entries; ++i)
    if (palette[i].Color == color.Color) return i;
  int32_t best = 1020, index = -1;
  for (int32_t i = 0; i < entries; ++i) {
    const TColor32Rec& p = palette[i];
    int32_t d = std::abs(p.R - color.R);
    if (d >= best) continue;
    d += std::abs(p.G - color.G);
    if (d >= best) continue;
    d += std::abs(p.B - color.B);
    if (d >= best) continue;
    d += std::abs(p.A - color.A);
    if (d >= best) continue;
    best = d;
    index = i;
  }
  return index;
}

void FillGrayscalePalette(TColor32Rec* palette, int32_t entries) {
  RTL_ASSERT(palette != nullptr, "Palette expected");
  for (int32_t i = 0; i < entries; ++i) {
    palette[i].B = palette[i].G = palette[i].R = static_cast<uint8_t>(i);
    palette[i].A = 255;
  }
}

void FillCustomPalette(TColor32Rec* palette, int32_t entries, uint8_t rBits, uint8_t gBits, uint8_t bBits,
                       uint8_t alpha) {
  RTL_ASSERT(palette != nullptr, "Palette expected");
  if (entries <= 0) return;
  std::memset(palette, 0, static_cast<size_t>(entries) * sizeof(TColor32Rec));
  const int total = rBits + gBits + bBits;
  const int64_t count = total >= 31 ? entries : std::min<int64_t>(entries, int64_t{1} << total);
  auto comp = [](int64_t v, int bits) -> uint8_t {
    if (bits == 0) return 0;
    int64_t max = (int64_t{1} << bits) - 1;
    return static_cast<uint8_t>((v & max) * 255 / max);
  };
  for (int64_t i = 0; i < count; ++i) {
    palette[i].B = comp(i, bBits);
    palette[i].G = comp(i >> bBits, gBits);
    palette[i].R = comp(i >> (gBits + bBits), rBits);
    palette[i].A = alpha;
  }
}

void SwapChannelsOfPalette(TColor32Rec* palette, int32_t entries, int32_t chanA, int32_t chanB) {
  RTL_ASSERT(palette != nullptr, "Palette expected");
  RTL_ASSERT(chanA >= 0 && chanA < 4 && chanB >= 0 && chanB < 4, "Channel index out of range");
  for (int32_t i = 0; i < entries; ++i) std::swap(palette[i].Channels[chanA], palette[i].Channels[chanB]);
}

}  // namespace imaging
