// Drawing canvas: binding, colours, primitives, flood fill, blended drawing and the class
// registry. Filters and point transforms are in ImagingCanvasFilters.cpp.
#include "imaging/ImagingCanvases.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "imaging/ImagingClasses.h"
#include "imaging/ImagingFormats.h"
#include "imaging/ImagingUtility.h"

namespace imaging {

namespace {

// Class records: a name, the function reporting the supported formats, and a factory that makes a
// new canvas of that class.
const TImagingCanvasClassRec kBaseClass{"TImagingCanvas", &TImagingCanvas::SupportedFormats,
                                        [] { return std::unique_ptr<TImagingCanvas>(new TImagingCanvas()); }};
const TImagingCanvasClassRec kFastClass{"TFastARGB32Canvas", &TFastARGB32Canvas::SupportedFormats, [] {
                                          return std::unique_ptr<TImagingCanvas>(new TFastARGB32Canvas());
                                        }};

// The unit's own class is listed before any other registration.
std::vector<TImagingCanvasClass>& CanvasClasses() {
  // Built on first use and holding only the fast class. The base class is not listed; it is the
  // fallback in CanvasClassForFormat.
  static std::vector<TImagingCanvasClass> list{&kFastClass};
  return list;
}

// Converts a packed colour between the A8R8G8B8 and A32R32G32B32F layouts through the general
// pixel converter, without palettes; To32 does the reverse.
TColorFPRec ToFP(uint32_t color) {
  TColorFPRec fp{};
  ConvertPixel(&color, &fp, imaging::FormatInfo(ifA8R8G8B8), imaging::FormatInfo(ifA32R32G32B32F), nullptr,
               nullptr);
  return fp;
}
uint32_t To32(const TColorFPRec& color) {
  uint32_t c = 0;
  ConvertPixel(&color, &c, imaging::FormatInfo(ifA32R32G32B32F), imaging::FormatInfo(ifA8R8G8B8), nullptr,
               nullptr);
  return c;
}

// Clamps a 64-bit coordinate pair into [lo, hi) and reports whether anything is left.
bool ClipSpan(int64_t& a, int64_t& b, int32_t lo, int32_t hi) {
  // Taking 64-bit values lets callers pass sums such as y plus the pen's half width beyond the
  // int32 range. With lo 0 and hi 32, a -3 and b 40 become 0 and 32.
  a = std::max<int64_t>(a, lo);
  b = std::min<int64_t>(b, hi);
  return a < b;
}

// Factor for channel ch. The colour factors read that same channel of s or d, so they vary per
// channel; the alpha factors do not.
float Factor(TBlendingFactor f, const TColorFPRec& s, const TColorFPRec& d, int ch) {
  switch (f) {
    case bfOne:
      return 1.0f;
    case bfSrcAlpha:
      return s.A;
    case bfOneMinusSrcAlpha:
      return 1.0f - s.A;
    case bfDstAlpha:
      return d.A;
    case bfOneMinusDstAlpha:
      return 1.0f - d.A;
    case bfSrcColor:
      return s.Channels[ch];
    case bfOneMinusSrcColor:
      return 1.0f - s.Channels[ch];
    case bfDstColor:
      return d.Channels[ch];
    case bfOneMinusDstColor:
      return 1.0f - d.Channels[ch];
    default:
      return 0.0f;  // bfZero; bfIgnore contributes nothing
  }
}

// The result is built in r and stored only at the end, because Factor reads d for every channel
// and must see the original destination. Alpha is blended with the same factors as the colours,
// and nothing is clamped.
void BlendPixel(const TColorFPRec& s, TColorFPRec& d, TBlendingFactor sf, TBlendingFactor df) {
  TColorFPRec r;
  for (int ch = 0; ch < 4; ++ch)
    r.Channels[ch] = static_cast<float>(static_cast<double>(s.Channels[ch]) * Factor(sf, s, d, ch) +
                                        static_cast<double>(d.Channels[ch]) * Factor(df, s, d, ch));
  d = r;
}

// Source-over compositing of unpremultiplied colours: a = sa + da − sa·da, and the source's share
// is sa / a. With sa 0.5 and da 0.5, a is 0.75 and ws ≈ 0.667. When both alphas are 0, ws is 0 and
// the destination colours stay.
void AlphaPixel(const TColorFPRec& s, TColorFPRec& d) {
  const float a = static_cast<float>(static_cast<double>(s.A) + d.A - static_cast<double>(s.A) * d.A);
  const float ws = a != 0.0f ? static_cast<float>(static_cast<double>(s.A) / a) : 0.0f;
  for (int ch = 0; ch < 3; ++ch)
    d.Channels[ch] =
        static_cast<float>(static_cast<double>(s.Channels[ch]) * ws +
                           static_cast<double>(d.Channels[ch]) * (1.0 - static_cast<double>(ws)));
  d.A = a;
}

// Adds all four channels, alpha included, without clamping.
void AddPixel(const TColorFPRec& s, TColorFPRec& d) {
  for (int ch = 0; ch < 4; ++ch) d.Channels[ch] = s.Channels[ch] + d.Channels[ch];
}

// Integer compositing of the fast canvas, from the exact alpha sa x 255 + da x (255 - sa):
// result alpha and colours rounded, source weight w of 256. (The rule A = sa + 1 + ((256 - sa) x da shr 8)
// with w = (sa shl 8) div A darkens a semi-transparent source over transparency by up to a
// half and raises the alpha under every transparent source pixel by one, which accumulates
// over the frames of an animation.)
struct AlphaTable {
  uint16_t w[256][256];
  uint8_t a[256][256];
  // w is sa·255·256/den rounded, the source weight in 256ths; a is den/255 rounded. For sa 128
  // over da 0: den 32640, w 256 and a 128, so the colour is taken whole. For sa 255: w 256 and a
  // 255 for any da. For both 0: den 0, so w 0 and a 0.
  AlphaTable() {
    for (uint32_t sa = 0; sa < 256; ++sa)
      for (uint32_t da = 0; da < 256; ++da) {
        const uint32_t den = sa * 255 + da * (255 - sa);
        w[sa][da] = static_cast<uint16_t>(den ? (sa * 255 * 256 + den / 2) / den : 0);
        a[sa][da] = static_cast<uint8_t>((den + 127) / 255);
      }
  }
};
// Built once on first use: 192 KiB of tables shared by every caller.
const AlphaTable& Alphas() {
  static const AlphaTable table;
  return table;
}

// The weight is looked up from both original alphas before d.A is replaced. Each colour is (s·w +
// d·(256−w) + 128) / 256, so w 256 gives the source exactly and w 0 keeps the destination.
inline void AlphaPixel32(const AlphaTable& t, TColor32Rec s, TColor32Rec& d) {
  const uint32_t w = t.w[s.A][d.A];
  d.A = t.a[s.A][d.A];
  d.R = static_cast<uint8_t>((s.R * w + d.R * (256 - w) + 128) >> 8);
  d.G = static_cast<uint8_t>((s.G * w + d.G * (256 - w) + 128) >> 8);
  d.B = static_cast<uint8_t>((s.B * w + d.B * (256 - w) + 128) >> 8);
}

// Maps resize filters to sampling kernels; any filter not listed uses skLinear.
TSamplingKernel KernelOf(TResizeFilter filter) {
  switch (filter) {
    case rfNearest:
      return skBox;
    case rfBicubic:
      return skCatmullRom;
    case rfLanczos:
      return skLanczos;
    default:
      return skLinear;
  }
}

}  // namespace

// ---------------------------------------------------------------- binding

TImagingCanvas::TImagingCanvas(PImageData imageDataPointer) { CreateForData(imageDataPointer); }
TImagingCanvas::TImagingCanvas(TBaseImage& image) { CreateForImage(image); }
TImagingCanvas::~TImagingCanvas() = default;

TImagingCanvasClass TImagingCanvas::Class() { return &kBaseClass; }

// Collects every format id from 10 to 199 for which IsImageFormatValid holds.
TImageFormats TImagingCanvas::SupportedFormats() {
  TImageFormats s;
  for (int32_t f = 10; f <= 199; ++f)
    if (IsImageFormatValid(static_cast<TImageFormat>(f))) s.set(static_cast<size_t>(f));
  return s;
}

// Validates before binding: a null pointer, data failing TestImage, or a format outside
// GetSupportedFormats throws EImagingCanvasError before FPData is set. Colours then go through
// their setters, so the 32-bit and FP forms agree.
void TImagingCanvas::CreateForData(PImageData imageDataPointer) {
  if (imageDataPointer == nullptr)
    throw EImagingCanvasError(
        rtl::Format("Invalid pointer (%p) to TImageData passed to TImagingCanvas constructor.",
                    static_cast<const void*>(imageDataPointer)));
  if (!TestImage(*imageDataPointer))
    throw EImagingCanvasError(rtl::Format("Invalid image data passed to TImagingCanvas constructor (%s).",
                                          ImageToStr(*imageDataPointer)));
  if (!FormatInSet(GetSupportedFormats(), imageDataPointer->Format))
    throw EImagingCanvasError(
        rtl::Format("Image passed to TImagingCanvas constructor is in unsupported format (%s)",
                    ImageToStr(*imageDataPointer)));
  FPData = imageDataPointer;
  FPenWidth = 1;
  SetPenColor32(0xFFFFFFFFu);
  SetFillColor32(0xFF000000u);
  FFillMode = fmSolid;
  UpdateCanvasState();
}

void TImagingCanvas::CreateForImage(TBaseImage& image) { CreateForData(image.ImageDataPointer()); }

// Records the size that Valid compares against, resets the clip rectangle to the whole image and
// reloads the format info. Until it runs again after the image changes, FClipRect and FFormatInfo
// keep their old values.
void TImagingCanvas::UpdateCanvasState() {
  if (!FPData) return;
  FDataSizeOnUpdate = FPData->Size;
  ResetClipRect();
  GetImageFormatInfo(FPData->Format, FFormatInfo);
}

void TImagingCanvas::ResetClipRect() {
  FClipRect = FPData ? Rect(0, 0, FPData->Width, FPData->Height) : TRect{};
}

// False once the image's Size differs from the value recorded at the last UpdateCanvasState.
bool TImagingCanvas::Valid() const { return FPData != nullptr && FPData->Size == FDataSizeOnUpdate; }

// ---------------------------------------------------------------- properties

void TImagingCanvas::SetPenColor32(uint32_t value) {
  // Each colour setter stores both forms, so the 32-bit and FP colours stay in step.
  FPenColor32 = value;
  FPenColorFP = ToFP(value);
}
void TImagingCanvas::SetPenColorFP(const TColorFPRec& value) {
  FPenColorFP = value;
  FPenColor32 = To32(value);
}
void TImagingCanvas::SetFillColor32(uint32_t value) {
  FFillColor32 = value;
  FFillColorFP = ToFP(value);
}
void TImagingCanvas::SetFillColorFP(const TColorFPRec& value) {
  FFillColorFP = value;
  FFillColor32 = To32(value);
}
// Widths are clamped to 0..256. Width 0 makes HorzLine and VertLine fill nothing.
void TImagingCanvas::SetPenWidth(int32_t value) { FPenWidth = std::clamp(value, 0, 256); }

// Normalises swapped edges, intersects the rectangle with the image and stores the zero rectangle
// when nothing is left. On a 16×16 image, (-5, 10)-(20, 3) becomes (0, 3)-(16, 10).
void TImagingCanvas::SetClipRect(const TRect& value) {
  TRect r = value;
  if (r.Left > r.Right) std::swap(r.Left, r.Right);
  if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
  const int32_t w = FPData ? FPData->Width : 0, h = FPData ? FPData->Height : 0;
  r.Left = std::max(r.Left, 0);
  r.Top = std::max(r.Top, 0);
  r.Right = std::min(r.Right, w);
  r.Bottom = std::min(r.Bottom, h);
  FClipRect = (r.Left < r.Right && r.Top < r.Bottom) ? r : TRect{};
}

// ---------------------------------------------------------------- pixels

TColor32Rec TImagingCanvas::GetPixel32(int32_t x, int32_t y) const {
  // Reads do not check the clip rectangle; the two setters below do.
  return FFormatInfo.GetPixel32(PixelPtr(x, y), &FFormatInfo, FPData->Palette);
}
TColorFPRec TImagingCanvas::GetPixelFP(int32_t x, int32_t y) const {
  return FFormatInfo.GetPixelFP(PixelPtr(x, y), &FFormatInfo, FPData->Palette);
}
void TImagingCanvas::SetPixel32(int32_t x, int32_t y, const TColor32Rec& color) {
  if (InClip(x, y)) FFormatInfo.SetPixel32(PixelPtr(x, y), &FFormatInfo, FPData->Palette, color);
}
void TImagingCanvas::SetPixelFP(int32_t x, int32_t y, const TColorFPRec& color) {
  if (InClip(x, y)) FFormatInfo.SetPixelFP(PixelPtr(x, y), &FFormatInfo, FPData->Palette, color);
}

// Encodes an FP colour into FNativeColor in the image's own format, with the image palette. The
// buffer is zeroed first, so bytes past the pixel size are 0. The drawing primitives call this
// before copying FNativeColor.
void TImagingCanvas::TranslatePixel(const TColorFPRec& color) {
  std::memset(FNativeColor, 0, sizeof FNativeColor);
  ConvertPixel(&color, FNativeColor, imaging::FormatInfo(ifA32R32G32B32F), &FFormatInfo, nullptr,
               FPData->Palette);
}

// Right and bottom are exclusive; after clipping, the filled size is r−l by b−t.
void TImagingCanvas::FillClipped(int64_t l, int64_t t, int64_t r, int64_t b) {
  if (!ClipSpan(l, r, FClipRect.Left, FClipRect.Right) || !ClipSpan(t, b, FClipRect.Top, FClipRect.Bottom))
    return;
  FillImageRect(*FPData, static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(r - l),
                static_cast<int32_t>(b - t), FNativeColor);
}

// Fills pixels x1 ≤ x < x2 of row y after ordering and clipping, copying `size` bytes of value
// into each.
void TImagingCanvas::FillHorzSpan(int32_t x1, int32_t x2, int32_t y, const void* value, int32_t size) {
  if (y < FClipRect.Top || y >= FClipRect.Bottom) return;
  if (x1 > x2) std::swap(x1, x2);
  x1 = std::max(x1, FClipRect.Left);
  x2 = std::min(x2, FClipRect.Right);
  if (x1 >= x2) return;
  uint8_t* p = PixelPtr(x1, y);
  for (int32_t x = x1; x < x2; ++x, p += size) std::memcpy(p, value, static_cast<size_t>(size));
}

void TImagingCanvas::Clear() {
  // Fills the whole image with the fill colour, ignoring both the clip rectangle and the fill
  // mode.
  TranslatePixel(FFillColorFP);
  FillImageRect(*FPData, 0, 0, FPData->Width, FPData->Height, FNativeColor);
}

// ---------------------------------------------------------------- lines and shapes

void TImagingCanvas::HorzLine(int32_t x1, int32_t x2, int32_t y) {
  if (FPenMode == pmClear) return;
  // The pen covers rows y−h to y+h+o−1: width 3 gives y−1..y+1, width 4 gives y−2..y+1, and width
  // 1 only y. Column x2 itself is excluded.
  const int64_t h = FPenWidth / 2, o = FPenWidth % 2;
  if (x1 > x2) std::swap(x1, x2);
  TranslatePixel(FPenColorFP);
  FillClipped(x1, y - h, x2, int64_t{y} + h + o);
}

void TImagingCanvas::VertLine(int32_t x, int32_t y1, int32_t y2) {
  if (FPenMode == pmClear) return;
  // Same as HorzLine with the axes swapped; y2 itself is excluded.
  const int64_t h = FPenWidth / 2, o = FPenWidth % 2;
  if (y1 > y2) std::swap(y1, y2);
  TranslatePixel(FPenColorFP);
  FillClipped(x - h, y1, int64_t{x} + h + o, y2);
}

void TImagingCanvas::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (FPenMode == pmClear) return;
  // Axis-aligned lines go to the span fills, which apply the pen width themselves.
  if (x1 == x2) return VertLine(x1, y1, y2);
  if (y1 == y2) return HorzLine(x1, x2, y1);
  // steep means the line moves further in y than in x, so the loop steps along y.
  const bool steep = std::abs(int64_t{y2} - y1) > std::abs(int64_t{x2} - x1);
  // Thick lines are drawn as parallel one-pixel lines offset across the minor axis: n on the minus
  // side, h on the plus side, plus the centre line below. Width 4 gives offsets −1, 0, 1, 2, and
  // width 3 gives −1, 0, 1. FLineRecursion makes the nested calls draw single lines, and Reset
  // clears it when the block ends, including by exception.
  if (FPenWidth >= 2 && !FLineRecursion) {
    FLineRecursion = true;
    struct Reset {
      bool& f;
      ~Reset() { f = false; }
    } reset{FLineRecursion};
    const int32_t h = FPenWidth / 2, n = FPenWidth % 2 == 0 ? h - 1 : h;
    for (int32_t k = 1; k <= n; ++k) steep ? Line(x1 - k, y1, x2 - k, y2) : Line(x1, y1 - k, x2, y2 - k);
    for (int32_t k = 1; k <= h; ++k) steep ? Line(x1 + k, y1, x2 + k, y2) : Line(x1, y1 + k, x2, y2 + k);
  }
  // Outcode bits, one per side of the clip rectangle. When both endpoints share a bit, the segment
  // lies wholly outside and nothing is drawn. All other clipping is done per pixel by InClip.
  auto code = [&](int64_t x, int64_t y) {
    return (x < FClipRect.Left ? 1 : 0) | (x > FClipRect.Right ? 2 : 0) | (y < FClipRect.Top ? 4 : 0) |
           (y > FClipRect.Bottom ? 8 : 0);
  };
  if (code(x1, y1) & code(x2, y2)) return;
  // Coordinates are swapped so the loop always runs along the longer axis with x increasing.
  int64_t ax = x1, ay = y1, bx = x2, by = y2;
  if (steep) {
    std::swap(ax, ay);
    std::swap(bx, by);
  }
  if (ax > bx) {
    std::swap(ax, bx);
    std::swap(ay, by);
  }
  const int64_t dx = bx - ax, dy = std::abs(by - ay), step = by > ay ? 1 : -1;
  TranslatePixel(FPenColorFP);
  const int32_t bpp = FFormatInfo.BytesPerPixel;
  // error gathers dy on each x step, and y moves by one when 2·error reaches dx. From (0,0) to
  // (4,2) the pixels are (0,0), (1,1), (2,1), (3,2), (4,2); both endpoints are drawn.
  int64_t error = 0, y = ay;
  for (int64_t x = ax; x <= bx; ++x) {
    const int64_t px = steep ? y : x, py = steep ? x : y;
    if (InClip(px, py))
      std::memcpy(PixelPtr(static_cast<int32_t>(px), static_cast<int32_t>(py)), FNativeColor,
                  static_cast<size_t>(bpp));
    error += dy;
    if (2 * error >= dx) {
      y += step;
      error -= dx;
    }
  }
}

void TImagingCanvas::FrameRect(const TRect& rect) {
  if (FPenMode == pmClear) return;
  // The top and bottom edges are spans widened by the pen's half width, so the corners are
  // covered. The side edges run from Top to Bottom at columns Left and Right−1. The 64-bit sums
  // are clamped into int32 before being passed on.
  const int64_t h = FPenWidth / 2, o = FPenWidth % 2;
  auto c = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  HorzLine(c(rect.Left - h), c(rect.Right + h + o - 1), rect.Top);
  HorzLine(c(rect.Left - h), c(rect.Right + h + o - 1), c(int64_t{rect.Bottom} - 1));
  VertLine(rect.Left, rect.Top, rect.Bottom);
  VertLine(c(int64_t{rect.Right} - 1), rect.Top, rect.Bottom);
}

void TImagingCanvas::FillRect(const TRect& rect) {
  if (FFillMode == fmClear) return;
  TranslatePixel(FFillColorFP);
  FillClipped(rect.Left, rect.Top, rect.Right, rect.Bottom);
}

// The fill is drawn first, so the frame lies over its border pixels.
void TImagingCanvas::Rectangle(const TRect& rect) {
  FillRect(rect);
  FrameRect(rect);
}

// Blends the fill colour into every pixel of rect ∩ clip in FP. This canvas is the destination, so
// CheckBeforeBlending is checked against itself.
void TImagingCanvas::FillRectBlend(const TRect& rect, TBlendingFactor srcFactor, TBlendingFactor destFactor) {
  if (FFillMode == fmClear) return;
  int64_t l = rect.Left, t = rect.Top, r = rect.Right, b = rect.Bottom;
  if (!ClipSpan(l, r, FClipRect.Left, FClipRect.Right) || !ClipSpan(t, b, FClipRect.Top, FClipRect.Bottom))
    return;
  CheckBeforeBlending(srcFactor, destFactor, *this);
  const TPixelRowOps* ops = RowOps(FPData->Format);
  std::vector<TColorFPRec> row(static_cast<size_t>(r - l));
  for (int64_t y = t; y < b; ++y) {
    uint8_t* p = PixelPtr(static_cast<int32_t>(l), static_cast<int32_t>(y));
    ops->GetFP(p, static_cast<int32_t>(r - l), FPData->Palette, row.data());
    for (TColorFPRec& d : row) BlendPixel(FFillColorFP, d, srcFactor, destFactor);
    ops->SetFP(p, static_cast<int32_t>(r - l), FPData->Palette, row.data());
  }
}

// a and b are the half width and half height, and the centre row is top + b. yDown and yUp walk
// away from the centre while left and right close in one column per horizontal step. The sign of
// error chooses the step, and the loop ends when a reaches 0.
void TImagingCanvas::Ellipse(const TRect& rect) {
  int64_t left = std::min(rect.Left, rect.Right), right = std::max(rect.Left, rect.Right);
  const int64_t top = std::min(rect.Top, rect.Bottom), bottom = std::max(rect.Top, rect.Bottom);
  int64_t a = (right - left) / 2;
  const int64_t b = (bottom - top) / 2;
  int64_t yDown = top + b, yUp = top + b;
  const int64_t aa = a * a, bb = b * b;
  int64_t dx = a * bb, error = a * bb, dy = 0;
  const bool fill = FFillMode != fmClear, pen = FPenMode != pmClear;
  // Both colours are translated first and kept apart, because TranslatePixel overwrites
  // FNativeColor.
  uint8_t fillNative[16], penNative[16];
  TranslatePixel(FFillColorFP);
  std::memcpy(fillNative, FNativeColor, 16);
  TranslatePixel(FPenColorFP);
  std::memcpy(penNative, FNativeColor, 16);
  const int32_t bpp = FFormatInfo.BytesPerPixel;
  // Fills left ≤ x < right on row y; the right column is covered only by the pen plot.
  auto span = [&](int64_t y) {
    if (y < FClipRect.Top || y >= FClipRect.Bottom) return;
    const int32_t l = static_cast<int32_t>(std::clamp<int64_t>(left, INT32_MIN, INT32_MAX));
    const int32_t r = static_cast<int32_t>(std::clamp<int64_t>(right, INT32_MIN, INT32_MAX));
    FillHorzSpan(l, r, static_cast<int32_t>(y), fillNative, bpp);
  };
  auto plot = [&](int64_t x, int64_t y) {
    if (InClip(x, y))
      std::memcpy(PixelPtr(static_cast<int32_t>(x), static_cast<int32_t>(y)), penNative,
                  static_cast<size_t>(bpp));
  };
  if (fill) span(yDown);
  if (pen) {
    plot(left, yDown);
    plot(right, yDown);
  }
  int64_t lastFilled = yDown;
  while (a > 0) {
    if (error > 0) {
      ++yDown;
      --yUp;
      dy += aa;
      error -= dy;
    }
    if (error <= 0) {
      --a;
      ++left;
      --right;
      dx -= bb;
      error += dx;
    }
    // Each row is filled once, when yDown first reaches it; later horizontal steps on the same row
    // do not refill it.
    if (yDown != lastFilled && fill) {
      span(yDown);
      span(yUp);
      lastFilled = yDown;
    }
    // The outline is plotted after every step, on both sides of both halves.
    if (pen) {
      plot(left, yDown);
      plot(right, yDown);
      plot(left, yUp);
      plot(right, yUp);
    }
  }
}

void TImagingCanvas::FloodFill(int32_t x, int32_t y, bool boundaryFillMode) {
  // The fill starts only inside the clip rectangle and never leaves it.
  if (!InClip(x, y)) return;
  const TRect c = FClipRect;
  const int32_t cw = c.Right - c.Left;
  // Pixels are compared as whole 32-bit values. By default a pixel qualifies when it equals this
  // start colour; in boundary mode, when it is neither the fill nor the pen colour.
  const uint32_t start = GetPixel32(x, y).Color;
  // A pixel is filled at most once: a format that cannot hold the fill colour exactly reads
  // it back as another colour, which would otherwise qualify again without end.
  std::vector<uint8_t> done(static_cast<size_t>(cw) * static_cast<size_t>(c.Bottom - c.Top), 0);
  auto visited = [&](int32_t px, int32_t py) -> uint8_t& {
    return done[static_cast<size_t>(py - c.Top) * static_cast<size_t>(cw) + static_cast<size_t>(px - c.Left)];
  };
  auto qualifies = [&](int32_t px, int32_t py) {
    if (visited(px, py)) return false;
    const uint32_t v = GetPixel32(px, py).Color;
    return boundaryFillMode ? (v != FFillColor32 && v != FPenColor32) : v == start;
  };
  const TColor32Rec fill = Color32(FFillColor32);
  // Each seed is walked up its column to the first pixel that does not qualify, then filled
  // downward. Beside the filled run, a seed is pushed on each side only where a qualifying stretch
  // begins, so one seed stands for each adjacent stretch.
  std::vector<std::pair<int32_t, int32_t>> stack;
  stack.reserve(static_cast<size_t>(FPData->Width) * 4);
  stack.emplace_back(x, y);
  while (!stack.empty()) {
    auto [px, py] = stack.back();
    stack.pop_back();
    while (py >= c.Top && qualifies(px, py)) --py;
    ++py;
    bool leftSeen = false, rightSeen = false;
    while (py < c.Bottom && qualifies(px, py)) {
      SetPixel32(px, py, fill);
      // Once marked, later checks of this pixel return false without reading its colour.
      visited(px, py) = 1;
      if (px > c.Left) {
        if (qualifies(px - 1, py)) {
          if (!leftSeen) {
            stack.emplace_back(px - 1, py);
            leftSeen = true;
          }
        } else {
          leftSeen = false;
        }
      }
      if (px < c.Right - 1) {
        if (qualifies(px + 1, py)) {
          if (!rightSeen) {
            stack.emplace_back(px + 1, py);
            rightSeen = true;
          }
        } else {
          rightSeen = false;
        }
      }
      ++py;
    }
  }
}

// ---------------------------------------------------------------- drawing onto another canvas

void TImagingCanvas::CheckBeforeBlending(TBlendingFactor srcFactor, TBlendingFactor destFactor,
                                         const TImagingCanvas& dest) {
  // Source-colour factors are refused for the source, destination-colour factors for the
  // destination, and an indexed destination is refused. Each case throws
  // EImagingCanvasBlendingError before anything is drawn.
  if (srcFactor == bfSrcColor || srcFactor == bfOneMinusSrcColor)
    throw EImagingCanvasBlendingError(
        "Invalid source blending factor. Check the documentation for TBlendingFactor.");
  if (destFactor == bfDstColor || destFactor == bfOneMinusDstColor)
    throw EImagingCanvasBlendingError(
        "Invalid destination blending factor. Check the documentation for TBlendingFactor.");
  if (dest.FFormatInfo.IsIndexed)
    throw EImagingCanvasBlendingError("Blending destination canvas cannot be in indexed mode.");
}

void TImagingCanvas::DrawCombined(const TRect& srcRect, TImagingCanvas& dest, int32_t destX, int32_t destY,
                                  TCombine how, TBlendingFactor sf, TBlendingFactor df) {
  CheckBeforeBlending(sf, df, dest);
  int32_t sx = srcRect.Left, sy = srcRect.Top, w = srcRect.Right - srcRect.Left,
          h = srcRect.Bottom - srcRect.Top;
  // ClipCopyBounds adjusts the source origin, size and destination origin together, fitting the
  // source image and the destination's clip rectangle. A width or height of 0 or below means
  // nothing is left.
  ClipCopyBounds(sx, sy, w, h, destX, destY, FPData->Width, FPData->Height, dest.FClipRect);
  if (w <= 0 || h <= 0) return;
  const TPixelRowOps* so = RowOps(FPData->Format);
  const TPixelRowOps* dops = RowOps(dest.FPData->Format);
  // The same image read while it is written: pixel by pixel, in order.
  const bool alias = FPData->Bits == dest.FPData->Bits;
  // Without aliasing, a chunk is a whole row: one read of each row, w combinations and one write.
  const int32_t chunk = alias ? 1 : w;
  std::vector<TColorFPRec> s(static_cast<size_t>(chunk)), d(static_cast<size_t>(chunk));
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i0 = 0; i0 < w; i0 += chunk) {
      const uint8_t* sp = PixelPtr(sx + i0, sy + j);
      uint8_t* dp = dest.PixelPtr(destX + i0, destY + j);
      so->GetFP(sp, chunk, FPData->Palette, s.data());
      dops->GetFP(dp, chunk, dest.FPData->Palette, d.data());
      // Combined values are not clamped here; they go to the destination's row writer as they are.
      for (int32_t i = 0; i < chunk; ++i) {
        switch (how) {
          case TCombine::Blend:
            BlendPixel(s[i], d[i], sf, df);
            break;
          case TCombine::Alpha:
            AlphaPixel(s[i], d[i]);
            break;
          case TCombine::Add:
            AddPixel(s[i], d[i]);
            break;
        }
      }
      dops->SetFP(dp, chunk, dest.FPData->Palette, d.data());
    }
}

void TImagingCanvas::DrawBlend(const TRect& srcRect, TImagingCanvas& destCanvas, int32_t destX, int32_t destY,
                               TBlendingFactor srcFactor, TBlendingFactor destFactor) {
  DrawCombined(srcRect, destCanvas, destX, destY, TCombine::Blend, srcFactor, destFactor);
}
void TImagingCanvas::DrawAlpha(const TRect& srcRect, TImagingCanvas& destCanvas, int32_t destX,
                               int32_t destY) {
  // Alpha and Add pass bfIgnore, which CheckBeforeBlending accepts and which these modes never
  // read.
  DrawCombined(srcRect, destCanvas, destX, destY, TCombine::Alpha, bfIgnore, bfIgnore);
}
void TImagingCanvas::DrawAdd(const TRect& srcRect, TImagingCanvas& destCanvas, int32_t destX, int32_t destY) {
  DrawCombined(srcRect, destCanvas, destX, destY, TCombine::Add, bfIgnore, bfIgnore);
}

void TImagingCanvas::StretchCombined(const TRect& srcRect, TImagingCanvas& dest, const TRect& destRect,
                                     TResizeFilter filter, TCombine how, TBlendingFactor sf,
                                     TBlendingFactor df) {
  CheckBeforeBlending(sf, df, dest);
  int32_t sx = srcRect.Left, sy = srcRect.Top, sw = srcRect.Right - srcRect.Left,
          sh = srcRect.Bottom - srcRect.Top;
  int32_t dx = destRect.Left, dy = destRect.Top, dw = destRect.Right - destRect.Left,
          dh = destRect.Bottom - destRect.Top;
  // ClipStretchBounds fits both rectangles to the source image and the destination clip together;
  // any empty size afterwards draws nothing.
  ClipStretchBounds(sx, sy, sw, sh, dx, dy, dw, dh, FPData->Width, FPData->Height, dest.FClipRect);
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  const TSamplingKernel kernel = KernelOf(filter);
  const TPixelRowOps* dops = RowOps(dest.FPData->Format);
  std::vector<TColorFPRec> d(static_cast<size_t>(dw));
  // Each finished destination row j arrives in the callback as dw FP pixels. The callback reads
  // that destination row into the shared buffer d, combines the two and writes the row back.
  StretchResampleRows(*FPData, sx, sy, sw, sh, dw, dh, KernelFunction(kernel), KernelRadius(kernel), false,
                      [&](int32_t j, const TColorFPRec* s) {
                        uint8_t* dp = dest.PixelPtr(dx, dy + j);
                        dops->GetFP(dp, dw, dest.FPData->Palette, d.data());
                        for (int32_t i = 0; i < dw; ++i) {
                          switch (how) {
                            case TCombine::Blend:
                              BlendPixel(s[i], d[i], sf, df);
                              break;
                            case TCombine::Alpha:
                              AlphaPixel(s[i], d[i]);
                              break;
                            case TCombine::Add:
                              AddPixel(s[i], d[i]);
                              break;
                          }
                        }
                        dops->SetFP(dp, dw, dest.FPData->Palette, d.data());
                      });
}

void TImagingCanvas::StretchDrawBlend(const TRect& srcRect, TImagingCanvas& destCanvas, const TRect& destRect,
                                      TBlendingFactor srcFactor, TBlendingFactor destFactor,
                                      TResizeFilter filter) {
  StretchCombined(srcRect, destCanvas, destRect, filter, TCombine::Blend, srcFactor, destFactor);
}
void TImagingCanvas::StretchDrawAlpha(const TRect& srcRect, TImagingCanvas& destCanvas, const TRect& destRect,
                                      TResizeFilter filter) {
  StretchCombined(srcRect, destCanvas, destRect, filter, TCombine::Alpha, bfIgnore, bfIgnore);
}
void TImagingCanvas::StretchDrawAdd(const TRect& srcRect, TImagingCanvas& destCanvas, const TRect& destRect,
                                    TResizeFilter filter) {
  StretchCombined(srcRect, destCanvas, destRect, filter, TCombine::Add, bfIgnore, bfIgnore);
}

// ---------------------------------------------------------------- the fast 32-bit canvas

TFastARGB32Canvas::TFastARGB32Canvas(PImageData imageDataPointer) { CreateForData(imageDataPointer); }
TFastARGB32Canvas::TFastARGB32Canvas(TBaseImage& image) { CreateForImage(image); }
TFastARGB32Canvas::~TFastARGB32Canvas() = default;

TImagingCanvasClass TFastARGB32Canvas::Class() { return &kFastClass; }
TImageFormats TFastARGB32Canvas::SupportedFormats() { return MakeImageFormats({ifA8R8G8B8}); }

// Rebuilds one pointer per image row into Bits after the base update. The scanlines follow a
// reallocated image only once this runs again.
void TFastARGB32Canvas::UpdateCanvasState() {
  TImagingCanvas::UpdateCanvasState();
  if (!FPData) return;
  FScanlines.resize(static_cast<size_t>(FPData->Height));
  auto* bits = static_cast<TColor32Rec*>(FPData->Bits);
  for (int32_t i = 0; i < FPData->Height; ++i)
    FScanlines[static_cast<size_t>(i)] = bits + static_cast<int64_t>(i) * FPData->Width;
}

TColor32Rec TFastARGB32Canvas::GetPixel32(int32_t x, int32_t y) const {
  // Direct access through the scanline table; reads check neither clip nor bounds, while writes
  // check InClip.
  return FScanlines[static_cast<size_t>(y)][x];
}
void TFastARGB32Canvas::SetPixel32(int32_t x, int32_t y, const TColor32Rec& color) {
  if (InClip(x, y)) FScanlines[static_cast<size_t>(y)][x] = color;
}

void TFastARGB32Canvas::DrawAlpha(const TRect& srcRect, TImagingCanvas& destCanvas, int32_t destX,
                                  int32_t destY) {
  // The integer path needs both canvases to be fast ones; for any other destination, the base FP
  // DrawAlpha runs.
  auto* dest = destCanvas.ClassType() == Class() ? static_cast<TFastARGB32Canvas*>(&destCanvas) : nullptr;
  if (!dest) return TImagingCanvas::DrawAlpha(srcRect, destCanvas, destX, destY);
  int32_t sx = srcRect.Left, sy = srcRect.Top, w = srcRect.Right - srcRect.Left,
          h = srcRect.Bottom - srcRect.Top;
  // When clipping leaves nothing, w or h come out at 0 or below and the loops do not run.
  ClipCopyBounds(sx, sy, w, h, destX, destY, FPData->Width, FPData->Height, dest->FClipRect);
  const AlphaTable& t = Alphas();
  for (int32_t j = 0; j < h; ++j) {
    const TColor32Rec* s = FScanlines[static_cast<size_t>(sy + j)] + sx;
    TColor32Rec* d = dest->FScanlines[static_cast<size_t>(destY + j)] + destX;
    // Rows are walked through the scanline pointers, offset by the clipped origins, and each pixel
    // is composited through the table.
    for (int32_t i = 0; i < w; ++i) AlphaPixel32(t, s[i], d[i]);
  }
}

void TFastARGB32Canvas::StretchDrawAlpha(const TRect& srcRect, TImagingCanvas& destCanvas,
                                         const TRect& destRect, TResizeFilter filter) {
  auto* dest = destCanvas.ClassType() == Class() ? static_cast<TFastARGB32Canvas*>(&destCanvas) : nullptr;
  // Bicubic filtering and non-fast destinations use the base FP path. rfNearest uses the column
  // lookup below, and every other filter uses the two-tap interpolation after it.
  if (filter == rfBicubic || !dest)
    return TImagingCanvas::StretchDrawAlpha(srcRect, destCanvas, destRect, filter);
  int32_t sx = srcRect.Left, sy = srcRect.Top, sw = srcRect.Right - srcRect.Left,
          sh = srcRect.Bottom - srcRect.Top;
  int32_t dx = destRect.Left, dy = destRect.Top, dw = destRect.Right - destRect.Left,
          dh = destRect.Bottom - destRect.Top;
  ClipStretchBounds(sx, sy, sw, sh, dx, dy, dw, dh, FPData->Width, FPData->Height, dest->FClipRect);
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  // 16.16 steps in 64 bits: sources of 32768 pixels and more would overflow 32 bits.
  const int64_t xStep = (int64_t{sw} << 16) / dw, yStep = (int64_t{sh} << 16) / dh;
  const AlphaTable& t = Alphas();
  if (filter == rfNearest) {
    std::vector<int32_t> cols(static_cast<size_t>(dw));
    int64_t acc = 0;
    // Source columns are computed once for all rows. With sw 3 and dw 6 the step is 32768, giving
    // columns sx+0, 0, 1, 1, 2, 2.
    for (int32_t i = 0; i < dw; ++i, acc += xStep)
      cols[static_cast<size_t>(i)] = sx + static_cast<int32_t>(acc >> 16);
    int64_t yAcc = 0;
    for (int32_t j = 0; j < dh; ++j, yAcc += yStep) {
      // The source row is chosen the same way from yAcc.
      const TColor32Rec* s = FScanlines[static_cast<size_t>(sy + (yAcc >> 16))];
      TColor32Rec* d = dest->FScanlines[static_cast<size_t>(dy + j)] + dx;
      for (int32_t i = 0; i < dw; ++i) AlphaPixel32(t, s[cols[static_cast<size_t>(i)]], d[i]);
    }
    return;
  }
  struct Tap {
    int32_t p0, p1;
    uint32_t f;
  };
  // For each destination index, gives two neighbouring source positions and the 16-bit weight f of
  // the second. acc starts half a step minus half a pixel, so pixel centres map onto pixel
  // centres. Positions before the first centre take pixel 0 with weight 0, and the last pixel
  // pairs with itself. For sw 3 and dw 6, pos runs 0, 0, 0, 1, 1, 2 with f 0, 0.25, 0.75, 0.25,
  // 0.75, 0.25.
  auto taps = [](int32_t count, int64_t step, int32_t size) {
    std::vector<Tap> t(static_cast<size_t>(count));
    int64_t acc = (step >> 1) - 32768;
    for (int32_t i = 0; i < count; ++i, acc += step) {
      int32_t pos = 0;
      uint32_t f = 0;
      if (acc >= 0) {
        pos = static_cast<int32_t>(std::min<int64_t>(acc >> 16, size - 1));
        f = static_cast<uint32_t>(acc & 0xFFFF);
      }
      t[static_cast<size_t>(i)] = Tap{pos, pos + 1 < size ? pos + 1 : pos, f};
    }
    return t;
  };
  const std::vector<Tap> xt = taps(dw, xStep, sw), yt = taps(dh, yStep, sh);
  for (int32_t j = 0; j < dh; ++j) {
    const Tap& ty = yt[static_cast<size_t>(j)];
    const TColor32Rec* r0 = FScanlines[static_cast<size_t>(sy + ty.p0)] + sx;
    const TColor32Rec* r1 = FScanlines[static_cast<size_t>(sy + ty.p1)] + sx;
    const uint32_t wy0 = 65536 - ty.f, wy1 = ty.f;
    TColor32Rec* d = dest->FScanlines[static_cast<size_t>(dy + j)] + dx;
    for (int32_t i = 0; i < dw; ++i) {
      const Tap& tx = xt[static_cast<size_t>(i)];
      // wy0 and wy1 split 65536 between the two rows, and each part is split between the columns
      // by tx.f. w00 and w10 take the remainders, so the four weights sum to exactly 65536. Each
      // rounded channel therefore never exceeds 255.
      const uint32_t w01 = static_cast<uint32_t>((uint64_t{wy0} * tx.f) >> 16), w00 = wy0 - w01;
      const uint32_t w11 = static_cast<uint32_t>((uint64_t{wy1} * tx.f) >> 16), w10 = wy1 - w11;
      const TColor32Rec p00 = r0[tx.p0], p01 = r0[tx.p1], p10 = r1[tx.p0], p11 = r1[tx.p1];
      TColor32Rec c;
      for (int k = 0; k < 4; ++k)
        c.Channels[k] = static_cast<uint8_t>(
            (uint64_t{p00.Channels[k]} * w00 + uint64_t{p01.Channels[k]} * w01 +
             uint64_t{p10.Channels[k]} * w10 + uint64_t{p11.Channels[k]} * w11 + 32768) >>
            16);
      // The interpolated pixel is composited with the same table as the unscaled path.
      AlphaPixel32(t, c, d[i]);
    }
  }
}

void TFastARGB32Canvas::InvertColors() {
  for (int32_t y = FClipRect.Top; y < FClipRect.Bottom; ++y) {
    TColor32Rec* p = FScanlines[static_cast<size_t>(y)];
    // XOR with 0x00FFFFFF turns each of the three low bytes v into 255−v and leaves the top byte
    // unchanged. Only the clip rectangle is touched.
    for (int32_t x = FClipRect.Left; x < FClipRect.Right; ++x) p[x].Color ^= 0x00FFFFFFu;
  }
}

// ---------------------------------------------------------------- registry

int32_t RegisterCanvasClass(TImagingCanvasClass canvasClass) {
  // A class already listed is not added again; its existing index is returned. New classes are
  // appended after the fast class at index 0, so the first new registration returns 1.
  RTL_ASSERT(canvasClass != nullptr, "Canvas class expected");
  auto& list = CanvasClasses();
  auto it = std::find(list.begin(), list.end(), canvasClass);
  if (it != list.end()) return static_cast<int32_t>(it - list.begin());
  list.push_back(canvasClass);
  return static_cast<int32_t>(list.size() - 1);
}

TImagingCanvasClass CanvasClassForFormat(TImageFormat format) {
  const auto& list = CanvasClasses();
  // Searches from the newest registration backwards, so a later class that supports the format
  // wins and the fast class is checked last. If none supports it, the base canvas class is
  // returned.
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (FormatInSet((*it)->GetSupportedFormats(), format)) return *it;
  return TImagingCanvas::Class();
}

TImagingCanvasClass CanvasClassForImage(const TImageData& image) {
  return CanvasClassForFormat(image.Format);
}

}  // namespace imaging
