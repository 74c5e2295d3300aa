// The main window's three presentations and the floating control bar's place.
#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QStackedLayout>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include "VM_DM_Unit.h"
#include "VM_Main_Unit.h"
#include "VM_Navigation.h"
#include "VM_TopFullPath_Unit.h"

namespace viewer {

namespace {
void SetItem(const char* name, bool checked, bool enabled) {
  QAction* item = VM_DM->Item(QString::fromLatin1(name));
  item->setChecked(checked);
  item->setEnabled(enabled);
}

// Clears a flag when the scope ends, however it ends.
struct TFlagScope {
  bool& flag;
  explicit TFlagScope(bool& f) : flag(f) { flag = true; }
  ~TFlagScope() { flag = false; }
};
}  // namespace

void TVM_Main_Form::SetMainView(TMainFormSelect ASel) {
  // Pending events are processed below; a switch they ask for waits for this one to end.
  if (FInSetMainView) return;
  TFlagScope running(FInSetMainView);
  TFlagScope changing(FFormChangeBool);
  TVM_DM& dm = *VM_DM;
  if (ASel == mfsNor) EnsureBrowser();

  // 1.
  if (Vm_TopFullPath_Form && Vm_TopFullPath_Form->isVisible()) Vm_TopFullPath_Form->hide();
  dm.CutQuestion();
  if (dm.AutoViewing_Timer->Enabled()) dm.AutoViewing_Timer->SetEnabled(false);

  // 2.
  QWidget* view = ASel == mfsNor ? static_cast<QWidget*>(FNorView_Form) : FFullView_Form;
  switch (ASel) {
    case mfsNor:
      UseMainMenu(dm.VM_MainMenu1);
      if (VM_MenuBar_Form && VM_MenuBar_Form->isVisible()) VM_MenuBar_Form->hide();
      FLastSelForm = mfsNor;
      RgbColor_Panel->hide();
      FPanels[5]->clear();
      setWindowTitle(TVM_DM::_T(QStringLiteral("벰믹")));
      break;
    case mfsFull:
      FFullView_Form->ClearBitmap();
      UseMainMenu(dm.VM_MainMenu2);
      FLastSelForm = mfsFull;
      RgbColor_Panel->show();
      setWindowTitle(CaptionFor(dm.FOrijinal_FilePath));
      break;
    case mfsNoForm:
      SetItem("N158", true, false);
      SetItem("N157", false, true);
      SetItem("N159", false, true);
      FFullView_Form->ClearBitmap();
      if (!FViewFullForm) {
        FMainFormLeft = x();
        FStateBeforeFullScreen = windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
        FPendingPlace = frameGeometry().topLeft();
      }
      FViewFullForm = true;
      FFullView_Form->ClearBitmap();
      break;
  }

  // 3.
  if (ASel == mfsNoForm) {
    FViewState = ssFullView;
    ShowFullScreenView();
  } else {
    Top_Panel->show();
    // The window is on show again before the full-screen window goes, so that a window manager
    // has a window of ours to give the focus to.
    if (FViewFullForm) {
      FViewFullForm = false;
      ShowAfterFullScreen();
    }
    // The image view comes back from full screen into the panel, behind the browser if need be.
    if (FFullView_Form->isWindow()) EmbedView(FFullView_Form);
    EmbedView(view);
    FViewState = ssNorView;
    SetItem("N157", true, false);
    SetItem("N158", false, true);
    SetItem("N159", false, true);
  }

  // 4. The view comes to the front, then its tool bar.
  view->show();
  view->raise();
  ShowViewToolBar(ASel);

  // 5.
  TVM_MenuBar_Form* bar = VM_MenuBar_Form;
  if (ASel != mfsNor) {
    if (FApp_StartBool && !dm.FToolBar_Check_Op && bar) {
      bar->show();
      bar->SetOwnerWindow(FFullView_Form);
      SetMenuBarPosition_App(tstFast);
      FFullView_Form->setFocus();
      bar->setPageInfo(1);
      bar->RepaintSlider();
    }
  } else {
    if (FApp_StartBool && bar) bar->hide();
    FolderSearch_Path(fstOpen, dm.FOrijinal_FilePath);
    dm.SetFileFocus(dm.FOrijinal_FilePath);
    SelectionButtonStates();
  }

  // 6.
  switch (ASel) {
    case mfsNor:
      SetTopPanelVisible(QStringLiteral("mfsNor"));
      break;
    case mfsFull:
      SetTopPanelVisible(QStringLiteral("mfsFull"));
      break;
    case mfsNoForm:
      HideForFullScreen();
      break;
  }

  // 7. (At a start with a file, once the window is on screen: OpenStartFile.)
  if (FStartOpenPending) {
  } else if (QFileInfo(dm.FOrijinal_FilePath).isFile()) {
    dm.OpenImage(dm.FOrijinal_FilePath, nullptr, toOpen);
  } else {
    dm.SetBanerImage();
    BtnSteate(bsSetSelect, false);
  }

  // 8.
  FFullView_Form->SetDragType(dtDefault);
}

bool TVM_Main_Form::ImageOnShow() const {
  if (FSelectState == mfsNor && FViewState != ssFullView) return false;
  IVM_ImageView* view = VM_DM ? VM_DM->Views.ImageView : nullptr;
  return view && !view->Bitmap().Empty();
}

QString TVM_Main_Form::CaptionFor(const QString& path) {
  return TVM_DM::_T(QStringLiteral("벰믹")) + QStringLiteral(" - ") + QFileInfo(path).fileName();
}

void TVM_Main_Form::SetFileInfoPanels(const QString& path, int width, int height) {
  FPanels[0]->setText(QFileInfo(path).fileName());
  FPanels[1]->setText(TVM_DM::_T(QStringLiteral("이미지 크기:")) +
                      QStringLiteral("%1 x %2").arg(width).arg(height));
}

void TVM_Main_Form::ShowFileInfo() {
  // The browser's panels follow its selection.
  if (FSelectState == mfsNor && FViewState != ssFullView) return;
  if (!ImageOnShow()) {
    setWindowTitle(TVM_DM::_T(QStringLiteral("벰믹")));
    FPanels[0]->clear();
    FPanels[1]->clear();
    return;
  }
  const gr32::TBitmap32& picture = VM_DM->Views.ImageView->Bitmap();
  setWindowTitle(CaptionFor(VM_DM->FOrijinal_FilePath));
  SetFileInfoPanels(VM_DM->FOrijinal_FilePath, picture.Width(), picture.Height());
}

void TVM_Main_Form::EmbedView(QWidget* view) {
  if (view->isWindow()) {
    view->setWindowState(view->windowState() & ~Qt::WindowFullScreen);
    // Back to a plain child: a child with a window system window of its own makes its parents
    // and their children native as well, and under a window manager those windows then stack
    // and paint on their own.
    view->setAttribute(Qt::WA_NativeWindow, false);
    view->setParent(Main_Panel, Qt::Widget);
  }
  if (FViewLayout->indexOf(view) < 0) FViewLayout->addWidget(view);
  FViewLayout->setCurrentWidget(view);
}

void TVM_Main_Form::ShowFullScreenView() {
  // The monitor the window is on (most of it; the nearest when it is on none).
  QScreen* monitor = MonitorOf(frameGeometry());
  QWidget* view = FFullView_Form;
  if (!view->isWindow()) {
    FViewLayout->removeWidget(view);
    view->setParent(nullptr, Qt::Window | Qt::FramelessWindowHint);
  }
  if (monitor) {
    view->setScreen(monitor);
    view->setGeometry(monitor->geometry());
  }
  view->showFullScreen();
  view->raise();
  view->activateWindow();
}

void TVM_Main_Form::HideForFullScreen() {
  // Off every monitor while the image view covers one. The window is withdrawn rather than
  // moved away: a window manager keeps a maximised window in place and may move a window back
  // on screen by itself, and a withdrawn window keeps its place and state for the return.
  if (FInFirstShow)
    QTimer::singleShot(0, this, [this] {
      if (FViewFullForm) hide();
    });
  else
    hide();
}

void TVM_Main_Form::ShowAfterFullScreen() {
  // The state the window had before, at its own place.
  if (isHidden()) {
    setWindowState((windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen)) | FStateBeforeFullScreen);
    show();
    // Once on screen it goes back to its place (see eventFilter).
    FPlacePending = !FStateBeforeFullScreen;
  }
  raise();
  activateWindow();
}

void TVM_Main_Form::ShowViewToolBar(TMainFormSelect ASel) {
  FSelectState = ASel;
  switch (ASel) {
    case mfsNor:
      ToolBar2->hide();
      ToolBar1->show();
      FToolBar1_Width = ToolBar1->sizeHint().width();
      FFullView_Form->ClearBitmap();
      break;
    case mfsFull:
      ToolBar1->hide();
      ToolBar2->show();
      FToolBar2_Width = ToolBar2->sizeHint().width();
      if (FNorView_Form) FNorView_Form->ClearPreview();
      break;
    case mfsNoForm:
      break;
  }
  QCoreApplication::processEvents();
}

void TVM_Main_Form::SetTopPanelVisible(const QString& AState) {
  if (AState == QLatin1String("mfsNor"))
    Top_Panel_Package->show();
  else if (AState == QLatin1String("mfsFull"))
    Top_Panel_Package->setVisible(!VM_DM->FTopToolbarDisable_Op);
}

void TVM_Main_Form::SetTopPanelVisible(bool visible) { Top_Panel_Package->setVisible(visible); }

void TVM_Main_Form::SetViewing_Select() {
  TVM_DM& dm = *VM_DM;
  switch (dm.FImage_Viewing_Op) {
    case sstBigSize:
      dm.N78Click(nullptr);
      break;
    case sstNorSize:
      dm.N79Click(nullptr);
      break;
    case sstWidth:
      dm.N80Click(nullptr);
      break;
    case sstHeight:
      dm.N81Click(nullptr);
      break;
    case sstOrijinal:
      dm.N82Click(nullptr);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- control bar

void TVM_Main_Form::CalcMenuBarPosition() {
  FMenuBar_Left = 0;
  FMenuBar_Top = 0;
  TVM_MenuBar_Form* bar = VM_MenuBar_Form;
  // In full screen the window itself is withdrawn; the bar sits over the view.
  if (!bar || (!isVisible() && FViewState != ssFullView)) return;
  if (FViewState == ssFullView) {
    // Full screen: over the bottom of the image view, on its monitor.
    const QRect v = FFullView_Form->geometry();
    FMenuBar_Left = v.left() + (v.width() - bar->width()) / 2;
    FMenuBar_Top = v.top() + v.height() - bar->height() - 20;
  } else if (FSelectState == mfsNor) {
    if (bar->isVisible()) bar->hide();
  } else {
    const int x = (FFullView_Form->width() - bar->width()) / 2;
    const int y = FFullView_Form->height() - bar->height() + 50;
    const QPoint p = centralWidget()->mapToGlobal(QPoint(x, y));
    FMenuBar_Left = p.x();
    FMenuBar_Top = p.y();
  }
}

void TVM_Main_Form::SetMenuBarPosition() { CalcMenuBarPosition(); }

void TVM_Main_Form::SetMenuBarPosition_App(TToolBarSpeedType Atype) {
  if (Atype != tstFast) return;
  TVM_MenuBar_Form* bar = VM_MenuBar_Form;
  if (!bar) return;
  if (FSelectState == mfsNor && FViewState != ssFullView) {
    bar->hide();
    return;
  }
  if (!bar->isVisible()) return;
  CalcMenuBarPosition();
  TVM_DM::MakeRoundForm(bar->width(), bar->height(), bar, true);
  bar->move(FMenuBar_Left, FMenuBar_Top);
  bar->update();
}

}  // namespace viewer
