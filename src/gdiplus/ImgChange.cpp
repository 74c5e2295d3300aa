/*
 * Opens pictures through GDI+ and draws their selected frame 1:1 into pixel memory that a viewer
 * bitmap owns. It does this by wrapping that memory in a GDI+ bitmap made with
 * GdipCreateBitmapFromScan0 and drawing onto that bitmap's graphics context. FrameSize and
 * OpenPicture give the size and the alpha flag, and DrawPicture does the drawing. The public
 * functions size the target first, then reset it to 0 x 0 on any failure or caught exception. The
 * holder structs free the native image and graphics when they leave scope.
 */
#include "ImgChange.h"

#include <QImage>

#include "gdiplus_flat/GdiPlusFlat.h"
#include "gr32/GR32.h"
#include "vcl/Graphics.h"

namespace imaging {

using namespace gdip;

namespace {

struct ImageHolder {
  GpBitmap* p = nullptr;
  ~ImageHolder() {
    // A GpBitmap is disposed through the image call, since GDI+ frees every image kind with
    // GdipDisposeImage.
    if (p) GdipDisposeImage(reinterpret_cast<GpImage*>(p));
  }
};

struct GraphicsHolder {
  GpGraphics* p = nullptr;
  ~GraphicsHolder() {
    if (p) GdipDeleteGraphics(p);
  }
};

// The size of the selected frame; 0 x 0 when it has none.
void FrameSize(GpImage* image, int& width, int& height, bool& alpha) {
  width = height = 0;
  alpha = false;
  uint32_t w = 0, h = 0, flags = 0;
  // Sizes above INT32_MAX are refused because callers work in int; any failed query leaves 0 x 0,
  // which callers take as failure.
  if (GdipGetImageWidth(image, &w) != Ok || GdipGetImageHeight(image, &h) != Ok ||
      GdipGetImageFlags(image, &flags) != Ok || w > INT32_MAX || h > INT32_MAX)
    return;
  width = int(w);
  height = int(h);
  alpha = (flags & ImageFlagsHasAlpha) != 0;
}

// Opens the picture; its size is 0 x 0 when GDI+ cannot open it.
void OpenPicture(const std::string& fileName, ImageHolder& picture, int& width, int& height, bool& alpha) {
  width = height = 0;
  alpha = false;
  if (GdipCreateBitmapFromFile(fileName.c_str(), &picture.p) != Ok) return;
  FrameSize(reinterpret_cast<GpImage*>(picture.p), width, height, alpha);
}

// Bridges GDI+'s abort callback to TDrawAbort; a nonzero result stops the draw, whose status is
// then not Ok, so DrawPicture returns false.
int32_t CallAbort(void* data) { return (*static_cast<const TDrawAbort*>(data))() ? 1 : 0; }

// Draws the whole picture 1:1 into pixel memory of the given layout, as onto a device context.
bool DrawPicture(GpImage* picture, int width, int height, uint8_t* scan0, ptrdiff_t stride,
                 PixelFormat format, const TDrawAbort& abort = {}) {
  // GDI+ takes the stride as int32_t; e.g. 1000 pixels at 4 bytes give 4000.
  if (!scan0 || stride > INT32_MAX || stride < INT32_MIN) return false;
  ImageHolder target;
  if (GdipCreateBitmapFromScan0(width, height, int32_t(stride), format, scan0, &target.p) != Ok) return false;
  GraphicsHolder g;
  if (GdipGetImageGraphicsContext(reinterpret_cast<GpImage*>(target.p), &g.p) != Ok) return false;
  GdipSetInterpolationMode(g.p, InterpolationModeHighQualityBilinear);
  GdipSetSmoothingMode(g.p, SmoothingModeHighQuality);
  // Source and destination rectangles are both the full frame, so nothing is scaled; the callback
  // is passed only when abort is set.
  return GdipDrawImageRectRectI(g.p, picture, 0, 0, width, height, 0, 0, width, height, UnitPixel, nullptr,
                                abort ? CallAbort : nullptr, const_cast<TDrawAbort*>(&abort)) == Ok;
}

PixelFormat FormatOf(QImage::Format f) {
  switch (f) {
    case QImage::Format_BGR888:
      return PixelFormat24bppRGB;
    case QImage::Format_RGB555:
      return PixelFormat16bppRGB555;
    case QImage::Format_RGB16:
      return PixelFormat16bppRGB565;
    // A device context ignores the fourth byte and leaves it opaque.
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
      return PixelFormat32bppRGB;
    default:
      return PixelFormatUndefined;
  }
}

}  // namespace

bool DrawFrameToBitmap32(GpImage* picture, gr32::TBitmap32& bitmap, const TDrawAbort& abort) {
  try {
    int w = 0, h = 0;
    bool alpha = false;
    if (picture) FrameSize(picture, w, h, alpha);
    // An opaque picture covers every pixel and is decoded straight into the bitmap's memory; one
    // with alpha is laid over black.
    if (alpha || w == 0 || h == 0) {
      // Resizing from 0 x 0 drops the old pixels, so a frame with alpha is blended over fresh
      // memory; an opaque frame writes every pixel, so clearing is skipped.
      bitmap.SetSize(0, 0);
      bitmap.SetSize(w, h);
    } else {
      bitmap.SetSizeForOverwrite(w, h);
    }
    if (bitmap.Empty()) return false;
    auto* bits = reinterpret_cast<uint8_t*>(bitmap.ScanLine(0));
    // Rows are taken as contiguous from ScanLine(0), 4 bytes per pixel with no padding.
    if (!DrawPicture(picture, w, h, bits, ptrdiff_t(w) * 4, PixelFormat32bppRGB, abort)) {
      bitmap.SetSize(0, 0);  // a picture that failed half-way is not shown as if complete
      return false;
    }
    bitmap.Changed();
    return true;
  } catch (const std::exception&) {
    bitmap.SetSize(0, 0);
    return false;
  }
}

void LoadPictureToBitmap32(gr32::TBitmap32& bitmap, const std::string& fileName, const TDrawAbort& abort) {
  ImageHolder picture;
  // A file GDI+ cannot open empties the bitmap instead of raising.
  if (GdipCreateBitmapFromFile(fileName.c_str(), &picture.p) != Ok) {
    bitmap.SetSize(0, 0);
    return;
  }
  DrawFrameToBitmap32(reinterpret_cast<GpImage*>(picture.p), bitmap, abort);
}

void LoadPictureToBitmap(vcl::TBitmap& bitmap, const std::string& fileName) {
  try {
    ImageHolder picture;
    int w, h;
    bool alpha;
    OpenPicture(fileName, picture, w, h, alpha);
    // The same reset-then-resize as in DrawFrameToBitmap32; an opaque picture keeps the old pixels
    // until they are drawn over.
    if (alpha || w == 0 || h == 0) bitmap.SetSize(0, 0);
    bitmap.SetSize(w, h);
    if (bitmap.Empty()) return;
    vcl::TCanvas& canvas = bitmap.Canvas();
    // Pending canvas output is flushed before the surface's pixels are written directly.
    canvas.Flush();
    vcl::TCanvasSurface& surface = canvas.Surface();
    bool ok = false;
    if (QImage* q = surface.BeginPaint()) {
      // Ends painting on every way out of this block, including an exception from DrawPicture.
      struct EndPaint {
        vcl::TCanvasSurface& s;
        ~EndPaint() { s.EndPaint(); }
      } end{surface};
      // A surface format with no GDI+ match leaves ok false, so the bitmap is emptied.
      PixelFormat f = FormatOf(q->format());
      ok = f != PixelFormatUndefined &&
           DrawPicture(reinterpret_cast<GpImage*>(picture.p), w, h, q->bits(), q->bytesPerLine(), f);
    }
    if (!ok) {
      bitmap.SetSize(0, 0);
      return;
    }
    surface.SurfaceChanged();
  } catch (const std::exception&) {
    bitmap.SetSize(0, 0);
  }
}

}  // namespace imaging
