// Block-compressed formats (DXT1/3/5, BTC, ATI1N/2N) and the 1-bit raster: decoders,
// encoders and the conversion of images of which one side is special.
#include <algorithm>
#include <cstring>

#include "imaging/Imaging.h"
#include "imaging/ImagingFormats.h"
#include "imaging/ImagingInternal.h"
#include "imaging/ImagingPixels.h"

namespace imaging {

namespace {

using px::Ld16;
using px::Ld32;
using px::St16;
using px::St32;

// Components are kept as int32_t so that the palette sums cannot overflow. Alpha is only ever 255,
// or 0 for the transparent entry of a three-colour block.
struct Rgb {
  int32_t r, g, b, a;
};

// Scales the 5-, 6- and 5-bit fields to 0..255 by multiplying before dividing. For example, red
// field 31 gives 255 and 16 gives 16*255/31 = 131.
Rgb Expand565(uint16_t c) {
  return Rgb{static_cast<int32_t>(((c >> 11) & 31) * 255 / 31),
             static_cast<int32_t>(((c >> 5) & 63) * 255 / 63), static_cast<int32_t>((c & 31) * 255 / 31),
             255};
}

// The four colours of a colour block, as the decoder builds them.
void ColorPalette(uint16_t c0, uint16_t c1, bool fourColor, Rgb pal[4]) {
  pal[0] = Expand565(c0);
  pal[1] = Expand565(c1);
  const Rgb a = pal[0], b = pal[1];
  // Four-colour mode puts entries 2 and 3 at the rounded thirds. With a.r=255 and b.r=0 they are
  // (510+1)/3 = 170 and 256/3 = 85. Otherwise entry 2 is the truncated midpoint and entry 3 has
  // alpha 0.
  if (fourColor) {
    pal[2] = Rgb{(2 * a.r + b.r + 1) / 3, (2 * a.g + b.g + 1) / 3, (2 * a.b + b.b + 1) / 3, 255};
    pal[3] = Rgb{(a.r + 2 * b.r + 1) / 3, (a.g + 2 * b.g + 1) / 3, (a.b + 2 * b.b + 1) / 3, 255};
  } else {
    pal[2] = Rgb{(a.r + b.r) >> 1, (a.g + b.g) >> 1, (a.b + b.b) >> 1, 255};
    pal[3] = Rgb{(a.r + 2 * b.r + 1) / 3, (a.g + 2 * b.g + 1) / 3, (a.b + 2 * b.b + 1) / 3, 0};
  }
}

void DecodeColorBlock(const uint8_t* blk, bool dxt1, TColor32Rec out[16]) {
  uint16_t c0 = Ld16(blk), c1 = Ld16(blk + 2);
  uint32_t idx = Ld32(blk + 4);
  Rgb pal[4];
  // DXT1 chooses the three-colour mode by c0 <= c1, while DXT3 and DXT5 colour blocks always use
  // four colours. Indices take two bits per pixel, with pixel 0 (top left, row-major) in the
  // lowest bits.
  ColorPalette(c0, c1, !dxt1 || c0 > c1, pal);
  for (int i = 0; i < 16; ++i) {
    const Rgb& c = pal[(idx >> (2 * i)) & 3];
    out[i] = Color32(static_cast<uint8_t>(c.a), static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g),
                     static_cast<uint8_t>(c.b));
  }
}

// When a0 > a1 the table has six interpolated steps. Otherwise it has four steps plus 0 and 255.
// With a0=255 and a1=0, t[2] = (1530+3)/7 = 219.
void AlphaTable(int32_t a0, int32_t a1, int32_t t[8]) {
  t[0] = a0;
  t[1] = a1;
  if (a0 > a1) {
    for (int k = 1; k <= 6; ++k) t[k + 1] = ((7 - k) * a0 + k * a1 + 3) / 7;
  } else {
    for (int k = 1; k <= 4; ++k) t[k + 1] = ((5 - k) * a0 + k * a1 + 2) / 5;
    t[6] = 0;
    t[7] = 255;
  }
}

void DecodeAlphaBlock(const uint8_t* blk, uint8_t out[16]) {
  int32_t t[8];
  AlphaTable(blk[0], blk[1], t);
  uint64_t bits = 0;
  // The sixteen 3-bit indices fill 48 bits, taken little-endian from the six bytes after the two
  // endpoints.
  for (int k = 0; k < 6; ++k) bits |= static_cast<uint64_t>(blk[2 + k]) << (8 * k);
  for (int i = 0; i < 16; ++i) out[i] = static_cast<uint8_t>(t[(bits >> (3 * i)) & 7]);
}

// These are the bytes per 4x4 block. BTC holds two levels and a 16-bit mask. DXT3, DXT5, ATI2N and
// any other format fall to the 16-byte default.
int32_t BlockBytes(TImageFormat f) {
  switch (f) {
    case ifDXT1:
    case ifATI1N:
      return 8;
    case ifBTC:
      return 4;
    default:
      return 16;
  }
}

// ---- encoding

uint16_t To565(const TColor32Rec& c) {
  // Keeps only the top 5, 6 and 5 bits, so 0xFF becomes 31, 63 and 31, which Expand565 turns back
  // into 255.
  return static_cast<uint16_t>(((c.R & 0xF8) << 8) | ((c.G & 0xFC) << 3) | (c.B >> 3));
}

int32_t Dist(const Rgb& p, const TColor32Rec& c) {
  int32_t dr = p.r - c.R, dg = p.g - c.G, db = p.b - c.B;
  return dr * dr + dg * dg + db * db;
}

// Endpoints: the pair of pixels farthest apart, first pair winning ties.
void Endpoints(const TColor32Rec px[16], uint16_t& c0, uint16_t& c1) {
  int32_t best = -1;
  int bi = 0, bj = 1;
  for (int i = 0; i < 15; ++i)
    for (int j = i + 1; j < 16; ++j) {
      int32_t dr = px[i].R - px[j].R, dg = px[i].G - px[j].G, db = px[i].B - px[j].B;
      int32_t d = dr * dr + dg * dg + db * db;
      // The strict comparison keeps the first pair on ties. Since best starts at -1, sixteen equal
      // pixels still pick pair (0,1).
      if (d > best) best = d, bi = i, bj = j;
    }
  c0 = To565(px[bi]);
  c1 = To565(px[bj]);
}

void EncodeColorBlock(const TColor32Rec px[16], bool dxt1, uint8_t* out) {
  uint16_t c0, c1;
  Endpoints(px, c0, c1);
  bool transparent = false;
  // A pixel with alpha below 128 forces the three-colour mode. The decoder recognises that mode by
  // c0 <= c1, so the order of the endpoints carries the mode.
  if (dxt1)
    for (int i = 0; i < 16; ++i) transparent |= px[i].A < 128;
  if (transparent) {
    if (c0 > c1) std::swap(c0, c1);
  } else if (c0 < c1) {
    std::swap(c0, c1);
  }
  Rgb pal[4];
  ColorPalette(c0, c1, !transparent, pal);
  if (transparent) pal[3] = pal[2];
  uint32_t idx = 0;
  for (int i = 0; i < 16; ++i) {
    uint32_t k = 0;
    // Index 3 means transparent in three-colour mode, so only entries 0..2 are searched for the
    // other pixels.
    if (transparent && px[i].A < 128) {
      k = 3;
    } else {
      int32_t best = Dist(pal[0], px[i]);
      for (uint32_t j = 1; j < (transparent ? 3u : 4u); ++j) {
        int32_t d = Dist(pal[j], px[i]);
        if (d < best) best = d, k = j;
      }
    }
    idx |= k << (2 * i);
  }
  St16(out, c0);
  St16(out + 2, c1);
  St32(out + 4, idx);
}

void EncodeAlphaBlock(const uint8_t v[16], uint8_t* out) {
  // Because a0 is the maximum and a1 the minimum, a0 >= a1 holds. When they are equal, every pixel
  // matches t[0] with distance 0 and gets index 0, which reads a0 in either decoder table.
  int32_t a0 = v[0], a1 = v[0];
  for (int i = 1; i < 16; ++i) a0 = std::max<int32_t>(a0, v[i]), a1 = std::min<int32_t>(a1, v[i]);
  int32_t t[8];
  t[0] = a0;
  t[1] = a1;
  for (int k = 1; k <= 6; ++k) t[k + 1] = ((7 - k) * a0 + k * a1 + 3) / 7;  // always the 8-value table
  uint64_t bits = 0;
  for (int i = 0; i < 16; ++i) {
    int best = 0;
    int32_t bd = std::abs(t[0] - v[i]);
    for (int k = 1; k < 8; ++k) {
      int32_t d = std::abs(t[k] - v[i]);
      if (d < bd) bd = d, best = k;
    }
    bits |= static_cast<uint64_t>(best) << (3 * i);
  }
  out[0] = static_cast<uint8_t>(a0);
  out[1] = static_cast<uint8_t>(a1);
  for (int k = 0; k < 6; ++k) out[2 + k] = static_cast<uint8_t>(bits >> (8 * k));
}

}  // namespace

void DecodeSpecial(const TImageData& image, void* out) {
  const TImageFormat f = image.Format;
  const auto* src = static_cast<const uint8_t*>(image.Bits);
  const int32_t w = image.Width, h = image.Height;
  // A 1-bit raster has rows of (w+7)/8 bytes.
  if (f == ifBinary) {
    Expand1BitTo8(src, out, w, h, (w + 7) / 8, true);
    return;
  }
  PImageFormatInfo ni = FormatInfo(FormatInfo(f)->SpecialNearestFormat);
  const int32_t obpp = ni->BytesPerPixel;
  auto* dst = static_cast<uint8_t*>(out);
  // Block counts round up. For w=10, bw=3 covers 12 columns, and the two extra columns are skipped
  // at the write.
  const int32_t bw = (w + 3) / 4, bh = (h + 3) / 4, bb = BlockBytes(f);
  for (int32_t by = 0; by < bh; ++by)
    for (int32_t bx = 0; bx < bw; ++bx) {
      // Blocks are stored row by row, bw per row. The offset is computed in 64 bits.
      const uint8_t* blk = src + (static_cast<int64_t>(by) * bw + bx) * bb;
      TColor32Rec c[16];
      uint8_t g[16];
      switch (f) {
        case ifDXT1:
          DecodeColorBlock(blk, true, c);
          break;
        case ifDXT3: {
          // The first 8 bytes hold 4-bit alpha, two pixels per byte with the even pixel in the low
          // nibble. Multiplying by 17 maps 15 to 255.
          DecodeColorBlock(blk + 8, false, c);
          for (int i = 0; i < 16; ++i)
            c[i].A = static_cast<uint8_t>(((blk[i / 2] >> (4 * (i & 1))) & 15) * 17);
          break;
        }
        case ifDXT5: {
          DecodeColorBlock(blk + 8, false, c);
          DecodeAlphaBlock(blk, g);
          for (int i = 0; i < 16; ++i) c[i].A = g[i];
          break;
        }
        case ifATI1N:
          DecodeAlphaBlock(blk, g);
          break;
        case ifATI2N: {
          uint8_t gr[16];
          DecodeAlphaBlock(blk, g);
          DecodeAlphaBlock(blk + 8, gr);
          // The first channel becomes red and the second green, with blue 0 and alpha opaque.
          for (int i = 0; i < 16; ++i) c[i] = Color32(255, g[i], gr[i], 0);
          break;
        }
        case ifBTC: {
          uint16_t mask = Ld16(blk + 2);
          // Byte 0 is the low level and byte 1 the high level. Mask bit i selects the high level
          // for pixel i.
          for (int i = 0; i < 16; ++i) g[i] = (mask >> i) & 1 ? blk[1] : blk[0];
          break;
        }
        default:
          RTL_ASSERT(false, "Not a block format");
      }
      for (int i = 0; i < 16; ++i) {
        int32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
        if (x >= w || y >= h) continue;
        uint8_t* p = dst + (static_cast<int64_t>(y) * w + x) * obpp;
        // One-byte nearest formats take the grey values in g, and wider ones the four bytes of c.
        // So ATI1N and BTC need a one-byte nearest format, and the others a four-byte one.
        if (obpp == 1)
          *p = g[i];
        else
          std::memcpy(p, &c[i], 4);
      }
    }
}

void EncodeSpecial(const void* in, TImageData& image) {
  const TImageFormat f = image.Format;
  auto* dst = static_cast<uint8_t*>(image.Bits);
  const int32_t w = image.Width, h = image.Height;
  const auto* src = static_cast<const uint8_t*>(in);
  if (f == ifBinary) {
    // Only values strictly above the threshold set a bit. Bits run from the most significant one,
    // so x=9 sets 0x40 in byte 1. The memset clears the padding bits.
    const int32_t threshold = std::clamp(CoreOptions().BinaryThreshold, 0, 255);
    const int32_t stride = (w + 7) / 8;
    std::memset(dst, 0, static_cast<size_t>(image.Size));
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if (src[static_cast<int64_t>(y) * w + x] > threshold)
          dst[static_cast<int64_t>(y) * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return;
  }
  PImageFormatInfo ni = FormatInfo(FormatInfo(f)->SpecialNearestFormat);
  const int32_t ibpp = ni->BytesPerPixel;
  const int32_t bw = (w + 3) / 4, bh = (h + 3) / 4, bb = BlockBytes(f);
  for (int32_t by = 0; by < bh; ++by)
    for (int32_t bx = 0; bx < bw; ++bx) {
      TColor32Rec c[16];
      uint8_t g[16];
      for (int i = 0; i < 16; ++i) {
        // Edge blocks repeat the last column or row. For w=5, block bx=1 reads column 4 for all
        // four of its columns.
        int32_t x = std::min(bx * 4 + i % 4, w - 1), y = std::min(by * 4 + i / 4, h - 1);
        const uint8_t* p = src + (static_cast<int64_t>(y) * w + x) * ibpp;
        if (ibpp == 1)
          g[i] = *p;
        else
          std::memcpy(&c[i], p, 4);
      }
      uint8_t* blk = dst + (static_cast<int64_t>(by) * bw + bx) * bb;
      switch (f) {
        case ifDXT1:
          EncodeColorBlock(c, true, blk);
          break;
        case ifDXT3:
          // This is the decoder's layout in reverse. Alphas 0xFF then 0x10 pack to 0x1F, which
          // decodes back as 255 and 17.
          for (int k = 0; k < 8; ++k)
            blk[k] = static_cast<uint8_t>((c[2 * k + 1].A & 0xF0) | (c[2 * k].A >> 4));
          EncodeColorBlock(c, false, blk + 8);
          break;
        case ifDXT5:
          for (int i = 0; i < 16; ++i) g[i] = c[i].A;
          EncodeAlphaBlock(g, blk);
          EncodeColorBlock(c, false, blk + 8);
          break;
        case ifATI1N:
          EncodeAlphaBlock(g, blk);
          break;
        case ifATI2N: {
          uint8_t r[16], gr[16];
          // ATI2N stores the red and green channels as two independent alpha-style blocks.
          for (int i = 0; i < 16; ++i) r[i] = c[i].R, gr[i] = c[i].G;
          EncodeAlphaBlock(r, blk);
          EncodeAlphaBlock(gr, blk + 8);
          break;
        }
        case ifBTC: {
          // The mean truncates, and only pixels strictly above it go to the high level. Eight 10s
          // and eight 30s give a mean of 20 and levels 10 and 30. If all pixels are equal, the
          // mask is 0 and the high level is 0, but no pixel uses it.
          int32_t sum = 0;
          for (int i = 0; i < 16; ++i) sum += g[i];
          const int32_t mean = sum / 16;
          int32_t hiSum = 0, hiCount = 0, loSum = 0, loCount = 0;
          uint16_t mask = 0;
          for (int i = 0; i < 16; ++i) {
            if (g[i] > mean) {
              mask = static_cast<uint16_t>(mask | (1u << i));
              hiSum += g[i], ++hiCount;
            } else {
              loSum += g[i], ++loCount;
            }
          }
          blk[0] = static_cast<uint8_t>(std::clamp(loCount ? loSum / loCount : 0, 0, 255));
          blk[1] = static_cast<uint8_t>(std::clamp(hiCount ? hiSum / hiCount : 0, 0, 255));
          St16(blk + 2, mask);
          break;
        }
        default:
          RTL_ASSERT(false, "Not a block format");
      }
    }
}

namespace {
// Stretches the temporary to the dimensions the special destination can store.
void FitTo(TImageData& temp, PImageFormatInfo di) {
  int32_t w = temp.Width, h = temp.Height;
  // CheckDimensions may change w and h in place. When it does, the picture is resampled by nearest
  // neighbour to the stored size.
  di->CheckDimensions(di->Format, w, h);
  if (w != temp.Width || h != temp.Height) ResizeImage(temp, w, h, rfNearest);
}

// A new image of the source's nearest format holding the decoded pixels.
void DecodeToTemp(const TImageData& image, PImageFormatInfo si, ScopedImage& temp) {
  if (!NewImage(image.Width, image.Height, si->SpecialNearestFormat, *temp))
    throw EImagingError("Cannot create image for decoding");
  DecodeSpecial(image, temp->Bits);
}

void EncodeFromTemp(TImageData& temp, PImageFormatInfo di, TImageData& result) {
  // The temporary must already hold pixels of the destination's nearest format, because
  // EncodeSpecial reads it at that format's bytes per pixel.
  if (!NewImage(temp.Width, temp.Height, di->Format, result))
    throw EImagingError("Cannot create image for encoding");
  EncodeSpecial(temp.Bits, result);
}
}  // namespace

// The caller's image is replaced only when the new data are complete.
void ConvertSpecial(TImageData& image, PImageFormatInfo si, PImageFormatInfo di) {
  ScopedImage temp, result;
  // There are three cases: special to special through the nearest formats, special to plain by
  // decoding, and plain to special by encoding.
  if (si->IsSpecial && di->IsSpecial) {
    DecodeToTemp(image, si, temp);
    // The conversion is skipped when both formats share a nearest format.
    if (si->SpecialNearestFormat != di->SpecialNearestFormat) ConvertImage(*temp, di->SpecialNearestFormat);
    FitTo(*temp, di);
    EncodeFromTemp(*temp, di, *result);
  } else if (si->IsSpecial) {
    DecodeToTemp(image, si, temp);
    // The decoded temporary itself becomes the result, so no encoding step follows.
    ConvertImage(*temp, di->Format);
    *result = temp.release();
  } else {
    // Work happens on a clone, so the caller's image is untouched if any later step throws.
    CloneImage(image, *temp);
    ConvertImage(*temp, di->SpecialNearestFormat);
    FitTo(*temp, di);
    EncodeFromTemp(*temp, di, *result);
  }
  // This is only reached after every step succeeded. The old data are freed and the finished
  // result takes their place.
  FreeImage(image);
  image = result.release();
}

}  // namespace imaging
