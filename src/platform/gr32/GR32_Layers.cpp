/*
 * Keeps the layers drawn over an image view and routes mouse input to them. The collection is
 * owned by the image; it paints in index order, so the last layer is on top, and hit-tests from
 * the top down. Any change repaints the owner through LayersChanged without invalidating its
 * picture cache. A press captures the hit layer in FMouseListener, which then receives moves and
 * the release until MouseUp releases it. Positioned layers keep a location in bitmap coordinates
 * when Scaled, mapped through the owner's geometry. The rubber band drags or resizes its own
 * location and copies each change to an optional child layer.
 */
#include "GR32_Layers.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "GR32_Image.h"
#include "GR32_Resamplers.h"

namespace gr32 {

namespace {
int RoundHalfUp(TFloat v) { return int(std::floor(v + 0.5)); }
}  // namespace

TRect MakeRect(const TFloatRect& r) {
  // Each edge is rounded on its own. For example, 0.5 and 10.4 become 1 and 10, a width of 9.
  return rtl::Rect(RoundHalfUp(r.Left), RoundHalfUp(r.Top), RoundHalfUp(r.Right), RoundHalfUp(r.Bottom));
}

TFloatRect OffsetRect(const TFloatRect& r, TFloat dx, TFloat dy) {
  return {r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
}

// ---------------------------------------------------------------- TCustomLayer

TCustomLayer::TCustomLayer(TLayerCollection& owner) : FLayerCollection(&owner) {}
TCustomLayer::~TCustomLayer() = default;

void TCustomLayer::SetLayerOptions(unsigned value) {
  // Unchanged options do not repaint.
  if (value == FLayerOptions) return;
  FLayerOptions = value;
  Changed();
}

void TCustomLayer::SetVisible(bool value) {
  SetLayerOptions(value ? FLayerOptions | LOB_VISIBLE : FLayerOptions & ~LOB_VISIBLE);
}

void TCustomLayer::SetMouseEvents(bool value) {
  SetLayerOptions(value ? FLayerOptions | LOB_MOUSE_EVENTS : FLayerOptions & ~LOB_MOUSE_EVENTS);
}

int TCustomLayer::Index() const { return FLayerCollection->IndexOf(this); }
void TCustomLayer::SetIndex(int value) { FLayerCollection->Move(this, value); }
// The last index is painted last and hit-tested first, so it is the front.
void TCustomLayer::BringToFront() { SetIndex(FLayerCollection->Count() - 1); }
void TCustomLayer::SendToBack() { SetIndex(0); }
// Repaints the owner over its cached picture. The picture itself is not rendered again.
void TCustomLayer::Changed() { FLayerCollection->Changed(); }

void TCustomLayer::Paint(QPainter&) {}
void TCustomLayer::MouseDown(TMouseButton, TShiftState, int, int) {}
void TCustomLayer::MouseMove(TShiftState, int, int) {}
void TCustomLayer::MouseUp(TMouseButton, TShiftState, int, int) {}
// The base layer counts as hit anywhere.
bool TCustomLayer::DoHitTest(int, int) { return true; }
void TCustomLayer::Notification(TCustomLayer*) {}

// ---------------------------------------------------------------- TPositionedLayer

void TPositionedLayer::SetLocation(const TFloatRect& value) {
  if (value == FLocation) return;
  // DoSetLocation is virtual, so a rubber band can pass the new location on to its child before
  // the repaint.
  DoSetLocation(value);
  Changed();
}

void TPositionedLayer::SetScaled(bool value) {
  if (value == FScaled) return;
  FScaled = value;
  Changed();
}

TFloatRect TPositionedLayer::GetAdjustedRect(const TFloatRect& r) const {
  if (!FScaled) return r;
  const TCustomImage32& image = LayerCollection().Owner();
  // Scaled locations follow the view's zoom and scroll, through the same mapping used for the
  // picture.
  const TFloatPoint tl = image.BitmapToControl(FloatPoint(r.Left, r.Top));
  const TFloatPoint br = image.BitmapToControl(FloatPoint(r.Right, r.Bottom));
  return {tl.X, tl.Y, br.X, br.Y};
}

bool TPositionedLayer::DoHitTest(int X, int Y) {
  const TFloatRect r = GetAdjustedLocation();
  // Half-open: the right and bottom edges are outside the layer.
  return X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom;
}

void TPositionedLayer::Paint(QPainter& painter) {
  if (OnPaint) OnPaint(this, painter);
}

// ---------------------------------------------------------------- TBitmapLayer

TBitmapLayer::TBitmapLayer(TLayerCollection& owner)
    : TPositionedLayer(owner), FBitmap(std::make_unique<TBitmap32>()) {
  // Every change to the layer's bitmap repaints the view.
  FBitmap->OnChange = [this](rtl::TObject*) { Changed(); };
}

TBitmapLayer::~TBitmapLayer() { FBitmap->OnChange = nullptr; }

void TBitmapLayer::Paint(QPainter& painter) {
  if (FBitmap->Empty()) return;
  const TBitmap32& b = *FBitmap;
  // The layer's own pixels, read in place.
  const QImage image(reinterpret_cast<const uchar*>(b.Bits()), b.Width(), b.Height(), b.Width() * 4,
                     b.DrawMode() == dmOpaque ? QImage::Format_RGB32 : QImage::Format_ARGB32);
  const TRect r = MakeRect(GetAdjustedLocation());
  if (r.IsEmpty()) return;
  painter.save();
  // Master alpha applies to every mode except opaque, as a painter opacity.
  if (b.DrawMode() != dmOpaque) painter.setOpacity(b.MasterAlpha() / 255.0);
  if (r.Width() == b.Width() && r.Height() == b.Height()) {
    painter.drawImage(QPoint(r.Left, r.Top), image);
  } else {
    // A nearest-neighbour resampler turns smoothing off. Any other resampler is drawn with smooth
    // scaling.
    const bool nearest = dynamic_cast<const TNearestResampler*>(&b.Resampler()) != nullptr;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !nearest);
    painter.drawImage(QRect(r.Left, r.Top, r.Width(), r.Height()), image);
  }
  painter.restore();
}

// ---------------------------------------------------------------- TRubberbandLayer

TRubberbandLayer::TRubberbandLayer(TLayerCollection& owner) : TPositionedLayer(owner) {
  // The band is on show and takes the mouse from the start.
  SetLayerOptions(LOB_VISIBLE | LOB_MOUSE_EVENTS);
}

void TRubberbandLayer::SetHandles(TRBHandles value) {
  if (value == FHandles) return;
  FHandles = value;
  Changed();
}

void TRubberbandLayer::SetChildLayer(TPositionedLayer* value) {
  // A null child just detaches. A child passes its scaling and location to the band, so the band
  // lies over it.
  FChildLayer = value;
  if (value) {
    SetScaled(value->Scaled());
    SetLocation(value->Location());
  }
}

void TRubberbandLayer::DoSetLocation(const TFloatRect& value) {
  TPositionedLayer::DoSetLocation(value);
  // Each move or resize of the band moves its child as well.
  if (FChildLayer) FChildLayer->SetLocation(value);
}

void TRubberbandLayer::Notification(TCustomLayer* removed) {
  // Clears the child pointer when the child is deleted from the collection, so it is not used
  // afterwards.
  if (removed == FChildLayer) FChildLayer = nullptr;
}

TRBDragState TRubberbandLayer::GetDragState(int X, int Y) const {
  const TRect r = MakeRect(GetAdjustedLocation());
  // Handles are centred on the last pixel inside the rectangle, not on Right and Bottom.
  const int right = r.Right - 1, bottom = r.Bottom - 1;
  const int sz = FHandleSize + 1;
  // Each handle takes the mouse within FHandleSize + 1 pixels. For a rectangle from 10 to 110 with
  // size 3, a press at X = 14 is near the left edge and one at 15 is not.
  const bool dl = std::abs(r.Left - X) <= sz, dr = std::abs(right - X) <= sz;
  const bool dt = std::abs(r.Top - Y) <= sz, db = std::abs(bottom - Y) <= sz;
  const bool dx = std::abs((r.Left + right) / 2 - X) <= sz, dy = std::abs((r.Top + bottom) / 2 - Y) <= sz;
  // Corners are checked first, then sides, then the interior. A point near both a corner and a
  // side therefore resizes from the corner.
  if (FHandles & rhCorners) {
    if (dt && dl) return dsSizeTL;
    if (dt && dr) return dsSizeTR;
    if (db && dl) return dsSizeBL;
    if (db && dr) return dsSizeBR;
  }
  if (FHandles & rhSides) {
    if (dt && dx) return dsSizeT;
    if (db && dx) return dsSizeB;
    if (dl && dy) return dsSizeL;
    if (dr && dy) return dsSizeR;
  }
  if ((FHandles & rhCenter) && X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom) return dsMove;
  return dsNone;
}

// The band takes the mouse only over a handle, or inside it when rhCenter is set. Elsewhere the
// mouse falls through to lower layers.
bool TRubberbandLayer::DoHitTest(int X, int Y) { return GetDragState(X, Y) != dsNone; }

namespace {
Qt::CursorShape CursorOf(TRBDragState s) {
  switch (s) {
    case dsMove:
      return Qt::SizeAllCursor;
    case dsSizeL:
    case dsSizeR:
      return Qt::SizeHorCursor;
    case dsSizeT:
    case dsSizeB:
      return Qt::SizeVerCursor;
    case dsSizeTL:
    case dsSizeBR:
      return Qt::SizeFDiagCursor;
    case dsSizeTR:
    case dsSizeBL:
      return Qt::SizeBDiagCursor;
    case dsNone:
      break;
  }
  return Qt::ArrowCursor;
}
}  // namespace

void TRubberbandLayer::MouseDown(TMouseButton Button, TShiftState, int X, int Y) {
  // Only the left button starts a drag. The drag state is fixed at the press and kept for the
  // whole drag.
  if (Button != mbLeft) return;
  FDragState = GetDragState(X, Y);
  FIsDragging = FDragState != dsNone;
  FOldLocation = Location();
  // The press point and the starting location are the base of every later move, so rounding does
  // not build up across moves.
  FMouseShift = FloatPoint(X, Y);
}

void TRubberbandLayer::MouseMove(TShiftState, int X, int Y) {
  if (!FIsDragging) {
    // While not dragging, only the cursor follows the handle under the mouse.
    SetCursor(QCursor(CursorOf(GetDragState(X, Y))));
    return;
  }
  TFloat dx = X - FMouseShift.X, dy = Y - FMouseShift.Y;
  if (Scaled()) {
    const TCustomImage32& image = LayerCollection().Owner();
    // Control pixels become bitmap units. At scale 2, a 10-pixel move is 5.
    if (image.CachedScaleX() > 0) dx /= image.CachedScaleX();
    if (image.CachedScaleY() > 0) dy /= image.CachedScaleY();
  }
  TFloatRect r = FOldLocation;
  const bool left = FDragState == dsSizeL || FDragState == dsSizeTL || FDragState == dsSizeBL;
  const bool right = FDragState == dsSizeR || FDragState == dsSizeTR || FDragState == dsSizeBR;
  const bool top = FDragState == dsSizeT || FDragState == dsSizeTL || FDragState == dsSizeTR;
  const bool bottom = FDragState == dsSizeB || FDragState == dsSizeBL || FDragState == dsSizeBR;
  if (FDragState == dsMove) r = OffsetRect(r, dx, dy);
  // Each dragged edge stops FMinWidth short of the opposite edge. With Right 100 and a minimum of
  // 10, Left stops at 90.
  if (left) r.Left = std::min(r.Left + dx, r.Right - FMinWidth);
  if (right) r.Right = std::max(r.Right + dx, r.Left + FMinWidth);
  if (top) r.Top = std::min(r.Top + dy, r.Bottom - FMinHeight);
  if (bottom) r.Bottom = std::max(r.Bottom + dy, r.Top + FMinHeight);
  // The callback may adjust r before it is applied.
  if (OnConstrain) OnConstrain(this, FDragState, r);
  SetLocation(r);
}

void TRubberbandLayer::MouseUp(TMouseButton, TShiftState, int, int) {
  // Any button's release ends the drag.
  FIsDragging = false;
  FDragState = dsNone;
}

void TRubberbandLayer::Paint(QPainter& painter) {
  const TRect r = MakeRect(GetAdjustedLocation());
  if (r.IsEmpty()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setBrush(Qt::NoBrush);
  if (FHandles & rhFrame) {
    // A stippled frame: white under black dashes, visible on any picture.
    const QRect frame(r.Left, r.Top, r.Width() - 1, r.Height() - 1);
    painter.setPen(QPen(Qt::white, 0));
    painter.drawRect(frame);
    QPen dashes(Qt::black, 0);
    dashes.setDashPattern({2.0, 2.0});
    painter.setPen(dashes);
    painter.drawRect(frame);
  }
  auto handle = [&](int x, int y) {
    // A square of twice FHandleSize centred on the point. Its outline adds one pixel to the right
    // and bottom.
    const QRect h(x - FHandleSize, y - FHandleSize, 2 * FHandleSize, 2 * FHandleSize);
    painter.fillRect(h, Qt::white);
    painter.setPen(QPen(Qt::black, 0));
    painter.drawRect(h);
  };
  const int right = r.Right - 1, bottom = r.Bottom - 1;
  const int cx = (r.Left + right) / 2, cy = (r.Top + bottom) / 2;
  if (FHandles & rhCorners) {
    handle(r.Left, r.Top);
    handle(right, r.Top);
    handle(r.Left, bottom);
    handle(right, bottom);
  }
  if (FHandles & rhSides) {
    handle(cx, r.Top);
    handle(cx, bottom);
    handle(r.Left, cy);
    handle(right, cy);
  }
  painter.restore();
}

// ---------------------------------------------------------------- TLayerCollection

TLayerCollection::TLayerCollection(TCustomImage32& owner) : FOwner(&owner) {}

TLayerCollection::~TLayerCollection() {
  // The listener is cleared before the layers it may point to are destroyed.
  FMouseListener = nullptr;
  FItems.clear();
}

void TLayerCollection::Insert(std::unique_ptr<TCustomLayer> layer) {
  // New layers go on top. The collection takes ownership.
  FItems.push_back(std::move(layer));
  Changed();
}

void TLayerCollection::Delete(TCustomLayer* layer) {
  const int i = IndexOf(layer);
  // A layer not in this collection is ignored.
  if (i < 0) return;
  if (FMouseListener == layer) FMouseListener = nullptr;
  // The other layers are told while the removed layer still exists. Erasing it then destroys it.
  for (auto& other : FItems)
    if (other.get() != layer) other->Notification(layer);
  FItems.erase(FItems.begin() + i);
  Changed();
}

void TLayerCollection::Clear() {
  // Unlike Delete, sends no Notification. All layers are destroyed together.
  FMouseListener = nullptr;
  FItems.clear();
  Changed();
}

int TLayerCollection::IndexOf(const TCustomLayer* layer) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == layer) return int(i);
  return -1;
}

void TLayerCollection::Move(TCustomLayer* layer, int index) {
  const int from = IndexOf(layer);
  if (from < 0) return;
  // Out-of-range targets are clamped. Moving to 10 among 3 layers gives index 2.
  index = std::clamp(index, 0, Count() - 1);
  if (index == from) return;
  auto item = std::move(FItems[size_t(from)]);
  FItems.erase(FItems.begin() + from);
  FItems.insert(FItems.begin() + index, std::move(item));
  Changed();
}

TCustomLayer* TLayerCollection::FindLayerAtPos(int X, int Y, unsigned options) const {
  // Only what is on show can be hit.
  options |= LOB_VISIBLE;
  for (auto it = FItems.rbegin(); it != FItems.rend(); ++it) {
    TCustomLayer* layer = it->get();
    // A layer must have every requested option bit. The topmost hit wins.
    if ((layer->LayerOptions() & options) == options && layer->HitTest(X, Y)) return layer;
  }
  return nullptr;
}

TCustomLayer* TLayerCollection::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // A captured layer gets the press even when the mouse is outside it. The press then captures
  // whichever layer took it.
  TCustomLayer* layer = FMouseListener ? FMouseListener : FindLayerAtPos(X, Y, LOB_MOUSE_EVENTS);
  FMouseListener = layer;
  if (layer) layer->MouseDown(Button, Shift, X, Y);
  return layer;
}

TCustomLayer* TLayerCollection::MouseMove(TShiftState Shift, int X, int Y) {
  TCustomLayer* layer = FMouseListener ? FMouseListener : FindLayerAtPos(X, Y, LOB_MOUSE_EVENTS);
  if (layer) layer->MouseMove(Shift, X, Y);
  return layer;
}

TCustomLayer* TLayerCollection::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomLayer* layer = FMouseListener ? FMouseListener : FindLayerAtPos(X, Y, LOB_MOUSE_EVENTS);
  // The capture is released before forwarding, so the next event hit-tests again.
  FMouseListener = nullptr;
  if (layer) layer->MouseUp(Button, Shift, X, Y);
  return layer;
}

void TLayerCollection::PaintAll(QPainter& painter) const {
  for (const auto& layer : FItems)
    if (layer->Visible()) layer->Paint(painter);
}

// Only a repaint; the owner's picture cache stays valid.
void TLayerCollection::Changed() { FOwner->LayersChanged(); }

}  // namespace gr32
