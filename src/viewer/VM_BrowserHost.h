#pragma once
// What the browser view, its dialogs and the folder navigation ask of the controller, the
// main window, the image view and the control bar. Each member is named after the routine
// it stands for. The base class calls the controller's routines, the main window's and
// the registered image view's. Tests install a fake (SetBrowserHost).
#include <QString>

#include "VM_Type.h"

class QWidget;

namespace vcl {
class TBitmap;
}

namespace viewer {

class TBrowserHost {
public:
  virtual ~TBrowserHost();

  // ---- the controller's image routines
  // OpenImage(path, nil, toOpen). A file the browser cannot show leaves no picture under its
  // name: the preview is cleared, the status shows the name alone, and the error goes on.
  virtual void OpenImage(const QString& path);
  // No image selected: a GIF stops, FSelImage := False, the preview is cleared.
  virtual void SetBanerImage();
  // The upper-cased extension of `path` is in the chosen list (exact match).
  virtual bool EtcCheck(TEtcCheckType kind, const QString& path);
  // `path` read through the image format library into `bitmap`; false when it cannot be.
  virtual bool GetKorvaleImg(const QString& path, vcl::TBitmap& bitmap);
  virtual void SetImgListBox(const QString& path);
  virtual void SetGifThread(bool run);
  virtual void StopGifAnimation();
  // Status panels 0 and 1: the name and the controller's picture size.
  virtual void SetStatusBarInfo(TStatusBarType type, const QString& name);

  // ---- the main window
  virtual void BtnSteate(TBtnSteate kind, bool on);
  virtual void ToolButton4Click();  // the image in the window
  virtual void ToolButton5Click();  // the image full screen
  virtual void SetStatusPanel(int index, const QString& text);
  virtual QString StatusPanel(int index) const;
  // The image view's tool buttons off (true) or on.
  virtual void SetToolButton(bool bitmapEmpty);
  virtual void DisableUndoRedoButtons();
  virtual void SetCaption(const QString& caption);
  // The caption and the status bar for the file and picture on show.
  virtual void ShowFileInfo();
  virtual void SetMainWindowEnabled(bool on);
  virtual QWidget* MainWindow();

  // ---- the image view
  virtual void RBLayerInit();
  virtual void PreviewInit();
  virtual void ClearViewBitmap();
  virtual void HideNavigator();
  virtual void FocusImageView();

  // ---- the control bar
  virtual void SetPageInfo(int page);
};

// The host in use (the stand-in unless one was installed).
TBrowserHost& BrowserHost();
// Installs a host (not owned); nullptr restores the stand-in.
void SetBrowserHost(TBrowserHost* host);

}  // namespace viewer
