#pragma once
// TVM_DelQ_Form: asks before a file or folder is deleted. Shown modally; its result is 1 when
// "확인" was pressed and 7 (No) for every other way of closing, the title bar's included.
#include <QDialog>

class QLabel;
class QPushButton;

namespace viewer {

class TVM_DelQ_Form : public QDialog {
  Q_OBJECT
public:
  explicit TVM_DelQ_Form(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  bool FselBtn = false;

  // The name of what is to be deleted.
  void Delete_Q(const QString& AName);
  void Button1Click();
  void Button2Click();
  // Escape closes like the title bar does.
  void reject() override;

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
};

}  // namespace viewer
