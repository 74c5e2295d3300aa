// Windows bitmap codec. Every field is read and written little-endian at its offset; every size
// that comes from the file is checked against the data before it is used.
#include "imaging/ImagingBitmap.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "imaging/ImagingCodecIO.h"
#include "imaging/ImagingFormats.h"
#include "imaging/ImagingIO.h"
#include "imaging/ImagingInternal.h"
#include "imaging/ImagingLimits.h"

namespace imaging {

namespace {

constexpr int32_t kFileHeaderSize = 14;
constexpr int32_t kCoreHeaderSize = 12;
constexpr int32_t kInfoHeaderSize = 40;
constexpr int32_t kV4HeaderSize = 108;
constexpr uint32_t kRGB = 0, kRLE8 = 1, kRLE4 = 2, kBitFields = 3, kAlphaBitFields = 6;

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// Stored row of w pixels of b bits: padded to 4 bytes.
int64_t StoredRowSize(int64_t width, int64_t bitCount) { return ((width * bitCount + 31) >> 5) * 4; }

using codecio::CreationError;
using codecio::ReadBytes;

// Seeks to an absolute position the file can have; false when it lies past the end.
bool SeekTo(const TIOFunctions& io, TImagingHandle h, int64_t pos, int64_t size) {
  if (pos < 0 || pos > size) return false;
  io.Seek(h, static_cast<int32_t>(pos), smFromBeginning);
  return true;
}

// RLE8 and RLE4 commands into one index byte per pixel; runs are clipped at the row end while
// the input moves past the whole run, and nothing is written at or below the last row.
// Returns how many rows, in file order, the commands reached.
int64_t DecodeRLE(const uint8_t* src, int64_t n, TImageData& img, int32_t bytesPerPixel, bool topDown,
                  bool rle4) {
  const int64_t w = img.Width, h = img.Height, rowBytes = w * bytesPerPixel;
  auto* bits = static_cast<uint8_t*>(img.Bits);
  int64_t x = 0, y = 0, i = 0;
  while (y < h && i + 1 < n) {
    const uint8_t count = src[i], value = src[i + 1];
    i += 2;
    uint8_t* row = bits + (topDown ? y : h - 1 - y) * rowBytes;
    if (count > 0) {
      int k = 0;
      for (; k < count && x < w; ++k, ++x)
        row[x] = rle4 ? static_cast<uint8_t>((k & 1) ? value & 0x0F : value >> 4) : value;
      x += count - k;
    } else if (value == 0) {
      ++y;
      x = 0;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (i + 1 >= n) break;
      x += src[i];
      y += src[i + 1];
      i += 2;
    } else if (!rle4) {
      const int64_t avail = std::min<int64_t>(value, n - i);
      for (int64_t k = 0; k < avail; ++k, ++x)
        if (x < w) row[x] = src[i + k];
      x += value - avail;
      i += value + (value & 1);
    } else {
      const int64_t bytes = (value + 1) / 2;
      for (int k = 0; k < value; ++k, ++x) {
        const int64_t at = i + k / 2;
        if (at >= n) {
          x += value - k;
          break;
        }
        if (x < w) row[x] = static_cast<uint8_t>((k & 1) ? src[at] & 0x0F : src[at] >> 4);
      }
      i += bytes + (bytes & 1);
    }
  }
  return std::min(y + 1, h);
}

// RLE8 of one row, appended to out.
void EncodeRLE8Row(const uint8_t* row, int32_t width, std::vector<uint8_t>& out) {
  int32_t x = 0;
  while (x < width) {
    int32_t r = 1;
    while (x + r < width && r < 255 && row[x + r] == row[x]) ++r;
    if (r == 1) {
      int32_t n = 0;
      while (x + n < width && n < 255 && (x + n + 1 >= width || row[x + n + 1] != row[x + n])) ++n;
      if (n > 2) {
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), row + x, row + x + n);
        if (n & 1) out.push_back(0);
        x += n;
        continue;
      }
    }
    out.push_back(static_cast<uint8_t>(r));
    out.push_back(row[x]);
    x += r;
  }
}

}  // namespace

void TBitmapFileFormat::DefineFormat() {
  TImageFileFormat::DefineFormat();
  FName = "Windows Bitmap Image";
  FFeatures = ffLoad | ffSave;
  FSupportedFormats = MakeImageFormats(
      {ifIndex8, ifR5G6B5, ifA1R5G5B5, ifA4R4G4B4, ifX1R5G5B5, ifX4R4G4B4, ifR8G8B8, ifA8R8G8B8, ifX8R8G8B8});
  FUseRLE = 1;
  AddMasks("*.bmp,*.dib");
  RegisterOption(OptBitmapRLE, &FUseRLE);
}

bool TBitmapFileFormat::TestFormat(TImagingHandle handle) {
  if (!handle) return false;
  uint8_t buf[kFileHeaderSize] = {};
  const int32_t got = codecio::PeekBytes(GetIOFunctions(), handle, buf, kFileHeaderSize);
  return got == kFileHeaderSize && buf[0] == 'B' && buf[1] == 'M';
}

namespace {

// The file and information headers: what the load needs before the palette and pixels.
struct BmpInfo {
  uint8_t Hdr[kV4HeaderSize] = {};  // the information header from its size field on
  uint32_t DataOffset = 0, HeaderSize = 0;
  bool Core = false, TopDown = false;
  int64_t Width = 0, Height = 0;
  uint32_t BitCount = 0, Compression = kRGB, ColorsUsed = 0;
  int64_t ImageSize = 0;
  TImageFormat Format = ifUnknown;
  bool Fields = false;     // bit fields no image format lays out: each pixel goes through its masks
  uint32_t Masks[4] = {};  // red, green, blue, alpha
};

bool IsBitFields(uint32_t compression) { return compression == kBitFields || compression == kAlphaBitFields; }

// The layouts of bit fields that the image formats hold as they are.
bool StandardMasks(uint32_t bitCount, const uint32_t* m) {
  if (bitCount == 16)
    return (m[0] == 0x7C00 && m[1] == 0x3E0 && m[2] == 0x1F && (m[3] == 0 || m[3] == 0x8000)) ||
           (m[0] == 0xF800 && m[1] == 0x7E0 && m[2] == 0x1F && m[3] == 0) ||
           (m[0] == 0xF00 && m[1] == 0xF0 && m[2] == 0xF && (m[3] == 0 || m[3] == 0xF000));
  return bitCount != 32 ||
         (m[0] == 0xFF0000 && m[1] == 0xFF00 && m[2] == 0xFF && (m[3] == 0 || m[3] == 0xFF000000u));
}

// One channel of a bit field scaled to 8 bits; a short field repeats its bits to fill them.
struct Channel {
  uint32_t Mask = 0;
  int Shift = 0, Bits = 0;
  explicit Channel(uint32_t mask) : Mask(mask) {
    if (mask) {
      Shift = std::countr_zero(mask);
      Bits = std::popcount(mask);
    }
  }
  uint32_t Get(uint32_t v, uint32_t absent) const {
    if (!Mask) return absent;
    const uint32_t c = (v & Mask) >> Shift;
    if (Bits >= 8) return c >> (Bits - 8);
    uint32_t out = 0;
    int filled = 0;
    for (; filled < 8; filled += Bits) out = out << Bits | c;
    return (out >> (filled - 8)) & 0xFF;
  }
};

// A stored row of 16- or 32-bit pixels through their bit fields into A8R8G8B8.
void UnpackFields(const uint8_t* src, uint32_t* dst, int64_t width, uint32_t bitCount,
                  const uint32_t* masks) {
  const Channel r(masks[0]), g(masks[1]), b(masks[2]), a(masks[3]);
  for (int64_t x = 0; x < width; ++x) {
    const uint32_t v = bitCount == 16 ? Get16(src + 2 * x) : Get32(src + 4 * x);
    dst[x] = a.Get(v, 0xFF) << 24 | r.Get(v, 0) << 16 | g.Get(v, 0) << 8 | b.Get(v, 0);
  }
}

// A packed DIB has no file header: its offsets are filled in by the load. `allowEmpty` takes a
// picture of no pixels, which only a class library's bitmap holds.
BmpInfo ReadBmpInfo(const TIOFunctions& io, TImagingHandle handle, bool fileHeader = true,
                    bool allowEmpty = false) {
  BmpInfo b;
  uint8_t fh[kFileHeaderSize] = {};
  uint8_t* hdr = b.Hdr;
  if (fileHeader) io.Read(handle, fh, kFileHeaderSize);
  io.Read(handle, hdr, 4);
  b.DataOffset = Get32(fh + 10);
  b.HeaderSize = Get32(hdr);
  b.Core = b.HeaderSize == kCoreHeaderSize;
  if (b.Core) {
    io.Read(handle, hdr + 4, 8);
    b.Width = Get16(hdr + 4);
    b.Height = Get16(hdr + 6);
    b.BitCount = Get16(hdr + 10);
  } else {
    // Smaller sizes would leave no room for the bit count.
    if (b.HeaderSize < 16)
      throw EImagingError(
          rtl::Format("Bitmap information header size %d is not valid.", static_cast<int64_t>(b.HeaderSize)));
    io.Read(handle, hdr + 4, static_cast<int32_t>(std::min<uint32_t>(b.HeaderSize - 4, kV4HeaderSize - 4)));
    b.Width = static_cast<int32_t>(Get32(hdr + 4));
    b.Height = static_cast<int32_t>(Get32(hdr + 8));
    b.BitCount = Get16(hdr + 14);
    b.Compression = Get32(hdr + 16);
    b.ImageSize = Get32(hdr + 20);
    b.ColorsUsed = Get32(hdr + 32);
    if (b.ImageSize == 0 && fileHeader) b.ImageSize = static_cast<int64_t>(Get32(fh + 2)) - b.DataOffset;
    if (IsBitFields(b.Compression) && b.HeaderSize == kInfoHeaderSize)
      io.Read(handle, hdr + 40, b.Compression == kAlphaBitFields ? 16 : 12);
  }
  for (int k = 0; k < 4; ++k) b.Masks[k] = Get32(hdr + 40 + 4 * k);
  const uint32_t redMask = Get32(hdr + 40), alphaMask = Get32(hdr + 52);
  switch (b.BitCount) {
    case 1:
    case 4:
    case 8:
      b.Format = ifIndex8;
      break;
    case 16:
      b.Format = redMask == 0xF00    ? (alphaMask == 0 ? ifX4R4G4B4 : ifA4R4G4B4)
                 : redMask == 0xF800 ? ifR5G6B5
                                     : ifA1R5G5B5;
      break;
    case 24:
      b.Format = ifR8G8B8;
      break;
    case 32:
      b.Format = ifA8R8G8B8;
      break;
    default:
      break;
  }
  if (IsBitFields(b.Compression) && !StandardMasks(b.BitCount, b.Masks)) {
    b.Fields = true;
    b.Format = b.Masks[3] ? ifA8R8G8B8 : ifX8R8G8B8;
  }
  b.TopDown = b.Height < 0;
  if (b.TopDown) b.Height = -b.Height;
  const bool empty = b.Width == 0 || b.Height == 0;
  if (b.Format == ifUnknown || b.Width < 0 || b.Height > INT32_MAX || (empty && !allowEmpty))
    CreationError(b.Width, b.Height, b.Format);
  return b;
}

// The colours of the table before the pixels: every index of a core header's depth, else the
// count the header gives (all of them for 0), at most 256.
int64_t TableEntries(const BmpInfo& b) {
  if (b.BitCount > 8) return 0;
  if (b.Core) return int64_t{1} << b.BitCount;
  return std::min<int64_t>(b.ColorsUsed ? b.ColorsUsed : int64_t{1} << b.BitCount, 256);
}

// One BMP read, with its 14-byte file header or as a packed DIB (whose pixels follow its colour
// table); `stored` receives the depth and table size as the file holds them.
bool ReadBitmap(const TIOFunctions& io, TImagingHandle handle, bool fileHeader, TDynImageDataArray& images,
                TBitmapStorage* stored) {
  const int64_t fileSize = GetHandleSize(io, handle);
  // Offsets in the data count from the file header, which a packed DIB lacks.
  const int64_t start = io.Tell(handle) - (fileHeader ? 0 : kFileHeaderSize);
  const BmpInfo info = ReadBmpInfo(io, handle, fileHeader, stored != nullptr);
  uint32_t dataOffset = info.DataOffset;
  const uint32_t headerSize = info.HeaderSize;
  const bool core = info.Core, topDown = info.TopDown;
  const int64_t width = info.Width, height = info.Height;
  const uint32_t bitCount = info.BitCount, compression = info.Compression;
  int64_t imageSize = info.ImageSize;
  const TImageFormat format = info.Format;
  const uint32_t alphaMask = Get32(info.Hdr + 52);
  // What no decoder here reads is refused, never shown as an empty picture.
  if (compression != kRGB && compression != kRLE8 && compression != kRLE4 && !IsBitFields(compression))
    throw EImagingError(
        rtl::Format("Bitmap compression %d is not supported.", static_cast<int64_t>(compression)));
  if (width == 0 || height == 0) {
    images.assign(1, TImageData{});
    images[0].Format = format;
    stored->BitCount = static_cast<int32_t>(bitCount);
    stored->PaletteEntries = 0;
    return true;
  }
  CheckImagePixels(width, height);
  // Uncompressed rows need their bytes; run-length data may skip whole rows in a few bytes.
  if (compression == kRGB || IsBitFields(compression))
    CheckDataHolds(MulClamped(StoredRowSize(width, bitCount), height), fileSize - start, width, height);

  images.resize(1);
  TImageData& img = images[0];
  if (!NewImage(static_cast<int32_t>(width), static_cast<int32_t>(height), format, img))
    CreationError(width, height, format);
  const int32_t bpp = FormatInfo(format)->BytesPerPixel;

  const int64_t entries = TableEntries(info);
  const int64_t entrySize = core ? 3 : 4;
  if (!fileHeader) {
    const int64_t masksAfter = !IsBitFields(compression) || headerSize != kInfoHeaderSize ? 0
                               : compression == kAlphaBitFields                           ? 16
                                                                                          : 12;
    dataOffset = static_cast<uint32_t>(kFileHeaderSize + headerSize + masksAfter + entries * entrySize);
    if (imageSize == 0) imageSize = fileSize - start - dataOffset;
  }
  if (stored) {
    stored->BitCount = static_cast<int32_t>(bitCount);
    stored->PaletteEntries = static_cast<int32_t>(entries);
  }
  if (bitCount <= 8) {
    std::vector<uint8_t> table(static_cast<size_t>(entries * entrySize), 0);
    if (SeekTo(io, handle, start + kFileHeaderSize + headerSize, fileSize))
      ReadBytes(io, handle, table.data(), static_cast<int64_t>(table.size()));
    for (int64_t e = 0; e < entries; ++e) {
      const uint8_t* t = table.data() + e * entrySize;
      img.Palette[e].B = t[0];
      img.Palette[e].G = t[1];
      img.Palette[e].R = t[2];
      if (!core) img.Palette[e].A = t[3];
    }
    for (int e = 0; e < 256; ++e) img.Palette[e].A = 255;
  }

  if (!SeekTo(io, handle, start + dataOffset, fileSize)) return true;  // no pixel data: a black image
  uint8_t* bits = static_cast<uint8_t*>(img.Bits);
  const int64_t rowBytes = width * bpp;
  int64_t rowsRead = 0;  // in file order; the rows after them stay zero
  if (compression == kRGB || IsBitFields(compression)) {
    // Never more buffer than the file still holds: a header may claim any width.
    const int64_t stored = StoredRowSize(width, bitCount);
    const int64_t left = std::max<int64_t>(0, fileSize - io.Tell(handle));
    const bool packed = bitCount < 8 || info.Fields;
    std::vector<uint8_t> row(packed ? static_cast<size_t>(std::min(stored, left)) : 0);
    uint8_t padding[4];
    for (int64_t i = 0; i < height; ++i) {
      uint8_t* dst = bits + (topDown ? i : height - 1 - i) * rowBytes;
      int64_t got;
      if (packed) {
        got = ReadBytes(io, handle, row.data(), static_cast<int64_t>(row.size()));
        // Only the pixels whose bits arrived are unpacked.
        const int32_t pixels = static_cast<int32_t>(std::min(width, got * 8 / bitCount));
        if (info.Fields)
          UnpackFields(row.data(), reinterpret_cast<uint32_t*>(dst), pixels, bitCount, info.Masks);
        else if (bitCount == 1)
          Expand1BitTo8(row.data(), dst, pixels, 1, static_cast<int32_t>(got), false);
        else
          Expand4BitTo8(row.data(), dst, pixels, 1, static_cast<int32_t>(got), false);
      } else {
        got = ReadBytes(io, handle, dst, rowBytes);
        if (got == rowBytes) got += ReadBytes(io, handle, padding, stored - rowBytes);
      }
      if (got > 0) ++rowsRead;
      if (got < stored) break;  // truncated: the rest stays black
    }
  } else if (compression == kRLE8 || compression == kRLE4) {
    // Only as much as the file still holds, whatever the header claims.
    const int64_t left = std::max<int64_t>(0, fileSize - io.Tell(handle));
    const int64_t size = std::clamp<int64_t>(imageSize, 0, left);
    std::vector<uint8_t> data(static_cast<size_t>(size));
    const int64_t got = ReadBytes(io, handle, data.data(), size);
    rowsRead = DecodeRLE(data.data(), got, img, bpp, topDown, compression == kRLE4);
  }

  if (alphaMask == 0) {
    // Rows no data reached are zero and have no alpha: only the others need a look.
    const int64_t first = topDown ? 0 : height - rowsRead;
    const int64_t pixels = width * rowsRead;
    if (format == ifA1R5G5B5 &&
        !Has16BitAlpha(pixels, static_cast<const uint16_t*>(img.Bits) + first * width))
      img.Format = ifX1R5G5B5;
    else if (format == ifA8R8G8B8 &&
             !Has32BitAlpha(pixels, static_cast<const uint32_t*>(img.Bits) + first * width))
      img.Format = ifX8R8G8B8;
  }
  return true;
}

}  // namespace

bool TBitmapFileFormat::ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t) {
  const BmpInfo b = ReadBmpInfo(GetIOFunctions(), handle);
  header.Width = static_cast<int32_t>(std::min<int64_t>(b.Width, INT32_MAX));
  header.Height = static_cast<int32_t>(b.Height);
  header.Format = b.Format;
  return true;
}

bool TBitmapFileFormat::LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool) {
  return ReadBitmap(GetIOFunctions(), handle, true, images, nullptr);
}

namespace {

// One BMP write of an image the codec supports; `stored` (optional) asks for an index image in
// 1, 4 or 8 bits with a colour table of that many entries, and for no file header.
void WriteBitmap(const TIOFunctions& io, TImagingHandle handle, const TImageData& img, bool useRLE,
                 const TBitmapStorage* stored, bool fileHeader) {
  const TImageFormatInfo& info = *FormatInfo(img.Format);
  const int32_t bpp = info.BytesPerPixel;
  const int32_t start = io.Tell(handle);
  const int32_t bitCount =
      stored && bpp == 1 && (stored->BitCount == 1 || stored->BitCount == 4) ? stored->BitCount : 8 * bpp;
  const int32_t entries = !img.Palette ? 0
                          : stored && stored->PaletteEntries > 0
                              ? std::min(stored->PaletteEntries, int32_t{1} << bitCount)
                              : info.PaletteEntries;

  uint8_t fh[kFileHeaderSize] = {'B', 'M'};
  if (fileHeader) io.Write(handle, fh, kFileHeaderSize);

  const int32_t headerSize = info.HasAlphaChannel && bpp == 2 ? kV4HeaderSize : kInfoHeaderSize;
  uint32_t compression = kRGB;
  if (bitCount == 8 && useRLE)
    compression = kRLE8;
  else if (bpp == 2 && (info.HasAlphaChannel || img.Format != ifX1R5G5B5))
    compression = kBitFields;
  uint8_t hdr[kV4HeaderSize] = {};
  Put32(hdr, static_cast<uint32_t>(headerSize));
  Put32(hdr + 4, static_cast<uint32_t>(img.Width));
  Put32(hdr + 8, static_cast<uint32_t>(img.Height));
  Put16(hdr + 12, 1);
  Put16(hdr + 14, static_cast<uint32_t>(bitCount));
  Put32(hdr + 16, compression);
  Put32(hdr + 24, 2835);
  Put32(hdr + 28, 2835);
  if (entries != info.PaletteEntries) Put32(hdr + 32, static_cast<uint32_t>(entries));
  if (compression == kBitFields && info.PixelFormat) {
    Put32(hdr + 40, info.PixelFormat->RBitMask);
    Put32(hdr + 44, info.PixelFormat->GBitMask);
    Put32(hdr + 48, info.PixelFormat->BBitMask);
    Put32(hdr + 52, info.PixelFormat->ABitMask);
  }
  io.Write(handle, hdr, headerSize);
  if (compression == kBitFields && headerSize == kInfoHeaderSize) io.Write(handle, hdr + 40, 12);
  if (img.Palette) io.Write(handle, img.Palette, entries * 4);
  const int32_t dataOffset = io.Tell(handle) - start;

  const auto* bits = static_cast<const uint8_t*>(img.Bits);
  const size_t rowBytes = static_cast<size_t>(img.Width) * bpp;
  if (compression == kRLE8) {
    std::vector<uint8_t> out;
    out.reserve(8192);
    for (int32_t y = img.Height - 1; y >= 0; --y) {
      EncodeRLE8Row(bits + y * rowBytes, img.Width, out);
      out.insert(out.end(), {0, 0});              // end of line
      if (y == 0) out.insert(out.end(), {0, 1});  // end of bitmap
      if (out.size() >= 8192) {
        io.Write(handle, out.data(), static_cast<int32_t>(out.size()));
        out.clear();
      }
    }
    if (!out.empty()) io.Write(handle, out.data(), static_cast<int32_t>(out.size()));
  } else {
    const size_t storedRow = static_cast<size_t>(StoredRowSize(img.Width, bitCount));
    std::vector<uint8_t> row(storedRow, 0);
    for (int32_t y = img.Height - 1; y >= 0; --y) {
      const uint8_t* src = bits + y * rowBytes;
      if (bitCount < 8) {
        std::fill(row.begin(), row.end(), 0);
        const int perByte = 8 / bitCount, mask = (1 << bitCount) - 1;
        for (int32_t x = 0; x < img.Width; ++x)
          row[static_cast<size_t>(x / perByte)] |=
              static_cast<uint8_t>((src[x] & mask) << (8 - bitCount * (x % perByte + 1)));
      } else {
        std::memcpy(row.data(), src, rowBytes);
      }
      // The unused byte may still hold an old alpha; a reader would take it for transparency.
      if (img.Format == ifX8R8G8B8)
        for (size_t x = 3; x < rowBytes; x += 4) row[x] = 0;
      io.Write(handle, row.data(), static_cast<int32_t>(storedRow));
    }
  }

  const int32_t end = io.Tell(handle);
  const uint32_t fileSize = static_cast<uint32_t>(end - start);
  const uint32_t pixelBytes = fileSize - static_cast<uint32_t>(dataOffset);
  Put32(fh + 2, fileSize);
  Put32(fh + 10, static_cast<uint32_t>(dataOffset));
  Put32(hdr + 20, pixelBytes);
  io.Seek(handle, start, smFromBeginning);
  if (fileHeader) io.Write(handle, fh, kFileHeaderSize);
  io.Write(handle, hdr, headerSize);
  io.Seek(handle, end, smFromBeginning);
}

}  // namespace

bool TBitmapFileFormat::SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) {
  TImageData img;
  bool mustBeFreed = false;
  const bool ok = MakeCompatible(images[static_cast<size_t>(index)], img, mustBeFreed);
  ScopedImage owned(mustBeFreed ? img : TImageData{});
  if (!ok) return false;
  WriteBitmap(GetIOFunctions(), handle, img, FUseRLE != 0, nullptr, true);
  return true;
}

void TBitmapFileFormat::ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) {
  TImageFormat target;
  if (info.IsFloatingPoint)
    target = info.HasAlphaChannel ? ifA8R8G8B8 : ifR8G8B8;
  else if (info.HasGrayChannel || info.IsIndexed)
    target = info.HasAlphaChannel ? ifA8R8G8B8 : ifIndex8;
  else if (info.HasAlphaChannel)
    target = ifA8R8G8B8;
  else if (info.UsePixelFormat)
    target = ifX1R5G5B5;
  else
    target = ifR8G8B8;
  ConvertImage(image, target);
}

bool GetBitmapFileFacts(const void* data, int64_t size, TBitmapFileFacts& facts) {
  facts = TBitmapFileFacts{};
  const auto* d = static_cast<const uint8_t*>(data);
  if (size < kFileHeaderSize + kCoreHeaderSize || size > INT32_MAX || d[0] != 'B' || d[1] != 'M')
    return false;
  TMemoryHandleRec source;
  InitMemoryHandle(source, const_cast<void*>(data), static_cast<int32_t>(size));
  SetMemoryIO();
  const TIOFunctions io = GetIOFunctions();
  TImagingHandle handle = io.Open(&source, omReadOnly);
  BmpInfo b;
  try {
    b = ReadBmpInfo(io, handle);
  } catch (...) {
    io.Close(handle);
    return false;
  }
  io.Close(handle);
  facts.BitCount = static_cast<int32_t>(b.BitCount);
  facts.PaletteEntries = static_cast<int32_t>(TableEntries(b));
  if (!b.Core) {  // zero where the header is too short to hold them
    facts.XPelsPerMeter = static_cast<int32_t>(Get32(b.Hdr + 24));
    facts.YPelsPerMeter = static_cast<int32_t>(Get32(b.Hdr + 28));
  }
  return true;
}

// ---- BMP data as a class library's bitmap keeps them

void LoadBitmapData(rtl::TStream& stream, bool fileHeader, TImageData& image, TBitmapStorage& stored) {
  SetStreamIO();
  const TIOFunctions io = GetIOFunctions();
  TImagingHandle handle = io.Open(&stream, omReadOnly);
  TDynImageDataArray images;
  try {
    if (fileHeader) {
      uint8_t magic[2] = {};
      if (codecio::PeekBytes(io, handle, magic, 2) != 2 || magic[0] != 'B' || magic[1] != 'M')
        throw EImagingError("The data do not begin with \"BM\".");
    }
    ReadBitmap(io, handle, fileHeader, images, &stored);
  } catch (...) {
    io.Close(handle);
    FreeImagesInArray(images);
    throw;
  }
  io.Close(handle);
  if (images.empty()) throw EImagingError("The bitmap holds no picture.");
  image = images[0];
}

void SaveBitmapData(rtl::TStream& stream, const TImageData& image, const TBitmapStorage& stored,
                    bool fileHeader) {
  const bool empty = image.Width == 0 || image.Height == 0;  // a bitmap of no pixels
  if ((!empty && !TestImage(image)) || !FormatInfo(image.Format) ||
      (image.Format != ifIndex8 && image.Format != ifR5G6B5 && image.Format != ifX1R5G5B5 &&
       image.Format != ifR8G8B8 && image.Format != ifA8R8G8B8 && image.Format != ifX8R8G8B8))
    throw EImagingError("The picture cannot be written as a bitmap in its format.");
  SetStreamIO();
  const TIOFunctions io = GetIOFunctions();
  TImagingHandle handle = io.Open(&stream, omCreate);
  try {
    WriteBitmap(io, handle, image, false, &stored, fileHeader);
  } catch (...) {
    io.Close(handle);
    throw;
  }
  io.Close(handle);
}

}  // namespace imaging
