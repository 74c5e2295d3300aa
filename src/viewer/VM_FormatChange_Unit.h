#pragma once
// The format conversion dialog: saves the listed pictures under target names whose extension
// is the chosen format; the writer is picked by that extension.
#include "VM_BatchFrame.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace viewer {

class TFormatChange_Form : public TBatchDialogBase {
  Q_OBJECT
public:
  explicit TFormatChange_Form(QWidget* parent = nullptr);

  QLabel* Label2 = nullptr;
  QLabel* Label7 = nullptr;
  QLabel* Label8 = nullptr;  // the selected image's format
  QLabel* Label9 = nullptr;
  QComboBox* Change_File_Format_Combo = nullptr;
  QPushButton* Button1 = nullptr;  // "확인": convert
  QPushButton* PreView_Button = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* cancel_Btn = nullptr;
  QPushButton* ok_Btn = nullptr;  // no action

  int FWidth = 0;
  int FHeight = 0;
  bool FResult = false;

  // Row's target: [prefix] + caption up to its last dot (one added without) + the format.
  // The row keeps its two sub-items: the target name and the source folder.
  void SetTargetName(int row);
  // Every row with "목록전체적용" ticked, else only the selected row.
  void SetTargetNames();
  void PreView_ButtonClick();
  void Button1Click();

protected:
  QString TargetFormat() const override;
  void ImagesShown() override;
  void SelectedRowShown(int row) override;
};

}  // namespace viewer
