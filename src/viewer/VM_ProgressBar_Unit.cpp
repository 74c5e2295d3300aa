/*
 * Holds the progress window: a fixed-size stay-on-top window with one TProgressBar, centred on the
 * monitor of a reference window each time it is shown, and re-enabling that window when closed.
 * TProgressBar clamps every position into its range.
 */
#include "VM_ProgressBar_Unit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "VM_DM_Unit.h"

namespace viewer {

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) {
  setRange(0, 100);
  setValue(0);
  setTextVisible(false);
}

void TProgressBar::SetMin(int value) {
  // The position is read before the range changes: with 0..100 at 50, SetMin(60) gives 60..100 and
  // the position 60.
  const int pos = Position();
  setRange(value, std::max(value, maximum()));
  SetPosition(pos);
}

void TProgressBar::SetMax(int value) {
  const int pos = Position();
  // A maximum below the minimum pulls the minimum down: SetMax(40) on 60..100 gives 40..40.
  setRange(std::min(minimum(), value), value);
  SetPosition(pos);
}

void TProgressBar::SetPosition(int value) { setValue(std::clamp(value, minimum(), maximum())); }

TVM_ProgressBar_Form::TVM_ProgressBar_Form(QWidget* reference)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      FReference(reference) {
  setObjectName(QStringLiteral("VM_ProgressBar_Form"));
  setWindowTitle(QStringLiteral("작업중"));
  setFixedSize(375, 42);
  ProgressBar1 = new TProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setGeometry(8, 8, 361, 24);
  if (VM_DM) VM_DM->TranslateComponent(this);
  setFont(QApplication::font("QMessageBox"));
}

TVM_ProgressBar_Form::~TVM_ProgressBar_Form() = default;

QPoint TVM_ProgressBar_Form::CentredOn(const QRect& monitor, const QSize& outer) {
  // Integer halves: a 391 by 73 window on a 1920 by 1080 monitor at 0,0 goes to (764, 503).
  return {monitor.left() + (monitor.width() - outer.width()) / 2,
          monitor.top() + (monitor.height() - outer.height()) / 2};
}

void TVM_ProgressBar_Form::FormShow() {
  const QPoint corner = FReference ? FReference->frameGeometry().topLeft() : frameGeometry().topLeft();
  QScreen* screen = QGuiApplication::screenAt(corner);
  if (!screen) screen = QGuiApplication::primaryScreen();
  // Without any screen the window stays where it is.
  if (!screen) return;
  move(CentredOn(screen->geometry(), frameGeometry().size()));
}

void TVM_ProgressBar_Form::showEvent(QShowEvent* event) {
  FormShow();
  QWidget::showEvent(event);
}

void TVM_ProgressBar_Form::closeEvent(QCloseEvent* event) {
  if (FReference) FReference->setEnabled(true);
  event->accept();
}

}  // namespace viewer
