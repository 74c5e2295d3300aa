#pragma once
// Image views: a widget that shows a TBitmap32 at a scale, with layers on top.
//
// The picture is drawn with its own DrawMode and Resampler into a viewport-sized cache. Only the
// visible part of the bitmap is resampled; scrolling moves the cached pixels and renders just
// the strip that comes into view, and repaints for layers or overlapping windows reuse the
// cache untouched.
//
// TImage32 places the bitmap by BitmapAlign; TImgView32 scrolls it (scroll bars shown, hidden or
// as needed; the scroll positions work with hidden bars) and centres it while it is smaller than
// the viewport.
#include <QWidget>
#include <functional>
#include <memory>

#include "GR32.h"
#include "GR32_Layers.h"

class QScrollBar;

namespace gr32 {

// smNormal: the bitmap's own size; smStretch: fills the viewport; smScale: Scale(); smResize: fits
// the viewport keeping the aspect (also enlarging); smOptimal: smResize when larger than the
// viewport, else smNormal; smOptimalScaled: smResize when the scaled bitmap is larger than the
// viewport, else smScale.
enum TScaleMode { smNormal, smStretch, smScale, smResize, smOptimal, smOptimalScaled };
enum TBitmapAlign { baTopLeft, baCenter, baCustom };

class TCustomImage32 : public QWidget {
  Q_OBJECT
public:
  explicit TCustomImage32(QWidget* parent = nullptr);
  ~TCustomImage32() override;

  // The picture on show, owned by the view; any change through its operations repaints.
  TBitmap32& Bitmap() { return *FBitmap; }
  const TBitmap32& Bitmap() const { return *FBitmap; }
  TLayerCollection& Layers() { return *FLayers; }

  // The background around the picture.
  rtl::TColor Color() const { return FColor; }
  void SetColor(rtl::TColor value);
  TScaleMode ScaleMode() const { return FScaleMode; }
  void SetScaleMode(TScaleMode value);
  TFloat Scale() const { return FScale; }
  // Values that are not finite and positive are ignored.
  void SetScale(TFloat value);
  TBitmapAlign BitmapAlign() const { return FBitmapAlign; }
  void SetBitmapAlign(TBitmapAlign value);

  // Where the bitmap's top-left corner lies in control coordinates. Set for baCustom.
  TFloat OffsetHorz() const;
  TFloat OffsetVert() const;
  void SetOffsetHorz(TFloat value);
  void SetOffsetVert(TFloat value);

  // The part of the control the picture is drawn in (scroll bars left out).
  virtual TRect GetViewportRect() const;
  // The whole scaled bitmap in control coordinates, as it is drawn.
  TRect GetBitmapRect() const;
  // The scale in use in each direction (after the scale mode).
  TFloat CachedScaleX() const;
  TFloat CachedScaleY() const;

  // Control <-> bitmap coordinates, as the picture is drawn (bitmap pixel = floor).
  TPoint ControlToBitmap(TPoint p) const;
  TFloatPoint ControlToBitmap(TFloatPoint p) const;
  TPoint BitmapToControl(TPoint p) const;
  TFloatPoint BitmapToControl(TFloatPoint p) const;

  // What the viewport shows now, layers included.
  QImage GrabViewport();

  // Mouse events in control coordinates with the layer that took the event (the layer gets it
  // first). A double click fires OnDblClick and then OnMouseDown with ssDouble.
  std::function<void(TCustomImage32* Sender, TMouseButton Button, TShiftState Shift, int X, int Y,
                     TCustomLayer* Layer)>
      OnMouseDown;
  std::function<void(TCustomImage32* Sender, TShiftState Shift, int X, int Y, TCustomLayer* Layer)>
      OnMouseMove;
  std::function<void(TCustomImage32* Sender, TMouseButton Button, TShiftState Shift, int X, int Y,
                     TCustomLayer* Layer)>
      OnMouseUp;
  std::function<void(TCustomImage32* Sender)> OnDblClick;
  // True when handled; unhandled wheel events go on to the parent.
  std::function<bool(TCustomImage32* Sender, QWheelEvent* event)> OnMouseWheel;
  std::function<void(TCustomImage32* Sender)> OnResize;
  std::function<void(TCustomImage32* Sender)> OnScroll;
  // After each paint of the control.
  std::function<void(TCustomImage32* Sender)> OnPainted;
  std::function<void(TCustomImage32* Sender)> OnScaleChange;
  // The bitmap changed its size.
  std::function<void(TCustomImage32* Sender)> OnBitmapResize;
  // After every change of the bitmap, of its pixels or of its size.
  std::function<void(TCustomImage32* Sender)> OnBitmapChange;

  // The layers changed: repaint them over the cached picture.
  void LayersChanged() { update(); }
  // How often the picture was rendered into the cache, fully or by strips (benchmarks, tests).
  int FullRenders() const { return FFullRenders; }
  int StripRenders() const { return FStripRenders; }

  static TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);

protected:
  // The geometry changed (size, scale, mode, offsets): recompute and repaint.
  void Changed();
  // Computes the scales and the offsets; the image view overrides the offsets.
  virtual void UpdateGeometry() const;
  // The picture's size changed, or its scale: the image view scrolls to keep its place.
  virtual void DoBitmapResized();
  virtual void DoScaleChange(TFloatPoint oldCentre);
  // Scroll bars and positions follow a change of size, scale or picture.
  virtual void LayoutChanged() {}
  void ComputeScales(int viewportWidth, int viewportHeight, TFloat& sx, TFloat& sy) const;
  void SetCachedOffsets(TFloat x, TFloat y) const;

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

  mutable bool FGeometryValid = false;
  mutable TFloat FCachedScaleX = 1;
  mutable TFloat FCachedScaleY = 1;
  mutable TFloat FCachedOffsetX = 0;
  mutable TFloat FCachedOffsetY = 0;

private:
  void BitmapChanged();
  // The bitmap point in the middle of the viewport.
  TFloatPoint ViewportCentre() const;
  void RenderCache(const TRect& viewport);
  void RenderPart(const TRect& dst, const TRect& clip);
  void MouseDownAt(QMouseEvent* event, TShiftState extra);
  void UpdateHoverCursor(TCustomLayer* layer);

  std::unique_ptr<TBitmap32> FBitmap;
  std::unique_ptr<TLayerCollection> FLayers;
  rtl::TColor FColor = rtl::clWhite;
  TScaleMode FScaleMode = smNormal;
  TFloat FScale = 1;
  TBitmapAlign FBitmapAlign = baTopLeft;
  TFloat FOffsetHorz = 0;
  TFloat FOffsetVert = 0;
  int FBitmapWidth = 0;
  int FBitmapHeight = 0;

  // The rendered picture: the viewport's size, the bitmap drawn at FCacheDst (cache coordinates).
  TBitmap32 FCache;
  TRect FCacheDst;
  bool FCacheValid = false;
  int FFullRenders = 0;
  int FStripRenders = 0;
  bool FHasLayerCursor = false;
  QCursor FOwnCursor;
};

class TImage32 : public TCustomImage32 {
  Q_OBJECT
public:
  explicit TImage32(QWidget* parent = nullptr) : TCustomImage32(parent) {}
};

enum TScrollBarVisibility { svAlways, svHidden, svAuto };

class TImgView32 : public TCustomImage32 {
  Q_OBJECT
public:
  explicit TImgView32(QWidget* parent = nullptr);
  ~TImgView32() override;

  // Centre the picture while it is smaller than the viewport (on by default).
  bool Centered() const { return FCentered; }
  void SetCentered(bool value);
  TScrollBarVisibility ScrollBarVisibility() const { return FScrollBarVisibility; }
  void SetScrollBarVisibility(TScrollBarVisibility value);
  QScrollBar* HScroll() const { return FHScroll; }
  QScrollBar* VScroll() const { return FVScroll; }

  // Scroll positions: how far the picture is scrolled, 0 to (scaled size - viewport).
  TFloat HorzScrollPos() const { return FHorzPos; }
  TFloat VertScrollPos() const { return FVertPos; }
  void SetScrollPos(TFloat horz, TFloat vert);
  TFloat HorzScrollMax() const;
  TFloat VertScrollMax() const;
  // Moves the scroll positions by (Dx, Dy).
  void Scroll(TFloat Dx, TFloat Dy);
  // Brings bitmap point (X, Y) to the middle of the viewport: position = X * scale - viewport / 2.
  void ScrollToCenter(TFloat X, TFloat Y);

  TRect GetViewportRect() const override;

protected:
  void UpdateGeometry() const override;
  void DoBitmapResized() override;
  void DoScaleChange(TFloatPoint oldCentre) override;
  void LayoutChanged() override;

private:
  // Which bars show for the current picture, scale and size.
  void BarsNeeded(bool& horz, bool& vert) const;
  void SyncScrollBars();
  bool FHBarShown = false;
  bool FVBarShown = false;

  bool FCentered = true;
  TScrollBarVisibility FScrollBarVisibility = svAuto;
  QScrollBar* FHScroll = nullptr;
  QScrollBar* FVScroll = nullptr;
  TFloat FHorzPos = 0;
  TFloat FVertPos = 0;
  bool FSyncingBars = false;
};

}  // namespace gr32
