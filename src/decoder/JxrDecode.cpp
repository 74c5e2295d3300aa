// JPEG XR through jxrlib: decoded in the file's own pixel layout where it is one of the common
// ones, otherwise through the library's converter to 8-bit RGB(A).
#include "JxrDecode.h"

#include <cstring>
#include <vector>

// Last: it defines min and max as macros.
#include <JXRGlue.h>
#undef min
#undef max

namespace decoder {

namespace {

bool Same(const PKPixelFormatGUID& a, const PKPixelFormatGUID& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

enum class TLayout { BlackWhite, Gray8, Gray16, BGR24, RGB24, BGR32, BGRA32, RGBA32, RGB48, RGBA64 };

struct TKnownFormat {
  const PKPixelFormatGUID* Guid;
  TLayout Layout;
  int Bits;
};

const TKnownFormat kKnown[] = {
    {&GUID_PKPixelFormatBlackWhite, TLayout::BlackWhite, 1},
    {&GUID_PKPixelFormat8bppGray, TLayout::Gray8, 8},
    {&GUID_PKPixelFormat16bppGray, TLayout::Gray16, 16},
    {&GUID_PKPixelFormat24bppBGR, TLayout::BGR24, 24},
    {&GUID_PKPixelFormat24bppRGB, TLayout::RGB24, 24},
    {&GUID_PKPixelFormat32bppBGR, TLayout::BGR32, 32},
    {&GUID_PKPixelFormat32bppBGRA, TLayout::BGRA32, 32},
    {&GUID_PKPixelFormat32bppRGBA, TLayout::RGBA32, 32},
    {&GUID_PKPixelFormat48bppRGB, TLayout::RGB48, 48},
    {&GUID_PKPixelFormat64bppRGBA, TLayout::RGBA64, 64},
};

// One row in `layout` to ARGB32 (0xAARRGGBB).
void ToArgb(TLayout layout, const uint8_t* s, int width, uint32_t* d) {
  auto argb = [](uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; };
  // 16-bit values to 8 bits, rounded.
  auto w8 = [](const uint8_t* p) { return (uint32_t(p[0] | p[1] << 8) * 255u + 32767u) / 65535u; };
  for (int x = 0; x < width; ++x) {
    switch (layout) {
      case TLayout::BlackWhite:
        d[x] = (s[x >> 3] & (0x80 >> (x & 7))) ? 0xFFFFFFFFu : 0xFF000000u;
        break;
      case TLayout::Gray8:
        d[x] = argb(255, s[x], s[x], s[x]);
        break;
      case TLayout::Gray16: {
        const uint32_t g = w8(s + 2 * x);
        d[x] = argb(255, g, g, g);
        break;
      }
      case TLayout::BGR24:
        d[x] = argb(255, s[3 * x + 2], s[3 * x + 1], s[3 * x]);
        break;
      case TLayout::RGB24:
        d[x] = argb(255, s[3 * x], s[3 * x + 1], s[3 * x + 2]);
        break;
      case TLayout::BGR32:
        d[x] = argb(255, s[4 * x + 2], s[4 * x + 1], s[4 * x]);
        break;
      case TLayout::BGRA32:
        d[x] = argb(s[4 * x + 3], s[4 * x + 2], s[4 * x + 1], s[4 * x]);
        break;
      case TLayout::RGBA32:
        d[x] = argb(s[4 * x + 3], s[4 * x], s[4 * x + 1], s[4 * x + 2]);
        break;
      case TLayout::RGB48:
        d[x] = argb(255, w8(s + 6 * x), w8(s + 6 * x + 2), w8(s + 6 * x + 4));
        break;
      case TLayout::RGBA64:
        d[x] = argb(w8(s + 8 * x + 6), w8(s + 8 * x), w8(s + 8 * x + 2), w8(s + 8 * x + 4));
        break;
    }
  }
}

struct TJxr {
  WMPStream* Stream = nullptr;
  PKImageDecode* Decoder = nullptr;
  PKFormatConverter* Converter = nullptr;
  ~TJxr() {
    if (Converter) Converter->Release(&Converter);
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
  // The library decodes an alpha plane only when asked to.
  if (j.Decoder->WMP.bHasAlpha) j.Decoder->WMP.wmiSCP.uAlphaMode = 2;
  I32 width = 0, height = 0;
  PKPixelFormatGUID format;
  if (j.Decoder->GetSize(j.Decoder, &width, &height) < 0 || j.Decoder->GetPixelFormat(j.Decoder, &format) < 0)
    throw EDecodeError(TReason::Damaged);
  CheckSize(width, height, maxPixels);
  const PKRect rect{0, 0, width, height};

  const TKnownFormat* known = nullptr;
  for (const TKnownFormat& k : kKnown)
    if (Same(*k.Guid, format)) known = &k;
  TLayout layout;
  int bits;
  if (known) {
    layout = known->Layout;
    bits = known->Bits;
  } else {
    // Other layouts (fixed point, floating point, CMYK and more) through the converter.
    if (PKCodecFactory_CreateFormatConverter(&j.Converter) < 0) throw EDecodeError(TReason::NoMemory);
    char ext[] = ".bmp";
    if (j.Converter->Initialize(j.Converter, j.Decoder, ext, GUID_PKPixelFormat32bppRGBA) >= 0) {
      layout = TLayout::RGBA32;
      bits = 32;
    } else if (j.Converter->Initialize(j.Converter, j.Decoder, ext, GUID_PKPixelFormat24bppRGB) >= 0) {
      layout = TLayout::RGB24;
      bits = 24;
    } else {
      throw EDecodeError(TReason::Unsupported);
    }
  }
  // Rows padded to 16 bytes; the decoder writes whole macroblock rows, so room for 16 more rows.
  const size_t stride = (size_t(width) * size_t(bits) / 8 + 1 + 15) / 16 * 16;
  std::vector<uint8_t> buffer(stride * (size_t(height) + 16));
  const ERR copied = j.Converter ? j.Converter->Copy(j.Converter, &rect, buffer.data(), U32(stride))
                                 : j.Decoder->Copy(j.Decoder, &rect, buffer.data(), U32(stride));
  if (copied < 0) throw EDecodeError(TReason::Damaged);
  uint32_t* pixels = allocate(width, height);
  for (int y = 0; y < height; ++y)
    ToArgb(layout, buffer.data() + size_t(y) * stride, width, pixels + size_t(y) * size_t(width));
}

}  // namespace decoder
