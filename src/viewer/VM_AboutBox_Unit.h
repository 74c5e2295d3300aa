#pragma once
// TVM_AboutBox_Form: the borderless white about box with the program's picture and two lines of
// fixed English text (never translated). Escape or a press on its frame closes it.
#include <QDialog>

class QLabel;

namespace viewer {

class TVM_AboutBox_Form : public QDialog {
  Q_OBJECT
public:
  explicit TVM_AboutBox_Form(QWidget* parent = nullptr);

  QLabel* Image1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

// The controller's help command: the about box, modal, freed afterwards.
void ShowAboutBox();

}  // namespace viewer
