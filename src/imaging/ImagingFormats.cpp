/*
 * Describes every pixel format listed in kAllFormats: its traits, bit-field layout, buffer size
 * rules and pixel accessors, plus the half-float conversions. BuildTables fills one description
 * and one set of row operations per format, then maps format numbers to them, with ifDefault
 * aliasing A8R8G8B8. GetTables builds this once, on first use. FormatInfo, RowOps and
 * FillFormatTable only read from it. The per-pixel and per-row functions take the format as a
 * template parameter, and DispatchFormat turns a runtime format number into the matching
 * instantiation.
 */
#include "imaging/ImagingFormats.h"

#include <bit>

#include "imaging/ImagingPixels.h"

namespace imaging {

using px::kT;
using px::Traits;

// ------------------------------------------------------------------ bit-field records

namespace {
// Packs the channels from alpha at the top down to blue at bit 0. Example R5G6B5: BBitMask 0x1F,
// GBitMask 0x7E0, RBitMask 0xF800 and ABitMask 0. Each RecDiv is a channel's largest value (31,
// 63, 31). A channel with no bits gets 1, so dividing by it is always defined.
constexpr TPixelFormatInfo MakePF(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  TPixelFormatInfo p{};
  p.ABitCount = a;
  p.RBitCount = r;
  p.GBitCount = g;
  p.BBitCount = b;
  p.ABitMask = ((1u << a) - 1) << (r + g + b);
  p.RBitMask = ((1u << r) - 1) << (g + b);
  p.GBitMask = ((1u << g) - 1) << b;
  p.BBitMask = (1u << b) - 1;
  p.AShift = static_cast<uint8_t>(r + g + b);
  p.RShift = static_cast<uint8_t>(g + b);
  p.GShift = b;
  p.BShift = 0;
  auto div = [](uint8_t bits) { return static_cast<uint8_t>(bits ? (1u << bits) - 1 : 1); };
  p.ARecDiv = div(a);
  p.RRecDiv = div(r);
  p.GRecDiv = div(g);
  p.BRecDiv = div(b);
  return p;
}
}  // namespace

const TPixelFormatInfo PFX5R1G1B1 = MakePF(0, 1, 1, 1);
const TPixelFormatInfo PFR3G3B2 = MakePF(0, 3, 3, 2);
const TPixelFormatInfo PFR5G6B5 = MakePF(0, 5, 6, 5);
const TPixelFormatInfo PFA1R5G5B5 = MakePF(1, 5, 5, 5);
const TPixelFormatInfo PFA4R4G4B4 = MakePF(4, 4, 4, 4);
const TPixelFormatInfo PFX1R5G5B5 = MakePF(0, 5, 5, 5);
const TPixelFormatInfo PFX4R4G4B4 = MakePF(0, 4, 4, 4);

// ------------------------------------------------------------------ half floats

namespace px {

// A half has 1 sign bit, 5 exponent bits and 10 mantissa bits, and adding 112 moves the exponent
// from bias 15 to bias 127. Example 0x3C00: e=15, 15+112=127, so the result is 1.0f. A denormal is
// shifted left until bit 0x400 appears. Example 0x0001: ten shifts give exp=-9, which becomes 103,
// so the result is 2^-24. Exponent 31 keeps its mantissa bits as infinity or NaN.
float HalfToFloatImpl(uint16_t h) {
  uint32_t s = (h >> 15) & 1u, e = (h >> 10) & 31u, m = h & 0x3FFu;
  uint32_t bits;
  if (e == 0) {
    if (m == 0) {
      bits = s << 31;
    } else {
      int32_t exp = 1;
      while (!(m & 0x400u)) {
        m <<= 1;
        --exp;
      }
      m &= 0x3FFu;
      bits = (s << 31) | (static_cast<uint32_t>(exp + 112) << 23) | (m << 13);
    }
  } else if (e == 31) {
    bits = (s << 31) | 0x7F800000u | (m << 13);
  } else {
    bits = (s << 31) | ((e + 112) << 23) | (m << 13);
  }
  return std::bit_cast<float>(bits);
}

// e is the float exponent rebased to the half bias. Exponents 1..29 take the fast path, where
// adding 0x1000, half of the 0x2000 step, rounds to nearest. A carry out of the mantissa bumps the
// exponent. Example 1.0f: e=15 and m>>13=0, so the result is 0x3C00.
uint16_t FloatToHalfImpl(float f) {
  const uint32_t bits = std::bit_cast<uint32_t>(f);
  const uint32_t s = (bits >> 16) & 0x8000u;
  int32_t e = static_cast<int32_t>((bits >> 23) & 0xFFu) - 112;
  uint32_t m = bits & 0x7FFFFFu;
  if (e > 0 && e < 30) {
    m += 0x1000u;  // halves round up
    if (m & 0x800000u) {
      m = 0;
      ++e;
    }
    return static_cast<uint16_t>(s | (static_cast<uint32_t>(e) << 10) | (m >> 13));
  }
  if (bits == 0) return 0;
  if (e <= 0) {
    if (e < -10) return 0;  // the sign is dropped as well
    // Example 2^-24: e=-9, and the implicit bit shifted right by 10 gives 0x2000, so the result is
    // 0x0001.
    m = (m | 0x800000u) >> (1 - e);
    if (m & 0x1000u) m += 0x2000u;
    return static_cast<uint16_t>(s | (m >> 13));
  }
  // A float exponent of 255 (infinity or NaN) keeps the top ten mantissa bits.
  if (e == 255 - 112) return static_cast<uint16_t>(s | 0x7C00u | (m >> 13));
  if (m & 0x1000u) {
    m += 0x2000u;
    if (m & 0x800000u) {
      m = 0;
      ++e;
    }
  }
  // Exponent 30, possibly carried to 31 by rounding, ends here. Anything above 30 saturates to
  // infinity.
  if (e > 30) return static_cast<uint16_t>(s | 0x7C00u);
  return static_cast<uint16_t>(s | (static_cast<uint32_t>(e) << 10) | (m >> 13));
}

}  // namespace px

float HalfToFloat(uint16_t half) { return px::HalfToFloatImpl(half); }
uint16_t FloatToHalf(float value) { return px::FloatToHalfImpl(value); }
uint32_t LuminanceInt(uint32_t r, uint32_t g, uint32_t b) { return px::LumInt(r, g, b); }
double LuminanceFP(const TColorFPRec& c) { return px::LumFP(c); }

// ------------------------------------------------------------------ sizes

namespace {
// A size above INT32_MAX becomes 0, the same result as an unknown format.
int32_t Checked(int64_t v) { return v > INT32_MAX ? 0 : static_cast<int32_t>(v); }
}  // namespace

// Block rules round both sides up to a multiple of 4. Example HalfBlock 5x5: 8x8=64, so 32 bytes.
// BitRaster packs 8 pixels per byte and rounds each row up. Example 10x3: 2 bytes per row, so 6
// bytes.
int32_t GetStdPixelsSize(TImageFormat format, int32_t width, int32_t height) {
  const Traits t = px::TraitsOf(format);
  if (!t.valid || width <= 0 || height <= 0) return 0;
  const int64_t w = width, h = height;
  const int64_t rw = (w + 3) & ~int64_t{3}, rh = (h + 3) & ~int64_t{3};
  switch (t.rule) {
    // w * h fits 64 bits, times the pixel size it may not.
    case px::SizeRule::Plain:
      return w * h > INT32_MAX ? 0 : Checked(w * h * t.bpp);
    case px::SizeRule::HalfBlock:
      return Checked(rw * rh / 2);
    case px::SizeRule::FullBlock:
      return Checked(rw * rh);
    case px::SizeRule::QuarterBlock:
      return Checked(rw * rh / 4);
    case px::SizeRule::BitRaster:
      return Checked((w + 7) / 8 * h);
  }
  return 0;
}

// Example: 13 becomes 16 for block rules. Non-positive values, values too close to INT32_MAX to
// round, and every other rule are left unchanged.
void CheckStdDimensions(TImageFormat format, int32_t& width, int32_t& height) {
  const Traits t = px::TraitsOf(format);
  if (t.rule == px::SizeRule::HalfBlock || t.rule == px::SizeRule::FullBlock ||
      t.rule == px::SizeRule::QuarterBlock) {
    if (width > 0 && width <= INT32_MAX - 3) width = (width + 3) & ~3;
    if (height > 0 && height <= INT32_MAX - 3) height = (height + 3) & ~3;
  }
}

// ------------------------------------------------------------------ descriptions

namespace {

// Adapt the description's function signature to the px templates. The info argument is ignored
// because the template parameter already fixes the format.
template <TImageFormat F>
TColor32Rec DGet32(const void* b, PImageFormatInfo, const TColor32Rec* pal) {
  return px::Get32<F>(static_cast<const uint8_t*>(b), pal);
}
template <TImageFormat F>
TColorFPRec DGetFP(const void* b, PImageFormatInfo, const TColor32Rec* pal) {
  return px::GetFP<F>(static_cast<const uint8_t*>(b), pal);
}
template <TImageFormat F>
void DSet32(void* b, PImageFormatInfo, const TColor32Rec* pal, const TColor32Rec& c) {
  px::Set32<F>(static_cast<uint8_t*>(b), pal, c);
}
template <TImageFormat F>
void DSetFP(void* b, PImageFormatInfo, const TColor32Rec* pal, const TColorFPRec& c) {
  px::SetFP<F>(static_cast<uint8_t*>(b), pal, c);
}

// Only the seven packed formats get a bit-field record. Every other format gets nullptr.
PPixelFormatInfo PackedInfo(TImageFormat f) {
  switch (f) {
    case ifX5R1G1B1:
      return &PFX5R1G1B1;
    case ifR3G3B2:
      return &PFR3G3B2;
    case ifR5G6B5:
      return &PFR5G6B5;
    case ifA1R5G5B5:
      return &PFA1R5G5B5;
    case ifA4R4G4B4:
      return &PFA4R4G4B4;
    case ifX1R5G5B5:
      return &PFX1R5G5B5;
    case ifX4R4G4B4:
      return &PFX4R4G4B4;
    default:
      return nullptr;
  }
}

// Every format shares the standard size and dimension routines. Pixel accessors are added later by
// BuildTables.
TImageFormatInfo BaseInfo(TImageFormat f) {
  const Traits t = px::TraitsOf(f);
  TImageFormatInfo i{};
  i.Format = f;
  i.Name = t.name;
  i.BytesPerPixel = t.bpp;
  i.ChannelCount = t.channels;
  i.PaletteEntries = t.palette;
  i.HasGrayChannel = t.gray;
  i.HasAlphaChannel = t.alpha;
  i.IsFloatingPoint = t.fp;
  i.UsePixelFormat = t.packed;
  i.IsRBSwapped = t.rbs;
  i.RBSwapFormat = t.swap;
  i.IsIndexed = t.indexed;
  i.IsSpecial = t.special;
  i.IsPasstrough = false;
  i.PixelFormat = PackedInfo(f);
  i.GetPixelsSize = GetStdPixelsSize;
  i.CheckDimensions = CheckStdDimensions;
  i.SpecialNearestFormat = t.nearest;
  return i;
}

// The static_assert stops the build when this list and its expected count of 36 differ.
constexpr TImageFormat kAllFormats[] = {
    ifIndex8,       ifGray8,         ifA8Gray8,       ifGray16,     ifGray32,        ifGray64,
    ifA16Gray16,    ifX5R1G1B1,      ifR3G3B2,        ifR5G6B5,     ifA1R5G5B5,      ifA4R4G4B4,
    ifX1R5G5B5,     ifX4R4G4B4,      ifR8G8B8,        ifA8R8G8B8,   ifX8R8G8B8,      ifR16G16B16,
    ifA16R16G16B16, ifB16G16R16,     ifA16B16G16R16,  ifR32F,       ifA32R32G32B32F, ifA32B32G32R32F,
    ifR16F,         ifA16R16G16B16F, ifA16B16G16R16F, ifR32G32B32F, ifB32G32R32F,    ifDXT1,
    ifDXT3,         ifDXT5,          ifBTC,           ifATI1N,      ifATI2N,         ifBinary};
static_assert(std::size(kAllFormats) == 36);

// ---- row functions

template <TImageFormat F>
void RGet32(const void* s, int32_t n, const TColor32Rec* pal, TColor32Rec* out) {
  const auto* p = static_cast<const uint8_t*>(s);
  for (int32_t i = 0; i < n; ++i, p += kT<F>.bpp) out[i] = px::Get32<F>(p, pal);
}
template <TImageFormat F>
void RGetFP(const void* s, int32_t n, const TColor32Rec* pal, TColorFPRec* out) {
  const auto* p = static_cast<const uint8_t*>(s);
  for (int32_t i = 0; i < n; ++i, p += kT<F>.bpp) out[i] = px::GetFP<F>(p, pal);
}
template <TImageFormat F>
void RSet32(void* d, int32_t n, const TColor32Rec* pal, const TColor32Rec* in) {
  auto* p = static_cast<uint8_t*>(d);
  if constexpr (F == ifIndex8) {
    // FindColor is a pure function of palette and colour: remember recent answers.
    uint32_t keys[64];
    uint8_t vals[64];
    bool used[64] = {};
    for (int32_t i = 0; i < n; ++i) {
      uint32_t c = in[i].Color;
      uint32_t h = (c * 2654435761u) >> 26;
      if (!used[h] || keys[h] != c) {
        keys[h] = c;
        vals[h] = static_cast<uint8_t>(FindColor(pal, kT<F>.palette, in[i]));
        used[h] = true;
      }
      p[i] = vals[h];
    }
  } else {
    for (int32_t i = 0; i < n; ++i, p += kT<F>.bpp) px::Set32<F>(p, pal, in[i]);
  }
}
template <TImageFormat F>
void RSetFP(void* d, int32_t n, const TColor32Rec* pal, const TColorFPRec* in) {
  auto* p = static_cast<uint8_t*>(d);
  for (int32_t i = 0; i < n; ++i, p += kT<F>.bpp) px::SetFP<F>(p, pal, in[i]);
}
template <TImageFormat F>
void RReadCh(const void* s, int32_t n, TColor64Rec* out) {
  const auto* p = static_cast<const uint8_t*>(s);
  for (int32_t i = 0; i < n; ++i, p += kT<F>.bpp) px::ReadCh<F>(p, out[i]);
}
template <TImageFormat F>
void RWriteCh(void* d, int32_t n, const TColor64Rec* in) {
  auto* p = static_cast<uint8_t*>(d);
  for (int32_t i = 0; i < n; ++i, p += kT<F>.bpp) px::WriteCh<F>(p, in[i]);
}
template <TImageFormat F>
void RReadGr(const void* s, int32_t n, uint64_t* g, uint16_t* a) {
  const auto* p = static_cast<const uint8_t*>(s);
  for (int32_t i = 0; i < n; ++i, p += kT<F>.bpp) px::ReadGr<F>(p, g[i], a[i]);
}
template <TImageFormat F>
void RWriteGr(void* d, int32_t n, const uint64_t* g, const uint16_t* a) {
  auto* p = static_cast<uint8_t*>(d);
  for (int32_t i = 0; i < n; ++i, p += kT<F>.bpp) px::WriteGr<F>(p, g[i], a[i]);
}
template <TImageFormat F>
void RReadFl(const void* s, int32_t n, TColorFPRec* out) {
  const auto* p = static_cast<const uint8_t*>(s);
  for (int32_t i = 0; i < n; ++i, p += kT<F>.bpp) px::ReadFl<F>(p, out[i]);
}
template <TImageFormat F>
void RWriteFl(void* d, int32_t n, const TColorFPRec* in) {
  auto* p = static_cast<uint8_t*>(d);
  for (int32_t i = 0; i < n; ++i, p += kT<F>.bpp) px::WriteFl<F>(p, in[i]);
}

// infos and ops follow the order of kAllFormats, while table and opsTable are indexed by format
// number. Numbers not in the list stay null.
struct Tables {
  TImageFormatInfo infos[std::size(kAllFormats)];
  PImageFormatInfo table[kFormatTableSize] = {};
  TPixelRowOps ops[std::size(kAllFormats)] = {};
  const TPixelRowOps* opsTable[kFormatTableSize] = {};
};

// A format whose DispatchFormat returns false still gets a description, but has no accessors and
// no opsTable entry. The format's class decides which one pair of channel, grey or float row
// routines is filled.
Tables BuildTables() {
  Tables t;
  for (size_t k = 0; k < std::size(kAllFormats); ++k) {
    TImageFormat f = kAllFormats[k];
    t.infos[k] = BaseInfo(f);
    TImageFormatInfo& info = t.infos[k];
    TPixelRowOps& ops = t.ops[k];
    bool hasAccess = px::DispatchFormat(f, [&]<TImageFormat F>() {
      info.GetPixel32 = DGet32<F>;
      info.GetPixelFP = DGetFP<F>;
      info.SetPixel32 = DSet32<F>;
      info.SetPixelFP = DSetFP<F>;
      ops.Get32 = RGet32<F>;
      ops.GetFP = RGetFP<F>;
      ops.Set32 = RSet32<F>;
      ops.SetFP = RSetFP<F>;
      constexpr px::Cls c = kT<F>.cls();
      if constexpr (c == px::Cls::Channel) {
        ops.ReadChannels = RReadCh<F>;
        ops.WriteChannels = RWriteCh<F>;
      } else if constexpr (c == px::Cls::Gray) {
        ops.ReadGray = RReadGr<F>;
        ops.WriteGray = RWriteGr<F>;
      } else if constexpr (c == px::Cls::Float) {
        ops.ReadFloat = RReadFl<F>;
        ops.WriteFloat = RWriteFl<F>;
      }
    });
    t.table[f] = &info;
    if (hasAccess) t.opsTable[f] = &ops;
  }
  t.table[ifDefault] = t.table[ifA8R8G8B8];
  t.opsTable[ifDefault] = t.opsTable[ifA8R8G8B8];
  return t;
}

// A function-local static, built on the first call. C++ makes that initialisation thread-safe.
const Tables& GetTables() {
  static const Tables t = BuildTables();
  return t;
}

}  // namespace

void FillFormatTable(PImageFormatInfo (&table)[kFormatTableSize]) {
  const Tables& t = GetTables();
  for (int i = 0; i < kFormatTableSize; ++i) table[i] = t.table[i];
}

// Returns null for numbers out of range or without a description. IsImageFormatValid relies on
// this.
PImageFormatInfo FormatInfo(int32_t format) {
  if (format < 0 || format >= kFormatTableSize) return nullptr;
  return GetTables().table[format];
}

bool IsImageFormatValid(TImageFormat format) { return FormatInfo(format) != nullptr; }

// Also returns null for described formats that lack per-pixel access.
const TPixelRowOps* RowOps(TImageFormat format) {
  if (format < 0 || format >= kFormatTableSize) return nullptr;
  return GetTables().opsTable[format];
}

// ------------------------------------------------------------------ per-pixel routines through a description

namespace {
// Calls the templated lambda with the description's format as template argument, and asserts when
// the format has no per-pixel access.
template <class Fn>
void WithFormat(PImageFormatInfo info, Fn&& fn) {
  RTL_ASSERT(info != nullptr, "Format description expected");
  bool ok = px::DispatchFormat(info->Format, fn);
  RTL_ASSERT(ok, "Format has no per-pixel access");
}
}  // namespace

// if constexpr instantiates the px call only for a matching format class. Any other class reaches
// the assertion at run time.
void ReadChannels(const void* src, PImageFormatInfo info, TColor64Rec& pix) {
  WithFormat(info, [&]<TImageFormat F>() {
    if constexpr (kT<F>.cls() == px::Cls::Channel)
      px::ReadCh<F>(static_cast<const uint8_t*>(src), pix);
    else
      RTL_ASSERT(false, "Not a channel format");
  });
}
void WriteChannels(void* dst, PImageFormatInfo info, const TColor64Rec& pix) {
  WithFormat(info, [&]<TImageFormat F>() {
    if constexpr (kT<F>.cls() == px::Cls::Channel)
      px::WriteCh<F>(static_cast<uint8_t*>(dst), pix);
    else
      RTL_ASSERT(false, "Not a channel format");
  });
}
void ReadGray(const void* src, PImageFormatInfo info, uint64_t& gray, uint16_t& alpha) {
  WithFormat(info, [&]<TImageFormat F>() {
    if constexpr (kT<F>.cls() == px::Cls::Gray)
      px::ReadGr<F>(static_cast<const uint8_t*>(src), gray, alpha);
    else
      RTL_ASSERT(false, "Not a grey format");
  });
}
void WriteGray(void* dst, PImageFormatInfo info, uint64_t gray, uint16_t alpha) {
  WithFormat(info, [&]<TImageFormat F>() {
    if constexpr (kT<F>.cls() == px::Cls::Gray)
      px::WriteGr<F>(static_cast<uint8_t*>(dst), gray, alpha);
    else
      RTL_ASSERT(false, "Not a grey format");
  });
}
void ReadFloat(const void* src, PImageFormatInfo info, TColorFPRec& pix) {
  WithFormat(info, [&]<TImageFormat F>() {
    if constexpr (kT<F>.cls() == px::Cls::Float)
      px::ReadFl<F>(static_cast<const uint8_t*>(src), pix);
    else
      RTL_ASSERT(false, "Floating-point format expected");
  });
}
void WriteFloat(void* dst, PImageFormatInfo info, const TColorFPRec& pix) {
  WithFormat(info, [&]<TImageFormat F>() {
    if constexpr (kT<F>.cls() == px::Cls::Float)
      px::WriteFl<F>(static_cast<uint8_t*>(dst), pix);
    else
      RTL_ASSERT(false, "Floating-point format expected");
  });
}
// The index width comes from BytesPerPixel: 1 or 2 bytes, and 4 bytes for any other value.
uint32_t ReadIndex(const void* src, PImageFormatInfo info) {
  const auto* p = static_cast<const uint8_t*>(src);
  switch (info->BytesPerPixel) {
    case 1:
      return p[0];
    case 2:
      return px::Ld16(p);
    default:
      return px::Ld32(p);
  }
}
void WriteIndex(void* dst, PImageFormatInfo info, uint32_t index) {
  auto* p = static_cast<uint8_t*>(dst);
  switch (info->BytesPerPixel) {
    case 1:
      p[0] = static_cast<uint8_t>(index);
      break;
    case 2:
      px::St16(p, static_cast<uint16_t>(index));
      break;
    default:
      px::St32(p, index);
      break;
  }
}

// These generic accessors go through the px::Gen variants, picked by the description's format at
// run time.
TColor32Rec GetPixel32Generic(const void* bits, PImageFormatInfo info, const TColor32Rec* palette) {
  TColor32Rec r{};
  WithFormat(info,
             [&]<TImageFormat F>() { r = px::GenGet32<F>(static_cast<const uint8_t*>(bits), palette); });
  return r;
}
TColorFPRec GetPixelFPGeneric(const void* bits, PImageFormatInfo info, const TColor32Rec* palette) {
  TColorFPRec r{};
  WithFormat(info,
             [&]<TImageFormat F>() { r = px::GenGetFP<F>(static_cast<const uint8_t*>(bits), palette); });
  return r;
}
void SetPixel32Generic(void* bits, PImageFormatInfo info, const TColor32Rec* palette,
                       const TColor32Rec& color) {
  WithFormat(info, [&]<TImageFormat F>() { px::GenSet32<F>(static_cast<uint8_t*>(bits), palette, color); });
}
void SetPixelFPGeneric(void* bits, PImageFormatInfo info, const TColor32Rec* palette,
                       const TColorFPRec& color) {
  WithFormat(info, [&]<TImageFormat F>() { px::GenSetFP<F>(static_cast<uint8_t*>(bits), palette, color); });
}

}  // namespace imaging
