#include "BmpCodec.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "PixelFormats.h"
#include "rtl/Format.h"

namespace vcl::bmp {

namespace {

constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;

[[noreturn]] void Invalid(const std::string& why) {
  throw EInvalidGraphic("Bitmap image is not valid: " + why);
}

struct Reader {
  const uint8_t* data;
  size_t size;
  uint32_t U16(size_t at) const {
    if (at + 2 > size) Invalid("the header is truncated");
    return data[at] | (data[at + 1] << 8);
  }
  uint32_t U32(size_t at) const {
    if (at + 4 > size) Invalid("the header is truncated");
    return data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) | (uint32_t(data[at + 3]) << 24);
  }
};

struct Field {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  explicit Field(uint32_t m) : mask(m) {
    if (m) {
      shift = std::countr_zero(m);
      bits = std::popcount(m);
    }
  }
  uint8_t Get(uint32_t v, uint8_t absent) const {
    if (!mask) return absent;
    uint32_t c = (v & mask) >> shift;
    if (bits >= 8) return uint8_t(c >> (bits - 8));
    // Spread a short field over 8 bits by repeating its bits.
    uint32_t out = 0;
    for (int filled = 0; filled < 8; filled += bits) out = (out << bits) | c;
    int total = ((8 + bits - 1) / bits) * bits;
    return uint8_t(out >> (total - 8));
  }
};

void DecodeRle(const uint8_t* p, size_t n, bool rle4, int width, int height, uint8_t* bits, int64_t stride,
               TPixelFormat pf) {
  size_t i = 0;
  int x = 0, y = 0;  // y counts from the bottom row
  auto put = [&](int value) {
    if (x < width && y < height) {
      uint8_t* row = bits + (height - 1 - y) * stride;
      if (pf == pf8bit)
        row[x] = uint8_t(value);
      else
        row[x >> 1] = (x & 1) ? uint8_t((row[x >> 1] & 0xF0) | (value & 0x0F))
                              : uint8_t((row[x >> 1] & 0x0F) | ((value & 0x0F) << 4));
    }
    ++x;
  };
  // Data that end before the end-of-bitmap command end the picture there: the rest keeps the
  // background, as the image library reads it.
  for (;;) {
    if (y >= height) return;
    if (i + 2 > n) return;
    uint8_t count = p[i], value = p[i + 1];
    i += 2;
    if (count > 0) {
      for (int k = 0; k < count; ++k) put(rle4 ? ((k & 1) ? (value & 0x0F) : (value >> 4)) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      return;
    } else if (value == 2) {  // delta
      if (i + 2 > n) return;
      x += p[i];
      y += p[i + 1];
      i += 2;
    } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
      const size_t bytes = rle4 ? (value + 1) / 2 : value, avail = std::min(bytes, n - i);
      const int pixels = rle4 ? int(std::min<size_t>(value, avail * 2)) : int(avail);
      for (int k = 0; k < pixels; ++k)
        put(rle4 ? ((k & 1) ? (p[i + k / 2] & 0x0F) : (p[i + k / 2] >> 4)) : p[i + k]);
      if (avail < bytes) return;
      i += (bytes + 1) & ~size_t(1);
    }
  }
}

}  // namespace

size_t Read(const uint8_t* data, size_t size, bool fileHeader, TBitmap& out) {
  Reader r{data, size};
  size_t base = 0, offBits = 0;
  if (fileHeader) {
    if (size < 14 || data[0] != 'B' || data[1] != 'M') Invalid("the file does not begin with \"BM\"");
    offBits = r.U32(10);
    base = 14;
  }
  uint32_t infoSize = r.U32(base);
  int64_t width = 0, height = 0;
  uint32_t bpp = 0, compression = BI_RGB, clrUsed = 0;
  uint32_t masks[4] = {0, 0, 0, 0};
  size_t afterHeader = base + infoSize;
  int paletteEntrySize = 4;
  if (infoSize == 12) {
    width = r.U16(base + 4);
    height = int16_t(r.U16(base + 6));
    bpp = r.U16(base + 10);
    paletteEntrySize = 3;
  } else if (infoSize >= 40 && infoSize <= 124) {
    width = int32_t(r.U32(base + 4));
    height = int32_t(r.U32(base + 8));
    bpp = r.U16(base + 14);
    compression = r.U32(base + 16);
    clrUsed = r.U32(base + 32);
    if (compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS) {
      if (infoSize >= 52) {
        for (int k = 0; k < 3; ++k) masks[k] = r.U32(base + 40 + 4 * k);
        if (infoSize >= 56) masks[3] = r.U32(base + 52);
      } else {
        int n = compression == BI_ALPHABITFIELDS ? 4 : 3;
        for (int k = 0; k < n; ++k) masks[k] = r.U32(afterHeader + 4 * k);
        afterHeader += 4 * n;
      }
    }
  } else {
    Invalid(rtl::Format("unknown header size %d", infoSize));
  }
  if (afterHeader > size) Invalid("the header is truncated");
  if (width < 0) Invalid("negative width");
  bool topDown = height < 0;
  height = height < 0 ? -height : height;

  TPixelFormat pf;
  switch (bpp) {
    case 1:
      pf = pf1bit;
      break;
    case 4:
      pf = pf4bit;
      break;
    case 8:
      pf = pf8bit;
      break;
    case 16:
      pf = pf15bit;
      break;
    case 24:
      pf = pf24bit;
      break;
    case 32:
      pf = pf32bit;
      break;
    default:
      Invalid(rtl::Format("%d bits per pixel", bpp));
  }
  bool rle = compression == BI_RLE8 || compression == BI_RLE4;
  if (compression == BI_RLE8 && bpp != 8) Invalid("RLE8 needs 8 bits per pixel");
  if (compression == BI_RLE4 && bpp != 4) Invalid("RLE4 needs 4 bits per pixel");
  if (rle && topDown) Invalid("compressed rows must be stored bottom-up");
  bool fields = compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS;
  if (fields && bpp != 16 && bpp != 32) Invalid("bit fields need 16 or 32 bits per pixel");
  if (compression != BI_RGB && !rle && !fields)
    throw EInvalidGraphic(rtl::Format("Bitmap compression %d is not supported", compression));

  // How the pixels are taken over: as stored, or through their bit fields into 32 bits.
  bool generic = false;
  if (fields && bpp == 16) {
    if (masks[0] == 0x7C00 && masks[1] == 0x3E0 && masks[2] == 0x1F)
      pf = pf15bit;
    else if (masks[0] == 0xF800 && masks[1] == 0x7E0 && masks[2] == 0x1F)
      pf = pf16bit;
    else
      generic = true;
  } else if (fields && bpp == 32) {
    generic = !(masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF &&
                (masks[3] == 0 || masks[3] == 0xFF000000u));
  }
  if (generic) pf = pf32bit;

  std::vector<TPaletteEntry> palette;
  size_t paletteAt = afterHeader;
  if (bpp <= 8) {
    uint64_t n = clrUsed ? clrUsed : (1u << bpp);
    n = std::min<uint64_t>(n, 1u << bpp);
    if (paletteAt + n * paletteEntrySize > size) Invalid("the colour table is truncated");
    for (uint64_t k = 0; k < n; ++k) {
      const uint8_t* e = data + paletteAt + k * paletteEntrySize;
      palette.push_back({e[2], e[1], e[0], 0});
    }
    afterHeader = paletteAt + n * paletteEntrySize;
  }

  size_t pixelsAt = afterHeader;
  if (fileHeader && offBits >= afterHeader) pixelsAt = offBits;
  if (fileHeader && offBits != 0 && offBits < afterHeader) Invalid("the pixel data overlap the header");
  // Run-length data may end at once: the picture is then all background.
  if (pixelsAt > size && !rle) Invalid("the pixel data are missing");
  pixelsAt = std::min(pixelsAt, size);

  // Sizes are checked by division: width, height and stride come from the file.
  int64_t fileStride = BytesPerScanLine(width, int(bpp));
  if (height > 0 && fileStride > INT32_MAX / height) Invalid("the picture is too large");
  CheckPictureSize("Bitmap", width, height);
  // Uncompressed rows must all be there before anything is allocated for them.
  int64_t lastRow = (width * bpp + 7) / 8;
  const int64_t left = int64_t(size - pixelsAt);
  if (!rle && width > 0 && height > 0 && left < fileStride * (height - 1) + lastRow)
    Invalid("the pixel data are truncated");

  out.SetPixelFormat(pf);
  out.SetSize(int(width), int(height));  // new pixels are 0, the background of RLE data
  if (bpp <= 8) out.SetPalette(palette);
  if (out.Empty()) return pixelsAt;

  size_t used;
  if (rle) {
    int64_t stride = out.BytesPerLine();
    DecodeRle(data + pixelsAt, size - pixelsAt, compression == BI_RLE4, int(width), int(height),
              out.ScanLine(0), stride, pf);
    used = size;
  } else {
    std::vector<uint32_t> row(generic ? size_t(width) : 0);
    Field fr(masks[0]), fg(masks[1]), fb(masks[2]), fa(masks[3]);
    for (int64_t y = 0; y < height; ++y) {
      const uint8_t* src = data + pixelsAt + (topDown ? y : height - 1 - y) * fileStride;
      uint8_t* dst = out.ScanLine(int(y));
      if (!generic) {
        std::memcpy(dst, src, size_t(std::min<int64_t>(lastRow, out.BytesPerLine())));
        continue;
      }
      for (int64_t x = 0; x < width; ++x) {
        uint32_t v = bpp == 16 ? uint32_t(src[2 * x] | (src[2 * x + 1] << 8))
                               : uint32_t(src[4 * x] | (src[4 * x + 1] << 8) | (src[4 * x + 2] << 16) |
                                          (uint32_t(src[4 * x + 3]) << 24));
        row[size_t(x)] = (uint32_t(fa.Get(v, 0xFF)) << 24) | (uint32_t(fr.Get(v, 0)) << 16) |
                         (uint32_t(fg.Get(v, 0)) << 8) | fb.Get(v, 0);
      }
      std::memcpy(dst, row.data(), 4 * size_t(width));
    }
    used = size_t(pixelsAt + fileStride * height);
    used = std::min(used, size);
  }
  return used;
}

std::vector<uint8_t> Write(const TBitmap& bitmap, bool fileHeader, bool topDown) {
  TPixelFormat pf = bitmap.PixelFormat();
  int bpp = pf == pf15bit ? 16 : bitmap.BitsPerPixel();
  bool fields = pf == pf16bit;
  std::vector<TPaletteEntry> palette = bitmap.Palette();
  int64_t stride = bitmap.BytesPerLine();
  int w = bitmap.Width(), h = bitmap.Height();
  size_t header = (fileHeader ? 14 : 0) + 40 + (fields ? 12 : 0) + 4 * palette.size();
  size_t total = header + size_t(stride) * size_t(h);
  std::vector<uint8_t> out(total, 0);
  auto put16 = [&](size_t at, uint32_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) out[at + k] = uint8_t(v >> (8 * k));
  };
  size_t at = 0;
  if (fileHeader) {
    out[0] = 'B';
    out[1] = 'M';
    put32(2, uint32_t(total));
    put32(10, uint32_t(header));
    at = 14;
  }
  put32(at, 40);
  put32(at + 4, uint32_t(w));
  put32(at + 8, uint32_t(topDown ? -h : h));
  put16(at + 12, 1);
  put16(at + 14, uint32_t(bpp));
  put32(at + 16, fields ? BI_BITFIELDS : BI_RGB);
  put32(at + 20, uint32_t(stride * h));
  put32(at + 32, uint32_t(palette.size()));
  at += 40;
  if (fields) {
    put32(at, 0xF800);
    put32(at + 4, 0x7E0);
    put32(at + 8, 0x1F);
    at += 12;
  }
  for (const TPaletteEntry& e : palette) {
    out[at] = e.peBlue;
    out[at + 1] = e.peGreen;
    out[at + 2] = e.peRed;
    at += 4;
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = bitmap.ScanLine(topDown ? y : h - 1 - y);
    std::memcpy(out.data() + at + size_t(y) * size_t(stride), src, size_t(stride));
  }
  return out;
}

}  // namespace vcl::bmp
