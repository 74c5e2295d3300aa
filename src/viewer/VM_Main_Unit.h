#pragma once
// TVM_Main_Form: the viewer's main window. This is its shell: the window with its one menu
// bar (the controller's menus are swapped into it), its presentation state and the keys of
// its hidden shortcut menu. The browser and image views, the tool bars, the status panels
// and the first-show sequence come with the main window's own code.
#include <QMainWindow>
#include <memory>

#include "VM_Type.h"

class QMenu;
class QStatusBar;

namespace win {
class TWindowClassLock;
}

namespace viewer {

class TVM_Main_Form;
extern TVM_Main_Form* VM_Main_Form;

class TVM_Main_Form : public QMainWindow {
  Q_OBJECT
public:
  explicit TVM_Main_Form(QWidget* parent = nullptr);
  ~TVM_Main_Form() override;

  TMainFormSelect SelectState() const { return FSelectState; }
  void SetSelectState(TMainFormSelect v) { FSelectState = v; }
  TMainFormSelect LastSelForm() const { return FLastSelForm; }
  TSelectStatus ViewState() const { return FViewState; }
  void SetViewState(TSelectStatus v) { FViewState = v; }
  bool FullScr() const { return FFullScr; }
  void SetFullScr(bool v) { FFullScr = v; }
  bool FormChangeBool() const { return FFormChangeBool; }
  void SetFormChangeBool(bool v) { FFormChangeBool = v; }

  // Switches the presentation: browser (mfsNor), image in the window (mfsFull) or full
  // screen (mfsNoForm). The shell swaps the menus and keeps the state.
  void SetMainView(TMainFormSelect ASel);
  // The controller's menu shown in the menu bar (VM_MainMenu1 or VM_MainMenu2).
  QMenu* CurrentMainMenu() const { return FMainMenu; }
  // Topmost or not, without moving or resizing.
  void SetStayOnTop(bool on);

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void UseMainMenu(QMenu* menu);

  // Other programs (the updater) find the running viewer by this window's class name.
  std::unique_ptr<win::TWindowClassLock> FClassLock;
  QWidget* Main_Panel = nullptr;
  QStatusBar* Main_StatusBar = nullptr;
  QMenu* FMainMenu = nullptr;
  TMainFormSelect FSelectState = mfsNor;
  TMainFormSelect FLastSelForm = mfsNor;
  TSelectStatus FViewState = ssNorView;
  bool FFullScr = false;
  bool FFormChangeBool = false;
};

}  // namespace viewer
