#include "effects/EffectsUtil.h"

#include <cmath>
#include <cstring>

namespace effects {

namespace {
constexpr int64_t kColourRange = int64_t(1) << 24;  // cell numbers a 24-bit colour can tell apart
constexpr int kTransparentCell = 0xFFFFFF;
}  // namespace

TRangeGrid MakeRangeGrid(int Width, int Height, TSize ASize, bool TransparentRange) {
  TRangeGrid g;
  g.Size = ASize;
  g.Transparent = TransparentRange;
  g.Base = TransparentRange ? 0 : 1;
  g.Columns = (Width + int64_t(ASize.cx) - 1) / ASize.cx;
  const int64_t rows = (Height + int64_t(ASize.cy) - 1) / ASize.cy;
  g.Wraps = g.Columns * rows + g.Base > kTransparentCell;
  return g;
}

int ResolveRangeNumber(const TRangeGrid& g, int number, int px, int y) {
  if (number == kTransparentCell) return -1;
  if (g.Wraps && (number != 0 || g.Transparent)) {
    // The true number is the one with these low bits that lies nearest to the pixel's own grid
    // cell (a shape reaches at most into its neighbours).
    const int64_t grid = g.Base + int64_t(y / g.Size.cy) * g.Columns + px / g.Size.cx;
    const int64_t turns = std::llround(double(grid - number) / double(kColourRange));
    const int64_t resolved = number + turns * kColourRange;
    if (resolved >= 0) number = static_cast<int>(resolved);
  }
  return number;
}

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
