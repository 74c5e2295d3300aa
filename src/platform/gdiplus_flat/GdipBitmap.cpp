// Bitmaps made in memory, pixel access, locking, clones of areas, turns and thumbnails.
#include <cmath>
#include <cstring>

#include "GdipGuard.h"
#include "GdipPixels.h"

namespace gdip {

using namespace detail;

namespace {

// Written into BitmapData::Reserved by LockBits and compared by UnlockBits, which answers
// WrongState for a record that does not carry it; UnlockBits then zeroes it, so the same record
// cannot unlock twice.
constexpr uintptr_t kLockToken = 0x6C6F636B;  // marks a BitmapData handed out by LockBits

// Formats of the interface that bitmaps here cannot hold.
bool IsKnownUnsupported(PixelFormat f) {
  // Lets CheckFormat tell formats of the interface that these bitmaps refuse (NotImplemented)
  // apart from values that are no known format (InvalidParameter).
  return f == PixelFormat16bppGrayScale || f == PixelFormat48bppRGB || f == PixelFormat64bppARGB ||
         f == PixelFormat64bppPARGB || f == PixelFormat32bppCMYK;
}

// Ok for a format IsSupportedFormat accepts; otherwise NotImplemented for the five formats listed
// above and InvalidParameter for any other value.
GpStatus CheckFormat(PixelFormat f) {
  if (IsSupportedFormat(f)) return Ok;
  return IsKnownUnsupported(f) ? NotImplemented : InvalidParameter;
}

// True when the w-by-h rectangle at (x, y) is non-empty and wholly inside the image. The sums are
// made in 64 bits so a large x cannot wrap; for a 100-pixel-wide image x = 99, w = 1 passes but x
// = 99, w = 2 fails.
bool InsideImage(const GpImage& image, int x, int y, int w, int h) {
  return w > 0 && h > 0 && x >= 0 && y >= 0 && int64_t(x) + w <= image.info.width &&
         int64_t(y) + h <= image.info.height;
}

}  // namespace

GpStatus GdipCreateBitmapFromScan0(int32_t width, int32_t height, int32_t stride, PixelFormat format,
                                   uint8_t* scan0, GpBitmap** bitmap) {
  return Guarded([&] {
    GDIP_REQUIRE_INIT();
    GDIP_REQUIRE(bitmap && width > 0 && height > 0);
    *bitmap = nullptr;
    GpStatus st = CheckFormat(format);
    if (st != Ok) return st;
    // Without caller memory NewMemoryBitmap gives the bitmap pixel memory of its own, and none of
    // the stride checks below apply.
    if (!scan0) return NewMemoryBitmap(width, height, format, true, *bitmap);
    // Bytes of one row's pixels, rounded up: width 10 at 4 bits per pixel gives (40 + 7) / 8 = 5.
    // The stride must be a multiple of 4 and cover that many bytes whichever way it points.
    int64_t rowBytes = (int64_t(width) * BitsPerPixel(format) + 7) / 8;
    GDIP_REQUIRE(stride % 4 == 0 && std::llabs(int64_t(stride)) >= rowBytes);
    // The bitmap points at the caller's memory and puts nothing in own, so that memory must
    // outlive the bitmap.
    auto b = std::make_unique<GpBitmap>();
    b->scan0 = scan0;
    b->stride = stride;
    b->hasPixels = true;
    b->info.width = width;
    b->info.height = height;
    b->info.format = format;
    // Caller memory brings no colour table, so an indexed bitmap starts with the format's default
    // one.
    if (IsIndexedFormat(format)) b->info.palette = DefaultPalette(format);
    *bitmap = b.release();
    return Ok;
  });
}

GpStatus GdipCreateBitmapFromGraphics(int32_t width, int32_t height, GpGraphics* target, GpBitmap** bitmap) {
  return Guarded([&] {
    GDIP_REQUIRE_INIT();
    GDIP_REQUIRE(target && target->target && bitmap && width > 0 && height > 0);
    // The new bitmap is 32bppPARGB and copies only the resolution of the bitmap the graphics
    // object draws on; target->target must therefore be set.
    GpStatus st = NewMemoryBitmap(width, height, PixelFormat32bppPARGB, true, *bitmap);
    if (st != Ok) return st;
    (*bitmap)->info.dpiX = target->target->info.dpiX;
    (*bitmap)->info.dpiY = target->target->info.dpiY;
    return Ok;
  });
}

GpStatus GdipCreateBitmapFromGdiDib(const BITMAPINFO* info, void* data, GpBitmap** bitmap) {
  return Guarded([&] {
    GDIP_REQUIRE_INIT();
    GDIP_REQUIRE(info && data && bitmap);
    *bitmap = nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // INT32_MIN is refused because negating it for the row count below would overflow.
    GDIP_REQUIRE(h.biSize >= sizeof(BITMAPINFOHEADER) && h.biPlanes == 1 && h.biWidth > 0 &&
                 h.biHeight != 0 && h.biHeight != INT32_MIN);
    // Any non-zero compression, including bit-field layouts, is answered with NotImplemented
    // before any memory is allocated.
    if (h.biCompression != 0) return NotImplemented;  // only uncompressed rows
    PixelFormat f;
    switch (h.biBitCount) {
      case 1:
        f = PixelFormat1bppIndexed;
        break;
      case 4:
        f = PixelFormat4bppIndexed;
        break;
      case 8:
        f = PixelFormat8bppIndexed;
        break;
      case 16:
        f = PixelFormat16bppRGB555;
        break;
      case 24:
        f = PixelFormat24bppRGB;
        break;
      case 32:
        f = PixelFormat32bppRGB;
        break;
      default:
        return InvalidParameter;
    }
    int width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    GpBitmap* b = nullptr;
    GpStatus st = NewMemoryBitmap(width, height, f, false, b);
    if (st != Ok) return st;
    // owner frees the new bitmap on every early return until it is released to the caller.
    std::unique_ptr<GpBitmap> owner(b);
    if (IsIndexedFormat(f)) {
      // cap is the number of entries the bit depth allows (2, 16 or 256); a biClrUsed of 0 or of
      // cap or more reads the full cap. An 8-bit DIB with biClrUsed 20 reads 20 entries; with 0 it
      // reads 256.
      uint32_t cap = 1u << h.biBitCount;
      uint32_t n = h.biClrUsed && h.biClrUsed < cap ? h.biClrUsed : cap;
      // The colour table starts biSize bytes after the header, not at bmiColors, so longer headers
      // are stepped over; entries become opaque ARGB and rgbReserved is ignored.
      const auto* q = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(info) + h.biSize);
      b->info.palette.resize(n);
      for (uint32_t i = 0; i < n; ++i)
        b->info.palette[i] =
            0xFF000000u | (uint32_t(q[i].rgbRed) << 16) | (uint32_t(q[i].rgbGreen) << 8) | q[i].rgbBlue;
    }
    // Pixels per metre times 0.0254 gives dots per inch: 3780 becomes about 96.0. Unless both are
    // positive the resolution NewMemoryBitmap set stays.
    if (h.biXPelsPerMeter > 0 && h.biYPelsPerMeter > 0) {
      b->info.dpiX = h.biXPelsPerMeter * 0.0254;
      b->info.dpiY = h.biYPelsPerMeter * 0.0254;
    }
    // DIB rows lie dibStride bytes apart, as StrideFor gives for this width and format, and that
    // many bytes are copied into each row of the bitmap.
    size_t dibStride = size_t(StrideFor(width, f));
    const auto* rows = static_cast<const uint8_t*>(data);
    for (int y = 0; y < height; ++y) {
      // For a bottom-up DIB 3 rows high, bitmap row 0 takes source row 2 and row 2 takes source
      // row 0.
      int from = h.biHeight > 0 ? height - 1 - y : y;  // positive heights are stored bottom-up
      std::memcpy(b->scan0 + ptrdiff_t(y) * b->stride, rows + size_t(from) * dibStride, dibStride);
    }
    *bitmap = owner.release();
    return Ok;
  });
}

// There are no such handles on this platform.
GpStatus GdipCreateBitmapFromHBITMAP(HBITMAP, HPALETTE, GpBitmap** bitmap) {
  // Start-up and the output pointer are checked first, so those errors come before NotImplemented.
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(bitmap);
  return NotImplemented;
}
GpStatus GdipCreateBitmapFromHICON(HICON, GpBitmap** bitmap) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(bitmap);
  return NotImplemented;
}
GpStatus GdipCreateBitmapFromResource(HINSTANCE, const char*, GpBitmap** bitmap) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(bitmap);
  return NotImplemented;
}
GpStatus GdipCreateBitmapFromDirectDrawSurface(IDirectDrawSurface7*, GpBitmap** bitmap) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(bitmap);
  return NotImplemented;
}
GpStatus GdipCreateHBITMAPFromBitmap(GpBitmap* bitmap, HBITMAP* hbmReturn, ARGB) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(bitmap && hbmReturn);
  return NotImplemented;
}
GpStatus GdipCreateHICONFromBitmap(GpBitmap* bitmap, HICON* hbmReturn) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(bitmap && hbmReturn);
  return NotImplemented;
}

// ---- pixels -------------------------------------------------------------------------------------

GpStatus GdipBitmapGetPixel(GpBitmap* bitmap, int32_t x, int32_t y, ARGB* color) {
  return Guarded([&] {
    GDIP_REQUIRE_INIT();
    GDIP_REQUIRE(bitmap && color && InsideImage(*bitmap, x, y, 1, 1));
    // Pixel access waits for the lock to end, since UnlockBits may write a locked copy back over
    // these pixels.
    if (bitmap->locked) return WrongState;
    // Pixels of a decoded image are read only here, on first need.
    GpStatus st = EnsurePixels(*bitmap);
    if (st != Ok) return st;
    ReadARGB(bitmap->Pixels(), y, x, 1, color);
    return Ok;
  });
}

GpStatus GdipBitmapSetPixel(GpBitmap* bitmap, int32_t x, int32_t y, ARGB color) {
  return Guarded([&] {
    GDIP_REQUIRE_INIT();
    GDIP_REQUIRE(bitmap && InsideImage(*bitmap, x, y, 1, 1));
    // A colour cannot be stored in an indexed bitmap without choosing an index, so SetPixel
    // refuses those formats.
    GDIP_REQUIRE(!IsIndexedFormat(bitmap->info.format));
    if (bitmap->locked) return WrongState;
    GpStatus st = EnsurePixels(*bitmap);
    if (st != Ok) return st;
    WriteARGB(bitmap->Pixels(), y, x, 1, &color, nullptr);
    return Ok;
  });
}

GpStatus GdipBitmapLockBits(GpBitmap* bitmap, const Rect* rect, uint32_t flags, PixelFormat format,
                            BitmapData* data) {
  return Guarded([&] {
    GDIP_REQUIRE_INIT();
    // At least one of read and write must be asked for; user-buffer alone is refused.
    GDIP_REQUIRE(bitmap && data && (flags & (ImageLockModeRead | ImageLockModeWrite)));
    if (bitmap->locked) return WrongState;
    // A null rect locks the whole image.
    Rect r = rect ? *rect : Rect{0, 0, bitmap->info.width, bitmap->info.height};
    GDIP_REQUIRE(InsideImage(*bitmap, r.X, r.Y, r.Width, r.Height));
    GpStatus st = CheckFormat(format);
    if (st != Ok) return st;
    // Indices only mean something with the bitmap's own table.
    GDIP_REQUIRE(!IsIndexedFormat(format) || format == bitmap->info.format);
    st = EnsurePixels(*bitmap);
    if (st != Ok) return st;
    Surface img = bitmap->Pixels();
    int bpp = BitsPerPixel(format);
    bool user = (flags & ImageLockModeUserInputBuf) != 0;
    bitmap->lockCopy.clear();
    bitmap->lockUser = nullptr;
    // Direct path: no user buffer, the same format and a rectangle starting on a byte boundary let
    // Scan0 point into the bitmap's own rows. At 1 bit per pixel X = 8 is direct and X = 3 is
    // copied. lockCopy and lockUser stay empty, so UnlockBits has nothing to write back.
    if (!user && format == img.format && (int64_t(r.X) * bpp) % 8 == 0) {
      // The caller works on the pixels themselves.
      data->Scan0 = img.Row(r.Y) + int64_t(r.X) * bpp / 8;
      data->Stride = int32_t(img.stride);
    } else {
      // The view shares the bitmap's palette, so indexed pixels convert through the same table in
      // both directions.
      Surface view{r.Width, r.Height, format, nullptr, 0, img.palette};
      if (user) {
        int64_t rowBytes = (int64_t(r.Width) * bpp + 7) / 8;
        GDIP_REQUIRE(data->Scan0 && std::llabs(int64_t(data->Stride)) >= rowBytes);
        view.scan0 = static_cast<uint8_t*>(data->Scan0);
        view.stride = data->Stride;
        bitmap->lockUser = view.scan0;
        bitmap->lockUserStride = view.stride;
      } else {
        int64_t s = StrideFor(r.Width, format);
        // The size of the copy is checked with FitsCap before s * r.Height bytes are allocated.
        if (!FitsCap(s, r.Height)) return OutOfMemory;
        bitmap->lockCopy.assign(size_t(s * r.Height), 0);
        view.scan0 = bitmap->lockCopy.data();
        view.stride = ptrdiff_t(s);
        data->Scan0 = view.scan0;
        data->Stride = int32_t(s);
      }
      // Only a read lock fills the buffer; a write-only lock leaves the user buffer as given and
      // the copy zeroed.
      if (flags & ImageLockModeRead) ConvertBlock(img, r.X, r.Y, view, 0, 0, r.Width, r.Height);
    }
    data->Width = uint32_t(r.Width);
    data->Height = uint32_t(r.Height);
    data->PixelFormat = format;
    // The lock state recorded here is what UnlockBits uses to find and convert the copy.
    data->Reserved = kLockToken;
    bitmap->locked = true;
    bitmap->lockRect = r;
    bitmap->lockFlags = flags;
    bitmap->lockFormat = format;
    return Ok;
  });
}

GpStatus GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* data) {
  return Guarded([&] {
    GDIP_REQUIRE_INIT();
    GDIP_REQUIRE(bitmap && data);
    if (!bitmap->locked || data->Reserved != kLockToken) return WrongState;
    const Rect& r = bitmap->lockRect;
    // Chooses what to write back: the user buffer, else the copy, else nothing, as a direct lock
    // already wrote into the pixels.
    uint8_t* copy = bitmap->lockUser           ? bitmap->lockUser
                    : bitmap->lockCopy.empty() ? nullptr
                                               : bitmap->lockCopy.data();
    if (copy && (bitmap->lockFlags & ImageLockModeWrite)) {
      Surface img = bitmap->Pixels();
      ptrdiff_t stride =
          bitmap->lockUser ? bitmap->lockUserStride : ptrdiff_t(StrideFor(r.Width, bitmap->lockFormat));
      Surface view{r.Width, r.Height, bitmap->lockFormat, copy, stride, img.palette};
      ConvertBlock(view, 0, 0, img, r.X, r.Y, r.Width, r.Height);
    }
    bitmap->locked = false;
    bitmap->lockCopy = {};
    bitmap->lockUser = nullptr;
    // Zeroing Reserved makes a second unlock with this record answer WrongState.
    data->Reserved = 0;
    return Ok;
  });
}

GpStatus GdipBitmapSetResolution(GpBitmap* bitmap, float xdpi, float ydpi) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(bitmap && std::isfinite(xdpi) && std::isfinite(ydpi) && xdpi > 0 && ydpi > 0);
  bitmap->info.dpiX = xdpi;
  bitmap->info.dpiY = ydpi;
  bitmap->info.realDpi = true;
  return Ok;
}

GpStatus GdipCloneBitmapAreaI(int32_t x, int32_t y, int32_t width, int32_t height, PixelFormat format,
                              GpBitmap* src, GpBitmap** dst) {
  return Guarded([&] {
    GDIP_REQUIRE_INIT();
    GDIP_REQUIRE(src && dst && InsideImage(*src, x, y, width, height));
    *dst = nullptr;
    if (src->locked) return WrongState;
    // PixelFormatDontCare keeps the source's format.
    if (format == PixelFormatDontCare) format = src->info.format;
    GpStatus st = CheckFormat(format);
    if (st != Ok) return st;
    st = EnsurePixels(*src);
    if (st != Ok) return st;
    GpBitmap* b = nullptr;
    st = NewMemoryBitmap(width, height, format, true, b);
    if (st != Ok) return st;
    std::unique_ptr<GpBitmap> owner(b);
    // The table is copied only between indexed formats and cut to the target depth: 256 entries
    // cloned into 4bpp keep the first 16.
    if (IsIndexedFormat(format) && IsIndexedFormat(src->info.format)) {
      b->info.palette = src->info.palette;
      if (b->info.palette.size() > (1u << BitsPerPixel(format)))
        b->info.palette.resize(1u << BitsPerPixel(format));
      b->info.paletteFlags = src->info.paletteFlags;
    }
    b->info.dpiX = src->info.dpiX;
    b->info.dpiY = src->info.dpiY;
    b->info.colorSpace = src->info.colorSpace;
    ConvertBlock(src->Pixels(), x, y, b->Pixels(), 0, 0, width, height);
    *dst = owner.release();
    return Ok;
  });
}

GpStatus GdipCloneBitmapArea(float x, float y, float width, float height, PixelFormat format, GpBitmap* src,
                             GpBitmap** dst) {
  // Non-finite values and magnitudes of 1e9 or more are refused, so lround's results fit in 32
  // bits; halves round away from zero, 2.5 giving 3.
  GDIP_REQUIRE(std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height));
  GDIP_REQUIRE(std::fabs(x) < 1e9f && std::fabs(y) < 1e9f && std::fabs(width) < 1e9f &&
               std::fabs(height) < 1e9f);
  return GdipCloneBitmapAreaI(int32_t(std::lround(x)), int32_t(std::lround(y)), int32_t(std::lround(width)),
                              int32_t(std::lround(height)), format, src, dst);
}

GpStatus GdipImageRotateFlip(GpImage* image, RotateFlipType type) {
  return Guarded([&] {
    GDIP_REQUIRE_INIT();
    GDIP_REQUIRE(image && type >= RotateNoneFlipNone && type <= Rotate270FlipX);
    if (image->locked) return WrongState;
    GpStatus st = EnsurePixels(*image);
    if (st != Ok) return st;
    // The low two bits count clockwise quarter turns and values 4 to 7 add the flip:
    // Rotate270FlipX (7) gives three turns and flipX.
    int turns = type & 3;
    bool flipX = type >= RotateNoneFlipX;
    if (turns == 0 && !flipX) return Ok;
    const FrameInfo& i = image->info;
    // Odd turns swap width and height of the result.
    int w = turns & 1 ? i.height : i.width, h = turns & 1 ? i.width : i.height;
    Buffer buf;
    ptrdiff_t stride = 0;
    st = AllocatePixels(w, h, i.format, true, buf, stride);
    if (st != Ok) return st;
    Surface src = image->Pixels();
    int bpp = BitsPerPixel(i.format);
    for (int y = 0; y < h; ++y) {
      uint8_t* row = buf.get() + ptrdiff_t(y) * stride;
      for (int x = 0; x < w; ++x) {
        // Undo the flip, then the clockwise turns.
        int xr = flipX ? w - 1 - x : x, yr = y, sx, sy;
        // For one turn of a 3-wide, 2-high image, w = 2 and h = 3; destination (0, 0) reads sx =
        // 0, sy = w - 1 = 1, the bottom-left source pixel, which a clockwise turn brings to top
        // left.
        switch (turns) {
          case 0:
            sx = xr;
            sy = yr;
            break;
          case 1:
            sx = yr;
            sy = w - 1 - xr;
            break;
          case 2:
            sx = w - 1 - xr;
            sy = h - 1 - yr;
            break;
          default:
            sx = h - 1 - yr;
            sy = xr;
            break;
        }
        // Pixels move as raw values through GetRaw and SetRaw, so any bit depth, indexed ones too,
        // turns without conversion and the palette still applies.
        SetRaw(row, x, bpp, GetRaw(src.Row(sy), sx, bpp));
      }
    }
    // The turned pixels now live in own, even for a bitmap made over caller memory.
    image->own = std::move(buf);
    image->scan0 = image->own.get();
    image->stride = stride;
    image->info.width = w;
    image->info.height = h;
    // A quarter turn exchanges the horizontal and vertical resolution too.
    if (turns & 1) std::swap(image->info.dpiX, image->info.dpiY);
    return Ok;
  });
}

GpStatus GdipGetImageThumbnail(GpImage* image, uint32_t thumbWidth, uint32_t thumbHeight,
                               GpImage** thumbImage, GetThumbnailImageAbort callback, void* callbackData) {
  return Guarded([&] {
    GDIP_REQUIRE_INIT();
    GDIP_REQUIRE(image && thumbImage && thumbWidth <= INT32_MAX && thumbHeight <= INT32_MAX);
    *thumbImage = nullptr;
    // Both sizes zero give a 120 by 120 thumbnail; one zero alone is refused.
    if (thumbWidth == 0 && thumbHeight == 0) thumbWidth = thumbHeight = 120;
    GDIP_REQUIRE(thumbWidth > 0 && thumbHeight > 0);
    GpBitmap* b = nullptr;
    GpStatus st = NewMemoryBitmap(int(thumbWidth), int(thumbHeight), PixelFormat32bppARGB, true, b);
    if (st != Ok) return st;
    std::unique_ptr<GpBitmap> owner(b);
    // The whole image is scaled into the thumbnail's size with bilinear sampling, without keeping
    // its aspect ratio; the callback, when it returns true, stops the drawing and no thumbnail is
    // returned.
    st = DrawImageInto(*b, *image, Rect{0, 0, int(thumbWidth), int(thumbHeight)},
                       Rect{0, 0, image->info.width, image->info.height},
                       InterpolationModeHighQualityBilinear, AbortCheck{callback, callbackData});
    if (st != Ok) return st;
    *thumbImage = owner.release();
    return Ok;
  });
}

}  // namespace gdip
