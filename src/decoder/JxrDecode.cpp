// JPEG XR through jxrlib: decoded in the file's own pixel layout and turned into 8-bit ARGB
// here, so every layout the library decodes is shown, its alpha included.
#include "JxrDecode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// Last: it defines min and max as macros.
#include <JXRGlue.h>
#undef min
#undef max

namespace decoder {

namespace {

// How the samples of one pixel lie in the decoded rows, from the library's description of the
// file's pixel format.
struct TLayout {
  COLORFORMAT Colour = Y_ONLY;
  BITDEPTH_BITS Depth = BD_8;
  int Channels = 1;    // colour channels and alpha
  int PixelBits = 8;   // with any padding
  bool Bgr = false;    // colour channels in blue, green, red order
  bool Alpha = false;  // the last channel
  bool Premultiplied = false;
  bool WhiteIsZero = false;  // bilevel pictures
};

bool Linear(BITDEPTH_BITS depth) {
  return depth == BD_16S || depth == BD_16F || depth == BD_32S || depth == BD_32F;
}

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

float Half(uint32_t h) {
  const uint32_t exponent = h >> 10 & 0x1F, mantissa = h & 0x3FF;
  float v;
  if (exponent == 0)
    v = std::ldexp(float(mantissa), -24);
  else if (exponent == 31)
    v = mantissa ? NAN : INFINITY;
  else
    v = std::ldexp(float(mantissa | 0x400), int(exponent) - 25);
  return h & 0x8000 ? -v : v;
}

// Sample `i` of a pixel of a layout of whole-byte channels, as a value in [0, 1] (beyond it for
// the high-range layouts).
float Sample(const TLayout& l, const uint8_t* p, int i) {
  switch (l.Depth) {
    case BD_8:
      return p[i] / 255.0f;
    case BD_16:
      return float(Le16(p + 2 * i)) / 65535.0f;
    case BD_16S:  // fixed point, 13 fraction bits
      return float(int16_t(Le16(p + 2 * i))) / 8192.0f;
    case BD_16F:
      return Half(Le16(p + 2 * i));
    case BD_32S:  // fixed point, 24 fraction bits
      return float(int32_t(Le32(p + 4 * i))) / 16777216.0f;
    case BD_32F: {
      const uint32_t bits = Le32(p + 4 * i);
      float v;
      std::memcpy(&v, &bits, sizeof v);
      return v;
    }
    default:
      return 0;
  }
}

uint32_t Byte(float v) {
  if (!(v > 0)) return 0;  // NaN too
  if (v >= 1) return 255;
  return uint32_t(v * 255.0f + 0.5f);
}

// Linear light (the high-range layouts hold it) to the sRGB values a display shows.
uint32_t FromLinear(float v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return Byte(v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f);
}

// Integer samples exactly (16-bit ones rounded to 8 bits), the others through their values.
uint32_t Colour(const TLayout& l, const uint8_t* p, int i) {
  if (l.Depth == BD_8) return p[i];
  if (l.Depth == BD_16) return (Le16(p + 2 * i) * 255u + 32767u) / 65535u;
  return FromLinear(Sample(l, p, i));
}

uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

uint32_t Unpremultiply(uint32_t c, uint32_t a) { return a == 0 ? 0 : std::min(255u, (c * 255u + a / 2) / a); }

// The packed layouts: 5 or 6 bits a channel in 16, 10 in 32, red highest.
uint32_t Widen(uint32_t v, int bits) { return (v * 255u + ((1u << bits) - 1) / 2) / ((1u << bits) - 1); }

// One row to ARGB32 (0xAARRGGBB).
void ToArgb(const TLayout& l, const uint8_t* row, int width, uint32_t* d) {
  const int bytes = l.PixelBits / 8;
  for (int x = 0; x < width; ++x) {
    if (l.Depth == BD_1) {
      const bool set = (row[x >> 3] & (0x80 >> (x & 7))) != 0;
      d[x] = set != l.WhiteIsZero ? 0xFFFFFFFFu : 0xFF000000u;
      continue;
    }
    const uint8_t* p = row + size_t(x) * size_t(bytes);
    if (l.Depth == BD_5 || l.Depth == BD_565) {
      const uint32_t v = Le16(p);
      d[x] = l.Depth == BD_5 ? Argb(255, Widen(v >> 10 & 31, 5), Widen(v >> 5 & 31, 5), Widen(v & 31, 5))
                             : Argb(255, Widen(v >> 11, 5), Widen(v >> 5 & 63, 6), Widen(v & 31, 5));
      continue;
    }
    if (l.Depth == BD_10) {
      const uint32_t v = Le32(p);
      d[x] = Argb(255, Widen(v >> 20 & 1023, 10), Widen(v >> 10 & 1023, 10), Widen(v & 1023, 10));
      continue;
    }
    const int colours = l.Alpha ? l.Channels - 1 : l.Channels;
    const uint32_t a =
        l.Alpha ? (Linear(l.Depth) ? Byte(Sample(l, p, colours)) : Colour(l, p, colours)) : 255;
    uint32_t r, g, b;
    switch (l.Colour) {
      case Y_ONLY:
        r = g = b = Colour(l, p, 0);
        break;
      case CMYK: {
        // As the image library turns CMYK into RGB.
        const uint32_t k = Colour(l, p, 3);
        auto ink = [&](int i) {
          const uint32_t c = Colour(l, p, i);
          return 255 - (c - c * k / 255 + k);
        };
        r = ink(0);
        g = ink(1);
        b = ink(2);
        break;
      }
      case CF_RGBE: {
        // A shared exponent: each mantissa times 2^(e - 128 - 8).
        const float scale = p[3] ? std::ldexp(1.0f, int(p[3]) - 136) : 0.0f;
        r = FromLinear(p[0] * scale);
        g = FromLinear(p[1] * scale);
        b = FromLinear(p[2] * scale);
        break;
      }
      default:
        r = Colour(l, p, l.Bgr ? 2 : 0);
        g = Colour(l, p, 1);
        b = Colour(l, p, l.Bgr ? 0 : 2);
        break;
    }
    if (l.Premultiplied) {
      r = Unpremultiply(r, a);
      g = Unpremultiply(g, a);
      b = Unpremultiply(b, a);
    }
    d[x] = Argb(a, r, g, b);
  }
}

// The layouts handled, false for the others (n-channel and the luma-chroma layouts).
bool LayoutOf(const PKPixelFormatGUID& format, TLayout& l) {
  PKPixelInfo info{};
  info.pGUIDPixFmt = &format;
  if (PixelFormatLookup(&info, LOOKUP_FORWARD) < 0) return false;
  l.Colour = info.cfColorFormat;
  l.Depth = info.bdBitDepth;
  l.Channels = int(info.cChannel);
  l.PixelBits = int(info.cbitUnit);
  l.Bgr = (info.grBit & PK_pixfmtBGR) != 0;
  l.Alpha = (info.grBit & PK_pixfmtHasAlpha) != 0;
  l.Premultiplied = (info.grBit & PK_pixfmtPreMul) != 0;
  const int sampleBits = l.Depth == BD_8                                              ? 8
                         : l.Depth == BD_16 || l.Depth == BD_16S || l.Depth == BD_16F ? 16
                         : l.Depth == BD_32S || l.Depth == BD_32F                     ? 32
                                                                                      : 0;
  switch (l.Depth) {
    case BD_1:
      return l.Colour == Y_ONLY && l.Channels == 1 && l.PixelBits == 1;
    case BD_5:
    case BD_565:
      return l.Colour == CF_RGB && l.PixelBits == 16;
    case BD_10:
      return l.Colour == CF_RGB && l.PixelBits == 32;
    default:
      break;
  }
  if (sampleBits == 0 || l.PixelBits % 8 != 0 || l.PixelBits < sampleBits * l.Channels) return false;
  switch (l.Colour) {
    case Y_ONLY:
      return l.Channels == (l.Alpha ? 2 : 1);
    case CF_RGB:
      return l.Channels == (l.Alpha ? 4 : 3);
    case CMYK:
      return l.Channels == (l.Alpha ? 5 : 4);
    case CF_RGBE:
      return l.Depth == BD_8 && l.Channels == 4 && !l.Alpha;
    default:
      return false;
  }
}

struct TJxr {
  WMPStream* Stream = nullptr;
  PKImageDecode* Decoder = nullptr;
  ~TJxr() {
    if (Decoder) Decoder->Release(&Decoder);  // closes the stream once it owns it
    if (Stream) Stream->Close(&Stream);
  }
};

}  // namespace

void DecodeJxrInto(const uint8_t* data, size_t size, int64_t maxPixels,
                   const std::function<uint32_t*(int width, int height)>& allocate) {
  std::vector<uint8_t> bytes(data, data + size);  // the stream wants writable memory
  TJxr j;
  if (CreateWS_Memory(&j.Stream, bytes.data(), bytes.size()) < 0 || PKImageDecode_Create_WMP(&j.Decoder) < 0)
    throw EDecodeError(TReason::NoMemory);
  if (j.Decoder->Initialize(j.Decoder, j.Stream) < 0) throw EDecodeError(TReason::NotThisKind);
  j.Decoder->fStreamOwner = 1;
  j.Stream = nullptr;
  I32 width = 0, height = 0;
  PKPixelFormatGUID format;
  if (j.Decoder->GetSize(j.Decoder, &width, &height) < 0 || j.Decoder->GetPixelFormat(j.Decoder, &format) < 0)
    throw EDecodeError(TReason::Damaged);
  CheckSize(width, height, maxPixels);
  TLayout layout;
  if (!LayoutOf(format, layout)) throw EDecodeError(TReason::Unsupported);
  layout.WhiteIsZero = j.Decoder->WMP.wmiSCP.bBlackWhite != 0;
  // The library leaves the alpha out, planar or interleaved, unless asked for the image and it.
  if (layout.Alpha) j.Decoder->WMP.wmiSCP.uAlphaMode = 2;

  // Decoded a band of macroblock rows at a time: the file's layout takes up to 16 bytes a pixel,
  // so only the picture itself is held whole. Rows padded to 16 bytes.
  constexpr int kBand = 64;
  const size_t stride = (size_t(width) * size_t(layout.PixelBits) / 8 + 1 + 15) / 16 * 16;
  std::vector<uint8_t> band(stride * kBand);
  uint32_t* pixels = allocate(width, height);
  for (int top = 0; top < height; top += kBand) {
    const int rows = std::min(kBand, height - top);
    const PKRect rect{0, top, width, rows};
    if (j.Decoder->Copy(j.Decoder, &rect, band.data(), U32(stride)) < 0) throw EDecodeError(TReason::Damaged);
    for (int y = 0; y < rows; ++y)
      ToArgb(layout, band.data() + size_t(y) * stride, width, pixels + size_t(top + y) * size_t(width));
  }
}

}  // namespace decoder
