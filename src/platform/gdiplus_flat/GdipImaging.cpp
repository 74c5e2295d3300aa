// Loads through the image library's codecs and the view of their pictures as surfaces.
#include "GdipImaging.h"

#include <cstring>
#include <new>

#include "GdipPixels.h"
#include "imaging/ImagingFormats.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

namespace gdip::detail {

// Loads encoded bytes through an image-library codec into a list of pictures, turning every load
// failure into a status, then lets those pictures be read as pixel surfaces, and saves a surface
// back through a codec into memory. LoadThrough fills a LoadedImages and empties it again on each
// failure. FlatLayoutOf and MakeFlatLayout find or force a format whose rows match a flat pixel
// format, so that SurfaceOf and WritePicture can read the rows in place. SaveThrough builds one
// picture, fills it by ConvertBlock and clears the codec's metadata items for saving once the save
// is attempted or throws.
GpStatus StatusOfLoadError(const std::string& message) {
  // The limit's own text (imaging/ImagingLimits.h), also when a load wraps it in its own.
  return message.find("than the limit of") != std::string::npos ? OutOfMemory : GenericError;
}

GpStatus LoadThrough(imaging::TImageFileFormat& codec, const Bytes& bytes, LoadedImages& out,
                     bool onlyFirst) {
  out.Clear();
  // The codec takes an int32_t length, so larger data is refused before any reading.
  if (bytes.size > size_t(INT32_MAX)) return OutOfMemory;
  try {
    imaging::OptionsScope scope;
    // A codec that reports success but yields no picture is treated as damaged data.
    if (!codec.LoadFromMemory(bytes.data.get(), int32_t(bytes.size), out.list, onlyFirst) || out.Empty()) {
      out.Clear();
      return GenericError;
    }
  } catch (const rtl::EOutOfMemory&) {
    out.Clear();
    return OutOfMemory;
  } catch (const std::bad_alloc&) {
    out.Clear();
    return OutOfMemory;
  } catch (const rtl::Exception& e) {
    // A message containing the limit's text, even inside a wrapping message, becomes OutOfMemory;
    // any other library error becomes GenericError.
    out.Clear();
    return StatusOfLoadError(e.Message());
  } catch (const std::exception&) {
    out.Clear();
    return GenericError;
  }
  // Each loaded picture is checked again: a width of 0 gives 0 row bytes, so FitsCap fails and the
  // whole load becomes OutOfMemory.
  for (const imaging::TImageData& i : out.list)
    if (!imaging::TestImage(i) || !FitsCap(int64_t(i.Width) * 4, i.Height)) {
      out.Clear();
      return OutOfMemory;
    }
  return Ok;
}

PixelFormat FlatLayoutOf(imaging::TImageFormat f) {
  switch (f) {
    case imaging::ifIndex8:
    // Grey rows are read as indices; PaletteOf supplies the grey table that gives them their
    // colour.
    case imaging::ifGray8:
      return PixelFormat8bppIndexed;
    case imaging::ifR5G6B5:
      return PixelFormat16bppRGB565;
    case imaging::ifX1R5G5B5:
      return PixelFormat16bppRGB555;
    case imaging::ifA1R5G5B5:
      return PixelFormat16bppARGB1555;
    case imaging::ifR8G8B8:
      return PixelFormat24bppRGB;
    case imaging::ifA8R8G8B8:
      return PixelFormat32bppARGB;
    case imaging::ifX8R8G8B8:
      return PixelFormat32bppRGB;
    default:
      return PixelFormatUndefined;
  }
}

GpStatus MakeFlatLayout(imaging::TImageData& image) {
  // Formats that already have a flat layout are left untouched.
  if (FlatLayoutOf(image.Format) != PixelFormatUndefined) return Ok;
  imaging::PImageFormatInfo info = imaging::FormatInfo(image.Format);
  try {
    // A format without alpha becomes 24-bit; a format with no known info becomes 32-bit ARGB.
    if (!imaging::ConvertImage(image,
                               info && !info->HasAlphaChannel ? imaging::ifR8G8B8 : imaging::ifA8R8G8B8))
      return GenericError;
  } catch (const std::bad_alloc&) {
    return OutOfMemory;
  } catch (const std::exception&) {
    return GenericError;
  }
  return Ok;
}

std::vector<ARGB> PaletteOf(const imaging::TImageData& image, int entries) {
  if (image.Format == imaging::ifGray8) return GrayPalette();
  std::vector<ARGB> out;
  if (!image.Palette) return out;
  out.reserve(size_t(entries));
  // With entries 16, only the first 16 colours are copied; any count above 256 stops at 256.
  for (int i = 0; i < entries && i < 256; ++i) out.push_back(image.Palette[i].Color);
  return out;
}

Surface SurfaceOf(const imaging::TImageData& image, const std::vector<ARGB>* palette) {
  PixelFormat f = FlatLayoutOf(image.Format);
  return Surface{image.Width,
                 image.Height,
                 f,
                 static_cast<uint8_t*>(image.Bits),
                 ptrdiff_t(image.Width) * (BitsPerPixel(f) / 8),
                 palette};
}

void WritePicture(const imaging::TImageData& image, const Surface& out) {
  // The surface only points at this palette, so it must outlive ConvertBlock.
  std::vector<ARGB> palette = PaletteOf(image);
  ConvertBlock(SurfaceOf(image, &palette), 0, 0, out, 0, 0, out.width, out.height);
}

bool ResolutionOf(const imaging::TMetadata& metadata, int index, double& dpiX, double& dpiY) {
  float x = 0, y = 0;
  // The negated comparisons also reject NaN sizes, not only zero or negative ones.
  if (!metadata.GetPhysicalPixelSize(imaging::ruDpi, x, y, false, index) || !(x > 0) || !(y > 0))
    return false;
  dpiX = x;
  dpiY = y;
  return true;
}

GpStatus SaveThrough(imaging::TImageFileFormat& codec, const Surface& s, imaging::TImageFormat f, double dpiX,
                     double dpiY, const std::function<void()>& options, std::vector<uint8_t>& out) {
  LoadedImages picture;
  picture.list.resize(1);
  imaging::TImageData& img = picture.list[0];
  imaging::TMetadata& meta = codec.Metadata();
  try {
    if (!imaging::NewImage(s.width, s.height, f, img)) return OutOfMemory;
    std::vector<ARGB> palette;
    if (f == imaging::ifIndex8 && s.palette) {
      // The table is copied into the picture and also kept locally, so the destination surface's
      // indices refer to the same colours.
      palette = *s.palette;
      for (size_t i = 0; i < palette.size() && i < 256; ++i) img.Palette[i].Color = palette[i];
    }
    ConvertBlock(s, 0, 0, SurfaceOf(img, &palette), 0, 0, s.width, s.height);
    imaging::OptionsScope scope;
    if (options) options();
    // The items for saving are the thread's: none of another save's go into this file.
    meta.ClearMetaItemsForSaving();
    if (dpiX > 0 && dpiY > 0) meta.SetPhysicalPixelSize(imaging::ruDpi, float(dpiX), float(dpiY), true, 0);
    rtl::TMemoryStream ms;
    const bool ok = codec.SaveToStream(ms, picture.list, true);
    // Cleared again after the save, so this file's dpi item does not carry into the thread's next
    // save.
    meta.ClearMetaItemsForSaving();
    if (!ok) return GenericError;
    const auto* p = static_cast<const uint8_t*>(ms.Memory());
    out.assign(p, p + ms.Size());
  } catch (const std::bad_alloc&) {
    // Cleared on exceptions too, for the same reason.
    meta.ClearMetaItemsForSaving();
    return OutOfMemory;
  } catch (const std::exception&) {
    meta.ClearMetaItemsForSaving();
    return GenericError;
  }
  return Ok;
}

}  // namespace gdip::detail
