/*
 * Builds and shows the about dialog: a frameless, always-on-top white box of fixed size with a
 * 48-pixel picture and two labels, framed by a black rectangle drawn in paintEvent. The picture
 * and labels let mouse presses through, so a press anywhere on the box reaches mousePressEvent and
 * closes it; Escape closes it too. ShowAboutBox creates the box on the stack and runs it modally,
 * so it is destroyed when exec returns.
 */
#include "VM_AboutBox_Unit.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>

#include "VM_DM_Unit.h"

namespace viewer {

namespace {

// The desktop theme's picture for images, else one drawn here.
QPixmap ProgramPicture() {
  const QIcon themed = QIcon::fromTheme(QStringLiteral("image-x-generic"));
  // Without a themed icon, an orange rounded square with a white V is drawn instead.
  if (!themed.isNull()) return themed.pixmap(48, 48);
  QPixmap p(48, 48);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setBrush(QColor(0xFF, 0x99, 0x00));
  g.setPen(Qt::NoPen);
  g.drawRoundedRect(2, 2, 44, 44, 8, 8);
  g.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  g.drawPolyline(QPolygon({QPoint(12, 13), QPoint(24, 36), QPoint(36, 13)}));
  return p;
}

}  // namespace

TVM_AboutBox_Form::TVM_AboutBox_Form(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("VM_AboutBox_Form"));
  setWindowTitle(QStringLiteral("About"));
  setFixedSize(324, 121);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);
  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(35, 23, 48, 48);
  Image1->setPixmap(ProgramPicture());
  Image1->setAttribute(Qt::WA_TransparentForMouseEvents);
  Label1 = new QLabel(QStringLiteral("Vemmix image viewer for Linux"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(101, 30, 210, 20);
  Label1->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Fixed text: the about box is not translated.
  Label2 = new QLabel(
      QStringLiteral("Version %1")
          .arg(QCoreApplication::applicationVersion().isEmpty() ? QStringLiteral("1.0")
                                                                : QCoreApplication::applicationVersion()),
      this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setGeometry(81, 83, 230, 20);
  Label2->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Centres the box on the primary screen; for a 1920-wide screen, left = (1920 - 324) / 2 = 798.
  // With no primary screen the default placement stays.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect m = screen->geometry();
    move(m.left() + (m.width() - width()) / 2, m.top() + (m.height() - height()) / 2);
  }
}

void TVM_AboutBox_Form::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(Qt::black);
  // The -1 adjustment keeps the right and bottom lines inside the widget.
  p.drawRect(rect().adjusted(0, 0, -1, -1));  // Shape1
}

void TVM_AboutBox_Form::mousePressEvent(QMouseEvent*) { close(); }

void TVM_AboutBox_Form::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape)
    close();
  else
    QDialog::keyPressEvent(event);
}

void ShowAboutBox() {
  TVM_AboutBox_Form box(TVM_DM::DialogParent());
  box.exec();
}

}  // namespace viewer
