/*
 * Builds the format conversion dialog on the shared batch dialog base: a grid with the selected
 * picture's format and a combo of five target formats. Changing the combo, showing the images and
 * the apply-to-all choice drive SetTargetNames, which writes each row's target name into its first
 * sub-item and keeps the folder in the second. Selecting a row fills the format label and the size
 * fields from the image list. Confirming reads the save-path options, checks the rows and the
 * destination, saves the rows and closes.
 */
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
  // The prefix starts ticked and apply-to-all on, so every row's target begins as prefix plus
  // name.
  return {.Kind = sftFormat,
          .Caption = QStringLiteral("이미지 포멧 변환"),
          .Prefix = TVM_DM::_T(QStringLiteral("포맷변경_")),
          .PrefixTicked = true,
          .ApplyAll = true,
          .ObjectName = QStringLiteral("FormatChange_Form")};
}

}  // namespace

TFormatChange_Form::TFormatChange_Form(QWidget* parent) : TBatchDialogBase(FormatStyle(), parent) {
  auto* grid = new QGridLayout(MiddleSection);
  Label2 = Named(new QLabel(QStringLiteral("이미지포맷"), MiddleSection), "Label2");
  Label8 = Named(new QLabel(MiddleSection), "Label8");
  Label7 = Named(new QLabel(QStringLiteral("변경할 파일 포맷"), MiddleSection), "Label7");
  Label9 = Named(new QLabel(QStringLiteral("변경할 파일 포맷"), MiddleSection), "Label9");
  // Label9 repeats Label7's text and is never placed in the grid.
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

  FinishWithPreviewOkCancel(Button1, PreView_Button, Button2, cancel_Btn, ok_Btn, [this] { Button1Click(); });
}

QString TFormatChange_Form::TargetFormat() const { return Change_File_Format_Combo->currentText(); }

void TFormatChange_Form::SetTargetName(int row) {
  QTreeWidgetItem* item = File_Name_Listview->topLevelItem(row);
  if (!item) return;
  const QString caption = RowCaption(item);
  const qsizetype dot = caption.lastIndexOf(QLatin1Char('.'));
  // "a.b.png" with JPG gives "a.b.JPG" (only the last dot counts); "readme" with no dot gives
  // "readme.JPG". The extension takes the combo's upper-case text as it stands.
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
  // "photo.jpeg" shows "JPEG"; a caption without a dot clears the label.
  Label8->setText(dot >= 0 ? caption.mid(dot + 1).toUpper() : QString());
  const TNewImageItem* entry = FImageList.GetItem(row);
  FWidth = entry->Ori_Width();
  FHeight = entry->Ori_Height();
}

void TFormatChange_Form::PreView_ButtonClick() { PreviewSelectedRow(); }

void TFormatChange_Form::Button1Click() {
  ReadSavePathOption();
  const QList<int> rows = CommandRows();
  if (rows.isEmpty()) return;  // nothing selected: the dialog stays open
  // A refused destination also keeps the dialog open.
  if (!DestinationAccepted()) return;
  SaveCommandRows(rows);  // the dialog's copies are the sources unchanged, entry i for row i
  close();
}

}  // namespace viewer
