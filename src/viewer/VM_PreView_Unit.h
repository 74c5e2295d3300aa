#pragma once
// TVM_Preview_Form: the maximised window in which the resize, rotate, format and effects
// dialogs show a result at any zoom: its own zoom slider (value / 400 is the zoom, 0.25 % to
// 400 %), minus and plus buttons, the wheel, fit and actual size, and dragging to scroll.
// Users put the result into Pre_ImgView's bitmap and show the window.
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "VM_Type.h"
#include "gr32/GR32_Image.h"

class QToolBar;

namespace viewer {

class TBarImage;
class TSlider;

class TVM_Preview_Form;
// The application's preview window (nullptr before it is created and after it is gone).
extern TVM_Preview_Form* VM_Preview_Form;

class TVM_Preview_Form : public QWidget {
  Q_OBJECT
public:
  // FormCreate.
  explicit TVM_Preview_Form(QWidget* parent = nullptr);
  ~TVM_Preview_Form() override;

  gr32::TImgView32* Pre_ImgView = nullptr;
  QWidget* Panel1 = nullptr;
  QWidget* Panel2 = nullptr;
  QLabel* ScaleValue_Lbl = nullptr;
  TBarImage* Minus_Image = nullptr;
  TBarImage* Plus_Image = nullptr;
  TSlider* Image_Scroll = nullptr;
  QPushButton* Button1 = nullptr;  // fit
  QPushButton* Button2 = nullptr;  // actual size
  QToolBar* ToolBar4 = nullptr;

  // The zoom of the slider's value applied to the view (0 becomes 1).
  void Image_ScrollStopTracking();
  void Image_ScrollChange() {}
  // The slider's value jumps to round((x + frame width) * maximum / 100), then applies.
  void Image_ScrollMouseDown(int X);
  void Minus_ImageMouseDown();
  void Minus_ImageMouseUp();
  void Plus_ImageMouseDown();
  void Plus_ImageMouseUp();
  // Toward the user -50, away +50, applied.
  void FormMouseWheel(int delta);
  void Button1Click() { FitScale(sstNorSize); }
  void Button2Click() { FitScale(sstOrijinal); }
  // sstNorSize fits by height when the picture is at most as wide as high, else by width;
  // sstOrijinal is 100 %. An empty picture keeps the zoom as it is.
  void FitScale(TSetScaleType Atype);
  // "%d %%" of the view's scale.
  void UpdateScaleLabel();
  // The distance from the window's left edge to its client area.
  int FrameWidth() const;

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  // Esc closes the window, as it closes the tool windows.
  void keyPressEvent(QKeyEvent* event) override;

private:
  void StepZoom(int delta);
  void Pre_ImgViewMouseDown(int X, int Y);
  void Pre_ImgViewMouseMove(gr32::TShiftState Shift, int X, int Y);
  void Pre_ImgViewMouseUp();

  gr32::TPoint FOldMousePos;
};

}  // namespace viewer
