/*
 * Asks before a file or folder is deleted. The constructor lays out two labels and two buttons at
 * fixed positions and centres the window on the primary screen, and Delete_Q puts the name into
 * the second label. Every way of closing ends in closeEvent, which finishes the modal run with 1
 * when OK set FselBtn and 7 otherwise. showEvent clears FselBtn each time the dialog is shown, so
 * showing it again does not keep an earlier OK.
 */
#include "VM_DelQ_Unit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "VM_Application.h"
#include "VM_DM_Unit.h"

namespace viewer {

TVM_DelQ_Form::TVM_DelQ_Form(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("VM_DelQ_Form"));
  setWindowTitle(QStringLiteral("벰믹 - 파일삭제"));
  setFixedSize(502, 117);
  Label1 = new QLabel(QStringLiteral("다음파일 또는 폴더를 삭제합니다."), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(16, 16, 470, 20);
  Label2 = new QLabel(this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setGeometry(16, 48, 470, 20);
  Label2->setTextFormat(Qt::PlainText);  // a file name is never markup
  Button1 = new QPushButton(QStringLiteral("확인"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(330, 80, 75, 25);
  Button2 = new QPushButton(QStringLiteral("취소"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(411, 80, 75, 25);
  // Enter presses the focused button, OK when the window opens.
  Button1->setAutoDefault(true);
  Button2->setAutoDefault(true);
  // Each handler sets FselBtn before it calls close, so closeEvent already sees the choice.
  connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
  if (VM_DM) VM_DM->TranslateComponent(this);
  setFont(QApplication::font("QMessageBox"));
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect m = screen->geometry();
    move(m.left() + (m.width() - width()) / 2, m.top() + (m.height() - height()) / 2);
  }
}

void TVM_DelQ_Form::Delete_Q(const QString& AName) {
  Label2->setText(AName);
  Label2->setToolTip(AName);
}

void TVM_DelQ_Form::Button1Click() {
  FselBtn = true;
  close();
}

void TVM_DelQ_Form::Button2Click() {
  FselBtn = false;
  close();
}

// Sending Escape through close makes it end with 7, like Cancel, instead of QDialog's own Rejected
// result.
void TVM_DelQ_Form::reject() { close(); }

void TVM_DelQ_Form::showEvent(QShowEvent* event) {
  FselBtn = false;
  QDialog::showEvent(event);
}

void TVM_DelQ_Form::closeEvent(QCloseEvent* event) {
  // Not QDialog's own handler: it would reject, which closes again.
  done(FselBtn ? 1 : 7);
  event->accept();
}

}  // namespace viewer
