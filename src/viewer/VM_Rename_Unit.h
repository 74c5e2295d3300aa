#pragma once
// TVM_Rename_Form: renames the current image file (the image view's "이름바꾸기"). The
// extension stays; only the name before it is edited.
#include "VM_NameEntry.h"

namespace viewer {

class TVM_Rename_Form : public TNameEntry_Form {
  Q_OBJECT
public:
  explicit TVM_Rename_Form(QWidget* parent = nullptr);
  ~TVM_Rename_Form() override;

  QLineEdit* ReName_edit = nullptr;

  // Renames the current file to the edited name with its own extension; on success the
  // list, the current file and the window caption follow, and the dialog closes. A refused
  // name leaves file, current file and caption as they were, with a message.
  void Ok_BtnClick() override;

  // The name of a file without its folder and its last extension ("" without a dot).
  static QString NameWithoutExtension(const QString& path);

protected:
  void Showing() override;
};

extern TVM_Rename_Form* VM_Rename_Form;
// Disables the main window and shows the dialog (made on first use).
void ShowRenameDialog();

}  // namespace viewer
