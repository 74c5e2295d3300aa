#pragma once
// The resize dialog: one picture or a list to a size in pixels or by percentages, a preview
// of the selected picture in the preview window, saved through the batch frame or one by
// one under chosen names.
#include <memory>

#include "VM_BatchFrame.h"
#include "gr32/GR32.h"

class QLabel;
class QMenu;
class QAction;
class QToolButton;

namespace viewer {

// Round half to even, as the dialog's sizes round; a value that is not finite gives 0 and
// values beyond the int range stop at its ends.
int RoundHalfEven(double v);

class TImageSize_Change : public TBatchDialogBase {
  Q_OBJECT
public:
  explicit TImageSize_Change(QWidget* parent = nullptr);
  ~TImageSize_Change() override;

  gr32::TBitmap32 FTranBitmap;  // a copy of the first result of the last save
  int FOrgWidth = 0;
  int FOrgHeight = 0;
  int FWidth = 0;
  int FHeight = 0;
  int FHPercent = 100;
  int FVPercent = 100;
  double FRatio = 1;
  int FViewImg_Width = 0;
  int FViewImg_Height = 0;
  bool FResult = false;

  QLabel* Label19 = nullptr;
  QLabel* Label10 = nullptr;             // loaded width, "N px"
  QLabel* Label20 = nullptr;             // loaded height
  QRadioButton* RadioButton1 = nullptr;  // pixels
  QRadioButton* RadioButton2 = nullptr;  // percent
  QLineEdit* Width_Value_edit = nullptr;
  QLineEdit* Height_Value_edit = nullptr;
  QCheckBox* BiYul_Check = nullptr;
  QLineEdit* Width_Per_edit = nullptr;
  QLineEdit* Height_Per_edit = nullptr;
  QCheckBox* SynchronCheck = nullptr;
  QToolButton* Button1 = nullptr;  // save, with savePopupMenu
  QMenu* savePopupMenu = nullptr;
  QAction* N1 = nullptr;  // save as
  QAction* N2 = nullptr;  // save
  QPushButton* PreView_Button = nullptr;
  QPushButton* cancel_Btn = nullptr;
  QPushButton* Button2 = nullptr;  // hidden
  QPushButton* ok_Btn = nullptr;   // no action

  // The key-release handlers of the four edits.
  void Width_Value_editKeyUp();
  void Height_Value_editKeyUp();
  void Width_Per_editKeyUp();
  void Height_Per_editKeyUp();
  void ModeClick();
  // The size one picture of loaded size w by h gets.
  QSize TargetSize(int w, int h) const;
  void PreView_ButtonClick();
  void SaveClick();    // "저장"
  void SaveAsClick();  // "다른 이름으로 저장"

protected:
  void ImagesShown() override;
  void SelectedRowShown(int row) override;
  void FormClose() override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ShowLoadedSize(int w, int h);
  // The results of the command rows (empty when no row is to be done).
  QList<int> ResultRows() const { return CommandRows(); }
  bool ReadPercent(QLineEdit* edit, int& value);
};

}  // namespace viewer
