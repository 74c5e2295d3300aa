#pragma once
// Tcut_Form: the small tool window that crops the picture of the image view: a selection drawn
// on the view or taken from a preset size, cutting, stepping through the undo history, going
// back to the file as opened, and saving over the file (in the file's own format) or under a
// new name. The main window stays enabled while it is open.
#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QAction;

namespace viewer {

class TVM_FullView_Form;

class Tcut_Form : public QDialog {
  Q_OBJECT
public:
  explicit Tcut_Form(QWidget* parent = nullptr);
  ~Tcut_Form() override;

  QLabel* Label1 = nullptr;
  QComboBox* cutComboBox = nullptr;
  QLineEdit* edit1 = nullptr;
  QLineEdit* edit2 = nullptr;
  QPushButton* btn_cut = nullptr;
  QPushButton* btn_undo = nullptr;
  QPushButton* btn_redo = nullptr;
  QPushButton* btn_firstPicture = nullptr;
  QToolButton* Button5 = nullptr;
  QMenu* savePopupMenu = nullptr;
  QAction* N1 = nullptr;
  QAction* N2 = nullptr;

  // A preset chosen (also the same one again).
  void cutComboBoxSelect(int index);
  void btn_cutClick();
  void btn_undoClick();
  void btn_redoClick();
  void btn_firstPictureClick();
  // Over the file after a question; under a new name.
  void N1Click();
  void N2Click();

  // An edit's number; an empty edit reads as 0.
  static int EditValue(const QLineEdit* edit);

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override { close(); }

private:
  static TVM_FullView_Form* View();
};

}  // namespace viewer
