#include "VM_ViewPlaceholders.h"

#include <QPainter>
#include <QWindow>

#include "VM_Pending.h"

namespace viewer {

TVM_MenuBar_Form* VM_MenuBar_Form = nullptr;

namespace {
void DrawName(QWidget* w, const QString& text) {
  QPainter p(w);
  p.fillRect(w->rect(), w->palette().window());
  p.setPen(Qt::gray);
  p.drawText(w->rect(), Qt::AlignCenter, text);
}
}  // namespace

TNorViewPlaceholder::TNorViewPlaceholder(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("VM_NorView_Form"));
  setAutoFillBackground(true);
}

void TNorViewPlaceholder::SelectFirstItem() { pending::Note(QStringLiteral("NorView.SelectFirstItem")); }
void TNorViewPlaceholder::Image8Click() { pending::Note(QStringLiteral("NorView.Image8Click")); }
void TNorViewPlaceholder::Image9Click() { pending::Note(QStringLiteral("NorView.Image9Click")); }
void TNorViewPlaceholder::Image10Click() { pending::Note(QStringLiteral("NorView.Image10Click")); }

void TNorViewPlaceholder::SetShellListBackColor(TShellListBackColor kind, bool AChange) {
  pending::Note(QStringLiteral("NorView.SetShellListBackColor(%1, %2)")
                    .arg(QString::number(int(kind)), QLatin1String(AChange ? "true" : "false")));
}

void TNorViewPlaceholder::ClearPreview() { pending::Note(QStringLiteral("NorView.ClearPreview")); }

void TNorViewPlaceholder::paintEvent(QPaintEvent*) { DrawName(this, FListPath); }

TFullViewPlaceholder::TFullViewPlaceholder(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("VM_FullView_Form"));
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
}

void TFullViewPlaceholder::SetDragType(TDrawType Atype) {
  FDrawType = Atype;
  pending::Note(QStringLiteral("FullView.SetDragType(%1)").arg(QString::number(int(Atype))));
}

void TFullViewPlaceholder::ClearBitmap() { pending::Note(QStringLiteral("FullView.ClearBitmap")); }

void TFullViewPlaceholder::paintEvent(QPaintEvent*) { DrawName(this, QString()); }

TMenuBarPlaceholder::TMenuBarPlaceholder(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("VM_MenuBar_Form"));
  setFixedSize(668, 32);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  setAutoFillBackground(true);
  setWindowOpacity(200 / 255.0);
  if (!VM_MenuBar_Form) VM_MenuBar_Form = this;
}

TMenuBarPlaceholder::~TMenuBarPlaceholder() {
  if (VM_MenuBar_Form == this) VM_MenuBar_Form = nullptr;
}

void TMenuBarPlaceholder::setPageInfo(int pageInfo) {
  pageNum1 = 1;
  pageNum2 = pageInfo;
  pending::Note(QStringLiteral("MenuBar.setPageInfo(%1)").arg(QString::number(pageInfo)));
}

void TMenuBarPlaceholder::SetOwnerWindow(QWidget* owner) {
  if (!owner) return;
  winId();
  owner->window()->winId();
  if (windowHandle()) windowHandle()->setTransientParent(owner->window()->windowHandle());
  pending::Note(QStringLiteral("MenuBar.SetOwnerWindow(%1)").arg(owner->window()->objectName()));
}

void TMenuBarPlaceholder::RepaintSlider() { update(); }

}  // namespace viewer
