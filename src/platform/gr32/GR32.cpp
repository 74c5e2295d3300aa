/*
 * Implements a 32-bit ARGB bitmap that keeps its pixels in one contiguous top-down block, with no
 * row padding, and offers clipped and blended fills, drawing between bitmaps, conversion to and
 * from class-library bitmaps, pictures and QImage, and BMP reading and writing. Adopt installs
 * every new pixel block: it flushes the canvas, frees the old block and resets the clip to the
 * whole bitmap. A canvas, made only when asked for, paints through TBitmap32Surface into that same
 * memory. ScanLine, Pixel, the fills and the copy routines flush the canvas before they touch the
 * pixels, so pending canvas drawing lands first. Operations end with Changed, which fires OnChange
 * only outside BeginUpdate/EndUpdate, so FrameRectS and RaiseRectTS report once.
 */
#include "GR32.h"

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "GR32_Combine.h"
#include "GR32_Memory.h"
#include "GR32_Resamplers.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "vcl/AtomicFile.h"
#include "vcl/Graphics.h"

namespace gr32 {

using detail::AllocatePixels;
using detail::FreePixels;

namespace {

// Rounds v/255 to the nearest integer: 200*128 = 25600 gives (25600+127)/255 = 100, where plain
// division also gives 100 but 32767/255 rounds 128.49 down to 128.
inline uint8_t Div255(uint32_t v) { return uint8_t((v + 127) / 255); }

}  // namespace

TColor32 Color32(rtl::TColor color) { return rtl::ColorToARGB(rtl::ColorToRGB(color)); }

// The source alpha is first scaled by masterAlpha: alpha 128 under master 128 gives Div255(16384)
// = 64; a result of 0 leaves b untouched in both modes.
TColor32 BlendPixel(TColor32 f, TColor32 b, uint8_t masterAlpha, TCombineMode mode) {
  uint32_t a = f >> 24;
  if (masterAlpha != 0xFF) a = Div255(a * masterAlpha);
  if (a == 0) return b;
  if (mode == cmBlend) {
    // Only reached when both the source alpha and masterAlpha are 255, so f is returned as it is.
    if (a == 0xFF) return f;
    uint32_t na = 255 - a;
    uint32_t r = Div255(((f >> 16) & 0xFF) * a + ((b >> 16) & 0xFF) * na);
    uint32_t g = Div255(((f >> 8) & 0xFF) * a + ((b >> 8) & 0xFF) * na);
    uint32_t bl = Div255((f & 0xFF) * a + (b & 0xFF) * na);
    return (b & 0xFF000000u) | (r << 16) | (g << 8) | bl;
  }
  // Merge: the source over the target, both with their alpha.
  uint32_t ba = b >> 24;
  // The target keeps its alpha in proportion to what the source leaves uncovered: a = 128 over an
  // opaque target gives bw = Div255(255*127) = 127, so oa = 255.
  uint32_t bw = Div255(ba * (255 - a));  // the target's share
  uint32_t oa = a + bw;
  if (oa == 0) return 0;
  // Each channel is the alpha-weighted mean of source and target, divided by the output alpha with
  // rounding (oa / 2 added before dividing).
  auto ch = [&](int sh) { return (((f >> sh) & 0xFF) * a + ((b >> sh) & 0xFF) * bw + oa / 2) / oa; };
  return (oa << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
}

// The canvas side of a 32-bit bitmap: Qt paints straight into its memory.
class TBitmap32Surface final : public vcl::TCanvasSurface {
public:
  // The surface holds a reference to its bitmap, which owns the surface, so it never outlives the
  // pixels it addresses.
  explicit TBitmap32Surface(TBitmap32& bitmap) : FBitmap(bitmap) {}
  int SurfaceWidth() const override { return FBitmap.FWidth; }
  int SurfaceHeight() const override { return FBitmap.FHeight; }
  // Offsets are row * width + x because rows have no padding; count pixels are 4 bytes each.
  void ReadPixels(int row, int x, int count, uint32_t* bgra) const override {
    std::memcpy(bgra, FBitmap.FBits + size_t(row) * FBitmap.FWidth + x, 4 * size_t(count));
  }
  void WritePixels(int row, int x, int count, const uint32_t* bgra) override {
    std::memcpy(FBitmap.FBits + size_t(row) * FBitmap.FWidth + x, bgra, 4 * size_t(count));
  }
  // The QImage is built over the bitmap's own memory with a stride of width*4 and no copy, so Qt
  // painting writes the pixels directly; an empty bitmap has no memory to wrap and gets null.
  QImage* BeginPaint() override {
    if (FBitmap.Empty()) return nullptr;
    FImage = std::make_unique<QImage>(reinterpret_cast<uchar*>(FBitmap.FBits), FBitmap.FWidth,
                                      FBitmap.FHeight, qsizetype(FBitmap.FWidth) * 4, QImage::Format_ARGB32);
    return FImage.get();
  }
  // Drops only the wrapper; the pixel memory stays with the bitmap.
  void EndPaint() override { FImage.reset(); }
  void SurfaceChanged() override { FBitmap.Changed(); }

private:
  TBitmap32& FBitmap;
  std::unique_ptr<QImage> FImage;
};

// Every bitmap starts with a linear resampler and a surface bound to itself.
TBitmap32::TBitmap32()
    : FResampler(std::make_unique<TLinearResampler>()), FSurface(std::make_unique<TBitmap32Surface>(*this)) {}

TBitmap32::TBitmap32(int width, int height) : TBitmap32() { SetSize(width, height); }

// The canvas draws on the pixel memory, so it is released before that memory is freed.
TBitmap32::~TBitmap32() {
  FCanvas.reset();
  FreePixels(FBits, FWidth, FHeight);
}

void TBitmap32::FlushCanvas() const {
  if (FCanvas) FCanvas->Flush();
}

// Takes ownership of bits. The canvas is flushed while the old memory still exists. Callers call
// Changed themselves.
void TBitmap32::Adopt(TColor32* bits, int width, int height) {
  FlushCanvas();
  FreePixels(FBits, FWidth, FHeight);
  FBits = bits;
  FWidth = width;
  FHeight = height;
  FClipRect = BoundsRect();
}

// A zero or negative side collapses both sides to 0, so (10, 0) becomes 0x0 and Empty agrees with
// Width. An unchanged size returns without clearing or notifying; a new size gets zero-filled
// memory.
void TBitmap32::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == 0 || height == 0) width = height = 0;
  if (width == FWidth && height == FHeight) return;
  Adopt(AllocatePixels(width, height, true), width, height);
  Changed();
}

void TBitmap32::SetSizeForOverwrite(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == 0 || height == 0) width = height = 0;
  if (width == FWidth && height == FHeight) return;
  // The old pixels go first, so that their memory can take the new ones.
  Adopt(nullptr, 0, 0);
  // False asks for memory that is not cleared; the caller is expected to write every pixel.
  Adopt(AllocatePixels(width, height, false), width, height);
  Changed();
}

// Each bitmap's canvas is flushed first because pending drawing belongs to the memory that is
// about to move. The clip rects are reset because the sizes swap too.
void TBitmap32::ExchangePixels(TBitmap32& other) {
  if (&other == this) return;
  FlushCanvas();
  other.FlushCanvas();
  std::swap(FBits, other.FBits);
  std::swap(FWidth, other.FWidth);
  std::swap(FHeight, other.FHeight);
  FClipRect = BoundsRect();
  other.FClipRect = other.BoundsRect();
  Changed();
  other.Changed();
}

// A rect reaching outside the bitmap is cut to it: (-5, -5, 10, 10) on an 8x8 bitmap becomes (0,
// 0, 8, 8).
void TBitmap32::SetClipRect(const TRect& rect) {
  TRect r;
  rtl::IntersectRect(r, rect, BoundsRect());
  FClipRect = r;
}

// Flushes so canvas drawing is visible in the returned row; writes through the pointer do not call
// Changed.
TColor32* TBitmap32::ScanLine(int row) {
  RTL_ASSERT(row >= 0 && row < FHeight, "scan line outside the bitmap");
  FlushCanvas();
  return FBits + size_t(row) * FWidth;
}

const TColor32* TBitmap32::ScanLine(int row) const {
  RTL_ASSERT(row >= 0 && row < FHeight, "scan line outside the bitmap");
  FlushCanvas();
  return FBits + size_t(row) * FWidth;
}

TColor32 TBitmap32::Pixel(int x, int y) const {
  RTL_ASSERT(x >= 0 && y >= 0 && x < FWidth && y < FHeight, "pixel outside the bitmap");
  FlushCanvas();
  return FBits[size_t(y) * FWidth + x];
}

void TBitmap32::SetPixel(int x, int y, TColor32 value) {
  RTL_ASSERT(x >= 0 && y >= 0 && x < FWidth && y < FHeight, "pixel outside the bitmap");
  FlushCanvas();
  FBits[size_t(y) * FWidth + x] = value;
}

// Reads outside ClipRect, even inside the bitmap, give OuterColor rather than asserting.
TColor32 TBitmap32::PixelS(int x, int y) const {
  if (!FClipRect.Contains({x, y})) return FOuterColor;
  return Pixel(x, y);
}

void TBitmap32::SetPixelS(int x, int y, TColor32 value) {
  if (FClipRect.Contains({x, y})) SetPixel(x, y, value);
}

void TBitmap32::Clear() { Clear(clBlack32); }

// The fill covers every pixel, alpha included.
void TBitmap32::Clear(TColor32 fillColor) {
  FlushCanvas();
  std::fill(FBits, FBits + size_t(FWidth) * FHeight, fillColor);
  Changed();
}

// Keeps RGB and replaces the top byte: 0x80123456 with 255 becomes 0xFF123456.
void TBitmap32::ResetAlpha(uint8_t alpha) {
  FlushCanvas();
  uint32_t a = uint32_t(alpha) << 24;
  for (size_t i = 0, n = size_t(FWidth) * FHeight; i < n; ++i) FBits[i] = (FBits[i] & 0xFFFFFF) | a;
  Changed();
}

// The rect is intersected with ClipRect; when nothing is left the method returns without flushing
// or notifying. Right and bottom are exclusive, so each row gets r.Width() pixels.
void TBitmap32::FillRectS(int x1, int y1, int x2, int y2, TColor32 value) {
  TRect r;
  if (!rtl::IntersectRect(r, rtl::Rect(x1, y1, x2, y2), FClipRect)) return;
  FlushCanvas();
  for (int y = r.Top; y < r.Bottom; ++y) std::fill_n(FBits + size_t(y) * FWidth + r.Left, r.Width(), value);
  Changed();
}

// Blends each pixel with the bitmap's CombineMode and a master alpha of 255; the bitmap's own
// MasterAlpha is not applied.
void TBitmap32::FillRectTS(int x1, int y1, int x2, int y2, TColor32 value) {
  TRect r;
  if (!rtl::IntersectRect(r, rtl::Rect(x1, y1, x2, y2), FClipRect)) return;
  FlushCanvas();
  for (int y = r.Top; y < r.Bottom; ++y) {
    TColor32* p = FBits + size_t(y) * FWidth;
    for (int x = r.Left; x < r.Right; ++x) p[x] = BlendPixel(value, p[x], 0xFF, FCombineMode);
  }
  Changed();
}

// The lines include both ends, hence x2 - 1 and y2 - 1; the update bracket turns four fills into
// one OnChange.
void TBitmap32::FrameRectS(int x1, int y1, int x2, int y2, TColor32 value) {
  if (x2 <= x1 || y2 <= y1) return;
  BeginUpdate();
  HorzLineS(x1, y1, x2 - 1, value);
  HorzLineS(x1, y2 - 1, x2 - 1, value);
  VertLineS(x1, y1, y2 - 1, value);
  VertLineS(x2 - 1, y1, y2 - 1, value);
  EndUpdate();
}

// min/max make the end order irrelevant and +1 includes x2: (5, y, 2) fills x = 2..5 through
// FillRectS(2, y, 6, y + 1).
void TBitmap32::HorzLineS(int x1, int y, int x2, TColor32 value) {
  FillRectS(std::min(x1, x2), y, std::max(x1, x2) + 1, y + 1, value);
}
void TBitmap32::VertLineS(int x, int y1, int y2, TColor32 value) {
  FillRectS(x, std::min(y1, y2), x + 1, std::max(y1, y2) + 1, value);
}
void TBitmap32::HorzLineTS(int x1, int y, int x2, TColor32 value) {
  FillRectTS(std::min(x1, x2), y, std::max(x1, x2) + 1, y + 1, value);
}
void TBitmap32::VertLineTS(int x, int y1, int y2, TColor32 value) {
  FillRectTS(x, std::min(y1, y2), x + 1, std::max(y1, y2) + 1, value);
}

// Light alpha is c*512/100 and dark alpha c*255/100, capped at 255: contrast 25 gives 128 and 63,
// and from 50 up light is fully opaque. Negative contrast swaps them to sink the frame.
void TBitmap32::RaiseRectTS(int x1, int y1, int x2, int y2, int contrast) {
  if (contrast == 0 || x2 - x1 < 1 || y2 - y1 < 1) return;
  int c = contrast < 0 ? -contrast : contrast;
  TColor32 light = SetAlpha(clWhite32, uint8_t(std::min(255, c * 512 / 100)));
  TColor32 dark = SetAlpha(clBlack32, uint8_t(std::min(255, c * 255 / 100)));
  if (contrast < 0) std::swap(light, dark);
  BeginUpdate();
  HorzLineTS(x1, y1, x2 - 1, light);         // top
  // Starts below the top line so the corner is not blended twice.
  VertLineTS(x1, y1 + 1, y2 - 1, light);     // left
  HorzLineTS(x1 + 1, y2 - 1, x2 - 1, dark);  // bottom
  // Runs from y1 + 1 to y2 - 2: the top line already covers the top-right pixel and the bottom
  // line the bottom-right one, so each frame pixel is blended exactly once.
  VertLineTS(x2 - 1, y1 + 1, y2 - 2, dark);  // right
  EndUpdate();
}

// Like the other setters, skips the notification when the value does not change.
void TBitmap32::SetDrawMode(TDrawMode value) {
  if (value == FDrawMode) return;
  FDrawMode = value;
  Changed();
}

void TBitmap32::SetCombineMode(TCombineMode value) {
  if (value == FCombineMode) return;
  FCombineMode = value;
  Changed();
}

void TBitmap32::SetMasterAlpha(uint8_t value) {
  if (value == FMasterAlpha) return;
  FMasterAlpha = value;
  Changed();
}

// A null resampler fails the assertion; the bitmap always needs one for stretched drawing.
void TBitmap32::SetResampler(std::unique_ptr<TCustomResampler> resampler) {
  RTL_ASSERT(resampler != nullptr, "a bitmap needs a resampler");
  FResampler = std::move(resampler);
  Changed();
}

// Only fires with no open update bracket and a handler assigned.
void TBitmap32::Changed() {
  if (FUpdateCount == 0 && OnChange) OnChange(this);
}

// Closing the outermost bracket always fires one Changed, whether or not anything changed inside
// it.
void TBitmap32::EndUpdate() {
  RTL_ASSERT(FUpdateCount > 0, "EndUpdate without BeginUpdate");
  if (--FUpdateCount == 0) Changed();
}

// Made on first use over FSurface; later calls return the same canvas until DeleteCanvas.
vcl::TCanvas& TBitmap32::Canvas() {
  if (!FCanvas) FCanvas = std::make_unique<vcl::TCanvas>(*FSurface);
  return *FCanvas;
}

void TBitmap32::DeleteCanvas() { FCanvas.reset(); }

// --- assignment ----------------------------------------------------------------------------

void TBitmap32::Assign(const rtl::TPersistent* source) {
  // Assigning to itself does nothing; null empties the bitmap.
  if (source == this) return;
  if (!source) {
    SetSize(0, 0);
    return;
  }
  // The copy is made before Adopt replaces anything. ClipRect is reset by Adopt, and OnChange and
  // the update count are not copied. The resampler is cloned, not shared.
  if (auto* b = dynamic_cast<const TBitmap32*>(source)) {
    TColor32* bits = AllocatePixels(b->FWidth, b->FHeight, false);
    b->FlushCanvas();
    if (bits) std::memcpy(bits, b->FBits, size_t(b->FWidth) * b->FHeight * 4);
    Adopt(bits, b->FWidth, b->FHeight);
    FDrawMode = b->FDrawMode;
    FCombineMode = b->FCombineMode;
    FMasterAlpha = b->FMasterAlpha;
    FOuterColor = b->FOuterColor;
    FResampler = b->FResampler->Clone();
    OnPixelCombine = b->OnPixelCombine;
    Changed();
    return;
  }
  if (auto* bmp = dynamic_cast<const vcl::TBitmap*>(source)) {
    int w = bmp->Width(), h = bmp->Height();
    if (w == 0 || h == 0) w = h = 0;
    TColor32* bits = AllocatePixels(w, h, false);
    // Only 32-bit sources can carry alpha; every other format gets alpha 255.
    bool is32 = bmp->PixelFormat() == vcl::pf32bit || bmp->PixelFormat() == vcl::pfDevice;
    vcl::TAlphaFormat af = bmp->AlphaFormat();
    for (int y = 0; y < h; ++y) {
      TColor32* row = bits + size_t(y) * w;
      bmp->ReadPixels(y, 0, w, row);
      if (!is32 || af == vcl::afIgnored) {
        for (int x = 0; x < w; ++x) row[x] |= 0xFF000000u;
      } else if (af == vcl::afPremultiplied) {
        for (int x = 0; x < w; ++x) {
          uint32_t c = row[x], a = c >> 24;
          if (a == 0 || a == 255) continue;
          auto un = [&](int sh) { return std::min<uint32_t>(255, (((c >> sh) & 0xFF) * 255 + a / 2) / a); };
          row[x] = (a << 24) | (un(16) << 16) | (un(8) << 8) | un(0);
        }
      }
    }
    Adopt(bits, w, h);
    Changed();
    return;
  }
  // A graphic is first turned into a class-library bitmap and then taken through the bitmap branch
  // above.
  if (auto* g = dynamic_cast<const vcl::TGraphic*>(source)) {
    vcl::TBitmap tmp;
    try {
      tmp.Assign(g);
    } catch (const rtl::EConvertError&) {
      // A graphic that cannot hand itself to a bitmap (an animation's current frame) is drawn
      // onto one instead.
      tmp.SetPixelFormat(vcl::pf32bit);
      tmp.SetSize(g->Width(), g->Height());
      const_cast<vcl::TGraphic*>(g)->Draw(tmp.Canvas(), rtl::Rect(0, 0, g->Width(), g->Height()));
    }
    Assign(&tmp);
    return;
  }
  // A picture is assigned through the graphic it holds.
  if (auto* p = dynamic_cast<const vcl::TPicture*>(source)) {
    Assign(p->Graphic());
    return;
  }
  // Any other source goes to the base class's Assign.
  rtl::TPersistent::Assign(source);
}

void TBitmap32::AssignTo(rtl::TPersistent* dest) const {
  // The bitmap is marked afIgnored, so the alpha bytes are stored as they are but not treated as
  // alpha.
  auto fill = [this](vcl::TBitmap& b) {
    b.SetPixelFormat(vcl::pf32bit);
    b.SetAlphaFormat(vcl::afIgnored);
    b.SetSize(FWidth, FHeight);
    FlushCanvas();
    for (int y = 0; y < FHeight; ++y) b.WritePixels(y, 0, FWidth, FBits + size_t(y) * FWidth);
  };
  if (auto* b = dynamic_cast<vcl::TBitmap*>(dest)) {
    // Made whole first, so a failure leaves the destination as it was; then handed over, not copied.
    vcl::TBitmap fresh;
    fill(fresh);
    // Classes built on the bitmap keep their own assignment.
    if (&b->ClassType() == &vcl::TBitmap::ClassInfo())
      b->TakeOver(fresh);
    else
      b->Assign(&fresh);
    return;
  }
  // Any other graphic receives the pixels through a temporary class-library bitmap.
  if (auto* g = dynamic_cast<vcl::TGraphic*>(dest)) {
    vcl::TBitmap fresh;
    fill(fresh);
    g->Assign(&fresh);
    return;
  }
  // A picture is given the temporary bitmap as its graphic.
  if (auto* p = dynamic_cast<vcl::TPicture*>(dest)) {
    vcl::TBitmap fresh;
    fill(fresh);
    p->SetGraphic(&fresh);
    return;
  }
  rtl::TPersistent::AssignTo(dest);
}

// Format_ARGB32 stores pixels as 0xAARRGGBB words like TColor32, so rows are copied byte for byte.
QImage TBitmap32::ToQImage() const {
  if (Empty()) return QImage();
  QImage image(FWidth, FHeight, QImage::Format_ARGB32);
  FlushCanvas();
  for (int y = 0; y < FHeight; ++y)
    std::memcpy(image.scanLine(y), FBits + size_t(y) * FWidth, size_t(FWidth) * 4);
  return image;
}

void TBitmap32::AssignQImage(const QImage& image) {
  if (image.isNull()) {
    SetSize(0, 0);
    return;
  }
  // Converted to straight ARGB32 first. Rows are copied one by one through scanLine, which also
  // works if the QImage pads its rows.
  QImage src = image.convertToFormat(QImage::Format_ARGB32);
  TColor32* bits = AllocatePixels(src.width(), src.height(), false);
  for (int y = 0; y < src.height(); ++y)
    std::memcpy(bits + size_t(y) * src.width(), src.constScanLine(y), size_t(src.width()) * 4);
  Adopt(bits, src.width(), src.height());
  Changed();
}

// --- drawing -------------------------------------------------------------------------------

void BlockTransfer(TBitmap32& dst, int dstX, int dstY, const TRect& dstClip, const TBitmap32& src,
                   const TRect& srcRect, TDrawMode combineOp, const TPixelCombineEvent& combineCallBack) {
  // When the source rect is cut to the source, the target origin moves by the same amount:
  // srcRect.Left = -3 becomes 0, and dstX grows by 3.
  TRect s;
  if (!rtl::IntersectRect(s, srcRect, src.BoundsRect())) return;
  dstX += s.Left - srcRect.Left;
  dstY += s.Top - srcRect.Top;
  TRect clip;
  if (!rtl::IntersectRect(clip, dstClip, dst.BoundsRect())) return;
  TRect d;
  if (!rtl::IntersectRect(d, rtl::Bounds(dstX, dstY, s.Width(), s.Height()), clip)) return;
  // The source origin follows whatever the target clip cut from the left and top.
  int sx = s.Left + (d.Left - dstX), sy = s.Top + (d.Top - dstY);
  int n = d.Width();
  const detail::Combiner combine = detail::Combiner::Of(src, combineOp, combineCallBack);
  // Copy first when drawing a bitmap onto itself.
  std::unique_ptr<TBitmap32> copy;
  const TBitmap32* from = &src;
  // Drawing a bitmap onto itself reads from a copy, so overlapping rows are not read after they
  // were already overwritten.
  if (&src == &dst) {
    copy = std::make_unique<TBitmap32>();
    copy->Assign(&src);
    from = copy.get();
  }
  // ScanLine flushes both bitmaps' canvases before their rows are combined.
  for (int y = 0; y < d.Height(); ++y)
    combine.Row(dst.ScanLine(d.Top + y) + d.Left, from->ScanLine(sy + y) + sx, n);
  dst.Changed();
}

void TBitmap32::DrawTo(TBitmap32& dst, int x, int y) const {
  BlockTransfer(dst, x, y, dst.ClipRect(), *this, BoundsRect(), FDrawMode, OnPixelCombine);
}

void TBitmap32::DrawTo(TBitmap32& dst, int x, int y, const TRect& srcRect) const {
  BlockTransfer(dst, x, y, dst.ClipRect(), *this, srcRect, FDrawMode, OnPixelCombine);
}

void TBitmap32::DrawTo(TBitmap32& dst, const TRect& dstRect) const { DrawTo(dst, dstRect, BoundsRect()); }

// Equal sizes need no resampling and take the block path; otherwise the source's own resampler
// stretches.
void TBitmap32::DrawTo(TBitmap32& dst, const TRect& dstRect, const TRect& srcRect) const {
  if (dstRect.Width() == srcRect.Width() && dstRect.Height() == srcRect.Height())
    BlockTransfer(dst, dstRect.Left, dstRect.Top, dst.ClipRect(), *this, srcRect, FDrawMode, OnPixelCombine);
  else
    StretchTransfer(dst, dstRect, dst.ClipRect(), *this, srcRect, *FResampler, FDrawMode, OnPixelCombine);
}

// The canvas reads the pixels through FSurface and draws them opaque.
void TBitmap32::DrawTo(vcl::TCanvas& canvas, int x, int y) const {
  canvas.DrawPixels(rtl::Bounds(x, y, FWidth, FHeight), *FSurface, BoundsRect(), vcl::TCanvas::pmOpaque);
}

// --- files ---------------------------------------------------------------------------------

void TBitmap32::LoadFromFile(const std::string& fileName) {
  // The signature starts zeroed, so a file shorter than two bytes does not match "BM". The stream
  // is scoped so the file is closed before the picture reopens it.
  char sig[2] = {0, 0};
  {
    rtl::TFileStream f(fileName, rtl::fmOpenRead | rtl::fmShareDenyNone);
    int64_t n = f.Read(sig, 2);
    if (n == 2 && sig[0] == 'B' && sig[1] == 'M') {
      // Rewound so the reader sees the whole header.
      f.SetPosition(0);
      // The bitmap reader's reason names no file: the message says which one it was.
      try {
        LoadFromStream(f);
      } catch (...) {
        rtl::RethrowNamingImageFile(fileName);
      }
      return;
    }
  }
  vcl::TPicture picture;
  picture.LoadFromFile(fileName);
  Assign(&picture);
}

void TBitmap32::LoadFromStream(rtl::TStream& stream) {
  vcl::TBitmap b;
  b.LoadFromStream(stream);
  if ((b.PixelFormat() == vcl::pf32bit || b.PixelFormat() == vcl::pfDevice) && !b.Empty()) {
    // The fourth byte is alpha, unless it is 0 everywhere (then the file had none).
    int w = b.Width(), h = b.Height();
    TColor32* bits = AllocatePixels(w, h, false);
    // ORs every pixel together, so the top byte is zero only when every alpha is zero; then all
    // pixels are made opaque.
    uint32_t any = 0;
    for (int y = 0; y < h; ++y) {
      TColor32* row = bits + size_t(y) * w;
      b.ReadPixels(y, 0, w, row);
      for (int x = 0; x < w; ++x) any |= row[x];
    }
    if (!(any & 0xFF000000u))
      for (size_t i = 0, n = size_t(w) * h; i < n; ++i) bits[i] |= 0xFF000000u;
    Adopt(bits, w, h);
    Changed();
    return;
  }
  // Other formats go through the class-library path, which gives them alpha 255.
  Assign(&b);
}

// Writes a 14-byte file header and a 40-byte info header. Compression stays 0 from the zeroed
// buffer. A 10x4 bitmap gives imageBytes 160 and a file size of 214; a negative height marks
// top-down rows.
void TBitmap32::SaveToStream(rtl::TStream& stream, bool saveTopDown) const {
  std::vector<uint8_t> header(54, 0);
  uint32_t imageBytes = uint32_t(size_t(FWidth) * FHeight * 4);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) header[at + k] = uint8_t(v >> (8 * k));
  };
  header[0] = 'B';
  header[1] = 'M';
  put32(2, 54 + imageBytes);
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(FWidth));
  put32(22, uint32_t(saveTopDown ? -FHeight : FHeight));
  header[26] = 1;
  header[28] = 32;
  put32(34, imageBytes);
  stream.WriteBuffer(header.data(), 54);
  FlushCanvas();
  for (int y = 0; y < FHeight; ++y) {
    // Bottom-up order writes the last row first.
    int row = saveTopDown ? y : FHeight - 1 - y;
    stream.WriteBuffer(FBits + size_t(row) * FWidth, int64_t(FWidth) * 4);
  }
}

// The whole image is serialized in memory before the file is written in one call.
void TBitmap32::SaveToFile(const std::string& fileName, bool saveTopDown) const {
  rtl::TMemoryStream m;
  SaveToStream(m, saveTopDown);
  vcl::WriteFileAtomically(fileName, m.Memory(), size_t(m.Size()));
}

}  // namespace gr32
