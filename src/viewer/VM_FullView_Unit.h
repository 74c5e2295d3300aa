#pragma once
// TVM_FullView_Form: the image view, inside the main window or full screen. A
// view shows the picture at the control bar's zoom; dragging scrolls it, Shift + drag selects a
// part and crops it on release, a navigator in the bottom-right corner shows and moves the visible
// part, multi-page TIFF files show their pages, files dropped on it open, and in full screen the
// path strip shows while the pointer is at the top of the monitor.
#include <QFrame>
#include <QSize>
#include <QString>
#include <QWidget>

#include "VM_Type.h"
#include "VM_Views.h"
#include "gr32/GR32_Image.h"

class QTimer;

namespace viewer {

enum TKeyEvent : int { keNone, keNo1 };

struct TDrawPoint {
  gr32::TPoint StrPt;
  gr32::TPoint EndPt;
};

// The panel around the view; it takes the files dropped on the view.
class TDropPanel : public QFrame {
  Q_OBJECT
public:
  explicit TDropPanel(QWidget* parent = nullptr);
  std::function<void(const QStringList& files)> OnDropFiles;

protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

class TVM_FullView_Form;
// The application's image view (nullptr before it is created and after it is gone).
extern TVM_FullView_Form* VM_FullView_Form;

class TVM_FullView_Form : public QWidget, public IVM_ImageView {
  Q_OBJECT
public:
  explicit TVM_FullView_Form(QWidget* parent = nullptr);
  ~TVM_FullView_Form() override;

  TDropPanel* Client_Panel = nullptr;
  gr32::TImgView32* Custom_Image_Main = nullptr;
  QWidget* Top_Panel = nullptr;

  // The mouse mode and its cursor; the selection goes unless the controller asked for the
  // whole picture (FSelectAll_Bool).
  void SetDragType(TDrawType Atype);
  TDrawType DrawType() const { return FDrawType; }
  // Frees the selection band.
  void RBLayerInit() override;
  // Selects the whole picture, or (0, 0) to (imgWidth, imgHeight).
  void SetImageFullRect();
  void SetImageRect(int imgWidth, int imgHeight);
  int getImgWidth() const;
  int getImgHeight() const;
  // Control -> bitmap coordinates: round((c - offset - z) / s), z = zoom slider / 400,
  // s = the view's scale.
  void convertabsolutepos(int X, int Y, gr32::TPoint& APt) const;
  int GetViewRect(int Avalue, TViewRectType Atype) const;
  // The navigator: rebuilt for the picture on show, hidden, re-anchored, recomputed.
  void PreviewInit() override;
  void SetStartPreview();
  void PreviewEraser() override;
  void PreviewResizeing();
  void OutSideProviewSelect();
  // Multi-page TIFF: the file, and the page (0-based) to show.
  void setTifPath(const QString& ptifPath) override;
  void setTifView(int pageInfo) override;
  QString TifPath() const { return tifPath; }
  // The next pointer movement hides the mouse cursor (full screen).
  void SetMouseBool(bool value) { FMouseBool = value; }
  bool MouseBool() const { return FMouseBool; }
  // Closes the full-screen window (the main window then takes the view back).
  void CloseFullScreen();
  // Empties the picture on show.
  void ClearBitmap();

  // The navigator's layers (nullptr while there is none) and its scale.
  gr32::TBitmapLayer* Preview() const { return Fpreview; }
  gr32::TPositionedLayer* PreviewPosition() const { return Fpreviewposition; }
  gr32::TRubberbandLayer* PreviewSelect() const { return Fpreviewselect; }
  double PreviewScale() const { return Fpreviewscale; }
  gr32::TRubberbandLayer* RBLayer() const { return FRBLayer; }

  // IVM_ImageView
  gr32::TBitmap32& Bitmap() override { return Custom_Image_Main->Bitmap(); }
  int ViewWidth() const override { return Custom_Image_Main->width(); }
  int ViewHeight() const override { return Custom_Image_Main->height(); }
  TViewScaleMode ScaleMode() const override;
  void SetScaleMode(TViewScaleMode mode) override;
  double Scale() const override { return Custom_Image_Main->Scale(); }
  void SetScale(double scale) override { Custom_Image_Main->SetScale(scale); }
  void SetBackgroundColor(rtl::TColor color) override { Custom_Image_Main->SetColor(color); }
  bool HasSelection() const override { return FRBLayer != nullptr; }
  QRectF SelectionLocation() const override;
  bool CutState() const override { return FCutState; }
  void SetCutState(bool value) override { FCutState = value; }
  QImage GrabViewport() override;
  void CallAfterPaint(std::function<void()> callback) override;

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

private:
  void Custom_Image_MainMouseDown(gr32::TMouseButton Button, gr32::TShiftState Shift, int X, int Y);
  void Custom_Image_MainMouseMove(gr32::TShiftState Shift, int X, int Y);
  void Custom_Image_MainMouseUp(gr32::TMouseButton Button);
  void Custom_Image_MainDblClick();
  void Custom_Image_MainResize();
  void CreateNavigator();
  void FreeNavigator();
  // The picture changed after the navigator was made from it: it is made again once the change
  // is over, and hidden meanwhile when the picture has another size (another picture).
  void NavigatorOutOfDate();
  void RemakeOutOfDateNavigator();
  void AnchorNavigator();
  void UpdateNavigator();
  void PaintNavigatorFrame(gr32::TPositionedLayer* Sender, QPainter& painter);
  void ClampNavigatorFrame(gr32::TFloatRect& NewLocation) const;
  void ScrollToNavigatorPoint();
  void UpdateSelection();
  void ShowSelectionLayer(const gr32::TRect& r);
  void SetDragCursor();
  void WMDropFiles(const QStringList& files);
  // The full-screen pointer is in the top 20 pixels of its monitor: the path strip shows.
  bool ShowPathStrip(int X, int Y);

  TKeyEvent FKeyEvent = keNone;
  TDrawPoint FDrawPoint;
  TDrawType FDrawType = dtDefault;
  int Fxorg = 0;
  int Fyorg = 0;
  int Fxmov = 0;
  int Fymov = 0;
  bool Fselectionenabled = false;
  gr32::TPoint FOldMousePos;
  bool FMouseDragging = false;
  bool FKeyDown = false;
  gr32::TRubberbandLayer* FRBLayer = nullptr;
  gr32::TBitmapLayer* Fpreview = nullptr;
  gr32::TPositionedLayer* Fpreviewposition = nullptr;
  float Fpreviewscale = 1;
  bool FNavigatorOutOfDate = false;
  QSize FNavigatorPictureSize;  // the picture the navigator was made from
  QTimer* FNavigatorTimer = nullptr;
  gr32::TRubberbandLayer* Fpreviewselect = nullptr;
  bool Fpreviewmousedown = false;
  bool FPreViewMousedown2 = false;
  gr32::TPoint FPreMousePt;
  gr32::TPoint FMoveMousePt;
  bool FMouseBool = false;
  bool FCutState = false;
  bool FDBClick = false;
  QString tifPath;
  std::function<void()> FAfterPaint;
};

}  // namespace viewer
