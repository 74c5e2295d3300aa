// Masks and the fitting, clipping and scaling of bitmaps.
#include <algorithm>

#include "effects/Effects.h"
#include "effects/EffectsUtil.h"

namespace effects {

void TCustomEffects::FillUnmasked(TBitmap* Bitmap, const TPixel& APixel) {
  TMaskedSwap off(*this, false);
  Fill(Bitmap, AllChannels, APixel);
}

void TCustomEffects::FillUnmasked(TBitmap* Bitmap, TChannel Channel, uint8_t Value) {
  TMaskedSwap off(*this, false);
  Fill(Bitmap, Channel, Value);
}

// Builds a mask the size of TargetSize from FMaskBitmap, either stretched over the whole target or
// placed centred at its natural size, and writes it into TargetBitmap.
void TCustomEffects::ComputeMask(TBitmap* TargetBitmap, TSize TargetSize, bool Scale) {
  RTL_ASSERT(TargetBitmap != nullptr, "The mask target must exist");
  RTL_ASSERT(TargetSize.cx >= 0 && TargetSize.cy >= 0, "The mask size must not be negative");
  const int tw = TargetSize.cx, th = TargetSize.cy;
  const int mw = FMaskBitmap->Width(), mh = FMaskBitmap->Height();
  // 32 bits, so that all four bytes of the mask are carried over.
  TargetBitmap->SetPixelFormat(vcl::pf32bit);
  TargetBitmap->SetSize(tw, th);
  // A target wider or taller than the mask is only partly covered by the copy below, so it is
  // first filled with FNegativePixel and the uncovered border selects nothing.
  if (tw > mw || th > mh) FillUnmasked(TargetBitmap, FNegativePixel);
  // An empty mask or a zero-sized target keeps the format and size just set and gets no pixels
  // copied.
  if (FMaskBitmap->Empty() || TargetBitmap->Empty()) return;
  if (Scale) {
    CopyPixels(*FMaskBitmap, rtl::Rect(0, 0, mw, mh), *TargetBitmap, rtl::Rect(0, 0, tw, th));
    return;
  }
  // Centred: the middle of a larger mask, or a smaller mask in the middle of the target.
  TRect source, dest;
  // Integer halves, clamped into the mask. Mask 100 wide, target 60: source 20..80, dest 0..60.
  // Target 140: (100-140)/2 = -20 clamps to 0, Right clamps 140 to 100, dest 20..120.
  source.Left = std::clamp((mw - tw) / 2, 0, mw);
  source.Right = std::clamp(source.Left + tw, 0, mw);
  source.Top = std::clamp((mh - th) / 2, 0, mh);
  source.Bottom = std::clamp(source.Top + th, 0, mh);
  if (tw > mw) {
    dest.Left = (tw - mw) / 2;
    dest.Right = dest.Left + mw;
  } else {
    dest.Left = 0;
    dest.Right = tw;
  }
  if (th > mh) {
    dest.Top = (th - mh) / 2;
    dest.Bottom = dest.Top + mh;
  } else {
    dest.Top = 0;
    dest.Bottom = th;
  }
  CopyPixels(*FMaskBitmap, source, *TargetBitmap, dest);
}

// Cuts from FMaskBitmap the region a source of SourceSize covers when placed at X, Y in a target
// of TargetSize. X and Y are copies here, so the clipping done by ComputeSize does not reach the
// caller.
void TCustomEffects::ComputeMask(TBitmap* Mask, TSize SourceSize, TSize TargetSize, int X, int Y) {
  RTL_ASSERT(Mask != nullptr, "The mask target must exist");
  TSize size = SourceSize;
  ComputeSize(size, TargetSize, X, Y);
  size.cx = std::max(size.cx, 0);
  size.cy = std::max(size.cy, 0);
  Mask->SetPixelFormat(vcl::pf32bit);
  Mask->SetSize(size.cx, size.cy);
  if (Mask->Empty()) return;
  const TRect source = rtl::Bounds(X, Y, size.cx, size.cy);
  TRect inside;
  const bool overlaps =
      rtl::IntersectRect(inside, source, rtl::Rect(0, 0, FMaskBitmap->Width(), FMaskBitmap->Height()));
  // What lies outside the component's mask selects nothing.
  if (!overlaps || inside != source) FillUnmasked(Mask, FNegativePixel);
  // Shifts the overlap into Mask's coordinates. With X=10, Y=5, a 50x50 mask and size 60x20,
  // inside is (10,5)-(50,25) and lands at (0,0)-(40,20); columns 40..60 keep the negative fill.
  if (overlaps) CopyPixels(*FMaskBitmap, inside, *Mask, rtl::OffsetRect(inside, -X, -Y));
}

// The new mask is built in a separate bitmap because ComputeMask reads FMaskBitmap while writing;
// only then does it replace the old one.
void TCustomEffects::CorrectMask(TSize Size, bool Scale) {
  auto mask = std::make_unique<TBitmap>();
  ComputeMask(mask.get(), Size, Scale);
  FMaskBitmap = std::move(mask);
}

// Shrinks one side of the box TargetSize so it keeps the source's proportions and still fits.
// Source 200x100 in 50x50: byHeight 2, byWidth 4, so cy = 50*100/200 = 25, giving 50x25. The
// 64-bit product keeps large sizes from overflowing.
bool TCustomEffects::AdjustSize(TSize SourceSize, TSize& TargetSize) {
  if (TargetSize.cx <= 0 || TargetSize.cy <= 0) return false;
  RTL_ASSERT(SourceSize.cx > 0 && SourceSize.cy > 0, "The source size must be positive");
  const double byHeight = double(SourceSize.cy) / TargetSize.cy;
  const double byWidth = double(SourceSize.cx) / TargetSize.cx;
  if (byHeight > byWidth)
    TargetSize.cx = static_cast<int>(int64_t(TargetSize.cy) * SourceSize.cx / SourceSize.cy);
  else
    TargetSize.cy = static_cast<int>(int64_t(TargetSize.cx) * SourceSize.cy / SourceSize.cx);
  // A very flat source can round a side down to zero, e.g. 1000x1 into 10x10 gives cy = 0, which
  // is reported as failure.
  return TargetSize.cx > 0 && TargetSize.cy > 0;
}

// Clips a placement to the target. Negative X shortens the width by |X| and moves X to 0; then
// anything past the target's edge is cut. Source width 100 at X=-30 in a target 50 wide: cx 70, X
// 0, then cx 50.
bool TCustomEffects::ComputeSize(TSize& SourceSize, TSize TargetSize, int& X, int& Y) {
  if (X < 0) {
    SourceSize.cx = std::max(SourceSize.cx + X, 0);
    X = 0;
  }
  if (Y < 0) {
    SourceSize.cy = std::max(SourceSize.cy + Y, 0);
    Y = 0;
  }
  // Negative offsets are already applied when the target has no area, so SourceSize, X and Y are
  // changed even on a false return.
  if (TargetSize.cx < 1 || TargetSize.cy < 1) return false;
  if (int64_t(X) + SourceSize.cx > TargetSize.cx) SourceSize.cx = std::max(TargetSize.cx - X, 0);
  if (int64_t(Y) + SourceSize.cy > TargetSize.cy) SourceSize.cy = std::max(TargetSize.cy - Y, 0);
  return true;
}

bool TCustomEffects::ComputeBitmap(TBitmap* SourceBitmap, TBitmap* TargetBitmap, TSize TargetSize, int& X,
                                   int& Y) {
  // Copies into TargetBitmap the part of SourceBitmap that falls inside a target of TargetSize
  // when placed at X, Y, and hands back the clipped X and Y.
  RTL_ASSERT(SourceBitmap != nullptr && TargetBitmap != nullptr, "The bitmaps must exist");
  // The columns and rows cut off by a negative placement are skipped, each axis on its own.
  const int left = X < 0 ? -X : 0;
  const int top = Y < 0 ? -Y : 0;
  TSize size = MakeSize(SourceBitmap->Width(), SourceBitmap->Height());
  const bool result = ComputeSize(size, TargetSize, X, Y);
  MatchFormat(*SourceBitmap, *TargetBitmap);
  TargetBitmap->SetSize(size.cx, size.cy);
  if (!TargetBitmap->Empty())
    CopyPixels(*SourceBitmap, rtl::Bounds(left, top, size.cx, size.cy), *TargetBitmap,
               rtl::Rect(0, 0, size.cx, size.cy));
  // The bitmap is sized and filled even when this is false.
  return result;
}

// Stretches the source into the largest size with its proportions that fits TargetSize, so the
// result can be smaller than TargetSize on one side.
bool TCustomEffects::CopyBitmap(TBitmap* SourceBitmap, TBitmap* TargetBitmap, TSize TargetSize) {
  if (SourceBitmap == nullptr || SourceBitmap->Empty()) return false;
  RTL_ASSERT(TargetBitmap != nullptr, "The target bitmap must exist");
  if (!AdjustSize(MakeSize(SourceBitmap->Width(), SourceBitmap->Height()), TargetSize)) return false;
  MatchFormat(*SourceBitmap, *TargetBitmap);
  TargetBitmap->SetSize(TargetSize.cx, TargetSize.cy);
  TargetBitmap->Canvas().StretchDraw(rtl::Rect(0, 0, TargetSize.cx, TargetSize.cy), *SourceBitmap);
  TargetBitmap->Canvas().Flush();
  return true;
}

// Size is a bounding box handed to CopyBitmap, so the replaced bitmap may be narrower or shorter
// than Size; only an exact match skips the work.
bool TCustomEffects::ScaleBitmap(std::unique_ptr<TBitmap>& Bitmap, TSize Size) {
  if (!Bitmap || Bitmap->Empty() || Size.cx < 1 || Size.cy < 1) return false;
  if (Bitmap->Width() == Size.cx && Bitmap->Height() == Size.cy) return true;
  auto scaled = std::make_unique<TBitmap>();
  // A size the picture cannot be fitted into keeps the picture.
  if (!CopyBitmap(Bitmap.get(), scaled.get(), Size)) return false;
  Bitmap = std::move(scaled);
  return true;
}

}  // namespace effects
