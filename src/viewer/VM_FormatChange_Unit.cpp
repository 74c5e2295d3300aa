#include "VM_FormatChange_Unit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "VM_Application.h"
#include "VM_DM_Unit.h"
#include "VM_ListRows.h"
#include "VM_PreView_Unit.h"
#include "gr32/GR32_Image.h"

namespace viewer {

namespace {

TBatchDialogBase::TStyle FormatStyle() {
  TBatchDialogBase::TStyle s;
  s.Kind = sftFormat;
  s.Caption = QStringLiteral("이미지 포멧 변환");
  s.Prefix = TVM_DM::_T(QStringLiteral("포맷변경_"));
  s.PrefixTicked = true;
  s.ApplyAll = true;
  s.ObjectName = QStringLiteral("FormatChange_Form");
  return s;
}

}  // namespace

TFormatChange_Form::TFormatChange_Form(QWidget* parent) : TBatchDialogBase(FormatStyle(), parent) {
  auto* grid = new QGridLayout(MiddleSection);
  Label2 = Named(new QLabel(QStringLiteral("이미지포맷"), MiddleSection), "Label2");
  Label8 = Named(new QLabel(MiddleSection), "Label8");
  Label7 = Named(new QLabel(QStringLiteral("변경할 파일 포맷"), MiddleSection), "Label7");
  Label9 = Named(new QLabel(QStringLiteral("변경할 파일 포맷"), MiddleSection), "Label9");
  Label9->hide();
  Change_File_Format_Combo = Named(new QComboBox(MiddleSection), "Change_File_Format_Combo");
  Change_File_Format_Combo->addItems({"JPG", "GIF", "BMP", "PNG", "TIF"});
  Change_File_Format_Combo->setCurrentIndex(0);
  grid->addWidget(Label2, 0, 0);
  grid->addWidget(Label8, 0, 1);
  grid->addWidget(Label7, 1, 0);
  grid->addWidget(Change_File_Format_Combo, 1, 1);
  grid->setRowStretch(2, 1);
  connect(Change_File_Format_Combo, &QComboBox::currentIndexChanged, this,
          [this] { Guarded([this] { SetTargetNames(); }); });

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

QString TFormatChange_Form::TargetFormat() const { return Change_File_Format_Combo->currentText(); }

void TFormatChange_Form::SetTargetName(int row) {
  QTreeWidgetItem* item = File_Name_Listview->topLevelItem(row);
  if (!item) return;
  const QString caption = RowCaption(item);
  const qsizetype dot = caption.lastIndexOf(QLatin1Char('.'));
  QString target = (dot >= 0 ? caption.left(dot + 1) : caption + QLatin1Char('.')) + TargetFormat();
  if (SaveFileName_Pre_Check->isChecked()) target = SaveFileName_Pre_Name_Edit->text() + target;
  // The folder stays the second sub-item: a later rename by the prefix reads it.
  SetRowSubItems(item, {target, RowSubItem(item, 1)});
}

void TFormatChange_Form::SetTargetNames() {
  if (All_apply_CheckBox->isChecked()) {
    for (int i = 0; i < File_Name_Listview->topLevelItemCount(); ++i) SetTargetName(i);
  } else if (const int row = SelectedRow(); row >= 0 && row < FImageList.Count()) {
    SetTargetName(row);
  }
}

void TFormatChange_Form::ImagesShown() { SetTargetNames(); }

void TFormatChange_Form::SelectedRowShown(int row) {
  const QString caption = RowCaption(File_Name_Listview->topLevelItem(row));
  const qsizetype dot = caption.lastIndexOf(QLatin1Char('.'));
  Label8->setText(dot >= 0 ? caption.mid(dot + 1).toUpper() : QString());
  const TNewImageItem* entry = FImageList.GetItem(row);
  FWidth = entry->Ori_Width();
  FHeight = entry->Ori_Height();
}

void TFormatChange_Form::PreView_ButtonClick() {
  if (SelectedRow() < 0) SelectRow(0);
  const int row = SelectedRow();
  if (row < 0 || row >= FImageList.Count() || !VM_Preview_Form) return;
  const TNewImageItem* entry = FImageList.GetItem(row);
  ShowInPreviewWindow(entry->Image()->Bitmap(), entry->Ori_Width(), entry->Ori_Height());
}

void TFormatChange_Form::Button1Click() {
  ReadSavePathOption();
  const QList<int> rows = CommandRows();
  if (rows.isEmpty()) return;  // nothing selected: the dialog stays open
  SaveCommandRows(rows);  // the dialog's copies are the sources unchanged, entry i for row i
  close();
}

}  // namespace viewer
