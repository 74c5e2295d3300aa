// Filters of the canvas's clip rectangle: convolution, neighbourhood filters, point
// transforms, the histogram and channel fills, all through the image's own pixel format.
#include <algorithm>
#include <cstring>

#include "imaging/ImagingCanvases.h"
#include "imaging/ImagingFormats.h"
#include "imaging/ImagingUtility.h"

namespace imaging {

namespace {

// Original rows of the clip rectangle for neighbourhood reads, each decoded once before the
// filter overwrites it and kept while a neighbourhood still needs it. Rows are padded by
// `pad` repeated edge pixels on both sides; rows outside the rectangle repeat its edge rows.
class RowWindow {
public:
  // Allocates FSlots rows of FStride floats each; a row holds the clip width plus `pad` pixels on
  // each side, at four floats per pixel. FRowOf starts every slot at -1, so the first Row call for
  // any row decodes it. The window keeps a reference to img, so the image must outlive it.
  RowWindow(const TImageData& img, const TRect& c, int32_t pad)
      : FImg(img),
        FLeft(c.Left),
        FTop(c.Top),
        FWidth(c.Right - c.Left),
        FHeight(c.Bottom - c.Top),
        FPad(pad),
        FStride(static_cast<size_t>(c.Right - c.Left + 2 * pad) * 4),
        FSlots(static_cast<size_t>(2 * pad + 2)),
        FRows(FSlots * FStride),
        FRowOf(FSlots, -1),
        FDecoded(static_cast<size_t>(c.Right - c.Left)),
        FOps(RowOps(img.Format)),
        FBpp(FormatInfo(img.Format)->BytesPerPixel) {
    // The byte table is built only for these two formats. For every other format, Row decodes
    // through the row reader instead.
    if (img.Format == ifA8R8G8B8 || img.Format == ifR8G8B8) {
      // Each channel is read from its own byte: a table filled by the format's own reader.
      FByteTable = true;
      // Each byte value b is written into all four bytes of a one-pixel buffer and decoded once.
      // FTable[k][b] is then the value channel k gets when its own byte holds b, so Row can decode
      // by lookup alone.
      for (int32_t b = 0; b < 256; ++b) {
        uint8_t px[4];
        std::memset(px, b, sizeof px);
        TColorFPRec c;
        FOps->GetFP(px, 1, nullptr, &c);
        for (int k = 0; k < 4; ++k) FTable[k][b] = c.Channels[k];
      }
    }
  }

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  // Row y of the rectangle (clamped), from its first padding pixel: B, G, R, A values.
  const float* Row(int32_t y) {
    // Rows outside the rectangle clamp to its first or last row. With FHeight 10, Row(-2) returns
    // row 0 and Row(11) returns row 9.
    y = std::clamp(y, 0, FHeight - 1);
    // Row y lives in slot y mod FSlots, and FSlots (2·pad+2) exceeds the 2·pad+1 rows one
    // neighbourhood reads. As the output row advances by one, the new row y+pad therefore evicts
    // only a row no later neighbourhood reads. With pad 1 and four slots, output row 5 reads rows
    // 4-6, and row 6 replaces row 2.
    const size_t slot = static_cast<size_t>(y) % FSlots;
    float* d = &FRows[slot * FStride];
    // A slot keeps its row until another row needs it. So when output rows are prepared in
    // increasing order, later neighbourhoods read original pixels even after filtered rows have
    // been written back.
    if (FRowOf[slot] != y) {
      // Byte address of the rectangle's left pixel in image row FTop+y. The row index is widened
      // to 64 bits before it is multiplied by the image width.
      const uint8_t* src = static_cast<const uint8_t*>(FImg.Bits) +
                           (static_cast<int64_t>(FTop + y) * FImg.Width + FLeft) * FBpp;
      // Decoded pixels start after the FPad left padding pixels.
      float* o = d + static_cast<size_t>(FPad) * 4;
      if (FByteTable) {
        for (int32_t x = 0; x < FWidth; ++x, src += FBpp, o += 4) {
          o[0] = FTable[0][src[0]];
          o[1] = FTable[1][src[1]];
          o[2] = FTable[2][src[2]];
          // A three-byte pixel has no alpha byte, so alpha takes the table's entry for byte value
          // 0.
          o[3] = FBpp == 4 ? FTable[3][src[3]] : FTable[3][0];
        }
      } else {
        // Other formats are decoded through the format's row reader into FDecoded, with the image
        // palette, then copied channel by channel into the float row.
        FOps->GetFP(src, FWidth, FImg.Palette, FDecoded.data());
        for (int32_t x = 0; x < FWidth; ++x, o += 4)
          for (int k = 0; k < 4; ++k) o[k] = FDecoded[static_cast<size_t>(x)].Channels[k];
      }
      const float* first = d + static_cast<size_t>(FPad) * 4;
      const float* last = d + static_cast<size_t>(FPad + FWidth - 1) * 4;
      // Padding copies the first and last decoded pixel FPad times. With FPad 2 and width 5,
      // pixels 0-1 copy pixel 0 and pixels 7-8 copy pixel 4.
      for (int32_t x = 0; x < FPad; ++x) {
        std::memcpy(d + static_cast<size_t>(x) * 4, first, 4 * sizeof(float));
        std::memcpy(d + static_cast<size_t>(FPad + FWidth + x) * 4, last, 4 * sizeof(float));
      }
      FRowOf[slot] = y;
    }
    return d;
  }
  // Decodes every row a neighbourhood of output row y reads, before row y is written.
  void Prepare(int32_t y) {
    // Rows past either edge clamp, so near the borders the same edge row is requested several
    // times but decoded only once.
    for (int32_t r = y - FPad; r <= y + FPad; ++r) Row(r);
  }
  TColorFPRec At(int32_t x, int32_t y) {
    // Columns outside 0..FWidth-1 clamp to the edge column before the padding offset is added.
    const float* p = Row(y) + static_cast<size_t>(std::clamp(x, 0, FWidth - 1) + FPad) * 4;
    TColorFPRec c;
    std::memcpy(c.Channels, p, sizeof c.Channels);
    return c;
  }

private:
  const TImageData& FImg;
  int32_t FLeft, FTop, FWidth, FHeight, FPad;
  size_t FStride, FSlots;
  std::vector<float> FRows;
  std::vector<int32_t> FRowOf;
  std::vector<TColorFPRec> FDecoded;
  const TPixelRowOps* FOps;
  int32_t FBpp;
  bool FByteTable = false;
  float FTable[4][256];
};

// a[e] += k * s[e] over n values, summed in double: plain multiplies and adds, so every
// width gives the same results; four at a time where the processor has AVX.
using v2d = double __attribute__((vector_size(16)));
using v2f = float __attribute__((vector_size(8)));
using v4d = double __attribute__((vector_size(32)));
using v4f = float __attribute__((vector_size(16)));
// W is the number of doubles per vector: 2 for v2d, 4 for v4d. Adding the scalar k to the zero
// vector broadcasts it to every lane. Full groups of W values are loaded with memcpy, so no
// alignment is needed, then widened to double and accumulated. The last n mod W values take the
// scalar loop; with n 10 and W 4, elements 0-7 go in two vectors and 8-9 in the tail.
template <class vd, class vf>
inline void MulAddW(double* a, const float* s, double k, int32_t n) {
  constexpr int W = sizeof(vd) / sizeof(double);
  vd kk = {};
  kk = kk + k;
  int32_t e = 0;
  for (; e + W <= n; e += W) {
    vd av;
    vf sf;
    std::memcpy(&av, a + e, sizeof av);
    std::memcpy(&sf, s + e, sizeof sf);
    av = av + kk * __builtin_convertvector(sf, vd);
    std::memcpy(a + e, &av, sizeof av);
  }
  for (; e < n; ++e) a[e] += k * static_cast<double>(s[e]);
}
// Compiled for AVX alone so the four-wide vectors can use 256-bit registers. It is reached only
// after the processor check in MulAdd.
__attribute__((target("avx"))) void MulAddAvx(double* a, const float* s, double k, int32_t n) {
  MulAddW<v4d, v4f>(a, s, k, n);
}
void MulAdd(double* a, const float* s, double k, int32_t n) {
  // The CPU check runs once, on the first call, as a function-local static; later calls reuse the
  // result.
  static const bool avx = __builtin_cpu_supports("avx");
  if (avx)
    MulAddAvx(a, s, k, n);
  else
    MulAddW<v2d, v2f>(a, s, k, n);
}

// Luminance narrowed to float; it is the key for sorting and for the min and max selection.
float Lum(const TColorFPRec& c) { return static_cast<float>(LuminanceFP(c)); }

// Quicksort by luminance, using the middle element's value as pivot. It recurses into the left
// part and loops on the right part starting at i. Equal luminances end in no particular order.
void QuickSortByLuminance(TDynFPPixelArray& a, int32_t lo, int32_t hi) {
  int32_t i;
  do {
    i = lo;
    int32_t j = hi;
    const float p = Lum(a[static_cast<size_t>((lo + hi) >> 1)]);
    do {
      while (Lum(a[static_cast<size_t>(i)]) < p) ++i;
      while (Lum(a[static_cast<size_t>(j)]) > p) --j;
      if (i <= j) {
        std::swap(a[static_cast<size_t>(i)], a[static_cast<size_t>(j)]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (lo < j) QuickSortByLuminance(a, lo, j);
    lo = i;
  } while (i < hi);
}

TColorFPRec SelectMedian(TDynFPPixelArray& pixels) {
  // Sorts only when there are two or more cells, then takes index size/2. That is the 5th of 9
  // cells for a 3x3 filter, and the upper of the two middle cells for an even count.
  if (pixels.size() > 1) QuickSortByLuminance(pixels, 0, static_cast<int32_t>(pixels.size()) - 1);
  return pixels[pixels.size() / 2];
}
TColorFPRec SelectMin(TDynFPPixelArray& pixels) {
  // Needs at least one pixel, which ApplyNonLinearFilter supplies as filterSize² ≥ 1 cells. The
  // strict comparison keeps the first darkest pixel in row order on ties.
  TColorFPRec best = pixels[0];
  float bl = Lum(best);
  for (size_t i = 1; i < pixels.size(); ++i)
    if (const float l = Lum(pixels[i]); l < bl) best = pixels[i], bl = l;
  return best;
}
TColorFPRec SelectMax(TDynFPPixelArray& pixels) {
  // Same scan as SelectMin, keeping the first pixel of the highest luminance on ties.
  TColorFPRec best = pixels[0];
  float bl = Lum(best);
  for (size_t i = 1; i < pixels.size(); ++i)
    if (const float l = Lum(pixels[i]); l > bl) best = pixels[i], bl = l;
  return best;
}

// Only channels 0-2 change; alpha is copied. p1 multiplies and p2 is added, so
// ModifyContrastBrightness(50, 10) gives v·1.5 + 0.1 and turns 0.4 into 0.7. Nothing is clamped
// here.
TColorFPRec TransformContrastBrightness(const TColorFPRec& p, float p1, float p2, float) {
  TColorFPRec r = p;
  for (int k = 0; k < 3; ++k)
    r.Channels[k] = static_cast<float>(static_cast<double>(p.Channels[k]) * p1 + static_cast<double>(p2));
  return r;
}
// Each colour channel is raised to 1 over its own parameter: red 2 gives R^0.5, so 0.25 becomes
// 0.5. Alpha is unchanged.
TColorFPRec TransformGamma(const TColorFPRec& p, float red, float green, float blue) {
  TColorFPRec r = p;
  r.R = Pow(p.R, 1.0f / red);
  r.G = Pow(p.G, 1.0f / green);
  r.B = Pow(p.B, 1.0f / blue);
  return r;
}
TColorFPRec TransformInvert(const TColorFPRec& p, float, float, float) {
  TColorFPRec r = p;
  for (int k = 0; k < 3; ++k) r.Channels[k] = 1.0f - p.Channels[k];
  return r;
}
// A channel at or above its own threshold becomes 1, and below it 0. Alpha is kept.
TColorFPRec TransformThreshold(const TColorFPRec& p, float red, float green, float blue) {
  TColorFPRec r = p;
  r.R = p.R >= red ? 1.0f : 0.0f;
  r.G = p.G >= green ? 1.0f : 0.0f;
  r.B = p.B >= blue ? 1.0f : 0.0f;
  return r;
}
// The exponent is the third parameter, which the caller sets to 1 / MidPoint.
TColorFPRec TransformLevels(const TColorFPRec& p, float black, float white, float exponent) {
  TColorFPRec r = p;
  for (int k = 0; k < 3; ++k) {
    const float v = p.Channels[k];
    // Values at or below black become 0. Values above it are rescaled so black maps to 0 and white
    // to 1, then raised to the exponent. With black 0.2, white 0.8 and midpoint 2 (exponent 0.5),
    // v 0.5 gives 0.5^0.5 ≈ 0.707. Values above white come out above 1.
    r.Channels[k] =
        v > black
            ? Pow(static_cast<float>((static_cast<double>(v) - black) / (static_cast<double>(white) - black)),
                  exponent)
            : 0.0f;
  }
  return r;
}
// Multiplies the colours by alpha and keeps alpha. Because this mixes channels, it cannot use the
// per-byte table.
TColorFPRec TransformPremultiply(const TColorFPRec& p, float, float, float) {
  TColorFPRec r = p;
  for (int k = 0; k < 3; ++k) r.Channels[k] = p.Channels[k] * p.A;
  return r;
}
// Zero alpha sets the colour channels to 0 instead of dividing.
TColorFPRec TransformUnPremultiply(const TColorFPRec& p, float, float, float) {
  TColorFPRec r = p;
  for (int k = 0; k < 3; ++k) r.Channels[k] = p.A != 0.0f ? p.Channels[k] / p.A : 0.0f;
  return r;
}

// True for the zero rectangle that SetClipRect stores when nothing is left, and for any inverted
// rectangle.
bool EmptyRect(const TRect& c) { return c.Right <= c.Left || c.Bottom <= c.Top; }

}  // namespace

// ---------------------------------------------------------------- convolution

void TImagingCanvas::ApplyConvolution(const int32_t* kernel, int32_t kernelSize, int32_t divisor, float bias,
                                      bool clampChannels) {
  RTL_ASSERT(kernel != nullptr && kernelSize > 0, "Convolution kernel expected");
  const TRect c = FClipRect;
  if (EmptyRect(c)) return;
  // Half size of the kernel: 1 for 3x3 and 2 for 5x5. The window pads each row by this many
  // pixels, so every cell reads inside the decoded row.
  const int32_t h = kernelSize / 2;
  // Divisors of 1, 0 or below leave the sum unscaled; divisor 16 scales it by 1/16.
  const float scale = divisor > 1 ? 1.0f / static_cast<float>(divisor) : 1.0f;
  RowWindow copy(*FPData, c, h);
  const TPixelRowOps* ops = RowOps(FPData->Format);
  const int32_t w = copy.Width(), n = w * 4;
  // Four doubles per pixel, in the window's channel order. The alpha lane is summed but never
  // used.
  std::vector<double> acc(static_cast<size_t>(n));
  std::vector<TColorFPRec> out(static_cast<size_t>(w));
  for (int32_t y = 0; y < copy.Height(); ++y) {
    copy.Prepare(y);
    std::fill(acc.begin(), acc.end(), 0.0);
    // Cells in row order, each added to every pixel of the row: the sum of each pixel keeps
    // the kernel's order.
    for (int32_t j = 0; j < kernelSize; ++j) {
      // Kernel row j reads source row y+j-h, which the window clamps at the rectangle's top and
      // bottom.
      const float* row = copy.Row(y + j - h);
      // Offsetting the padded row by i pixels lines pixel x up with source column x+i-h. One
      // MulAdd over all n values then adds cell (i, j) to every pixel of the row; for 3x3, i 0
      // reads the left neighbour.
      for (int32_t i = 0; i < kernelSize; ++i)
        MulAdd(acc.data(), row + static_cast<size_t>(i) * 4, kernel[j * kernelSize + i], n);
    }
    // Pixel 0 of the original row y, past its padding. Alpha is copied from here, so convolution
    // leaves alpha as it was.
    const float* self = copy.Row(y) + static_cast<size_t>(h) * 4;
    for (int32_t x = 0; x < w; ++x) {
      TColorFPRec& o = out[static_cast<size_t>(x)];
      // Colour is sum × scale + bias, computed in double and narrowed to float. It is clamped to
      // 0..1 only when clampChannels is set, as both fixed-size wrappers do.
      for (int k = 0; k < 3; ++k)
        o.Channels[k] =
            static_cast<float>(acc[static_cast<size_t>(x) * 4 + k] * scale + static_cast<double>(bias));
      o.A = self[static_cast<size_t>(x) * 4 + 3];
      if (clampChannels)
        for (float& v : o.Channels) v = std::clamp(v, 0.0f, 1.0f);
    }
    // Writes the filtered row straight into the image. The window still holds the original rows
    // that later output rows read.
    ops->SetFP(PixelPtr(c.Left, c.Top + y), w, FPData->Palette, out.data());
  }
}

// Both wrappers take the kernel size from the filter type and always clamp.
void TImagingCanvas::ApplyConvolution3x3(const TConvolutionFilter3x3& filter) {
  ApplyConvolution(filter.Kernel, 3, filter.Divisor, filter.Bias, true);
}
void TImagingCanvas::ApplyConvolution5x5(const TConvolutionFilter5x5& filter) {
  ApplyConvolution(filter.Kernel, 5, filter.Divisor, filter.Bias, true);
}

// ---------------------------------------------------------------- neighbourhood filters

void TImagingCanvas::ApplyNonLinearFilter(int32_t filterSize, TSelectPixelFunction selectFunc) {
  RTL_ASSERT(filterSize > 0 && selectFunc != nullptr, "Filter size and selection expected");
  const TRect c = FClipRect;
  if (EmptyRect(c)) return;
  // Half size of the neighbourhood. An even filterSize of 4 reads offsets -2 to +1.
  const int32_t h = filterSize / 2;
  RowWindow copy(*FPData, c, h);
  const TPixelRowOps* ops = RowOps(FPData->Format);
  TDynFPPixelArray cells;
  std::vector<TColorFPRec> out(static_cast<size_t>(copy.Width()));
  for (int32_t y = 0; y < copy.Height(); ++y) {
    copy.Prepare(y);
    for (int32_t x = 0; x < copy.Width(); ++x) {
      // Resized for every pixel, so the array has filterSize² cells even if selectFunc changed its
      // size. SelectMedian also reorders it, but every cell is refilled below.
      cells.resize(static_cast<size_t>(filterSize) * static_cast<size_t>(filterSize));
      size_t n = 0;
      // Cells are filled in row order, top-left first. At clamps both axes, so border pixels see
      // repeated edge pixels.
      for (int32_t j = 0; j < filterSize; ++j)
        for (int32_t i = 0; i < filterSize; ++i) cells[n++] = copy.At(x + i - h, y + j - h);
      out[static_cast<size_t>(x)] = selectFunc(cells);
    }
    // The output row is written only after every pixel of it has been selected from original
    // values held in the window.
    ops->SetFP(PixelPtr(c.Left, c.Top + y), copy.Width(), FPData->Palette, out.data());
  }
}

void TImagingCanvas::ApplyMedianFilter(int32_t filterSize) { ApplyNonLinearFilter(filterSize, SelectMedian); }
void TImagingCanvas::ApplyMinFilter(int32_t filterSize) { ApplyNonLinearFilter(filterSize, SelectMin); }
void TImagingCanvas::ApplyMaxFilter(int32_t filterSize) { ApplyNonLinearFilter(filterSize, SelectMax); }

// ---------------------------------------------------------------- point transforms

void TImagingCanvas::PointTransformImpl(TPointTransformFunction transform, float p1, float p2, float p3,
                                        bool perChannel) {
  RTL_ASSERT(transform != nullptr, "Transform expected");
  const TRect c = FClipRect;
  if (EmptyRect(c)) return;
  const TPixelRowOps* ops = RowOps(FPData->Format);
  const int32_t w = c.Right - c.Left;
  const TImageFormat f = FPData->Format;
  // The byte table is used only when the caller marks the transform as per-channel and the format
  // is one of these two byte layouts. PointTransform and the premultiply pair always take the row
  // path below.
  if (perChannel && (f == ifA8R8G8B8 || f == ifR8G8B8)) {
    // Each channel's result depends on that channel alone: one table per byte position,
    // filled by the very same read, transform and write.
    const int32_t bpp = FFormatInfo.BytesPerPixel;
    uint8_t lut[4][256];
    // After the loop, lut[k][b] holds what byte k becomes when it holds b. The image is then
    // changed with one lookup per byte and no conversion per pixel.
    for (int32_t b = 0; b < 256; ++b) {
      // outPx starts zeroed, so bytes the writer does not set stay defined.
      uint8_t in[4], outPx[4] = {0, 0, 0, 0};
      std::memset(in, b, sizeof in);
      TColorFPRec fp;
      ops->GetFP(in, 1, nullptr, &fp);
      const TColorFPRec r = transform(fp, p1, p2, p3);
      ops->SetFP(outPx, 1, nullptr, &r);
      // Only the first bpp bytes get table rows; for a three-byte pixel, lut[3] is never used.
      for (int32_t k = 0; k < bpp; ++k) lut[k][b] = outPx[k];
    }
    // Pixels are rewritten in place, byte by byte, across the clip rectangle.
    for (int32_t y = c.Top; y < c.Bottom; ++y) {
      uint8_t* p = PixelPtr(c.Left, y);
      for (int32_t x = 0; x < w; ++x, p += bpp)
        for (int32_t k = 0; k < bpp; ++k) p[k] = lut[k][p[k]];
    }
    return;
  }
  // Row path: decode the clip row with the palette, transform each pixel in FP, then write the row
  // back.
  std::vector<TColorFPRec> row(static_cast<size_t>(w));
  for (int32_t y = c.Top; y < c.Bottom; ++y) {
    uint8_t* p = PixelPtr(c.Left, y);
    ops->GetFP(p, w, FPData->Palette, row.data());
    for (TColorFPRec& px : row) px = transform(px, p1, p2, p3);
    ops->SetFP(p, w, FPData->Palette, row.data());
  }
}

void TImagingCanvas::PointTransform(TPointTransformFunction transform, float param1, float param2,
                                    float param3) {
  PointTransformImpl(transform, param1, param2, param3, false);
}
void TImagingCanvas::ModifyContrastBrightness(float contrast, float brightness) {
  // Inputs are percentages. Contrast 0 and brightness 0 give multiplier 1 and offset 0, leaving
  // colours unchanged.
  PointTransformImpl(TransformContrastBrightness, contrast / 100.0f + 1.0f, brightness / 100.0f, 0.0f, true);
}
void TImagingCanvas::GammaCorection(float red, float green, float blue) {
  PointTransformImpl(TransformGamma, red, green, blue, true);
}
void TImagingCanvas::InvertColors() { PointTransformImpl(TransformInvert, 0, 0, 0, true); }
void TImagingCanvas::Threshold(float red, float green, float blue) {
  PointTransformImpl(TransformThreshold, red, green, blue, true);
}
void TImagingCanvas::AdjustColorLevels(float blackPoint, float whitePoint, float midPoint) {
  // A midPoint of 1 gives exponent 1, a linear remap between the black and white points.
  PointTransformImpl(TransformLevels, blackPoint, whitePoint, 1.0f / midPoint, true);
}
// Passed false because these transforms mix alpha into the colour channels.
void TImagingCanvas::PremultiplyAlpha() { PointTransformImpl(TransformPremultiply, 0, 0, 0, false); }
void TImagingCanvas::UnPremultiplyAlpha() { PointTransformImpl(TransformUnPremultiply, 0, 0, 0, false); }

// ---------------------------------------------------------------- histogram and channels

void TImagingCanvas::GetHistogram(THistogramArray& red, THistogramArray& green, THistogramArray& blue,
                                  THistogramArray& alpha, THistogramArray& gray) const {
  // All five arrays are zeroed first, so an empty clip rectangle yields all-zero histograms.
  red.fill(0);
  green.fill(0);
  blue.fill(0);
  alpha.fill(0);
  gray.fill(0);
  const TRect c = FClipRect;
  if (EmptyRect(c)) return;
  const TPixelRowOps* ops = RowOps(FPData->Format);
  const int32_t w = c.Right - c.Left;
  std::vector<TColor32Rec> row(static_cast<size_t>(w));
  for (int32_t y = c.Top; y < c.Bottom; ++y) {
    // Pixels are read as 8-bit channels through the format's 32-bit reader, so each channel value
    // indexes its array directly.
    ops->Get32(PixelPtr(c.Left, y), w, FPData->Palette, row.data());
    for (const TColor32Rec& p : row) {
      ++red[p.R];
      ++green[p.G];
      ++blue[p.B];
      ++alpha[p.A];
      // The luminance is capped at 255 before it indexes gray.
      ++gray[std::min<uint32_t>(LuminanceInt(p.R, p.G, p.B), 255)];
    }
  }
}

void TImagingCanvas::FillChannel(int32_t channelId, uint8_t newChannelValue) {
  // channelId indexes Channels directly, from 0 to 3.
  RTL_ASSERT(channelId >= 0 && channelId <= 3, "Channel id must be 0 to 3");
  const TRect c = FClipRect;
  if (EmptyRect(c)) return;
  const TPixelRowOps* ops = RowOps(FPData->Format);
  const int32_t w = c.Right - c.Left;
  std::vector<TColor32Rec> row(static_cast<size_t>(w));
  for (int32_t y = c.Top; y < c.Bottom; ++y) {
    uint8_t* p = PixelPtr(c.Left, y);
    ops->Get32(p, w, FPData->Palette, row.data());
    // Each pixel is decoded to 8-bit channels, one channel is replaced and the row is re-encoded.
    // The other channels go through the same round trip.
    for (TColor32Rec& px : row) px.Channels[channelId] = newChannelValue;
    ops->Set32(p, w, FPData->Palette, row.data());
  }
}

// Same as FillChannel but through FP channels, so the new value is not limited to 8 bits.
void TImagingCanvas::FillChannelFP(int32_t channelId, float newChannelValue) {
  RTL_ASSERT(channelId >= 0 && channelId <= 3, "Channel id must be 0 to 3");
  const TRect c = FClipRect;
  if (EmptyRect(c)) return;
  const TPixelRowOps* ops = RowOps(FPData->Format);
  const int32_t w = c.Right - c.Left;
  std::vector<TColorFPRec> row(static_cast<size_t>(w));
  for (int32_t y = c.Top; y < c.Bottom; ++y) {
    uint8_t* p = PixelPtr(c.Left, y);
    ops->GetFP(p, w, FPData->Palette, row.data());
    for (TColorFPRec& px : row) px.Channels[channelId] = newChannelValue;
    ops->SetFP(p, w, FPData->Palette, row.data());
  }
}

}  // namespace imaging
