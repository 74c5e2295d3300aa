// TIFF pages through the TIFF module: libtiff over the bytes in memory, its errors kept on the
// handle (nothing process-wide is hooked).
#include <algorithm>
#include <cstring>

#include "GdipPixels.h"
#include "tiff/TiffLib.h"

namespace gdip::detail {

namespace {

namespace tiff = platform::tiff;

tiff::TOpenOptions Options() {
  tiff::TOpenOptions o;
  o.Name = "memory";
  o.MaxPixels = vcl::MaxPicturePixels();
  return o;
}

// Rows decoded between two looks at the abort check.
constexpr uint32_t kBandRows = 256;

inline uint32_t AbgrToArgb(uint32_t v) {
  return (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
}

class TiffDecoder final : public Decoder {
public:
  explicit TiffDecoder(BytesPtr bytes) : FBytes(std::move(bytes)), FInput(FBytes->data.get(), FBytes->size) {}

  GpStatus Open() override {
    FHandle = std::make_unique<tiff::THandle>(FInput, "r", Options());
    FTif = FHandle->get();
    if (!FTif) return GenericError;
    FCount = TIFFNumberOfDirectories(FTif);
    if (FCount == 0 || FHandle->Failed()) return GenericError;
    return Ok;
  }
  const GUID& RawFormat() const override { return ImageFormatTIFF; }
  uint32_t FrameCount() const override { return FCount; }

  GpStatus SelectFrame(uint32_t index, FrameInfo& info) override {
    FHandle->ClearErrors();
    FReady = false;
    if (index >= FCount) return InvalidParameter;
    if (!TIFFSetDirectory(FTif, tdir_t(index)) || FHandle->Failed()) return GenericError;
    uint32_t w = 0, h = 0;
    if (!TIFFGetField(FTif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(FTif, TIFFTAG_IMAGELENGTH, &h))
      return GenericError;
    if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) return GenericError;
    if (!FitsPicture(w, h)) return OutOfMemory;
    bool alpha = false;
    uint16_t photometric = PHOTOMETRIC_RGB;
    try {
      // Strips and tiles beyond the picture or the limits are memory bombs.
      tiff::CheckPieces(*FHandle, w, h);
    } catch (const tiff::ETiffError&) {
      return OutOfMemory;
    }
    try {
      tiff::TRGBAReader reader(*FHandle, true);
      alpha = reader.HasAlpha();
      photometric = reader.Photometric();
    } catch (const tiff::ETiffError&) {
      return FHandle->Failed() ? GenericError : UnknownImageFormat;
    }
    if (FHandle->Failed()) return GenericError;

    info = FrameInfo{};
    info.width = int(w);
    info.height = int(h);
    info.format = alpha ? PixelFormat32bppPARGB : PixelFormat32bppRGB;
    info.colorSpace = photometric == PHOTOMETRIC_SEPARATED ? ImageFlagsColorSpaceCMYK
                      : photometric == PHOTOMETRIC_YCBCR   ? ImageFlagsColorSpaceYCBCR
                      : (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)
                          ? ImageFlagsColorSpaceGRAY
                          : ImageFlagsColorSpaceRGB;
    float rx = 0, ry = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(FTif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (unit != RESUNIT_NONE && TIFFGetField(FTif, TIFFTAG_XRESOLUTION, &rx) &&
        TIFFGetField(FTif, TIFFTAG_YRESOLUTION, &ry) && rx > 0 && ry > 0 && rx < 1e6f && ry < 1e6f) {
      double f = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
      info.dpiX = rx * f;
      info.dpiY = ry * f;
      info.realDpi = true;
    }
    FWidth = w;
    FHeight = h;
    FFormat = info.format;
    FReady = true;
    return Ok;
  }

  bool CanDecodeTo(PixelFormat f) const override {
    return FFormat == PixelFormat32bppRGB && (f == PixelFormat32bppARGB || f == PixelFormat32bppPARGB);
  }

  GpStatus Decode(const Surface& out, const AbortCheck& abort) override {
    if (!FReady) return WrongState;
    if (abort()) return Aborted;
    FHandle->ClearErrors();
    std::unique_ptr<tiff::TRGBAReader> reader;
    try {
      reader = std::make_unique<tiff::TRGBAReader>(*FHandle, true);
    } catch (const tiff::ETiffError&) {
      return GenericError;
    }
    // A page stored top row first is read in bands, so that a large one can be ended between
    // them; any other is turned by libtiff as a whole.
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(FTif, TIFFTAG_ORIENTATION, &orientation);
    const uint32_t band = orientation == ORIENTATION_TOPLEFT ? kBandRows : FHeight;
    // libtiff writes blocks of width x rows values: straight into the target when its rows are
    // laid out that way.
    const bool direct = BitsPerPixel(out.format) == 32 && out.stride == ptrdiff_t(FWidth) * 4;
    std::vector<uint32_t> temp;
    for (uint32_t y0 = 0; y0 < FHeight; y0 += band) {
      const uint32_t rows = std::min(band, FHeight - y0);
      if (y0 > 0 && abort()) return Aborted;
      uint32_t* raster = reinterpret_cast<uint32_t*>(out.Row(int(y0)));
      if (!direct) {
        temp.resize(size_t(FWidth) * rows);
        raster = temp.data();
      }
      if (!reader->ReadBand(y0, rows, raster) || FHandle->Failed()) return GenericError;
      for (uint32_t y = 0; y < rows; ++y) {
        uint32_t* src = raster + size_t(y) * FWidth;
        uint32_t* dst = direct ? src : reinterpret_cast<uint32_t*>(out.Row(int(y0 + y)));
        for (uint32_t x = 0; x < FWidth; ++x) dst[x] = AbgrToArgb(src[x]);
      }
    }
    return Ok;
  }

private:
  BytesPtr FBytes;
  tiff::TMemoryReader FInput;
  std::unique_ptr<tiff::THandle> FHandle;
  TIFF* FTif = nullptr;
  uint32_t FCount = 0;
  uint32_t FWidth = 0;
  uint32_t FHeight = 0;
  PixelFormat FFormat = PixelFormat32bppRGB;
  bool FReady = false;
};

}  // namespace

std::unique_ptr<Decoder> NewTiffDecoder(const BytesPtr& bytes) {
  return std::make_unique<TiffDecoder>(bytes);
}

GpStatus EncodeTiff(const Surface& s, bool lzw, double dpiX, double dpiY, std::vector<uint8_t>& out) {
  bool alpha = IsAlphaFormat(s.format);
  int spp = alpha ? 4 : 3;
  std::vector<uint8_t> result;
  tiff::TMemoryWriter output(result);
  tiff::THandle handle(output, "w", Options());
  TIFF* tif = handle.get();
  if (!tif) return GenericError;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(s.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(s.height));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, lzw ? COMPRESSION_LZW : COMPRESSION_NONE);
  if (alpha) {
    uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(dpiX));
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(dpiY));
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, tiff::StripRows(tif));
  std::vector<ARGB> argb(size_t(s.width));
  std::vector<uint8_t> row(size_t(s.width) * spp);
  bool ok = !handle.Failed();
  for (int y = 0; ok && y < s.height; ++y) {
    ReadARGB(s, y, 0, s.width, argb.data());
    for (int x = 0; x < s.width; ++x) {
      ARGB c = argb[size_t(x)];
      uint8_t* p = row.data() + size_t(x) * spp;
      p[0] = uint8_t(c >> 16);
      p[1] = uint8_t(c >> 8);
      p[2] = uint8_t(c);
      if (alpha) p[3] = uint8_t(c >> 24);
    }
    ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) == 1 && !handle.Failed();
  }
  if (ok) ok = TIFFWriteDirectory(tif) == 1 && !handle.Failed();
  if (!handle.Close() || !ok) return GenericError;
  out = std::move(result);
  return Ok;
}

}  // namespace gdip::detail
