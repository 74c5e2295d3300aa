/*
 * Shows the current path in a thin, semi-transparent, frameless strip across the top of the
 * monitor of the full-screen view. The strip never takes focus: its showing, the pointer entering
 * the panel and a click on it all hand focus to the full view's image, so keys keep going there.
 * ShowPath places it over the full view and colours the panel from the controller's options; each
 * show stretches it over its monitor's width.
 */
#include "VM_TopFullPath_Unit.h"

#include <QApplication>
#include <QFont>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "KeyRouter.h"
#include "VM_DM_Unit.h"
#include "VM_FullView_Unit.h"
#include "VM_Main_Unit.h"
#include "VM_NorView_Unit.h"

namespace viewer {

TVm_TopFullPath_Form* Vm_TopFullPath_Form = nullptr;

TTopPathPanel::TTopPathPanel(QWidget* parent) : QLabel(parent) {}

void TTopPathPanel::enterEvent(QEnterEvent* event) {
  QLabel::enterEvent(event);
  TVm_TopFullPath_Form::FocusImageView();
}

void TTopPathPanel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  TVm_TopFullPath_Form::FocusImageView();
}

TVm_TopFullPath_Form::TVm_TopFullPath_Form(QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
  setObjectName(QStringLiteral("Vm_TopFullPath_Form"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  resize(377, 29);
  // 180 of 255, about 71 % opaque.
  setWindowOpacity(180 / 255.0);
  setFont(QApplication::font("QMenu"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  top_panel = new TTopPathPanel(this);
  top_panel->setObjectName(QStringLiteral("top_panel"));
  top_panel->setAlignment(Qt::AlignCenter);
  top_panel->setAutoFillBackground(true);
  // A fixed-pitch Korean face stands in for the panel's 굴림체.
  QFont font;
  font.setFamilies({QStringLiteral("NanumGothicCoding"), QStringLiteral("NanumGothic")});
  font.setPointSize(14);
  top_panel->setFont(font);
  // The panel stays hidden until the first ShowPath.
  top_panel->hide();
  layout->addWidget(top_panel);

  if (VM_DM) TKeyRouter::Instance().SetPopupMenu(this, VM_DM->ShortCutPopupMenu);
  if (!Vm_TopFullPath_Form) Vm_TopFullPath_Form = this;
}

TVm_TopFullPath_Form::~TVm_TopFullPath_Form() {
  if (Vm_TopFullPath_Form == this) Vm_TopFullPath_Form = nullptr;
}

void TVm_TopFullPath_Form::ShowPath(const QString& path, bool showStrip) {
  if (showStrip && isHidden()) {
    // Owned by the full-screen view: a window manager keeps a full-screen window above every
    // other one, its own windows excepted.
    if (VM_FullView_Form && VM_FullView_Form->isWindow()) {
      // The two winId() calls create the native windows, so that both windowHandle() results exist
      // for the transient parent.
      winId();
      VM_FullView_Form->winId();
      windowHandle()->setTransientParent(VM_FullView_Form->windowHandle());
    }
    show();
  }
  // Raised on every call with showStrip, not only on the first show.
  if (showStrip) raise();
  QPalette pal = top_panel->palette();
  if (VM_DM) {
    const QColor back = ToQColor(VM_DM->FBGcolor_Op);
    QColor text = ToQColor(VM_DM->FTextColor_Op);
    // Both colours default to black: the path would not show at all. Text of the background's
    // own colour is drawn in black or white, whichever stands out from it.
    if (text == back) text = back.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black);
    pal.setColor(QPalette::Window, back);
    pal.setColor(QPalette::WindowText, text);
  }
  top_panel->setPalette(pal);
  top_panel->setText(path);
  top_panel->show();
}

void TVm_TopFullPath_Form::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormActivate();
}

void TVm_TopFullPath_Form::FormActivate() {
  QPoint corner(0, 0);
  if (VM_FullView_Form) corner = VM_FullView_Form->mapToGlobal(QPoint(0, 0));
  QScreen* monitor = TVM_Main_Form::MonitorOf(QRect(corner, QSize(1, 1)));
  if (!monitor) monitor = QGuiApplication::primaryScreen();
  if (monitor) {
    const QRect g = monitor->geometry();
    // Full monitor width at its top edge; the height stays as it is (29 from the constructor).
    setGeometry(g.left(), g.top(), g.width(), height());
  }
  FocusImageView();
}

void TVm_TopFullPath_Form::FocusImageView() {
  if (!VM_FullView_Form) return;
  QWidget* view = VM_FullView_Form->Custom_Image_Main;
  // Only a visible image that lacks focus is focused, so repeated calls leave focus alone.
  if (view && view->isVisible() && !view->hasFocus()) view->setFocus();
}

}  // namespace viewer
