// The controller's small services: the message box, the mouse cursor and the hand cursors,
// the status panels, printing, window shapes, the control bar's switch, the colour dialog
// and the clipboard.
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QCursor>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPainterPath>
#include <QRegion>

#include "VM_Application.h"
#include "VM_DM_Unit.h"
#include "VM_Main_Unit.h"
#include "VM_Pictures.h"
#include "gr32/GR32.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"
#include "shell/ThumbnailService.h"

namespace viewer {

namespace {

// The picture on show: the browser's preview, or the image view's picture.
const gr32::TBitmap32* ShownBitmap(TMainFormSelect from) {
  // Null while there is no controller. mfsNor picks the browser's preview, and every other state
  // picks the image view; either view may be absent, which also gives null.
  if (!VM_DM) return nullptr;
  if (from == mfsNor) return VM_DM->Views.Preview ? &VM_DM->Views.Preview->Bitmap() : nullptr;
  return VM_DM->Views.ImageView ? &VM_DM->Views.ImageView->Bitmap() : nullptr;
}

// One flag shared by the whole process. MouseCursor keeps it in step with the blank override
// cursor it pushes, so each hide is matched by at most one restore.
bool& CursorHidden() {
  static bool hidden = false;
  return hidden;
}

// Maps a cursor index to a cursor. LoadHandCursors fills it, and ScreenCursor reads from it.
QHash<int, QCursor>& ScreenCursors() {
  static QHash<int, QCursor> cursors;
  return cursors;
}

}  // namespace

// ---------------------------------------------------------------- message box

bool TVM_DM::MsgBox(const QString& AMsg, const QString& AFilePath, TMsgOption AMsgOption) {
  Q_UNUSED(AFilePath);
  // When a handler is set, it replaces the dialog completely, and its answer is returned
  // unchanged.
  if (OnMsgBox) return OnMsgBox(AMsg, AMsgOption);
  // Ok is also the fallback for an option value outside the four cases below.
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  switch (AMsgOption) {
    case moOK:
      buttons = QMessageBox::Ok;
      break;
    case moOkcancel:
      buttons = QMessageBox::Ok | QMessageBox::Cancel;
      break;
    case moYesnocancel:
      buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
      break;
    case moYesno:
      buttons = QMessageBox::Yes | QMessageBox::No;
      break;
  }
  // Over the active window, so that it stays above the topmost tool dialogs.
  QWidget* parent = QApplication::activeWindow();
  // If there is no active window, the main form is used; if that is null too, the box has no
  // parent.
  if (!parent) parent = VM_Main_Form;
  QMessageBox box(QMessageBox::NoIcon, Application_Title, AMsg, buttons, parent);
  const int answer = box.exec();
  // moOK reads true even if the box was closed another way. For Yes/No/Cancel, only Yes is true,
  // so No and Cancel both read as false.
  switch (AMsgOption) {
    case moOK:
      return true;
    case moOkcancel:
      return answer == QMessageBox::Ok;
    case moYesnocancel:
    case moYesno:
      return answer == QMessageBox::Yes;
  }
  // This is reached only for an option value outside the four cases above.
  return false;
}

// ---------------------------------------------------------------- cursors

void TVM_DM::MouseCursor(bool Atype) {
  // Atype true shows the cursor and false hides it. The flag makes a repeated call do nothing, so
  // only one blank cursor is ever pushed.
  bool& hidden = CursorHidden();
  if (Atype) {
    if (!hidden) return;
    hidden = false;
    // Only our own blank cursor comes off; a cursor put above it meanwhile stays.
    if (const QCursor* c = QGuiApplication::overrideCursor(); c && c->shape() == Qt::BlankCursor)
      QGuiApplication::restoreOverrideCursor();
  } else {
    if (hidden) return;
    hidden = true;
    QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
  }
}

// This reports the flag, not the cursor actually on screen.
bool TVM_DM::MouseCursorShown() { return !CursorHidden(); }

// Indexes 1 and 2 are the hand cursors. Calling this again replaces them.
void TVM_DM::LoadHandCursors() {
  ScreenCursors().insert(1, ResourceCursor(QStringLiteral("CUR_HAND1")));
  ScreenCursors().insert(2, ResourceCursor(QStringLiteral("CUR_HAND2")));
}

// Any other index, and any index before LoadHandCursors has run, gives the arrow.
QCursor TVM_DM::ScreenCursor(int AIndex) { return ScreenCursors().value(AIndex, QCursor(Qt::ArrowCursor)); }

// ---------------------------------------------------------------- status bar

void TVM_DM::SetStatusBarInfo(TStatusBarType Atype, const QString& AFileName, QPoint AMoustPt) {
  if (!VM_Main_Form) return;
  switch (Atype) {
    case sbtNorInfo:
      // The size shown is the one last stored by SetStatusBarWidthHeight.
      VM_Main_Form->SetFileInfoPanels(AFileName, FBitmap_Width, FBitmap_Height);
      break;
    case sbtRgbInfo:
      // This always reads the image view's picture, whatever the selection state.
      if (const gr32::TBitmap32* bitmap = ShownBitmap(mfsFull)) SetStatusBarRgb(*bitmap, AMoustPt);
      break;
  }
}

void TVM_DM::SetStatusBarRgb(const gr32::TBitmap32& ABitmap, QPoint AMoustPt) {
  if (!VM_Main_Form) return;
  // A point outside the bitmap is ignored. For example, with a width of 100, an x of 100 is
  // refused.
  if (AMoustPt.x() < 0 || AMoustPt.y() < 0 || AMoustPt.x() >= ABitmap.Width() ||
      AMoustPt.y() >= ABitmap.Height())
    return;
  const rtl::TColor c = gr32::WinColor(ABitmap.PixelS(AMoustPt.x(), AMoustPt.y()));
  QFrame* swatch = VM_Main_Form->RgbColorPanel();
  QPalette pal = swatch->palette();
  pal.setColor(QPalette::Window, QColor(rtl::GetRValue(c), rtl::GetGValue(c), rtl::GetBValue(c)));
  swatch->setPalette(pal);
  // The swatch and panel 5 show the same pixel, for example "R:255 G:0 B:0".
  VM_Main_Form->StatusPanel(5)->setText(QString::fromStdString(
      rtl::Format("R:%d G:%d B:%d", int(rtl::GetRValue(c)), int(rtl::GetGValue(c)), int(rtl::GetBValue(c)))));
}

void TVM_DM::SetStatusBarWidthHeight(int width, int height) {
  // This only stores the size; the panels show it at the next sbtNorInfo.
  FBitmap_Width = width;
  FBitmap_Height = height;
}

// ---------------------------------------------------------------- printing

void TVM_DM::ImagePrint(TMainFormSelect Atype) {
  if (!FSelImage) return;
  // The cursor is shown before anything else, so the preview window can be used with the mouse.
  MouseCursor(true);
  const gr32::TBitmap32* bitmap = ShownBitmap(Atype);
  if (bitmap && !bitmap->Empty()) {
    PrintBitmap(*bitmap);
  } else if (Atype == mfsNor && Views.Preview) {
    // The preview's thumbnail is still on its way: the print waits for it.
    const QImage thumb = shell::ThumbnailService::instance().thumbnailSync(
        FOrijinal_FilePath, QSize(Views.Preview->ViewWidth(), Views.Preview->ViewHeight()));
    // A null thumbnail prints nothing.
    if (thumb.isNull()) return;
    gr32::TBitmap32 picture;
    picture.AssignQImage(thumb);
    PrintBitmap(picture);
  }
}

void TVM_DM::PrintBitmap(const gr32::TBitmap32& ABitmap) {
  // Without the report's Picture1 object, nothing is printed.
  platform::TReportPicture* picture = frxReport1.FindObject(QStringLiteral("Picture1"));
  if (!picture) return;
  picture->Picture = ABitmap.ToQImage();
  // The picture is cleared once the preview returns, even when it throws, so the report does not
  // keep the image.
  struct TRelease {
    platform::TReportPicture* p;
    ~TRelease() { p->Picture = QImage(); }
  } release{picture};
  frxReport1.ShowPreview(VM_Main_Form);
}

// ---------------------------------------------------------------- windows

void TVM_DM::MakeRoundForm(int AWidth, int AHeight, QWidget* AHandle, bool AMake) {
  if (!AHandle) return;
  if (AMake) {
    QPainterPath path;
    // The rounded rectangle is one pixel larger than the size given, with a radius of 5.5. Its
    // polygon is rounded to integer points for the region.
    path.addRoundedRect(QRectF(0, 0, AWidth + 1, AHeight + 1), 5.5, 5.5);
    AHandle->setMask(QRegion(path.toFillPolygon().toPolygon()));
  } else {
    // A plain AWidth by AHeight rectangle removes the rounding.
    AHandle->setMask(QRegion(0, 0, AWidth, AHeight));
  }
}

void TVM_DM::Set_MenuBar() {
  TVM_MenuBar_Form* bar = VM_MenuBar_Form;
  if (!bar) return;
  // With the option set, the bar is hidden, whatever the view.
  if (FToolBar_Check_Op) {
    bar->hide();
    return;
  }
  // The bar belongs to the image presentations; the browser keeps it hidden.
  if (!VM_Main_Form || (VM_Main_Form->SelectState() == mfsNor && VM_Main_Form->ViewState() != ssFullView))
    return;
  // If the bar is already visible, nothing is done, so the owner, mask, opacity and position are
  // set once each time it is shown.
  if (bar->isVisible()) return;
  bar->show();
  bar->SetOwnerWindow(VM_Main_Form->FullView_Form());
  MakeRoundForm(bar->width(), bar->height(), bar, true);
  // 200 of 255 is about 78% opacity.
  bar->setWindowOpacity(200 / 255.0);
  VM_Main_Form->SetMenuBarPosition_App(tstFast);
}

bool TVM_DM::ColorDialog1Execute(rtl::TColor& AColor, QWidget* AParent) {
  if (OnColorDialog) return OnColorDialog(AColor);
  QColorDialog dialog(QColor(rtl::GetRValue(AColor), rtl::GetGValue(AColor), rtl::GetBValue(AColor)),
                      AParent);
  // Topmost while shown: the main window may be topmost itself.
  dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  if (dialog.exec() != QDialog::Accepted) return false;
  const QColor c = dialog.selectedColor();
  // Alpha is dropped. A cancelled dialog leaves AColor as it was.
  AColor = rtl::RGB(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
  return true;
}

// ---------------------------------------------------------------- clipboard

void TVM_DM::CopyBitmapToClipboard(const gr32::TBitmap32& ABitmap) {
  // An empty picture leaves the clipboard as it is.
  if (ABitmap.Empty()) return;
  QGuiApplication::clipboard()->setImage(ABitmap.ToQImage());
}

bool TVM_DM::PasteClipboardBitmap(gr32::TBitmap32& ABitmap) {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  // Clipboard data without an image returns false and leaves ABitmap untouched.
  if (!data || !data->hasImage()) return false;
  const QImage image = qvariant_cast<QImage>(data->imageData());
  if (image.isNull()) return false;
  // ABitmap is handed over before it is assigned, so the call sees its old content, not the pasted
  // image.
  if (VM_DM) VM_DM->KeepUndoBase(ABitmap);
  ABitmap.AssignQImage(image);
  return true;
}

}  // namespace viewer
