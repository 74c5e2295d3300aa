// libtiff reads and writes through callbacks over memory; its error handler records the message
// and the C++ side raises after the library returned.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "Codecs.h"
#include "rtl/Format.h"

namespace vcl::codec {

namespace {

struct Memory {
  const uint8_t* data = nullptr;  // reading
  size_t size = 0;
  std::vector<uint8_t>* out = nullptr;  // writing
  uint64_t pos = 0;
  char error[512] = {0};
};

extern "C" {
static tmsize_t OnRead(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<Memory*>(h);
  if (!m->data || n < 0 || m->pos >= m->size) return 0;
  size_t k = std::min<size_t>(size_t(n), m->size - size_t(m->pos));
  std::memcpy(buf, m->data + m->pos, k);
  m->pos += k;
  return tmsize_t(k);
}
static tmsize_t OnWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<Memory*>(h);
  if (!m->out || n < 0) return 0;
  try {
    if (m->pos + uint64_t(n) > m->out->size()) m->out->resize(size_t(m->pos + uint64_t(n)));
  } catch (...) {
    return 0;
  }
  std::memcpy(m->out->data() + m->pos, buf, size_t(n));
  m->pos += uint64_t(n);
  return n;
}
static toff_t OnSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<Memory*>(h);
  uint64_t size = m->out ? m->out->size() : m->size;
  uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : size;
  m->pos = base + off;
  return m->pos;
}
static int OnClose(thandle_t) { return 0; }
static toff_t OnSize(thandle_t h) {
  auto* m = static_cast<Memory*>(h);
  return m->out ? m->out->size() : m->size;
}
static int OnMap(thandle_t, void**, toff_t*) { return 0; }
static void OnUnmap(thandle_t, void*, toff_t) {}
static int OnError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* m = static_cast<Memory*>(user);
  if (!m->error[0]) {
    int n = module ? std::snprintf(m->error, sizeof m->error, "%s: ", module) : 0;
    if (n < 0 || size_t(n) >= sizeof m->error) n = 0;
    std::vsnprintf(m->error + n, sizeof m->error - size_t(n), fmt, ap);
  }
  return 1;
}
static int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }
}

struct Options {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  explicit Options(Memory& m) {
    TIFFOpenOptionsSetErrorHandlerExtR(opts, OnError, &m);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, OnWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(1) << 30);
  }
  ~Options() { TIFFOpenOptionsFree(opts); }
};

struct Closer {
  TIFF* t;
  ~Closer() {
    if (t) TIFFClose(t);
  }
};

}  // namespace

void DecodeTiff(const uint8_t* data, size_t size, TBitmap& out) {
  Memory m;
  m.data = data;
  m.size = size;
  Options o(m);
  auto fail = [&](const char* what) {
    throw EInvalidGraphic(std::string("TIFF image is not valid: ") + (m.error[0] ? m.error : what));
  };
  TIFF* t =
      TIFFClientOpenExt("memory", "rm", &m, OnRead, OnWrite, OnSeek, OnClose, OnSize, OnMap, OnUnmap, o.opts);
  if (!t) fail("cannot be opened");
  Closer closer{t};
  uint32_t w = 0, h = 0;
  if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h) || w == 0 ||
      h == 0)
    fail("no picture size");
  CheckPictureSize("TIFF", w, h);
  uint16_t extraCount = 0;
  uint16_t* extraTypes = nullptr;
  TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
  char why[1024] = {0};
  if (!TIFFRGBAImageOK(t, why)) fail(why);
  TBitmap fresh;
  fresh.SetPixelFormat(pf32bit);
  fresh.SetSize(int(w), int(h));
  auto* raster = reinterpret_cast<uint32_t*>(fresh.ScanLine(0));
  if (!TIFFReadRGBAImageOriented(t, w, h, raster, ORIENTATION_TOPLEFT, 1))
    fail("the pixel data cannot be read");
  // libtiff gives R,G,B,A bytes with alpha multiplied in; bitmaps keep B,G,R,A unmultiplied.
  bool alpha = extraCount > 0;
  for (size_t i = 0, n = size_t(w) * h; i < n; ++i) {
    uint32_t p = raster[i];
    uint32_t r = TIFFGetR(p), g = TIFFGetG(p), b = TIFFGetB(p), a = alpha ? TIFFGetA(p) : 255;
    if (a != 255 && a != 0) {
      r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
      g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
      b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
    }
    raster[i] = (a << 24) | (r << 16) | (g << 8) | b;
  }
  if (alpha) {
    fresh.SetAlphaFormat(afDefined);
  } else {
    fresh.SetPixelFormat(pf24bit);
  }
  out.TakeOver(fresh);
}

std::vector<uint8_t> EncodeTiff(const TBitmap& bitmap) {
  if (bitmap.Empty()) throw EInvalidGraphic("Cannot save an empty TIFF image");
  std::vector<uint8_t> bytes;
  Memory m;
  m.out = &bytes;
  Options o(m);
  TIFF* t =
      TIFFClientOpenExt("memory", "wm", &m, OnRead, OnWrite, OnSeek, OnClose, OnSize, OnMap, OnUnmap, o.opts);
  auto fail = [&]() {
    throw EInvalidGraphic(std::string("TIFF image could not be written: ") +
                          (m.error[0] ? m.error : "write error"));
  };
  if (!t) fail();
  Closer closer{t};
  int w = bitmap.Width(), h = bitmap.Height();
  bool alpha = HasTranslucentPixels(bitmap);
  bool premultiplied = bitmap.AlphaFormat() == afPremultiplied;
  uint16_t samples = alpha ? 4 : 3;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(h));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
  TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW));
  TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
  if (alpha) {
    uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
  }
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
  std::vector<uint32_t> row(static_cast<size_t>(w));
  std::vector<uint8_t> line(size_t(w) * samples);
  for (int y = 0; y < h; ++y) {
    bitmap.ReadPixels(y, 0, w, row.data());
    for (int x = 0; x < w; ++x) {
      uint32_t c = row[size_t(x)], a = c >> 24;
      uint32_t rgb[3] = {(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF};
      for (int k = 0; k < 3; ++k) {
        uint32_t v = rgb[k];
        if (alpha && premultiplied) v = a ? std::min<uint32_t>(255, (v * 255 + a / 2) / a) : 0;
        line[size_t(x) * samples + size_t(k)] = uint8_t(v);
      }
      if (alpha) line[size_t(x) * 4 + 3] = uint8_t(a);
    }
    if (TIFFWriteScanline(t, line.data(), uint32_t(y), 0) < 0) fail();
  }
  TIFFClose(t);  // writes the directory
  closer.t = nullptr;
  if (m.error[0]) fail();
  return bytes;
}

}  // namespace vcl::codec
