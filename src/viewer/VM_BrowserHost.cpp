/*
 * Implements the default TBrowserHost by passing each call to the controller VM_DM, the main
 * window VM_Main_Form, the controller's registered image view or the menu bar form, and keeps the
 * host that SetBrowserHost installed. BrowserHost() hands out that host or else a built-in
 * base-class instance, so callers always get an object. Calls on the main window, the image view
 * and the menu bar do nothing while those objects are absent; the controller calls need VM_DM to
 * be set. OpenImage adds a reset of the preview and status when an open fails in the browser.
 */
#include "VM_BrowserHost.h"

#include <QFileInfo>
#include <QLabel>
#include <QStringList>

#include "VM_DM_Unit.h"
#include "VM_Main_Unit.h"
#include "VM_Views.h"
#include "imaging/ImagingClasses.h"
#include "imaging/vcl/ImagingComponents.h"
#include "vcl/Graphics.h"

namespace viewer {

namespace {
TBrowserHost* gHost = nullptr;
}  // namespace

TBrowserHost::~TBrowserHost() = default;

// The local static is a plain TBrowserHost, so without an installed host every call goes straight
// to the real controller and windows.
TBrowserHost& BrowserHost() {
  static TBrowserHost standIn;
  return gHost ? *gHost : standIn;
}

// The pointer is stored as given and not deleted here, so the caller keeps the host alive until it
// installs nullptr or another host.
void SetBrowserHost(TBrowserHost* host) { gHost = host; }

// The error is always rethrown, so callers still see the failure; the reset below only happens in
// the browser's normal state, not in full view.
void TBrowserHost::OpenImage(const QString& path) {
  try {
    VM_DM->OpenImage(path, nullptr, toOpen);
  } catch (...) {
    // In the browser the list is on the file the user chose: the preview and the status say
    // that file has no picture.
    if (VM_Main_Form && VM_Main_Form->SelectState() == mfsNor && VM_Main_Form->ViewState() != ssFullView) {
      VM_DM->SetFileFocus(path);
      VM_DM->SetBanerImage();
      // The size goes to zero before the status is set, because SetStatusBarInfo shows the
      // controller's picture size next to the name.
      VM_DM->FBitmap_Width = VM_DM->FBitmap_Height = 0;
      VM_DM->SetStatusBarInfo(sbtNorInfo, path);
      VM_Main_Form->BtnSteate(bsSetImage, false);
    }
    throw;
  }
}
void TBrowserHost::SetBanerImage() { VM_DM->SetBanerImage(); }
bool TBrowserHost::EtcCheck(TEtcCheckType kind, const QString& path) { return TVM_DM::EtcCheck(kind, path); }

// False both for an empty result and for a std::exception; any other exception still passes to the
// caller.
bool TBrowserHost::GetKorvaleImg(const QString& path, vcl::TBitmap& bitmap) {
  // The controller's reading: a file no codec of the library reads gives no picture (a
  // damaged metafile would otherwise give the multi-image object's blank default, drawn black).
  try {
    TVM_DM::GetKorvaleImg(path, bitmap);
    return !bitmap.Empty();
  } catch (const std::exception&) {
    return false;
  }
}

void TBrowserHost::SetImgListBox(const QString& path) { VM_DM->SetImgListBox(path); }
void TBrowserHost::SetGifThread(bool run) { VM_DM->SetGifThread(run); }
void TBrowserHost::StopGifAnimation() { VM_DM->StopGifAnimation(); }

void TBrowserHost::SetStatusBarInfo(TStatusBarType type, const QString& name) {
  VM_DM->SetStatusBarInfo(type, name);
}

void TBrowserHost::BtnSteate(TBtnSteate kind, bool on) {
  if (VM_Main_Form) VM_Main_Form->BtnSteate(kind, on);
}

void TBrowserHost::ToolButton4Click() {
  if (VM_Main_Form) VM_Main_Form->ToolButton4Click();
}

void TBrowserHost::ToolButton5Click() {
  if (VM_Main_Form) VM_Main_Form->ToolButton5Click();
}

void TBrowserHost::SetStatusPanel(int index, const QString& text) {
  // An index the main window has no panel for gives nullptr, and the text is then dropped.
  if (QLabel* panel = VM_Main_Form ? VM_Main_Form->StatusPanel(index) : nullptr) panel->setText(text);
}

QString TBrowserHost::StatusPanel(int index) const {
  QLabel* panel = VM_Main_Form ? VM_Main_Form->StatusPanel(index) : nullptr;
  // A missing window or panel reads as an empty string.
  return panel ? panel->text() : QString();
}

void TBrowserHost::SetToolButton(bool bitmapEmpty) {
  if (VM_Main_Form) VM_Main_Form->SetToolButton(bitmapEmpty);
}

// After an open the undo and redo lists are empty, so their buttons go off.
void TBrowserHost::DisableUndoRedoButtons() {
  if (VM_Main_Form) VM_Main_Form->RefreshUndoRedo();
}

void TBrowserHost::SetCaption(const QString& caption) {
  if (VM_Main_Form) VM_Main_Form->setWindowTitle(caption);
}

void TBrowserHost::ShowFileInfo() {
  if (VM_Main_Form) VM_Main_Form->ShowFileInfo();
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
    // The view's bitmap is sized to 0 by 0 and then marked changed, so the emptied picture is
    // signalled through Changed.
    view->Bitmap().SetSize(0, 0);
    view->Bitmap().Changed();
  }
}

void TBrowserHost::HideNavigator() {
  if (IVM_ImageView* view = VM_DM->Views.ImageView) view->PreviewEraser();
}
void TBrowserHost::FocusImageView() {
  // The full-view form may be absent even when the main window exists, so both are checked.
  if (VM_Main_Form && VM_Main_Form->FullView_Form()) VM_Main_Form->FullView_Form()->setFocus();
}

void TBrowserHost::SetPageInfo(int page) {
  if (VM_MenuBar_Form) VM_MenuBar_Form->setPageInfo(page);
}

}  // namespace viewer
