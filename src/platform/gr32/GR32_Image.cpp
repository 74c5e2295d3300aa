/*
 * Shows a TBitmap32 in a Qt widget at a scale chosen by the scale mode, with layers painted on
 * top. Scales and offsets are computed lazily by UpdateGeometry and kept until Changed clears
 * FGeometryValid. paintEvent goes through RenderCache, which redraws the viewport-sized cache only
 * when the bitmap changed or its destination moved; a pure shift moves the old pixels and renders
 * only the uncovered strips. Mouse events go to the layer collection first and then to the On*
 * callbacks. TImgView32 takes the scroll-bar strips out of the viewport, derives the offsets from
 * its scroll positions, and keeps the bars and positions in step through LayoutChanged and
 * SyncScrollBars.
 */
#include "GR32_Image.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "GR32_Resamplers.h"

namespace gr32 {

namespace {

int RoundHalfUp(TFloat v) { return int(std::floor(v + 0.5)); }

// The scaled picture stays within what a rectangle of 32-bit coordinates can hold.
constexpr TFloat kMaxScaledSize = 1 << 30;

TFloat LimitScale(TFloat scale, int size) {
  // Zero, negative, NaN and infinite scales fall back to 1. The negated comparison is what catches
  // NaN.
  if (!(scale > 0) || !std::isfinite(scale)) return 1;
  // Caps the scaled extent at 2^30. For example, size 4000 at scale 1e6 becomes 1073741824 / 4000
  // = 268435.456.
  if (size > 0 && scale * size > kMaxScaledSize) return kMaxScaledSize / size;
  return scale;
}

// Any button other than right or middle, including extra buttons, is reported as left.
TMouseButton ButtonOf(Qt::MouseButton b) {
  switch (b) {
    case Qt::RightButton:
      return mbRight;
    case Qt::MiddleButton:
      return mbMiddle;
    default:
      return mbLeft;
  }
}

}  // namespace

TShiftState TCustomImage32::ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  TShiftState s = 0;
  if (modifiers & Qt::ShiftModifier) s |= ssShift;
  if (modifiers & Qt::ControlModifier) s |= ssCtrl;
  if (modifiers & Qt::AltModifier) s |= ssAlt;
  if (buttons & Qt::LeftButton) s |= ssLeft;
  if (buttons & Qt::RightButton) s |= ssRight;
  if (buttons & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

// ---------------------------------------------------------------- TCustomImage32

TCustomImage32::TCustomImage32(QWidget* parent)
    : QWidget(parent),
      FBitmap(std::make_unique<TBitmap32>()),
      FLayers(std::make_unique<TLayerCollection>(*this)) {
  // paintEvent covers every pixel, either with the cache or with the window colour, so Qt need not
  // erase first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Move events also arrive with no button held, which the hover cursor in mouseMoveEvent needs.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  // Every change made through the bitmap's operations reaches BitmapChanged, which invalidates the
  // cache and repaints.
  FBitmap->OnChange = [this](rtl::TObject*) { BitmapChanged(); };
}

TCustomImage32::~TCustomImage32() {
  // Unhooks the callback first, so teardown of the bitmap cannot call back into this widget. The
  // layers are destroyed next, while the widget is still whole.
  FBitmap->OnChange = nullptr;
  FLayers.reset();
}

void TCustomImage32::SetColor(rtl::TColor value) {
  if (value == FColor) return;
  FColor = value;
  // Only the background colour changes, so the geometry stays valid and only the cache is redrawn.
  FCacheValid = false;
  update();
}

void TCustomImage32::SetScaleMode(TScaleMode value) {
  if (value == FScaleMode) return;
  // The centre is read under the old geometry, before the change, so DoScaleChange can bring that
  // bitmap point back to the middle.
  const TFloatPoint centre = ViewportCentre();
  FScaleMode = value;
  Changed();
  DoScaleChange(centre);
}

void TCustomImage32::SetScale(TFloat value) {
  // Repeating the current scale is a no-op. It does not repaint or fire OnScaleChange.
  if (!(value > 0) || !std::isfinite(value) || value == FScale) return;
  const TFloatPoint centre = ViewportCentre();
  FScale = value;
  Changed();
  DoScaleChange(centre);
}

void TCustomImage32::SetBitmapAlign(TBitmapAlign value) {
  if (value == FBitmapAlign) return;
  FBitmapAlign = value;
  Changed();
}

TFloat TCustomImage32::OffsetHorz() const {
  // Returns the computed offset rather than FOffsetHorz. The two differ unless BitmapAlign is
  // baCustom.
  UpdateGeometry();
  return FCachedOffsetX;
}

TFloat TCustomImage32::OffsetVert() const {
  UpdateGeometry();
  return FCachedOffsetY;
}

void TCustomImage32::SetOffsetHorz(TFloat value) {
  if (value == FOffsetHorz) return;
  FOffsetHorz = value;
  Changed();
}

void TCustomImage32::SetOffsetVert(TFloat value) {
  if (value == FOffsetVert) return;
  FOffsetVert = value;
  Changed();
}

TRect TCustomImage32::GetViewportRect() const { return rtl::Rect(0, 0, width(), height()); }

TFloat TCustomImage32::CachedScaleX() const {
  UpdateGeometry();
  return FCachedScaleX;
}

TFloat TCustomImage32::CachedScaleY() const {
  UpdateGeometry();
  return FCachedScaleY;
}

void TCustomImage32::ComputeScales(int vw, int vh, TFloat& sx, TFloat& sy) const {
  const int bw = FBitmap->Width(), bh = FBitmap->Height();
  sx = sy = 1;
  // An empty bitmap keeps scale 1 in both directions, which also avoids dividing by zero.
  if (bw <= 0 || bh <= 0) return;
  // The largest uniform scale that fits. For example, an 800x600 bitmap in a 400x400 viewport
  // gives min(0.5, 0.667) = 0.5.
  const TFloat fit = std::min(TFloat(vw) / bw, TFloat(vh) / bh);
  switch (FScaleMode) {
    case smNormal:
      break;
    case smStretch:
      sx = TFloat(vw) / bw;
      sy = TFloat(vh) / bh;
      break;
    case smScale:
      sx = sy = FScale;
      break;
    case smResize:
      sx = sy = fit;
      break;
    case smOptimal:
      // Scales down only. With the 800x600 example this gives 0.5, while a 200x100 bitmap stays at
      // 1.
      if (bw > vw || bh > vh) sx = sy = fit;
      break;
    case smOptimalScaled:
      // A FScale of 0.25 on 800x600 gives 200x150, which fits in 400x400, so 0.25 is kept. At
      // FScale 1 the bitmap overflows and the fit of 0.5 is used instead.
      sx = sy = (bw * FScale > vw || bh * FScale > vh) ? fit : FScale;
      break;
  }
  // Applied after every mode, so even smStretch on a huge viewport stays within the limit.
  sx = LimitScale(sx, bw);
  sy = LimitScale(sy, bh);
}

void TCustomImage32::SetCachedOffsets(TFloat x, TFloat y) const {
  FCachedOffsetX = x;
  FCachedOffsetY = y;
}

void TCustomImage32::UpdateGeometry() const {
  // The cached values stay valid until Changed, or a scroll in the image view, clears the flag.
  if (FGeometryValid) return;
  const TRect vp = GetViewportRect();
  ComputeScales(vp.Width(), vp.Height(), FCachedScaleX, FCachedScaleY);
  const TFloat sw = FBitmap->Width() * FCachedScaleX, sh = FBitmap->Height() * FCachedScaleY;
  switch (FBitmapAlign) {
    case baTopLeft:
      SetCachedOffsets(vp.Left, vp.Top);
      break;
    case baCenter:
      // Centres the scaled bitmap. A 200-wide picture in a 400-wide viewport sits at 100; a wider
      // picture gets a negative offset.
      SetCachedOffsets(vp.Left + (vp.Width() - sw) / 2, vp.Top + (vp.Height() - sh) / 2);
      break;
    case baCustom:
      SetCachedOffsets(FOffsetHorz, FOffsetVert);
      break;
  }
  FGeometryValid = true;
}

TRect TCustomImage32::GetBitmapRect() const {
  UpdateGeometry();
  // The size does not depend on the offsets, so scrolling never changes how the picture is
  // resampled.
  return rtl::Bounds(RoundHalfUp(FCachedOffsetX), RoundHalfUp(FCachedOffsetY),
                     RoundHalfUp(FBitmap->Width() * FCachedScaleX),
                     RoundHalfUp(FBitmap->Height() * FCachedScaleY));
}

TFloatPoint TCustomImage32::ControlToBitmap(TFloatPoint p) const {
  const TRect r = GetBitmapRect();
  // Uses the rounded left edge, as drawn, with the unrounded scale. Points therefore map onto the
  // pixels that were actually painted.
  return FloatPoint((p.X - r.Left) / FCachedScaleX, (p.Y - r.Top) / FCachedScaleY);
}

TPoint TCustomImage32::ControlToBitmap(TPoint p) const {
  const TFloatPoint f = ControlToBitmap(FloatPoint(p.X, p.Y));
  // Floors rather than truncating, so -0.5 becomes pixel -1, outside the bitmap, not pixel 0.
  return rtl::Point(int(std::floor(f.X)), int(std::floor(f.Y)));
}

TFloatPoint TCustomImage32::BitmapToControl(TFloatPoint p) const {
  const TRect r = GetBitmapRect();
  return FloatPoint(p.X * FCachedScaleX + r.Left, p.Y * FCachedScaleY + r.Top);
}

TPoint TCustomImage32::BitmapToControl(TPoint p) const {
  const TFloatPoint f = BitmapToControl(FloatPoint(p.X, p.Y));
  return rtl::Point(RoundHalfUp(f.X), RoundHalfUp(f.Y));
}

TFloatPoint TCustomImage32::ViewportCentre() const {
  const TRect vp = GetViewportRect();
  // Maps the viewport's midpoint, which may be a half pixel, into bitmap coordinates under the
  // current geometry.
  return ControlToBitmap(FloatPoint((vp.Left + vp.Right) / 2.0, (vp.Top + vp.Bottom) / 2.0));
}

QImage TCustomImage32::GrabViewport() {
  const TRect vp = GetViewportRect();
  // grab() renders the widget itself, so the result includes the layers and the scaled picture.
  return grab(QRect(vp.Left, vp.Top, vp.Width(), vp.Height())).toImage();
}

void TCustomImage32::Changed() {
  // Invalidated before LayoutChanged, so it sees the new size and scale. It is invalidated again
  // afterwards because LayoutChanged may have rebuilt the geometry while scroll positions were
  // still changing.
  FGeometryValid = false;
  LayoutChanged();
  FGeometryValid = false;
  update();
}

void TCustomImage32::DoBitmapResized() { Changed(); }

// The base view ignores the old centre and only fires the callback.
void TCustomImage32::DoScaleChange(TFloatPoint) {
  if (OnScaleChange) OnScaleChange(this);
}

void TCustomImage32::BitmapChanged() {
  // Every change of pixels invalidates the cache. The size is compared with the last seen size, so
  // DoBitmapResized runs only when the size changes.
  FCacheValid = false;
  if (FBitmap->Width() != FBitmapWidth || FBitmap->Height() != FBitmapHeight) {
    FBitmapWidth = FBitmap->Width();
    FBitmapHeight = FBitmap->Height();
    DoBitmapResized();
    if (OnBitmapResize) OnBitmapResize(this);
  }
  if (OnBitmapChange) OnBitmapChange(this);
  update();
}

// ---------------------------------------------------------------- painting

void TCustomImage32::RenderPart(const TRect& dst, const TRect& clip) {
  const TColor32 background = Color32(FColor);
  const TBitmap32& b = *FBitmap;
  TRect on;
  const bool visible = !b.Empty() && rtl::IntersectRect(on, clip, dst);
  // A non-opaque draw mode lets the background show through the picture, so the whole clip is
  // filled first.
  if (!visible || b.DrawMode() != dmOpaque) {
    FCache.FillRectS(clip, background);
  } else {
    // Only around the picture; the picture covers the rest.
    FCache.FillRectS(clip.Left, clip.Top, clip.Right, on.Top, background);
    // Four bands around the visible part: full-width bands above and below, and left and right
    // bands that span only the picture's rows.
    FCache.FillRectS(clip.Left, on.Bottom, clip.Right, clip.Bottom, background);
    FCache.FillRectS(clip.Left, on.Top, on.Left, on.Bottom, background);
    FCache.FillRectS(on.Right, on.Top, clip.Right, on.Bottom, background);
  }
  if (!visible) return;
  // An unscaled picture is copied by block transfer. Otherwise it is resampled, and only the part
  // inside `on` is rendered.
  if (dst.Width() == b.Width() && dst.Height() == b.Height())
    BlockTransfer(FCache, dst.Left, dst.Top, on, b, b.BoundsRect(), b.DrawMode(), b.OnPixelCombine);
  else
    StretchTransfer(FCache, dst, on, b, b.BoundsRect(), b.Resampler(), b.DrawMode(), b.OnPixelCombine);
}

void TCustomImage32::RenderCache(const TRect& vp) {
  const int w = vp.Width(), h = vp.Height();
  if (FCache.Width() != w || FCache.Height() != h) {
    FCache.SetSize(w, h);
    // A resized cache holds no valid picture, so this forces the full-render path.
    FCacheValid = false;
  }
  const TRect dst = rtl::OffsetRect(GetBitmapRect(), -vp.Left, -vp.Top);
  // Same destination and a valid cache: layer-only repaints and exposes reuse the cache untouched.
  if (FCacheValid && dst == FCacheDst) return;
  const int dx = dst.Left - FCacheDst.Left, dy = dst.Top - FCacheDst.Top;
  // Strips are only worth it when the size is unchanged and part of the old picture is still in
  // view. A shift of a full viewport or more renders everything.
  if (FCacheValid && dst.Width() == FCacheDst.Width() && dst.Height() == FCacheDst.Height() &&
      std::abs(dx) < w && std::abs(dy) < h) {
    // Scrolled: move what is already there and render what comes into view.
    TColor32* bits = FCache.Bits();
    // For w = 400 and dx = 30: n = 370, from = 0 and to = 30, so each row's 370 pixels move 30 to
    // the right.
    const int n = w - std::abs(dx), from = std::max(0, -dx), to = std::max(0, dx);
    if (dy >= 0) {
      // When moving rows down, the loop runs bottom-up so each source row is read before it is
      // overwritten. The dy < 0 branch runs top-down for the same reason.
      for (int y = h - 1; y >= dy; --y)
        std::memmove(bits + size_t(y) * w + to, bits + size_t(y - dy) * w + from, size_t(n) * 4);
    } else {
      for (int y = 0; y < h + dy; ++y)
        std::memmove(bits + size_t(y) * w + to, bits + size_t(y - dy) * w + from, size_t(n) * 4);
    }
    // Renders the uncovered columns and rows. The corner where both strips meet is simply rendered
    // twice.
    if (dx > 0) RenderPart(dst, rtl::Rect(0, 0, dx, h));
    if (dx < 0) RenderPart(dst, rtl::Rect(w + dx, 0, w, h));
    if (dy > 0) RenderPart(dst, rtl::Rect(0, 0, w, dy));
    if (dy < 0) RenderPart(dst, rtl::Rect(0, h + dy, w, h));
    ++FStripRenders;
  } else {
    RenderPart(dst, FCache.BoundsRect());
    ++FFullRenders;
  }
  // Records where the bitmap now lies, so the next call can tell a scroll from a redraw.
  FCacheDst = dst;
  FCacheValid = true;
}

void TCustomImage32::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const TRect vp = GetViewportRect();
  if (vp.IsEmpty()) {
    // An empty viewport, for example a widget smaller than the scroll bars, gets only the window
    // colour.
    painter.fillRect(rect(), palette().window());
    return;
  }
  RenderCache(vp);
  // The QImage wraps the cache's pixels without copying. Format_RGB32 ignores alpha, so the cache
  // is shown opaque.
  const QImage image(reinterpret_cast<const uchar*>(FCache.Bits()), FCache.Width(), FCache.Height(),
                     FCache.Width() * 4, QImage::Format_RGB32);
  painter.drawImage(QPoint(vp.Left, vp.Top), image);
  const QRect viewport(vp.Left, vp.Top, vp.Width(), vp.Height());
  if (viewport != rect()) {
    // The corner between two scroll bars.
    painter.setClipRegion(QRegion(rect()) - QRegion(viewport));
    painter.fillRect(rect(), palette().window());
  }
  // Layers are clipped to the viewport, so they never draw over the scroll bars.
  painter.setClipRect(viewport);
  FLayers->PaintAll(painter);
  // The painter is finished before OnPainted runs.
  painter.end();
  if (OnPainted) OnPainted(this);
}

void TCustomImage32::resizeEvent(QResizeEvent*) {
  Changed();
  if (OnResize) OnResize(this);
}

// ---------------------------------------------------------------- mouse

void TCustomImage32::UpdateHoverCursor(TCustomLayer* layer) {
  // Only a layer with a non-arrow cursor replaces the widget's cursor.
  if (layer && layer->Cursor().shape() != Qt::ArrowCursor) {
    // The widget's own cursor is saved once, when a layer cursor first takes over, and restored
    // when none applies.
    if (!FHasLayerCursor) {
      FOwnCursor = cursor();
      FHasLayerCursor = true;
    }
    setCursor(layer->Cursor());
  } else if (FHasLayerCursor) {
    FHasLayerCursor = false;
    setCursor(FOwnCursor);
  }
}

void TCustomImage32::MouseDownAt(QMouseEvent* event, TShiftState extra) {
  // Positions are floored to whole control pixels, matching ControlToBitmap.
  const int X = int(std::floor(event->position().x())), Y = int(std::floor(event->position().y()));
  const TMouseButton button = ButtonOf(event->button());
  const TShiftState shift = ShiftStateOf(event->modifiers(), event->buttons()) | extra;
  if (focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
  // A layer collection with mouse events off passes no layer. The callback still fires, with a
  // null layer.
  TCustomLayer* layer = FLayers->MouseEvents() ? FLayers->MouseDown(button, shift, X, Y) : nullptr;
  if (OnMouseDown) OnMouseDown(this, button, shift, X, Y, layer);
}

void TCustomImage32::mousePressEvent(QMouseEvent* event) { MouseDownAt(event, 0); }

void TCustomImage32::mouseDoubleClickEvent(QMouseEvent* event) {
  // OnDblClick fires before the press, which follows with ssDouble added to the shift state.
  if (OnDblClick) OnDblClick(this);
  MouseDownAt(event, ssDouble);
}

void TCustomImage32::mouseMoveEvent(QMouseEvent* event) {
  const int X = int(std::floor(event->position().x())), Y = int(std::floor(event->position().y()));
  const TShiftState shift = ShiftStateOf(event->modifiers(), event->buttons());
  TCustomLayer* layer = FLayers->MouseEvents() ? FLayers->MouseMove(shift, X, Y) : nullptr;
  // The cursor changes only while no button is held, so it stays fixed during a drag.
  if (event->buttons() == Qt::NoButton) UpdateHoverCursor(layer);
  if (OnMouseMove) OnMouseMove(this, shift, X, Y, layer);
}

void TCustomImage32::mouseReleaseEvent(QMouseEvent* event) {
  const int X = int(std::floor(event->position().x())), Y = int(std::floor(event->position().y()));
  const TMouseButton button = ButtonOf(event->button());
  const TShiftState shift = ShiftStateOf(event->modifiers(), event->buttons());
  TCustomLayer* layer = FLayers->MouseEvents() ? FLayers->MouseUp(button, shift, X, Y) : nullptr;
  if (OnMouseUp) OnMouseUp(this, button, shift, X, Y, layer);
}

void TCustomImage32::wheelEvent(QWheelEvent* event) {
  // An ignored event propagates to the parent widget, for example an enclosing scroll area.
  if (OnMouseWheel && OnMouseWheel(this, event))
    event->accept();
  else
    event->ignore();
}

// ---------------------------------------------------------------- TImgView32

TImgView32::TImgView32(QWidget* parent) : TCustomImage32(parent) {
  FHScroll = new QScrollBar(Qt::Horizontal, this);
  FVScroll = new QScrollBar(Qt::Vertical, this);
  // The bars start hidden. LayoutChanged decides later whether to show them.
  FHScroll->hide();
  FVScroll->hide();
  // The view keeps keyboard focus when the bars are clicked.
  FHScroll->setFocusPolicy(Qt::NoFocus);
  FVScroll->setFocusPolicy(Qt::NoFocus);
  QObject::connect(FHScroll, &QScrollBar::valueChanged, this, [this](int v) {
    // FSyncingBars is set while SyncScrollBars writes the rounded values back, so those writes do
    // not reach SetScrollPos.
    if (!FSyncingBars) SetScrollPos(v, FVertPos);
  });
  QObject::connect(FVScroll, &QScrollBar::valueChanged, this, [this](int v) {
    if (!FSyncingBars) SetScrollPos(FHorzPos, v);
  });
  // The offsets come from the scroll positions.
  SetBitmapAlign(baCustom);
  // Runs in the derived constructor, so LayoutChanged and UpdateGeometry dispatch to this class's
  // overrides.
  Changed();
}

TImgView32::~TImgView32() = default;

void TImgView32::SetCentered(bool value) {
  if (value == FCentered) return;
  FCentered = value;
  Changed();
}

void TImgView32::SetScrollBarVisibility(TScrollBarVisibility value) {
  if (value == FScrollBarVisibility) return;
  FScrollBarVisibility = value;
  Changed();
}

void TImgView32::BarsNeeded(bool& horz, bool& vert) const {
  // svAlways shows both bars and svHidden shows neither. Only svAuto measures, and an empty bitmap
  // then needs no bars.
  horz = vert = FScrollBarVisibility == svAlways;
  if (FScrollBarVisibility != svAuto || Bitmap().Empty()) return;
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  int vw = width(), vh = height();
  // A bar takes room from the other direction, which may then need its own bar.
  for (int pass = 0; pass < 2; ++pass) {
    TFloat sx, sy;
    ComputeScales(vw, vh, sx, sy);
    // The 1e-9 keeps a picture that fits exactly, such as smResize, from getting a bar through
    // rounding error.
    horz = Bitmap().Width() * sx > vw + 1e-9;
    vert = Bitmap().Height() * sy > vh + 1e-9;
    const int nw = width() - (vert ? extent : 0), nh = height() - (horz ? extent : 0);
    // Stops early once neither bar changes the viewport.
    if (nw == vw && nh == vh) break;
    vw = nw;
    vh = nh;
  }
}

TRect TImgView32::GetViewportRect() const {
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  // Uses the bars chosen by the last LayoutChanged, not BarsNeeded. Sizes are clamped at 0 for
  // widgets smaller than the bars.
  return rtl::Rect(0, 0, std::max(0, width() - (FVBarShown ? extent : 0)),
                   std::max(0, height() - (FHBarShown ? extent : 0)));
}

void TImgView32::UpdateGeometry() const {
  if (FGeometryValid) return;
  const TRect vp = GetViewportRect();
  ComputeScales(vp.Width(), vp.Height(), FCachedScaleX, FCachedScaleY);
  const TFloat sw = Bitmap().Width() * FCachedScaleX, sh = Bitmap().Height() * FCachedScaleY;
  // Centring applies per direction, only while the picture is narrower than the viewport. A
  // 300-wide picture in 400 sits at 50; otherwise the offset is minus the scroll position, for
  // example -120.
  const TFloat x = FCentered && vp.Width() > sw ? vp.Left + (vp.Width() - sw) / 2 : vp.Left - FHorzPos;
  const TFloat y = FCentered && vp.Height() > sh ? vp.Top + (vp.Height() - sh) / 2 : vp.Top - FVertPos;
  SetCachedOffsets(x, y);
  FGeometryValid = true;
}

TFloat TImgView32::HorzScrollMax() const {
  UpdateGeometry();
  // The scaled width beyond the viewport, never negative. For example, 1000 - 400 = 600.
  return std::max<TFloat>(0, Bitmap().Width() * FCachedScaleX - GetViewportRect().Width());
}

TFloat TImgView32::VertScrollMax() const {
  UpdateGeometry();
  return std::max<TFloat>(0, Bitmap().Height() * FCachedScaleY - GetViewportRect().Height());
}

void TImgView32::LayoutChanged() {
  bool horz, vert;
  BarsNeeded(horz, vert);
  FHBarShown = horz;
  FVBarShown = vert;
  // The viewport may have changed with the bars, so the scales and offsets are stale.
  FGeometryValid = false;
  const TRect vp = GetViewportRect();
  FHScroll->setVisible(horz);
  FVScroll->setVisible(vert);
  // Each bar fills the strip outside the viewport, below it or to its right.
  if (horz) FHScroll->setGeometry(0, vp.Bottom, vp.Width(), height() - vp.Bottom);
  if (vert) FVScroll->setGeometry(vp.Right, 0, width() - vp.Right, vp.Height());
  // Positions stay inside the new range.
  FHorzPos = std::clamp<TFloat>(FHorzPos, 0, HorzScrollMax());
  FVertPos = std::clamp<TFloat>(FVertPos, 0, VertScrollMax());
  // Invalidated again because clamping may have moved the positions that the offsets depend on.
  FGeometryValid = false;
  SyncScrollBars();
}

void TImgView32::SyncScrollBars() {
  FSyncingBars = true;
  const TRect vp = GetViewportRect();
  // The range is rounded up, so the bar can reach the fractional maximum.
  FHScroll->setRange(0, int(std::ceil(HorzScrollMax())));
  FHScroll->setPageStep(std::max(1, vp.Width()));
  FHScroll->setSingleStep(16);
  FHScroll->setValue(RoundHalfUp(FHorzPos));
  FVScroll->setRange(0, int(std::ceil(VertScrollMax())));
  FVScroll->setPageStep(std::max(1, vp.Height()));
  FVScroll->setSingleStep(16);
  FVScroll->setValue(RoundHalfUp(FVertPos));
  FSyncingBars = false;
}

void TImgView32::SetScrollPos(TFloat horz, TFloat vert) {
  // A non-finite position keeps the current one instead of reaching the clamp.
  if (!std::isfinite(horz)) horz = FHorzPos;
  if (!std::isfinite(vert)) vert = FVertPos;
  horz = std::clamp<TFloat>(horz, 0, HorzScrollMax());
  vert = std::clamp<TFloat>(vert, 0, VertScrollMax());
  // An unchanged position after clamping neither repaints nor fires OnScroll.
  if (horz == FHorzPos && vert == FVertPos) return;
  FHorzPos = horz;
  FVertPos = vert;
  // The offsets follow the positions, so the next paint sees a shifted destination and can take
  // the strip path in RenderCache.
  FGeometryValid = false;
  SyncScrollBars();
  update();
  if (OnScroll) OnScroll(this);
}

void TImgView32::Scroll(TFloat Dx, TFloat Dy) { SetScrollPos(FHorzPos + Dx, FVertPos + Dy); }

void TImgView32::ScrollToCenter(TFloat X, TFloat Y) {
  UpdateGeometry();
  const TRect vp = GetViewportRect();
  // For X = 500 at scale 2 in a 400-wide viewport: 1000 - 200 = 800, before SetScrollPos clamps
  // it.
  SetScrollPos(X * FCachedScaleX - vp.Width() / 2.0, Y * FCachedScaleY - vp.Height() / 2.0);
}

void TImgView32::DoBitmapResized() {
  // Bars, scale and scroll range are updated for the new size before scrolling within them.
  Changed();
  if (FCentered)
    ScrollToCenter(Bitmap().Width() / 2.0, Bitmap().Height() / 2.0);
  else
    SetScrollPos(0, 0);
}

void TImgView32::DoScaleChange(TFloatPoint oldCentre) {
  // Zooming keeps the point in the middle of the view where it is.
  ScrollToCenter(oldCentre.X, oldCentre.Y);
  TCustomImage32::DoScaleChange(oldCentre);
}

}  // namespace gr32
