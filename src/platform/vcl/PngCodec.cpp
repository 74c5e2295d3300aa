// PNG pictures read through the image library's codec; written here, deflated in pieces in
// parallel.
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "Codecs.h"
#include "PixelFormats.h"
#include "PngImage.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"
#include "imaging/ImagingNetworkGraphics.h"
#include "rtl/Parallel.h"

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

std::vector<TPaletteEntry> PaletteCoveringPixels(const TBitmap& bitmap) {
  const TPixelFormat pf = bitmap.PixelFormat();
  std::vector<TPaletteEntry> palette = bitmap.Palette();
  if (palette.empty()) palette = pixels::DefaultPalette(pf);
  const size_t indices = pf == pf1bit ? 2 : pf == pf4bit ? 16 : 256;
  if (palette.size() >= indices || bitmap.Empty()) return palette;
  unsigned highest = 0;
  const int w = bitmap.Width();
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < w; ++x)
      highest = std::max<unsigned>(highest, pf == pf8bit   ? row[x]
                                            : pf == pf4bit ? ((x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4)
                                                           : (row[x >> 3] >> (7 - (x & 7))) & 1);
  }
  if (highest >= palette.size()) palette.resize(size_t(highest) + 1, TPaletteEntry{0, 0, 0, 0});
  return palette;
}

namespace {

[[noreturn]] void Invalid(std::string why) {
  if (!why.empty()) why[0] = char(std::tolower(static_cast<unsigned char>(why[0])));
  throw EInvalidGraphic("PNG image is not valid: " + why);
}

struct ScopedImage {
  imaging::TImageData data;
  ~ScopedImage() { imaging::FreeImage(data); }
};

// The library's format a row takes in the bitmap: palette indices or grey levels for 8 bits.
imaging::TImageFormat RowFormatOf(TPixelFormat pf, bool indexed) {
  return pf == pf8bit    ? (indexed ? imaging::ifIndex8 : imaging::ifGray8)
         : pf == pf24bit ? imaging::ifR8G8B8
                         : imaging::ifA8R8G8B8;
}

// Row y of the picture into dst in the bitmap's layout: copied when the formats agree, palette
// colours looked up for 32 bits, otherwise converted (16-bit samples, grey with alpha) first.
void PutRow(const imaging::TImageData& image, int y, imaging::TImageFormat target, uint8_t* dst) {
  const int w = image.Width;
  if (image.Format == target) {
    const size_t rowBytes = size_t(image.Size) / size_t(image.Height);
    std::memcpy(dst, static_cast<const uint8_t*>(image.Bits) + rowBytes * size_t(y), rowBytes);
    return;
  }
  if (image.Format == imaging::ifIndex8 && target == imaging::ifA8R8G8B8) {
    const uint8_t* in = static_cast<const uint8_t*>(image.Bits) + size_t(w) * size_t(y);
    for (int x = 0; x < w; ++x, dst += 4) {
      const imaging::TColor32Rec& c = image.Palette[in[x]];
      dst[0] = c.B;
      dst[1] = c.G;
      dst[2] = c.R;
      dst[3] = c.A;
    }
    return;
  }
  ScopedImage row;
  if (!imaging::NewImage(w, 1, image.Format, row.data)) throw std::bad_alloc();
  const size_t rowBytes = size_t(row.data.Size);
  std::memcpy(row.data.Bits, static_cast<const uint8_t*>(image.Bits) + rowBytes * size_t(y), rowBytes);
  if (image.Palette && row.data.Palette)
    std::memcpy(row.data.Palette, image.Palette, sizeof(imaging::TColor32Rec) * 256);
  if (!imaging::ConvertImage(row.data, target)) Invalid("the picture could not be converted");
  std::memcpy(dst, row.data.Bits, size_t(row.data.Size));
}

}  // namespace

// A plain picture's rows go straight into the bitmap as they are inflated; an interlaced one,
// one with a colour key or fewer than 8 bits a pixel is loaded whole first.
void DecodePng(const uint8_t* data, size_t size, TBitmap& out) {
  imaging::InitializeImaging();
  auto& codec = *imaging::FindImageFileFormatByClass<imaging::TPNGFileFormat>();
  if (size > size_t(INT32_MAX)) Invalid("the file is too large");
  TBitmap fresh;
  std::vector<TPaletteEntry> colours;
  try {
    imaging::OptionsScope scope;
    imaging::TPNGFileFormat::TRowsHeader h;
    if (!codec.ReadRowsHeader(data, int32_t(size), h)) Invalid("the data are not a PNG picture");
    CheckPictureSize("PNG", h.Width, h.Height);
    const bool indexed = h.Format == imaging::ifIndex8;
    if (h.Translucent) {
      fresh.SetPixelFormat(pf32bit);
      fresh.SetAlphaFormat(afDefined);
    } else if (h.Gray || indexed || h.Format == imaging::ifBinary) {
      fresh.SetPixelFormat(pf8bit);
    } else {
      fresh.SetPixelFormat(pf24bit);
    }
    const bool palette = indexed && fresh.PixelFormat() == pf8bit;
    const imaging::TImageFormat target = RowFormatOf(fresh.PixelFormat(), palette);
    fresh.SetSize(h.Width, h.Height);
    auto keepPalette = [&](const imaging::TImageData& image) {
      if (palette && colours.empty() && image.Palette)
        for (int i = 0; i < std::clamp(h.PaletteEntries, 1, 256); ++i)
          colours.push_back({image.Palette[i].R, image.Palette[i].G, image.Palette[i].B, 0});
    };
    bool done = false;
    if (h.ByRows) {
      bool sized = true;
      done = codec.LoadRows(data, int32_t(size), [&](const imaging::TImageData& row, int32_t y) {
        if (row.Width != h.Width || y >= h.Height) return sized = false;
        keepPalette(row);
        PutRow(row, 0, target, fresh.ScanLine(y));
        return true;
      });
      done = done && sized;
    } else {
      imaging::TDynImageDataArray images;
      struct Freer {
        imaging::TDynImageDataArray& list;
        ~Freer() { imaging::FreeImagesInArray(list); }
      } freer{images};
      if (codec.LoadFromMemory(const_cast<uint8_t*>(data), int32_t(size), images) && !images.empty()) {
        imaging::TImageData& image = images[0];
        done = image.Width == h.Width && image.Height == h.Height;
        keepPalette(image);
        // Any other format becomes the bitmap's in place, not as a second copy.
        if (done && image.Format != target &&
            !(image.Format == imaging::ifIndex8 && target == imaging::ifA8R8G8B8))
          done = imaging::ConvertImage(image, target);
        for (int y = 0; done && y < h.Height; ++y) PutRow(image, y, target, fresh.ScanLine(y));
      }
    }
    if (!done) Invalid("its image data could not be read");
  } catch (const imaging::EImagingError& e) {
    Invalid(e.Message());
  }
  if (fresh.PixelFormat() == pf8bit) {
    if (colours.empty())
      for (int i = 0; i < 256; ++i) colours.push_back({uint8_t(i), uint8_t(i), uint8_t(i), 0});
    fresh.SetPalette(colours);
  }
  out.TakeOver(fresh);
}

namespace {

using TSink = std::function<void(const uint8_t* data, size_t size)>;

void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// A chunk of the type whose data are the parts one after the other.
void PutChunk(const TSink& sink, const char* type,
              std::initializer_list<std::span<const uint8_t>> parts = {}) {
  size_t size = 0;
  for (std::span<const uint8_t> part : parts) size += part.size();
  uint8_t head[8];
  PutBE32(head, uint32_t(size));
  std::memcpy(head + 4, type, 4);
  sink(head, 8);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  for (std::span<const uint8_t> part : parts) {
    if (part.empty()) continue;  // zlib takes no data for a fresh start of the checksum
    sink(part.data(), part.size());
    crc = crc32_z(crc, part.data(), part.size());
  }
  uint8_t c[4];
  PutBE32(c, uint32_t(crc));
  sink(c, 4);
}

inline uint8_t Paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return uint8_t((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

// What the writer needs of the picture: its rows as PNG samples (red, green, blue and alpha, or
// palette indices packed at the bit depth), read straight from the pixels' memory so that any
// thread may read any row.
struct TSource {
  TPixelFormat Format = pf24bit;
  const uint8_t* Bits = nullptr;
  ptrdiff_t Stride = 0;
  int Width = 0, Height = 0;
  int Channels = 3;  // 3, 4, or 1 for palette indices
  int Depth = 8;     // bits per sample: 8, or 1, 2, 4 for palette indices
  bool Premultiplied = false;
  int LastIndex = 255;  // palette pictures: indices above it are written as it
  size_t RowBytes = 0;
  std::vector<TPaletteEntry> Palette;

  void Row(int y, uint8_t* out, uint32_t* work) const {
    const uint8_t* in = Bits + ptrdiff_t(y) * Stride;
    if (Channels == 1) {
      const int per = 8 / Depth;
      std::memset(out, 0, RowBytes);
      for (int x = 0; x < Width; ++x) {
        int v = Format == pf8bit   ? in[x]
                : Format == pf4bit ? ((x & 1) ? in[x >> 1] & 0x0F : in[x >> 1] >> 4)
                                   : (in[x >> 3] >> (7 - (x & 7))) & 1;
        v = std::min(v, LastIndex);
        out[x / per] |= uint8_t(v << (8 - Depth * (x % per + 1)));
      }
      return;
    }
    if (Format == pf24bit || (Format == pf32bit && !Premultiplied)) {
      const int step = Format == pf24bit ? 3 : 4;
      if (Channels == 4) {
        for (int x = 0; x < Width; ++x, in += 4, out += 4) {
          out[0] = in[2];
          out[1] = in[1];
          out[2] = in[0];
          out[3] = in[3];
        }
      } else {
        for (int x = 0; x < Width; ++x, in += step, out += 3) {
          out[0] = in[2];
          out[1] = in[1];
          out[2] = in[0];
        }
      }
      return;
    }
    pixels::ReadRow(Format, in, 0, Width, nullptr, work);
    for (int x = 0; x < Width; ++x, out += Channels) {
      const uint32_t c = work[x], a = c >> 24;
      uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
      if (Channels == 4 && Premultiplied) {
        const auto un = [a](uint32_t v) { return a ? std::min<uint32_t>(255, (v * 255 + a / 2) / a) : 0u; };
        r = un(r);
        g = un(g);
        b = un(b);
      }
      out[0] = uint8_t(r);
      out[1] = uint8_t(g);
      out[2] = uint8_t(b);
      if (Channels == 4) out[3] = uint8_t(a);
    }
  }
};

constexpr int kLevel = 5;  // the image library's PNG writer: level 5, the filtered strategy
constexpr size_t kPieceBytes = size_t(1) << 20;

void FilterRow(const TSource& src, const uint8_t* cur, const uint8_t* prev, uint8_t* out) {
  const size_t n = src.RowBytes;
  if (src.Channels == 1) {
    out[0] = 0;
    std::memcpy(out + 1, cur, n);
    return;
  }
  const size_t u = size_t(src.Channels);
  out[0] = 4;
  uint8_t* f = out + 1;
  for (size_t i = 0; i < u; ++i) f[i] = uint8_t(cur[i] - prev[i]);
  for (size_t i = u; i < n; ++i) f[i] = uint8_t(cur[i] - Paeth(cur[i - u], prev[i], prev[i - u]));
}

// The image data of rows [first, last): each row filtered (Paeth for colour, none for palette
// indices) behind its filter byte, as a piece of one deflate stream. A piece after the first
// starts from the filtered rows before it as its dictionary, so the pieces compress nearly as one
// stream does; each but the last ends on a byte boundary (a sync flush), so they join into one.
struct TPiece {
  std::unique_ptr<uint8_t[]> Data;  // not cleared: only what deflate wrote is used
  size_t Size = 0;
  uLong Adler = 1;
  size_t RawSize = 0;
};

void DeflatePiece(const TSource& src, int first, int last, bool final, TPiece& piece) {
  const size_t n = src.RowBytes;
  std::vector<uint8_t> prev(n, 0), cur(n), filtered(n + 1);
  std::vector<uint32_t> work(size_t(src.Width));
  z_stream z{};
  if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK) throw std::bad_alloc();
  struct End {
    z_stream& z;
    ~End() { deflateEnd(&z); }
  } end{z};
  // The dictionary: the filtered rows just before the piece, up to deflate's window.
  if (first > 0) {
    const int before = int(std::min<size_t>(size_t(first), (32768 + n) / (n + 1)));
    std::vector<uint8_t> dictionary;
    if (first - before > 0) src.Row(first - before - 1, prev.data(), work.data());
    for (int y = first - before; y < first; ++y) {
      src.Row(y, cur.data(), work.data());
      FilterRow(src, cur.data(), prev.data(), filtered.data());
      dictionary.insert(dictionary.end(), filtered.begin(), filtered.end());
      std::swap(prev, cur);
    }
    const size_t take = std::min<size_t>(dictionary.size(), 32768);
    deflateSetDictionary(&z, dictionary.data() + dictionary.size() - take, uInt(take));
  }
  // Room for what the piece can become at worst (stored blocks and the flush marker): the
  // buffer is made once and never copied.
  const size_t capacity = deflateBound(&z, uLong(size_t(last - first) * (n + 1))) + 16;
  piece.Data.reset(new uint8_t[capacity]);
  z.next_out = piece.Data.get();
  z.avail_out = uInt(capacity);
  for (int y = first; y < last; ++y) {
    src.Row(y, cur.data(), work.data());
    FilterRow(src, cur.data(), prev.data(), filtered.data());
    std::swap(prev, cur);
    piece.Adler = adler32_z(piece.Adler, filtered.data(), filtered.size());
    piece.RawSize += filtered.size();
    z.next_in = filtered.data();
    z.avail_in = uInt(filtered.size());
    if (deflate(&z, Z_NO_FLUSH) != Z_OK || z.avail_in != 0)
      throw EInvalidGraphic("PNG image could not be written: deflate failed");
  }
  const int ret = deflate(&z, final ? Z_FINISH : Z_SYNC_FLUSH);
  if (final ? ret != Z_STREAM_END : (ret != Z_OK || z.avail_out == 0))
    throw EInvalidGraphic("PNG image could not be written: deflate failed");
  piece.Size = capacity - z.avail_out;
}

// The whole file to the sink, in order: signature, header, colour chunks, the image data, end.
void WritePng(TSource& src, const TSink& sink) {
  const int w = src.Width, h = src.Height;
  if (src.Channels == 1) {
    src.Palette.resize(std::min<size_t>(src.Palette.size(), 256));
    src.LastIndex = int(src.Palette.size()) - 1;
    src.Depth = src.Palette.size() <= 2 ? 1 : src.Palette.size() <= 4 ? 2 : src.Palette.size() <= 16 ? 4 : 8;
    src.RowBytes = (size_t(w) * size_t(src.Depth) + 7) / 8;
  } else {
    src.RowBytes = size_t(w) * size_t(src.Channels);
  }
  // Pieces of a fixed size whatever the number of threads: the file is the same on any machine.
  const size_t rowSize = src.RowBytes + 1;
  const int rowsPerPiece = int(std::max<size_t>(1, kPieceBytes / rowSize));
  const int count = (h + rowsPerPiece - 1) / rowsPerPiece;
  std::vector<TPiece> pieces(static_cast<size_t>(count));
  rtl::ParallelFor(count, int64_t(rowSize) * h * 8, [&](int p0, int p1) {
    for (int p = p0; p < p1; ++p)
      DeflatePiece(src, p * rowsPerPiece, std::min(h, (p + 1) * rowsPerPiece), p == count - 1,
                   pieces[size_t(p)]);
  });

  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  sink(kSignature, 8);
  uint8_t ihdr[13];
  PutBE32(ihdr, uint32_t(w));
  PutBE32(ihdr + 4, uint32_t(h));
  ihdr[8] = uint8_t(src.Depth);
  ihdr[9] = src.Channels == 1 ? 3 : src.Channels == 4 ? 6 : 2;
  ihdr[10] = ihdr[11] = ihdr[12] = 0;
  PutChunk(sink, "IHDR", {ihdr});
  const uint8_t srgb[1] = {0};  // perceptual
  PutChunk(sink, "sRGB", {srgb});
  if (src.Channels == 1) {
    std::vector<uint8_t> plte;
    for (const TPaletteEntry& e : src.Palette) plte.insert(plte.end(), {e.peRed, e.peGreen, e.peBlue});
    PutChunk(sink, "PLTE", {plte});
  }
  // One zlib stream over the pieces: its header before the first, the checksum of all the data
  // after the last.
  uLong adler = 1;
  for (const TPiece& piece : pieces) adler = adler32_combine(adler, piece.Adler, z_off_t(piece.RawSize));
  uint8_t checksum[4];
  PutBE32(checksum, uint32_t(adler));
  static const uint8_t kZlibHeader[2] = {0x78, 0x5E};  // deflate, 32 KiB window, a middle level
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::span<const uint8_t> head =
        i == 0 ? std::span<const uint8_t>(kZlibHeader) : std::span<const uint8_t>();
    const std::span<const uint8_t> tail =
        i + 1 == pieces.size() ? std::span<const uint8_t>(checksum) : std::span<const uint8_t>();
    PutChunk(sink, "IDAT", {head, std::span<const uint8_t>(pieces[i].Data.get(), pieces[i].Size), tail});
    pieces[i].Data.reset();
  }
  PutChunk(sink, "IEND");
}

}  // namespace

std::vector<uint8_t> EncodePng(const TBitmap& bitmap) {
  if (bitmap.Empty()) throw EInvalidGraphic("Cannot save an empty PNG image");
  TSource src;
  src.Format = bitmap.PixelFormat();
  src.Bits = bitmap.ScanLine(0);  // the canvas's drawing is in the rows from here on
  src.Stride = bitmap.BytesPerLine();
  src.Width = bitmap.Width();
  src.Height = bitmap.Height();
  if (src.Format == pf1bit || src.Format == pf4bit || src.Format == pf8bit) {
    src.Channels = 1;
    src.Palette = PaletteCoveringPixels(bitmap);
  } else if (HasTranslucentPixels(bitmap)) {
    src.Channels = 4;
    src.Premultiplied = bitmap.AlphaFormat() == afPremultiplied;
  }
  std::vector<uint8_t> out;
  WritePng(src, [&out](const uint8_t* data, size_t size) { out.insert(out.end(), data, data + size); });
  return out;
}

}  // namespace vcl::codec

namespace vcl {

void WritePngBgra(const uint8_t* bits, ptrdiff_t stride, int width, int height,
                  const std::function<void(const uint8_t* data, size_t size)>& sink) {
  if (!bits || width <= 0 || height <= 0) throw EInvalidGraphic("Cannot save an empty PNG image");
  codec::TSource src;
  src.Format = pf32bit;
  src.Bits = bits;
  src.Stride = stride;
  src.Width = width;
  src.Height = height;
  for (int y = 0; y < height && src.Channels == 3; ++y) {
    const uint8_t* row = bits + ptrdiff_t(y) * stride;
    for (int x = 0; x < width; ++x)
      if (row[4 * x + 3] != 0xFF) {
        src.Channels = 4;
        break;
      }
  }
  codec::WritePng(src, sink);
}

}  // namespace vcl
