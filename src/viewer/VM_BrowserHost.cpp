#include "VM_BrowserHost.h"

#include <QFileInfo>
#include <QStatusBar>
#include <QStringList>

#include "VM_DM_Unit.h"
#include "VM_Main_Unit.h"
#include "VM_Pending.h"
#include "VM_Views.h"
#include "imaging/ImagingClasses.h"
#include "imaging/vcl/ImagingComponents.h"
#include "vcl/Graphics.h"

namespace viewer {

namespace {
TBrowserHost* gHost = nullptr;

QString Flag(bool on) { return QLatin1String(on ? "true" : "false"); }
}  // namespace

TBrowserHost::~TBrowserHost() = default;

TBrowserHost& BrowserHost() {
  static TBrowserHost standIn;
  return gHost ? *gHost : standIn;
}

void SetBrowserHost(TBrowserHost* host) { gHost = host; }

void TBrowserHost::OpenImage(const QString& path) { VM_DM->OpenImage(path, nullptr, toOpen); }
void TBrowserHost::SetBanerImage() { VM_DM->SetBanerImage(); }
bool TBrowserHost::EtcCheck(TEtcCheckType kind, const QString& path) { return TVM_DM::EtcCheck(kind, path); }

bool TBrowserHost::GetKorvaleImg(const QString& path, vcl::TBitmap& bitmap) {
  // The library's multi-image object; its active image becomes the bitmap.
  try {
    imaging::TMultiImage image;
    image.LoadFromFile(path.toStdString());
    if (image.ImageCount() == 0) return false;
    imaging::ConvertImageToBitmap(image, bitmap);
    return !bitmap.Empty();
  } catch (const std::exception&) {
    return false;
  }
}

void TBrowserHost::SetImgListBox(const QString& path) { VM_DM->SetImgListBox(path); }
void TBrowserHost::SetGifThread(bool run) { VM_DM->SetGifThread(run); }
void TBrowserHost::StopGifAnimation() { VM_DM->StopGifAnimation(); }

void TBrowserHost::SetStatusBarInfo(TStatusBarType type, const QString& name, int width, int height) {
  pending::SetStatusBarInfo(type, name);
  SetStatusPanel(0, name);
  SetStatusPanel(1, width || height ? QStringLiteral("%1 x %2").arg(width).arg(height) : QString());
}

void TBrowserHost::BtnSteate(TBtnSteate kind, bool on) {
  pending::Note(QStringLiteral("BtnSteate(%1, %2)").arg(int(kind)).arg(Flag(on)));
}

void TBrowserHost::ToolButton4Click() { pending::Note(QStringLiteral("ToolButton4Click")); }
void TBrowserHost::ToolButton5Click() { pending::Note(QStringLiteral("ToolButton5Click")); }

void TBrowserHost::SetStatusPanel(int index, const QString& text) {
  if (index >= 0 && index < 8) FPanels[index] = text;
  // Until the main window has its panels, its status bar shows the browser's two.
  if (VM_Main_Form && (index == 2 || index == 3))
    VM_Main_Form->statusBar()->showMessage(FPanels[2] + QStringLiteral("    ") + FPanels[3]);
}

QString TBrowserHost::StatusPanel(int index) const { return index >= 0 && index < 8 ? FPanels[index] : QString(); }

void TBrowserHost::SetToolButton(bool bitmapEmpty) { pending::SetToolButton(bitmapEmpty); }
void TBrowserHost::DisableUndoRedoButtons() { pending::Note(QStringLiteral("DisableUndoRedoButtons")); }

void TBrowserHost::SetCaption(const QString& caption) {
  if (VM_Main_Form) VM_Main_Form->setWindowTitle(caption);
}

void TBrowserHost::SetMainWindowEnabled(bool on) {
  if (VM_Main_Form) VM_Main_Form->setEnabled(on);
}

QWidget* TBrowserHost::MainWindow() { return VM_Main_Form; }

void TBrowserHost::RBLayerInit() {
  if (IVM_ImageView* view = VM_DM->Views.ImageView) view->RBLayerInit();
}

void TBrowserHost::PreviewInit() {
  if (IVM_ImageView* view = VM_DM->Views.ImageView) view->PreviewInit();
}

void TBrowserHost::ClearViewBitmap() {
  if (IVM_ImageView* view = VM_DM->Views.ImageView) {
    view->Bitmap().SetSize(0, 0);
    view->Bitmap().Changed();
  }
}

void TBrowserHost::HideNavigator() {
  if (IVM_ImageView* view = VM_DM->Views.ImageView) view->PreviewEraser();
}
void TBrowserHost::FocusImageView() { pending::FullView_SetFocus(); }
void TBrowserHost::SetPageInfo(int page) { pending::Note(QStringLiteral("SetPageInfo(%1)").arg(page)); }

}  // namespace viewer
