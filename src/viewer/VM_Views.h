#pragma once
// The views the controller's image routines draw into, seen from the controller: the image
// view (Custom_Image_Main and its form), the zoom slider of the floating control bar
// (Image_Scroll) and the browser's preview (Nor_ImgView with the shell's thumbnails). The
// windows implement these and register themselves in VM_DM->Views; a route whose view is not
// registered leaves that view alone.
//
// Everything here runs on the GUI thread.
#include <QImage>
#include <QRectF>
#include <QString>
#include <functional>

#include "gr32/GR32.h"
#include "rtl/Color.h"

namespace viewer {

// The image view's scale modes the controller sets: the bitmap at its own size, stretched to the
// view, or drawn at Scale().
enum TViewScaleMode : int { smNormal, smStretch, smScale };

class IVM_ImageView {
public:
  virtual ~IVM_ImageView();
  // The picture on show. The view repaints when the bitmap's OnChange fires.
  virtual gr32::TBitmap32& Bitmap() = 0;
  // The control's size in pixels, scroll bars included.
  virtual int ViewWidth() const = 0;
  virtual int ViewHeight() const = 0;
  virtual TViewScaleMode ScaleMode() const = 0;
  virtual void SetScaleMode(TViewScaleMode mode) = 0;
  virtual double Scale() const = 0;
  virtual void SetScale(double scale) = 0;
  virtual void SetBackgroundColor(rtl::TColor color) = 0;

  // The rubber-band selection: whether one is shown, its location in bitmap coordinates, and
  // its removal (RBLayerInit).
  virtual bool HasSelection() const = 0;
  virtual QRectF SelectionLocation() const = 0;
  virtual void RBLayerInit() = 0;
  // The navigator overlay: rebuilt after every change of the picture (PreviewInit); hidden
  // with its frame, pending paints done (PreviewEraser).
  virtual void PreviewInit() = 0;
  virtual void PreviewEraser() = 0;
  // Set when a selection was cropped and not saved (FCutState).
  virtual bool CutState() const = 0;
  virtual void SetCutState(bool value) = 0;
  // Multi-page TIFF: remember the file; show page `page` (0-based; page 0 also gives the control
  // bar the page count). A page that cannot be shown leaves the picture as it was.
  virtual void setTifPath(const QString& path) = 0;
  virtual void setTifView(int page) = 0;
  // What the view shows on screen inside its viewport (scroll bars left out), at the current
  // zoom.
  virtual QImage GrabViewport() = 0;
  // Calls back once, after the view's next paint (a view that is never painted: at once).
  virtual void CallAfterPaint(std::function<void()> callback) { callback(); }
};

// The control bar's zoom slider: 1 to Max() (3200), the view's zoom being Position() / 400.
class IVM_ZoomSlider {
public:
  virtual ~IVM_ZoomSlider();
  virtual int Position() const = 0;
  // Kept within the slider's range.
  virtual void SetPosition(int value) = 0;
  virtual int Max() const = 0;
  // The bar's stop-tracking step (Image_ScrollStopTracking): stretch mode becomes scale mode, a
  // value 0 becomes 1 and, while the controller's FTackBool is set, the view's scale becomes
  // Position() / 400 (otherwise the flag is set and the scale stays); the navigator is
  // re-anchored.
  virtual void StopTracking() = 0;
};

class IVM_BrowserPreview {
public:
  virtual ~IVM_BrowserPreview();
  virtual gr32::TBitmap32& Bitmap() = 0;
  virtual int ViewWidth() const = 0;
  virtual int ViewHeight() const = 0;
  // The shell's thumbnail of a file, fitting width x height, when it is at hand; otherwise the
  // view asks the thumbnail service for it and paints it when it comes, if the file is still the
  // one selected, and `out` meanwhile gets the best picture of the file at hand. False (out
  // untouched) when there is none.
  virtual bool ShellThumbnail(const QString& path, int width, int height, gr32::TBitmap32& out) = 0;
};

struct TVM_Views {
  IVM_ImageView* ImageView = nullptr;
  IVM_ZoomSlider* ZoomSlider = nullptr;
  IVM_BrowserPreview* Preview = nullptr;
};

}  // namespace viewer
