// The sixteen class-pair converters, the median-cut colour reduction and the small
// conversion helpers. Each converter runs a row pipeline: the source row reader fills a
// chunk of the specified intermediates, the destination writer consumes it.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/Imaging.h"
#include "imaging/ImagingFormats.h"
#include "imaging/ImagingInternal.h"
#include "imaging/ImagingPixels.h"

namespace imaging {

namespace {

// Each converter sizes its stack buffers by this value, and Chunks never hands a converter more
// pixels than this at once.
constexpr int32_t kChunk = 1024;

enum class Cls { Index, Gray, Float, Channel };
// The tests run in this order, so the index flag wins over the grey flag, and the grey flag wins
// over the floating-point flag; only a format with none of the three counts as a channel format.
Cls ClassOf(PImageFormatInfo i) {
  return i->IsIndexed         ? Cls::Index
         : i->HasGrayChannel  ? Cls::Gray
         : i->IsFloatingPoint ? Cls::Float
                              : Cls::Channel;
}

// Positive infinity gives 1 and negative infinity gives 0, as any value outside [0, 1] does.
inline float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }  // NaN -> 0

// Splits count pixels into runs of at most kChunk and advances both pointers by whole pixels. For
// example, 2500 pixels give runs of 1024, 1024 and 452 starting at pixels 0, 1024 and 2048; a
// count of 0 never calls fn.
template <class Fn>
void Chunks(int64_t count, int sbpp, int dbpp, const uint8_t* s, uint8_t* d, Fn&& fn) {
  for (int64_t done = 0; done < count; done += kChunk) {
    int32_t n = static_cast<int32_t>(std::min<int64_t>(kChunk, count - done));
    fn(s + done * sbpp, d + done * dbpp, n);
  }
}

// 16-bit channels to 8-bit ones, as the row reader and writer give them: blue, green, red (and
// alpha) in memory order, red and blue exchanged for the B-G-R formats, alpha 255 when the
// source has none.
bool Sixteen(TImageFormat f) {
  // These are the sources the SixteenToEight path accepts; ChannelToChannel sends them there only
  // for the three 8-bit destinations it names.
  return f == ifR16G16B16 || f == ifB16G16R16 || f == ifA16R16G16B16 || f == ifA16B16G16R16;
}

// The source is 6 or 8 bytes per pixel and the destination 3 or 4. lb and lr are the word
// positions that end up in destination bytes 0 and 2, so for the B-G-R sources word 2 goes to byte
// 0.
void SixteenToEight(int64_t n, const uint8_t* s, uint8_t* d, PImageFormatInfo si, PImageFormatInfo di) {
  const int sb = si->BytesPerPixel, db = di->BytesPerPixel;
  const bool swap = si->Format == ifB16G16R16 || si->Format == ifA16B16G16R16;
  const int lb = swap ? 2 : 0, lr = swap ? 0 : 2;
  // Only an 8-byte source carries an alpha word, at byte offset 6.
  const bool alpha = sb == 8;
  // The word trick handles non-exchanged 8-byte sources into 4-byte destinations. Per lane v - (v
  // >> 8) never goes below 0, so no borrow crosses lanes. For example, 65535 gives 65280 >> 8 =
  // 255, and 257 gives 256 >> 8 = 1.
  if (sb == 8 && db == 4 && !swap) {
    // Four lanes in one word: v * 255 / 65535 is v / 257, which is (v - (v >> 8)) >> 8.
    constexpr uint64_t kLow = 0x00FF00FF00FF00FFull;
    for (int64_t i = 0; i < n; ++i) {
      uint64_t x;
      std::memcpy(&x, s + 8 * i, 8);
      const uint64_t r = ((x - ((x >> 8) & kLow)) >> 8) & kLow;
      // Folding each 8-bit result next to its neighbour leaves lanes 0 and 1 in bytes 0 and 1 and
      // lanes 2 and 3 in bytes 4 and 5; the next line joins those two pairs into one 32-bit pixel.
      const uint64_t p = r | (r >> 8);
      const uint32_t v = static_cast<uint32_t>((p & 0xFFFFu) | ((p >> 16) & 0xFFFF0000u));
      std::memcpy(d + 4 * i, &v, 4);
    }
    return;
  }
  // This is the general 16-to-8 loop. With a 4-byte destination and a 6-byte source, byte 3 gets
  // 255.
  for (int64_t i = 0; i < n; ++i) {
    const uint8_t* p = s + sb * i;
    uint8_t* q = d + db * i;
    q[0] = px::Down16(px::Ld16(p + 2 * lb));
    q[1] = px::Down16(px::Ld16(p + 2));
    q[2] = px::Down16(px::Ld16(p + 2 * lr));
    if (db == 4) q[3] = alpha ? px::Down16(px::Ld16(p + 6)) : 255;
  }
}

// ---- channel source

void ChannelToChannel(int64_t n, const uint8_t* s, uint8_t* d, PImageFormatInfo si, PImageFormatInfo di) {
  const int sb = si->BytesPerPixel, db = di->BytesPerPixel;
  // Whole pixels as words, in loops the compiler turns into vector shuffles; the destination
  // is not cleared beforehand, so the fourth byte of a format without alpha is written as 0.
  if (sb == 3 && db == 4) {
    const uint32_t a = di->HasAlphaChannel ? 0xFF000000u : 0;
    for (int64_t i = 0; i < n; ++i) {
      const uint8_t* p = s + 3 * i;
      const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | a;
      std::memcpy(d + 4 * i, &v, 4);
    }
    return;
  }
  // Drops byte 3 of each pixel. The shifts treat byte 0 as the low byte of each word, which is the
  // little-endian layout. Four pixels (16 bytes) become three words (12 bytes), and the tail loop
  // copies the last n % 4 pixels byte by byte.
  if (sb == 4 && db == 3) {
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) {  // four pixels into three words
      uint32_t p[4];
      std::memcpy(p, s + 4 * i, 16);
      const uint32_t w[3] = {(p[0] & 0xFFFFFFu) | p[1] << 24, ((p[1] >> 8) & 0xFFFFu) | p[2] << 16,
                             ((p[2] >> 16) & 0xFFu) | p[3] << 8};
      std::memcpy(d + 3 * i, w, 12);
    }
    for (; i < n; ++i) {
      const uint8_t* p = s + 4 * i;
      uint8_t* q = d + 3 * i;
      q[0] = p[0], q[1] = p[1], q[2] = p[2];
    }
    return;
  }
  if (sb == 4 && db == 4 && !si->UsePixelFormat && !di->UsePixelFormat) {
    // 8-bit channels: x*257 then *255/65535 is the identity; an X source reads alpha 65535.
    std::memcpy(d, s, static_cast<size_t>(n) * 4);
    if (!si->HasAlphaChannel)
      for (int64_t i = 0; i < n; ++i) d[i * 4 + 3] = 255;
    return;
  }
  // Sixteen-bit channel sources to the three 8-bit destinations skip the 16-bit intermediate
  // entirely.
  if (Sixteen(si->Format) &&
      (di->Format == ifR8G8B8 || di->Format == ifA8R8G8B8 || di->Format == ifX8R8G8B8)) {
    SixteenToEight(n, s, d, si, di);
    return;
  }
  // This is the general path. Every channel format is read into 16-bit B, G, R, A and written back
  // from them, one chunk at a time.
  const TPixelRowOps* so = RowOps(si->Format);
  const TPixelRowOps* dop = RowOps(di->Format);
  TColor64Rec buf[kChunk];
  Chunks(n, sb, db, s, d, [&](const uint8_t* sp, uint8_t* dp, int32_t k) {
    so->ReadChannels(sp, k, buf);
    dop->WriteChannels(dp, k, buf);
  });
}

void ChannelToGray(int64_t n, const uint8_t* s, uint8_t* d, PImageFormatInfo si, PImageFormatInfo di) {
  const int sb = si->BytesPerPixel;
  // The fast path handles 3- or 4-byte sources without bit fields that go to Gray8. Byte 2 is read
  // as red and byte 0 as blue.
  if ((sb == 3 || sb == 4) && !si->UsePixelFormat && di->Format == ifGray8) {
    // The weighted sum split into one table per channel; the rounding stays LumInt's.
    static const auto tables = [] {
      std::array<std::array<int64_t, 256>, 3> t{};
      for (int v = 0; v < 256; ++v) {
        t[0][v] = 40131100LL * v;
        t[1][v] = 78785808LL * v;
        t[2][v] = 15300821LL * v;
      }
      return t;
    }();
    const int64_t *tr = tables[0].data(), *tg = tables[1].data(), *tb = tables[2].data();
    for (int64_t i = 0; i < n; ++i, s += sb) {
      const int64_t sum = tr[s[2]] + tg[s[1]] + tb[s[0]];
      // The sum has 27 fraction bits: q is its integer part and rem the fraction. Above half
      // rounds up, and exactly half rounds to the even neighbour. For example, a fraction of
      // exactly 1 << 26 leaves q = 4 at 4 but moves q = 5 to 6. White gives 255 * 134217729 = 255
      // * 2^27 + 255, so q stays 255 and fits the byte.
      int64_t q = sum >> 27;
      const int64_t rem = sum & ((1LL << 27) - 1);
      q += rem > (1LL << 26) || (rem == (1LL << 26) && (q & 1));
      d[i] = static_cast<uint8_t>(q);
    }
    return;
  }
  const TPixelRowOps* so = RowOps(si->Format);
  const TPixelRowOps* dop = RowOps(di->Format);
  TColor64Rec buf[kChunk];
  uint64_t g[kChunk];
  uint16_t a[kChunk];
  Chunks(n, sb, di->BytesPerPixel, s, d, [&](const uint8_t* sp, uint8_t* dp, int32_t k) {
    so->ReadChannels(sp, k, buf);
    for (int32_t i = 0; i < k; ++i) {
      // The 16-bit luminance goes into the top word of the 64-bit grey value, as the grey writers
      // expect; alpha passes through unchanged.
      g[i] = static_cast<uint64_t>(px::LumInt(buf[i].R, buf[i].G, buf[i].B)) << 48;
      a[i] = buf[i].A;
    }
    dop->WriteGray(dp, k, g, a);
  });
}

void ChannelToFloat(int64_t n, const uint8_t* s, uint8_t* d, PImageFormatInfo si, PImageFormatInfo di) {
  const TPixelRowOps* so = RowOps(si->Format);
  const TPixelRowOps* dop = RowOps(di->Format);
  TColor64Rec buf[kChunk];
  TColorFPRec f[kChunk];
  Chunks(n, si->BytesPerPixel, di->BytesPerPixel, s, d, [&](const uint8_t* sp, uint8_t* dp, int32_t k) {
    so->ReadChannels(sp, k, buf);
    for (int32_t i = 0; i < k; ++i)
      for (int c = 0; c < 4; ++c) f[i].Channels[c] = static_cast<float>(buf[i].Channels[c]) * px::kInv65535;
    dop->WriteFloat(dp, k, f);
  });
}

// ---- grey source

void GrayToGray(int64_t n, const uint8_t* s, uint8_t* d, PImageFormatInfo si, PImageFormatInfo di) {
  if (si->Format == ifGray8 && di->Format == ifGray16) {
    // Widens each 8-bit grey through Up8, the same widening the index converters use for palette
    // bytes.
    for (int64_t i = 0; i < n; ++i) px::St16(d + 2 * i, px::Up8(s[i]));
    return;
  }
  if (si->Format == ifGray16 && di->Format == ifGray8) {
    // Keeps only the high byte, so the low byte is truncated, not rounded; 0x80FF becomes 0x80.
    for (int64_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(px::Ld16(s + 2 * i) >> 8);
    return;
  }
  const TPixelRowOps* so = RowOps(si->Format);
  const TPixelRowOps* dop = RowOps(di->Format);
  uint64_t g[kChunk];
  uint16_t a[kChunk];
  Chunks(n, si->BytesPerPixel, di->BytesPerPixel, s, d, [&](const uint8_t* sp, uint8_t* dp, int32_t k) {
    // The 64-bit grey values go from reader to writer untouched, so no bits are cut between the
    // two formats here.
    so->ReadGray(sp, k, g, a);
    dop->WriteGray(dp, k, g, a);
  });
}

void GrayToChannel(int64_t n, const uint8_t* s, uint8_t* d, PImageFormatInfo si, PImageFormatInfo di) {
  const int db = di->BytesPerPixel;
  // Gray8 has no alpha, so a 4-byte destination with an alpha channel gets 255, and the grey byte
  // is copied into all three colour bytes.
  if (si->Format == ifGray8 && (db == 3 || db == 4) && !di->UsePixelFormat) {
    // The destination is not cleared beforehand: a fourth byte without alpha is written as 0.
    const uint8_t alpha = di->HasAlphaChannel ? 255 : 0;
    for (int64_t i = 0; i < n; ++i, d += db) {
      d[0] = d[1] = d[2] = s[i];
      if (db == 4) d[3] = alpha;
    }
    return;
  }
  const TPixelRowOps* so = RowOps(si->Format);
  const TPixelRowOps* dop = RowOps(di->Format);
  uint64_t g[kChunk];
  uint16_t a[kChunk];
  TColor64Rec buf[kChunk];
  Chunks(n, si->BytesPerPixel, db, s, d, [&](const uint8_t* sp, uint8_t* dp, int32_t k) {
    so->ReadGray(sp, k, g, a);
    for (int32_t i = 0; i < k; ++i) {
      // Only the top 16 bits of the grey value become the three colour channels.
      buf[i].B = buf[i].G = buf[i].R = static_cast<uint16_t>(g[i] >> 48);
      buf[i].A = a[i];
    }
    dop->WriteChannels(dp, k, buf);
  });
}

void GrayToFloat(int64_t n, const uint8_t* s, uint8_t* d, PImageFormatInfo si, PImageFormatInfo di) {
  const TPixelRowOps* so = RowOps(si->Format);
  const TPixelRowOps* dop = RowOps(di->Format);
  uint64_t g[kChunk];
  uint16_t a[kChunk];
  TColorFPRec f[kChunk];
  Chunks(n, si->BytesPerPixel, di->BytesPerPixel, s, d, [&](const uint8_t* sp, uint8_t* dp, int32_t k) {
    so->ReadGray(sp, k, g, a);
    for (int32_t i = 0; i < k; ++i) {
      // Only the top word of the grey value counts, scaled onto [0, 1].
      f[i].B = f[i].G = f[i].R = static_cast<float>(static_cast<uint32_t>(g[i] >> 48)) * px::kInv65535;
      f[i].A = static_cast<float>(a[i]) * px::kInv65535;
    }
    dop->WriteFloat(dp, k, f);
  });
}

void GrayToIndex(int64_t n, const uint8_t* s, uint8_t* d, PImageFormatInfo si, PImageFormatInfo di,
                 TColor32Rec* dpal) {
  // The grey palette is written before either path runs, so the destination palette is set even
  // for the plain copy below.
  FillGrayscalePalette(dpal, di->PaletteEntries);
  if (si->Format == ifGray8 && di->Format == ifIndex8) {
    // Each Gray8 value is copied as its own index into the grey palette just filled.
    std::memcpy(d, s, static_cast<size_t>(n));
    return;
  }
  // log2 ends as the floor of log2(PaletteEntries), and the index is the 16-bit grey shifted right
  // by 16 - log2. For example, 16 entries give shift 12, so 0xFFFF maps to index 15. With 0 or 1
  // entries the shift is 16 and every index is 0. Alpha is read but not used.
  int log2 = 0;
  while ((1 << (log2 + 1)) <= di->PaletteEntries) ++log2;
  const int shift = 16 - log2;
  const TPixelRowOps* so = RowOps(si->Format);
  uint64_t g[kChunk];
  uint16_t a[kChunk];
  Chunks(n, si->BytesPerPixel, di->BytesPerPixel, s, d, [&](const uint8_t* sp, uint8_t* dp, int32_t k) {
    so->ReadGray(sp, k, g, a);
    for (int32_t i = 0; i < k; ++i)
      WriteIndex(dp + i * di->BytesPerPixel, di, static_cast<uint32_t>(g[i] >> 48) >> shift);
  });
}

// ---- float source

void FloatToFloat(int64_t n, const uint8_t* s, uint8_t* d, PImageFormatInfo si, PImageFormatInfo di) {
  const TPixelRowOps* so = RowOps(si->Format);
  const TPixelRowOps* dop = RowOps(di->Format);
  TColorFPRec f[kChunk];
  Chunks(n, si->BytesPerPixel, di->BytesPerPixel, s, d, [&](const uint8_t* sp, uint8_t* dp, int32_t k) {
    so->ReadFloat(sp, k, f);
    dop->WriteFloat(dp, k, f);
  });
}

void FloatToChannel(int64_t n, const uint8_t* s, uint8_t* d, PImageFormatInfo si, PImageFormatInfo di) {
  // Every float channel is clamped to [0, 1] before FloatToWord turns it into a 16-bit channel.
  const TPixelRowOps* so = RowOps(si->Format);
  const TPixelRowOps* dop = RowOps(di->Format);
  TColorFPRec f[kChunk];
  TColor64Rec buf[kChunk];
  Chunks(n, si->BytesPerPixel, di->BytesPerPixel, s, d, [&](const uint8_t* sp, uint8_t* dp, int32_t k) {
    so->ReadFloat(sp, k, f);
    for (int32_t i = 0; i < k; ++i)
      for (int c = 0; c < 4; ++c) buf[i].Channels[c] = px::FloatToWord(Clamp01(f[i].Channels[c]));
    dop->WriteChannels(dp, k, buf);
  });
}

void FloatToGray(int64_t n, const uint8_t* s, uint8_t* d, PImageFormatInfo si, PImageFormatInfo di) {
  const TPixelRowOps* so = RowOps(si->Format);
  const TPixelRowOps* dop = RowOps(di->Format);
  TColorFPRec f[kChunk];
  uint64_t g[kChunk];
  uint16_t a[kChunk];
  Chunks(n, si->BytesPerPixel, di->BytesPerPixel, s, d, [&](const uint8_t* sp, uint8_t* dp, int32_t k) {
    so->ReadFloat(sp, k, f);
    for (int32_t i = 0; i < k; ++i) {
      // Clamping happens in place before both alpha and luminance are taken, so a negative or NaN
      // channel counts as 0 in the grey value.
      for (float& c : f[i].Channels) c = Clamp01(c);
      a[i] = px::FloatToWord(f[i].A);
      g[i] = static_cast<uint64_t>(px::SatRound(px::LumFP(f[i]) * 65535.0, 65535)) << 48;
    }
    dop->WriteGray(dp, k, g, a);
  });
}

// ---- index source

void IndexToChannel(int64_t n, const uint8_t* s, uint8_t* d, PImageFormatInfo si, PImageFormatInfo di,
                    const TColor32Rec* spal) {
  // The palette entries are copied byte for byte: all four for A8R8G8B8 and the first three for
  // R8G8B8. The palette must hold an entry for every index value that occurs.
  if (si->Format == ifIndex8 && (di->Format == ifR8G8B8 || di->Format == ifA8R8G8B8)) {
    if (di->Format == ifA8R8G8B8) {
      for (int64_t i = 0; i < n; ++i) std::memcpy(d + 4 * i, &spal[s[i]], 4);
    } else {
      for (int64_t i = 0; i < n; ++i, d += 3) std::memcpy(d, &spal[s[i]], 3);
    }
    return;
  }
  const TPixelRowOps* dop = RowOps(di->Format);
  TColor64Rec buf[kChunk];
  Chunks(n, si->BytesPerPixel, di->BytesPerPixel, s, d, [&](const uint8_t* sp, uint8_t* dp, int32_t k) {
    for (int32_t i = 0; i < k; ++i) {
      // Each index selects a palette entry, and Up8 widens its four bytes to 16-bit channels.
      const TColor32Rec& e = spal[ReadIndex(sp + i * si->BytesPerPixel, si)];
      for (int c = 0; c < 4; ++c) buf[i].Channels[c] = px::Up8(e.Channels[c]);
    }
    dop->WriteChannels(dp, k, buf);
  });
}

void IndexToGray(int64_t n, const uint8_t* s, uint8_t* d, PImageFormatInfo si, PImageFormatInfo di,
                 const TColor32Rec* spal) {
  if (si->Format == ifIndex8 && di->Format == ifGray8) {
    uint8_t lut[256];
    // All 256 palette entries are read to build the table, so the palette must hold 256 of them;
    // the table gives one luminance per entry, not one per pixel.
    for (int i = 0; i < 256; ++i) lut[i] = static_cast<uint8_t>(px::LumInt(spal[i].R, spal[i].G, spal[i].B));
    for (int64_t i = 0; i < n; ++i) d[i] = lut[s[i]];
    return;
  }
  const TPixelRowOps* dop = RowOps(di->Format);
  uint64_t g[kChunk];
  uint16_t a[kChunk];
  Chunks(n, si->BytesPerPixel, di->BytesPerPixel, s, d, [&](const uint8_t* sp, uint8_t* dp, int32_t k) {
    for (int32_t i = 0; i < k; ++i) {
      const TColor32Rec& e = spal[ReadIndex(sp + i * si->BytesPerPixel, si)];
      a[i] = px::Up8(e.A);
      // The grey is the 8-bit luminance widened by Up8, and the alpha is the entry's own alpha
      // widened the same way.
      g[i] = static_cast<uint64_t>(px::Up8(px::LumInt(e.R, e.G, e.B))) << 48;
    }
    dop->WriteGray(dp, k, g, a);
  });
}

void IndexToFloat(int64_t n, const uint8_t* s, uint8_t* d, PImageFormatInfo si, PImageFormatInfo di,
                  const TColor32Rec* spal) {
  const TPixelRowOps* dop = RowOps(di->Format);
  TColorFPRec f[kChunk];
  Chunks(n, si->BytesPerPixel, di->BytesPerPixel, s, d, [&](const uint8_t* sp, uint8_t* dp, int32_t k) {
    for (int32_t i = 0; i < k; ++i) {
      const TColor32Rec& e = spal[ReadIndex(sp + i * si->BytesPerPixel, si)];
      // Palette bytes, alpha included, are scaled onto [0, 1] by px::kInv255.
      for (int c = 0; c < 4; ++c) f[i].Channels[c] = static_cast<float>(e.Channels[c]) * px::kInv255;
    }
    dop->WriteFloat(dp, k, f);
  });
}

void IndexToIndex(int64_t n, const uint8_t* s, uint8_t* d, PImageFormatInfo si, PImageFormatInfo di,
                  const TColor32Rec* spal, TColor32Rec* dpal) {
  // Only the first byte of each pixel is copied; any further destination bytes keep what the
  // caller put there. The palette is copied for the smaller of the two entry counts, and only when
  // both palettes are given.
  for (int64_t i = 0; i < n; ++i) d[i * di->BytesPerPixel] = s[i * si->BytesPerPixel];
  if (spal && dpal) CopyPalette(spal, dpal, 0, 0, std::min(si->PaletteEntries, di->PaletteEntries));
}

}  // namespace

void ConvertPixels(int64_t count, const void* src, void* dst, PImageFormatInfo si, PImageFormatInfo di,
                   const TColor32Rec* srcPal, TColor32Rec* dstPal) {
  const auto* s = static_cast<const uint8_t*>(src);
  auto* d = static_cast<uint8_t*>(dst);
  const Cls sc = ClassOf(si), dc = ClassOf(di);
  // Channel and float sources reach an indexed destination only through the median cut. It is
  // asked for as many colours as the destination palette has entries, with the reduction mask from
  // CoreOptions, and runs all four actions in one call.
  auto reduce = [&] {
    MedianCutReduce(count, s, d, si, di, di->PaletteEntries,
                    static_cast<uint8_t>(CoreOptions().ColorReductionMask), dstPal, raAllActions);
  };
  // The source class picks the row, the destination class the converter. Index-source converters
  // receive the source palette; GrayToIndex and the reduction write the destination palette.
  switch (sc) {
    case Cls::Index:
      switch (dc) {
        case Cls::Index:
          return IndexToIndex(count, s, d, si, di, srcPal, dstPal);
        case Cls::Gray:
          return IndexToGray(count, s, d, si, di, srcPal);
        case Cls::Float:
          return IndexToFloat(count, s, d, si, di, srcPal);
        case Cls::Channel:
          return IndexToChannel(count, s, d, si, di, srcPal);
      }
      break;
    case Cls::Gray:
      switch (dc) {
        case Cls::Index:
          return GrayToIndex(count, s, d, si, di, dstPal);
        case Cls::Gray:
          return GrayToGray(count, s, d, si, di);
        case Cls::Float:
          return GrayToFloat(count, s, d, si, di);
        case Cls::Channel:
          return GrayToChannel(count, s, d, si, di);
      }
      break;
    case Cls::Float:
      switch (dc) {
        case Cls::Index:
          return reduce();
        case Cls::Gray:
          return FloatToGray(count, s, d, si, di);
        case Cls::Float:
          return FloatToFloat(count, s, d, si, di);
        case Cls::Channel:
          return FloatToChannel(count, s, d, si, di);
      }
      break;
    case Cls::Channel:
      switch (dc) {
        case Cls::Index:
          return reduce();
        case Cls::Gray:
          return ChannelToGray(count, s, d, si, di);
        case Cls::Float:
          return ChannelToFloat(count, s, d, si, di);
        case Cls::Channel:
          return ChannelToChannel(count, s, d, si, di);
      }
      break;
  }
}

// ------------------------------------------------------------------ median cut

namespace {

struct HistEntry {
  uint32_t color;
  uint32_t count;
};

// Histogram storage of the thread: open addressing on the colour; count 0 marks a free slot.
struct Histogram {
  std::vector<HistEntry> slots;
  size_t used = 0;

  void Clear() {
    slots.assign(1024, HistEntry{0, 0});
    used = 0;
  }
  // The multiply spreads the colour over the high bits; the shift keeps the bits from 20 upward,
  // and the callers' mask picks the low ones of those.
  static size_t Hash(uint32_t c) { return (static_cast<uint64_t>(c) * 0x9E3779B97F4A7C15ull) >> 20; }
  void Add(uint32_t color) {
    // A thread's first Add sets up the 1024 slots. Growing before the insert keeps a free slot in
    // the table, so the probe loop always ends.
    if (slots.empty()) Clear();
    if ((used + 1) * 2 > slots.size()) Grow();
    size_t mask = slots.size() - 1;
    for (size_t i = Hash(color) & mask;; i = (i + 1) & mask) {
      HistEntry& e = slots[i];
      if (e.count == 0) {
        e.color = color;
        e.count = 1;
        ++used;
        return;
      }
      if (e.color == color) {
        ++e.count;
        return;
      }
    }
  }
  // Rehashes every entry into twice the slots, carrying its count; used does not change.
  void Grow() {
    std::vector<HistEntry> old = std::move(slots);
    slots.assign(old.size() * 2, HistEntry{0, 0});
    size_t mask = slots.size() - 1;
    for (const HistEntry& e : old) {
      if (!e.count) continue;
      size_t i = Hash(e.color) & mask;
      while (slots[i].count) i = (i + 1) & mask;
      slots[i] = e;
    }
  }
};

struct Box {
  // After MakeColorMap has widened them, these are the value ranges a pixel must fall in to map to
  // this box.
  int32_t mn[4], mx[4];  // by channel index: 0 B, 1 G, 2 R, 3 A
  // total is the pixel count of the box's entries and becomes its sort key; rep is the average
  // colour weighted by count.
  int64_t total;
  size_t begin, end;  // range in the entry array
  TColor32Rec rep;
};

struct Reduction {
  Histogram hist;
  std::vector<Box> boxes;
  // words is the number of 64-bit words in each of these bit sets.
  std::vector<uint64_t> contains[4][256];  // bit b: box b's range holds the value
  size_t words = 0;
};

Reduction& Work() {
  // Each thread has its own state, which lasts between calls. That lets one thread split histogram
  // building, colour map and mapping over several calls, as long as they stay on that thread.
  thread_local Reduction r;
  return r;
}

// Byte k of a colour word, in the channel order the Box comment gives.
inline uint8_t Ch(uint32_t c, int k) { return static_cast<uint8_t>(c >> (8 * k)); }

void Measure(Box& b, const std::vector<HistEntry>& e) {
  // An empty range leaves mn 256, mx -1 and total 0.
  for (int k = 0; k < 4; ++k) b.mn[k] = 256, b.mx[k] = -1;
  b.total = 0;
  for (size_t i = b.begin; i < b.end; ++i) {
    for (int k = 0; k < 4; ++k) {
      int32_t v = Ch(e[i].color, k);
      b.mn[k] = std::min(b.mn[k], v);
      b.mx[k] = std::max(b.mx[k], v);
    }
    b.total += e[i].count;
  }
}

// Largest weighted extent and the channel that gives it (alpha, red, green, blue first wins).
int64_t Extent(const Box& b, int& channel) {
  // An empty box reports 0, so MakeColorMap never picks it to split.
  if (b.begin == b.end) {
    channel = 3;
    return 0;
  }
  const int order[4] = {3, 2, 1, 0};
  const int64_t weight[4] = {1024, 612, 1202, 234};  // alpha, red, green, blue
  int64_t best = -1;
  for (int i = 0; i < 4; ++i) {
    // The strict comparison keeps the earlier channel on ties. For example, a red range of 10
    // weighs 6120 and a green range of 6 weighs 7212, so green is chosen.
    int64_t v = static_cast<int64_t>(b.mx[order[i]] - b.mn[order[i]]) * weight[i];
    if (v > best) best = v, channel = order[i];
  }
  return best;
}

void MakeColorMap(Reduction& w, int32_t maxColors, uint8_t mask, TColor32Rec* pal) {
  // The entries are gathered and the histogram is then cleared, so building a colour map uses up
  // the counts; a later map needs a fresh update.
  std::vector<HistEntry> e;
  e.reserve(w.hist.used);
  for (const HistEntry& h : w.hist.slots)
    if (h.count) e.push_back(h);
  w.hist.Clear();
  w.boxes.clear();
  if (!e.empty()) {
    Box b0{};
    b0.begin = 0;
    b0.end = e.size();
    Measure(b0, e);
    w.boxes.push_back(b0);
    while (static_cast<int32_t>(w.boxes.size()) < maxColors) {
      int64_t best = -1;
      int bestBox = -1, channel = 0;
      for (size_t i = 0; i < w.boxes.size(); ++i) {
        int c;
        int64_t x = Extent(w.boxes[i], c);
        if (x > best) best = x, bestBox = static_cast<int>(i), channel = c;
      }
      // Each split picks the box with the largest weighted extent. Splitting stops when every box
      // holds a single value in every channel.
      if (best <= 0) break;
      Box& old = w.boxes[bestBox];
      // Since mn < mx, the midpoint leaves both halves non-empty. For example, a range of 10 to 20
      // splits at 15: values up to 15 stay in the old box and 16 to 20 go to the new one.
      const int32_t split = (old.mn[channel] + old.mx[channel]) >> 1;
      auto mid = std::partition(e.begin() + static_cast<ptrdiff_t>(old.begin),
                                e.begin() + static_cast<ptrdiff_t>(old.end),
                                [&](const HistEntry& h) { return Ch(h.color, channel) <= split; });
      Box nb{};
      nb.begin = static_cast<size_t>(mid - e.begin());
      nb.end = old.end;
      old.end = nb.begin;
      Measure(old, e);
      Measure(nb, e);
      w.boxes.push_back(nb);
    }
    for (Box& b : w.boxes) {
      int64_t sum[4] = {0, 0, 0, 0};
      for (size_t i = b.begin; i < b.end; ++i)
        for (int k = 0; k < 4; ++k) sum[k] += static_cast<int64_t>(Ch(e[i].color, k)) * e[i].count;
      for (int k = 0; k < 4; ++k) {
        // The integer division truncates the average.
        b.rep.Channels[k] = static_cast<uint8_t>(b.total ? sum[k] / b.total : 0);
        // The histogram held masked colours, but mapping reads unmasked pixels, so the ranges are
        // widened to cover every low-bit variant. With mask 0xF8, an mx of 0x9A becomes 0x98 +
        // 0x07 = 0x9F.
        b.mn[k] = b.mn[k] & mask;
        b.mx[k] = (b.mx[k] & mask) + (255 & ~mask);
      }
    }
    // Selection sort by total, largest first; the first of equal totals is taken (not stable).
    for (size_t i = 0; i + 1 < w.boxes.size(); ++i) {
      size_t m = i;
      for (size_t j = i + 1; j < w.boxes.size(); ++j)
        if (w.boxes[j].total > w.boxes[m].total) m = j;
      std::swap(w.boxes[i], w.boxes[m]);
    }
  }
  for (int32_t i = 0; i < maxColors; ++i) pal[i].Color = 0xFFFFFFFFu;
  // pal must hold maxColors entries; slots beyond the box count get Color32(255, 0, 0, 0).
  for (int32_t i = 0; i < maxColors; ++i)
    pal[i] = i < static_cast<int32_t>(w.boxes.size()) ? w.boxes[i].rep : Color32(255, 0, 0, 0);
  // Per channel value, which boxes hold it: the first containing box is the lowest common bit.
  w.words = (w.boxes.size() + 63) / 64;
  for (int k = 0; k < 4; ++k)
    for (int v = 0; v < 256; ++v) {
      std::vector<uint64_t>& bits = w.contains[k][v];
      bits.assign(w.words, 0);
      for (size_t b = 0; b < w.boxes.size(); ++b)
        if (v >= w.boxes[b].mn[k] && v <= w.boxes[b].mx[k]) bits[b / 64] |= uint64_t{1} << (b % 64);
    }
}

// ANDs the four channels' bit sets word by word, so a set bit marks a box whose ranges hold all
// four values. A colour that fits no box maps to index 0.
uint32_t FirstBox(const Reduction& w, TColor32Rec c) {
  for (size_t i = 0; i < w.words; ++i) {
    uint64_t m =
        w.contains[0][c.B][i] & w.contains[1][c.G][i] & w.contains[2][c.R][i] & w.contains[3][c.A][i];
    if (m) return static_cast<uint32_t>(i * 64 + static_cast<size_t>(__builtin_ctzll(m)));
  }
  return 0;
}

}  // namespace

void MedianCutReduce(int64_t numPixels, const void* src, void* dst, PImageFormatInfo si, PImageFormatInfo di,
                     int32_t maxColors, uint8_t channelMask, TColor32Rec* dstPal, uint32_t actions) {
  // The palette size is clamped to 2 to 4096, whatever the destination has room for. The four
  // actions run in the order create, update, make map, map image.
  maxColors = std::clamp(maxColors, 2, 4096);
  Reduction& w = Work();
  if (actions & (raUpdateHistogram | raMapImage))
    RTL_ASSERT(!si->IsIndexed && !si->IsSpecial,
               "Source for colour reduction must be neither indexed nor special");
  const auto* s = static_cast<const uint8_t*>(src);
  const int sb = si->BytesPerPixel;
  // Row operations are looked up only when pixels will be read.
  const TPixelRowOps* so = (actions & (raUpdateHistogram | raMapImage)) ? RowOps(si->Format) : nullptr;
  TColor32Rec buf[kChunk];
  // The description's Get32 equals the generic rule for every non-indexed format.
  auto readGeneric = [&](int64_t at, int32_t k) { so->Get32(s + at * sb, k, nullptr, buf); };
  if (actions & raCreateHistogram) w.hist.Clear();
  if (actions & raUpdateHistogram) {
    // Repeats the 8-bit mask in all four bytes, so every channel loses the same low bits before it
    // is counted; 0xF8 becomes 0xF8F8F8F8.
    const uint32_t m = channelMask * 0x01010101u;
    for (int64_t at = 0; at < numPixels; at += kChunk) {
      int32_t k = static_cast<int32_t>(std::min<int64_t>(kChunk, numPixels - at));
      readGeneric(at, k);
      for (int32_t i = 0; i < k; ++i) w.hist.Add(buf[i].Color & m);
    }
  }
  if (actions & raMakeColorMap) MakeColorMap(w, maxColors, channelMask, dstPal);
  if (actions & raMapImage) {
    auto* d = static_cast<uint8_t*>(dst);
    // The last colour and its index are cached, so a run of equal colours calls FirstBox once. The
    // cache starts with colour word 0 and the lookup for Color32(0).
    uint32_t lastColor = 0, lastIndex = FirstBox(w, Color32(0));
    for (int64_t at = 0; at < numPixels; at += kChunk) {
      int32_t k = static_cast<int32_t>(std::min<int64_t>(kChunk, numPixels - at));
      readGeneric(at, k);
      for (int32_t i = 0; i < k; ++i) {
        if (buf[i].Color != lastColor) lastColor = buf[i].Color, lastIndex = FirstBox(w, buf[i]);
        // Indices are box positions below the box count, which never exceeds the clamped
        // maxColors.
        WriteIndex(d + (at + i) * di->BytesPerPixel, di, lastIndex);
      }
    }
  }
}

// ------------------------------------------------------------------ helpers

namespace {
void ExpandBits(const void* in, void* out, int32_t width, int32_t height, int32_t inBytesPerRow, int bits,
                bool scale) {
  const auto* s = static_cast<const uint8_t*>(in);
  auto* d = static_cast<uint8_t*>(out);
  // Pixels are packed from the most significant bits down: pixel x sits in byte x / perByte. With
  // 2 bits, pixel 1 uses shift 4. bits must divide 8.
  const int perByte = 8 / bits;
  const uint8_t mask = static_cast<uint8_t>((1 << bits) - 1);
  // Scaling stretches the top value to 255: 1 bit multiplies by 255, 2 bits by 85 and 4 bits by
  // 17; without scaling the raw value is kept. The output is width * height bytes with no row
  // padding.
  const int mul = scale ? 255 / mask : 1;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = s + static_cast<int64_t>(y) * inBytesPerRow;
    for (int32_t x = 0; x < width; ++x) {
      int shift = (perByte - 1 - x % perByte) * bits;
      *d++ = static_cast<uint8_t>(((row[x / perByte] >> shift) & mask) * mul);
    }
  }
}
}  // namespace

// The three expanders differ only in bit count.
void Expand1BitTo8(const void* in, void* out, int32_t w, int32_t h, int32_t inBytesPerRow, bool scale) {
  ExpandBits(in, out, w, h, inBytesPerRow, 1, scale);
}
void Expand2BitTo8(const void* in, void* out, int32_t w, int32_t h, int32_t inBytesPerRow, bool scale) {
  ExpandBits(in, out, w, h, inBytesPerRow, 2, scale);
}
void Expand4BitTo8(const void* in, void* out, int32_t w, int32_t h, int32_t inBytesPerRow, bool scale) {
  ExpandBits(in, out, w, h, inBytesPerRow, 4, scale);
}

void CopyUnpaddedRows(const void* src, void* dst, int32_t width, int32_t height, int32_t bytesPerPixel,
                      int32_t srcBytesPerRow) {
  const auto* s = static_cast<const uint8_t*>(src);
  auto* d = static_cast<uint8_t*>(dst);
  // Destination rows lie back to back, width * bytesPerPixel bytes each, while source rows start
  // srcBytesPerRow apart.
  const size_t row = static_cast<size_t>(width) * bytesPerPixel;
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(d + y * row, s + static_cast<int64_t>(y) * srcBytesPerRow, row);
}

// True at the first pixel whose top bit is set; an empty run gives false.
bool Has16BitAlpha(int64_t count, const uint16_t* pixels) {
  for (int64_t i = 0; i < count; ++i)
    if (pixels[i] & 0x8000) return true;
  return false;
}
// True at the first pixel with a non-zero top byte; an empty run gives false.
bool Has32BitAlpha(int64_t count, const uint32_t* pixels) {
  for (int64_t i = 0; i < count; ++i)
    if (pixels[i] >= 0x1000000u) return true;
  return false;
}
// True at the first entry whose alpha is below 255.
bool PaletteHasAlpha(const TColor32Rec* palette, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (palette[i].A < 255) return true;
  return false;
}

void ConvertPixel(const void* src, void* dst, PImageFormatInfo si, PImageFormatInfo di,
                  const TColor32Rec* srcPal, TColor32Rec* dstPal) {
  // A single pixel goes through the floating-point generic rules, so it takes none of the per-pair
  // fast paths above.
  SetPixelFPGeneric(dst, di, dstPal, GetPixelFPGeneric(src, si, srcPal));
}

}  // namespace imaging
