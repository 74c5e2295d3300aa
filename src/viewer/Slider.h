#pragma once
// TSlider: the program's slider, drawn from pictures: a ruler stretched to the control's length
// (an elapsed-part ruler may be drawn from the low end up to the thumb), a thumb the user drags,
// tick marks, a focus frame, keyboard steps and repeating jumps while the ruler is pressed beside
// the thumb. Olive ($008080) pixels of the pictures are transparent.
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>

#include "rtl/Color.h"

namespace viewer {

enum TSliderOrientation { soHorizontal, soVertical };
enum TSliderOption : unsigned { soShowFocus = 1, soShowPoints = 2, soSmooth = 4 };
using TSliderOptions = unsigned;
enum TSliderImage { siHThumb, siHRuler, siVThumb, siVRuler, siHRuler2, siVRuler2 };
// A set of TSliderImage: bit (1 << image).
using TSliderImages = unsigned;
enum TJumpMode { jmNone, jmHome, jmEnd, jmNext, jmPrior };
using TNumThumbStates = int;  // 1 or 2

class TSlider;

// The thumb: its picture holds NumStates() pictures side by side (normal, pressed).
class TSliderThumb : public QWidget {
  Q_OBJECT
public:
  explicit TSliderThumb(TSlider* owner);
  const QImage& Bitmap() const { return FBitmap; }
  void SetBitmap(const QImage& value);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool value);
  rtl::TColor TransparentColor() const { return FTransparentColor; }
  bool Down() const { return FDown; }
  void SetDown(bool value);
  TNumThumbStates NumStates() const { return FNumStates; }
  void SetNumStates(TNumThumbStates value);

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  void UpdateSize();
  TSlider* FOwner;
  QImage FBitmap;
  QImage FMasked;  // FBitmap with the transparent colour left out
  bool FTransparent = false;
  rtl::TColor FTransparentColor = rtl::clOlive;
  bool FDown = false;
  TNumThumbStates FNumStates = 2;
};

class TSlider : public QWidget {
  Q_OBJECT
public:
  explicit TSlider(QWidget* parent = nullptr);
  ~TSlider() override;

  // A copy of the given picture, or the default one for nullptr.
  void SetImage(TSliderImage index, const QImage* image);
  const QImage& Image(TSliderImage index) const { return FImages[size_t(index)]; }
  TSliderImages UserImages() const { return FUserImages; }

  int EdgeSize() const { return FEdgeSize; }
  // Ignored unless 0 <= value and 2 * value < the ruler picture's length.
  void SetEdgeSize(int value);
  TNumThumbStates NumThumbStates() const { return FThumb->NumStates(); }
  void SetNumThumbStates(TNumThumbStates value);
  TSliderOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TSliderOrientation value);
  TSliderOptions Options() const { return FOptions; }
  void SetOptions(TSliderOptions value);
  // Min stays at most Max - Increment and Max at least Min + Increment; other values are ignored.
  int MinValue() const { return FMinValue; }
  void SetMinValue(int value);
  int MaxValue() const { return FMaxValue; }
  void SetMaxValue(int value);
  int Increment() const { return FIncrement; }
  // Ignored below 1.
  void SetIncrement(int value);
  int Value() const { return FValue; }
  // Kept within Min..Max.
  void SetValue(int value);
  bool ThumbVisible() const { return FThumbVisible; }
  void SetThumbVisible(bool value);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool value);
  bool ViewElapsedImage() const { return FViewElapsedImage; }
  void SetViewElapsedImage(bool value);

  TSliderThumb* Thumb() const { return FThumb; }
  // The rulers built at the control's length, where they are drawn, and the tick area.
  const QImage& Ruler() const { return FRuler; }
  const QImage& Ruler2() const { return FRuler2; }
  QPoint RulerOrg() const { return FRulerOrg; }
  QRect PointsRect() const { return FPointsRect; }
  // Ruler length minus thumb length: the thumb moves from 0 to this.
  int RulerLength() const;
  bool Sliding() const { return FSliding; }
  bool Tracking() const { return FTracking; }
  bool TimerActive() const { return FTimerActive; }

  // The thumb position (its Left, or its Top for a vertical slider) of a value, and back.
  int PositionOfValue(int value) const;
  int ValueOfPosition(int position) const;
  TJumpMode JumpModeAt(QPoint p) const;

  // Tick marks: every (k * PointsStep)-th value with k the smallest that keeps them 3 pixels
  // apart; the ends ExtremePointsHeight long, the others PointsHeight.
  virtual void DefaultDrawPoints(QPainter& painter, int PointsStep, int PointsHeight,
                                 int ExtremePointsHeight);

  std::function<void(TSlider* Sender)> OnChange;
  std::function<void(TSlider* Sender, QPainter& painter)> OnDrawPoints;
  std::function<void(TSlider* Sender)> OnStartTracking;
  std::function<void(TSlider* Sender)> OnStopTracking;
  // The control's own mouse events on the ruler (after the slider's handling of a press).
  std::function<void(TSlider* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)>
      OnMouseDown;
  std::function<void(TSlider* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)>
      OnMouseUp;

  // The thumb's mouse events (thumb coordinates).
  virtual void ThumbMouseDown(Qt::MouseButton Button, Qt::MouseButtons Buttons, int X, int Y);
  virtual void ThumbMouseMove(Qt::MouseButtons Buttons, int X, int Y);
  virtual void ThumbMouseUp(Qt::MouseButton Button, int X, int Y);

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  virtual void Change();

private:
  static QImage DefaultImage(TSliderImage index);
  const QImage& ThumbImage() const;
  void BuildRuler();
  void AdjustElements();
  void ThumbMoved(int position);
  void JumpTo(TJumpMode mode);
  void TrackStep();
  void StopTracking();

  TSliderImages FUserImages = 0;
  std::array<QImage, 6> FImages;
  int FEdgeSize = 2;
  QImage FRuler, FRuler2;
  QPoint FRulerOrg;
  TSliderThumb* FThumb = nullptr;
  QRect FPointsRect;
  TSliderOrientation FOrientation = soHorizontal;
  TSliderOptions FOptions = soShowFocus | soShowPoints | soSmooth;
  bool FThumbVisible = true;
  int FMinValue = 0;
  int FMaxValue = 100;
  int FIncrement = 10;
  int FValue = 0;
  bool FTransparent = false;
  bool FViewElapsedImage = false;
  int FHit = 0;
  bool FActive = false;
  bool FSliding = false;
  bool FTracking = false;
  bool FTimerActive = false;
  QPoint FMousePos;
  TJumpMode FStartJump = jmNone;
  QTimer FTimer;
  bool FConstructing = true;
};

}  // namespace viewer
