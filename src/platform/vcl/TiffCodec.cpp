// TIFF pictures through the TIFF module: libtiff over the bytes in memory, its errors kept on the
// handle, and the C++ side raises after the library returned.
#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "Codecs.h"
#include "tiff/TiffLib.h"

namespace vcl::codec {

namespace {

namespace tiff = platform::tiff;

tiff::TOpenOptions Options() {
  tiff::TOpenOptions o;
  o.Name = "memory";
  o.MaxPixels = MaxPicturePixels();
  return o;
}

}  // namespace

void DecodeTiff(const uint8_t* data, size_t size, TBitmap& out) {
  tiff::TMemoryReader input(data, size);
  tiff::THandle t(input, "r", Options());
  auto fail = [&](const std::string& what) {
    throw EInvalidGraphic("TIFF image is not valid: " + (t.Failed() ? t.FirstError() : what));
  };
  if (!t) {
    uint64_t w = 0, h = 0;
    if (tiff::PeekPictureSize(input, w, h))
      CheckPictureSize("TIFF", int64_t(std::min<uint64_t>(w, INT64_MAX)),
                       int64_t(std::min<uint64_t>(h, INT64_MAX)));
    fail("cannot be opened");
  }
  uint32_t w = 0, h = 0;
  if (!TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h) ||
      w == 0 || h == 0)
    fail("no picture size");
  CheckPictureSize("TIFF", w, h);
  uint16_t extraCount = 0;
  uint16_t* extraTypes = nullptr;
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
  try {
    tiff::CheckPieces(t, w, h);
  } catch (const tiff::ETiffError& e) {
    std::string why = e.Message();
    why[0] = char(std::tolower(static_cast<unsigned char>(why[0])));  // as the picture-size refusal reads
    throw EInvalidGraphic("TIFF image is not valid: " + why);
  }
  std::unique_ptr<tiff::TRGBAReader> reader;
  try {
    reader = std::make_unique<tiff::TRGBAReader>(t, true);
  } catch (const tiff::ETiffError& e) {
    fail(e.Message());
  }
  TBitmap fresh;
  fresh.SetPixelFormat(pf32bit);
  fresh.SetSize(int(w), int(h));
  auto* raster = reinterpret_cast<uint32_t*>(fresh.ScanLine(0));
  if (!reader->ReadBand(0, h, raster)) fail("the pixel data cannot be read");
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
  tiff::TMemoryWriter output(bytes);
  tiff::THandle handle(output, "w", Options());
  auto fail = [&]() {
    throw EInvalidGraphic(std::string("TIFF image could not be written: ") +
                          (handle.Failed() ? handle.FirstError() : "write error"));
  };
  TIFF* t = handle.get();
  if (!t) fail();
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
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, tiff::StripRows(t));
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
  if (!handle.Close()) fail();  // writes the directory
  return bytes;
}

}  // namespace vcl::codec
