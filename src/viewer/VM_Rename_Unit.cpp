#include "VM_Rename_Unit.h"

#include <QApplication>
#include <QFileInfo>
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
#include "rtl/SysUtils.h"
#include "shell/ShellListView.h"
#include "shell/ShellObject.h"

namespace viewer {

TVM_Rename_Form* VM_Rename_Form = nullptr;

TVM_Rename_Form::TVM_Rename_Form(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint) {
  VM_Rename_Form = this;
  setObjectName(QStringLiteral("VM_Rename_Form"));
  setWindowTitle(QStringLiteral("파일 이름 변경"));
  setModal(false);
  setFixedSize(437, 90);
  Label1 = new QLabel(QStringLiteral("변경할 파일 이름을 입력하세요."), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(14, 8, 409, 18);
  ReName_edit = new QLineEdit(this);
  ReName_edit->setObjectName(QStringLiteral("ReName_edit"));
  ReName_edit->setGeometry(14, 28, 409, 24);
  Ok_Btn = new QPushButton(QStringLiteral("확인"), this);
  Ok_Btn->setObjectName(QStringLiteral("Ok_Btn"));
  Ok_Btn->setGeometry(267, 58, 75, 26);
  Ok_Btn->setDefault(true);
  Cancel_Btn = new QPushButton(QStringLiteral("취소"), this);
  Cancel_Btn->setObjectName(QStringLiteral("Cancel_Btn"));
  Cancel_Btn->setGeometry(348, 58, 75, 26);
  Cancel_Btn->setAutoDefault(false);
  connect(Ok_Btn, &QPushButton::clicked, this, [this] { Guarded([this] { Ok_BtnClick(); }); });
  connect(Cancel_Btn, &QPushButton::clicked, this, [this] { Guarded([this] { Cancel_BtnClick(); }); });
  // After a refused name the dialog stays, with the name ready to be corrected.
  OnMessage = [this](const QString& m) {
    QMessageBox::warning(this, Application_Title, m);
    activateWindow();
    ReName_edit->selectAll();
    ReName_edit->setFocus();
  };
  if (VM_DM) VM_DM->TranslateComponent(this);
  setFont(QApplication::font("QMenu"));
}

TVM_Rename_Form::~TVM_Rename_Form() {
  if (VM_Rename_Form == this) VM_Rename_Form = nullptr;
}

QString TVM_Rename_Form::NameWithoutExtension(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.left(dot);
}

void TVM_Rename_Form::Ok_BtnClick() {
  const QString path = VM_DM->FOrijinal_FilePath;
  const QFileInfo file(path);
  if (!file.isFile()) {
    close();
    return;
  }
  const QString name = file.fileName();
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  const QString ext = dot < 0 ? QString() : name.mid(dot);
  // The typed name itself must be a plain name ("." with the extension would be one).
  const QString typed = ReName_edit->text();
  if (const QString why = shell::checkPlainName(typed); !why.isEmpty()) {
    OnMessage(why);
    return;
  }
  shell::ShellObject local;
  shell::ShellObject& browser = VM_NorView_Form ? VM_NorView_Form->ShellBrowser() : local;
  browser.setObjectName(path);
  const shell::RenameResult r = browser.renameObject(typed + ext);
  if (!r.ok) {
    // The file, the current file and the caption stay as they were.
    OnMessage(r.error);
    return;
  }
  const QString newPath = file.absolutePath() + QLatin1Char('/') + r.displayName;
  VM_DM->FOrijinal_FilePath = newPath;
  if (VM_NorView_Form) {
    shell::ShellListView* list = VM_NorView_Form->ShellList;
    list->smartRefresh();
    list->setSelectedFileNames({newPath});
  }
  BrowserHost().ShowFileInfo();
  close();
}

void TVM_Rename_Form::Cancel_BtnClick() { close(); }

void TVM_Rename_Form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  SetTransientForMainWindow(this);
  CenterOnNearestMonitor(this);
  ReName_edit->setText(NameWithoutExtension(VM_DM->FOrijinal_FilePath));
  ReName_edit->selectAll();
  ReName_edit->setFocus();
}

void TVM_Rename_Form::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  BrowserHost().SetMainWindowEnabled(true);
}

void TVM_Rename_Form::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();  // Esc does nothing here
    return;
  }
  QDialog::keyPressEvent(event);
}

void ShowRenameDialog() {
  if (!VM_Rename_Form) new TVM_Rename_Form();
  BrowserHost().SetMainWindowEnabled(false);
  VM_Rename_Form->show();
  VM_Rename_Form->raise();
  VM_Rename_Form->activateWindow();
}

}  // namespace viewer
