#pragma once
// Stand-ins for the image view and the floating control bar while their own
// units are being built. Each offers the operations the main window calls on the real window,
// under the same names, and notes the calls (pending::Calls) so that tests can follow them.
// A real window replaces its stand-in by deleting the stand-in class and its alias below and
// including its own header in VM_Main_Unit.h.
#include <QString>
#include <QStringList>
#include <QWidget>

#include "VM_NorView_Unit.h"
#include "VM_Type.h"
#include "VM_Views.h"
#include "gr32/GR32.h"

namespace viewer {

// The image view (TVM_FullView_Form). It shows its picture whole (large ones fitted) and is
// the controller's image view while it exists.
class TFullViewPlaceholder : public QWidget, public IVM_ImageView {
  Q_OBJECT
public:
  explicit TFullViewPlaceholder(QWidget* parent = nullptr);
  ~TFullViewPlaceholder() override;

  gr32::TBitmap32& Bitmap() override { return FBitmap; }
  int ViewWidth() const override { return width(); }
  int ViewHeight() const override { return height(); }
  TViewScaleMode ScaleMode() const override { return FScaleMode; }
  void SetScaleMode(TViewScaleMode mode) override { FScaleMode = mode; }
  double Scale() const override { return FScale; }
  void SetScale(double scale) override { FScale = scale; }
  void SetBackgroundColor(rtl::TColor color) override;
  bool HasSelection() const override { return false; }
  QRectF SelectionLocation() const override { return {}; }
  void RBLayerInit() override {}
  void PreviewInit() override {}
  void PreviewEraser() override {}
  bool CutState() const override { return FCutState; }
  void SetCutState(bool value) override { FCutState = value; }
  void setTifPath(const QString&) override {}
  void setTifView(int) override {}
  QImage GrabViewport() override { return grab().toImage(); }

  // The mouse mode (and its cursor).
  void SetDragType(TDrawType Atype);
  TDrawType DragType() const { return FDrawType; }
  // Empties the picture on show.
  void ClearBitmap();

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  TDrawType FDrawType = dtDefault;
  gr32::TBitmap32 FBitmap;
  QImage FShown;
  TViewScaleMode FScaleMode = smNormal;
  double FScale = 1;
  bool FCutState = false;
};

// The floating control bar (TVM_MenuBar_Form): a frameless tool window, 668 by 32 pixels.
class TMenuBarPlaceholder : public QWidget {
  Q_OBJECT
public:
  explicit TMenuBarPlaceholder(QWidget* parent = nullptr);
  ~TMenuBarPlaceholder() override;

  // Page 1 of pageInfo pages.
  void setPageInfo(int pageInfo);
  // The bar's window is owned by `owner`'s window (the image view's current window).
  void SetOwnerWindow(QWidget* owner);
  // Repaints the zoom slider.
  void RepaintSlider();

  int pageNum1 = 1;
  int pageNum2 = 1;
};

using TVM_FullView_Form = TFullViewPlaceholder;
using TVM_MenuBar_Form = TMenuBarPlaceholder;

// The control bar, once the application has created it (nullptr before and after).
extern TVM_MenuBar_Form* VM_MenuBar_Form;

}  // namespace viewer
