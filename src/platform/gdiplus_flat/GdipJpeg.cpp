// JPEG through the JPEG module: full-size decoding straight into the caller's rows, and encoding.
#include <new>

#include "GdipPixels.h"
#include "jpeg/JpegLib.h"

namespace gdip::detail {

namespace {

namespace pj = platform::jpeg;

GpStatus StatusOf(const pj::EJpegError& e) {
  if (e.OutOfMemory()) return OutOfMemory;
  if (e.BadPrecision()) return UnknownImageFormat;
  return GenericError;
}

// Runs a piece of decoding or encoding and gives its status.
template <class F>
GpStatus Run(F&& f) {
  try {
    return f();
  } catch (const pj::EJpegError& e) {
    return StatusOf(e);
  } catch (const std::bad_alloc&) {
    return OutOfMemory;
  }
}

struct Header {
  int width = 0;
  int height = 0;
  int components = 0;
  pj::TColorSpace space = pj::TColorSpace::Unknown;
  int densityUnit = 0;
  int densityX = 0;
  int densityY = 0;
};

// Data that end early are completed by the library from what it has, unless they end in the
// header or before the first row of blocks.
GpStatus ReadHeader(const uint8_t* data, size_t size, Header& h) {
  return Run([&] {
    pj::TDecoder d(data, size);
    d.SetEndRule(pj::TEndRule::NeedOneRow);
    const pj::THeader& f = d.ReadHeader();
    h.width = int(f.Width);
    h.height = int(f.Height);
    h.components = f.Components;
    h.space = f.Space;
    h.densityUnit = f.Jfif ? f.DensityUnit : 0;
    h.densityX = f.XDensity;
    h.densityY = f.YDensity;
    return Ok;
  });
}

// The destination of a decode: rows of `out` in the given layout (BGR and BGRX from CMYK files
// are converted by the module).
struct DecodeTarget {
  uint8_t* scan0;
  ptrdiff_t stride;
  int height;
  pj::TPixelLayout layout;
  const AbortCheck* abort;
};

GpStatus DecodeRows(const uint8_t* data, size_t size, const DecodeTarget& t) {
  return Run([&] {
    pj::TDecoder d(data, size);
    d.SetEndRule(pj::TEndRule::NeedOneRow);
    d.ReadHeader();
    d.SetOutput(t.layout);
    d.Start();
    if (int(d.Header().Height) != t.height) return GenericError;
    while (d.RowsRead() < d.Header().Height) {
      if (t.abort && (*t.abort)()) return Aborted;
      if (d.ReadRows(t.scan0, t.stride, 16) == 0) break;
    }
    // The trailer after the last row is not read: a missing end marker loses no pixel.
    return d.RowsRead() == d.Header().Height && d.Decodable() ? Ok : GenericError;
  });
}

class JpegDecoder final : public Decoder {
public:
  explicit JpegDecoder(BytesPtr bytes) : FBytes(std::move(bytes)) {}

  GpStatus Open() override { return ReadHeader(FBytes->data.get(), FBytes->size, FHeader); }
  const GUID& RawFormat() const override { return ImageFormatJPEG; }

  GpStatus SelectFrame(uint32_t, FrameInfo& info) override {
    const Header& h = FHeader;
    if (h.width <= 0 || h.height <= 0) return GenericError;
    if (!FitsPicture(h.width, h.height)) return OutOfMemory;
    info = FrameInfo{};
    info.width = h.width;
    info.height = h.height;
    if (h.components == 1) {
      info.format = PixelFormat8bppIndexed;
      info.palette = GrayPalette();
      info.paletteFlags = PaletteFlagsGrayScale;
      info.colorSpace = ImageFlagsColorSpaceGRAY;
    } else {
      info.format = PixelFormat24bppRGB;
      info.colorSpace = h.space == pj::TColorSpace::CMYK    ? ImageFlagsColorSpaceCMYK
                        : h.space == pj::TColorSpace::YCCK  ? ImageFlagsColorSpaceYCCK
                        : h.space == pj::TColorSpace::YCbCr ? ImageFlagsColorSpaceYCBCR
                                                            : ImageFlagsColorSpaceRGB;
    }
    if ((h.densityUnit == 1 || h.densityUnit == 2) && h.densityX > 0 && h.densityY > 0) {
      double f = h.densityUnit == 2 ? 2.54 : 1.0;
      info.dpiX = h.densityX * f;
      info.dpiY = h.densityY * f;
      info.realDpi = true;
    }
    return Ok;
  }

  bool CanDecodeTo(PixelFormat f) const override {
    return f == PixelFormat24bppRGB || f == PixelFormat32bppRGB || f == PixelFormat32bppARGB ||
           f == PixelFormat32bppPARGB;
  }

  GpStatus Decode(const Surface& out, const AbortCheck& abort) override {
    const bool to32 = BitsPerPixel(out.format) == 32;
    DecodeTarget t{out.scan0, out.stride, out.height, pj::TPixelLayout::BGR, &abort};
    if (out.format == PixelFormat8bppIndexed) {
      if (FHeader.components != 1) return InvalidParameter;
      t.layout = pj::TPixelLayout::Gray;
    } else {
      // libjpeg-turbo fills the fourth byte with 255.
      t.layout = to32 ? pj::TPixelLayout::BGRX : pj::TPixelLayout::BGR;
    }
    return DecodeRows(FBytes->data.get(), FBytes->size, t);
  }

private:
  BytesPtr FBytes;
  Header FHeader;
};

}  // namespace

std::unique_ptr<Decoder> NewJpegDecoder(const BytesPtr& bytes) {
  return std::make_unique<JpegDecoder>(bytes);
}

GpStatus EncodeJpeg(const Surface& s, int quality, double dpiX, double dpiY, std::vector<uint8_t>& out) {
  // Opaque 24-bit rows; alpha is dropped as JPEG has none.
  std::vector<uint8_t> bgr(size_t(s.width) * 3 * size_t(s.height));
  Surface rows{s.width, s.height, PixelFormat24bppRGB, bgr.data(), ptrdiff_t(s.width) * 3, nullptr};
  ConvertBlock(s, 0, 0, rows, 0, 0, s.width, s.height);
  auto clampDpi = [](double d) { return uint16_t(d < 1 ? 1 : d > 65535 ? 65535 : d + 0.5); };
  std::vector<uint8_t> file;
  const GpStatus st = Run([&] {
    pj::TEncoder e(file);
    pj::TEncodeOptions options;
    options.Quality = quality;
    options.DensityUnit = 1;
    options.XDensity = clampDpi(dpiX);
    options.YDensity = clampDpi(dpiY);
    e.Start(uint32_t(s.width), uint32_t(s.height), pj::TPixelLayout::BGR, options);
    e.WriteRows(bgr.data(), ptrdiff_t(s.width) * 3, uint32_t(s.height));
    e.Finish();
    return Ok;
  });
  if (st == Ok) out = std::move(file);
  return st;
}

}  // namespace gdip::detail
