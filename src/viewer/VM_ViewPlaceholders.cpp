/*
 * The image view and the floating control bar as plain Qt windows. The view keeps a copy of its
 * bitmap as an image, refreshes it whenever the bitmap changes and paints it centred on its
 * background colour. Each window puts itself into its global slot (the controller's image-view
 * slot, or VM_MenuBar_Form) only when that slot is empty, and clears the slot only while it still
 * points at itself. Calls that change nothing on screen are recorded through pending::Note.
 */
#include "VM_ViewPlaceholders.h"

#include <QPainter>
#include <QWindow>

#include "KeyRouter.h"
#include "VM_DM_Unit.h"
#include "VM_Pending.h"

namespace viewer {

TVM_MenuBar_Form* VM_MenuBar_Form = nullptr;

namespace {
// The picture whole and centred, a large one fitted into the widget.
void DrawPicture(QWidget* w, const QImage& picture) {
  // The whole widget is filled with the palette's window colour first, so a null picture leaves
  // only the background that SetBackgroundColor chose.
  QPainter p(w);
  p.fillRect(w->rect(), w->palette().window());
  if (picture.isNull()) return;
  QSize size = picture.size();
  // Only a picture larger in either dimension shrinks, keeping its aspect: 800x600 in a 400x400
  // widget becomes 400x300 and is placed at (0, 50); a smaller picture keeps its own size and is
  // just centred.
  if (size.width() > w->width() || size.height() > w->height()) size.scale(w->size(), Qt::KeepAspectRatio);
  const QRect target(QPoint((w->width() - size.width()) / 2, (w->height() - size.height()) / 2), size);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(target, picture);
}

// The picture as shown, taken again after every change of the bitmap.
void Follow(QWidget* w, gr32::TBitmap32& bitmap, QImage& shown) {
  // The handler holds references to the widget's own members, so it stays valid for as long as the
  // widget; an empty bitmap becomes a null image, which paints as background only.
  bitmap.OnChange = [w, &bitmap, &shown](rtl::TObject*) {
    shown = bitmap.Empty() ? QImage() : bitmap.ToQImage();
    w->update();
  };
}
}  // namespace

TFullViewPlaceholder::TFullViewPlaceholder(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("VM_FullView_Form"));
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  Follow(this, FBitmap, FShown);
  // The first view created takes the controller's slot and a later one does not displace it; the
  // destructor clears the slot only if it still holds this view.
  if (VM_DM && !VM_DM->Views.ImageView) VM_DM->Views.ImageView = this;
  if (VM_DM) TKeyRouter::Instance().SetPopupMenu(this, VM_DM->ShortCutPopupMenu);
}

TFullViewPlaceholder::~TFullViewPlaceholder() {
  if (VM_DM && VM_DM->Views.ImageView == this) VM_DM->Views.ImageView = nullptr;
}

void TFullViewPlaceholder::SetBackgroundColor(rtl::TColor color) {
  QPalette pal = palette();
  // Only the red, green and blue parts of the colour are used.
  pal.setColor(QPalette::Window, QColor(rtl::GetRValue(color), rtl::GetGValue(color), rtl::GetBValue(color)));
  setPalette(pal);
}

void TFullViewPlaceholder::SetDragType(TDrawType Atype) {
  FDrawType = Atype;
  pending::Note(QStringLiteral("FullView.SetDragType(%1)").arg(QString::number(int(Atype))));
}

void TFullViewPlaceholder::ClearBitmap() { FBitmap.SetSize(0, 0); }

void TFullViewPlaceholder::paintEvent(QPaintEvent*) { DrawPicture(this, FShown); }

TMenuBarPlaceholder::TMenuBarPlaceholder(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("VM_MenuBar_Form"));
  setFixedSize(668, 32);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  setAutoFillBackground(true);
  setWindowOpacity(200 / 255.0);
  // Registers only when no bar is registered yet; the destructor unregisters only while the global
  // still points here.
  if (!VM_MenuBar_Form) VM_MenuBar_Form = this;
}

TMenuBarPlaceholder::~TMenuBarPlaceholder() {
  if (VM_MenuBar_Form == this) VM_MenuBar_Form = nullptr;
}

void TMenuBarPlaceholder::setPageInfo(int pageInfo) {
  // A new page count always resets the current page to 1.
  pageNum1 = 1;
  pageNum2 = pageInfo;
  pending::Note(QStringLiteral("MenuBar.setPageInfo(%1)").arg(QString::number(pageInfo)));
}

void TMenuBarPlaceholder::SetOwnerWindow(QWidget* owner) {
  if (!owner) return;
  // winId() creates the native windows of the bar and of the owner's top-level window, so that
  // windowHandle() is not null when the bar's window is tied to its owner's below.
  winId();
  owner->window()->winId();
  if (windowHandle()) windowHandle()->setTransientParent(owner->window()->windowHandle());
  pending::Note(QStringLiteral("MenuBar.SetOwnerWindow(%1)").arg(owner->window()->objectName()));
}

void TMenuBarPlaceholder::RepaintSlider() { update(); }

}  // namespace viewer
