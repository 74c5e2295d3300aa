/*
 * Builds the rename dialog on the shared name-entry form and carries out the rename. Showing fills
 * the edit with the current file's name without extension. Ok_BtnClick checks the typed name and
 * renames through the browser window's shell object, or a local one. It then moves the current
 * path, the list selection and the file info to the new name.
 */
#include "VM_Rename_Unit.h"

#include <QFileInfo>
#include <QLineEdit>

#include "VM_BrowserHost.h"
#include "VM_DM_Unit.h"
#include "VM_NorView_Unit.h"
#include "rtl/SysUtils.h"
#include "shell/ShellListView.h"
#include "shell/ShellObject.h"

namespace viewer {

TVM_Rename_Form* VM_Rename_Form = nullptr;

namespace {
// Esc does nothing here.
const TNameEntry_Form::TStyle kStyle = {"VM_Rename_Form",
                                        "파일 이름 변경",
                                        "변경할 파일 이름을 입력하세요.",
                                        "ReName_edit",
                                        QSize(437, 90),
                                        14,
                                        8,
                                        28,
                                        409,
                                        58,
                                        false};
}  // namespace

TVM_Rename_Form::TVM_Rename_Form(QWidget* parent) : TNameEntry_Form(kStyle, parent) {
  // Unlike the other windows, every new dialog takes the global, and the destructor clears it only
  // for itself.
  VM_Rename_Form = this;
  ReName_edit = NameEdit();
}

TVM_Rename_Form::~TVM_Rename_Form() {
  if (VM_Rename_Form == this) VM_Rename_Form = nullptr;
}

QString TVM_Rename_Form::NameWithoutExtension(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  // Example: "photo.tar.gz" gives "photo.tar"; "README" gives an empty name.
  return dot < 0 ? QString() : name.left(dot);
}

void TVM_Rename_Form::Ok_BtnClick() {
  const QString path = VM_DM->FOrijinal_FilePath;
  const QFileInfo file(path);
  // A current path that is no file closes the dialog with no message.
  if (!file.isFile()) {
    close();
    return;
  }
  const QString name = file.fileName();
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  // The extension keeps its dot: "a.jpg" gives ".jpg"; a name with no dot gets nothing appended.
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
  // The new path uses the name the shell reports, not the typed text plus extension.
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

void TVM_Rename_Form::Showing() { ReName_edit->setText(NameWithoutExtension(VM_DM->FOrijinal_FilePath)); }

void ShowRenameDialog() {
  if (!VM_Rename_Form) new TVM_Rename_Form();
  BrowserHost().SetMainWindowEnabled(false);
  VM_Rename_Form->show();
  VM_Rename_Form->raise();
  VM_Rename_Form->activateWindow();
}

}  // namespace viewer
