#pragma once
// Resamplers of the 32-bit bitmap and the kernels of the kernel resampler.
//
// A destination pixel i of a stretch from a source of width sw to a destination of width dw
// samples the source at c = (i + 0.5) * sw / dw - 0.5 (pixel centres meet), the same for rows.
// Nearest takes the pixel under c + 0.5. Linear interpolates between the two pixels around c
// when enlarging and averages with a tent of width sw / dw when reducing. Draft averages boxes
// when the bitmap is reduced in both directions and is linear otherwise. The kernel resampler
// weighs the pixels with its kernel, stretched by sw / dw when reducing. Pixels beyond the source
// rectangle's edges repeat the edge. Channels are filtered each on its own, alpha included.
#include <memory>

#include "GR32.h"

namespace gr32 {

class TCustomKernel {
public:
  virtual ~TCustomKernel();
  virtual const char* ClassName() const = 0;
  virtual std::unique_ptr<TCustomKernel> Clone() const = 0;
  // The weight at distance x (in source pixels at scale 1).
  virtual double Filter(double x) const = 0;
  // The kernel is 0 beyond this distance.
  virtual double GetWidth() const = 0;
};

#define GR32_KERNEL(Name)                                                                      \
  class Name final : public TCustomKernel {                                                    \
  public:                                                                                      \
    const char* ClassName() const override { return #Name; }                                   \
    std::unique_ptr<TCustomKernel> Clone() const override { return std::make_unique<Name>(); } \
    double Filter(double x) const override;                                                    \
    double GetWidth() const override;                                                          \
  }

GR32_KERNEL(TBoxKernel);       // 1 within half a pixel
GR32_KERNEL(TLinearKernel);    // 1 - |x| within 1
GR32_KERNEL(TCosineKernel);    // (cos(pi x) + 1) / 2 within 1
GR32_KERNEL(TSplineKernel);    // the cubic B-spline, within 2
GR32_KERNEL(TMitchellKernel);  // Mitchell-Netravali with B = C = 1/3, within 2
GR32_KERNEL(TLanczosKernel);   // sinc(x) sinc(x / 3), within 3
#undef GR32_KERNEL

class TCustomResampler {
public:
  virtual ~TCustomResampler();
  virtual const char* ClassName() const = 0;
  virtual std::unique_ptr<TCustomResampler> Clone() const = 0;
  // Stretches srcRect of src into dstRect of dst (only the part inside dstClip and dst is
  // written), combining as combineOp says with src's MasterAlpha, CombineMode and OuterColor.
  virtual void Resample(TBitmap32& dst, const TRect& dstRect, const TRect& dstClip, const TBitmap32& src,
                        const TRect& srcRect, TDrawMode combineOp,
                        const TPixelCombineEvent& combineCallBack) const = 0;
};

class TNearestResampler : public TCustomResampler {
public:
  const char* ClassName() const override { return "TNearestResampler"; }
  std::unique_ptr<TCustomResampler> Clone() const override { return std::make_unique<TNearestResampler>(); }
  void Resample(TBitmap32& dst, const TRect& dstRect, const TRect& dstClip, const TBitmap32& src,
                const TRect& srcRect, TDrawMode combineOp,
                const TPixelCombineEvent& combineCallBack) const override;
};

class TLinearResampler : public TCustomResampler {
public:
  const char* ClassName() const override { return "TLinearResampler"; }
  std::unique_ptr<TCustomResampler> Clone() const override { return std::make_unique<TLinearResampler>(); }
  void Resample(TBitmap32& dst, const TRect& dstRect, const TRect& dstClip, const TBitmap32& src,
                const TRect& srcRect, TDrawMode combineOp,
                const TPixelCombineEvent& combineCallBack) const override;
};

class TDraftResampler : public TLinearResampler {
public:
  const char* ClassName() const override { return "TDraftResampler"; }
  std::unique_ptr<TCustomResampler> Clone() const override { return std::make_unique<TDraftResampler>(); }
  void Resample(TBitmap32& dst, const TRect& dstRect, const TRect& dstClip, const TBitmap32& src,
                const TRect& srcRect, TDrawMode combineOp,
                const TPixelCombineEvent& combineCallBack) const override;
};

class TKernelResampler : public TCustomResampler {
public:
  TKernelResampler();  // a box kernel
  explicit TKernelResampler(std::unique_ptr<TCustomKernel> kernel);
  const char* ClassName() const override { return "TKernelResampler"; }
  std::unique_ptr<TCustomResampler> Clone() const override;
  void Resample(TBitmap32& dst, const TRect& dstRect, const TRect& dstClip, const TBitmap32& src,
                const TRect& srcRect, TDrawMode combineOp,
                const TPixelCombineEvent& combineCallBack) const override;

  const TCustomKernel& Kernel() const { return *FKernel; }
  void SetKernel(std::unique_ptr<TCustomKernel> kernel);
  template <class K>
  K& SetKernel() {
    auto k = std::make_unique<K>();
    K& ref = *k;
    SetKernel(std::move(k));
    return ref;
  }

private:
  std::unique_ptr<TCustomKernel> FKernel;
};

// Stretches srcRect of src into dstRect of dst through the resampler (see TCustomResampler).
void StretchTransfer(TBitmap32& dst, const TRect& dstRect, const TRect& dstClip, const TBitmap32& src,
                     const TRect& srcRect, const TCustomResampler& resampler, TDrawMode combineOp,
                     const TPixelCombineEvent& combineCallBack = {});

}  // namespace gr32
