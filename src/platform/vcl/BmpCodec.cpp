/*
 * Converts between BMP data and TBitmap through the imaging library. Read loads the data into the
 * library's picture, and TakeInto copies its rows into the bitmap, packing 1- and 4-bit indices
 * and converting formats the bitmap cannot hold to 32 bits. Write maps the bitmap's format to a
 * library format, either lends the library the bitmap's own rows or builds an unpacked copy, fills
 * the colour table and saves to memory. ScopedData frees the library's picture on every exit, so
 * Write clears a lent picture first to keep the library from freeing the bitmap's memory. The
 * library is initialised on first use.
 */
#include "BmpCodec.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "imaging/ImagingBitmap.h"
#include "imaging/ImagingInit.h"
#include "rtl/Streams.h"

namespace vcl::bmp {

namespace {

// Lowercases the first letter to fit the prefix: "Bad header" becomes "Bitmap image is not valid:
// bad header".
[[noreturn]] void Invalid(const std::string& why) {
  std::string text = why;
  if (!text.empty()) text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
  throw EInvalidGraphic("Bitmap image is not valid: " + text);
}

// Frees the library's picture however the copy into the bitmap ends.
struct ScopedData {
  imaging::TImageData data;
  // Runs even when the copy throws, so the picture never outlives the call.
  ~ScopedData() { imaging::FreeImage(data); }
};

// Falls back to 4 bytes when the library has no information on the format.
int BytesPerPixelOf(imaging::TImageFormat format) {
  imaging::TImageFormatInfo info;
  return imaging::GetImageFormatInfo(format, info) ? info.BytesPerPixel : 4;
}

// Indexed pictures take their depth from the stored bit count; formats not listed become 32-bit.
TPixelFormat PixelFormatOf(const imaging::TImageData& image, int bitCount) {
  switch (image.Format) {
    case imaging::ifIndex8:
      return bitCount == 1 ? pf1bit : bitCount == 4 ? pf4bit : pf8bit;
    case imaging::ifR5G6B5:
      return pf16bit;
    case imaging::ifA1R5G5B5:
    case imaging::ifX1R5G5B5:
      return pf15bit;
    case imaging::ifR8G8B8:
      return pf24bit;
    default:
      return pf32bit;
  }
}

// The library's picture into the bitmap row by row, packed to the depth the file stored.
void TakeInto(const imaging::TImageData& image, const imaging::TBitmapStorage& stored, TBitmap& out) {
  // Rows with no pixel data mean an empty bitmap: only format and size are set.
  const TPixelFormat pf = PixelFormatOf(image, stored.BitCount);
  if (!image.Bits) {  // an empty bitmap's data
    out.SetPixelFormat(pf);
    out.SetSize(image.Width, image.Height);
    return;
  }
  // These formats match a bitmap layout byte for byte; any other is first converted to 32 bits.
  const bool direct = image.Format == imaging::ifIndex8 || image.Format == imaging::ifR5G6B5 ||
                      image.Format == imaging::ifA1R5G5B5 || image.Format == imaging::ifX1R5G5B5 ||
                      image.Format == imaging::ifR8G8B8 || image.Format == imaging::ifA8R8G8B8 ||
                      image.Format == imaging::ifX8R8G8B8;
  imaging::TImageData converted;
  // Frees the converted copy even when Invalid throws.
  struct Freer {
    imaging::TImageData& d;
    ~Freer() { imaging::FreeImage(d); }
  } freer{converted};
  const imaging::TImageData* src = &image;
  if (!direct) {  // 4-bit channels: as 32 bits
    if (!imaging::CloneImage(image, converted) || !imaging::ConvertImage(converted, imaging::ifA8R8G8B8))
      Invalid("the picture could not be converted");
    src = &converted;
  }
  out.SetPixelFormat(pf);
  out.SetSize(src->Width, src->Height);
  if (image.Format == imaging::ifIndex8) {
    std::vector<TPaletteEntry> palette;
    // The entry count is clamped to 0..256 so the loop never reads past the library's table.
    const int entries = std::clamp(stored.PaletteEntries, 0, 256);
    for (int i = 0; i < entries; ++i) {
      const imaging::TColor32Rec& c = image.Palette[i];
      palette.push_back({c.R, c.G, c.B, 0});
    }
    out.SetPalette(palette);
  }
  const int bytesPerPixel = BytesPerPixelOf(src->Format);
  // Library rows have no padding, while bitmap rows are padded to four bytes; rows are copied one
  // at a time for that reason.
  const size_t rowBytes = size_t(src->Width) * size_t(bytesPerPixel);
  const auto* bits = static_cast<const uint8_t*>(src->Bits);
  for (int y = 0; y < src->Height; ++y) {
    const uint8_t* row = bits + size_t(y) * rowBytes;
    uint8_t* dst = out.ScanLine(y);
    // The library holds one index per byte; these are packed with the leftmost pixel in the high
    // bits. Example: in 4-bit, x = 3 goes to byte 1 shifted by 8 - 4 * 2 = 0.
    if (pf == pf1bit || pf == pf4bit) {
      const int bitsPer = pf == pf1bit ? 1 : 4, perByte = 8 / bitsPer, mask = (1 << bitsPer) - 1;
      // Bits are ORed in, so the row must start cleared.
      std::memset(dst, 0, size_t(out.BytesPerLine()));
      for (int x = 0; x < src->Width; ++x)
        dst[x / perByte] |= uint8_t((row[x] & mask) << (8 - bitsPer * (x % perByte + 1)));
    } else {
      // Copies only the unpadded bytes; the padding of the scan line keeps its zeros.
      std::memcpy(dst, row, rowBytes);
    }
  }
}

void EnsureLibrary() {
  if (!imaging::ImagingInitialized()) imaging::InitializeImaging();
}

}  // namespace

// fileHeader tells the library whether the data start with a BMP file header.
void Read(rtl::TStream& stream, bool fileHeader, TBitmap& out) {
  EnsureLibrary();
  // A stream with nothing left to read is refused before the library is called.
  if (stream.Size() - stream.Position() <= 0) Invalid("no data");
  ScopedData picture;
  imaging::TBitmapStorage stored;
  try {
    imaging::LoadBitmapData(stream, fileHeader, picture.data, stored);
  } catch (const imaging::EImagingError& e) {
    Invalid(e.Message());
  }
  // The library's message is kept in the EInvalidGraphic text; TakeInto may throw too, and picture
  // is still freed.
  TakeInto(picture.data, stored, out);
}

// Reads from a private copy of the bytes and returns how many of them the bitmap used.
size_t Read(const uint8_t* data, size_t size, bool fileHeader, TBitmap& out) {
  rtl::TMemoryStream stream;
  stream.Bytes().assign(data, data + size);
  Read(stream, fileHeader, out);
  // The position after reading counts the bytes consumed, which may be fewer than size.
  return size_t(stream.Position());
}

std::vector<uint8_t> Write(const TBitmap& bitmap, bool fileHeader) {
  EnsureLibrary();
  const TPixelFormat pf = bitmap.PixelFormat();
  imaging::TImageFormat format;
  switch (pf) {
    case pf1bit:
    case pf4bit:
    case pf8bit:
      format = imaging::ifIndex8;
      break;
    case pf15bit:
      format = imaging::ifX1R5G5B5;
      break;
    case pf16bit:
      format = imaging::ifR5G6B5;
      break;
    case pf24bit:
      format = imaging::ifR8G8B8;
      break;
    default:
      format = imaging::ifA8R8G8B8;
      break;
  }
  const int w = bitmap.Width(), h = bitmap.Height();
  imaging::TBitmapStorage stored;
  // The stored bit count keeps 1- and 4-bit bitmaps at their own depth in the file.
  stored.BitCount = bitmap.BitsPerPixel();
  ScopedData picture;
  imaging::TImageData& image = picture.data;
  const int bytesPerPixel = BytesPerPixelOf(format);
  const size_t rowBytes = size_t(w) * size_t(bytesPerPixel);
  // An empty bitmap is written as its headers and colour table; a bitmap whose rows have no
  // padding is written from its own memory.
  const bool empty = w == 0 || h == 0;
  // Indexed pictures are never lent, since a lent picture has no colour table to fill except the
  // one given to an empty bitmap. Example: 24-bit, width 4 has 12 bytes per row, equal to its
  // stride, and is lent; width 3 has 9 against 12 and is copied.
  const bool borrowed = empty || (format != imaging::ifIndex8 && int64_t(rowBytes) == bitmap.BytesPerLine());
  // Room for 256 entries, so the palette loop below cannot overrun it.
  std::vector<imaging::TColor32Rec> emptyPalette(empty && format == imaging::ifIndex8 ? 256 : 0);
  if (borrowed) {
    image.Width = w;
    image.Height = h;
    image.Format = format;
    image.Size = int32_t(rowBytes * size_t(h));
    // The const is cast away only to hand the rows to the library for saving.
    if (!empty) image.Bits = const_cast<uint8_t*>(bitmap.ScanLine(0));
    if (!emptyPalette.empty()) image.Palette = emptyPalette.data();
  } else {
    // NewImage provides the rows and, for indexed pictures, the colour table the loop below fills.
    if (!imaging::NewImage(w, h, format, image))
      throw EInvalidGraphic("Bitmap image cannot be written: the picture is too large");
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = bitmap.ScanLine(y);
      uint8_t* dst = static_cast<uint8_t*>(image.Bits) + size_t(y) * rowBytes;
      if (pf == pf1bit || pf == pf4bit) {
        // Unpacks each index into its own byte, the reverse of TakeInto. Example: 1-bit x = 9
        // reads byte 1 shifted by 8 - 1 * 2 = 6.
        const int bitsPer = pf == pf1bit ? 1 : 4, perByte = 8 / bitsPer, mask = (1 << bitsPer) - 1;
        for (int x = 0; x < w; ++x)
          dst[x] = uint8_t((row[x / perByte] >> (8 - bitsPer * (x % perByte + 1))) & mask);
      } else {
        std::memcpy(dst, row, rowBytes);
      }
    }
  }
  if (format == imaging::ifIndex8) {
    const std::vector<TPaletteEntry> palette = bitmap.Palette();
    stored.PaletteEntries = int(std::min<size_t>(palette.size(), 256));
    for (int i = 0; i < stored.PaletteEntries; ++i) {
      imaging::TColor32Rec& c = image.Palette[i];
      c.B = palette[size_t(i)].peBlue;
      c.G = palette[size_t(i)].peGreen;
      c.R = palette[size_t(i)].peRed;
      // Colour-table entries are written fully opaque.
      c.A = 255;
    }
  }
  rtl::TMemoryStream out;
  try {
    imaging::SaveBitmapData(out, image, stored, fileHeader);
  } catch (const imaging::EImagingError& e) {
    // A lent picture is cleared before ScopedData would free the bitmap's own rows.
    if (borrowed) image = {};
    throw EInvalidGraphic(std::string("Bitmap image cannot be written: ") + e.Message());
  }
  if (borrowed) image = {};  // the bitmap's own memory, or none
  // The written bytes are moved out of the memory stream rather than copied.
  return std::move(out.Bytes());
}

}  // namespace vcl::bmp
