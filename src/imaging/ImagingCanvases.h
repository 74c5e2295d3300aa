#pragma once
// Drawing canvas over an image it does not own: pen and fill, pixels, lines, rectangles,
// ellipses, flood fill, blended drawing and stretching of one canvas onto another, filters
// and point transforms of the clip rectangle. TFastARGB32Canvas does the hot paths in
// integer arithmetic for ifA8R8G8B8 images; a registry picks the best class for an image.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/Imaging.h"

namespace imaging {

class TBaseImage;

enum TPenMode { pmSolid, pmClear };
enum TFillMode { fmSolid, fmClear };
enum TBlendingFactor {
  bfIgnore,
  bfZero,
  bfOne,
  bfSrcAlpha,
  bfOneMinusSrcAlpha,
  bfDstAlpha,
  bfOneMinusDstAlpha,
  bfSrcColor,
  bfOneMinusSrcColor,
  bfDstColor,
  bfOneMinusDstColor
};

RTL_DECLARE_EXCEPTION(EImagingCanvasError, EImagingError);
RTL_DECLARE_EXCEPTION(EImagingCanvasBlendingError, EImagingError);

struct TConvolutionFilter3x3 {
  int32_t Kernel[9];
  int32_t Divisor;
  float Bias;
};
struct TConvolutionFilter5x5 {
  int32_t Kernel[25];
  int32_t Divisor;
  float Bias;
};
using TDynFPPixelArray = std::vector<TColorFPRec>;
using TSelectPixelFunction = TColorFPRec (*)(TDynFPPixelArray& pixels);
using TPointTransformFunction = TColorFPRec (*)(const TColorFPRec& pixel, float param1, float param2,
                                                float param3);
using THistogramArray = std::array<uint32_t, 256>;

class TImagingCanvas;
// A canvas class: its name, its class function and its constructor.
struct TImagingCanvasClassRec {
  const char* Name;
  TImageFormats (*GetSupportedFormats)();
  std::unique_ptr<TImagingCanvas> (*Create)();
};
using TImagingCanvasClass = const TImagingCanvasClassRec*;

class TImagingCanvas : public rtl::TObject {
public:
  // Plain object, bound to nothing (bind it with CreateForData).
  TImagingCanvas() = default;
  explicit TImagingCanvas(PImageData imageDataPointer);
  explicit TImagingCanvas(TBaseImage& image);
  ~TImagingCanvas() override;
  TImagingCanvas(const TImagingCanvas&) = delete;
  TImagingCanvas& operator=(const TImagingCanvas&) = delete;
  const char* ClassName() const override { return ClassType()->Name; }

  // Binds (or re-binds) the canvas to an image.
  void CreateForData(PImageData imageDataPointer);
  void CreateForImage(TBaseImage& image);

  static TImagingCanvasClass Class();
  virtual TImagingCanvasClass ClassType() const { return Class(); }
  static TImageFormats SupportedFormats();
  virtual TImageFormats GetSupportedFormats() const { return SupportedFormats(); }

  virtual void UpdateCanvasState();
  void ResetClipRect();
  // Fills the whole image with the fill colour, whatever the fill mode.
  void Clear();

  // No bounds check on reads; writes only inside the clip rectangle.
  virtual TColor32Rec GetPixel32(int32_t x, int32_t y) const;
  virtual TColorFPRec GetPixelFP(int32_t x, int32_t y) const;
  virtual void SetPixel32(int32_t x, int32_t y, const TColor32Rec& color);
  virtual void SetPixelFP(int32_t x, int32_t y, const TColorFPRec& color);

  virtual void HorzLine(int32_t x1, int32_t x2, int32_t y);
  virtual void VertLine(int32_t x, int32_t y1, int32_t y2);
  virtual void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void FrameRect(const TRect& rect);
  virtual void FillRect(const TRect& rect);
  void Rectangle(const TRect& rect);
  void FillRectBlend(const TRect& rect, TBlendingFactor srcFactor, TBlendingFactor destFactor);
  void Ellipse(const TRect& rect);
  void FloodFill(int32_t x, int32_t y, bool boundaryFillMode = false);

  void DrawBlend(const TRect& srcRect, TImagingCanvas& destCanvas, int32_t destX, int32_t destY,
                 TBlendingFactor srcFactor, TBlendingFactor destFactor);
  virtual void DrawAlpha(const TRect& srcRect, TImagingCanvas& destCanvas, int32_t destX, int32_t destY);
  void DrawAdd(const TRect& srcRect, TImagingCanvas& destCanvas, int32_t destX, int32_t destY);
  void StretchDrawBlend(const TRect& srcRect, TImagingCanvas& destCanvas, const TRect& destRect,
                        TBlendingFactor srcFactor, TBlendingFactor destFactor,
                        TResizeFilter filter = rfBilinear);
  virtual void StretchDrawAlpha(const TRect& srcRect, TImagingCanvas& destCanvas, const TRect& destRect,
                                TResizeFilter filter = rfBilinear);
  void StretchDrawAdd(const TRect& srcRect, TImagingCanvas& destCanvas, const TRect& destRect,
                      TResizeFilter filter = rfBilinear);

  // ---- filters and point transforms of the clip rectangle
  virtual void ApplyConvolution(const int32_t* kernel, int32_t kernelSize, int32_t divisor, float bias,
                                bool clampChannels);
  void ApplyConvolution3x3(const TConvolutionFilter3x3& filter);
  void ApplyConvolution5x5(const TConvolutionFilter5x5& filter);
  void ApplyNonLinearFilter(int32_t filterSize, TSelectPixelFunction selectFunc);
  void ApplyMedianFilter(int32_t filterSize);
  void ApplyMinFilter(int32_t filterSize);
  void ApplyMaxFilter(int32_t filterSize);
  void PointTransform(TPointTransformFunction transform, float param1, float param2, float param3);
  void ModifyContrastBrightness(float contrast, float brightness);
  void GammaCorection(float red, float green, float blue);
  virtual void InvertColors();
  void Threshold(float red, float green, float blue);
  void AdjustColorLevels(float blackPoint, float whitePoint, float midPoint);
  void PremultiplyAlpha();
  void UnPremultiplyAlpha();
  void GetHistogram(THistogramArray& red, THistogramArray& green, THistogramArray& blue,
                    THistogramArray& alpha, THistogramArray& gray) const;
  // ChannelId: 0 blue, 1 green, 2 red, 3 alpha; any other value fails a precondition.
  void FillChannel(int32_t channelId, uint8_t newChannelValue);
  void FillChannelFP(int32_t channelId, float newChannelValue);

  // ---- properties
  uint32_t PenColor32() const { return FPenColor32; }
  void SetPenColor32(uint32_t value);
  const TColorFPRec& PenColorFP() const { return FPenColorFP; }
  void SetPenColorFP(const TColorFPRec& value);
  TPenMode PenMode() const { return FPenMode; }
  void SetPenMode(TPenMode value) { FPenMode = value; }
  int32_t PenWidth() const { return FPenWidth; }
  void SetPenWidth(int32_t value);
  uint32_t FillColor32() const { return FFillColor32; }
  void SetFillColor32(uint32_t value);
  const TColorFPRec& FillColorFP() const { return FFillColorFP; }
  void SetFillColorFP(const TColorFPRec& value);
  TFillMode FillMode() const { return FFillMode; }
  void SetFillMode(TFillMode value) { FFillMode = value; }
  const TRect& ClipRect() const { return FClipRect; }
  void SetClipRect(const TRect& value);
  const TImageFormatInfo& FormatInfo() const { return FFormatInfo; }
  bool Valid() const;
  PImageData ImageData() const { return FPData; }

protected:
  // Sets the pixels of row y from x1 up to, not including, x2 (clipped) to a native value.
  virtual void FillHorzSpan(int32_t x1, int32_t x2, int32_t y, const void* value, int32_t size);
  // The pen or fill colour in the image's own format, in FNativeColor.
  void TranslatePixel(const TColorFPRec& color);
  // Fills the part of [l, r) x [t, b) inside the clip rectangle with the native colour.
  void FillClipped(int64_t l, int64_t t, int64_t r, int64_t b);
  uint8_t* PixelPtr(int32_t x, int32_t y) const {
    return static_cast<uint8_t*>(FPData->Bits) +
           (static_cast<int64_t>(y) * FPData->Width + x) * FFormatInfo.BytesPerPixel;
  }
  bool InClip(int64_t x, int64_t y) const {
    return x >= FClipRect.Left && x < FClipRect.Right && y >= FClipRect.Top && y < FClipRect.Bottom;
  }
  // Raises when the factors or the destination cannot blend.
  static void CheckBeforeBlending(TBlendingFactor srcFactor, TBlendingFactor destFactor,
                                  const TImagingCanvas& dest);

  enum class TCombine { Blend, Alpha, Add };
  void DrawCombined(const TRect& srcRect, TImagingCanvas& dest, int32_t destX, int32_t destY, TCombine how,
                    TBlendingFactor srcFactor, TBlendingFactor destFactor);
  void StretchCombined(const TRect& srcRect, TImagingCanvas& dest, const TRect& destRect,
                       TResizeFilter filter, TCombine how, TBlendingFactor srcFactor,
                       TBlendingFactor destFactor);
  // Built-in point transforms whose channels depend only on themselves may use byte tables.
  void PointTransformImpl(TPointTransformFunction transform, float p1, float p2, float p3, bool perChannel);

  int32_t FDataSizeOnUpdate = 0;
  bool FLineRecursion = false;
  PImageData FPData = nullptr;
  TRect FClipRect;
  TColorFPRec FPenColorFP{};
  uint32_t FPenColor32 = 0;
  TPenMode FPenMode = pmSolid;
  int32_t FPenWidth = 1;
  TColorFPRec FFillColorFP{};
  uint32_t FFillColor32 = 0;
  TFillMode FFillMode = fmSolid;
  alignas(16) uint8_t FNativeColor[16] = {};
  TImageFormatInfo FFormatInfo{};
};

class TFastARGB32Canvas : public TImagingCanvas {
public:
  TFastARGB32Canvas() = default;
  explicit TFastARGB32Canvas(PImageData imageDataPointer);
  explicit TFastARGB32Canvas(TBaseImage& image);
  ~TFastARGB32Canvas() override;

  static TImagingCanvasClass Class();
  TImagingCanvasClass ClassType() const override { return Class(); }
  static TImageFormats SupportedFormats();
  TImageFormats GetSupportedFormats() const override { return SupportedFormats(); }

  void UpdateCanvasState() override;
  TColor32Rec GetPixel32(int32_t x, int32_t y) const override;
  void SetPixel32(int32_t x, int32_t y, const TColor32Rec& color) override;
  void DrawAlpha(const TRect& srcRect, TImagingCanvas& destCanvas, int32_t destX, int32_t destY) override;
  void StretchDrawAlpha(const TRect& srcRect, TImagingCanvas& destCanvas, const TRect& destRect,
                        TResizeFilter filter = rfBilinear) override;
  void InvertColors() override;

  // Row start addresses, one per image row.
  const std::vector<TColor32Rec*>& Scanlines() const { return FScanlines; }

private:
  std::vector<TColor32Rec*> FScanlines;
};

// ---- class registry
// Index of the class in the list; a listed class is not added again (nil fails a precondition).
int32_t RegisterCanvasClass(TImagingCanvasClass canvasClass);
// The last registered class supporting the format, TImagingCanvas when none does.
TImagingCanvasClass CanvasClassForFormat(TImageFormat format);
TImagingCanvasClass CanvasClassForImage(const TImageData& image);

}  // namespace imaging
