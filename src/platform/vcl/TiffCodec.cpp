// TIFF pictures through the image library's TIFF codec: the first page read into a bitmap of 24
// bits, or 32 bits with alpha, and a bitmap written as one page.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "Codecs.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingFormats.h"
#include "imaging/ImagingInit.h"
#include "imaging/ImagingTiff.h"
#include "rtl/Memory.h"

namespace vcl::codec {

namespace {

[[noreturn]] void Invalid(const std::string& why) {
  // The codec's own reason, without what the library's load wrapped around it.
  const std::string wrap = std::string(" ") + imaging::SExceptionMessage + ": ";
  const size_t at = why.rfind(wrap);
  std::string text = at == std::string::npos ? why : why.substr(at + wrap.size());
  if (!text.empty()) text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
  throw EInvalidGraphic("TIFF image is not valid: " + text);
}

imaging::TTiffFileFormat& Codec() {
  if (!imaging::ImagingInitialized()) imaging::InitializeImaging();
  return *imaging::FindImageFileFormatByClass<imaging::TTiffFileFormat>();
}

struct Loaded {
  imaging::TDynImageDataArray images;
  ~Loaded() { imaging::FreeImagesInArray(images); }
};

// Shown as a viewer shows the page: libtiff's RGBA reader turns a page by flips only.
void Orient(imaging::TImageData& image, uint16_t orientation) {
  if (orientation == 2 || orientation == 3 || orientation == 6 || orientation == 7)
    imaging::MirrorImage(image);
  if (orientation == 3 || orientation == 4 || orientation == 7 || orientation == 8) imaging::FlipImage(image);
}

bool Opaque(const imaging::TImageData& image) {
  const auto* p = static_cast<const uint8_t*>(image.Bits);
  for (int64_t i = 3, n = int64_t(image.Width) * image.Height * 4; i < n; i += 4)
    if (p[i] != 255) return false;
  return true;
}

// 32-bit pixels packed into 24-bit rows inside the same memory: each row starts no later than
// its 32-bit form did, so moving front to back overwrites only pixels already moved.
void PackTo24(imaging::TImageData& image) {
  auto* bits = static_cast<uint8_t*>(image.Bits);
  const size_t w = size_t(image.Width), stride = size_t(BytesPerScanLine(image.Width, 24));
  for (size_t y = 0; y < size_t(image.Height); ++y) {
    const uint8_t* src = bits + y * w * 4;
    uint8_t* dst = bits + y * stride;
    for (size_t x = 0; x < w; ++x) std::memmove(dst + x * 3, src + x * 4, 3);
    std::memset(dst + w * 3, 0, stride - w * 3);
  }
}

// A page of a packed or bit format (a 1-bit page) as 24 bits, or 32 with alpha: what the row
// converter cannot take a row at a time.
void Unpack(imaging::TImageData& image) {
  imaging::TImageFormatInfo info;
  imaging::GetImageFormatInfo(image.Format, info);
  if ((info.IsSpecial || info.BytesPerPixel == 0) &&
      !imaging::ConvertImage(image, info.HasAlphaChannel ? imaging::ifA8R8G8B8 : imaging::ifR8G8B8))
    Invalid("the picture could not be converted");
}

// The page into the bitmap: its memory taken over where its rows already are a bitmap's,
// otherwise converted row by row.
void TakeInto(imaging::TImageData& image, TBitmap& out) {
  imaging::TImageFormatInfo info;
  imaging::GetImageFormatInfo(image.Format, info);
  bool alpha = info.HasAlphaChannel && !info.IsIndexed;
  const size_t w = size_t(image.Width), h = size_t(image.Height);
  size_t rowBytes = w * size_t(info.BytesPerPixel);
  // Pages read through libtiff's RGBA reader come as 32 bits whatever they hold.
  if (image.Format == imaging::ifA8R8G8B8 && Opaque(image)) {
    PackTo24(image);
    image.Format = imaging::ifR8G8B8;
    rowBytes = size_t(BytesPerScanLine(image.Width, 24));
    alpha = false;
  }
  const imaging::TImageFormat target = alpha ? imaging::ifA8R8G8B8 : imaging::ifR8G8B8;
  TBitmap fresh;
  fresh.SetPixelFormat(alpha ? pf32bit : pf24bit);
  if (alpha) fresh.SetAlphaFormat(afDefined);
  const size_t stride = size_t(BytesPerScanLine(image.Width, alpha ? 32 : 24));
  if (image.Format == target && rowBytes == stride && rtl::BlockCapacity(image.Bits) >= stride * h) {
    fresh.AdoptPixels(image.Width, image.Height, static_cast<uint8_t*>(image.Bits));
    image.Bits = nullptr;
    image.Size = 0;
  } else {
    fresh.SetSize(image.Width, image.Height);
    const auto* bits = static_cast<const uint8_t*>(image.Bits);
    imaging::TImageFormatInfo to;
    imaging::GetImageFormatInfo(target, to);
    for (size_t y = 0; y < h; ++y) {
      if (image.Format == target)
        std::memcpy(fresh.ScanLine(int(y)), bits + y * rowBytes, w * size_t(to.BytesPerPixel));
      else
        imaging::ConvertPixels(image.Width, bits + y * rowBytes, fresh.ScanLine(int(y)), &info, &to,
                               image.Palette, nullptr);
    }
    imaging::FreeImage(image);
  }
  out.TakeOver(fresh);
}

}  // namespace

void DecodeTiff(const uint8_t* data, size_t size, TBitmap& out) {
  if (size == 0) Invalid("no data");
  if (size > size_t(INT32_MAX)) Invalid("the file is larger than 2 GB");
  imaging::TTiffFileFormat& codec = Codec();
  Loaded loaded;
  imaging::TImageFileHeader header;
  try {
    imaging::OptionsScope scope;
    if (!codec.LoadHeaderFromMemory(data, int32_t(size), header, 0) ||
        !codec.LoadFromMemory(const_cast<uint8_t*>(data), int32_t(size), loaded.images, true) ||
        loaded.images.empty())
      Invalid("the file cannot be read");
  } catch (const rtl::Exception& e) {
    if (dynamic_cast<const EInvalidGraphic*>(&e)) throw;
    Invalid(e.Message());
  }
  imaging::TImageData& page = loaded.images.front();
  Unpack(page);
  Orient(page, header.Orientation);
  TakeInto(page, out);
}

std::vector<uint8_t> EncodeTiff(const TBitmap& bitmap) {
  if (bitmap.Empty()) throw EInvalidGraphic("Cannot save an empty TIFF image");
  Codec();
  const int w = bitmap.Width();
  const bool alpha = HasTranslucentPixels(bitmap);
  const bool premultiplied = bitmap.AlphaFormat() == afPremultiplied;
  std::vector<uint32_t> pixels(static_cast<size_t>(w));
  // Rows in the library's layout (blue first), alpha unmultiplied.
  auto row = [&](int32_t y, uint8_t* line) {
    bitmap.ReadPixels(y, 0, w, pixels.data());
    for (int x = 0; x < w; ++x) {
      const uint32_t c = pixels[size_t(x)], a = c >> 24;
      uint8_t* p = line + size_t(x) * (alpha ? 4 : 3);
      for (int k = 0; k < 3; ++k) {
        uint32_t v = (c >> (8 * k)) & 0xFF;
        if (alpha && premultiplied) v = a ? std::min<uint32_t>(255, (v * 255 + a / 2) / a) : 0;
        p[k] = uint8_t(v);
      }
      if (alpha) p[3] = uint8_t(a);
    }
  };
  try {
    return imaging::SaveTiffPage(w, bitmap.Height(), alpha ? imaging::ifA8R8G8B8 : imaging::ifR8G8B8, 1, 0, 0,
                                 row);
  } catch (const rtl::Exception& e) {
    throw EInvalidGraphic("TIFF image could not be written: " + e.Message());
  }
}

}  // namespace vcl::codec
