/*
 * Describes every pixel format as a constexpr Traits record and builds the per-pixel readers and
 * writers from it at compile time. TraitsOf maps a format to its traits, and kT keeps one copy per
 * format so that `if constexpr` can branch on it. The class readers and writers (ReadCh/WriteCh,
 * ReadGr/WriteGr, ReadFl/WriteFl) turn raw bytes into one of three forms and back: 16-bit
 * channels, a gray value held in the top bits of a 64-bit word, or float channels. GenGet32,
 * GenSet32, GenGetFP and GenSetFP choose among them by class. Get32, Set32, GetFP and SetFP add
 * direct byte paths for the 8-bit families and fall back to the Gen functions otherwise.
 * DispatchFormat turns a format known only at run time into one template instantiation.
 */
#pragma once
// Internal: compile-time traits of every pixel format and the inline per-pixel arithmetic.
// The format descriptions, the row functions and the converters are all built from these
// templates, so a row loop and the single-pixel function give the same bits.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "imaging/ImagingFormats.h"

// The 2^52 rounding in SatRound and the luminance sums depend on floats and doubles being computed
// at their own precision; wider intermediates could round differently.
static_assert(FLT_EVAL_METHOD == 0, "pixel arithmetic needs single and double evaluated as written");

namespace imaging {

// Defined in Imaging.cpp.
int32_t FindColor(const TColor32Rec* palette, int32_t entries, TColor32Rec color);

namespace px {

enum class Cls { Index, Gray, Float, Channel, Special };
// Get32 and Set32 take a direct byte path only for Bit8. GetFP and SetFP take it for Bit8 and
// ARGB8. Every other family goes through the Gen functions.
enum class Fam { Generic, Bit8, ARGB8, Float32, None };
// Recorded for each format. The block and bit-raster formats carry a non-Plain rule while their
// bpp is 0.
enum class SizeRule { Plain, HalfBlock, FullBlock, QuarterBlock, BitRaster };

struct Traits {
  const char* name = nullptr;
  // bpp is bytes per pixel, and is 0 for the block and bit formats. palette is the number of
  // entries the format indexes, which is 256 for Index8.
  int bpp = 0, channels = 0, palette = 0;
  bool gray = false, alpha = false, fp = false, packed = false, rbs = false, indexed = false, special = false;
  // swap names the format with red and blue exchanged. nearest names, for the special formats
  // only, a plain format (A8R8G8B8 or Gray8). Both are ifUnknown otherwise.
  TImageFormat swap = ifUnknown, nearest = ifUnknown;
  SizeRule rule = SizeRule::Plain;
  Fam fam = Fam::None;
  // Fields are laid out from the low bits upward: blue, green, red, then alpha.
  uint8_t ab = 0, rb = 0, gb = 0, bb = 0;  // packed bit counts
  // False only in the default record that TraitsOf returns for an unlisted format.
  bool valid = false;

  // Priority order: indexed wins over gray, gray over float, float over special. A format with
  // none of these flags is per-channel. For example Index8 also has alpha set but is still
  // Cls::Index.
  constexpr Cls cls() const {
    return indexed ? Cls::Index : gray ? Cls::Gray : fp ? Cls::Float : special ? Cls::Special : Cls::Channel;
  }
};

// The flag letters are a alpha, g gray, f float, p packed, s red/blue swapped, i indexed and x
// special. Unknown letters are ignored. Every record built here has valid set.
constexpr Traits T(const char* name, int bpp, int ch, int pal, const char* flags, TImageFormat swap,
                   TImageFormat nearest, SizeRule rule, Fam fam, uint8_t a = 0, uint8_t r = 0, uint8_t g = 0,
                   uint8_t b = 0) {
  Traits t;
  t.name = name;
  t.bpp = bpp;
  t.channels = ch;
  t.palette = pal;
  for (const char* p = flags; *p; ++p) {
    switch (*p) {
      case 'a':
        t.alpha = true;
        break;
      case 'g':
        t.gray = true;
        break;
      case 'f':
        t.fp = true;
        break;
      case 'p':
        t.packed = true;
        break;
      case 's':
        t.rbs = true;
        break;
      case 'i':
        t.indexed = true;
        break;
      case 'x':
        t.special = true;
        break;
      default:
        break;
    }
  }
  t.swap = swap;
  t.nearest = nearest;
  t.rule = rule;
  t.fam = fam;
  t.ab = a;
  t.rb = r;
  t.gb = g;
  t.bb = b;
  t.valid = true;
  return t;
}

// For example, R5G6B5 yields 2 bytes, 3 channels and packed field widths 0/5/6/5. Any format not
// listed yields a default record, with valid false and bpp 0.
constexpr Traits TraitsOf(int32_t f) {
  using S = SizeRule;
  using F = Fam;
  switch (f) {
    case ifIndex8:
      return T("Index8", 1, 1, 256, "ai", ifUnknown, ifUnknown, S::Plain, F::Generic);
    case ifGray8:
      return T("Gray8", 1, 1, 0, "g", ifUnknown, ifUnknown, S::Plain, F::Bit8);
    case ifA8Gray8:
      return T("A8Gray8", 2, 2, 0, "ga", ifUnknown, ifUnknown, S::Plain, F::Bit8);
    case ifGray16:
      return T("Gray16", 2, 1, 0, "g", ifUnknown, ifUnknown, S::Plain, F::Generic);
    case ifGray32:
      return T("Gray32", 4, 1, 0, "g", ifUnknown, ifUnknown, S::Plain, F::Generic);
    case ifGray64:
      return T("Gray64", 8, 1, 0, "g", ifUnknown, ifUnknown, S::Plain, F::Generic);
    case ifA16Gray16:
      return T("A16Gray16", 4, 2, 0, "ga", ifUnknown, ifUnknown, S::Plain, F::Generic);
    case ifX5R1G1B1:
      // The three one-bit fields occupy bits 0 to 2. With ab 0 there is no alpha field, so the top
      // five bits are neither read nor written.
      return T("X5R1G1B1", 1, 3, 0, "p", ifUnknown, ifUnknown, S::Plain, F::Generic, 0, 1, 1, 1);
    case ifR3G3B2:
      return T("R3G3B2", 1, 3, 0, "p", ifUnknown, ifUnknown, S::Plain, F::Generic, 0, 3, 3, 2);
    case ifR5G6B5:
      return T("R5G6B5", 2, 3, 0, "p", ifUnknown, ifUnknown, S::Plain, F::Generic, 0, 5, 6, 5);
    case ifA1R5G5B5:
      return T("A1R5G5B5", 2, 4, 0, "ap", ifUnknown, ifUnknown, S::Plain, F::Generic, 1, 5, 5, 5);
    case ifA4R4G4B4:
      return T("A4R4G4B4", 2, 4, 0, "ap", ifUnknown, ifUnknown, S::Plain, F::Generic, 4, 4, 4, 4);
    case ifX1R5G5B5:
      return T("X1R5G5B5", 2, 3, 0, "p", ifUnknown, ifUnknown, S::Plain, F::Generic, 0, 5, 5, 5);
    case ifX4R4G4B4:
      return T("X4R4G4B4", 2, 3, 0, "p", ifUnknown, ifUnknown, S::Plain, F::Generic, 0, 4, 4, 4);
    case ifR8G8B8:
      return T("R8G8B8", 3, 3, 0, "", ifUnknown, ifUnknown, S::Plain, F::Bit8);
    case ifA8R8G8B8:
      // The only ARGB8 format. Its four bytes are B, G, R, A in memory, the same order as
      // TColor32Rec.
      return T("A8R8G8B8", 4, 4, 0, "a", ifUnknown, ifUnknown, S::Plain, F::ARGB8);
    case ifX8R8G8B8:
      return T("X8R8G8B8", 4, 3, 0, "", ifUnknown, ifUnknown, S::Plain, F::Bit8);
    case ifR16G16B16:
      // The swapped pairs point at each other, e.g. R16G16B16 and B16G16R16.
      return T("R16G16B16", 6, 3, 0, "", ifB16G16R16, ifUnknown, S::Plain, F::Generic);
    case ifA16R16G16B16:
      return T("A16R16G16B16", 8, 4, 0, "a", ifA16B16G16R16, ifUnknown, S::Plain, F::Generic);
    case ifB16G16R16:
      return T("B16G16R16", 6, 3, 0, "s", ifR16G16B16, ifUnknown, S::Plain, F::Generic);
    case ifA16B16G16R16:
      return T("A16B16G16R16", 8, 4, 0, "as", ifA16R16G16B16, ifUnknown, S::Plain, F::Generic);
    case ifR32F:
      return T("R32F", 4, 1, 0, "f", ifUnknown, ifUnknown, S::Plain, F::Float32);
    case ifA32R32G32B32F:
      return T("A32R32G32B32F", 16, 4, 0, "af", ifA32B32G32R32F, ifUnknown, S::Plain, F::Float32);
    case ifA32B32G32R32F:
      return T("A32B32G32R32F", 16, 4, 0, "afs", ifA32R32G32B32F, ifUnknown, S::Plain, F::Float32);
    case ifR16F:
      return T("R16F", 2, 1, 0, "f", ifUnknown, ifUnknown, S::Plain, F::Generic);
    case ifA16R16G16B16F:
      return T("A16R16G16B16F", 8, 4, 0, "af", ifA16B16G16R16F, ifUnknown, S::Plain, F::Generic);
    case ifA16B16G16R16F:
      return T("A16B16G16R16F", 8, 4, 0, "afs", ifA16R16G16B16F, ifUnknown, S::Plain, F::Generic);
    case ifR32G32B32F:
      return T("R32G32B32F", 12, 3, 0, "f", ifB32G32R32F, ifUnknown, S::Plain, F::Float32);
    case ifB32G32R32F:
      return T("B32G32R32F", 12, 3, 0, "fs", ifR32G32B32F, ifUnknown, S::Plain, F::Float32);
    case ifDXT1:
      // The compressed and bit formats have bpp 0 and the x flag, so they are Cls::Special and
      // DispatchFormat has no case for them.
      return T("DXT1", 0, 4, 0, "ax", ifUnknown, ifA8R8G8B8, S::HalfBlock, F::None);
    case ifDXT3:
      return T("DXT3", 0, 4, 0, "ax", ifUnknown, ifA8R8G8B8, S::FullBlock, F::None);
    case ifDXT5:
      return T("DXT5", 0, 4, 0, "ax", ifUnknown, ifA8R8G8B8, S::FullBlock, F::None);
    case ifBTC:
      return T("BTC", 0, 1, 0, "x", ifUnknown, ifGray8, S::QuarterBlock, F::None);
    case ifATI1N:
      return T("ATI1N", 0, 1, 0, "x", ifUnknown, ifGray8, S::HalfBlock, F::None);
    case ifATI2N:
      return T("ATI2N", 0, 2, 0, "x", ifUnknown, ifA8R8G8B8, S::FullBlock, F::None);
    case ifBinary:
      return T("Binary", 0, 1, 0, "x", ifUnknown, ifGray8, S::BitRaster, F::None);
    default:
      return Traits{};
  }
}

template <TImageFormat F>
inline constexpr Traits kT = TraitsOf(F);

// ------------------------------------------------------------------ numeric rules

inline constexpr float kInv255 = 1.0f / 255.0f;
// Multiplying by these reciprocals maps 0..255 and 0..65535 onto 0..1 in single precision.
inline constexpr float kInv65535 = 1.0f / 65535.0f;

// Rounds half to even and saturates; NaN and negatives give 0.
inline int32_t SatRound(double x, int32_t max) {
  // Written as !(x > 0) so that NaN also lands here.
  if (!(x > 0.0)) return 0;
  // Values at or above max saturate. Below max, 2.5 rounds to 2 and 3.5 rounds to 4.
  if (x >= static_cast<double>(max)) return max;
  // Adding and removing 2^52 rounds to an integer in the default mode (halves to even),
  // without a library call.
  return static_cast<int32_t>((x + 0x1p52) - 0x1p52);
}
inline uint8_t FloatToByte(float v) {
  // For example, 0.5f times 255 is 127.5, which rounds half to even and gives 128.
  return static_cast<uint8_t>(SatRound(static_cast<double>(v) * 255.0, 255));
}
inline uint16_t FloatToWord(float v) {
  return static_cast<uint16_t>(SatRound(static_cast<double>(v) * 65535.0, 65535));
}
// Multiplying by 257 repeats the byte, so 0xAB becomes 0xABAB and 255 becomes 65535.
inline uint16_t Up8(uint32_t b) { return static_cast<uint16_t>(b * 257u); }
// Exactly undoes Up8, because b*257*255/65535 equals b. Other values truncate, e.g. 0x80FF gives
// 128.
inline uint8_t Down16(uint32_t w) { return static_cast<uint8_t>(w * 255u / 65535u); }

// Single weights times 2^27 are integers; their exact weighted sum rounded half to even.
inline uint32_t LumInt(uint32_t r, uint32_t g, uint32_t b) {
  // For r=g=b=255 the weights sum to 2^27+1, so s is 255*2^27+255. q is then 255 and rem is 255,
  // which is below half, so the result is 255.
  int64_t s = 40131100LL * r + 78785808LL * g + 15300821LL * b;
  int64_t q = s >> 27, rem = s & ((1LL << 27) - 1);
  // Rounds up when the fraction exceeds one half, and on exactly one half only when q is odd.
  if (rem > (1LL << 26) || (rem == (1LL << 26) && (q & 1))) ++q;
  return static_cast<uint32_t>(q);
}
// The single-precision weights are widened to double, so they are the same weights LumSingle uses,
// but the sum is formed in double.
inline double LumFP(const TColorFPRec& c) {
  return static_cast<double>(0.299f) * c.R + static_cast<double>(0.587f) * c.G +
         static_cast<double>(0.114f) * c.B;
}
// In single precision, as the 8-bit stores of the colour formats work on the float channels.
inline float LumSingle(const TColorFPRec& c) { return 0.299f * c.R + 0.587f * c.G + 0.114f * c.B; }

// Copying through memcpy allows unaligned pointers and uses the host byte order.
inline uint16_t Ld16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void St16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline uint32_t Ld32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void St32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline float LdF(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void StF(uint8_t* p, float v) { std::memcpy(p, &v, 4); }

// Half-precision conversions used by the 16-bit float reads and writes below.
float HalfToFloatImpl(uint16_t h);
uint16_t FloatToHalfImpl(float f);

// ------------------------------------------------------------------ class readers and writers

template <TImageFormat F>
inline void ReadCh(const uint8_t* p, TColor64Rec& c) {
  constexpr Traits t = kT<F>;
  // Packed fields are scaled to 8 bits and widened with Up8. Byte formats are widened directly,
  // and 16-bit formats are loaded as they are.
  if constexpr (t.packed) {
    uint32_t v = t.bpp == 1 ? p[0] : Ld16(p);
    // For R5G6B5 the shifts are blue 0, green 5, red 11 and alpha 16.
    constexpr uint32_t bs = 0, gs = t.bb, rs = t.bb + t.gb, as = t.bb + t.gb + t.rb;
    // An absent field gets divisor 1 to avoid dividing by zero. Its mask is 0, so the field reads
    // as 0.
    constexpr uint32_t bd = t.bb ? (1u << t.bb) - 1 : 1, gd = t.gb ? (1u << t.gb) - 1 : 1;
    constexpr uint32_t rd = t.rb ? (1u << t.rb) - 1 : 1, ad = t.ab ? (1u << t.ab) - 1 : 1;
    constexpr uint32_t bm = (1u << t.bb) - 1, gm = (1u << t.gb) - 1, rm = (1u << t.rb) - 1,
                       am = (1u << t.ab) - 1;
    // For example, a 5-bit field of 31 gives 31*255/31 = 255, which becomes 65535. A 6-bit green
    // of 32 gives 8160/63 = 129, which becomes 33153.
    c.B = Up8(((v >> bs) & bm) * 255u / bd);
    c.G = Up8(((v >> gs) & gm) * 255u / gd);
    c.R = Up8(((v >> rs) & rm) * 255u / rd);
    c.A = Up8(((v >> as) & am) * 255u / ad);
  } else if constexpr (t.bpp == 3) {
    c.B = Up8(p[0]);
    c.G = Up8(p[1]);
    c.R = Up8(p[2]);
    c.A = 0;
  } else if constexpr (t.bpp == 4) {
    c.B = Up8(p[0]);
    c.G = Up8(p[1]);
    c.R = Up8(p[2]);
    c.A = Up8(p[3]);
  } else if constexpr (t.bpp == 6) {
    c.B = Ld16(p);
    c.G = Ld16(p + 2);
    c.R = Ld16(p + 4);
    c.A = 0;
  } else {
    static_assert(t.bpp == 8);
    // The 8 bytes are copied straight into the record, so the stored layout is TColor64Rec's own
    // field order.
    std::memcpy(&c, p, 8);
  }
  // Formats without the alpha flag read as opaque, including the X formats whose spare bits are
  // ignored.
  if constexpr (!t.alpha) c.A = 65535;
  // Swapped formats hold red where the record expects blue, so exchanging after the read gives the
  // true channels.
  if constexpr (t.rbs) {
    uint16_t x = c.R;
    c.R = c.B;
    c.B = x;
  }
}

template <TImageFormat F>
inline void WriteCh(uint8_t* p, TColor64Rec c) {
  constexpr Traits t = kT<F>;
  // Swapping first puts the channels into the stored order before they are packed or written.
  if constexpr (t.rbs) {
    uint16_t x = c.R;
    c.R = c.B;
    c.B = x;
  }
  if constexpr (t.packed) {
    constexpr uint32_t gs = t.bb, rs = t.bb + t.gb, as = t.bb + t.gb + t.rb;
    // v16>>8 is the high byte. Shifting it left by bits and back by 8 keeps its top bits. For
    // example, 0xFFFF with 5 bits gives 31, 0x8000 with 6 bits gives 32, and a field of 0 bits
    // gives 0.
    auto field = [](uint32_t v16, uint32_t bits) { return ((v16 >> 8) << bits) >> 8; };
    uint32_t v =
        field(c.B, t.bb) | (field(c.G, t.gb) << gs) | (field(c.R, t.rb) << rs) | (field(c.A, t.ab) << as);
    if constexpr (t.bpp == 1)
      p[0] = static_cast<uint8_t>(v);
    else
      St16(p, static_cast<uint16_t>(v));
  } else if constexpr (t.bpp == 3) {
    p[0] = Down16(c.B);
    p[1] = Down16(c.G);
    p[2] = Down16(c.R);
  } else if constexpr (t.bpp == 4) {
    p[0] = Down16(c.B);
    p[1] = Down16(c.G);
    p[2] = Down16(c.R);
    p[3] = Down16(c.A);
  } else if constexpr (t.bpp == 6) {
    St16(p, c.B);
    St16(p + 2, c.G);
    St16(p + 4, c.R);
  } else {
    static_assert(t.bpp == 8);
    std::memcpy(p, &c, 8);
  }
}

template <TImageFormat F>
inline void ReadGr(const uint8_t* p, uint64_t& g, uint16_t& a) {
  // Formats without alpha report 65535.
  a = 65535;
  if constexpr (F == ifGray8) {
    // 8- and 16-bit gray occupy bits 48 to 63, 32-bit gray occupies bits 32 to 63, and Gray64
    // fills the whole word. Every reader and writer agrees on the top 16 bits.
    g = static_cast<uint64_t>(Up8(p[0])) << 48;
  } else if constexpr (F == ifA8Gray8) {
    a = Up8(p[1]);
    g = static_cast<uint64_t>(Up8(p[0])) << 48;
  } else if constexpr (F == ifGray16) {
    g = static_cast<uint64_t>(Ld16(p)) << 48;
  } else if constexpr (F == ifA16Gray16) {
    a = Ld16(p + 2);
    g = static_cast<uint64_t>(Ld16(p)) << 48;
  } else if constexpr (F == ifGray32) {
    g = static_cast<uint64_t>(Ld32(p)) << 32;
  } else {
    static_assert(F == ifGray64);
    std::memcpy(&g, p, 8);
  }
}

template <TImageFormat F>
inline void WriteGr(uint8_t* p, uint64_t g, uint16_t a) {
  // The 8- and 16-bit stores use only these top 16 bits. Gray32 keeps the high 32 bits and Gray64
  // keeps all 64.
  const uint32_t top = static_cast<uint32_t>(g >> 48);
  if constexpr (F == ifGray8) {
    p[0] = Down16(top);
  } else if constexpr (F == ifA8Gray8) {
    // Gray is at byte 0 and alpha at byte 1, and the same applies in 16-bit units for A16Gray16.
    p[1] = Down16(a);
    p[0] = Down16(top);
  } else if constexpr (F == ifGray16) {
    St16(p, static_cast<uint16_t>(top));
  } else if constexpr (F == ifA16Gray16) {
    St16(p + 2, a);
    St16(p, static_cast<uint16_t>(top));
  } else if constexpr (F == ifGray32) {
    St32(p, static_cast<uint32_t>(g >> 32));
  } else {
    static_assert(F == ifGray64);
    std::memcpy(p, &g, 8);
  }
}

// Red and blue are exchanged by choosing the lanes, not by swapping a copy in memory
// (a partial store followed by a whole load stalls store forwarding).
template <TImageFormat F>
inline void ReadFl(const uint8_t* p, TColorFPRec& c) {
  constexpr Traits t = kT<F>;
  constexpr int ob = t.rbs ? 2 : 0, orr = t.rbs ? 0 : 2;  // lane of blue and of red
  // Single-channel float formats put their value into red, with green and blue 0 and alpha 1.
  if constexpr (t.bpp == 4) {
    c.R = LdF(p);
    c.G = c.B = 0.0f;
    c.A = 1.0f;
  } else if constexpr (t.bpp == 12 || t.bpp == 16) {
    // Lane 1 is always green. rbs decides whether blue sits in lane 0 or lane 2.
    float b = LdF(p + 4 * ob), g = LdF(p + 4), r = LdF(p + 4 * orr);
    // The 12-byte formats have no alpha lane and read as alpha 1.
    float a = t.bpp == 16 ? LdF(p + 12) : 1.0f;
    c.B = b;
    c.G = g;
    c.R = r;
    c.A = t.alpha ? a : 1.0f;
  } else if constexpr (t.bpp == 2) {
    c.R = HalfToFloatImpl(Ld16(p));
    c.G = c.B = 0.0f;
    c.A = 1.0f;
  } else {
    static_assert(t.bpp == 8);
    c.B = HalfToFloatImpl(Ld16(p + 2 * ob));
    c.G = HalfToFloatImpl(Ld16(p + 2));
    c.R = HalfToFloatImpl(Ld16(p + 2 * orr));
    c.A = t.alpha ? HalfToFloatImpl(Ld16(p + 6)) : 1.0f;
  }
}

template <TImageFormat F>
inline void WriteFl(uint8_t* p, const TColorFPRec& c) {
  constexpr Traits t = kT<F>;
  constexpr int ob = t.rbs ? 2 : 0, orr = t.rbs ? 0 : 2;
  if constexpr (t.bpp == 4) {
    // Only red is stored, so the single-channel formats lose green, blue and alpha.
    StF(p, c.R);
  } else if constexpr (t.bpp == 12 || t.bpp == 16) {
    StF(p + 4 * ob, c.B);
    StF(p + 4, c.G);
    StF(p + 4 * orr, c.R);
    // The 12-byte formats have no lane for alpha.
    if constexpr (t.bpp == 16) StF(p + 12, c.A);
  } else if constexpr (t.bpp == 2) {
    St16(p, FloatToHalfImpl(c.R));
  } else {
    static_assert(t.bpp == 8);
    St16(p + 2 * ob, FloatToHalfImpl(c.B));
    St16(p + 2, FloatToHalfImpl(c.G));
    St16(p + 2 * orr, FloatToHalfImpl(c.R));
    // The 8-byte half formats always write their alpha lane.
    St16(p + 6, FloatToHalfImpl(c.A));
  }
}

// ------------------------------------------------------------------ generic access rules

template <TImageFormat F>
inline TColor32Rec GenGet32(const uint8_t* p, const TColor32Rec* pal) {
  constexpr Traits t = kT<F>;
  TColor32Rec r;
  // A8R8G8B8 is taken as the record itself. R8G8B8 adds opaque alpha.
  if constexpr (F == ifA8R8G8B8) {
    std::memcpy(&r, p, 4);
  } else if constexpr (F == ifR8G8B8) {
    r.B = p[0];
    r.G = p[1];
    r.R = p[2];
    r.A = 255;
  } else if constexpr (t.cls() == Cls::Float) {
    TColorFPRec c;
    ReadFl<F>(p, c);
    r.B = FloatToByte(c.B);
    r.G = FloatToByte(c.G);
    r.R = FloatToByte(c.R);
    r.A = FloatToByte(c.A);
  } else if constexpr (t.cls() == Cls::Gray) {
    uint64_t g;
    uint16_t a;
    ReadGr<F>(p, g, a);
    r.A = Down16(a);
    // The top 16 gray bits are narrowed to one byte and copied into all three colours.
    r.B = r.G = r.R = Down16(static_cast<uint32_t>(g >> 48));
  } else if constexpr (t.cls() == Cls::Index) {
    // pal must hold an entry for every byte value.
    r = pal[p[0]];
  } else {
    TColor64Rec c;
    ReadCh<F>(p, c);
    r.B = Down16(c.B);
    r.G = Down16(c.G);
    r.R = Down16(c.R);
    r.A = Down16(c.A);
  }
  return r;
}

template <TImageFormat F>
inline void GenSet32(uint8_t* p, const TColor32Rec* pal, TColor32Rec c) {
  constexpr Traits t = kT<F>;
  if constexpr (F == ifA8R8G8B8) {
    std::memcpy(p, &c, 4);
  } else if constexpr (F == ifR8G8B8) {
    p[0] = c.B;
    p[1] = c.G;
    p[2] = c.R;
  } else if constexpr (t.cls() == Cls::Float) {
    TColorFPRec f;
    f.B = static_cast<float>(c.B) * kInv255;
    f.G = static_cast<float>(c.G) * kInv255;
    f.R = static_cast<float>(c.R) * kInv255;
    f.A = static_cast<float>(c.A) * kInv255;
    WriteFl<F>(p, f);
  } else if constexpr (t.cls() == Cls::Gray) {
    // Multiplying by 65535/255 is exactly 257, so 255 becomes 65535. The integer luminance is
    // widened the same way and placed in the top bits that WriteGr reads.
    uint16_t a = static_cast<uint16_t>(c.A * 65535u / 255u);
    uint64_t g16 = LumInt(c.R, c.G, c.B) * 65535u / 255u;
    WriteGr<F>(p, g16 << 48, a);
  } else if constexpr (t.cls() == Cls::Index) {
    // The byte stored is the index FindColor returns for the colour among the format's 256
    // entries.
    p[0] = static_cast<uint8_t>(FindColor(pal, t.palette, c));
  } else {
    TColor64Rec w;
    // Each byte is widened to 16 bits so that WriteCh's top-bit packing sees the whole byte.
    w.B = Up8(c.B);
    w.G = Up8(c.G);
    w.R = Up8(c.R);
    w.A = Up8(c.A);
    WriteCh<F>(p, w);
  }
}

template <TImageFormat F>
inline TColorFPRec GenGetFP(const uint8_t* p, const TColor32Rec* pal) {
  constexpr Traits t = kT<F>;
  TColorFPRec r;
  if constexpr (t.cls() == Cls::Float) {
    ReadFl<F>(p, r);
  } else if constexpr (t.cls() == Cls::Gray) {
    uint64_t g;
    uint16_t a;
    ReadGr<F>(p, g, a);
    // Only the top 16 gray bits are used, scaled to 0..1. Alpha is scaled the same way.
    r.B = r.G = r.R = static_cast<float>(static_cast<uint32_t>(g >> 48)) * kInv65535;
    r.A = static_cast<float>(a) * kInv65535;
  } else if constexpr (t.cls() == Cls::Index) {
    TColor32Rec e = pal[p[0]];
    r.B = static_cast<float>(e.B) * kInv255;
    r.G = static_cast<float>(e.G) * kInv255;
    r.R = static_cast<float>(e.R) * kInv255;
    r.A = static_cast<float>(e.A) * kInv255;
  } else {
    TColor64Rec c;
    ReadCh<F>(p, c);
    r.B = static_cast<float>(c.B) * kInv65535;
    r.G = static_cast<float>(c.G) * kInv65535;
    r.R = static_cast<float>(c.R) * kInv65535;
    r.A = static_cast<float>(c.A) * kInv65535;
  }
  return r;
}

template <TImageFormat F>
inline void GenSetFP(uint8_t* p, const TColor32Rec* pal, const TColorFPRec& c) {
  constexpr Traits t = kT<F>;
  if constexpr (t.cls() == Cls::Float) {
    WriteFl<F>(p, c);
  } else if constexpr (t.cls() == Cls::Gray) {
    uint16_t a = FloatToWord(c.A);
    // Luminance is computed in double from the float channels, scaled to 16 bits and rounded half
    // to even.
    uint64_t g16 = static_cast<uint64_t>(SatRound(LumFP(c) * 65535.0, 65535));
    WriteGr<F>(p, g16 << 48, a);
  } else if constexpr (t.cls() == Cls::Index) {
    TColor32Rec b;
    // The float colour is rounded to bytes before the palette search, so it is matched like a
    // Set32 colour.
    b.B = FloatToByte(c.B);
    b.G = FloatToByte(c.G);
    b.R = FloatToByte(c.R);
    b.A = FloatToByte(c.A);
    p[0] = static_cast<uint8_t>(FindColor(pal, t.palette, b));
  } else {
    TColor64Rec w;
    w.B = FloatToWord(c.B);
    w.G = FloatToWord(c.G);
    w.R = FloatToWord(c.R);
    w.A = FloatToWord(c.A);
    WriteCh<F>(p, w);
  }
}

// ------------------------------------------------------------------ the description's access functions

template <TImageFormat F>
inline TColor32Rec Get32(const uint8_t* p, const TColor32Rec* pal) {
  constexpr Traits t = kT<F>;
  // Covers Gray8, A8Gray8, R8G8B8 and X8R8G8B8. X8R8G8B8's fourth byte is ignored and alpha reads
  // as 255.
  if constexpr (t.fam == Fam::Bit8) {
    TColor32Rec r;
    if constexpr (t.gray) {
      r.B = r.G = r.R = p[0];
      r.A = t.alpha ? p[1] : 255;
    } else {
      r.B = p[0];
      r.G = p[1];
      r.R = p[2];
      r.A = 255;
    }
    return r;
  } else {
    return GenGet32<F>(p, pal);  // A8R8G8B8 copies directly there
  }
}

template <TImageFormat F>
inline void Set32(uint8_t* p, const TColor32Rec* pal, TColor32Rec c) {
  constexpr Traits t = kT<F>;
  if constexpr (t.fam == Fam::Bit8) {
    if constexpr (t.gray) {
      if constexpr (t.alpha) p[1] = c.A;
      // Gray is the rounded integer luminance. Alpha is written only for A8Gray8.
      p[0] = static_cast<uint8_t>(LumInt(c.R, c.G, c.B));
    } else {
      p[0] = c.B;
      p[1] = c.G;
      p[2] = c.R;
    }
  } else {
    GenSet32<F>(p, pal, c);
  }
}

template <TImageFormat F>
inline TColorFPRec GetFP(const uint8_t* p, const TColor32Rec* pal) {
  constexpr Traits t = kT<F>;
  // ARGB8 joins this path because its fourth byte is alpha. For X8R8G8B8 t.alpha is false, so
  // alpha reads as 1.
  if constexpr (t.fam == Fam::Bit8 || t.fam == Fam::ARGB8) {
    TColorFPRec r;
    if constexpr (t.gray) {
      r.B = r.G = r.R = static_cast<float>(p[0]) * kInv255;
      r.A = t.alpha ? static_cast<float>(p[1]) * kInv255 : 1.0f;
    } else {
      r.B = static_cast<float>(p[0]) * kInv255;
      r.G = static_cast<float>(p[1]) * kInv255;
      r.R = static_cast<float>(p[2]) * kInv255;
      r.A = t.alpha ? static_cast<float>(p[3]) * kInv255 : 1.0f;
    }
    return r;
  } else {
    return GenGetFP<F>(p, pal);  // float32 family reads the floats directly there
  }
}

template <TImageFormat F>
inline void SetFP(uint8_t* p, const TColor32Rec* pal, const TColorFPRec& c) {
  constexpr Traits t = kT<F>;
  if constexpr (t.fam == Fam::Bit8 || t.fam == Fam::ARGB8) {
    if constexpr (t.gray) {
      if constexpr (t.alpha) p[1] = FloatToByte(c.A);
      // Luminance here is computed in single precision with LumSingle, unlike GenSetFP's double
      // path.
      p[0] = FloatToByte(LumSingle(c));
    } else {
      p[0] = FloatToByte(c.B);
      p[1] = FloatToByte(c.G);
      p[2] = FloatToByte(c.R);
      if constexpr (t.alpha) p[3] = FloatToByte(c.A);
    }
  } else {
    GenSetFP<F>(p, pal, c);
  }
}

// Calls fn.template operator()<F>() for the format's ordinal; returns false for formats without
// per-pixel access.
template <class Fn>
inline bool DispatchFormat(TImageFormat f, Fn&& fn) {
  // Unlisted formats, which include the block and bit formats, take the default branch and fn is
  // not called.
  switch (f) {
// clang-format off
#define VM_PX_CASE(X) \
  case X: fn.template operator()<X>(); return true;
    // Each case calls fn with a compile-time format, so fn must compile for every format listed
    // here.
    VM_PX_CASE(ifIndex8) VM_PX_CASE(ifGray8) VM_PX_CASE(ifA8Gray8) VM_PX_CASE(ifGray16) VM_PX_CASE(ifGray32)
    VM_PX_CASE(ifGray64) VM_PX_CASE(ifA16Gray16) VM_PX_CASE(ifX5R1G1B1) VM_PX_CASE(ifR3G3B2) VM_PX_CASE(ifR5G6B5)
    VM_PX_CASE(ifA1R5G5B5) VM_PX_CASE(ifA4R4G4B4) VM_PX_CASE(ifX1R5G5B5) VM_PX_CASE(ifX4R4G4B4)
    VM_PX_CASE(ifR8G8B8) VM_PX_CASE(ifA8R8G8B8) VM_PX_CASE(ifX8R8G8B8) VM_PX_CASE(ifR16G16B16)
    VM_PX_CASE(ifA16R16G16B16) VM_PX_CASE(ifB16G16R16) VM_PX_CASE(ifA16B16G16R16) VM_PX_CASE(ifR32F)
    VM_PX_CASE(ifA32R32G32B32F) VM_PX_CASE(ifA32B32G32R32F) VM_PX_CASE(ifR16F) VM_PX_CASE(ifA16R16G16B16F)
    VM_PX_CASE(ifA16B16G16R16F) VM_PX_CASE(ifR32G32B32F) VM_PX_CASE(ifB32G32R32F)
#undef VM_PX_CASE
    default: return false;
    // clang-format on
  }
}

}  // namespace px
}  // namespace imaging
