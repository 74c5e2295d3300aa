/*
 * Implements the core operations on image records: creating, checking, cloning and freeing them,
 * converting pixel formats, resizing, editing rectangles, reading and writing single pixels, and
 * palette helpers. Every operation asks FormatInfo for a format's pixel-buffer size, bytes per
 * pixel, palette length and pixel accessors. Most operations begin with TestImage, so an invalid
 * record gives false instead of being dereferenced. Failures inside a try block leave through
 * UpdateExceptMessage or RaiseImaging, which add context to the message. Rectangle edits clip
 * their bounds first and use SpecialGuard to edit special formats in the default format.
 */
#include "imaging/Imaging.h"

#include <cstdlib>
#include <cstring>

#include "imaging/ImagingFormats.h"
#include "imaging/ImagingInternal.h"
#include "imaging/ImagingUtility.h"
#include "rtl/Format.h"

namespace imaging {

// ------------------------------------------------------------------ failure styles

TCoreOptions& CoreOptions() {
  // thread_local gives each thread its own options record, built on its first call.
  thread_local TCoreOptions o;
  return o;
}

// With no pending exception the own text is returned alone; otherwise it reads own + " " +
// SExceptionMessage + ": " + the pending message.
std::string ComposeMessage(const std::string& own, std::exception_ptr current) {
  if (!current) return own;
  return own + " " + SExceptionMessage + ": " + rtl::ExceptionMessage(current);
}

// Must run inside a catch handler, since the bare throw rethrows the active exception. An
// rtl::Exception is extended in place and rethrown with its own type, bad_alloc becomes
// EOutOfMemory, and another std::exception becomes rtl::Exception. Anything no handler matches
// propagates unchanged.
void RethrowWithMessage(const std::string& own) {
  auto sep = [&](const std::string& old) { return own + " " + SExceptionMessage + ": " + old; };
  try {
    throw;
  } catch (rtl::Exception& e) {
    e.SetMessage(sep(e.Message()));
    throw;
  } catch (const std::bad_alloc&) {
    throw rtl::EOutOfMemory(sep("Out of memory"));
  } catch (const std::exception& e) {
    throw rtl::Exception(sep(e.what()));
  }
}

// ------------------------------------------------------------------ creation, test and release

void InitImage(TImageData& image) { image = TImageData{}; }

// A record is valid only if its format is known and has a size function, Size is positive and
// equals the computed size for Width×Height, Bits is set, and a palette exists where the format
// uses one. Exceptions from the lookup or size function become false.
bool TestImage(const TImageData& image) {
  try {
    PImageFormatInfo info = FormatInfo(image.Format);
    if (!info || !info->GetPixelsSize) return false;
    // Size <= 0 also rejects the non-positive sizes GetPixelsSize reports for dimensions it
    // refuses.
    if (image.Size <= 0 || image.Size != info->GetPixelsSize(image.Format, image.Width, image.Height))
      return false;
    // Valid images always have their buffers; a record without them would be dereferenced.
    if (!image.Bits) return false;
    // Formats without palette entries do not require Palette.
    if (info->PaletteEntries > 0 && !image.Palette) return false;
    return true;
  } catch (...) {
    return false;
  }
}

// Buffers are released only for a record that passes TestImage; any other record is just zeroed.
void FreeImage(TImageData& image) {
  if (TestImage(image)) {
    FreeMemNil(image.Bits);
    FreeMemNil(image.Palette);
  }
  // Runs in both cases, so the record is always empty afterwards.
  InitImage(image);
}

void FreeImagesInArray(TDynImageDataArray& images) {
  if (images.empty()) return;
  for (TImageData& i : images) FreeImage(i);
  images.clear();
}

// An empty array counts as invalid; otherwise every element must pass.
bool TestImagesInArray(const TDynImageDataArray& images) {
  if (images.empty()) return false;
  for (const TImageData& i : images)
    if (!TestImage(i)) return false;
  return true;
}

namespace {
// Shared body of NewImage and NewImageUncleared. The clear flag picks AllocMem or
// AllocMemUncleared for the pixels; the palette always uses AllocMem. Any previous content of
// image is freed first.
bool CreateImage(int32_t width, int32_t height, TImageFormat format, TImageData& image, bool clear) {
  RTL_ASSERT(width > 0 && height > 0, "Width and height must be positive");
  RTL_ASSERT(IsImageFormatValid(format), "Invalid image format");
  FreeImage(image);
  // Resolved after the validity assert, because FormatInfo needs a concrete format.
  if (format == ifDefault) format = DefaultImageFormat;
  PImageFormatInfo info = FormatInfo(format);
  try {
    // CheckDimensions may throw; the handler below then releases what was allocated.
    info->CheckDimensions(format, width, height);
    const int32_t size = info->GetPixelsSize(format, width, height);
    if (size <= 0) return false;  // refused above the 32-bit limit
    image.Width = width;
    image.Height = height;
    image.Format = format;
    image.Size = size;
    image.Bits = clear ? AllocMem(static_cast<size_t>(size)) : AllocMemUncleared(static_cast<size_t>(size));
    if (info->PaletteEntries > 0)
      image.Palette = static_cast<TColor32Rec*>(
          AllocMem(sizeof(TColor32Rec) * static_cast<size_t>(info->PaletteEntries)));
    // The assembled record is checked once more, and that check's result is returned.
    return TestImage(image);
  } catch (...) {
    // Partial allocations are freed and the record zeroed before the parameters are added to the
    // exception message.
    FreeMemNil(image.Bits);
    FreeMemNil(image.Palette);
    InitImage(image);
    UpdateExceptMessage("Error while creating image data with params: Width=%d Height=%d Format=%s.", width,
                        height, GetFormatName(format));
  }
}
}  // namespace

bool NewImage(int32_t width, int32_t height, TImageFormat format, TImageData& image) {
  return CreateImage(width, height, format, image, true);
}

bool NewImageUncleared(int32_t width, int32_t height, TImageFormat format, TImageData& image) {
  return CreateImage(width, height, format, image, false);
}

// Copies pixels and palette into freshly allocated buffers. The new buffers are assigned to clone
// only after every allocation and copy has succeeded.
bool CloneImage(const TImageData& image, TImageData& clone) {
  if (!TestImage(image)) return false;
  // The local copy keeps the source fields readable after clone, which may be the same record, is
  // reset.
  const TImageData src = image;  // clone may be the very record
  try {
    // When clone shares the source's Bits, it is only zeroed, so the buffers being copied are not
    // freed.
    if (TestImage(clone) && clone.Bits != src.Bits)
      FreeImage(clone);
    else
      InitImage(clone);
    PImageFormatInfo info = FormatInfo(src.Format);
    TImageData c;
    c.Width = src.Width;
    c.Height = src.Height;
    c.Format = src.Format;
    c.Size = src.Size;
    c.Bits = AllocMemUncleared(static_cast<size_t>(src.Size));
    try {
      if (info->PaletteEntries > 0) {
        c.Palette = static_cast<TColor32Rec*>(
            AllocMem(sizeof(TColor32Rec) * static_cast<size_t>(info->PaletteEntries)));
        std::memcpy(c.Palette, src.Palette, sizeof(TColor32Rec) * static_cast<size_t>(info->PaletteEntries));
      }
    } catch (...) {
      // If the palette allocation throws, the new pixel buffer is freed before rethrowing, so c
      // leaves nothing allocated.
      FreeMemNil(c.Bits);
      throw;
    }
    std::memcpy(c.Bits, src.Bits, static_cast<size_t>(src.Size));
    clone = c;
    return true;
  } catch (...) {
    UpdateExceptMessage("Error while cloning image. %s", ImageToStr(src));
  }
}

bool GetImageFormatInfo(TImageFormat format, TImageFormatInfo& info) {
  // The record is reset first, so an unknown format leaves the caller an empty info.
  info = TImageFormatInfo{};
  PImageFormatInfo p = FormatInfo(format);
  if (!p) return false;
  info = *p;
  return true;
}

std::string GetFormatName(TImageFormat format) {
  PImageFormatInfo p = FormatInfo(format);
  return p ? p->Name : "Unknown and unsupported format";
}

std::string ImageToStr(const TImageData& image) {
  if (!TestImage(image))
    return rtl::Format("Access violation encountered when getting info on image at address %p.",
                       static_cast<const void*>(&image));
  // Sizes above 8192 bytes are shown in KiB using integer division. For example, 8192 prints as
  // "8192 B", while 10000 becomes 10000/1024 = 9 KiB.
  const bool kib = image.Size > 8192;
  const double size = kib ? static_cast<double>(image.Size / 1024) : static_cast<double>(image.Size);
  return rtl::Format(
      "Image @%p info: Width = %dpx, Height = %dpx, Format = %s, Size = %.0n %s, Bits @%p, Palette @%p.",
      static_cast<const void*>(&image), image.Width, image.Height, GetFormatName(image.Format), size,
      kib ? "KiB" : "B", static_cast<const void*>(image.Bits), static_cast<const void*>(image.Palette));
}

// ------------------------------------------------------------------ whole-image operations

bool ConvertImage(TImageData& image, TImageFormat destFormat) {
  RTL_ASSERT(IsImageFormatValid(destFormat), "Invalid destination format");
  if (!TestImage(image)) return false;
  if (destFormat == ifDefault) destFormat = DefaultImageFormat;
  PImageFormatInfo si = FormatInfo(image.Format), di = FormatInfo(destFormat);
  // The same info entry means the same format, so there is nothing to convert.
  if (si == di) return true;
  try {
    // For the format that differs only in red/blue order, channels 2 (red) and 0 (blue) are
    // swapped in place and the record is relabelled.
    if (si->RBSwapFormat == destFormat) {
      bool r = SwapChannels(image, 2, 0);
      image.Format = destFormat;
      return r;
    }
    const TImageFormat old = image.Format;
    // Ordinary formats are converted into fresh buffers that replace the old ones. Special formats
    // go through ConvertSpecial, which updates the record itself.
    if (!si->IsSpecial && !di->IsSpecial) {
      const int32_t size = di->GetPixelsSize(destFormat, image.Width, image.Height);
      if (size <= 0) throw EImagingError("Image too large for the destination format");
      void* bits = AllocMemUncleared(static_cast<size_t>(size));
      TColor32Rec* pal = nullptr;
      try {
        if (di->PaletteEntries > 0)
          pal = static_cast<TColor32Rec*>(
              AllocMem(sizeof(TColor32Rec) * static_cast<size_t>(di->PaletteEntries)));
        // The pixel count is computed in 64 bits; for example, 50000×50000 = 2.5e9 would overflow
        // int32.
        ConvertPixels(static_cast<int64_t>(image.Width) * image.Height, image.Bits, bits, si, di,
                      image.Palette, pal);
      } catch (...) {
        // On failure only the new buffers are freed, so the image keeps its old format and data.
        FreeMemNil(bits);
        FreeMemNil(pal);
        throw;
      }
      FreeMemNil(image.Bits);
      FreeMemNil(image.Palette);
      image.Bits = bits;
      image.Palette = pal;
      image.Format = destFormat;
      image.Size = size;
    } else {
      ConvertSpecial(image, si, di);
    }
    // Guards the ConvertSpecial path, which must have relabelled the record.
    RTL_ASSERT(image.Format != old, "Conversion did not change the format");
    return true;
  } catch (...) {
    UpdateExceptMessage("Error while converting image to format \"%s\". %s", GetFormatName(destFormat),
                        ImageToStr(image));
  }
}

// Returns false when the size is unchanged. Otherwise it stretches the whole image into a new one
// of the same format and moves those buffers into image. The old palette pointer is kept and the
// new, all-zero palette is freed.
bool ResizeImage(TImageData& image, int32_t newWidth, int32_t newHeight, TResizeFilter filter) {
  RTL_ASSERT(newWidth > 0 && newHeight > 0, "New width or height is zero.");
  if (!TestImage(image)) return false;
  if (image.Width == newWidth && image.Height == newHeight) return false;
  try {
    // ScopedImage frees the new image if anything throws before release.
    ScopedImage result;
    if (!NewImage(newWidth, newHeight, image.Format, *result))
      throw EImagingError("Cannot create the resized image");
    StretchImageRect(image, 0, 0, image.Width, image.Height, *result, 0, 0, result->Width, result->Height,
                     filter);
    // release hands over the buffers, so the scope no longer frees them.
    TImageData r = result.release();
    if (image.Palette) {
      FreeMemNil(r.Palette);
      r.Palette = image.Palette;
    }
    FreeMemNil(image.Bits);
    image = r;
    return true;
  } catch (...) {
    UpdateExceptMessage("Error while resizing image.  %s", ImageToStr(image));
  }
}

// Unlike ResizeImage, an invalid source throws instead of returning false. Each fitted dimension
// is raised to at least 1 to satisfy NewImage's positive-size assert. The palette is copied before
// stretching so indexed pixels keep their meaning.
bool ResizeImageToFit(const TImageData& src, int32_t fitWidth, int32_t fitHeight, TResizeFilter filter,
                      TImageData& dest) {
  if (!TestImage(src)) throw EImagingError("Invalid input image.");
  TSize size = ScaleSizeToFit(TSize{src.Width, src.Height}, TSize{fitWidth, fitHeight});
  if (!NewImage(std::max(size.cx, 1), std::max(size.cy, 1), src.Format, dest)) return false;
  PImageFormatInfo info = FormatInfo(src.Format);
  if (info->PaletteEntries > 0) CopyPalette(src.Palette, dest.Palette, 0, 0, info->PaletteEntries);
  return StretchImageRect(src, 0, 0, src.Width, src.Height, dest, 0, 0, dest.Width, dest.Height, filter);
}

// ------------------------------------------------------------------ rectangles

namespace {
// Converts a special image to the default format for editing and back when the scope ends.
class SpecialGuard {
public:
  // Remembers the original format and, for a special format, converts the image to
  // DefaultImageFormat so the byte-wise edits below apply. Finish is called explicitly on success
  // so a failed conversion back reaches the caller's handler. On the exception path the destructor
  // retries and swallows errors. Clearing FSpecial keeps the conversion back to at most once.
  explicit SpecialGuard(TImageData& image) : FImage(image), FFormat(image.Format) {
    FSpecial = FormatInfo(image.Format)->IsSpecial;
    if (FSpecial) ConvertImage(image, DefaultImageFormat);
  }
  void Finish() {
    if (FSpecial) ConvertImage(FImage, FFormat);
    FSpecial = false;
  }
  ~SpecialGuard() {
    try {
      Finish();
    } catch (...) {
    }
  }

private:
  TImageData& FImage;
  TImageFormat FFormat;
  bool FSpecial;
};

// Rows are packed with no padding and the offset is computed in 64 bits. For example, with Width
// 100 and bpp 4, the pixel (3,2) lies at (2×100+3)×4 = 812.
inline uint8_t* PixelAt(const TImageData& img, int32_t x, int32_t y, int32_t bpp) {
  return static_cast<uint8_t*>(img.Bits) + (static_cast<int64_t>(y) * img.Width + x) * bpp;
}
}  // namespace

// Clips against both images; a rectangle that clips to nothing still returns true. A source in
// another format is cloned and converted into temp first.
bool CopyImageRect(const TImageData& src, int32_t srcX, int32_t srcY, int32_t width, int32_t height,
                   TImageData& dst, int32_t dstX, int32_t dstY) {
  if (!TestImage(src) || !TestImage(dst)) return false;
  try {
    ClipCopyBounds(srcX, srcY, width, height, dstX, dstY, src.Width, src.Height,
                   Rect(0, 0, dst.Width, dst.Height));
    if (width > 0 && height > 0) {
      SpecialGuard guard(dst);
      ScopedImage temp;
      const TImageData* from = &src;
      if (src.Format != dst.Format) {
        CloneImage(src, *temp);
        ConvertImage(*temp, dst.Format);
        from = &temp.get();
      }
      // Read after the guard, so this is the byte width of the format actually being edited.
      const int32_t bpp = FormatInfo(dst.Format)->BytesPerPixel;
      // memmove tolerates source and destination overlapping within a row when both are the same
      // image.
      for (int32_t y = 0; y < height; ++y)
        std::memmove(PixelAt(dst, dstX, dstY + y, bpp), PixelAt(*from, srcX, srcY + y, bpp),
                     static_cast<size_t>(width) * bpp);
      guard.Finish();
    }
    return true;
  } catch (...) {
    RaiseImaging("Error while copying rect from image %s to image %s.", ImageToStr(src), ImageToStr(dst));
  }
}

// fillColor must hold bpp bytes in the edited format, which is the default format when the image's
// own format is special.
bool FillImageRect(TImageData& image, int32_t x, int32_t y, int32_t width, int32_t height,
                   const void* fillColor) {
  RTL_ASSERT(fillColor != nullptr, "Fill colour expected");
  if (!TestImage(image)) return false;
  try {
    ClipRectBounds(x, y, width, height, Rect(0, 0, image.Width, image.Height));
    if (width > 0 && height > 0) {
      SpecialGuard guard(image);
      const int32_t bpp = FormatInfo(image.Format)->BytesPerPixel;
      for (int32_t j = 0; j < height; ++j) {
        uint8_t* row = PixelAt(image, x, y + j, bpp);
        // The fill helpers take a byte count, not a pixel count.
        const int32_t bytes = width * bpp;
        // Widths of 1, 2 and 4 bytes use the fill helpers with the value read through memcpy.
        // Other widths, such as 3 or 8 bytes, copy the colour pixel by pixel.
        switch (bpp) {
          case 1:
            FillMemoryByte(row, bytes, *static_cast<const uint8_t*>(fillColor));
            break;
          case 2: {
            uint16_t v;
            std::memcpy(&v, fillColor, 2);
            FillMemoryWord(row, bytes, v);
            break;
          }
          case 4: {
            uint32_t v;
            std::memcpy(&v, fillColor, 4);
            FillMemoryLongWord(row, bytes, v);
            break;
          }
          default:
            for (int32_t i = 0; i < width; ++i)
              std::memcpy(row + i * bpp, fillColor, static_cast<size_t>(bpp));
        }
      }
      guard.Finish();
    }
    return true;
  } catch (...) {
    RaiseImaging("Error while filling rectangle X:%d Y:%d W:%d H:%d in image %s", x, y, width, height,
                 ImageToStr(image));
  }
}

// Pixels are compared byte for byte against oldColor, in the same edited format as FillImageRect
// uses.
bool ReplaceColor(TImageData& image, int32_t x, int32_t y, int32_t width, int32_t height,
                  const void* oldColor, const void* newColor) {
  RTL_ASSERT(oldColor != nullptr && newColor != nullptr, "Colours expected");
  if (!TestImage(image)) return false;
  try {
    ClipRectBounds(x, y, width, height, Rect(0, 0, image.Width, image.Height));
    if (width > 0 && height > 0) {
      SpecialGuard guard(image);
      const int32_t bpp = FormatInfo(image.Format)->BytesPerPixel;
      for (int32_t j = 0; j < height; ++j) {
        uint8_t* row = PixelAt(image, x, y + j, bpp);
        for (int32_t i = 0; i < width; ++i)
          if (std::memcmp(row + i * bpp, oldColor, static_cast<size_t>(bpp)) == 0)
            std::memcpy(row + i * bpp, newColor, static_cast<size_t>(bpp));
      }
      guard.Finish();
    }
    return true;
  } catch (...) {
    RaiseImaging("Error while replacing colors in rectangle X:%d Y:%d W:%d H:%d of image %s", x, y, width,
                 height, ImageToStr(image));
  }
}

bool StretchImageRect(const TImageData& src, int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight,
                      TImageData& dst, int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight,
                      TResizeFilter filter) {
  if (!TestImage(src) || !TestImage(dst)) return false;
  try {
    ClipStretchBounds(srcX, srcY, srcWidth, srcHeight, dstX, dstY, dstWidth, dstHeight, src.Width, src.Height,
                      Rect(0, 0, dst.Width, dst.Height));
    // Equal sizes skip resampling; this test precedes the emptiness check, so empty equal-sized
    // rectangles return CopyImageRect's true.
    if (srcWidth == dstWidth && srcHeight == dstHeight)
      return CopyImageRect(src, srcX, srcY, srcWidth, srcHeight, dst, dstX, dstY);
    // An unequal but empty clipped result reports false.
    if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return false;
    SpecialGuard guard(dst);
    ScopedImage temp;
    const TImageData* from = &src;
    if (src.Format != dst.Format) {
      CloneImage(src, *temp);
      ConvertImage(*temp, dst.Format);
      from = &temp.get();
    }
    // Interpolating palette indices would produce unrelated entries, so indexed targets always use
    // nearest sampling.
    if (FormatInfo(dst.Format)->IsIndexed) filter = rfNearest;
    if (filter == rfNearest) {
      StretchNearest(*from, srcX, srcY, srcWidth, srcHeight, dst, dstX, dstY, dstWidth, dstHeight);
    } else {
      // Bilinear maps to linear, bicubic to Catmull-Rom, and any other filter to Lanczos.
      const TSamplingKernel k = filter == rfBilinear  ? skLinear
                                : filter == rfBicubic ? skCatmullRom
                                                      : skLanczos;
      StretchResample(*from, srcX, srcY, srcWidth, srcHeight, dst, dstX, dstY, dstWidth, dstHeight, k, false);
    }
    guard.Finish();
    return true;
  } catch (...) {
    RaiseImaging("Error while stretching rect from image %s to image %s.", ImageToStr(src), ImageToStr(dst));
  }
}

// ------------------------------------------------------------------ single pixels

TColor32Rec GetImagePixel32(const TImageData& image, int32_t x, int32_t y) {
  // No TestImage and no bounds check: the caller must pass a valid image and coordinates inside
  // it.
  PImageFormatInfo i = FormatInfo(image.Format);
  return i->GetPixel32(PixelAt(image, x, y, i->BytesPerPixel), i, image.Palette);
}
void SetImagePixel32(TImageData& image, int32_t x, int32_t y, const TColor32Rec& color) {
  PImageFormatInfo i = FormatInfo(image.Format);
  i->SetPixel32(PixelAt(image, x, y, i->BytesPerPixel), i, image.Palette, color);
}
TColorFPRec GetImagePixelFP(const TImageData& image, int32_t x, int32_t y) {
  PImageFormatInfo i = FormatInfo(image.Format);
  return i->GetPixelFP(PixelAt(image, x, y, i->BytesPerPixel), i, image.Palette);
}
void SetImagePixelFP(TImageData& image, int32_t x, int32_t y, const TColorFPRec& color) {
  PImageFormatInfo i = FormatInfo(image.Format);
  i->SetPixelFP(PixelAt(image, x, y, i->BytesPerPixel), i, image.Palette, color);
}

// ------------------------------------------------------------------ palettes

void CopyPalette(const TColor32Rec* src, TColor32Rec* dst, int32_t srcIdx, int32_t dstIdx, int32_t count) {
  RTL_ASSERT(src != nullptr && dst != nullptr, "Palettes expected");
  RTL_ASSERT(srcIdx >= 0 && dstIdx >= 0 && count >= 0, "Negative palette index or count");
  // memmove allows overlapping ranges within one palette; count is not checked against either
  // palette's length.
  std::memmove(dst + dstIdx, src + srcIdx, static_cast<size_t>(count) * sizeof(TColor32Rec));
}

// An exact match on the packed Color wins first. Otherwise the entry with the smallest summed RGBA
// difference wins, and the loop abandons a candidate once its partial sum reaches the best so far.
int32_t FindColor(const TColor32Rec* palette, int32_t entries, TColor32Rec color) {
  if (entries <= 0 || !palette) return -1;
  for (int32_t i = 0; i < entries; ++i)
    if (palette[i].Color == color.Color) return i;
  // 1020 is 4×255, the largest possible difference, so an entry differing that much is never
  // chosen. With entry (12,20,25,255) and colour (10,20,30,255), the difference is 2+0+5+0 = 7.
  // Because of >=, ties keep the earlier entry.
  int32_t best = 1020, index = -1;
  for (int32_t i = 0; i < entries; ++i) {
    const TColor32Rec& p = palette[i];
    int32_t d = std::abs(p.R - color.R);
    if (d >= best) continue;
    d += std::abs(p.G - color.G);
    if (d >= best) continue;
    d += std::abs(p.B - color.B);
    if (d >= best) continue;
    d += std::abs(p.A - color.A);
    if (d >= best) continue;
    best = d;
    index = i;
  }
  return index;
}

void FillGrayscalePalette(TColor32Rec* palette, int32_t entries) {
  RTL_ASSERT(palette != nullptr, "Palette expected");
  for (int32_t i = 0; i < entries; ++i) {
    // Index i becomes the gray level; the uint8_t cast makes entries beyond 256 repeat from 0.
    palette[i].B = palette[i].G = palette[i].R = static_cast<uint8_t>(i);
    palette[i].A = 255;
  }
}

// Each index is split into red, green and blue bit fields, with blue lowest.
void FillCustomPalette(TColor32Rec* palette, int32_t entries, uint8_t rBits, uint8_t gBits, uint8_t bBits,
                       uint8_t alpha) {
  RTL_ASSERT(palette != nullptr, "Palette expected");
  if (entries <= 0) return;
  // Entries beyond 2^(rBits+gBits+bBits) stay zeroed by this memset.
  std::memset(palette, 0, static_cast<size_t>(entries) * sizeof(TColor32Rec));
  const int total = rBits + gBits + bBits;
  // For totals of 31 or more the shift is skipped and every entry is filled.
  const int64_t count = total >= 31 ? entries : std::min<int64_t>(entries, int64_t{1} << total);
  // Scales a field of the given width to 0..255. For example, with 3-3-2 bits, index 174 = 101 011
  // 10 gives R=5×255/7=182, G=3×255/7=109 and B=2×255/3=170.
  auto comp = [](int64_t v, int bits) -> uint8_t {
    if (bits == 0) return 0;
    int64_t max = (int64_t{1} << bits) - 1;
    return static_cast<uint8_t>((v & max) * 255 / max);
  };
  for (int64_t i = 0; i < count; ++i) {
    palette[i].B = comp(i, bBits);
    palette[i].G = comp(i >> bBits, gBits);
    palette[i].R = comp(i >> (gBits + bBits), rBits);
    palette[i].A = alpha;
  }
}

void SwapChannelsOfPalette(TColor32Rec* palette, int32_t entries, int32_t chanA, int32_t chanB) {
  RTL_ASSERT(palette != nullptr, "Palette expected");
  RTL_ASSERT(chanA >= 0 && chanA < 4 && chanB >= 0 && chanB < 4, "Channel index out of range");
  // Channel numbers index Channels, where 0 is blue, 1 green, 2 red and 3 alpha.
  for (int32_t i = 0; i < entries; ++i) std::swap(palette[i].Channels[chanA], palette[i].Channels[chanB]);
}

}  // namespace imaging
