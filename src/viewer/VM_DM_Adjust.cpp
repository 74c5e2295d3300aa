// The colour and filter adjustments of the effects dialog, through the effects library.
#include <QCoreApplication>

#include "VM_DM_Unit.h"
#include "effects/Effects.h"
#include "effects/Saturation.h"
#include "gr32/GR32.h"
#include "vcl/Graphics.h"

namespace viewer {

namespace {

// The dialogs pass plain integers; the effects take bytes and increments of -255 .. 255.
uint8_t AsByte(int v) { return static_cast<uint8_t>(v); }
effects::TIncrement AsIncrement(int v) { return effects::TIncrement(std::clamp(v, -255, 255)); }

}  // namespace

void TVM_DM::BitmapTran(TImageTransType Atype, const gr32::TBitmap32* AOriImg, gr32::TBitmap32* ATranImg,
                        int AValue1, int AValue2, int Avalue3) {
  if (!AOriImg || !ATranImg) return;
  if (Atype == ittHSBAdjustring) {
    // Per pixel on the result itself: no second picture.
    if (ATranImg != AOriImg) ATranImg->Assign(AOriImg);
    effects::AdjustSaturation(*ATranImg, AValue1);
    QCoreApplication::processEvents();
    return;
  }
  vcl::TBitmap work;
  work.Assign(AOriImg);
  BitmapTranWork(Atype, work, AValue1, AValue2, Avalue3);
  ATranImg->Assign(&work);
  QCoreApplication::processEvents();
}

void TVM_DM::BitmapTranWork(TImageTransType Atype, vcl::TBitmap& work, int AValue1, int AValue2,
                            int Avalue3) {
  using namespace effects;
  work.SetPixelFormat(vcl::pf32bit);
  TEffects& fx = *Effects1;
  const TSelection all = AllChannels;
  const TSelection noWrap = NoChannels;
  switch (Atype) {
    case ittBrightness: {
      const TIncrement v = AsIncrement(AValue1);
      fx.Increase(&work, all, noWrap, MakeIncrements(v, v, v, 0));
      break;
    }
    case ittContrast: {
      const TIncrement v = AsIncrement(AValue1);
      fx.Contrast(&work, all, MakeIncrements(v, v, v, 0));
      break;
    }
    case ittNoise:
      fx.Noise(&work, all, AsByte(AValue1));
      break;
    case ittpixelization:
      // A shape outside the list falls back to plain cells.
      fx.SetRangeType(Avalue3 >= rtRect && Avalue3 <= rtCross ? TRangeType(Avalue3) : rtRect);
      // The colour channels only: each channel's cells are summed apart (a quarter less
      // memory for the sums), and the fourth byte is made opaque below anyway.
      fx.Pixelate(&work, TSelection{true, true, true, false}, MakeSize(AValue1, AValue2));
      break;
    case ittPosterize:
      fx.Posterize(&work, all, AsByte(AValue1));
      break;
    case ittSaturation:
      fx.Saturation(&work, all, AsByte(AValue1));
      break;
    case ittSharpen: {
      // The picture moves into the source; the sharpen makes the one copy it writes into.
      vcl::TBitmap source;
      source.TakeOver(work);
      fx.Sharpen(&source, &work, all, 1, AsByte(AValue1), AValue2,
                 Avalue3 == stContrast ? stContrast : stBrightness);
      break;
    }
    case ittBboshasi: {
      const TIncrement contrast = AsIncrement(AValue2), brightness = AsIncrement(AValue1);
      fx.Contrast(&work, all, MakeIncrements(contrast, contrast, contrast, 0));
      fx.Increase(&work, all, noWrap, MakeIncrements(brightness, brightness, brightness, 0));
      break;
    }
    case ittHSBAdjustring:
      AdjustSaturation(work, AValue1);
      return;  // leaves the fourth byte opaque
    case ittRGBAdjustring:
    case ittGamma:
      return;
  }
  // The effects change the fourth byte too; the picture it stands for is opaque, and the next
  // kind (saturation's grey counts that byte) must see it so.
  for (int y = 0; y < work.Height(); ++y) {
    uint8_t* row = work.ScanLine(y);
    for (int x = 0; x < work.Width(); ++x) row[x * 4 + 3] = 0xFF;
  }
}

}  // namespace viewer
