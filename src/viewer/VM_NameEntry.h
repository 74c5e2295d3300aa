#pragma once
// The small dialog that asks for one name (a new folder's, a file's new name): a prompt, an
// edit, OK and Cancel. Stay-on-top, fixed size, modeless, above the main window without
// being its child. OK runs the dialog's own action; a refused name is said in a message and
// the edit is given back with the name selected for correction.
#include <QDialog>
#include <QSize>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace viewer {

class TNameEntry_Form : public QDialog {
  Q_OBJECT
public:
  struct TStyle {
    const char* ObjectName;
    const char* Caption;   // untranslated
    const char* Prompt;    // untranslated
    const char* EditName;  // the edit's object name
    QSize Size;
    // The prompt and the edit start at Left and are Width wide; the buttons end there too.
    int Left, PromptTop, EditTop, Width, ButtonTop;
    bool EscapeCloses;
  };
  TNameEntry_Form(const TStyle& style, QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;
  QPushButton* Ok_Btn = nullptr;
  QPushButton* Cancel_Btn = nullptr;

  virtual void Ok_BtnClick() = 0;
  void Cancel_BtnClick();

  // Where refusals go; a message box by default.
  std::function<void(const QString& message)> OnMessage;

protected:
  QLineEdit* NameEdit() const { return FEdit; }
  // As the dialog comes up, before its name is selected.
  virtual void Showing() {}
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  QLineEdit* FEdit = nullptr;
  bool FEscapeCloses = true;
};

}  // namespace viewer
