// libpng's simplified interface keeps its error handling inside the library: it reports a
// failure as a false result and a message.
#include <png.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "Codecs.h"
#include "PngChunks.h"

namespace vcl {

bool PngChunksFitData(const uint8_t* data, size_t size) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return true;
  for (size_t pos = 8; pos + 8 <= size;) {
    const uint32_t length = uint32_t(data[pos]) << 24 | uint32_t(data[pos + 1]) << 16 |
                            uint32_t(data[pos + 2]) << 8 | data[pos + 3];
    const uint8_t* type = data + pos + 4;
    if (std::memcmp(type, "IEND", 4) == 0) return true;
    if (length > size - pos - 8) return std::memcmp(type, "IDAT", 4) == 0;
    pos += size_t(length) + 12;
  }
  return true;
}

}  // namespace vcl

namespace vcl::codec {

bool HasTranslucentPixels(const TBitmap& bitmap) {
  bool is32 = bitmap.PixelFormat() == pf32bit || bitmap.PixelFormat() == pfDevice;
  if (!is32 || bitmap.AlphaFormat() == afIgnored) return false;
  std::vector<uint32_t> row(static_cast<size_t>(bitmap.Width()));
  for (int y = 0; y < bitmap.Height(); ++y) {
    bitmap.ReadPixels(y, 0, bitmap.Width(), row.data());
    for (uint32_t c : row)
      if ((c >> 24) != 0xFF) return true;
  }
  return false;
}

void DecodePng(const uint8_t* data, size_t size, TBitmap& out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  struct Guard {
    png_image& i;
    ~Guard() { png_image_free(&i); }
  } guard{image};
  auto fail = [&]() { throw EInvalidGraphic(std::string("PNG image is not valid: ") + image.message); };
  if (!PngChunksFitData(data, size))
    throw EInvalidGraphic("PNG image is not valid: a chunk claims more data than the file holds");
  if (!png_image_begin_read_from_memory(&image, data, size)) fail();
  CheckPictureSize("PNG", image.width, image.height);
  // Deflate packs at most 1032 bytes into one, and every row takes at least a filter byte and a
  // bit per pixel.
  if ((uint64_t(image.width) + 7) / 8 + 1 > uint64_t(1032) * size / std::max<uint64_t>(image.height, 1))
    throw EInvalidGraphic("PNG image is not valid: the data are too short for the picture");
  bool colormap = image.format & PNG_FORMAT_FLAG_COLORMAP;
  bool alpha = image.format & PNG_FORMAT_FLAG_ALPHA;
  bool colour = image.format & PNG_FORMAT_FLAG_COLOR;
  TBitmap fresh;
  std::vector<uint8_t> map;
  if (colormap && !alpha) {
    image.format = PNG_FORMAT_BGR | PNG_FORMAT_FLAG_COLORMAP;
    fresh.SetPixelFormat(pf8bit);
    map.resize(3 * 256);
  } else if (!colour && !alpha) {
    image.format = PNG_FORMAT_GRAY;
    fresh.SetPixelFormat(pf8bit);
  } else if (alpha) {
    image.format = PNG_FORMAT_BGRA;
    fresh.SetPixelFormat(pf32bit);
    fresh.SetAlphaFormat(afDefined);
  } else {
    image.format = PNG_FORMAT_BGR;
    fresh.SetPixelFormat(pf24bit);
  }
  fresh.SetSize(int(image.width), int(image.height));
  if (!png_image_finish_read(&image, nullptr, fresh.ScanLine(0), fresh.BytesPerLine(),
                             map.empty() ? nullptr : map.data()))
    fail();
  if (fresh.PixelFormat() == pf8bit) {
    std::vector<TPaletteEntry> palette;
    if (!map.empty())
      for (png_uint_32 i = 0; i < image.colormap_entries && i < 256; ++i)
        palette.push_back({map[3 * i + 2], map[3 * i + 1], map[3 * i], 0});
    else
      for (int i = 0; i < 256; ++i) palette.push_back({uint8_t(i), uint8_t(i), uint8_t(i), 0});
    fresh.SetPalette(palette);
  }
  out.TakeOver(fresh);
}

std::vector<uint8_t> EncodePng(const TBitmap& bitmap) {
  if (bitmap.Empty()) throw EInvalidGraphic("Cannot save an empty PNG image");
  int w = bitmap.Width(), h = bitmap.Height();
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(w);
  image.height = png_uint_32(h);
  std::vector<uint8_t> pixels, map;
  int stride;
  TPixelFormat pf = bitmap.PixelFormat();
  if (pf == pf1bit || pf == pf4bit || pf == pf8bit) {
    std::vector<TPaletteEntry> palette = bitmap.Palette();
    image.format = PNG_FORMAT_BGR | PNG_FORMAT_FLAG_COLORMAP;
    image.colormap_entries = png_uint_32(palette.size());
    for (const TPaletteEntry& e : palette) map.insert(map.end(), {e.peBlue, e.peGreen, e.peRed});
    stride = w;
    pixels.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = bitmap.ScanLine(y);
      for (int x = 0; x < w; ++x) {
        int v = pf == pf8bit   ? row[x]
                : pf == pf4bit ? ((x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4)
                               : (row[x >> 3] >> (7 - (x & 7))) & 1;
        pixels[size_t(y) * size_t(w) + size_t(x)] = uint8_t(std::min<int>(v, int(palette.size()) - 1));
      }
    }
  } else {
    bool alpha = HasTranslucentPixels(bitmap);
    bool premultiplied = bitmap.AlphaFormat() == afPremultiplied;
    int n = alpha ? 4 : 3;
    image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    stride = w * n;
    pixels.resize(size_t(stride) * size_t(h));
    std::vector<uint32_t> row(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
      bitmap.ReadPixels(y, 0, w, row.data());
      uint8_t* out = pixels.data() + size_t(y) * size_t(stride);
      for (int x = 0; x < w; ++x) {
        uint32_t c = row[size_t(x)], a = c >> 24;
        for (int k = 0; k < 3; ++k) {
          uint32_t v = (c >> (8 * k)) & 0xFF;
          if (alpha && premultiplied) v = a ? std::min<uint32_t>(255, (v * 255 + a / 2) / a) : 0;
          out[n * x + k] = uint8_t(v);
        }
        if (alpha) out[4 * x + 3] = uint8_t(a);
      }
    }
  }
  png_alloc_size_t bytes = 0;
  auto fail = [&]() {
    std::string why = image.message;
    png_image_free(&image);
    throw EInvalidGraphic("PNG image could not be written: " + why);
  };
  if (!png_image_write_to_memory(&image, nullptr, &bytes, 0, pixels.data(), stride,
                                 map.empty() ? nullptr : map.data()))
    fail();
  std::vector<uint8_t> out(bytes);
  if (!png_image_write_to_memory(&image, out.data(), &bytes, 0, pixels.data(), stride,
                                 map.empty() ? nullptr : map.data()))
    fail();
  out.resize(bytes);
  png_image_free(&image);
  return out;
}

}  // namespace vcl::codec
