/*
 * Shows a batch dialog that moves or copies the files listed in its rows, built on
 * TBatchDialogBase with its move style, the two action radios in the middle section and OK and
 * Cancel in the command row. OK reads the save-path option, gathers one movecopy::TRow per
 * selected row and hands them to movecopy::Run with the chosen action, the overwrite choice, the
 * delete-original check and two callbacks. One callback asks before overwriting and the other
 * drives the progress bar. The run's report is kept in LastRun and summarised in a single message.
 * Closing refreshes the browser's list so it shows the moved or copied files.
 */
#include "VM_MoveAndCopy_Unit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include "VM_Application.h"
#include "VM_BatchRun.h"
#include "VM_DM_Unit.h"
#include "VM_ListRows.h"
#include "VM_Main_Unit.h"
#include "VM_NorView_Unit.h"
#include "VM_ProgressBar_Unit.h"
#include "shell/ShellListView.h"

namespace viewer {

namespace {

// The batch frame's style for this dialog: a file-move kind, a translated default prefix that
// starts ticked, and the apply-to-all option.
TBatchDialogBase::TStyle MoveStyle() {
  return {.Kind = sftFileMove,
          .Caption = QStringLiteral("이미지 복사 / 이동"),
          .Prefix = TVM_DM::_T(QStringLiteral("파일_")),
          .PrefixTicked = true,
          .ApplyAll = true,
          .ObjectName = QStringLiteral("MoveAndCopy_Form")};
}

}  // namespace

TMoveAndCopy_Form::TMoveAndCopy_Form(QWidget* parent) : TBatchDialogBase(MoveStyle(), parent) {
  auto* grid = new QGridLayout(MiddleSection);
  Label2 = Named(new QLabel(QStringLiteral("작업선택"), MiddleSection), "Label2");
  File_Move_radio =
      Named(new QRadioButton(QStringLiteral("지정된 경로로 파일 이동"), MiddleSection), "File_Move_radio");
  File_Copy_radio =
      Named(new QRadioButton(QStringLiteral("지정된 경로로 파일 복사"), MiddleSection), "File_Copy_radio");
  File_Move_radio->setChecked(true);
  grid->addWidget(Label2, 0, 0);
  grid->addWidget(File_Move_radio, 1, 0);
  grid->addWidget(File_Copy_radio, 2, 0);
  grid->setRowStretch(3, 1);

  // The frame's own save progress bar is reused under this dialog's name rather than a second bar
  // being made.
  ProgressBar1 = Save_ProgressBar;
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ok_btn = Named(new QPushButton(QStringLiteral("확인"), this), "ok_btn");
  cancel_btn = Named(new QPushButton(QStringLiteral("취소"), this), "cancel_btn");
  for (QPushButton* b : {ok_btn, cancel_btn}) {
    b->setAutoDefault(false);
    CommandRow->addWidget(b);
  }
  // Guarded wraps the click so that a failure inside ok_btnClick is dealt with there and does not
  // leave the slot.
  connect(ok_btn, &QPushButton::clicked, this, [this] { Guarded([this] { ok_btnClick(); }); });
  connect(cancel_btn, &QPushButton::clicked, this, [this] { close(); });

  setFixedSize(650, 534);
  if (VM_DM) VM_DM->TranslateComponent(this);
}

// Keeps the original size of the row's image on show; the row is taken to be a valid index into
// FImageList.
void TMoveAndCopy_Form::SelectedRowShown(int row) {
  const TNewImageItem* entry = FImageList.GetItem(row);
  FViewImg_Width = entry->Ori_Width();
  FViewImg_Height = entry->Ori_Height();
}

void TMoveAndCopy_Form::ok_btnClick() {
  ReadSavePathOption();
  const QList<int> rows = CommandRows();
  if (rows.isEmpty()) return;    // nothing selected: the dialog stays open
  if (!DestinationAccepted()) {  // said why; the dialog stays open
    // A refused destination leaves a fresh report marked stopped, so LastRun never shows the
    // previous run's files.
    LastRun = {};
    LastRun.Stopped = true;
    return;
  }
  std::vector<movecopy::TRow> work;
  for (int r : rows) {
    const QTreeWidgetItem* item = File_Name_Listview->topLevelItem(r);
    // Each row gives its caption and its first two sub-items, read now so the run does not touch
    // the tree widget.
    work.push_back({RowCaption(item), RowSubItem(item, 0), RowSubItem(item, 1)});
  }
  ProgressBar1->SetMin(0);
  // The maximum is the whole list's row count, not the number of selected rows; after a run that
  // was not stopped the bar is set to this maximum.
  ProgressBar1->SetMax(File_Name_Listview->topLevelItemCount());
  // Answers no when there is no VM_DM, so existing files are then not overwritten.
  const auto ask = [](const QString& target) {
    return VM_DM && VM_DM->MsgBox(TVM_DM::_T(QStringLiteral("파일이 이미 존재합니다. 덮어 쓰시겠습니까?")),
                                  target, moYesno);
  };
  const auto progress = [this](int i) {
    ProgressBar1->SetPosition(i);
    // Lets the bar repaint during the run while leaving out user input, so clicks cannot start a
    // second run in the middle.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  // Action 1 is move and 2 is copy, taken from the move radio.
  LastRun = movecopy::Run(work, FSavePathRadio, FFolderPathName, File_Move_radio->isChecked() ? 1 : 2,
                          Overlap_Tran_Combo->currentIndex(), NextSave_originaDel_Check->isChecked(), ask,
                          progress);
  // Failures, collisions and taken sources are joined into one box, separated by blank lines, and
  // the box is shown only when at least one of them is present.
  QStringList message;
  if (!LastRun.Failures.isEmpty())
    message << TVM_DM::_T(QStringLiteral("옮기거나 복사하지 못한 파일이 있습니다:")) + QLatin1Char('\n') +
                   LastRun.Failures.join(QLatin1Char('\n'));
  if (!LastRun.Collisions.isEmpty()) message << batch::CollisionMessage(LastRun.Collisions);
  if (!LastRun.TakenSources.isEmpty()) message << batch::TakenSourceMessage(LastRun.TakenSources);
  if (!message.isEmpty() && VM_DM) VM_DM->MsgBox(message.join(QStringLiteral("\n\n")), {}, moOK);
  // A stopped run keeps the dialog open after its message.
  if (LastRun.Stopped) return;
  ProgressBar1->SetPosition(File_Name_Listview->topLevelItemCount());
  close();
}

// Refreshes only when the main form, its browser and the browser's list all exist.
void TMoveAndCopy_Form::FormClose() {
  if (VM_Main_Form && VM_Main_Form->NorView_Form() && VM_Main_Form->NorView_Form()->ShellList)
    VM_Main_Form->NorView_Form()->ShellList->smartRefresh();
}

}  // namespace viewer
