#include "VM_NewFolder_Unit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "VM_Application.h"
#include "VM_BrowserHost.h"
#include "VM_DM_Unit.h"
#include "VM_DialogPlacement.h"
#include "VM_NorView_Unit.h"
#include "shell/ShellListView.h"
#include "shell/ShellObject.h"

namespace viewer {

TVM_NewFolder_Form* VM_NewFolder_Form = nullptr;

TVM_NewFolder_Form::TVM_NewFolder_Form(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint) {
  VM_NewFolder_Form = this;
  setObjectName(QStringLiteral("VM_NewFolder_Form"));
  setWindowTitle(QStringLiteral("새폴더 생성"));
  setModal(false);
  setFixedSize(264, 104);
  Label1 = new QLabel(QStringLiteral("생성할 폴더 이름을 입력하세요."), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(10, 10, 244, 18);
  // The name offered is in the language of the interface, like the list's own new folders.
  FolderName_edit = new QLineEdit(TVM_DM::_T("새폴더"), this);
  FolderName_edit->setObjectName(QStringLiteral("FolderName_edit"));
  FolderName_edit->setGeometry(10, 32, 244, 24);
  Ok_Btn = new QPushButton(QStringLiteral("확인"), this);
  Ok_Btn->setObjectName(QStringLiteral("Ok_Btn"));
  Ok_Btn->setGeometry(98, 68, 75, 26);
  Ok_Btn->setDefault(true);
  Cancel_Btn = new QPushButton(QStringLiteral("취소"), this);
  Cancel_Btn->setObjectName(QStringLiteral("Cancel_Btn"));
  Cancel_Btn->setGeometry(179, 68, 75, 26);
  Cancel_Btn->setAutoDefault(false);
  connect(Ok_Btn, &QPushButton::clicked, this, [this] { Guarded([this] { Ok_BtnClick(); }); });
  connect(Cancel_Btn, &QPushButton::clicked, this, [this] { Guarded([this] { Cancel_BtnClick(); }); });
  // After a refused name the dialog stays, with the name ready to be corrected.
  OnMessage = [this](const QString& m) {
    QMessageBox::warning(this, Application_Title, m);
    activateWindow();
    FolderName_edit->selectAll();
    FolderName_edit->setFocus();
  };
  if (VM_DM) VM_DM->TranslateComponent(this);
  setFont(QApplication::font("QMenu"));
  CenterOnNearestMonitor(this);
}

TVM_NewFolder_Form::~TVM_NewFolder_Form() {
  if (VM_NewFolder_Form == this) VM_NewFolder_Form = nullptr;
}

void TVM_NewFolder_Form::Ok_BtnClick() {
  const QString name = FolderName_edit->text();
  if (const QString why = shell::checkPlainName(name); !why.isEmpty()) {
    OnMessage(why);
    return;
  }
  BrowserHost().SetMainWindowEnabled(true);
  if (VM_NorView_Form) {
    shell::ShellListView* list = VM_NorView_Form->ShellList;
    // Failures other than the name (a folder that has gone, no right to write) are the
    // list's to report.
    list->setErrorReporter(OnMessage);
    const QString made = list->createDir(name, true);
    list->setErrorReporter({});
    if (made.isEmpty()) return;
  }
  close();
}

void TVM_NewFolder_Form::Cancel_BtnClick() { close(); }

void TVM_NewFolder_Form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  SetTransientForMainWindow(this);
  CenterOnNearestMonitor(this);
  FolderName_edit->selectAll();
  FolderName_edit->setFocus();
}

void TVM_NewFolder_Form::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  BrowserHost().SetMainWindowEnabled(true);
}

void TVM_NewFolder_Form::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QDialog::keyPressEvent(event);
}

void ShowNewFolderDialog() {
  if (!VM_NewFolder_Form) new TVM_NewFolder_Form();
  VM_NewFolder_Form->show();
  VM_NewFolder_Form->raise();
  VM_NewFolder_Form->activateWindow();
}

}  // namespace viewer
