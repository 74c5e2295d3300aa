#pragma once
// The move and copy dialog: moves or copies whole files into the source folder, a sub-folder
// of it or a chosen folder, under the target names of its list.
#include "VM_BatchFrame.h"
#include "VM_MoveAndCopy_Run.h"

class QLabel;
class QPushButton;
class QRadioButton;

namespace viewer {

class TMoveAndCopy_Form : public TBatchDialogBase {
  Q_OBJECT
public:
  explicit TMoveAndCopy_Form(QWidget* parent = nullptr);

  // The entry operation.
  void ImageFileGet(const TTNewImageList& AimageList) { ShowImages(AimageList); }

  QLabel* Label2 = nullptr;
  QRadioButton* File_Move_radio = nullptr;
  QRadioButton* File_Copy_radio = nullptr;
  QPushButton* ok_btn = nullptr;
  QPushButton* cancel_btn = nullptr;
  TProgressBar* ProgressBar1 = nullptr;  // the frame's bar

  int FViewImg_Width = 0;
  int FViewImg_Height = 0;

  // Runs the rows; stays open when a row has no target folder, else closes. Files that could
  // not be moved or copied are listed in a message first.
  void ok_btnClick();
  // What the last run did.
  movecopy::TRunReport LastRun;

protected:
  void SelectedRowShown(int row) override;
  void FormClose() override;
};

}  // namespace viewer
