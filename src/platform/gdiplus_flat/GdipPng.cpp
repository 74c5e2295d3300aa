// PNG through the image library's codec.
#include <cstring>

#include "GdipImaging.h"
#include "GdipPixels.h"
#include "imaging/ImagingFormats.h"
#include "imaging/ImagingNetworkGraphics.h"

namespace gdip::detail {

namespace {

class PngDecoder final : public Decoder {
public:
  explicit PngDecoder(BytesPtr bytes) : FBytes(std::move(bytes)) {}

  GpStatus Open() override {
    GpStatus st = Load();
    if (st != Ok) return st;
    const imaging::TImageData& i = FImages.list[0];
    imaging::PImageFormatInfo f = imaging::FormatInfo(i.Format);
    FWidth = i.Width;
    FHeight = i.Height;
    FAlpha = f->HasAlphaChannel || (f->IsIndexed && i.Palette && imaging::PaletteHasAlpha(i.Palette, 256));
    FGray = f->HasGrayChannel;
    FRealDpi = ResolutionOf(Codec<imaging::TPNGFileFormat>().Metadata(), 0, FDpiX, FDpiY);
    return MakeFlatLayout(FImages.list[0]);
  }
  const GUID& RawFormat() const override { return ImageFormatPNG; }

  GpStatus SelectFrame(uint32_t, FrameInfo& info) override {
    info = FrameInfo{};
    info.width = FWidth;
    info.height = FHeight;
    info.format = FAlpha ? PixelFormat32bppARGB : PixelFormat24bppRGB;
    info.colorSpace = FGray ? ImageFlagsColorSpaceGRAY : ImageFlagsColorSpaceRGB;
    info.realDpi = FRealDpi;
    if (FRealDpi) {
      info.dpiX = FDpiX;
      info.dpiY = FDpiY;
    }
    return Ok;
  }

  bool CanDecodeTo(PixelFormat f) const override {
    return !FAlpha && (f == PixelFormat32bppRGB || f == PixelFormat32bppARGB || f == PixelFormat32bppPARGB);
  }

  // The picture is let go once written: a later decode loads it again.
  GpStatus Decode(const Surface& out, const AbortCheck& abort) override {
    if (abort()) return Aborted;
    GpStatus st = FImages.Empty() ? Load() : Ok;
    if (st == Ok) st = MakeFlatLayout(FImages.list[0]);
    if (st != Ok) return st;
    WritePicture(FImages.list[0], out);
    FImages.Clear();
    return Ok;
  }

private:
  GpStatus Load() { return LoadThrough(Codec<imaging::TPNGFileFormat>(), *FBytes, FImages, true); }

  BytesPtr FBytes;
  LoadedImages FImages;
  int FWidth = 0;
  int FHeight = 0;
  bool FAlpha = false;
  bool FGray = false;
  bool FRealDpi = false;
  double FDpiX = 96, FDpiY = 96;
};

}  // namespace

std::unique_ptr<Decoder> NewPngDecoder(const BytesPtr& bytes) { return std::make_unique<PngDecoder>(bytes); }

// 32 bits when any pixel may be translucent, else 24.
GpStatus EncodePng(const Surface& s, std::vector<uint8_t>& out) {
  bool alpha = IsAlphaFormat(s.format);
  if (IsIndexedFormat(s.format))
    for (ARGB c : *s.palette) alpha |= (c >> 24) != 0xFF;
  return SaveThrough(Codec<imaging::TPNGFileFormat>(), s, alpha ? imaging::ifA8R8G8B8 : imaging::ifR8G8B8, 0,
                     0, {}, out);
}

}  // namespace gdip::detail
