/*
 * Builds the floating control bar, a fixed 668×32 frameless tool window with a background picture,
 * picture buttons that swap a normal and a hover pixmap, text buttons whose caption turns orange
 * under the pointer, a page counter and a zoom slider. Each TBarImage passes its mouse events to
 * std::function hooks, which the constructor fills with lambdas that call the controller VM_DM and
 * the image view VM_FullView_Form after checking each for null. Every zoom change goes through the
 * slider and then Image_ScrollStopTracking, which turns the slider value into a scale of value /
 * 400. The bar registers itself as VM_DM's zoom slider and as VM_MenuBar_Form, and its destructor
 * clears both. While enabled, a 1 ms timer fades the bar out, and pointer movement restores it.
 */
#include "VM_MenuBar_Unit.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QWindow>

#include "KeyRouter.h"
#include "Slider.h"
#include "VM_Application.h"
#include "VM_DM_Unit.h"
#include "VM_FullView_Unit.h"
#include "VM_Main_Unit.h"
#include "VclTimer.h"
#include "rtl/RtlMath.h"

// Marks texts for the catalogue; TranslateComponent translates them.
#define N_(text) text

namespace viewer {

// Only the first bar constructed while this is null sets it, and only that bar's destructor resets
// it.
TVM_MenuBar_Form* VM_MenuBar_Form = nullptr;

namespace {

const QColor kWhite(255, 255, 255);
// The caption colour of a text button while the pointer is over its picture.
const QColor kOrange(0xFF, 0x99, 0x00);  // $0099FF

// One of the bar's pictures at its size; a plain stand-in when it cannot be read.
QPixmap Picture(const QString& name, QSize size) {
  // Drawn over the whole size here rather than read through Qt's image plug-ins, which the
  // start does not need.
  QSvgRenderer svg(QStringLiteral(":/viewer/menubar/%1.svg").arg(name));
  // An SVG that cannot be read gives an invalid renderer; the grey fallback keeps the requested
  // size, so the button's place in the bar stays the same.
  if (svg.isValid()) {
    QPixmap picture(size);
    // A new QPixmap holds undefined pixels, so it is cleared first; render() then scales the SVG
    // over the whole pixmap.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    svg.render(&p);
    return picture;
  }
  QPixmap plain(size);
  plain.fill(QColor(0x40, 0x40, 0x40));
  return plain;
}

// QLabel draws its text in the WindowText role, so the colour is changed on a copy of the palette,
// which is then set back on the label.
void SetTextColor(QLabel* label, const QColor& color) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, color);
  label->setPalette(p);
}

}  // namespace

// ---------------------------------------------------------------- TBarImage

TBarImage::TBarImage(const QString& name, QWidget* parent, const QRect& geometry) : QLabel(parent) {
  setObjectName(name);
  setGeometry(geometry);
  setAlignment(Qt::AlignCenter);
}

// Both pixmaps are kept so that ShowNormal and ShowHover can switch between them later without
// loading them again.
void TBarImage::SetPictures(const QPixmap& normal, const QPixmap& hover) {
  FNormal = normal;
  FHover = hover;
  ShowNormal();
}

void TBarImage::mousePressEvent(QMouseEvent* e) {
  // The hook receives the button that changed, the modifiers and every button held after the
  // press; ViewCheck_Image uses the last two to accept only a plain left click.
  if (OnMouseDown) Guarded([&] { OnMouseDown(e->button(), e->modifiers(), e->buttons()); });
}

// Qt delivers a quick second click as a double-click event instead of a press, so it is passed on
// as a press; two fast clicks on "next" then step twice.
void TBarImage::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

void TBarImage::mouseReleaseEvent(QMouseEvent* e) {
  if (OnMouseUp) Guarded([&] { OnMouseUp(e->button()); });
}

// The hooks are set by PictureButton (which swaps the picture) or by TextButton (which recolours
// the caption).
void TBarImage::enterEvent(QEnterEvent*) {
  if (OnMouseEnter) OnMouseEnter();
}

void TBarImage::leaveEvent(QEvent*) {
  if (OnMouseLeave) OnMouseLeave();
}

// ---------------------------------------------------------------- creation

TBarImage* TVM_MenuBar_Form::PictureButton(const QString& name, const QRect& geometry,
                                           const QString& picture) {
  // Loads "<picture>1" as the normal pixmap and "<picture>2" as the hover pixmap, both at the
  // button's size, e.g. "Left_Image1" and "Left_Image2" at 32×32. The hooks capture the child
  // button itself.
  auto* image = new TBarImage(name, this, geometry);
  const QPixmap normal = Picture(picture + QLatin1Char('1'), geometry.size());
  const QPixmap hover = Picture(picture + QLatin1Char('2'), geometry.size());
  image->SetPictures(normal, hover);
  image->OnMouseEnter = [image] { image->ShowHover(); };
  image->OnMouseLeave = [image] { image->ShowNormal(); };
  return image;
}

// Big captions use 9 pt and small ones 8 pt; the families are listed in order of preference, so
// the first one available is used.
QLabel* TVM_MenuBar_Form::Caption(const QString& name, const QString& text, const QRect& geometry, bool big) {
  auto* label = new QLabel(text, this);
  label->setObjectName(name);
  label->setGeometry(geometry);
  QFont font;
  font.setFamilies({big ? QStringLiteral("새굴림") : QStringLiteral("굴림"), QStringLiteral("NanumGothic")});
  font.setPointSize(big ? 9 : 8);
  label->setFont(font);
  SetTextColor(label, kWhite);
  // Clicks go to the picture under the text.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

// Both pictures are the same "TextButton" picture, so hover shows only through the caption's
// colour. The caption takes the picture's geometry (captions are created with an empty rectangle)
// and is raised above it, and since it ignores the mouse, enter and leave reach the picture.
void TVM_MenuBar_Form::TextButton(TBarImage* image, QLabel* label) {
  image->SetPictures(Picture(QStringLiteral("TextButton"), image->size()),
                     Picture(QStringLiteral("TextButton"), image->size()));
  label->setGeometry(image->geometry());
  label->setAlignment(Qt::AlignCenter);
  label->raise();
  image->OnMouseEnter = [label] { SetTextColor(label, kOrange); };
  image->OnMouseLeave = [label] { SetTextColor(label, kWhite); };
}

// Tool, no frame, no focus and show-without-activating keep the bar from taking activation away
// from the image view when it is shown or clicked.
TVM_MenuBar_Form::TVM_MenuBar_Form(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
  setObjectName(QStringLiteral("VM_MenuBar_Form"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(668, 32);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  setAutoFillBackground(true);
  setMouseTracking(true);
  // 200 of 255 gives an opacity of about 0.78.
  SetAlphaBlendValue(200);

  Image7 = new QLabel(this);
  Image7->setObjectName(QStringLiteral("Image7"));
  // One pixel taller than the bar and starting at y = -1, so it covers the bar's full 32-pixel
  // height.
  Image7->setGeometry(0, -1, 668, 33);
  Image7->setPixmap(Picture(QStringLiteral("Image7"), QSize(668, 33)));
  // The background's mouse events are the bar's.
  Image7->setAttribute(Qt::WA_TransparentForMouseEvents);

  ViewCheck_Image = new TBarImage(QStringLiteral("ViewCheck_Image"), this, QRect(6, 8, 19, 18));
  ViewCheck_Image->SetPictures(Picture(QStringLiteral("ViewCheck_Image1"), QSize(19, 18)),
                               Picture(QStringLiteral("ViewCheck_Image2"), QSize(19, 18)));
  // Given in its catalogue form; TranslateComponent at the end of the constructor replaces it.
  Label2 = Caption(QStringLiteral("Label2"), QString::fromUtf8(N_("항상보기")), QRect(27, 8, 62, 18), false);

  Left_Image =
      PictureButton(QStringLiteral("Left_Image"), QRect(95, 0, 32, 32), QStringLiteral("Left_Image"));
  Left_SmallImage = PictureButton(QStringLiteral("Left_SmallImage"), QRect(131, 8, 16, 16),
                                  QStringLiteral("Left_SmallImage"));
  pageInfo1 = Caption(QStringLiteral("pageInfo1"), QStringLiteral("1"), QRect(148, 8, 28, 16), false);
  pageInfo1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Label3 = Caption(QStringLiteral("Label3"), QStringLiteral("/"), QRect(177, 8, 8, 16), false);
  Label3->setAlignment(Qt::AlignCenter);
  pageInfo2 = Caption(QStringLiteral("pageInfo2"), QStringLiteral("1"), QRect(186, 8, 18, 16), false);
  Right_SmallImage = PictureButton(QStringLiteral("Right_SmallImage"), QRect(204, 8, 16, 16),
                                   QStringLiteral("Right_SmallImage"));
  Right_Image =
      PictureButton(QStringLiteral("Right_Image"), QRect(223, 0, 34, 32), QStringLiteral("Right_Image"));

  AutoView_Image = new TBarImage(QStringLiteral("AutoView_Image"), this, QRect(260, 4, 83, 25));
  // The empty rectangle is replaced by the picture's geometry in TextButton.
  AutoView_Label =
      Caption(QStringLiteral("AutoView_Label"), QString::fromUtf8(N_(" 연속보기 >>")), QRect(), true);
  TextButton(AutoView_Image, AutoView_Label);
  Orijinal_Image = new TBarImage(QStringLiteral("Orijinal_Image"), this, QRect(367, 4, 64, 25));
  Orijinal_Image1_Label =
      Caption(QStringLiteral("Orijinal_Image1_Label"), QString::fromUtf8(N_("원본크기")), QRect(), true);
  TextButton(Orijinal_Image, Orijinal_Image1_Label);
  Biyul_Image = new TBarImage(QStringLiteral("Biyul_Image"), this, QRect(437, 4, 62, 25));
  Biyul_Image_Name =
      Caption(QStringLiteral("Biyul_Image_Name"), QString::fromUtf8(N_("화면비례")), QRect(), true);
  TextButton(Biyul_Image, Biyul_Image_Name);

  Minus_Image =
      PictureButton(QStringLiteral("Minus_Image"), QRect(507, 7, 19, 19), QStringLiteral("Minus_Image"));
  Image_Scroll = new TSlider(this);
  Image_Scroll->setObjectName(QStringLiteral("Image_Scroll"));
  Image_Scroll->setGeometry(529, 9, 101, 15);
  Image_Scroll->SetOptions(soSmooth);
  // The range is 1 to 3200 and the start is 400; with scale = value / 400 this spans 0.0025 to 8,
  // starting at 1.0.
  Image_Scroll->SetMaxValue(3200);
  Image_Scroll->SetMinValue(1);
  Image_Scroll->SetIncrement(1);
  Image_Scroll->SetValue(400);
  Image_Scroll->SetTransparent(true);
  Plus_Image =
      PictureButton(QStringLiteral("Plus_Image"), QRect(634, 7, 19, 19), QStringLiteral("Plus_Image"));

  // While enabled, BarHide_Timer ticks every 1 ms and each tick lowers the opacity by 2; the zoom
  // timers repeat a held minus or plus every 100 ms.
  BarHide_Timer = new TTimer(this, 1, false);
  Minus_Timer = new TTimer(this, 100, false);
  Plus_Timer = new TTimer(this, 100, false);
  BarHide_Timer->OnTimer = [this](TTimer*) { BarHide_TimerTimer(); };
  Minus_Timer->OnTimer = [this](TTimer*) { ZoomBy(-10); };
  Plus_Timer->OnTimer = [this](TTimer*) { ZoomBy(10); };

  // ---- the buttons
  Left_Image->OnMouseDown = [](Qt::MouseButton, Qt::KeyboardModifiers, Qt::MouseButtons) {
    if (VM_DM) VM_DM->PreImage_ShortCutClick(nullptr);
  };
  Right_Image->OnMouseDown = [this](Qt::MouseButton, Qt::KeyboardModifiers, Qt::MouseButtons) {
    FocusFullView();
    if (VM_DM) VM_DM->NextImage_ShortCutClick(nullptr);
  };
  Orijinal_Image->OnMouseDown = [this](Qt::MouseButton, Qt::KeyboardModifiers, Qt::MouseButtons) {
    FocusFullView();
    if (VM_DM) VM_DM->SetImage_Viewing_Op(sstOrijinal);
  };
  Biyul_Image->OnMouseDown = [this](Qt::MouseButton, Qt::KeyboardModifiers, Qt::MouseButtons) {
    FocusFullView();
    if (VM_DM) VM_DM->SetImage_Viewing_Op(sstNorSize);
  };
  // The first press zooms once at once and the timer repeats the step until release. The Enabled
  // check keeps a press that arrives while the timer runs from adding an extra step. Holding for
  // 350 ms gives 1 + 3 steps, so 400 becomes 440.
  auto zoomButton = [this](TBarImage* button, TTimer* timer, int delta) {
    button->OnMouseDown = [this, timer, delta](Qt::MouseButton, Qt::KeyboardModifiers, Qt::MouseButtons) {
      FocusFullView();
      if (!timer->Enabled()) ZoomBy(delta);
      timer->SetEnabled(true);
    };
    button->OnMouseUp = [timer](Qt::MouseButton) { timer->SetEnabled(false); };
  };
  zoomButton(Minus_Image, Minus_Timer, -10);
  zoomButton(Plus_Image, Plus_Timer, 10);
  // A click puts the slider at the clicked column: value = column * maximum / 100.
  Image_Scroll->OnMouseDown = [](TSlider* s, Qt::MouseButton, Qt::KeyboardModifiers, int X, int) {
    // For example, X = 50 gives 50 × 3200 / 100 = 1600, a zoom of 4.0; X = 0 gives 0, which
    // Image_ScrollStopTracking raises to 1.
    s->SetValue(int(rtl::Round(double(X) * s->MaxValue() / 100)));
  };
  // The mouse-up and the stop-tracking hook both apply the slider, so a click applies it as well
  // as a drag does.
  Image_Scroll->OnMouseUp = [this](TSlider*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    Image_ScrollStopTracking();
  };
  Image_Scroll->OnStopTracking = [this](TSlider*) { Image_ScrollStopTracking(); };
  ViewCheck_Image->OnMouseDown = [this](Qt::MouseButton, Qt::KeyboardModifiers mods,
                                        Qt::MouseButtons buttons) {
    // Only a left click with no other button held and no modifier toggles the option.
    if (buttons != Qt::LeftButton || mods != Qt::NoModifier) return;
    FocusFullView();
    if (!VM_DM) return;
    // SetViewCheck writes the option as well as the picture, so the hover picture stays in step
    // with FToolbar_Visible_Op.
    if (VM_DM->FToolbar_Visible_Op) {
      SetViewCheck(false);
      BarHide_Timer->SetEnabled(false);
    } else {
      SetViewCheck(true);
    }
  };
  AutoView_Image->OnMouseDown = [this](Qt::MouseButton, Qt::KeyboardModifiers, Qt::MouseButtons) {
    FocusFullView();
    if (VM_DM) VM_DM->N222Click(nullptr);
    // The text is chosen from FAutoViewBool as it stands after the controller's handler has run.
    AutoView_Label->setText(FAutoViewBool ? TVM_DM::_T(QStringLiteral("연속보기중지"))
                                          : TVM_DM::_T(QStringLiteral(" 연속보기 >>")));
    SetTextColor(AutoView_Label, kWhite);
  };
  Left_SmallImage->OnMouseDown = [this](Qt::MouseButton, Qt::KeyboardModifiers, Qt::MouseButtons) {
    // pageNum1 stays within 1..pageNum2; setTifView takes a 0-based index, so page 3 shows index
    // 2.
    if (pageNum1 == 1) return;
    --pageNum1;
    pageInfo1->setText(QString::number(pageNum1));
    if (VM_FullView_Form) VM_FullView_Form->setTifView(pageNum1 - 1);
  };
  Right_SmallImage->OnMouseDown = [this](Qt::MouseButton, Qt::KeyboardModifiers, Qt::MouseButtons) {
    if (pageNum1 == pageNum2) return;
    ++pageNum1;
    pageInfo1->setText(QString::number(pageNum1));
    if (VM_FullView_Form) VM_FullView_Form->setTifView(pageNum1 - 1);
  };

  // Without a controller the bar is neither translated nor registered as the zoom slider.
  if (VM_DM) {
    VM_DM->TranslateComponent(this);
    TKeyRouter::Instance().SetPopupMenu(this, VM_DM->ShortCutPopupMenu);
    VM_DM->Views.ZoomSlider = this;
  }
  if (!VM_MenuBar_Form) VM_MenuBar_Form = this;
}

// Each pointer is cleared only while it still names this bar, so a bar registered later keeps its
// place.
TVM_MenuBar_Form::~TVM_MenuBar_Form() {
  if (VM_DM && VM_DM->Views.ZoomSlider == this) VM_DM->Views.ZoomSlider = nullptr;
  if (VM_MenuBar_Form == this) VM_MenuBar_Form = nullptr;
}

void TVM_MenuBar_Form::showEvent(QShowEvent*) {
  // Out of sight until the main window places it.
  move(-4000, y());
  // Brings the check picture in line with the stored option, and writes the same value back.
  if (VM_DM) SetViewCheck(VM_DM->FToolbar_Visible_Op);
  // A bar that was hidden with the pointer over a button may never have received its leave event,
  // so every picture button starts in its normal picture.
  for (TBarImage* b : {Left_Image, Right_Image, Left_SmallImage, Right_SmallImage, Minus_Image, Plus_Image})
    b->ShowNormal();
  RepaintSlider();
}

void TVM_MenuBar_Form::SetViewCheck(bool on) {
  if (on)
    ViewCheck_Image->ShowHover();
  else
    ViewCheck_Image->ShowNormal();
  if (VM_DM) VM_DM->SetToolbar_Visible_Op(on);
}

void TVM_MenuBar_Form::SetAlphaBlendValue(int value) {
  // For example, 300 is clamped to 255 (opacity 1.0), and 200 gives about 0.784.
  FAlphaBlendValue = std::clamp(value, 0, 255);
  setWindowOpacity(FAlphaBlendValue / 255.0);
}

void TVM_MenuBar_Form::SetOwnerWindow(QWidget* owner) {
  if (!owner) return;
  // winId() creates native windows, so windowHandle() is non-null for both the bar and the owner.
  winId();
  QWidget* window = owner->window();
  window->winId();
  QWindow* ownerWindow = window->windowHandle();
  // The transient parent is changed only when the owner differs, so a repeated call with the same
  // owner does not remap the bar.
  if (windowHandle() && windowHandle()->transientParent() != ownerWindow) {
    windowHandle()->setTransientParent(ownerWindow);
    // The window system reads the owner when the bar is mapped: a bar on show is mapped again,
    // so that a window manager keeps it above its new owner.
    if (isVisible()) {
      hide();
      show();
    }
  }
  if (isVisible()) raise();
}

void TVM_MenuBar_Form::RepaintSlider() { Image_Scroll->update(); }

// ---------------------------------------------------------------- the background
// (The main window takes the wheel over the bar: it steps through the images here too.)

void TVM_MenuBar_Form::mousePressEvent(QMouseEvent*) { FocusFullView(); }

// Giving focus to the view's image widget when the pointer enters the bar keeps keystrokes going
// to the view.
void TVM_MenuBar_Form::enterEvent(QEnterEvent*) {
  if (VM_FullView_Form && !VM_FullView_Form->Custom_Image_Main->hasFocus())
    VM_FullView_Form->Custom_Image_Main->setFocus();
}

// Any movement over the bar stops the fade and restores the opacity to 200.
void TVM_MenuBar_Form::mouseMoveEvent(QMouseEvent*) {
  if (VM_FullView_Form) VM_FullView_Form->SetDragType(dtDefault);
  if (BarHide_Timer->Enabled()) BarHide_Timer->SetEnabled(false);
  SetAlphaBlendValue(200);
}

// Starting from 200, steps of 2 reach 2 after 99 ticks, where the timer stops itself; the bar
// never fades fully to 0 this way.
void TVM_MenuBar_Form::BarHide_TimerTimer() {
  if (FAlphaBlendValue == 2)
    BarHide_Timer->SetEnabled(false);
  else
    SetAlphaBlendValue(FAlphaBlendValue - 2);
}

// Does nothing while no image view exists; both steps apply only while the view is visible.
void TVM_MenuBar_Form::FocusFullView() {
  TVM_FullView_Form* view = VM_FullView_Form;
  if (!view) return;
  if (view->isVisible() && !view->Custom_Image_Main->hasFocus()) view->Custom_Image_Main->setFocus();
  // The image's window gets the keys again. Only when it has lost them: a window manager
  // brings an activated window to the front, over the bar that floats on it.
  if (view->isVisible() && !view->window()->isActiveWindow()) {
    view->window()->activateWindow();
    if (isVisible()) raise();
  }
}

// ---------------------------------------------------------------- zoom

int TVM_MenuBar_Form::Position() const { return Image_Scroll->Value(); }
// These forward to the slider, so the controller's zoom reads and writes the same 1..3200 value;
// Max is 3200.
void TVM_MenuBar_Form::SetPosition(int value) { Image_Scroll->SetValue(value); }
int TVM_MenuBar_Form::Max() const { return Image_Scroll->MaxValue(); }

// A step of ±10 changes the scale by ±0.025, and it is applied at once.
void TVM_MenuBar_Form::ZoomBy(int delta) {
  Image_Scroll->SetValue(Image_Scroll->Value() + delta);
  Image_ScrollStopTracking();
}

// A stretched view is switched to scale mode first so the slider value can take effect. While
// FTackBool is false, the call only sets it and skips this one scaling; the preview is resized and
// focus restored either way. For example, value 600 gives a scale of 1.5.
void TVM_MenuBar_Form::Image_ScrollStopTracking() {
  TVM_FullView_Form* view = VM_FullView_Form;
  if (view && view->ScaleMode() == smStretch) view->SetScaleMode(smScale);
  if (Image_Scroll->Value() == 0) Image_Scroll->SetValue(1);
  if (VM_DM) {
    if (VM_DM->FTackBool) {
      if (view) view->SetScale(Image_Scroll->Value() / 400.0);
    } else {
      VM_DM->FTackBool = true;
    }
  }
  if (view) view->PreviewResizeing();
  FocusFullView();
}

// ---------------------------------------------------------------- page info, slideshow

void TVM_MenuBar_Form::setPageInfo(int pageInfo) {
  // Resets the counter to page 1 of pageInfo pages, e.g. "1 / 5" for a five-page file.
  pageInfo1->setText(QStringLiteral("1"));
  pageInfo2->setText(QString::number(pageInfo));
  pageNum1 = 1;
  pageNum2 = pageInfo;
}

// Each of the three entry points toggles the slideshow with one of the controller's three
// intervals.
void TVM_MenuBar_Form::Pub_AutoViewing() {
  if (VM_DM) ToggleAutoViewing(VM_DM->FAutoViewingSecond_Op);
}
void TVM_MenuBar_Form::Pub_AutoViewing1() {
  if (VM_DM) ToggleAutoViewing(VM_DM->FAutoViewingSecond_Op1);
}
void TVM_MenuBar_Form::Pub_AutoViewing2() {
  if (VM_DM) ToggleAutoViewing(VM_DM->FAutoViewingSecond_Op2);
}

// Starting calls the controller's N76Click first when the image view is not its own window, then
// runs the controller's timer at the given interval. Stopping disables that timer if it runs and
// calls N23Click. The flag follows in both cases.
void TVM_MenuBar_Form::ToggleAutoViewing(int interval) {
  if (!VM_DM) return;
  if (!FAutoViewBool) {
    if (VM_FullView_Form && !VM_FullView_Form->isWindow()) VM_DM->N76Click(nullptr);
    AutoView_Label->setText(TVM_DM::_T(QStringLiteral("연속보기중지")));
    SetTextColor(AutoView_Label, kWhite);
    VM_DM->AutoViewing_Timer->SetInterval(interval);
    VM_DM->AutoViewing_Timer->SetEnabled(true);
    FAutoViewBool = true;
  } else {
    AutoView_Label->setText(TVM_DM::_T(QStringLiteral(" 연속보기 >>")));
    SetTextColor(AutoView_Label, kWhite);
    if (VM_DM->AutoViewing_Timer->Enabled()) VM_DM->AutoViewing_Timer->SetEnabled(false);
    VM_DM->N23Click(nullptr);
    FAutoViewBool = false;
  }
}

// Retranslation resets the captions, so the slideshow label is then set again according to whether
// a slideshow runs.
void TVM_MenuBar_Form::Retranslate() {
  if (VM_DM) VM_DM->RetranslateComponent(this);
  AutoView_Label->setText(FAutoViewBool ? TVM_DM::_T(QStringLiteral("연속보기중지"))
                                        : TVM_DM::_T(QStringLiteral(" 연속보기 >>")));
}

// Only the label and the flag change here; the controller's timer is left as it is.
void TVM_MenuBar_Form::StopAutoViewing() {
  AutoView_Label->setText(TVM_DM::_T(QStringLiteral(" 연속보기 >>")));
  SetTextColor(AutoView_Label, kWhite);
  FAutoViewBool = false;
}

}  // namespace viewer
