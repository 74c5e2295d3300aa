// TIFF pages through the image library's TIFF codec, a page at a time.
#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "GdipImaging.h"
#include "GdipPixels.h"
#include "imaging/ImagingFormats.h"
#include "imaging/ImagingLimits.h"
#include "imaging/ImagingTiff.h"

namespace gdip::detail {

namespace {

// Decoder for TIFF pages. Open indexes the pages, SelectFrame reads one page's tags and records
// its size and format, and Decode then streams that page's rows into the caller's surface. Decode
// must follow a successful SelectFrame.
class TiffDecoder final : public Decoder {
public:
  explicit TiffDecoder(BytesPtr bytes) : FBytes(std::move(bytes)) {}

  GpStatus Open() override {
    imaging::InitializeImaging();
    // The byte count is passed on as int64_t, so it must fit in one.
    if (FBytes->size > size_t(INT64_MAX)) return OutOfMemory;
    FPages = std::make_unique<imaging::TTiffPages>(FBytes->data.get(), int64_t(FBytes->size));
    // Data with no readable page fails here, before any frame is selected.
    return FPages->Count() > 0 ? Ok : GenericError;
  }
  const GUID& RawFormat() const override { return ImageFormatTIFF; }
  uint32_t FrameCount() const override { return uint32_t(FPages->Count()); }

  // Only the page's tags are read here; Decode loads its pixels.
  GpStatus SelectFrame(uint32_t index, FrameInfo& info) override {
    // FReady is cleared first, so any failed selection leaves Decode refusing with WrongState.
    FReady = false;
    if (index >= FrameCount()) return InvalidParameter;
    int32_t w = 0, h = 0;
    bool alpha = false;
    imaging::TMetadata meta;
    try {
      if (!FPages->Describe(int32_t(index), w, h, alpha, meta)) return GenericError;
    } catch (const std::exception&) {
      // A throw while reading the tags is reported as OutOfMemory.
      return OutOfMemory;  // pieces beyond the picture or the limits
    }
    if (!FitsPicture(w, h)) return OutOfMemory;
    FIndex = index;
    FRealDpi = ResolutionOf(meta, int(index), FDpiX, FDpiY);
    info = FrameInfo{};
    info.width = w;
    info.height = h;
    // A page with alpha is offered as premultiplied 32-bit; any other page as 32-bit RGB.
    info.format = alpha ? PixelFormat32bppPARGB : PixelFormat32bppRGB;
    const uint16_t photometric = FPages->Photometric();
    info.colorSpace = photometric == PHOTOMETRIC_SEPARATED ? ImageFlagsColorSpaceCMYK
                      : photometric == PHOTOMETRIC_YCBCR   ? ImageFlagsColorSpaceYCBCR
                      : (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)
                          ? ImageFlagsColorSpaceGRAY
                          : ImageFlagsColorSpaceRGB;
    info.realDpi = FRealDpi;
    if (FRealDpi) {
      info.dpiX = FDpiX;
      info.dpiY = FDpiY;
    }
    FWidth = w;
    FHeight = h;
    FFormat = info.format;
    FReady = true;
    return Ok;
  }

  bool CanDecodeTo(PixelFormat f) const override {
    // Only a page without alpha may go straight into a 32-bit target with alpha.
    return FFormat == PixelFormat32bppRGB && (f == PixelFormat32bppARGB || f == PixelFormat32bppPARGB);
  }

  // The page's rows go straight into out, a band at a time: the page is never held beside it.
  GpStatus Decode(const Surface& out, const AbortCheck& abort) override {
    if (!FReady) return WrongState;
    if (abort()) return Aborted;
    // A 32-bit target is required, because mirroring reverses rows as 32-bit words.
    if (out.width != FWidth || out.height != FHeight || BitsPerPixel(out.format) != 32)
      return InvalidParameter;
    bool mirror = false, sized = true;
    Surface view = out;
    std::vector<ARGB> palette;
    LoadedImages flat;  // a band of a format no surface has, made 24- or 32-bit
    auto take = [&](const imaging::TImageData& band, int32_t y0, int32_t rows) {
      // Orientation is settled on the first band, before any rows are written.
      if (y0 == 0) {
        // Turned as libtiff's RGBA reader turns a page for a top-left view: flips only.
        const uint16_t o = FPages->Orientation();
        mirror = o == ORIENTATION_TOPRIGHT || o == ORIENTATION_RIGHTTOP || o == ORIENTATION_BOTRIGHT ||
                 o == ORIENTATION_RIGHTBOT;
        // Orientations that start at the bottom write through a view whose first row is the last
        // row of out and whose stride is negative, so the rows land bottom-up.
        if (o == ORIENTATION_BOTLEFT || o == ORIENTATION_LEFTBOT || o == ORIENTATION_BOTRIGHT ||
            o == ORIENTATION_RIGHTBOT)
          view =
              Surface{out.width, out.height, out.format, out.Row(out.height - 1), -out.stride, out.palette};
      }
      // A band of the wrong width, or one reaching past the page height, stops the load and marks
      // the result as mis-sized.
      if (band.Width != FWidth || int64_t(y0) + rows > FHeight) return sized = false;
      const imaging::TImageData* rowsOf = &band;
      // Layouts that no surface has are cloned and flattened again for each band; flat is cleared
      // each time, so only one band is held at once.
      if (FlatLayoutOf(band.Format) == PixelFormatUndefined) {
        flat.Clear();
        flat.list.resize(1);
        imaging::TImageData& f = flat.list[0];
        if (!imaging::CloneImage(band, f) || MakeFlatLayout(f) != Ok) throw std::bad_alloc();
        rowsOf = &f;
      }
      // The palette is taken from the first band, or from a later band if it is still empty.
      if (y0 == 0 || palette.empty()) palette = PaletteOf(*rowsOf);
      ConvertBlock(SurfaceOf(*rowsOf, &palette), 0, 0, view, 0, y0, FWidth, rows);
      if (mirror)
        for (int32_t y = y0; y < y0 + rows; ++y) {
          auto* row = reinterpret_cast<uint32_t*>(view.Row(y));
          std::reverse(row, row + FWidth);
        }
      return true;
    };
    imaging::TMetadata meta;
    try {
      // A load that stops early reports Aborted only when the abort check stopped it and every
      // band had the right size; anything else is GenericError.
      if (!FPages->LoadRows(int32_t(FIndex), meta, take, [&] { return abort(); }))
        return FPages->Aborted() && sized ? Aborted : GenericError;
    } catch (const std::bad_alloc&) {
      return OutOfMemory;
    } catch (const rtl::Exception& e) {
      return StatusOfLoadError(e.Message());
    }
    return Ok;
  }

private:
  BytesPtr FBytes;
  // Built by Open; every later call assumes it exists.
  std::unique_ptr<imaging::TTiffPages> FPages;
  uint32_t FIndex = 0;
  int FWidth = 0;
  int FHeight = 0;
  PixelFormat FFormat = PixelFormat32bppRGB;
  bool FReady = false;
  bool FRealDpi = false;
  double FDpiX = 96, FDpiY = 96;
};

}  // namespace

std::unique_ptr<Decoder> NewTiffDecoder(const BytesPtr& bytes) {
  return std::make_unique<TiffDecoder>(bytes);
}

// 8-bit RGB, with alpha for formats that have it.
GpStatus EncodeTiff(const Surface& s, bool lzw, double dpiX, double dpiY, std::vector<uint8_t>& out) {
  // The compression option is set inside the codec's save through this callback: 1 for LZW, 0 for
  // none.
  return SaveThrough(
      Codec<imaging::TTiffFileFormat>(), s, IsAlphaFormat(s.format) ? imaging::ifA8R8G8B8 : imaging::ifR8G8B8,
      dpiX, dpiY, [lzw] { imaging::SetOption(imaging::OptTiffCompression, lzw ? 1 : 0); }, out);
}

}  // namespace gdip::detail
