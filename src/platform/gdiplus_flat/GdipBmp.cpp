// BMP through the class library's bitmap reader, and a plain BMP writer.
#include <cstring>

#include "GdipPixels.h"
#include "rtl/Exceptions.h"
#include "vcl/BmpCodec.h"
#include "vcl/Graphics.h"

namespace gdip::detail {

namespace {

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

class BmpDecoder final : public Decoder {
public:
  explicit BmpDecoder(BytesPtr bytes) : FBytes(std::move(bytes)) {}

  GpStatus Open() override {
    const uint8_t* d = FBytes->data.get();
    size_t n = FBytes->size;
    // The size is checked before the reader allocates anything.
    if (n < 26) return GenericError;
    uint32_t headerSize = Le32(d + 14);
    int64_t w, h;
    if (headerSize == 12) {
      w = Le16(d + 18);
      h = Le16(d + 20);
    } else {
      if (n < 30) return GenericError;
      w = int32_t(Le32(d + 18));
      h = int32_t(Le32(d + 22));
      if (h < 0) h = -h;
      if (headerSize >= 40 && n >= 46) {
        int32_t px = int32_t(Le32(d + 38)), py = int32_t(Le32(d + 42));
        if (px > 0 && py > 0) {
          FDpiX = px * 0.0254;
          FDpiY = py * 0.0254;
          FRealDpi = true;
        }
      }
    }
    if (w <= 0 || h <= 0) return GenericError;
    if (!FitsPicture(w, h)) return OutOfMemory;
    try {
      vcl::bmp::Read(d, n, true, FBitmap);
    } catch (const rtl::EOutOfMemory&) {
      return OutOfMemory;
    } catch (const std::bad_alloc&) {
      return OutOfMemory;
    } catch (const std::exception&) {
      return GenericError;
    }
    return FBitmap.Empty() ? GenericError : Ok;
  }
  const GUID& RawFormat() const override { return ImageFormatBMP; }

  GpStatus SelectFrame(uint32_t, FrameInfo& info) override {
    info = FrameInfo{};
    info.width = FBitmap.Width();
    info.height = FBitmap.Height();
    info.dpiX = FDpiX;
    info.dpiY = FDpiY;
    info.realDpi = FRealDpi;
    switch (FBitmap.PixelFormat()) {
      case vcl::pf1bit:
        info.format = PixelFormat1bppIndexed;
        break;
      case vcl::pf4bit:
        info.format = PixelFormat4bppIndexed;
        break;
      case vcl::pf8bit:
        info.format = PixelFormat8bppIndexed;
        break;
      case vcl::pf15bit:
        info.format = PixelFormat16bppRGB555;
        break;
      case vcl::pf16bit:
        info.format = PixelFormat16bppRGB565;
        break;
      case vcl::pf24bit:
        info.format = PixelFormat24bppRGB;
        break;
      default:
        info.format = FBitmap.AlphaFormat() == vcl::afDefined         ? PixelFormat32bppARGB
                      : FBitmap.AlphaFormat() == vcl::afPremultiplied ? PixelFormat32bppPARGB
                                                                      : PixelFormat32bppRGB;
        break;
    }
    if (IsIndexedFormat(info.format))
      for (const vcl::TPaletteEntry& e : FBitmap.Palette())
        info.palette.push_back(0xFF000000u | (uint32_t(e.peRed) << 16) | (uint32_t(e.peGreen) << 8) |
                               e.peBlue);
    FFormat = info.format;
    return Ok;
  }

  // The bitmap's rows have the layout of the frame's format (indexed pixels packed from the high
  // bit, 16-bit 555 / 565, B,G,R and B,G,R,A).
  GpStatus Decode(const Surface& out, const AbortCheck&) override {
    if (out.format != FFormat) return InvalidParameter;
    const vcl::TBitmap& b = FBitmap;
    size_t bytes = size_t(StrideFor(b.Width(), FFormat));
    for (int y = 0; y < b.Height(); ++y) {
      std::memcpy(out.Row(y), b.ScanLine(y), bytes);
      if (FFormat == PixelFormat32bppRGB)  // the unused byte reads as opaque
        for (int x = 0; x < b.Width(); ++x) out.Row(y)[4 * size_t(x) + 3] = 0xFF;
    }
    return Ok;
  }

private:
  BytesPtr FBytes;
  vcl::TBitmap FBitmap;
  PixelFormat FFormat = PixelFormat24bppRGB;
  double FDpiX = 96, FDpiY = 96;
  bool FRealDpi = false;
};

void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = uint8_t(x);
  v[at + 1] = uint8_t(x >> 8);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

}  // namespace

std::unique_ptr<Decoder> NewBmpDecoder(const BytesPtr& bytes) { return std::make_unique<BmpDecoder>(bytes); }

// 14 + 40 header bytes and rows bottom-up: indexed formats with their table, 32 bits for
// formats with alpha, 24 bits for the rest.
std::vector<uint8_t> EncodeBmp(const Surface& s, double dpiX, double dpiY) {
  PixelFormat f = IsIndexedFormat(s.format) ? s.format
                  : IsAlphaFormat(s.format) ? PixelFormat32bppARGB
                                            : PixelFormat24bppRGB;
  int bpp = BitsPerPixel(f);
  uint32_t colors = IsIndexedFormat(f) ? uint32_t(s.palette->size()) : 0;
  size_t stride = size_t(StrideFor(s.width, f));
  size_t offset = 54 + 4 * size_t(colors);
  std::vector<uint8_t> out(offset + stride * size_t(s.height), 0);
  out[0] = 'B';
  out[1] = 'M';
  Put32(out, 2, uint32_t(out.size()));
  Put32(out, 10, uint32_t(offset));
  Put32(out, 14, 40);
  Put32(out, 18, uint32_t(s.width));
  Put32(out, 22, uint32_t(s.height));
  Put16(out, 26, 1);
  Put16(out, 28, uint32_t(bpp));
  Put32(out, 34, uint32_t(stride * size_t(s.height)));
  Put32(out, 38, uint32_t(dpiX / 0.0254 + 0.5));
  Put32(out, 42, uint32_t(dpiY / 0.0254 + 0.5));
  Put32(out, 46, colors);
  for (uint32_t i = 0; i < colors; ++i) Put32(out, 54 + 4 * size_t(i), (*s.palette)[i] & 0x00FFFFFFu);
  Surface rows{s.width,  s.height, f, out.data() + offset + stride * size_t(s.height - 1), -ptrdiff_t(stride),
               s.palette};
  ConvertBlock(s, 0, 0, rows, 0, 0, s.width, s.height);
  return out;
}

}  // namespace gdip::detail
