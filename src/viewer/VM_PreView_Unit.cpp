/*
 * Builds the preview window: a zoomable image view above a dark bottom panel with a zoom label,
 * minus and plus pictures, a zoom slider and two buttons. Every zoom path ends in
 * Image_ScrollStopTracking, which turns the slider's value into the view's scale as value / 400
 * and refreshes the label; this covers the wheel over the view or the window, minus and plus, a
 * press on the slider, and fit and actual size. The view's mouse handlers share FOldMousePos to
 * scroll by dragging. Each show switches the resampler and fits the picture.
 */
#include "VM_PreView_Unit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "Slider.h"
#include "VM_Application.h"
#include "VM_DM_Unit.h"
#include "VM_MenuBar_Unit.h"
#include "gr32/GR32_Resamplers.h"
#include "rtl/RtlMath.h"

namespace viewer {

TVM_Preview_Form* VM_Preview_Form = nullptr;

namespace {

// Reads the named SVG straight at 14 by 14 pixels; an unreadable picture gives a plain dark grey
// square, so the bar image still has something to draw.
QPixmap ZoomPicture(const QString& name) {
  QImageReader reader(QStringLiteral(":/viewer/menubar/%1.svg").arg(name));
  reader.setScaledSize(QSize(14, 14));
  const QImage image = reader.read();
  if (!image.isNull()) return QPixmap::fromImage(image);
  QPixmap plain(14, 14);
  plain.fill(QColor(0x40, 0x40, 0x40));
  return plain;
}

}  // namespace

TVM_Preview_Form::TVM_Preview_Form(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("VM_Preview_Form"));
  setWindowTitle(QStringLiteral("미리보기"));
  // The list style of the same name is translated otherwise.
  setProperty("vmTextContext", QStringLiteral("preview window"));
  resize(1008, 730);
  setWindowState(Qt::WindowMaximized);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  Pre_ImgView = new gr32::TImgView32(this);
  Pre_ImgView->setObjectName(QStringLiteral("Pre_ImgView"));
  Pre_ImgView->SetColor(rtl::clBlack);
  Pre_ImgView->SetScaleMode(gr32::smScale);
  Pre_ImgView->SetScrollBarVisibility(gr32::svAlways);
  // Nearest-neighbour only until the first show, where showEvent switches to the draft resampler.
  Pre_ImgView->Bitmap().SetResampler<gr32::TNearestResampler>();
  column->addWidget(Pre_ImgView, 1);

  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedHeight(33);
  // Dark, as under the control bar, whose light zoom pictures the panel shares.
  QPalette dark = Panel1->palette();
  dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
  dark.setColor(QPalette::WindowText, Qt::white);
  Panel1->setPalette(dark);
  Panel1->setAutoFillBackground(true);
  column->addWidget(Panel1);
  auto* bottom = new QHBoxLayout(Panel1);
  bottom->setContentsMargins(0, 0, 0, 0);
  ToolBar4 = new QToolBar(Panel1);
  ToolBar4->setObjectName(QStringLiteral("ToolBar4"));
  bottom->addWidget(ToolBar4, 1);
  Panel2 = new QWidget(Panel1);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setFixedWidth(440);
  bottom->addWidget(Panel2);

  ScaleValue_Lbl = new QLabel(QStringLiteral("100%"), Panel2);
  ScaleValue_Lbl->setObjectName(QStringLiteral("ScaleValue_Lbl"));
  QFont bold(QStringLiteral("Tahoma"), 8);
  bold.setBold(true);
  ScaleValue_Lbl->setFont(bold);
  ScaleValue_Lbl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  ScaleValue_Lbl->setGeometry(8, 8, 60, 17);
  Minus_Image = new TBarImage(QStringLiteral("Minus_Image"), Panel2, QRect(76, 10, 14, 14));
  Minus_Image->SetPictures(ZoomPicture(QStringLiteral("Minus_Image1")),
                           ZoomPicture(QStringLiteral("Minus_Image2")));
  Image_Scroll = new TSlider(Panel2);
  Image_Scroll->setObjectName(QStringLiteral("Image_Scroll"));
  Image_Scroll->setGeometry(94, 9, 100, 15);
  // A range of 0 to 1600 gives zooms of 0 to 4 through value / 400; the starting 50 (12.5 %) is
  // replaced by the fit on each show.
  Image_Scroll->SetOptions(soSmooth);
  Image_Scroll->SetMaxValue(1600);
  Image_Scroll->SetIncrement(100);
  Image_Scroll->SetMinValue(0);
  Image_Scroll->SetValue(50);
  Image_Scroll->SetTransparent(true);
  Plus_Image = new TBarImage(QStringLiteral("Plus_Image"), Panel2, QRect(198, 10, 14, 14));
  Plus_Image->SetPictures(ZoomPicture(QStringLiteral("Plus_Image1")),
                          ZoomPicture(QStringLiteral("Plus_Image2")));
  Button1 = new QPushButton(QStringLiteral("화면비례"), Panel2);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(224, 4, 100, 25);
  Button2 = new QPushButton(QStringLiteral("원본크기"), Panel2);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(330, 4, 100, 25);

  // The button clicks run through Guarded, as the wheel does, while the picture and slider
  // handlers call straight in.
  connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
  Minus_Image->OnMouseDown = [this](Qt::MouseButton, Qt::KeyboardModifiers, Qt::MouseButtons) {
    Minus_ImageMouseDown();
  };
  Minus_Image->OnMouseUp = [this](Qt::MouseButton) { Minus_ImageMouseUp(); };
  Plus_Image->OnMouseDown = [this](Qt::MouseButton, Qt::KeyboardModifiers, Qt::MouseButtons) {
    Plus_ImageMouseDown();
  };
  Plus_Image->OnMouseUp = [this](Qt::MouseButton) { Plus_ImageMouseUp(); };
  Image_Scroll->OnChange = [this](TSlider*) { Image_ScrollChange(); };
  Image_Scroll->OnMouseDown = [this](TSlider*, Qt::MouseButton, Qt::KeyboardModifiers, int X, int) {
    Image_ScrollMouseDown(X);
  };
  Image_Scroll->OnStopTracking = [this](TSlider*) { Image_ScrollStopTracking(); };
  Pre_ImgView->OnMouseDown = [this](gr32::TCustomImage32*, gr32::TMouseButton, gr32::TShiftState, int X,
                                    int Y, gr32::TCustomLayer*) { Pre_ImgViewMouseDown(X, Y); };
  Pre_ImgView->OnMouseMove = [this](gr32::TCustomImage32*, gr32::TShiftState s, int X, int Y,
                                    gr32::TCustomLayer*) { Pre_ImgViewMouseMove(s, X, Y); };
  Pre_ImgView->OnMouseUp = [this](gr32::TCustomImage32*, gr32::TMouseButton, gr32::TShiftState, int, int,
                                  gr32::TCustomLayer*) { Pre_ImgViewMouseUp(); };
  // The wheel over the view is the window's.
  Pre_ImgView->OnMouseWheel = [this](gr32::TCustomImage32*, QWheelEvent* event) {
    // Only the vertical wheel zooms: a purely horizontal turn has a y of 0 and does nothing, and
    // the sign alone picks the step.
    const int delta = event->angleDelta().y();
    if (delta != 0) Guarded([&] { FormMouseWheel(delta); });
    return true;
  };
  // The label follows every change of the scale (in place of an idle-time refresh).
  Pre_ImgView->OnScaleChange = [this](gr32::TCustomImage32*) { UpdateScaleLabel(); };
  // Needed for eventFilter to see the view's Leave events and reset the cursor.
  Pre_ImgView->installEventFilter(this);

  if (VM_DM) VM_DM->TranslateComponent(this);
  setFont(QApplication::font("QMenu"));
  // Only the first window becomes the global one, and the destructor clears it only for itself, so
  // a second window never takes or clears it.
  if (!VM_Preview_Form) VM_Preview_Form = this;
}

TVM_Preview_Form::~TVM_Preview_Form() {
  if (VM_Preview_Form == this) VM_Preview_Form = nullptr;
}

void TVM_Preview_Form::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Guarded([this] {
    // Each show starts both pictures in their normal state and fits the picture with the draft
    // resampler, whatever zoom the last showing left.
    Minus_Image->ShowNormal();
    Plus_Image->ShowNormal();
    Pre_ImgView->Bitmap().SetResampler<gr32::TDraftResampler>();
    Button1Click();
  });
}

bool TVM_Preview_Form::eventFilter(QObject* watched, QEvent* event) {
  // Leaving the view restores the default cursor.
  if (watched == Pre_ImgView && event->type() == QEvent::Leave) Pre_ImgView->unsetCursor();
  return QWidget::eventFilter(watched, event);
}

void TVM_Preview_Form::keyPressEvent(QKeyEvent* event) {
  // Only a bare Esc closes; Esc with any modifier goes on to QWidget.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TVM_Preview_Form::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (delta != 0) Guarded([&] { FormMouseWheel(delta); });
  // Accepted even for a zero delta, so the wheel does not reach the parent widget.
  event->accept();
}

// Only the sign counts: a delta of -120 or -15 both give -50, which is 12.5 percentage points of
// zoom.
void TVM_Preview_Form::FormMouseWheel(int delta) { StepZoom(delta < 0 ? -50 : 50); }

void TVM_Preview_Form::StepZoom(int delta) {
  // Adds to the slider's current value, so steps count from where the slider stands, not from the
  // view's scale.
  Image_Scroll->SetValue(Image_Scroll->Value() + delta);
  Image_ScrollStopTracking();
}

void TVM_Preview_Form::Image_ScrollStopTracking() {
  // A value of 0 would give a scale of 0; it becomes 1, the smallest zoom, 1 / 400 = 0.25 %.
  if (Image_Scroll->Value() == 0) Image_Scroll->SetValue(1);
  Image_Scroll->update();
  // Example: a value of 200 gives a scale of 0.5, and the label then reads 50 %.
  Pre_ImgView->SetScale(Image_Scroll->Value() / 400.0);
  UpdateScaleLabel();
}

// Client x minus frame x: for a frame whose left edge is 8 pixels wide this is 8.
int TVM_Preview_Form::FrameWidth() const { return geometry().x() - frameGeometry().x(); }

void TVM_Preview_Form::Image_ScrollMouseDown(int X) {
  // Example: with the slider's maximum of 1600 and a frame width of 8, a press at X = 2 gives
  // round(10 * 1600 / 100) = 160, a zoom of 0.4.
  Image_Scroll->SetValue(int(rtl::Round(double(X + FrameWidth()) * Image_Scroll->MaxValue() / 100)));
  Image_ScrollStopTracking();
}

void TVM_Preview_Form::Minus_ImageMouseDown() {
  // Shows the hover picture while pressed; the release puts the normal one back.
  Minus_Image->ShowHover();
  StepZoom(-50);
}

void TVM_Preview_Form::Minus_ImageMouseUp() { Minus_Image->ShowNormal(); }

void TVM_Preview_Form::Plus_ImageMouseDown() {
  Plus_Image->ShowHover();
  StepZoom(50);
}

void TVM_Preview_Form::Plus_ImageMouseUp() { Plus_Image->ShowNormal(); }

void TVM_Preview_Form::FitScale(TSetScaleType Atype) {
  const gr32::TBitmap32& bitmap = Pre_ImgView->Bitmap();
  double scale;
  if (Atype == sstNorSize) {
    // Nothing to fit: the zoom stays (no division by an empty size).
    if (bitmap.Empty() || bitmap.Width() <= 0 || bitmap.Height() <= 0) return;
    // Example: an 800 by 1200 picture in a view 600 high gives 600 / 1200 = 0.5; a 2000 by 1000
    // picture in a view 1000 wide gives 0.5 by width.
    if (bitmap.Width() <= bitmap.Height())
      scale = double(Pre_ImgView->height()) / bitmap.Height();
    else
      scale = double(Pre_ImgView->width()) / bitmap.Width();
  } else if (Atype == sstOrijinal) {
    scale = 1;
  } else {
    // Any other type changes nothing.
    return;
  }
  // The fit goes through the slider, so it is rounded to a whole slider step: a scale of 0.8751
  // becomes 350, exactly 0.875.
  Image_Scroll->SetValue(int(rtl::Round(scale * 400)));
  Image_ScrollStopTracking();
}

void TVM_Preview_Form::UpdateScaleLabel() {
  // Reads the view's scale, not the slider, so it also follows scale changes made elsewhere; a
  // scale of 0.5 shows as "50 %".
  ScaleValue_Lbl->setText(QString::asprintf("%d %%", int(rtl::Round(Pre_ImgView->Scale() * 100))));
}

void TVM_Preview_Form::Pre_ImgViewMouseDown(int X, int Y) {
  // Stores the press point for the first drag step and sets screen cursor 1.
  FOldMousePos = rtl::Point(X, Y);
  Pre_ImgView->setCursor(TVM_DM::ScreenCursor(1));
}

void TVM_Preview_Form::Pre_ImgViewMouseMove(gr32::TShiftState Shift, int X, int Y) {
  // Scrolls only when the shift state is exactly the left button, so a drag with a modifier key or
  // another button held does nothing.
  if (Shift != gr32::ssLeft) return;
  // Scrolls by the step since the last position: from (100, 50) to (110, 50) scrolls by (-10, 0);
  // the stored point then moves on, so no step is counted twice.
  Pre_ImgView->Scroll(FOldMousePos.X - X, FOldMousePos.Y - Y);
  FOldMousePos = rtl::Point(X, Y);
  Pre_ImgView->setCursor(TVM_DM::ScreenCursor(2));
}

// Release goes back to cursor 1; leaving the view resets to the default through eventFilter.
void TVM_Preview_Form::Pre_ImgViewMouseUp() { Pre_ImgView->setCursor(TVM_DM::ScreenCursor(1)); }

}  // namespace viewer
