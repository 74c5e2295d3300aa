#include "VM_Main_Unit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

#include "KeyRouter.h"
#include "VM_DM_Unit.h"
#include "win/WindowLock.h"

namespace viewer {

TVM_Main_Form* VM_Main_Form = nullptr;

TVM_Main_Form::TVM_Main_Form(QWidget* parent) : QMainWindow(parent) {
  VM_Main_Form = this;
  setObjectName(QStringLiteral("VM_Main_Form"));
  FClassLock = std::make_unique<win::TWindowClassLock>(QStringLiteral("TVM_Main_Form"));
  setWindowTitle(QStringLiteral("벰믹"));
  Main_Panel = new QWidget(this);
  Main_Panel->setObjectName(QStringLiteral("Main_Panel"));
  setCentralWidget(Main_Panel);
  Main_StatusBar = new QStatusBar(this);
  Main_StatusBar->setObjectName(QStringLiteral("Main_StatusBar"));
  setStatusBar(Main_StatusBar);
  setMinimumSize(800, 400);
  resize(931, 604);

  VM_DM->TranslateComponent(this);
  setFont(QApplication::font("QMenu"));
  TKeyRouter::Instance().SetPopupMenu(this, VM_DM->Main_ShortPopup);
  SetMainView(mfsNor);
}

TVM_Main_Form::~TVM_Main_Form() {
  // The menus belong to the controller; the bar only shows them.
  menuBar()->clear();
  if (VM_Main_Form == this) VM_Main_Form = nullptr;
}

void TVM_Main_Form::UseMainMenu(QMenu* menu) {
  // One menu bar for the whole run: a second one would delete the first with its menus.
  FMainMenu = menu;
  menuBar()->clear();
  for (QAction* top : menu->actions()) menuBar()->addAction(top);
  TKeyRouter::Instance().SetMainMenu(this, menu);
}

void TVM_Main_Form::SetMainView(TMainFormSelect ASel) {
  FFormChangeBool = true;
  QAction* large = VM_DM->Item(QStringLiteral("N157"));
  QAction* full = VM_DM->Item(QStringLiteral("N158"));
  QAction* slide = VM_DM->Item(QStringLiteral("N159"));
  switch (ASel) {
    case mfsNor:
      UseMainMenu(VM_DM->VM_MainMenu1);
      FLastSelForm = mfsNor;
      setWindowTitle(VM_DM->_T("벰믹"));
      break;
    case mfsFull:
      UseMainMenu(VM_DM->VM_MainMenu2);
      FLastSelForm = mfsFull;
      setWindowTitle(VM_DM->_T("벰믹") + QStringLiteral(" - ") + VM_DM->FOrijinal_FilePath);
      break;
    case mfsNoForm:
      full->setChecked(true);
      full->setEnabled(false);
      large->setChecked(false);
      large->setEnabled(true);
      slide->setChecked(false);
      slide->setEnabled(true);
      break;
  }
  if (ASel == mfsNoForm) {
    FViewState = ssFullView;
  } else {
    FViewState = ssNorView;
    large->setChecked(true);
    large->setEnabled(false);
    full->setChecked(false);
    full->setEnabled(true);
    slide->setChecked(false);
    slide->setEnabled(true);
  }
  FSelectState = ASel;
  FFormChangeBool = false;
}

void TVM_Main_Form::SetStayOnTop(bool on) {
  if (bool(windowFlags() & Qt::WindowStaysOnTopHint) == on) return;
  const QRect bounds = geometry();
  const bool shown = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, on);  // hides the window while its flags change
  setGeometry(bounds);
  if (shown) show();
}

void TVM_Main_Form::closeEvent(QCloseEvent* event) {
  // The window manager closes the window (Alt+F4 never reaches the program): the same as
  // the exit commands.
  event->accept();
  QCoreApplication::quit();
}

}  // namespace viewer
