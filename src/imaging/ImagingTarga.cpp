// Truevision TGA codec. The header is checked before any image is made; run-length data is
// decoded from what the file holds, with every packet clipped to the image.
#include "imaging/ImagingTarga.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/ImagingCodecIO.h"
#include "imaging/ImagingFormats.h"
#include "imaging/ImagingInternal.h"
#include "imaging/ImagingLimits.h"

namespace imaging {

using namespace codecio;

namespace {

// The footer is 26 bytes with its signature at byte 8; an extension area holds its own size, 495,
// in its first word.
constexpr int32_t kHeaderSize = 18;
constexpr int32_t kFooterSize = 26;
constexpr int32_t kExtensionSize = 495;
constexpr char kSignature[] = "TRUEVISION-XFILE";

struct TargaHeader {
  uint8_t IDLength, ColorMapType, ImageType;
  uint16_t ColorMapOff, ColorMapLength;
  uint8_t ColorMapEntrySize;
  uint16_t XOrg, YOrg, Width, Height;
  uint8_t PixelSize, Desc;
};

TargaHeader ParseHeader(const uint8_t* b) {
  TargaHeader h;
  h.IDLength = b[0];
  h.ColorMapType = b[1];
  h.ImageType = b[2];
  h.ColorMapOff = Get16(b + 3);
  h.ColorMapLength = Get16(b + 5);
  h.ColorMapEntrySize = b[7];
  h.XOrg = Get16(b + 8);
  h.YOrg = Get16(b + 10);
  h.Width = Get16(b + 12);
  h.Height = Get16(b + 14);
  h.PixelSize = b[16];
  h.Desc = b[17];
  return h;
}

// Pixel size in bits to a load format; 16 bits starts as A1R5G5B5 and LoadImages may relabel it,
// and any size not listed gives ifUnknown.
TImageFormat FormatByPixelSize(uint8_t pixelSize) {
  switch (pixelSize) {
    case 8:
      return ifGray8;
    case 15:
      return ifX1R5G5B5;
    case 16:
      return ifA1R5G5B5;
    case 24:
      return ifR8G8B8;
    case 32:
      return ifA8R8G8B8;
    default:
      return ifUnknown;
  }
}

// Packets into count pixels of bpp bytes. A packet reaching past the image is clipped there;
// data that ends inside a packet ends the image. Returns the bytes consumed.
int64_t DecodeRLE(const uint8_t* src, int64_t n, uint8_t* dst, int64_t count, int32_t bpp) {
  // A header byte with the top bit set starts a run packet, one pixel repeated (h & 0x7F) + 1
  // times; otherwise a raw packet of that many literal pixels. Example with count 5, bpp 3: 0x83
  // and three bytes fill pixels 0 to 3; a following raw 0x02 is clipped to one pixel.
  int64_t i = 0, done = 0;
  while (done < count && i < n) {
    const uint8_t h = src[i++];
    const int64_t len = (h & 0x7F) + 1;
    const int64_t take = std::min(len, count - done);
    if (h >= 128) {
      if (n - i < bpp) break;
      for (int64_t k = 0; k < take; ++k)
        std::memcpy(dst + (done + k) * bpp, src + i, static_cast<size_t>(bpp));
      i += bpp;
      done += take;
    } else {
      const int64_t avail = std::min(take, (n - i) / bpp);
      std::memcpy(dst + done * bpp, src + i, static_cast<size_t>(avail * bpp));
      done += avail;
      if (avail < take) {
        i += avail * bpp;
        break;
      }
      // Skips the whole raw packet, including pixels clipped off at the image's end, so the
      // returned count points past it.
      i += std::min(len * bpp, n - i);
    }
  }
  return i;
}

// Skips the extension area and the footer, as often as either is found at the position.
void SkipTrailers(const TIOFunctions& io, TImagingHandle handle) {
  // Repeats while either an extension area or a footer was found in the pass; bytes not recognised
  // are sought back, leaving the position where they began.
  for (bool found = true; found;) {
    found = false;
    uint8_t word[2];
    const int32_t got = io.Read(handle, word, 2);
    // Taken as an extension area only when its first word equals 495 and the remaining 493 bytes
    // are present.
    if (got == 2 && Get16(word) == kExtensionSize && BytesLeft(io, handle) >= kExtensionSize - 2) {
      io.Seek(handle, kExtensionSize - 2, smFromCurrent);
      found = true;
    } else {
      io.Seek(handle, -got, smFromCurrent);
    }
    uint8_t footer[kFooterSize];
    const int32_t fgot = io.Read(handle, footer, kFooterSize);
    if (fgot == kFooterSize && std::memcmp(footer + 8, kSignature, 16) == 0)
      found = true;
    else
      io.Seek(handle, -fgot, smFromCurrent);
  }
}

}  // namespace

void EncodeTargaRLELine(const uint8_t* pixels, int32_t count, int32_t bpp, std::vector<uint8_t>& out) {
  constexpr int32_t kMaxRun = 128;
  const auto same = [&](int32_t a, int32_t b) {
    return std::memcmp(pixels + a * bpp, pixels + b * bpp, static_cast<size_t>(bpp)) == 0;
  };
  int32_t i = 0;
  while (i < count) {
    const int32_t left = count - i;
    int32_t diff;
    if (left == 1) {
      diff = 1;
    } else {
      // Pixels before the first pair of equal neighbours; the scan never needs to go past the cap.
      int32_t k = 0;
      // When no equal pair occurs in the rest of the line, the last pixel is held back and goes
      // out alone on the next pass. Example A A A B C: k is 0 and a run of three gives 0x82 A,
      // then 0x00 B and 0x00 C.
      const int32_t limit = std::min(left - 1, kMaxRun);
      while (k < limit && !same(i + k, i + k + 1)) ++k;
      diff = (k == left - 1) ? left - 1 : k;
    }
    int32_t run = 1;
    while (run < std::min(left, kMaxRun) && same(i, i + run)) ++run;
    diff = std::min(diff, kMaxRun);
    if (diff > 0) {
      out.push_back(static_cast<uint8_t>(diff - 1));
      out.insert(out.end(), pixels + i * bpp, pixels + (i + diff) * bpp);
      i += diff;
    }
    if (run > 1) {
      // Run header: count minus one with the top bit set, 0x80 to 0xFF, followed by the single
      // repeated pixel.
      out.push_back(static_cast<uint8_t>((run - 1) + 128));
      out.insert(out.end(), pixels + i * bpp, pixels + (i + 1) * bpp);
      i += run;
    }
  }
}

namespace {

// The format a load gives the picture the header describes; raises when there is none.
TImageFormat LoadFormat(const TargaHeader& h) {
  // Types 1 and 9 load as Index8, types 3 and 11 as Gray8; types 2 and 10 and any other type take
  // the format from the pixel size, so 8-bit true colour loads as grey. An unknown format or a
  // zero side goes to CreationError.
  TImageFormat format = ifUnknown;
  switch (h.ImageType) {
    case 1:
    case 9:
      format = ifIndex8;
      break;
    case 2:
    case 10:
      if (h.PixelSize != 8) format = FormatByPixelSize(h.PixelSize);
      break;
    case 3:
    case 11:
      format = ifGray8;
      break;
    default:
      break;
  }
  if (format == ifUnknown) format = FormatByPixelSize(h.PixelSize);
  if (format == ifUnknown || h.Width == 0 || h.Height == 0) CreationError(h.Width, h.Height, format);
  return format;
}

}  // namespace

void TTargaFileFormat::DefineFormat() {
  TImageFileFormat::DefineFormat();
  FName = "Truevision Targa Image";
  FFeatures = ffLoad | ffSave;
  FSupportedFormats = MakeImageFormats({ifIndex8, ifGray8, ifA1R5G5B5, ifR8G8B8, ifA8R8G8B8});
  // RegisterOption keeps the address of FUseRLE, so this codec object must stay where it is once
  // registered.
  FUseRLE = 0;
  AddMasks("*.tga");
  RegisterOption(OptTargaRLE, &FUseRLE);
}

bool TTargaFileFormat::TestFormat(TImagingHandle handle) {
  if (!handle) return false;
  uint8_t buf[kHeaderSize] = {};
  // Peeks, so the position is unchanged. With no signature in the header, the check only limits
  // image type, pixel size and map entry size to known values.
  const int32_t got = codecio::PeekBytes(GetIOFunctions(), handle, buf, kHeaderSize);
  if (got != kHeaderSize) return false;
  const TargaHeader h = ParseHeader(buf);
  const bool type = h.ImageType <= 3 || (h.ImageType >= 9 && h.ImageType <= 11);
  const uint8_t p = h.PixelSize;
  const bool pixel = p == 1 || p == 8 || p == 15 || p == 16 || p == 24 || p == 32;
  const uint8_t e = h.ColorMapEntrySize;
  return type && pixel && (e == 0 || e == 16 || e == 24 || e == 32);
}

bool TTargaFileFormat::ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t) {
  uint8_t buf[kHeaderSize] = {};
  if (ReadBytes(GetIOFunctions(), handle, buf, kHeaderSize) != kHeaderSize) return false;
  const TargaHeader h = ParseHeader(buf);
  // An unusable header raises through LoadFormat rather than returning false; the page is ignored,
  // as LoadImages only ever produces one image.
  header.Format = LoadFormat(h);
  header.Width = h.Width;
  header.Height = h.Height;
  return true;
}

bool TTargaFileFormat::LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool) {
  const TIOFunctions io = GetIOFunctions();
  uint8_t buf[kHeaderSize] = {};
  if (ReadBytes(io, handle, buf, kHeaderSize) != kHeaderSize) return false;
  const TargaHeader h = ParseHeader(buf);
  io.Seek(handle, static_cast<int32_t>(std::min<int64_t>(h.IDLength, BytesLeft(io, handle))), smFromCurrent);

  const TImageFormat format = LoadFormat(h);
  CheckImagePixels(h.Width, h.Height);
  {
    // Raw pixels need their bytes; a run packet of 1 + bpp bytes gives at most 128 pixels.
    const int64_t bytesPerPixel = FormatInfo(format)->BytesPerPixel, left = BytesLeft(io, handle);
    // Example for run-length data: 400 bytes left at 4 bytes per pixel bound the image to (400 / 5
    // + 1) * 128 = 10368 pixels.
    const int64_t pixels = int64_t{h.Width} * h.Height;
    if (h.ImageType <= 3)
      CheckDataHolds(MulClamped(pixels, bytesPerPixel), left, h.Width, h.Height);
    else
      CheckDataHolds(pixels, (left / (1 + bytesPerPixel) + 1) * 128, h.Width, h.Height);
  }

  images.resize(1);
  TImageData& img = images[0];
  if (!NewImage(h.Width, h.Height, format, img)) CreationError(h.Width, h.Height, format);
  const int32_t bpp = FormatInfo(format)->BytesPerPixel;

  if (h.ColorMapType == 1) {
    const int64_t entryBytes = (h.ColorMapEntrySize + 7) / 8;
    const int64_t mapBytes = int64_t{h.ColorMapLength} * entryBytes;
    if (format == ifIndex8) {
      // The whole map is read, even past 256 entries or with an entry size that is not decoded, so
      // the pixel data starts right after it; a short file shortens the map.
      std::vector<uint8_t> map(static_cast<size_t>(std::min(mapBytes, BytesLeft(io, handle))));
      const int64_t got = ReadBytes(io, handle, map.data(), static_cast<int64_t>(map.size()));
      const int64_t entries = entryBytes ? std::min<int64_t>({h.ColorMapLength, 256, got / entryBytes}) : 0;
      for (int64_t e = 0; e < entries; ++e) {
        const uint8_t* m = map.data() + e * entryBytes;
        TColor32Rec& c = img.Palette[e];
        if (h.ColorMapEntrySize == 16) {
          const uint16_t v = Get16(m);
          c.B = static_cast<uint8_t>((v & 0x1F) << 3);
          c.G = static_cast<uint8_t>(((v >> 5) & 0x1F) << 3);
          // Five bits per channel scaled by 8: v = 0x7C00 gives R = 248, G = B = 0, and alpha 0
          // since the top bit is clear.
          c.R = static_cast<uint8_t>(((v >> 10) & 0x1F) << 3);
          c.A = (v & 0x8000) ? 255 : 0;
        } else if (h.ColorMapEntrySize == 24) {
          c = Color32(255, m[2], m[1], m[0]);
        } else if (h.ColorMapEntrySize == 32) {
          c = Color32(m[3], m[2], m[1], m[0]);
        }
      }
    } else {
      // A map before true-colour or grey pixels is not used, but the pixels start after it.
      io.Seek(handle, static_cast<int32_t>(std::min(mapBytes, BytesLeft(io, handle))), smFromCurrent);
    }
  }

  auto* bits = static_cast<uint8_t*>(img.Bits);
  const int64_t pixels = int64_t{img.Width} * img.Height;
  if (h.ImageType <= 3) {
    ReadBytes(io, handle, bits, img.Size);  // a short file leaves the rest zero
  } else {
    // Worst case is one raw packet per pixel; never more buffer than the file still holds.
    const int64_t want = std::min(pixels * (bpp + 1), BytesLeft(io, handle));
    std::vector<uint8_t> data(static_cast<size_t>(want));
    const int64_t got = ReadBytes(io, handle, data.data(), want);
    const int64_t used = DecodeRLE(data.data(), got, bits, pixels, bpp);
    // Hands back what the decoder did not use: 1000 bytes read and 900 used seek back 100, so
    // SkipTrailers starts right after the pixel data.
    io.Seek(handle, -static_cast<int32_t>(got - used), smFromCurrent);
  }

  // When Has16BitAlpha returns false only the format field changes to X1R5G5B5; the pixel bits
  // stay as read.
  if (format == ifA1R5G5B5 && !Has16BitAlpha(pixels, static_cast<const uint16_t*>(img.Bits)))
    img.Format = ifX1R5G5B5;
  SkipTrailers(io, handle);
  // Descriptors below 31 flip the rows; the 0x20, 0x21 and 0x28 that SaveImage writes are all
  // above that, so its files load without a flip.
  if (h.Desc < 31) FlipImage(img);
  return true;
}

bool TTargaFileFormat::SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) {
  TImageData img;
  bool mustBeFreed = false;
  const bool ok = MakeCompatible(images[static_cast<size_t>(index)], img, mustBeFreed);
  // Frees the converted copy on every return path when MakeCompatible made one; otherwise it holds
  // an empty record.
  ScopedImage owned(mustBeFreed ? img : TImageData{});
  if (!ok) return false;
  // The header holds 16-bit sizes.
  if (img.Width > 0xFFFF || img.Height > 0xFFFF) return false;
  const TImageFormatInfo& info = *FormatInfo(img.Format);
  const int32_t bpp = info.BytesPerPixel;
  const TIOFunctions io = GetIOFunctions();

  uint8_t hdr[kHeaderSize] = {};
  const bool palette = info.PaletteEntries > 0;
  hdr[1] = palette ? 1 : 0;
  // 1 indexed, 3 grey, 2 true colour, plus 8 when run-length encoding is on: an RLE true-colour
  // save writes type 10.
  hdr[2] = static_cast<uint8_t>((info.IsIndexed ? 1 : info.HasGrayChannel ? 3 : 2) + (FUseRLE != 0 ? 8 : 0));
  Put16(hdr + 5, static_cast<uint32_t>(info.PaletteEntries));
  // The map is written as 3-byte B, G, R entries, so its entry size is 24 bits and any palette
  // alpha is dropped.
  hdr[7] = palette ? 24 : 0;
  Put16(hdr + 12, static_cast<uint32_t>(img.Width));
  Put16(hdr + 14, static_cast<uint32_t>(img.Height));
  hdr[16] = static_cast<uint8_t>(8 * bpp);
  // 0x20 plus the alpha bit count in the low bits: 8 for A8R8G8B8, 1 for A1R5G5B5.
  hdr[17] = 0x20;
  if (img.Format == ifA8R8G8B8) hdr[17] += 8;
  if (img.Format == ifA1R5G5B5) hdr[17] += 1;
  if (!WriteBytes(io, handle, hdr, kHeaderSize)) return false;

  if (palette) {
    std::vector<uint8_t> map(static_cast<size_t>(info.PaletteEntries) * 3);
    for (int32_t e = 0; e < info.PaletteEntries; ++e) {
      map[e * 3] = img.Palette[e].B;
      map[e * 3 + 1] = img.Palette[e].G;
      map[e * 3 + 2] = img.Palette[e].R;
    }
    if (!WriteBytes(io, handle, map.data(), static_cast<int64_t>(map.size()))) return false;
  }

  const auto* bits = static_cast<const uint8_t*>(img.Bits);
  if (FUseRLE == 0) return WriteBytes(io, handle, bits, img.Size);
  // Lines go out in pieces, so the buffer never grows with the image.
  const int64_t lineBytes = int64_t{img.Width} * bpp;
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < img.Height; ++y) {
    // Each line is encoded on its own, so no packet crosses a line; the 64-bit lineBytes keeps the
    // row offset from overflowing int32.
    EncodeTargaRLELine(bits + y * lineBytes, img.Width, bpp, out);
    // Flushes once 65536 bytes have built up and after the last line; an image of height 0 writes
    // no pixel data.
    if (out.size() >= 65536 || y == img.Height - 1) {
      if (!WriteBytes(io, handle, out.data(), static_cast<int64_t>(out.size()))) return false;
      out.clear();
    }
  }
  return true;
}

// Grey is tested first, so grey with alpha goes to A8R8G8B8, since Gray8 holds no alpha.
void TTargaFileFormat::ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) {
  TImageFormat target;
  if (info.HasGrayChannel)
    target = info.HasAlphaChannel ? ifA8R8G8B8 : ifGray8;
  else if (info.IsIndexed)
    target = ifIndex8;
  else if (info.HasAlphaChannel)
    target = ifA8R8G8B8;
  else if (info.UsePixelFormat)
    target = ifA1R5G5B5;
  else
    target = ifR8G8B8;
  ConvertImage(image, target);
}

}  // namespace imaging
