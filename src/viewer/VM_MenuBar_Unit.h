#pragma once
// TVM_MenuBar_Form: the translucent strip that floats over the bottom of the image view:
// previous and next image, actual size, fit to the window, the zoom slider (value / 400 is the
// zoom) with its minus and plus buttons, the slideshow switch, the page switch of multi-page
// TIFF files and the always-show box. It fades out while the pointer is elsewhere unless
// always-show is on. The main window shows, hides and places it.
#include <QLabel>
#include <QPixmap>
#include <QWidget>
#include <functional>

#include "VM_Views.h"

namespace viewer {

class TSlider;
class TTimer;

// A picture of the bar with its picture under the pointer.
class TBarImage : public QLabel {
  Q_OBJECT
public:
  TBarImage(const QString& name, QWidget* parent, const QRect& geometry);
  void SetPictures(const QPixmap& normal, const QPixmap& hover);
  void ShowNormal() { setPixmap(FNormal); }
  void ShowHover() { setPixmap(FHover); }

  std::function<void(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, Qt::MouseButtons Buttons)>
      OnMouseDown;
  std::function<void(Qt::MouseButton Button)> OnMouseUp;
  std::function<void()> OnMouseEnter;
  std::function<void()> OnMouseLeave;

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

private:
  QPixmap FNormal, FHover;
};

class TVM_MenuBar_Form;
// The application's control bar (nullptr before it is created and after it is gone).
extern TVM_MenuBar_Form* VM_MenuBar_Form;

class TVM_MenuBar_Form : public QWidget, public IVM_ZoomSlider {
  Q_OBJECT
public:
  explicit TVM_MenuBar_Form(QWidget* parent = nullptr);
  ~TVM_MenuBar_Form() override;

  QLabel* Image7 = nullptr;
  TBarImage* ViewCheck_Image = nullptr;
  QLabel* Label2 = nullptr;
  TBarImage* Left_Image = nullptr;
  TBarImage* Left_SmallImage = nullptr;
  QLabel* pageInfo1 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* pageInfo2 = nullptr;
  TBarImage* Right_SmallImage = nullptr;
  TBarImage* Right_Image = nullptr;
  TBarImage* AutoView_Image = nullptr;
  QLabel* AutoView_Label = nullptr;
  TBarImage* Orijinal_Image = nullptr;
  QLabel* Orijinal_Image1_Label = nullptr;
  TBarImage* Biyul_Image = nullptr;
  QLabel* Biyul_Image_Name = nullptr;
  TBarImage* Minus_Image = nullptr;
  TSlider* Image_Scroll = nullptr;
  TBarImage* Plus_Image = nullptr;
  TTimer* BarHide_Timer = nullptr;  // 1 ms: fades the bar out
  TTimer* Minus_Timer = nullptr;    // 100 ms: repeats the zoom buttons
  TTimer* Plus_Timer = nullptr;

  // The page on show (1-based) and the page count.
  int pageNum1 = 1;
  int pageNum2 = 1;
  // A slideshow started from this bar runs.
  bool AutoViewBool() const { return FAutoViewBool; }

  // The slideshow on or off with the first, second, third (or any) interval in milliseconds.
  void Pub_AutoViewing();
  void Pub_AutoViewing1();
  void Pub_AutoViewing2();
  void ToggleAutoViewing(int interval);
  // The label and the flag of a slideshow the controller stopped.
  void StopAutoViewing();
  // After a language switch: the bar's captions in the new language, the slideshow's as it runs.
  void Retranslate();
  // Page 1 of pageInfo pages.
  void setPageInfo(int pageInfo);
  // Applies the slider to the image view.
  void Image_ScrollStopTracking();
  // The image view takes the focus back.
  void FocusFullView();

  // The bar's translucency, 0 to 255.
  int AlphaBlendValue() const { return FAlphaBlendValue; }
  void SetAlphaBlendValue(int value);
  // The bar's window is owned by `owner`'s window (the image view's current window).
  void SetOwnerWindow(QWidget* owner);
  void RepaintSlider();

  // IVM_ZoomSlider
  int Position() const override;
  void SetPosition(int value) override;
  int Max() const override;
  void StopTracking() override { Image_ScrollStopTracking(); }

protected:
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;

private:
  TBarImage* PictureButton(const QString& name, const QRect& geometry, const QString& picture);
  QLabel* Caption(const QString& name, const QString& text, const QRect& geometry, bool big);
  void TextButton(TBarImage* image, QLabel* label);
  void SetViewCheck(bool on);
  void ZoomBy(int delta);
  void BarHide_TimerTimer();

  bool FAutoViewBool = false;
  int FAlphaBlendValue = 200;
};

}  // namespace viewer
