#pragma once
// Layers drawn over an image view: a positioned layer with a paint handler, a bitmap layer and a
// rubber band that can be dragged and sized with the mouse. The view's layer collection owns
// them, paints them in order over the picture and hands mouse events to the topmost layer that
// wants them. Locations are in control coordinates, or in bitmap coordinates for a scaled layer
// (it then follows the view's zoom and scrolling).
#include <QCursor>
#include <functional>
#include <memory>
#include <vector>

#include "GR32.h"

class QPainter;

namespace gr32 {

using TFloat = double;

struct TFloatPoint {
  TFloat X = 0;
  TFloat Y = 0;
  friend constexpr bool operator==(const TFloatPoint&, const TFloatPoint&) = default;
};

struct TFloatRect {
  TFloat Left = 0;
  TFloat Top = 0;
  TFloat Right = 0;
  TFloat Bottom = 0;
  constexpr TFloat Width() const { return Right - Left; }
  constexpr TFloat Height() const { return Bottom - Top; }
  friend constexpr bool operator==(const TFloatRect&, const TFloatRect&) = default;
};

constexpr TFloatPoint FloatPoint(TFloat x, TFloat y) { return {x, y}; }
constexpr TFloatRect FloatRect(TFloat left, TFloat top, TFloat right, TFloat bottom) {
  return {left, top, right, bottom};
}
constexpr TFloatRect FloatRect(const TRect& r) {
  return {TFloat(r.Left), TFloat(r.Top), TFloat(r.Right), TFloat(r.Bottom)};
}
// Each edge rounded to the nearest pixel (halves up).
TRect MakeRect(const TFloatRect& r);
TFloatRect OffsetRect(const TFloatRect& r, TFloat dx, TFloat dy);

// The mouse buttons and the keys and buttons held with a mouse event.
enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TShiftStateFlag : unsigned {
  ssShift = 1,
  ssAlt = 2,
  ssCtrl = 4,
  ssLeft = 8,
  ssRight = 16,
  ssMiddle = 32,
  ssDouble = 64
};
using TShiftState = unsigned;

// Layer options.
constexpr unsigned LOB_VISIBLE = 0x80000000u;
constexpr unsigned LOB_MOUSE_EVENTS = 0x20000000u;
// Kept for callers that set it; the picture is cached apart from the layers, so a layer's change
// only repaints the layers and never re-renders the picture anyway.
constexpr unsigned LOB_NO_UPDATE = 0x10000000u;

class TCustomImage32;
class TLayerCollection;

class TCustomLayer {
public:
  virtual ~TCustomLayer();
  TCustomLayer(const TCustomLayer&) = delete;
  TCustomLayer& operator=(const TCustomLayer&) = delete;
  virtual const char* ClassName() const { return "TCustomLayer"; }

  TLayerCollection& LayerCollection() const { return *FLayerCollection; }
  unsigned LayerOptions() const { return FLayerOptions; }
  void SetLayerOptions(unsigned value);
  bool Visible() const { return (FLayerOptions & LOB_VISIBLE) != 0; }
  void SetVisible(bool value);
  bool MouseEvents() const { return (FLayerOptions & LOB_MOUSE_EVENTS) != 0; }
  void SetMouseEvents(bool value);

  // Position in the collection's paint order (0 is painted first).
  int Index() const;
  void SetIndex(int value);
  void BringToFront();
  void SendToBack();

  // Whether the point (control coordinates) lies on the layer.
  bool HitTest(int X, int Y) { return DoHitTest(X, Y); }
  // The cursor shown while the pointer is over the layer; Qt::ArrowCursor by default.
  QCursor Cursor() const { return FCursor; }
  void SetCursor(const QCursor& cursor) { FCursor = cursor; }

  // Repaints the view.
  void Changed();

  // Called by the view (control coordinates).
  virtual void Paint(QPainter& painter);
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseMove(TShiftState Shift, int X, int Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);

protected:
  friend class TLayerCollection;
  explicit TCustomLayer(TLayerCollection& owner);
  virtual bool DoHitTest(int X, int Y);
  // Another layer of the collection is about to be freed.
  virtual void Notification(TCustomLayer* removed);

private:
  TLayerCollection* FLayerCollection;
  unsigned FLayerOptions = LOB_VISIBLE;
  QCursor FCursor;
};

class TPositionedLayer : public TCustomLayer {
public:
  const char* ClassName() const override { return "TPositionedLayer"; }
  TFloatRect Location() const { return FLocation; }
  void SetLocation(const TFloatRect& value);
  // A scaled layer's location is in bitmap coordinates.
  bool Scaled() const { return FScaled; }
  void SetScaled(bool value);
  // The location in control coordinates.
  TFloatRect GetAdjustedLocation() const { return GetAdjustedRect(FLocation); }
  TFloatRect GetAdjustedRect(const TFloatRect& r) const;

  // Draws the layer; the painter is on the view in control coordinates.
  std::function<void(TPositionedLayer* Sender, QPainter& painter)> OnPaint;

  void Paint(QPainter& painter) override;

protected:
  friend class TLayerCollection;
  explicit TPositionedLayer(TLayerCollection& owner) : TCustomLayer(owner) {}
  bool DoHitTest(int X, int Y) override;
  virtual void DoSetLocation(const TFloatRect& value) { FLocation = value; }

private:
  TFloatRect FLocation;
  bool FScaled = false;
};

// A picture drawn into its location with its DrawMode (opaque, or blended by its alpha times
// MasterAlpha), stretched when the location is not its size.
class TBitmapLayer : public TPositionedLayer {
public:
  ~TBitmapLayer() override;
  const char* ClassName() const override { return "TBitmapLayer"; }
  TBitmap32& Bitmap() { return *FBitmap; }
  const TBitmap32& Bitmap() const { return *FBitmap; }
  void Paint(QPainter& painter) override;

protected:
  friend class TLayerCollection;
  explicit TBitmapLayer(TLayerCollection& owner);

private:
  std::unique_ptr<TBitmap32> FBitmap;
};

enum TRBHandle : unsigned { rhCenter = 1, rhSides = 2, rhCorners = 4, rhFrame = 8 };
using TRBHandles = unsigned;
enum TRBDragState {
  dsNone,
  dsMove,
  dsSizeL,
  dsSizeT,
  dsSizeR,
  dsSizeB,
  dsSizeTL,
  dsSizeTR,
  dsSizeBL,
  dsSizeBR
};

// A selection frame with handles. Pressing inside moves it (rhCenter), on a side or a corner sizes
// it (rhSides, rhCorners); rhFrame draws the stippled frame. A child layer takes every location
// the band takes.
class TRubberbandLayer : public TPositionedLayer {
public:
  const char* ClassName() const override { return "TRubberbandLayer"; }
  TRBHandles Handles() const { return FHandles; }
  void SetHandles(TRBHandles value);
  TPositionedLayer* ChildLayer() const { return FChildLayer; }
  // The band takes the child's location and scaling.
  void SetChildLayer(TPositionedLayer* value);
  TFloat MinWidth() const { return FMinWidth; }
  TFloat MinHeight() const { return FMinHeight; }
  void SetMinWidth(TFloat value) { FMinWidth = value; }
  void SetMinHeight(TFloat value) { FMinHeight = value; }
  int HandleSize() const { return FHandleSize; }
  TRBDragState DragState() const { return FDragState; }
  bool IsDragging() const { return FIsDragging; }
  // The drag state a press at (X, Y) would start.
  TRBDragState GetDragState(int X, int Y) const;

  // May change the location a drag is about to give the band.
  std::function<void(TRubberbandLayer* Sender, TRBDragState DragState, TFloatRect& NewLocation)> OnConstrain;

  void Paint(QPainter& painter) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

protected:
  friend class TLayerCollection;
  explicit TRubberbandLayer(TLayerCollection& owner);
  bool DoHitTest(int X, int Y) override;
  void DoSetLocation(const TFloatRect& value) override;
  void Notification(TCustomLayer* removed) override;

private:
  TRBHandles FHandles = rhCenter | rhSides | rhCorners | rhFrame;
  TPositionedLayer* FChildLayer = nullptr;
  TFloat FMinWidth = 10;
  TFloat FMinHeight = 10;
  int FHandleSize = 3;
  bool FIsDragging = false;
  TRBDragState FDragState = dsNone;
  TFloatRect FOldLocation;
  TFloatPoint FMouseShift;
};

class TLayerCollection {
public:
  explicit TLayerCollection(TCustomImage32& owner);
  ~TLayerCollection();
  TLayerCollection(const TLayerCollection&) = delete;
  TLayerCollection& operator=(const TLayerCollection&) = delete;

  TCustomImage32& Owner() const { return *FOwner; }
  // A new layer, owned by the collection, in front of the others.
  template <class L>
  L* Add() {
    auto layer = std::unique_ptr<L>(new L(*this));
    L* raw = layer.get();
    Insert(std::move(layer));
    return raw;
  }
  // Frees the layer (nullptr is ignored).
  void Delete(TCustomLayer* layer);
  void Clear();
  int Count() const { return int(FItems.size()); }
  TCustomLayer* Items(int index) const { return FItems.at(size_t(index)).get(); }
  int IndexOf(const TCustomLayer* layer) const;
  void Move(TCustomLayer* layer, int index);

  // Whether layers get mouse events at all; and the layer that holds the mouse during a drag.
  bool MouseEvents() const { return FMouseEvents; }
  void SetMouseEvents(bool value) { FMouseEvents = value; }
  TCustomLayer* MouseListener() const { return FMouseListener; }
  // The topmost visible layer with all of `options` that lies under the point.
  TCustomLayer* FindLayerAtPos(int X, int Y, unsigned options) const;

  // Called by the view: the layer that got the event (nullptr when none).
  TCustomLayer* MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  TCustomLayer* MouseMove(TShiftState Shift, int X, int Y);
  TCustomLayer* MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);

  void PaintAll(QPainter& painter) const;
  // A layer changed: the view repaints.
  void Changed();

private:
  void Insert(std::unique_ptr<TCustomLayer> layer);
  TCustomImage32* FOwner;
  std::vector<std::unique_ptr<TCustomLayer>> FItems;
  TCustomLayer* FMouseListener = nullptr;
  bool FMouseEvents = true;
};

}  // namespace gr32
