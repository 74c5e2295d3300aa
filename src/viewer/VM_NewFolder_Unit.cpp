#include "VM_NewFolder_Unit.h"

#include <QLineEdit>

#include "VM_BrowserHost.h"
#include "VM_DM_Unit.h"
#include "VM_DialogPlacement.h"
#include "VM_NorView_Unit.h"
#include "shell/ShellListView.h"
#include "shell/ShellObject.h"

namespace viewer {

TVM_NewFolder_Form* VM_NewFolder_Form = nullptr;

namespace {
const TNameEntry_Form::TStyle kStyle = {"VM_NewFolder_Form",
                                        "새폴더 생성",
                                        "생성할 폴더 이름을 입력하세요.",
                                        "FolderName_edit",
                                        QSize(264, 104),
                                        10,
                                        10,
                                        32,
                                        244,
                                        68,
                                        true};
}  // namespace

TVM_NewFolder_Form::TVM_NewFolder_Form(QWidget* parent) : TNameEntry_Form(kStyle, parent) {
  VM_NewFolder_Form = this;
  FolderName_edit = NameEdit();
  // The name offered is in the language of the interface, like the list's own new folders.
  FolderName_edit->setText(TVM_DM::_T("새폴더"));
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

void ShowNewFolderDialog() {
  if (!VM_NewFolder_Form) new TVM_NewFolder_Form();
  VM_NewFolder_Form->show();
  VM_NewFolder_Form->raise();
  VM_NewFolder_Form->activateWindow();
}

}  // namespace viewer
