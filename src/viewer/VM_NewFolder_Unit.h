#pragma once
// TVM_NewFolder_Form: asks for the name of a folder to make in the folder the browser list
// shows. Kept for the whole run.
#include "VM_NameEntry.h"

namespace viewer {

class TVM_NewFolder_Form : public TNameEntry_Form {
  Q_OBJECT
public:
  explicit TVM_NewFolder_Form(QWidget* parent = nullptr);
  ~TVM_NewFolder_Form() override;

  QLineEdit* FolderName_edit = nullptr;

  // Makes the folder (its name then being edited in the list) and closes. A name that
  // cannot be a folder name is refused with a message and the dialog stays.
  void Ok_BtnClick() override;
};

extern TVM_NewFolder_Form* VM_NewFolder_Form;
// Shows the dialog (made on first use).
void ShowNewFolderDialog();

}  // namespace viewer
