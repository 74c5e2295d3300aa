// The JPEG picture class's decoding and encoding through the JPEG module.
#include <algorithm>
#include <string>

#include "Codecs.h"
#include "jpeg/JpegLib.h"
#include "rtl/Format.h"

namespace vcl::codec {

namespace pj = platform::jpeg;

// Rejects a stream with nothing left or more than INT32_MAX bytes left. On success, the stream is
// left at its end.
std::vector<uint8_t> ReadRest(rtl::TStream& stream, const char* what) {
  int64_t available = stream.Size() - stream.Position();
  if (available <= 0) throw EInvalidGraphic(rtl::Format("%s image is not valid: no data", what));
  if (available > INT32_MAX)
    throw EInvalidGraphic(rtl::Format("%s image is not valid: the data are too large", what));
  std::vector<uint8_t> data(static_cast<size_t>(available));
  stream.ReadBuffer(data.data(), available);
  return data;
}

void DecodeJpeg(const uint8_t* data, size_t size, bool eightBit, TBitmap& out) {
  // Decoding goes into a local bitmap that reaches `out` only through TakeOver at the end, so on
  // any failure `out` is unchanged.
  TBitmap fresh;
  std::vector<uint8_t> colourMap;
  bool grey = false;
  {
    pj::TDecoder d(data, size);
    // A file that ends early is completed from what it has (the library fills in the rest),
    // unless it ends within its header or before its first row of blocks.
    d.SetEndRule(pj::TEndRule::NeedOneRow);
    try {
      const pj::THeader& h = d.ReadHeader();
      // Refused before the library allocates for it.
      if (!PictureSizeAllowed(h.Width, h.Height)) CheckPictureSize("JPEG", h.Width, h.Height);
      grey = h.Space == pj::TColorSpace::Gray;
      const bool cmyk = h.Space == pj::TColorSpace::CMYK || h.Space == pj::TColorSpace::YCCK;
      // Grey files decode to 8-bit grey. A colour file decodes to 8-bit when eightBit is set,
      // quantised to a map of at most 256 colours. CMYK and YCCK files always decode to 24-bit
      // BGR, even with eightBit set.
      if (grey) {
        d.SetOutput(pj::TPixelLayout::Gray);
      } else if (!cmyk && eightBit) {
        d.SetOutput(pj::TPixelLayout::RGB);
        d.SetQuantize(256);
      } else {
        d.SetOutput(pj::TPixelLayout::BGR);  // inks become colours on the way
      }
      d.Start();
      // Quantising is detected by a non-empty colour map, so the bitmap's format follows what the
      // decoder actually produced.
      const bool indexed = grey || !d.ColourMap().empty();
      fresh.SetPixelFormat(indexed ? pf8bit : pf24bit);
      fresh.SetSize(int(d.Header().Width), int(d.Header().Height));
      // Rows are written straight into the bitmap's scan lines, using the bitmap's own line
      // stride.
      d.ReadRows(fresh.ScanLine(0), ptrdiff_t(fresh.BytesPerLine()));
      d.Finish();
      colourMap = d.ColourMap();
    } catch (const pj::EJpegError& e) {
      // A scan-count failure is reported first. After that, data that end before any row of blocks
      // get their own message, and every other library error passes on its text.
      if (e.Kind() == pj::TErrorKind::TooManyScans)
        throw EInvalidGraphic(rtl::Format("JPEG image is not valid: more than %d scans", pj::kMaxScans));
      if (!d.Decodable()) throw EInvalidGraphic("JPEG image is not valid: the data end before the first row");
      throw EInvalidGraphic("JPEG image is not valid: " + e.Text());
    }
  }
  if (fresh.PixelFormat() == pf8bit) {
    std::vector<TPaletteEntry> palette;
    if (grey) {
      for (int i = 0; i < 256; ++i) palette.push_back({uint8_t(i), uint8_t(i), uint8_t(i), 0});
    } else {
      // The colour map is read as RGB triples, and only complete triples are used: 7 bytes give 2
      // entries.
      for (size_t i = 0; i + 2 < colourMap.size(); i += 3)
        palette.push_back({colourMap[i], colourMap[i + 1], colourMap[i + 2], 0});
    }
    fresh.SetPalette(palette);
  }
  out.TakeOver(fresh);
}

std::vector<uint8_t> EncodeJpeg(const TBitmap& bitmap, int quality, bool grey, bool progressive) {
  if (bitmap.Empty()) throw EInvalidGraphic("Cannot save an empty JPEG image");
  int w = bitmap.Width(), h = bitmap.Height();
  // Grey output takes one byte per pixel and colour output three, so a 10-pixel row needs 10 or 30
  // bytes.
  size_t stride = grey ? size_t(w) : size_t(w) * 3;
  std::vector<uint8_t> rows(stride * size_t(h));
  std::vector<uint32_t> line(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    bitmap.ReadPixels(y, 0, w, line.data());
    uint8_t* out = rows.data() + size_t(y) * stride;
    for (int x = 0; x < w; ++x) {
      uint32_t c = line[size_t(x)];
      if (grey) {
        out[x] =
            uint8_t((((c >> 16) & 0xFF) * 299 + ((c >> 8) & 0xFF) * 587 + (c & 0xFF) * 114 + 500) / 1000);
      } else {
        // The low byte of a ReadPixels value goes first, which matches the BGR layout given to
        // Start.
        out[3 * x] = uint8_t(c);
        out[3 * x + 1] = uint8_t(c >> 8);
        out[3 * x + 2] = uint8_t(c >> 16);
      }
    }
  }
  std::vector<uint8_t> file;
  try {
    pj::TEncoder e(file);
    pj::TEncodeOptions options;
    options.Quality = std::clamp(quality, 1, 100);
    options.Progressive = progressive;
    e.Start(uint32_t(w), uint32_t(h), grey ? pj::TPixelLayout::Gray : pj::TPixelLayout::BGR, options);
    e.WriteRows(rows.data(), ptrdiff_t(stride), uint32_t(h));
    e.Finish();
  } catch (const pj::EJpegError& e) {
    throw EInvalidGraphic("JPEG image could not be written: " + e.Text());
  }
  return file;
}

}  // namespace vcl::codec
