#pragma once
// TVM_NewFolder_Form: asks for the name of a folder to make in the folder the browser list
// shows. Stay-on-top, fixed size, modeless; kept for the whole run.
#include <functional>

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace viewer {

class TVM_NewFolder_Form : public QDialog {
  Q_OBJECT
public:
  explicit TVM_NewFolder_Form(QWidget* parent = nullptr);
  ~TVM_NewFolder_Form() override;

  QLabel* Label1 = nullptr;
  QLineEdit* FolderName_edit = nullptr;
  QPushButton* Ok_Btn = nullptr;
  QPushButton* Cancel_Btn = nullptr;

  // Makes the folder (its name then being edited in the list) and closes. A name that
  // cannot be a folder name is refused with a message and the dialog stays.
  void Ok_BtnClick();
  void Cancel_BtnClick();

  // Where refusals go; a message box by default.
  std::function<void(const QString& message)> OnMessage;

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

extern TVM_NewFolder_Form* VM_NewFolder_Form;
// Shows the dialog (made on first use).
void ShowNewFolderDialog();

}  // namespace viewer
