// The main window: creation, its controls, the first show, closing and the window events.
// The presentations are in VM_Main_Unit_Views.cpp, the buttons and dialogs in
// VM_Main_Unit_Commands.cpp.
#include "VM_Main_Unit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStackedLayout>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <cerrno>
#include <cstring>
#include <optional>

#include "KeyRouter.h"
#include "VM_Application.h"
#include "VM_DM_Image.h"
#include "VM_DM_Unit.h"
#include "VM_FocusReturn.h"
#include "VM_Navigation.h"
#include "VclTimer.h"
#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"
#include "shell/ShellListView.h"
#include "win/WindowLock.h"

namespace viewer {

TVM_Main_Form* VM_Main_Form = nullptr;

namespace {
std::optional<QString>& ParamOverride() {
  static std::optional<QString> value;
  return value;
}

// The error for a file on the command line that is not a plain file: the system's reason when
// it cannot be opened (it has gone, or lies in a folder the user may not enter), as the file
// streams give it; otherwise that it is no picture.
std::exception_ptr NotAFile(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return std::make_exception_ptr(
        rtl::EFOpenError("Cannot open file \"" + path.toStdString() + "\". " + std::strerror(errno)));
  ::close(fd);
  try {
    image::RaiseUnreadable(path);
  } catch (...) {
    return std::current_exception();
  }
}

// A window that has not come on screen by then is not waited for.
constexpr int kOnScreenWaitMs = 1500;

// Two names of one file (neither is a name of nothing).
bool SameFile(const QString& a, const QString& b) {
  struct stat x;
  struct stat y;
  return ::stat(QFile::encodeName(a).constData(), &x) == 0 &&
         ::stat(QFile::encodeName(b).constData(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// A path from the command line, absolute (from the folder the program was started in) and
// without "." or "..". The text alone is cleaned only where it still names the same file: after
// a link to a folder ".." leads where the link points, so the folder is then the one the system
// finds.
QString CommandLinePath(const QString& typed) {
  if (typed.isEmpty()) return typed;
  const QString absolute =
      QDir::isAbsolutePath(typed) ? typed : QDir::currentPath() + QLatin1Char('/') + typed;
  const QString clean = QDir::cleanPath(absolute);
  if (clean == absolute || SameFile(absolute, clean)) return clean;
  if (QFileInfo(absolute).isDir()) return QFileInfo(absolute).canonicalFilePath();
  const QString folder = QFileInfo(QFileInfo(absolute).path()).canonicalFilePath();
  return folder.isEmpty() ? clean : folder + QLatin1Char('/') + QFileInfo(absolute).fileName();
}

// The command line names a file (one that may not exist), not a folder or nothing.
bool StartsWithFile() {
  const QString a = TVM_Main_Form::ParamStr1();
  return !a.isEmpty() && a.compare(QLatin1String("SetupInit"), Qt::CaseInsensitive) != 0 &&
         a.compare(QLatin1String("Admininit"), Qt::CaseInsensitive) != 0 && !QFileInfo(a).isDir();
}
}  // namespace

QString TVM_Main_Form::ParamStr1() {
  if (ParamOverride()) return *ParamOverride();
  return QCoreApplication::arguments().value(1);
}

void TVM_Main_Form::SetParamStr1(const QString* value) {
  if (value)
    ParamOverride() = *value;
  else
    ParamOverride().reset();
}

QScreen* TVM_Main_Form::MonitorOf(const QRect& rect) {
  QScreen* best = nullptr;
  qint64 bestArea = 0;
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect common = s->geometry().intersected(rect);
    const qint64 area = qint64(common.width()) * common.height();
    if (!common.isEmpty() && area > bestArea) {
      best = s;
      bestArea = area;
    }
  }
  if (best) return best;
  // Nowhere on a monitor: the one nearest to the rectangle's top-left corner.
  qint64 bestDistance = -1;
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect g = s->geometry();
    const qint64 dx = rect.left() < g.left() ? g.left() - rect.left() : qMax(0, rect.left() - g.right());
    const qint64 dy = rect.top() < g.top() ? g.top() - rect.top() : qMax(0, rect.top() - g.bottom());
    const qint64 d = dx * dx + dy * dy;
    if (bestDistance < 0 || d < bestDistance) {
      best = s;
      bestDistance = d;
    }
  }
  return best ? best : QGuiApplication::primaryScreen();
}

// ---------------------------------------------------------------- creation

TVM_Main_Form::TVM_Main_Form(QWidget* parent) : QMainWindow(parent) {
  VM_Main_Form = this;
  setObjectName(QStringLiteral("TVM_Main_Form"));
  // Taken beside the start: the first picture does not wait for the disk.
  FClassLock = std::make_unique<win::TWindowClassLock>(QStringLiteral("TVM_Main_Form"), true);
  setWindowTitle(QStringLiteral("벰믹"));
  BuildControls();
  setMinimumSize(800, 400);
  resize(931, 604);
  // Topmost from the first show on: changing the flag of a shown window re-creates it.
  if (VM_DM->FalwaysTop_Op) setWindowFlag(Qt::WindowStaysOnTopHint, true);

  // 1. Translation and the menu font.
  VM_DM->TranslateComponent(this);
  setFont(QApplication::font("QMenu"));
  FitToolButtons();
  TKeyRouter::Instance().SetPopupMenu(this, VM_DM->Main_ShortPopup);
  UseMainMenu(VM_DM->VM_MainMenu1);

  // 2. The views (the dialogs come with their own units). Started with a file, the picture
  //    does not wait for the browser: it is made once the picture is on screen.
  FWaitingForPicture = StartsWithFile();
  if (!FWaitingForPicture) EnsureBrowser();
  FFullView_Form = new TVM_FullView_Form(Main_Panel);
  // The views lie on top of each other: each one paints its whole area, so nothing of the
  // one behind shows through.
  FFullView_Form->setAutoFillBackground(true);
  FViewLayout->addWidget(FFullView_Form);
  if (FNorView_Form) FViewLayout->setCurrentWidget(FNorView_Form);
  // The caption and the status bar follow the picture on show whenever its size changes
  // (turned, cropped, undone, pasted or cleared).
  FFullView_Form->Custom_Image_Main->OnBitmapResize = [this](gr32::TCustomImage32*) {
    Guarded([this] { ShowFileInfo(); });
  };
  FMainFormLeft = 0;
  // The wheel over the image view and the control bar steps through the images.
  qApp->installEventFilter(this);
  // A dialog or tool window that closes gives the keyboard back to the control that had it.
  InstallFocusReturn();

  // The first show's bounds (its step 1), set before the window is first made.
  ApplyStoredBounds();

  // 3. The background item of the image view's colour.
  switch (VM_DM->FBGcolor_Op) {
    case 0xFFFFFF:
      CheckBackgroundItem(mWhite);
      break;
    case 0x808080:
      CheckBackgroundItem(mGray);
      break;
    case 0:
      CheckBackgroundItem(mBlack);
      break;
    default:
      CheckBackgroundItem(mUser);
  }
}

TVM_Main_Form::~TVM_Main_Form() {
  qApp->removeEventFilter(this);
  while (!FToolDialogs.empty()) FreeToolDialog(FToolDialogs.begin()->first);
  // The image view may be a window of its own (full screen). Deleting it as a window and the
  // browser after it left Qt's focus chain pointing into freed memory: bring it home first.
  if (FFullView_Form && FFullView_Form->isWindow()) EmbedView(FFullView_Form);
  delete FFullView_Form;
  delete FNorView_Form;
  // The menus belong to the controller; the bar only shows them.
  menuBar()->clear();
  if (VM_Main_Form == this) VM_Main_Form = nullptr;
}

void TVM_Main_Form::BuildControls() {
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("Main_Client"));
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  Top_Panel_Package = new QFrame(central);
  Top_Panel_Package->setObjectName(QStringLiteral("Top_Panel_Package"));
  Top_Panel_Package->setFixedHeight(71);
  auto* packageLayout = new QVBoxLayout(Top_Panel_Package);
  packageLayout->setContentsMargins(0, 0, 0, 1);
  packageLayout->setSpacing(0);
  Top_Panel = new QFrame(Top_Panel_Package);
  Top_Panel->setObjectName(QStringLiteral("Top_Panel"));
  Top_Panel->setFixedHeight(70);
  auto* barLayout = new QHBoxLayout(Top_Panel);
  barLayout->setContentsMargins(0, 0, 0, 0);
  barLayout->setSpacing(0);
  packageLayout->addWidget(Top_Panel);
  column->addWidget(Top_Panel_Package);

  Main_Panel = new QFrame(central);
  Main_Panel->setObjectName(QStringLiteral("Main_Panel"));
  // Both views stay in the panel, the current one in front: the list behind the image view
  // can still take the focus, as some commands expect.
  FViewLayout = new QStackedLayout(Main_Panel);
  FViewLayout->setStackingMode(QStackedLayout::StackAll);
  FViewLayout->setContentsMargins(0, 0, 0, 0);
  column->addWidget(Main_Panel, 1);
  setCentralWidget(central);

  BuildToolBars();
  barLayout->addWidget(ToolBar1);
  barLayout->addWidget(ToolBar2);
  ToolBar2->hide();
  BuildStatusBar();
  BuildBackgroundMenu();

  Timer1 = new TTimer(this, 200, false);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->OnTimer = [this](TTimer*) { Timer1Timer(); };
}

void TVM_Main_Form::BuildStatusBar() {
  Main_StatusBar = new QStatusBar(this);
  Main_StatusBar->setObjectName(QStringLiteral("Main_StatusBar"));
  Main_StatusBar->setSizeGripEnabled(true);
  static constexpr int kWidths[6] = {280, 150, 150, 100, 55, 100};
  for (int i = 0; i < 6; ++i) {
    auto* panel = new QLabel(Main_StatusBar);
    panel->setObjectName(QStringLiteral("Main_StatusBar_Panel%1").arg(i));
    // At least its width; a longer text widens the panel instead of being cut.
    panel->setMinimumWidth(kWidths[i]);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Sunken);
    // The texts are file names and numbers, never catalogue entries.
    panel->setProperty("vmNoTranslate", true);
    Main_StatusBar->addWidget(panel);
    FPanels[i] = panel;
  }
  // The colour under the pointer, over the fifth panel.
  RgbColor_Panel = new QFrame(FPanels[4]);
  RgbColor_Panel->setObjectName(QStringLiteral("RgbColor_Panel"));
  RgbColor_Panel->setFixedSize(50, 14);
  RgbColor_Panel->setAutoFillBackground(true);
  auto* swatch = new QHBoxLayout(FPanels[4]);
  swatch->setContentsMargins(0, 0, 0, 0);
  swatch->addWidget(RgbColor_Panel, 0, Qt::AlignCenter);
  RgbColor_Panel->hide();
  setStatusBar(Main_StatusBar);
}

QLabel* TVM_Main_Form::StatusPanel(int index) const {
  if (index < 0 || index >= 6) return nullptr;
  return FPanels[index];
}

void TVM_Main_Form::UseMainMenu(QMenu* menu) {
  // One menu bar for the whole run: a second one would delete the first with its menus.
  FMainMenu = menu;
  menuBar()->clear();
  for (QAction* top : menu->actions()) menuBar()->addAction(top);
  TKeyRouter::Instance().SetMainMenu(this, menu);
}

// ---------------------------------------------------------------- first show

void TVM_Main_Form::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (FApp_StartBool) return;
  FInFirstShow = true;
  FormShow();
  FInFirstShow = false;
}

void TVM_Main_Form::FormShow() {
  // 1. The bounds were set before the window was first made (the constructor).
  // Each step on its own: a file on the command line that cannot be read must not keep the
  // list settings from being applied.
  Guarded([this] {
    // 2. The command line.
    const QString a = ParamStr1();
    if (a.isEmpty() || a.compare(QLatin1String("SetupInit"), Qt::CaseInsensitive) == 0 ||
        a.compare(QLatin1String("Admininit"), Qt::CaseInsensitive) == 0) {
      SetMainView(mfsNor);
      BrowseStartFolder();
    } else if (QFileInfo(a).isDir()) {
      // A folder: the browser opens there for this run.
      VM_DM->FFolderSearch_StartPath =
          QString::fromStdString(rtl::IncludeTrailingPathDelimiter(CommandLinePath(a).toStdString()));
      SetMainView(mfsNor);
      BrowseStartFolder();
    } else {
      // The one path every later use sees (the list, the steps, the title, the path strip,
      // the stored folder), whatever form it was typed in.
      VM_DM->FOrijinal_FilePath = CommandLinePath(a);
      // The window comes on screen with its title, tool bar and empty view; the file is read
      // once it is there (OpenStartFile).
      FStartOpenPending = true;
      SetMainView(VM_DM->FInitView_Op == voFullSize ? mfsNoForm : mfsFull);
      // The empty view has the background the picture will have.
      if (IVM_ImageView* view = VM_DM->Views.ImageView) view->SetBackgroundColor(VM_DM->FBGcolor_Op);
      activateWindow();
      FFullView_Form->setFocus();
      // The window is not on screen yet, and a window manager gives the keys to a window only
      // once it is: the picture's window asks for them again then.
      FFocusViewOnExpose = true;
    }
  });
  // 3. to 7. The list's style, sort, filters and background come with the browser.
  if (FNorView_Form) ApplyBrowserSettings();
  // 8. Topmost (set before the first show; see the constructor).
  if (VM_DM->FalwaysTop_Op) SetStayOnTop(true);
  // 9. (With a file to read, its tick counts from the picture: OpenStartFile.)
  if (!FStartOpenPending) Timer1->SetEnabled(true);
  FApp_StartBool = true;
}

void TVM_Main_Form::OpenStartFile() {
  std::exception_ptr failed;
  if (FStartOpenPending) {
    // The picture's window (this one, or the image view's own in full screen) is on screen and
    // painted before the file is read; the read pumps events, so the window stays alive and Esc
    // ends it.
    WaitUntilOnScreen(FFullView_Form->window());
    TVM_DM& dm = *VM_DM;
    const QString a = dm.FOrijinal_FilePath;
    try {
      // 7. of the switch to the image view.
      if (QFileInfo(a).isFile()) {
        dm.OpenImage(a, nullptr, toOpen);
      } else {
        dm.SetBanerImage();
        BtnSteate(bsSetSelect, false);
      }
    } catch (...) {
      failed = std::current_exception();
    }
    // Until here the view's paints are of the empty view (the read repaints the window).
    FStartOpenPending = false;
    if (!failed && !QFileInfo(a).isFile()) failed = NotAFile(a);
    // The folder's list for the steps, also when the file could not be shown: the next step
    // goes on past it.
    Guarded([&] { FolderSearch_Path(fstOpen, a); });
    if (failed) {
      // Nothing on show under the file's name.
      FFullView_Form->SetDragType(dtDefault);
      SetToolButton(true);
      ShowFileInfo();
    }
    Timer1->SetEnabled(true);
  }
  // A picture that is never painted (the window minimised at once) does not hold the rest back.
  if (FWaitingForPicture) QTimer::singleShot(2000, this, [this] { PictureShown(); });
  if (failed) std::rethrow_exception(failed);
}

void TVM_Main_Form::WaitUntilOnScreen(QWidget* window) {
  QWindow* handle = window ? window->windowHandle() : nullptr;
  if (!handle || !window->isVisible() || handle->isExposed()) return;
  // The user's input waits for the read, which takes it then (Esc ends the read).
  QEventLoop loop;
  struct TExposeWatch : QObject {
    QWindow* Window;
    QEventLoop* Loop;
    TExposeWatch(QWindow* w, QEventLoop* l) : Window(w), Loop(l) {}
    // The expose is painted before the loop ends.
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (watched == Window && event->type() == QEvent::Expose && Window->isExposed()) Loop->quit();
      return false;
    }
  } watch(handle, &loop);
  handle->installEventFilter(&watch);
  // A window that never comes (minimised, on another desktop) does not hold the picture back.
  QTimer::singleShot(kOnScreenWaitMs, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  handle->removeEventFilter(&watch);
}

void TVM_Main_Form::ApplyBrowserSettings() {
  Guarded([this] { ApplyListStyleAndSort(); });
  Guarded([this] {
    // 6. The list's filters.
    QAction* onlyImage = VM_DM->Item(QStringLiteral("N132"));
    onlyImage->setChecked(VM_DM->FOnlyImage_Op);
    VM_DM->N132Click(onlyImage);
    QAction* hidden = VM_DM->Item(QStringLiteral("N131"));
    hidden->setChecked(VM_DM->FHideFIle_Op);
    VM_DM->N131Click(hidden);
  });
  Guarded([this] {
    // 7. The list's background.
    switch (VM_DM->FBGcolorUser_Op) {
      case slbcWhite:
        FNorView_Form->Image8Click();
        break;
      case slbcBlack:
        FNorView_Form->Image10Click();
        break;
      case slbcGray:
        FNorView_Form->Image9Click();
        break;
      case slbcCustom:
        FNorView_Form->SetShellListBackColor(slbcCustom, false);
        break;
    }
  });
}

void TVM_Main_Form::AfterFirstPicture(std::function<void()> work) {
  if (FWaitingForPicture)
    FAfterPicture.push_back(std::move(work));
  else
    Guarded(work);
}

void TVM_Main_Form::PictureShown() {
  if (!FWaitingForPicture) return;
  FWaitingForPicture = false;
  Guarded([this] { EnsureBrowser(); });
  std::vector<std::function<void()>> work;
  work.swap(FAfterPicture);
  for (const auto& w : work) Guarded(w);
}

void TVM_Main_Form::EnsureBrowser() {
  if (FNorView_Form) return;
  // What the browser's settings write reaches the settings file in one write.
  win::TRegistryBatch settings;
  FNorView_Form = new TVM_NorView_Form(Main_Panel);
  FNorView_Form->setAutoFillBackground(true);
  // Behind the image view, which stays in front.
  FViewLayout->addWidget(FNorView_Form);
  // A folder the user may not read is told, as a file that cannot be opened is; once the
  // list shows it, so that the box does not stand over a half-made change.
  connect(FNorView_Form->ShellList, &shell::ShellListView::folderUnreadable, this,
          [](const QString& folder, const QString& reason) {
            QTimer::singleShot(0, qApp, [folder, reason] {
              ShowException(std::make_exception_ptr(rtl::EFOpenError(
                  "Cannot open file \"" + folder.toStdString() + "\". " + reason.toStdString())));
            });
          });
  if (FApp_StartBool) {
    // Made after the first show: it gets what that show would have given it. Its own first
    // show points it at the start folder (and gives its list the focus, which the control
    // that has it keeps); then it follows the file on show.
    const QPointer<QWidget> focus = focusWidget();
    if (Main_Panel->isVisible()) FNorView_Form->show();
    if (FFullView_Form) FFullView_Form->raise();
    if (focus && focus != focusWidget()) focus->setFocus(Qt::OtherFocusReason);
    ApplyBrowserSettings();
    const QString file = VM_DM->FOrijinal_FilePath;
    Guarded([&] {
      FolderSearch_Path(fstOpen, file);
      VM_DM->SetFileFocus(file);
    });
  }
  Guarded([&] { settings.Commit(); });
}

void TVM_Main_Form::ApplyStoredBounds() {
  // A maximised window gets the bounds too, as the place it returns to: without them it would
  // return to the corner where it was made, with its title bar off the monitor.
  PlaceAtStoredBounds();
  FStartBounds = QRect(pos(), size());
  if (VM_DM->FFormMaxImiz) {
    setWindowState(windowState() | Qt::WindowMaximized);
    FStartedMaximised = true;
  }
}

void TVM_Main_Form::PlaceAtStoredBounds() {
  const TSetFormInfo info = VM_DM->FMainFormInfo;
  const int w = info.width != 0 ? info.width : 931;
  const int h = info.Height != 0 ? info.Height : 604;
  resize(w, h);
  // The monitor the window will be on: where the stored coordinates put it.
  const QRect planned(info.Left != 0 ? info.Left : frameGeometry().left(),
                      info.top != 0 ? info.top : frameGeometry().top(), width(), height());
  const QRect monitor = MonitorOf(planned)->geometry();
  int top = info.top != 0 ? info.top : monitor.top() + (monitor.height() - height()) / 2;
  int left = info.Left != 0 ? info.Left : monitor.left() + (monitor.width() - width()) / 2;
  bool centred = info.top == 0 && info.Left == 0;
  // Bounds stored on a monitor that is gone: centred on the primary one.
  bool onScreen = false;
  for (QScreen* s : QGuiApplication::screens())
    if (s->geometry().intersects(QRect(left, top, width(), height()))) onScreen = true;
  if (!onScreen && QGuiApplication::primaryScreen()) {
    const QRect p = QGuiApplication::primaryScreen()->geometry();
    left = p.left() + (p.width() - width()) / 2;
    top = p.top() + (p.height() - height()) / 2;
    centred = true;
  }
  // Set before the window is first made, so that the window manager places it there itself:
  // a window moved once it is mapped lands where the race with that placement leaves it. A
  // centred window is placed by its inside (the window's own size is centred); stored bounds
  // are the frame's place, as they were stored, and so is a Left below 0, which becomes 0.
  if (left < 0) {
    left = 0;
    centred = false;
  }
  if (centred)
    setGeometry(left, top, width(), height());
  else
    move(left, top);
}

void TVM_Main_Form::BrowseStartFolder() {
  EnsureBrowser();
  FolderSearch_Path(fstInit, VM_DM->FFolderSearch_StartPath);
  FNorView_Form->SelectFirstItem();
  if (!FNorView_Form->SelectedPaths().isEmpty()) SelectionButtonStates();
}

void TVM_Main_Form::ApplyListStyleAndSort() {
  TVM_DM& dm = *VM_DM;
  auto read = [](const char* name) {
    return TVM_DM::SetRegIntRead(win::HKEY_CURRENT_USER, kVemmixKey, QString::fromLatin1(name));
  };
  // 3. List style.
  TViewStyleType style = vstIcon;
  if (dm.FLastViewStyleBool_Op) {
    if (TVM_DM::ViewStyleFromCode(read("lastviewstyle"), style)) dm.SetLastViewStyle_Op(style);
    dm.SetFileListView_Op(dm.FLastViewStyle_Op);
  } else if (TVM_DM::ViewStyleFromCode(read("shelllistviewstyle"), style)) {
    dm.SetFileListView_Op(style);
  }
  // 4. Sort key.
  TShellListSortType key = slstName;
  if (dm.FLastSortStyleBool_Op) {
    if (EnumFromOrdinal(read("lastsortstyle"), key)) dm.SetLastSortStyle_Op(key);
    dm.SetSortStyle_Op(dm.FLastSortStyle_Op);
  } else if (EnumFromOrdinal(read("shelllistsortstyle"), key)) {
    dm.SetSortStyle_Op(key);
  }
  // 5. Sort direction.
  dm.SetSortSequence_Op(read(dm.FLastSortSequenceBool_Op ? "LastSortSequence" : "SortSequence"));
}

void TVM_Main_Form::Timer1Timer() {
  Timer1->SetEnabled(false);
  // The "toolbar" option keeps the bar hidden.
  if (VM_MenuBar_Form && !VM_DM->FToolBar_Check_Op) {
    VM_MenuBar_Form->show();
    // Owned by the image's window, so that a window manager keeps it above that window.
    VM_MenuBar_Form->SetOwnerWindow(FFullView_Form);
  }
  SetMenuBarPosition_App(tstFast);
  QCoreApplication::processEvents();
}

// ---------------------------------------------------------------- closing

void TVM_Main_Form::FormClose() {
  TVM_DM& dm = *VM_DM;
  // The place of the frame and the size inside it, as the first show applies them; a
  // maximised window keeps the place it returns to (withdrawn for full screen, it keeps both).
  QRect bounds(frameGeometry().topLeft(), size());
  if (isMaximized() || isFullScreen()) {
    // Maximised before it was first shown, the window returns to the place it was given then
    // (its frame was not known yet); maximised later, to where it was before.
    const QRect normal = normalGeometry();
    const QPoint frame = geometry().topLeft() - frameGeometry().topLeft();
    if (FStartedMaximised)
      bounds = FStartBounds;
    else if (normal.isValid())
      bounds = QRect(normal.topLeft() - frame, normal.size());
  }
  TSetFormInfo info;
  info.Left = bounds.left();
  info.top = bounds.top();
  info.width = bounds.width();
  info.Height = bounds.height();
  dm.SetMainFormInfo(info);
  dm.SetFormMaxImize(isMaximized());
  // A browser never made has not changed its list's style, sort or folder in this run.
  if (!FNorView_Form) return;
  if (dm.FLastViewStyleBool_Op) dm.SetLastViewStyle_Op(dm.FFileListView_Op);
  if (dm.FLastSortStyleBool_Op) dm.SetLastSortStyle_Op(dm.FSortStyle_Op);
  if (dm.FLastSortSequenceBool_Op) dm.SetLastSortSequence_Op(dm.FSortSequence_Op);
  // A list that shows no folder leaves the stored start folder alone.
  const QString folder =
      QString::fromStdString(rtl::ExtractFilePath(FNorView_Form->ListPath().toStdString()));
  if (!folder.isEmpty()) dm.SetFolderSerach_StartPath(folder);
}

void TVM_Main_Form::closeEvent(QCloseEvent* event) {
  // The window manager closes the window: the same as the exit commands. The settings are
  // stored when the program ends (ShutdownViewer), whichever way it ends.
  event->accept();
  QCoreApplication::quit();
}

void TVM_Main_Form::SetStayOnTop(bool on) {
  if (bool(windowFlags() & Qt::WindowStaysOnTopHint) == on) return;
  const QRect bounds = geometry();
  const bool shown = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, on);  // hides the window while its flags change
  setGeometry(bounds);
  if (shown) show();
}

// ---------------------------------------------------------------- window events

void TVM_Main_Form::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (!FApp_StartBool) return;
  CalcMenuBarPosition();
  SetMenuBarPosition_App(tstFast);
}

void TVM_Main_Form::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  // Owned windows do not follow their owner: only the position is recomputed.
  if (FApp_StartBool && (FSelectState != mfsNor || FViewState == ssFullView)) CalcMenuBarPosition();
}

void TVM_Main_Form::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && !(windowState() & Qt::WindowMaximized))
    FStartedMaximised = false;
  if (event->type() == QEvent::WindowStateChange)
    WindowStateChanged(static_cast<QWindowStateChangeEvent*>(event)->oldState());
}

void TVM_Main_Form::WindowStateChanged(Qt::WindowStates old) {
  if (!FApp_StartBool || FSelectState == mfsNor) return;
  TVM_MenuBar_Form* bar = VM_MenuBar_Form;
  const bool barWanted = bar && !VM_DM->FToolBar_Check_Op;
  if (windowState() & Qt::WindowMinimized) {
    // The bar goes with the window.
    if (bar) bar->hide();
  } else if (windowState() & Qt::WindowMaximized) {
    if (barWanted) bar->show();
    SetMenuBarPosition_App(tstFast);
  } else if (old & (Qt::WindowMinimized | Qt::WindowMaximized)) {
    QCoreApplication::processEvents();
    QPointer<TVM_Main_Form> self(this);
    QTimer::singleShot(200, this, [self, barWanted] {
      Guarded([&] {
        if (!self) return;
        if (barWanted && VM_MenuBar_Form) VM_MenuBar_Form->show();
        self->SetMenuBarPosition_App(tstFast);
        if (VM_MenuBar_Form) VM_MenuBar_Form->RepaintSlider();
      });
    });
  }
  if (FFullView_Form->isVisible()) FFullView_Form->setFocus();
}

void TVM_Main_Form::FocusImageViewIfShown() {
  if ((FSelectState == mfsNor && FViewState != ssFullView) || !FFullView_Form->isVisible()) return;
  QWidget* window = FFullView_Form->window();
  QWidget* focus = window->focusWidget();
  // Only the picture takes the keys here; the browser's list behind it must not keep them.
  if (focus && (focus == FFullView_Form || FFullView_Form->isAncestorOf(focus))) return;
  FFullView_Form->setFocus();
}

bool TVM_Main_Form::FormMouseWheel(int delta) {
  if (FSelectState == mfsNor && FViewState != ssFullView) return false;
  // One image per notch; touchpads send many small turns that add up to one.
  FWheelRest += delta;
  while (FWheelRest <= -120) {
    FWheelRest += 120;
    VM_DM->NextImage_ShortCutClick(nullptr);
  }
  while (FWheelRest >= 120) {
    FWheelRest -= 120;
    VM_DM->PreImage_ShortCutClick(nullptr);
  }
  return true;
}

void TVM_Main_Form::wheelEvent(QWheelEvent* event) {
  bool handled = false;
  Guarded([&] { handled = FormMouseWheel(event->angleDelta().y()); });
  if (handled)
    event->accept();
  else
    QMainWindow::wheelEvent(event);
}

bool TVM_Main_Form::eventFilter(QObject* watched, QEvent* event) {
  if (FPlacePending && event->type() == QEvent::Expose && windowHandle() &&
      watched == static_cast<QObject*>(windowHandle()) && windowHandle()->isExposed()) {
    FPlacePending = false;
    if (frameGeometry().topLeft() != FPendingPlace) move(FPendingPlace);
  }
  if (FFullView_Form && (event->type() == QEvent::Expose || event->type() == QEvent::WindowActivate)) {
    QWidget* window = FFullView_Form->window();
    if (event->type() == QEvent::WindowActivate && watched == window) {
      FocusImageViewIfShown();
    } else if (FFocusViewOnExpose && event->type() == QEvent::Expose && window->windowHandle() &&
               watched == static_cast<QObject*>(window->windowHandle()) &&
               window->windowHandle()->isExposed()) {
      FFocusViewOnExpose = false;
      window->activateWindow();
      FocusImageViewIfShown();
    }
  }
  if (event->type() == QEvent::Wheel && watched->isWidgetType()) {
    auto* w = static_cast<QWidget*>(watched);
    const bool overView = FFullView_Form && (w == FFullView_Form || FFullView_Form->isAncestorOf(w));
    const bool overBar = VM_MenuBar_Form && (w == VM_MenuBar_Form || VM_MenuBar_Form->isAncestorOf(w));
    if (overView || overBar) {
      bool handled = false;
      const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
      Guarded([&] { handled = FormMouseWheel(delta); });
      if (handled) return true;
    }
  }
  if (watched == ToolBar2 && event->type() == QEvent::Paint) Guarded([this] { RefreshUndoRedo(); });
  if (FWaitingForPicture && !FStartOpenPending && event->type() == QEvent::Paint && FFullView_Form &&
      watched == FFullView_Form->Custom_Image_Main)
    // The picture is being painted: the rest is made once it is on screen.
    QTimer::singleShot(0, this, [this] { PictureShown(); });
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace viewer
