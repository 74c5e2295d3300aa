// TIFF pages through libtiff, over the bytes in memory. Errors go to handlers of each handle, so
// the process-wide handlers (which the image library's TIFF codec hooks) are never called.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "GdipPixels.h"

namespace gdip::detail {

namespace {

// Data and error state of one libtiff handle.
struct TiffIO {
  const uint8_t* data = nullptr;        // reading
  std::vector<uint8_t>* out = nullptr;  // writing
  uint64_t size = 0;
  uint64_t pos = 0;
  bool failed = false;
  char message[256] = {};
};

tmsize_t IORead(thandle_t h, void* buf, tmsize_t n) {
  auto* io = static_cast<TiffIO*>(h);
  if (n <= 0) return 0;
  uint64_t size = io->out ? io->out->size() : io->size;
  if (io->pos >= size) return 0;
  uint64_t take = std::min<uint64_t>(uint64_t(n), size - io->pos);
  const uint8_t* src = io->out ? io->out->data() : io->data;
  std::memcpy(buf, src + io->pos, size_t(take));
  io->pos += take;
  return tmsize_t(take);
}

tmsize_t IOWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* io = static_cast<TiffIO*>(h);
  if (!io->out || n < 0) return -1;
  try {
    if (io->pos + uint64_t(n) > io->out->size()) io->out->resize(size_t(io->pos + uint64_t(n)));
  } catch (...) {
    return -1;
  }
  std::memcpy(io->out->data() + io->pos, buf, size_t(n));
  io->pos += uint64_t(n);
  return n;
}

toff_t IOSeek(thandle_t h, toff_t off, int whence) {
  auto* io = static_cast<TiffIO*>(h);
  uint64_t size = io->out ? io->out->size() : io->size;
  uint64_t base = whence == SEEK_CUR ? io->pos : whence == SEEK_END ? size : 0;
  // Offsets are unsigned; a "negative" one wraps and is refused.
  if (off > UINT64_MAX / 2 && whence != SEEK_SET) {
    uint64_t back = ~uint64_t(off) + 1;
    if (back > base) return toff_t(-1);
    io->pos = base - back;
  } else {
    if (off > UINT64_MAX / 2) return toff_t(-1);
    io->pos = base + off;
  }
  return io->pos;
}

int IOClose(thandle_t) { return 0; }
toff_t IOSize(thandle_t h) {
  auto* io = static_cast<TiffIO*>(h);
  return io->out ? io->out->size() : io->size;
}
int IOMap(thandle_t h, void** base, toff_t* size) {
  auto* io = static_cast<TiffIO*>(h);
  if (io->out) return 0;
  *base = const_cast<uint8_t*>(io->data);
  *size = io->size;
  return 1;
}
void IOUnmap(thandle_t, void*, toff_t) {}

int OnError(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  auto* io = static_cast<TiffIO*>(user);
  if (!io->failed) std::vsnprintf(io->message, sizeof io->message, fmt, ap);
  io->failed = true;
  return 1;
}
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

TIFF* OpenTiff(TiffIO& io, const char* mode) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(opts, OnError, &io);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, OnWarning, &io);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(kMaxImageBytes));
  TIFF* tif =
      TIFFClientOpenExt("memory", mode, &io, IORead, IOWrite, IOSeek, IOClose, IOSize, IOMap, IOUnmap, opts);
  TIFFOpenOptionsFree(opts);
  return tif;
}

// Rows decoded between two looks at the abort check.
constexpr uint32_t kBandRows = 256;

inline uint32_t AbgrToArgb(uint32_t v) {
  return (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
}

class TiffDecoder final : public Decoder {
public:
  explicit TiffDecoder(BytesPtr bytes) : FBytes(std::move(bytes)) {
    FIO.data = FBytes->data.get();
    FIO.size = FBytes->size;
  }
  ~TiffDecoder() override {
    if (FTif) TIFFClose(FTif);
  }

  GpStatus Open() override {
    FTif = OpenTiff(FIO, "r");
    if (!FTif) return GenericError;
    FCount = TIFFNumberOfDirectories(FTif);
    if (FCount == 0 || FIO.failed) return GenericError;
    return Ok;
  }
  const GUID& RawFormat() const override { return ImageFormatTIFF; }
  uint32_t FrameCount() const override { return FCount; }

  GpStatus SelectFrame(uint32_t index, FrameInfo& info) override {
    FIO.failed = false;
    FReady = false;
    if (index >= FCount) return InvalidParameter;
    if (!TIFFSetDirectory(FTif, tdir_t(index)) || FIO.failed) return GenericError;
    uint32_t w = 0, h = 0;
    if (!TIFFGetField(FTif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(FTif, TIFFTAG_IMAGELENGTH, &h))
      return GenericError;
    if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) return GenericError;
    if (!FitsPicture(w, h)) return OutOfMemory;
    char emsg[1024] = {};
    if (!TIFFRGBAImageOK(FTif, emsg)) return UnknownImageFormat;
    TIFFRGBAImage img;
    if (!TIFFRGBAImageBegin(&img, FTif, 1, emsg)) return FIO.failed ? GenericError : UnknownImageFormat;
    bool alpha = img.alpha != 0;
    uint16_t photometric = img.photometric;
    TIFFRGBAImageEnd(&img);
    if (FIO.failed) return GenericError;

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
    FIO.failed = false;
    char emsg[1024] = {};
    TIFFRGBAImage img;
    if (!TIFFRGBAImageBegin(&img, FTif, 1, emsg)) return GenericError;
    img.req_orientation = ORIENTATION_TOPLEFT;
    // A page stored top row first is read in bands, so that a large one can be ended between
    // them; any other is turned by libtiff as a whole.
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(FTif, TIFFTAG_ORIENTATION, &orientation);
    const uint32_t band = orientation == ORIENTATION_TOPLEFT ? kBandRows : FHeight;
    // libtiff writes blocks of width x rows values: straight into the target when its rows are
    // laid out that way.
    const bool direct = BitsPerPixel(out.format) == 32 && out.stride == ptrdiff_t(FWidth) * 4;
    std::vector<uint32_t> temp;
    GpStatus st = Ok;
    for (uint32_t y0 = 0; y0 < FHeight && st == Ok; y0 += band) {
      const uint32_t rows = std::min(band, FHeight - y0);
      if (y0 > 0 && abort()) {
        st = Aborted;
        break;
      }
      uint32_t* raster = reinterpret_cast<uint32_t*>(out.Row(int(y0)));
      if (!direct) {
        temp.resize(size_t(FWidth) * rows);
        raster = temp.data();
      }
      img.row_offset = int(y0);
      img.col_offset = 0;
      if (!TIFFRGBAImageGet(&img, raster, FWidth, rows) || FIO.failed) {
        st = GenericError;
        break;
      }
      for (uint32_t y = 0; y < rows; ++y) {
        uint32_t* src = raster + size_t(y) * FWidth;
        uint32_t* dst = direct ? src : reinterpret_cast<uint32_t*>(out.Row(int(y0 + y)));
        for (uint32_t x = 0; x < FWidth; ++x) dst[x] = AbgrToArgb(src[x]);
      }
    }
    TIFFRGBAImageEnd(&img);
    return st;
  }

private:
  BytesPtr FBytes;
  TiffIO FIO;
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
  TiffIO io;
  io.out = &result;
  TIFF* tif = OpenTiff(io, "w");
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
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  std::vector<ARGB> argb(size_t(s.width));
  std::vector<uint8_t> row(size_t(s.width) * spp);
  bool ok = !io.failed;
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
    ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) == 1 && !io.failed;
  }
  if (ok) ok = TIFFWriteDirectory(tif) == 1 && !io.failed;
  TIFFClose(tif);
  if (!ok || io.failed) return GenericError;
  out = std::move(result);
  return Ok;
}

}  // namespace gdip::detail
