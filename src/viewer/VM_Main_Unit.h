#pragma once
// TVM_Main_Form: the viewer's main window. It hosts the browser view and the image view and
// switches between the three presentations (browser, image in the window, image full screen),
// swapping the controller's menus and its own two tool bars; it keeps the command states,
// opens the tool dialogs, places the floating control bar and restores and stores its bounds.
// Every command it offers is carried out by the controller.
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "VM_FullView_Unit.h"
#include "VM_MenuBar_Unit.h"
#include "VM_NorView_Unit.h"
#include "VM_Type.h"

class QAction;
class QActionGroup;
class QFrame;
class QLabel;
class QMenu;
class QStackedLayout;
class QStatusBar;
class QToolBar;
class QToolButton;

namespace win {
class TWindowClassLock;
}

namespace viewer {

class TTimer;
class TVM_Main_Form;
extern TVM_Main_Form* VM_Main_Form;

class TVM_Main_Form : public QMainWindow {
  Q_OBJECT
public:
  // FormCreate.
  explicit TVM_Main_Form(QWidget* parent = nullptr);
  // FormDestroy: the views and dialogs go with the window.
  ~TVM_Main_Form() override;

  // ---------------------------------------------------------------- properties
  // The browser view; made here when it is not there yet (started with a file, it is made
  // once the picture is on screen).
  TVM_NorView_Form* NorView_Form() {
    EnsureBrowser();
    return FNorView_Form;
  }
  // The browser view when it has been made, without making it.
  TVM_NorView_Form* MadeNorView_Form() const { return FNorView_Form; }
  // Runs `work` once the first picture is on screen, after the browser is made; at once when
  // the program started without a picture or the picture has been shown.
  void AfterFirstPicture(std::function<void()> work);
  TVM_FullView_Form* FullView_Form() const { return FFullView_Form; }
  TVM_MenuBar_Form* MenuBar_Form() const { return FMenuBar_Form; }
  TMainFormSelect SelectState() const { return FSelectState; }
  void SetSelectState(TMainFormSelect v) { FSelectState = v; }
  TMainFormSelect LastSelForm() const { return FLastSelForm; }
  TSelectStatus ViewState() const { return FViewState; }
  void SetViewState(TSelectStatus v) { FViewState = v; }
  bool FullScr() const { return FFullScr; }
  void SetFullScr(bool v) { FFullScr = v; }
  int MenuBar_Left() const { return FMenuBar_Left; }
  int MenuBar_Top() const { return FMenuBar_Top; }
  bool FormChangeBool() const { return FFormChangeBool; }
  void SetFormChangeBool(bool v) { FFormChangeBool = v; }

  // ---------------------------------------------------------------- operations
  // Switches the presentation: browser (mfsNor), image in the window (mfsFull) or image full
  // screen on the monitor of the window (mfsNoForm). A call made while a switch runs is ignored.
  void SetMainView(TMainFormSelect ASel);
  // Opens a tool dialog for the browser's selected files (ssNorView) or the image on show
  // (ssFullView). The window is disabled while a batch dialog is open and is enabled again
  // whenever that dialog closes, goes or fails to open.
  void SubFormOpen(TSubFormType Atype, TSelectStatus AFormType);
  // The command-state tables. While a picture is on show in the image view, every command
  // that needs one stays enabled whatever the browser's selection says.
  void BtnSteate(TBtnSteate Atype, bool ASelect);
  void SetToolButton(bool ABitEmptyBool);
  // The command states for the browser list's selection: none, an image file, another file or
  // a folder.
  void SelectionButtonStates();
  // A picture is on show in the image view (in the window or full screen).
  bool ImageOnShow() const;
  // The caption and status panels 0 and 1 for what is on show: in the image view the current
  // file's name and the size of the picture as it now is; "벰믹" alone when nothing is shown.
  void ShowFileInfo();
  // The caption for a file: "벰믹 - " and the file's name.
  static QString CaptionFor(const QString& path);
  // Status panels 0 and 1: a file's name (without its folder) and a picture size.
  void SetFileInfoPanels(const QString& path, int width, int height);
  // The current fit mode through its menu command.
  void SetViewing_Select();
  // The control bar: its position computed (not moved), or placed for the presentation.
  void SetMenuBarPosition();
  void SetMenuBarPosition_App(TToolBarSpeedType Atype);
  // Shows or hides the top tool panel ("툴바 숨기기", "메인툴바 숨기기").
  void SetTopPanelVisible(bool visible);
  // The crop button: the GIF animation stops and the image view goes into rubber-band mode.
  void StartSelectionMode();
  // The undo and redo buttons take their state from the controller's lists; a new undo
  // entry enables the undo button.
  void RefreshUndoRedo();
  void EnableUndoButton();
  // The wheel outside the browser: toward the user the next image, away the previous one.
  // False (not handled) in the browser, where the list scrolls.
  bool FormMouseWheel(int delta);
  // Stores the bounds, the maximised flag, the remembered list style and sort, and the
  // browser's folder (FormClose). Run whenever the program ends, whichever way.
  void FormClose();
  // Topmost or not, without moving or resizing.
  void SetStayOnTop(bool on);
  // The current file as the desktop wallpaper (centred, tiled, stretched) or none: the picture
  // is written to the wallpaper file, the desktop values of the registry are set and the
  // desktop is told.
  void WinBackImageChange(TWinBackType Atype);
  // A special folder's path with a trailing "/"; raises when there is none.
  static QString GetSpecialFolder(int csidl);
  // The wallpaper file: $XDG_DATA_HOME/vemmix/Vemmix<"배경이미지" translated>.bmp.
  static QString WallpaperFile();

  // Started with a file: reads it once the window is on screen (the first show only prepares
  // the view). Run by the start after the first show; errors reach the caller.
  void OpenStartFile();

  // The tool buttons take the width their captions need (67 pixels at least); run after the
  // captions or the font changed.
  void FitToolButtons();

  // The tool buttons of both bars (also run by the browser's double-click).
  void ToolButton4Click();
  void ToolButton5Click();

  // The controller's menu shown in the menu bar (VM_MainMenu1 or VM_MainMenu2).
  QMenu* CurrentMainMenu() const { return FMainMenu; }
  // Status panel 0 to 5 and the colour swatch beside panel 5.
  QLabel* StatusPanel(int index) const;
  QFrame* RgbColorPanel() const { return RgbColor_Panel; }

  // The hidden file list box: pointed at the current file's folder, never shown.
  struct TFileListBox {
    QString Directory;
    QString Mask = QStringLiteral("*.bmp;*.jpg;*.png;*.gif;*.tif;*.psd;");
  } ImageListBox;

  // A tool dialog as SubFormOpen makes it: created anew (no Qt parent), handed its images,
  // and shown modeless. Registered by the dialogs' units; a kind without one opens nothing.
  using TToolDialogFactory = std::function<std::unique_ptr<QWidget>()>;
  static void RegisterToolDialog(TSubFormType kind, TToolDialogFactory factory);
  // The dialog of a kind now open (or hidden), or nullptr.
  QWidget* ToolDialog(TSubFormType kind) const;

  // The monitor a rectangle belongs to: the one holding most of it, else the nearest one.
  static class QScreen* MonitorOf(const QRect& rect);
  // The command line's first argument ("" for none); tests may set what it answers.
  static QString ParamStr1();
  static void SetParamStr1(const QString* value);

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // Makes the browser view, behind the image view, and gives it what the first show gives it:
  // the start folder, the list's style, sort, filters and background, then the folder of the
  // file on show.
  void EnsureBrowser();
  void ApplyBrowserSettings();
  void BuildControls();
  void BuildToolBars();
  QToolButton* AddToolButton(QToolBar* bar, const char* name, const char* caption, const char* picture,
                             std::function<void()> click);
  void BuildStatusBar();
  void BuildBackgroundMenu();
  void FormShow();
  void ApplyStoredBounds();
  // Runs the event loop (the user's input held back) until the window is exposed and painted,
  // for a while at most.
  static void WaitUntilOnScreen(QWidget* window);
  void PlaceAtStoredBounds();
  void BrowseStartFolder();
  void ApplyListStyleAndSort();
  void UseMainMenu(QMenu* menu);
  void ShowViewToolBar(TMainFormSelect ASel);
  void SetTopPanelVisible(const QString& AState);
  void EmbedView(QWidget* view);
  void ShowFullScreenView();
  void HideForFullScreen();
  void ShowAfterFullScreen();
  void CalcMenuBarPosition();
  void PlaceControlBarForView();
  void Timer1Timer();
  void SetEnabledByName(const char* const* names, size_t count, bool enabled);
  // Turns the current file on disk by "90", "270", "toFlipHorz" or "toFlipVert" after a backup
  // copy, then the picture on show; a failure leaves the file as it was and raises.
  void RotateFileAndSave(const QString& AType);
  void RotateButtonClick(QToolButton* button, const QString& kind, TTransOption viewKind);
  void BrowserRotateClick(QToolButton* button, const QString& kind);
  void CheckBackgroundItem(QAction* item);
  void mWhiteClick();
  void mGrayClick();
  void mBlackClick();
  void mUserClick();
  void WindowStateChanged(Qt::WindowStates old);
  // The image view has the keys whenever its window is active.
  void FocusImageViewIfShown();

  // Other programs (the updater) find the running viewer by this window's class name.
  std::unique_ptr<win::TWindowClassLock> FClassLock;

  // ---------------------------------------------------------------- fields
  TVM_NorView_Form* FNorView_Form = nullptr;
  TVM_FullView_Form* FFullView_Form = nullptr;
  TVM_MenuBar_Form* FMenuBar_Form = nullptr;  // never set: the bar is VM_MenuBar_Form
  int FMainFormLeft = 0;
  Qt::WindowStates FStateBeforeFullScreen;  // maximised or not when full screen began
  // A window manager places a window that is mapped as it likes (often shifted by its frame):
  // the frame goes to this place once the window is on screen.
  QPoint FPendingPlace;
  bool FPlacePending = false;
  bool FInFirstShow = false;
  // Started with a file that is read once the window is on screen.
  bool FStartOpenPending = false;
  // Started with a file: once the window the picture is in is on screen, it takes the keys.
  bool FFocusViewOnExpose = false;
  // Started with a file: the browser and the windows the picture does not need are made once
  // the picture has been painted.
  bool FWaitingForPicture = false;
  std::vector<std::function<void()>> FAfterPicture;
  void PictureShown();
  QRect FStartBounds;              // frame position and size given at the first show
  bool FStartedMaximised = false;  // maximised since before the first show
  int FMenuBar_Left = 0;
  int FMenuBar_Top = 0;
  bool FApp_StartBool = false;
  bool FViewFullForm = false;
  int FToolBar1_Width = 0;
  int FToolBar2_Width = 0;
  bool FFullScr = false;
  TMainFormSelect FSelectState = mfsNor;
  TMainFormSelect FLastSelForm = mfsNor;
  TSelectStatus FViewState = ssNorView;
  bool FFormChangeBool = false;
  bool FInSetMainView = false;
  int FWheelRest = 0;  // wheel turn not yet stepped (touchpads send small deltas)

  // The open tool dialogs; a dialog may also go by itself (delete on close).
  std::map<TSubFormType, QPointer<QWidget>> FToolDialogs;
  void FreeToolDialog(TSubFormType kind);

  // ---------------------------------------------------------------- controls
  QFrame* Top_Panel_Package = nullptr;
  QFrame* Top_Panel = nullptr;
  QFrame* Main_Panel = nullptr;
  QStackedLayout* FViewLayout = nullptr;
  QToolBar* ToolBar1 = nullptr;
  QToolBar* ToolBar2 = nullptr;
  QStatusBar* Main_StatusBar = nullptr;
  QLabel* FPanels[6] = {};
  QFrame* RgbColor_Panel = nullptr;
  TTimer* Timer1 = nullptr;
  QMenu* bgkColorPopupMenu = nullptr;
  QAction* mWhite = nullptr;
  QAction* mGray = nullptr;
  QAction* mBlack = nullptr;
  QAction* mUser = nullptr;
  QMenu* FMainMenu = nullptr;
};

}  // namespace viewer
