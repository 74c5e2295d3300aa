// BMP through the image library's bitmap codec, and a plain BMP writer.
#include <algorithm>
#include <cstring>

#include "GdipImaging.h"
#include "GdipPixels.h"
#include "imaging/ImagingBitmap.h"

namespace gdip::detail {

namespace {

class BmpDecoder final : public Decoder {
public:
  explicit BmpDecoder(BytesPtr bytes) : FBytes(std::move(bytes)) {}

  GpStatus Open() override {
    if (!imaging::GetBitmapFileFacts(FBytes->data.get(), int64_t(FBytes->size), FFacts)) return GenericError;
    GpStatus st = Load();
    if (st != Ok) return st;
    const imaging::TImageData& i = FImages.list[0];
    FWidth = i.Width;
    FHeight = i.Height;
    FFormat = FlatLayoutOf(i.Format);
    // The file's own depth: indices of 1 and 4 bits are loaded as 8.
    if (FFormat == PixelFormat8bppIndexed && i.Format == imaging::ifIndex8)
      FFormat = FFacts.BitCount == 1   ? PixelFormat1bppIndexed
                : FFacts.BitCount == 4 ? PixelFormat4bppIndexed
                                       : PixelFormat8bppIndexed;
    if (IsIndexedFormat(FFormat)) FPalette = PaletteOf(i, std::max(1, FFacts.PaletteEntries));
    return Ok;
  }
  const GUID& RawFormat() const override { return ImageFormatBMP; }

  GpStatus SelectFrame(uint32_t, FrameInfo& info) override {
    info = FrameInfo{};
    info.width = FWidth;
    info.height = FHeight;
    info.format = FFormat;
    info.palette = FPalette;
    if (FFacts.XPelsPerMeter > 0 && FFacts.YPelsPerMeter > 0) {
      info.dpiX = FFacts.XPelsPerMeter * 0.0254;
      info.dpiY = FFacts.YPelsPerMeter * 0.0254;
      info.realDpi = true;
    }
    return Ok;
  }

  // The picture is let go once written: a later decode loads it again.
  GpStatus Decode(const Surface& out, const AbortCheck& abort) override {
    if (out.format != FFormat) return InvalidParameter;
    if (abort()) return Aborted;
    GpStatus st = FImages.Empty() ? Load() : Ok;
    if (st != Ok) return st;
    WritePicture(FImages.list[0], out);
    FImages.Clear();
    return Ok;
  }

private:
  GpStatus Load() {
    GpStatus st = LoadThrough(Codec<imaging::TBitmapFileFormat>(), *FBytes, FImages, true);
    if (st == Ok) st = MakeFlatLayout(FImages.list[0]);
    if (st != Ok) {
      FImages.Clear();
      return st;
    }
    // A bitmap file's fourth byte and top bit are read as unused: its pixels are opaque.
    imaging::TImageFormat& f = FImages.list[0].Format;
    if (f == imaging::ifA8R8G8B8) f = imaging::ifX8R8G8B8;
    if (f == imaging::ifA1R5G5B5) f = imaging::ifX1R5G5B5;
    return Ok;
  }

  BytesPtr FBytes;
  imaging::TBitmapFileFacts FFacts;
  LoadedImages FImages;
  int FWidth = 0, FHeight = 0;
  PixelFormat FFormat = PixelFormat24bppRGB;
  std::vector<ARGB> FPalette;
};

void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

}  // namespace

std::unique_ptr<Decoder> NewBmpDecoder(const BytesPtr& bytes) { return std::make_unique<BmpDecoder>(bytes); }

// Indexed formats with their table, 32 bits for formats with alpha, 24 bits for the rest; rows
// stored plainly.
GpStatus EncodeBmp(const Surface& s, double dpiX, double dpiY, std::vector<uint8_t>& out) {
  imaging::TImageFormat f = IsIndexedFormat(s.format) ? imaging::ifIndex8
                            : IsAlphaFormat(s.format) ? imaging::ifA8R8G8B8
                                                      : imaging::ifR8G8B8;
  GpStatus st = SaveThrough(
      Codec<imaging::TBitmapFileFormat>(), s, f, 0, 0, [] { imaging::SetOption(imaging::OptBitmapRLE, 0); },
      out);
  if (st != Ok) return st;
  // The codec writes a resolution of its own: the image's goes in its place.
  if (out.size() < 46) return GenericError;
  Put32(out, 38, uint32_t(dpiX / 0.0254 + 0.5));
  Put32(out, 42, uint32_t(dpiY / 0.0254 + 0.5));
  return Ok;
}

}  // namespace gdip::detail
