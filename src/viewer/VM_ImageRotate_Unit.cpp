#include "VM_ImageRotate_Unit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <utility>

#include "VM_Application.h"
#include "VM_DM_Unit.h"
#include "VM_FullView_Unit.h"
#include "VM_Main_Unit.h"
#include "VM_PreView_Unit.h"
#include "gr32/GR32_Image.h"

namespace viewer {

namespace {

TBatchDialogBase::TStyle RotateStyle() {
  TBatchDialogBase::TStyle s;
  s.Kind = sftRotate;
  s.Caption = QStringLiteral("이미지 회전");
  s.Prefix = TVM_DM::_T(QStringLiteral("회전_"));
  s.PrefixTicked = true;
  s.ApplyAll = false;
  s.ObjectName = QStringLiteral("ImageRotate_Form");
  return s;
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
  const std::pair<QPushButton*, TTransOption> ops[] = {{Button3, toRotate90}, {Button4, toRotate180},
                                                       {Button5, toRotate270}, {Button6, toFlipHorz},
                                                       {Button7, toFlipVert}, {Button8, toReset}};
  int i = 0;
  for (const auto& [button, op] : ops) {
    grid->addWidget(button, i / 2, i % 2);
    ++i;
    const TTransOption option = op;
    connect(button, &QPushButton::clicked, this, [this, option] { Guarded([&] { TransButtonClick(option); }); });
  }
  grid->setRowStretch(3, 1);

  Button1 = NamedButton(this, "Button1", "확인");
  PreView_Button = NamedButton(this, "PreView_Button", "미리보기");
  PreView_Button->setProperty("vmTextContext", QStringLiteral("preview window"));  // "Preview", not the list style
  Button2 = NamedButton(this, "Button2", "취소");
  cancel_Btn = NamedButton(this, "cancel_Btn", "취소");
  ok_Btn = NamedButton(this, "ok_Btn", "확인");
  ok_Btn->hide();
  cancel_Btn->hide();
  for (QPushButton* b : {PreView_Button, Button1, Button2}) CommandRow->addWidget(b);
  connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
  connect(PreView_Button, &QPushButton::clicked, this, [this] { Guarded([this] { PreView_ButtonClick(); }); });
  for (QPushButton* b : {Button2, cancel_Btn}) connect(b, &QPushButton::clicked, this, [this] { close(); });

  setFixedSize(574, 482);
  if (VM_DM) VM_DM->TranslateComponent(this);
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

void TImageRotate_Form::TransButtonClick(TTransOption AType) {
  if (All_apply_CheckBox->isChecked()) {
    if (AType == toReset) {
      for (int i = 0; i < FImageList.Count(); ++i) ResetEntry(i);
    } else {
      VM_DM->RotateBitmapList(FImageList, AType);
    }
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
}

void TImageRotate_Form::SelectedRowShown(int row) {
  const TNewImageItem* entry = FImageList.GetItem(row);
  FWidth = entry->Ori_Width();
  FHeight = entry->Ori_Height();
}

void TImageRotate_Form::PreView_ButtonClick() {
  if (SelectedRow() < 0) SelectRow(0);
  const int row = SelectedRow();
  if (row < 0 || row >= FImageList.Count() || !VM_Preview_Form) return;
  const TNewImageItem* entry = FImageList.GetItem(row);
  // The loaded size, also after a quarter turn.
  ShowInPreviewWindow(entry->Image()->Bitmap(), entry->Ori_Width(), entry->Ori_Height());
}

void TImageRotate_Form::Button1Click() {
  ReadSavePathOption();
  const QList<int> rows = CommandRows();
  if (rows.isEmpty()) return;  // nothing selected: the dialog stays open
  SaveCommandRows(rows);
  // A copy: the lists may be rebuilt before the close handler uses it.
  FTranBitmap.Assign(std::as_const(FImageList).GetItem(rows.first())->Image()->Bitmap());
  FResult = true;
  close();
}

void TImageRotate_Form::FormClose() {
  if (!FResult || !VM_Main_Form) return;
  const TMainFormSelect state = VM_Main_Form->SelectState();
  if ((state == mfsFull || state == mfsNoForm) && VM_Main_Form->FullView_Form())
    VM_Main_Form->FullView_Form()->Bitmap().Assign(&FTranBitmap);
}

}  // namespace viewer
