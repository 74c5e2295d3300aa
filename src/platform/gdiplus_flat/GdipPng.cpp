// PNG through the image library's codec.
#include <algorithm>
#include <cstring>

#include "GdipImaging.h"
#include "GdipPixels.h"
#include "imaging/ImagingFormats.h"
#include "imaging/ImagingNetworkGraphics.h"
#include "rtl/Exceptions.h"

namespace gdip::detail {

namespace {

// Rows of a non-flat format converted a band at a time.
constexpr int32_t kBandRows = 64;

class PngDecoder final : public Decoder {
public:
  explicit PngDecoder(BytesPtr bytes) : FBytes(std::move(bytes)) {}

  // A plain picture is only looked at here and decoded row by row into the target; any other is
  // loaded whole (and its damage found) here.
  GpStatus Open() override {
    imaging::TPNGFileFormat::TRowsHeader h;
    GpStatus st = Guard([&] {
      FByRows =
          FBytes->size <= size_t(INT32_MAX) &&
          Codec<imaging::TPNGFileFormat>().ReadRowsHeader(FBytes->data.get(), int32_t(FBytes->size), h) &&
          h.ByRows;
    });
    if (st != Ok) return st;
    if (FByRows) {
      if (!FitsPicture(h.Width, h.Height)) return OutOfMemory;
      FWidth = h.Width;
      FHeight = h.Height;
      FAlpha = h.Translucent;
      FGray = h.Gray;
      FRealDpi = h.XPerMetre > 0 && h.YPerMetre > 0;
      if (FRealDpi) {
        FDpiX = h.XPerMetre * 0.0254;
        FDpiY = h.YPerMetre * 0.0254;
      }
      return Ok;
    }
    st = Load();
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

  // A picture loaded whole is let go once written: a later decode loads it again.
  GpStatus Decode(const Surface& out, const AbortCheck& abort) override {
    if (abort()) return Aborted;
    if (out.width != FWidth || out.height != FHeight) return InvalidParameter;
    if (FByRows) return DecodeRows(out);
    GpStatus st = FImages.Empty() ? Load() : Ok;
    if (st == Ok) st = MakeFlatLayout(FImages.list[0]);
    if (st != Ok) return st;
    WritePicture(FImages.list[0], out);
    FImages.Clear();
    return Ok;
  }

private:
  GpStatus Load() { return LoadThrough(Codec<imaging::TPNGFileFormat>(), *FBytes, FImages, true); }

  // Library errors as statuses, as a load through the codec gives them.
  template <class F>
  static GpStatus Guard(F&& f) {
    try {
      imaging::OptionsScope scope;
      f();
    } catch (const std::bad_alloc&) {
      return OutOfMemory;
    } catch (const rtl::Exception& e) {
      return StatusOfLoadError(e.Message());
    } catch (const std::exception&) {
      return GenericError;
    }
    return Ok;
  }

  // Each row straight into out; rows of a format no surface has (16 bits a sample) are
  // gathered into a small band and turned into 24 or 32 bits first.
  GpStatus DecodeRows(const Surface& out) {
    std::vector<ARGB> palette;
    LoadedImages band;  // rows bandStart onwards, up to kBandRows of them
    int32_t bandStart = 0;
    bool sized = true;
    auto take = [&](const imaging::TImageData& row, int32_t y) {
      if (row.Width != FWidth || y >= FHeight) return sized = false;
      if (FlatLayoutOf(row.Format) != PixelFormatUndefined) {
        if (y == 0) palette = PaletteOf(row);
        ConvertBlock(SurfaceOf(row, &palette), 0, 0, out, 0, y, FWidth, 1);
        return true;
      }
      if (band.Empty()) {
        band.list.resize(1);
        if (!imaging::NewImage(FWidth, std::min(kBandRows, FHeight - y), row.Format, band.list[0]))
          throw std::bad_alloc();
        bandStart = y;
      }
      imaging::TImageData& b = band.list[0];
      const size_t rowBytes = size_t(row.Size);
      std::memcpy(static_cast<uint8_t*>(b.Bits) + rowBytes * size_t(y - bandStart), row.Bits, rowBytes);
      if (y + 1 - bandStart == b.Height) {
        if (MakeFlatLayout(b) != Ok) throw std::bad_alloc();
        std::vector<ARGB> none;
        ConvertBlock(SurfaceOf(b, &none), 0, 0, out, 0, bandStart, FWidth, b.Height);
        band.Clear();
      }
      return true;
    };
    bool done = false;
    GpStatus st = Guard([&] {
      done = Codec<imaging::TPNGFileFormat>().LoadRows(FBytes->data.get(), int32_t(FBytes->size), take);
    });
    if (st != Ok) return st;
    return done && sized ? Ok : GenericError;
  }

  BytesPtr FBytes;
  LoadedImages FImages;
  bool FByRows = false;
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
