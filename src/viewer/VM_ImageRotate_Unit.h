#pragma once
// The rotate dialog: turns or mirrors its own copies of one or all of the listed pictures,
// presses adding up, and saves the copies through the batch frame.
#include <vector>

#include "VM_BatchFrame.h"
#include "gr32/GR32.h"

class QPushButton;

namespace viewer {

class TImageRotate_Form : public TBatchDialogBase {
  Q_OBJECT
public:
  explicit TImageRotate_Form(QWidget* parent = nullptr);

  QPushButton* Button3 = nullptr;  // "90º 회전"
  QPushButton* Button4 = nullptr;  // "180º 회전"
  QPushButton* Button5 = nullptr;  // "-90º 회전"
  QPushButton* Button6 = nullptr;  // "좌우반전"
  QPushButton* Button7 = nullptr;  // "상하반전"
  QPushButton* Button8 = nullptr;  // "초기화"
  QPushButton* Button1 = nullptr;  // "확인": save
  QPushButton* PreView_Button = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* cancel_Btn = nullptr;
  QPushButton* ok_Btn = nullptr;  // no action

  TTNewImageList FTemp_ImageList;
  int FWidth = 0;
  int FHeight = 0;
  bool FResult = false;
  gr32::TBitmap32 FTranBitmap;
  // Entry i's presses since it was listed or reset, as one orientation (1 to 8, 1: none): a
  // JPEG saved as a JPEG is turned from its file by it without decoding.
  std::vector<int> FTurns;

  // A transformation button: every entry, or the selected row's; then row 0 is shown.
  void TransButtonClick(TTransOption AType);
  void RotateSelected(TTransOption AType);
  void PreView_ButtonClick();
  void Button1Click();
  // Entry i back to its own source picture, entry i of the list it was filled from.
  void ResetEntry(int i);

private:
  // Entry i takes the press AType (toReset: back to none).
  void AddTurn(int i, TTransOption AType);

protected:
  void ImagesShown() override;
  void PrepareRun(batch::TBatchRun& ARun) override;
  void SelectedRowShown(int row) override;
  void FormClose() override;
  void showEvent(QShowEvent* event) override;
};

}  // namespace viewer
