#include "effects/EffectsUtil.h"

#include <cstring>

namespace effects {

void MatchFormat(TBitmap& source, TBitmap& target) {
  target.SetPixelFormat(source.PixelFormat());
  if (source.BitsPerPixel() <= 8) target.SetPalette(source.Palette());
}

void CopyPixels(TBitmap& source, const TRect& sourceRect, TBitmap& target, const TRect& destRect) {
  if (sourceRect.IsEmpty() || destRect.IsEmpty()) return;
  const TRect sourceBounds = rtl::Rect(0, 0, source.Width(), source.Height());
  const TRect targetBounds = rtl::Rect(0, 0, target.Width(), target.Height());
  TRect clipped;
  const bool inside = rtl::IntersectRect(clipped, sourceRect, sourceBounds) && clipped == sourceRect &&
                      rtl::IntersectRect(clipped, destRect, targetBounds) && clipped == destRect;
  const int bits = source.BitsPerPixel();
  if (inside && source.PixelFormat() == target.PixelFormat() && bits >= 8 &&
      sourceRect.Width() == destRect.Width() && sourceRect.Height() == destRect.Height()) {
    const int bytes = bits / 8;
    const size_t count = size_t(sourceRect.Width()) * bytes;
    for (int i = 0; i < sourceRect.Height(); ++i)
      std::memcpy(target.ScanLine(destRect.Top + i) + size_t(destRect.Left) * bytes,
                  source.ScanLine(sourceRect.Top + i) + size_t(sourceRect.Left) * bytes, count);
    return;
  }
  target.Canvas().CopyRect(destRect, source.Canvas(), sourceRect);
  target.Canvas().Flush();
}

}  // namespace effects
