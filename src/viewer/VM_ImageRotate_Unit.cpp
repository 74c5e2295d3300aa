#include "VM_ImageRotate_Unit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <utility>

#include "VM_Application.h"
#include "VM_BatchRun.h"
#include "VM_DM_Unit.h"
#include "VM_FullView_Unit.h"
#include "VM_JpegLossless.h"
#include "VM_Main_Unit.h"
#include "VM_PictureHeader.h"
#include "VM_PictureWriter.h"
#include "VM_PreView_Unit.h"
#include "gr32/GR32_Image.h"

namespace viewer {

namespace {

TBatchDialogBase::TStyle RotateStyle() {
  return {.Kind = sftRotate,
          .Caption = QStringLiteral("이미지 회전"),
          .Prefix = TVM_DM::_T(QStringLiteral("회전_")),
          .PrefixTicked = true,
          .ApplyAll = false,
          .ObjectName = QStringLiteral("ImageRotate_Form")};
}

}  // namespace

TImageRotate_Form::TImageRotate_Form(QWidget* parent) : TBatchDialogBase(RotateStyle(), parent) {
  auto* grid = new QGridLayout(MiddleSection);
  Button3 = NamedButton(MiddleSection, "Button3", "90º 회전");
  Button4 = NamedButton(MiddleSection, "Button4", "180º 회전");
  Button5 = NamedButton(MiddleSection, "Button5", "-90º 회전");
  Button6 = NamedButton(MiddleSection, "Button6", "좌우반전");
  Button7 = NamedButton(MiddleSection, "Button7", "상하반전");
  Button8 = NamedButton(MiddleSection, "Button8", "초기화");
  const std::pair<QPushButton*, TTransOption> ops[] = {{Button3, toRotate90},  {Button4, toRotate180},
                                                       {Button5, toRotate270}, {Button6, toFlipHorz},
                                                       {Button7, toFlipVert},  {Button8, toReset}};
  int i = 0;
  for (const auto& [button, op] : ops) {
    grid->addWidget(button, i / 2, i % 2);
    ++i;
    const TTransOption option = op;
    connect(button, &QPushButton::clicked, this,
            [this, option] { Guarded([&] { TransButtonClick(option); }); });
  }
  grid->setRowStretch(3, 1);

  FinishWithPreviewOkCancel(Button1, PreView_Button, Button2, cancel_Btn, ok_Btn, [this] { Button1Click(); });
}

void TImageRotate_Form::showEvent(QShowEvent* event) {
  FResult = false;
  TBatchDialogBase::showEvent(event);
}

void TImageRotate_Form::ResetEntry(int i) {
  if (i < 0 || i >= FImageList.Count()) return;
  TNewImageItem* entry = FImageList.GetItem(i);
  // The list the rows were filled from has entry i's source at i; a file listed twice, or
  // two files of one name from two folders, each go back to their own picture.
  const TTNewImageList* sources = VM_DM ? VM_DM->FSubOrijinalImgList.get() : nullptr;
  if (sources && i < sources->Count() && sources->GetItem(i)->Name() == entry->Name()) {
    FImageList.SetItem(i, sources->GetItem(i)->Share());  // shares the source's pixels
    return;
  }
  // Not there any more: the controller reloads it from its own file.
  if (VM_DM) VM_DM->RotateBitmap(*entry->Image()->Bitmap(), toReset, false, false, entry->Name());
}

void TImageRotate_Form::AddTurn(int i, TTransOption AType) {
  if (i < 0 || i >= int(FTurns.size())) return;
  FTurns[size_t(i)] =
      AType == toReset ? 1 : image::ComposeOrientation(FTurns[size_t(i)], image::OrientationOfTurn(AType));
}

void TImageRotate_Form::TransButtonClick(TTransOption AType) {
  if (All_apply_CheckBox->isChecked()) {
    if (AType == toReset) {
      for (int i = 0; i < FImageList.Count(); ++i) ResetEntry(i);
    } else {
      VM_DM->RotateBitmapList(FImageList, AType);
    }
    for (int i = 0; i < FImageList.Count(); ++i) AddTurn(i, AType);
  } else {
    RotateSelected(AType);
  }
  ShowFirstImage();
}

void TImageRotate_Form::RotateSelected(TTransOption AType) {
  const int row = SelectedRow();
  if (row < 0 || row >= FImageList.Count()) return;
  if (AType == toReset)
    ResetEntry(row);
  else
    VM_DM->RotateBitmap(*FImageList.GetItem(row)->Image()->Bitmap(), AType, false, false);
  AddTurn(row, AType);
}

void TImageRotate_Form::ImagesShown() { FTurns.assign(size_t(FImageList.Count()), 1); }

void TImageRotate_Form::PrepareRun(batch::TBatchRun& ARun) {
  // A JPEG saved under a JPEG name is turned from its own file as the tool bar turns it, without
  // decoding where its size allows; anything else is written from the turned copy.
  ARun.WriteRow = [this](int row, const QString& source, const QString& target) {
    return row >= 0 && row < int(FTurns.size()) && IsJpegName(target) && LooksLikeJpeg(source) &&
           WriteTurnedJpeg(source, target, FTurns[size_t(row)], kSaveJpegQuality);
  };
}

void TImageRotate_Form::SelectedRowShown(int row) {
  const TNewImageItem* entry = FImageList.GetItem(row);
  FWidth = entry->Ori_Width();
  FHeight = entry->Ori_Height();
}

void TImageRotate_Form::PreView_ButtonClick() { PreviewSelectedRow(); }

void TImageRotate_Form::Button1Click() {
  ReadSavePathOption();
  const QList<int> rows = CommandRows();
  if (rows.isEmpty()) return;  // nothing selected: the dialog stays open
  if (!DestinationAccepted()) return;
  // A write error raises here: the dialog stays and the view keeps its picture. Nothing written
  // (every row left or answered No): the view keeps it too.
  FResult = SaveCommandRows(rows) > 0;
  // A copy: the lists may be rebuilt before the close handler uses it.
  if (FResult) FTranBitmap.Assign(std::as_const(FImageList).GetItem(rows.first())->Image()->Bitmap());
  close();
}

void TImageRotate_Form::FormClose() {
  if (!FResult || !VM_Main_Form) return;
  const TMainFormSelect state = VM_Main_Form->SelectState();
  if ((state == mfsFull || state == mfsNoForm) && VM_Main_Form->FullView_Form())
    VM_Main_Form->FullView_Form()->Bitmap().Assign(&FTranBitmap);
}

}  // namespace viewer
