/*
 * Runs the resize dialog on top of the batch frame. The constructor lays out a pixel mode and a
 * percent mode in the middle section. Key releases on the four edits reach the KeyUp handlers
 * through the event filter, which keep FWidth/FHeight or FHPercent/FVPercent in step, using the
 * ratio of the first listed picture. TargetSize turns those fields into the size one picture gets,
 * and the preview, the batch save and the save-as all resample through it. SaveClick keeps a copy
 * of the first written result, and FormClose hands that copy to the main image view when the save
 * reported a result.
 */
#include "VM_ImageSize_Unit.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <climits>
#include <cmath>

#include "VM_Application.h"
#include "VM_BatchRun.h"
#include "VM_DM_Unit.h"
#include "VM_ListRows.h"
#include "VM_Main_Unit.h"
#include "VM_PreView_Unit.h"
#include "VM_ProgressBar_Unit.h"
#include "gr32/GR32_Image.h"
#include "rtl/Format.h"

namespace viewer {

// The range checks come before the cast because converting a double outside the int range to int
// is undefined. nearbyint uses the current rounding mode, which by default is round to nearest
// even, so 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
int RoundHalfEven(double v) {
  if (!std::isfinite(v)) return 0;
  if (v >= double(INT_MAX)) return INT_MAX;
  if (v <= double(INT_MIN)) return INT_MIN;
  return int(std::nearbyint(v));  // the default rounding mode: halves to even
}

namespace {

QString Px(int v) { return QString::number(v) + QStringLiteral(" px"); }

// Enables or disables the widget and sets its Text and WindowText colour for the Active and
// Inactive palette groups: black when on, the palette's Disabled text colour when off. This way
// the shown colour follows the state in those groups too.
void SetActive(QWidget* w, bool on) {
  w->setEnabled(on);
  QPalette p = w->palette();
  const QColor text = on ? QColor(Qt::black) : p.color(QPalette::Disabled, QPalette::Text);
  for (auto role : {QPalette::Text, QPalette::WindowText}) {
    p.setColor(QPalette::Active, role, text);
    p.setColor(QPalette::Inactive, role, text);
  }
  w->setPalette(p);
}

// The style the batch frame base is built from: the resize kind, the window caption, a translated
// file-name prefix, with PrefixTicked and ApplyAll both off.
TBatchDialogBase::TStyle SizeStyle() {
  return {.Kind = sftSize,
          .Caption = QStringLiteral("이미지 크기 변경"),
          .Prefix = TVM_DM::_T(QStringLiteral("크기변경_")),
          .PrefixTicked = false,
          .ApplyAll = false,
          .ObjectName = QStringLiteral("ImageSize_Change")};
}

}  // namespace

// Rows of the grid are counted by row, which advances after each full line. Widgets are named
// through Named so that TranslateComponent, run last, can reach them.
TImageSize_Change::TImageSize_Change(QWidget* parent) : TBatchDialogBase(SizeStyle(), parent) {
  setFixedSize(691, 505);
  auto* grid = new QGridLayout(MiddleSection);
  int row = 0;
  Label19 = Named(new QLabel(QStringLiteral("원본이미지크기"), MiddleSection), "Label19");
  grid->addWidget(Label19, row++, 0, 1, 4);
  grid->addWidget(new QLabel(QStringLiteral("넓이 :"), MiddleSection), row, 0);
  Label10 = Named(new QLabel(MiddleSection), "Label10");
  grid->addWidget(Label10, row, 1);
  grid->addWidget(new QLabel(QStringLiteral("높이 :"), MiddleSection), row, 2);
  Label20 = Named(new QLabel(MiddleSection), "Label20");
  grid->addWidget(Label20, row++, 3);
  for (QLabel* l : {Label10, Label20}) {
    l->setProperty("vmNoTranslate", true);
    l->setMinimumWidth(70);  // "9999 px" fits
  }

  RadioButton1 = Named(new QRadioButton(QStringLiteral("해상도로 조절하기"), MiddleSection), "RadioButton1");
  RadioButton1->setChecked(true);
  grid->addWidget(RadioButton1, row++, 0, 1, 4);
  Width_Value_edit = Named(new QLineEdit(MiddleSection), "Width_Value_edit");
  Height_Value_edit = Named(new QLineEdit(MiddleSection), "Height_Value_edit");
  // Four digits cap a typed pixel size at 9999, which is what the 70-pixel minimum of the size
  // labels is sized for. The percent edits take three digits.
  Width_Value_edit->setMaxLength(4);
  Height_Value_edit->setMaxLength(4);
  grid->addWidget(Width_Value_edit, row, 0);
  grid->addWidget(new QLabel(QStringLiteral("X"), MiddleSection), row, 1);
  grid->addWidget(Height_Value_edit, row, 2);
  grid->addWidget(new QLabel(QStringLiteral("px"), MiddleSection), row++, 3);
  BiYul_Check = Named(new QCheckBox(QStringLiteral("크기에 비례"), MiddleSection), "BiYul_Check");
  BiYul_Check->setChecked(true);
  grid->addWidget(BiYul_Check, row++, 0, 1, 4);

  RadioButton2 = Named(new QRadioButton(QStringLiteral("비율로 조절하기"), MiddleSection), "RadioButton2");
  grid->addWidget(RadioButton2, row++, 0, 1, 4);
  // The percent edits start from the in-class defaults of FHPercent and FVPercent, 100 each.
  Width_Per_edit = Named(new QLineEdit(QString::number(FHPercent), MiddleSection), "Width_Per_edit");
  Height_Per_edit = Named(new QLineEdit(QString::number(FVPercent), MiddleSection), "Height_Per_edit");
  Width_Per_edit->setMaxLength(3);
  Height_Per_edit->setMaxLength(3);
  grid->addWidget(Width_Per_edit, row, 0);
  grid->addWidget(new QLabel(QStringLiteral("%"), MiddleSection), row, 1);
  grid->addWidget(Height_Per_edit, row, 2);
  grid->addWidget(new QLabel(QStringLiteral("%"), MiddleSection), row++, 3);
  SynchronCheck = Named(new QCheckBox(QStringLiteral("같게 맞추기"), MiddleSection), "SynchronCheck");
  SynchronCheck->setChecked(true);
  grid->addWidget(SynchronCheck, row++, 0, 1, 4);
  grid->setRowStretch(row, 1);
  // The group keeps the two modes exclusive. Each click runs ModeClick, and so does the call right
  // after, so the percent controls start disabled while RadioButton1 is checked.
  auto* modes = new QButtonGroup(this);
  modes->addButton(RadioButton1);
  modes->addButton(RadioButton2);
  for (QRadioButton* r : {RadioButton1, RadioButton2})
    connect(r, &QRadioButton::clicked, this, [this] { ModeClick(); });
  ModeClick();
  // The dialog filters the four edits itself, so eventFilter can route each edit's key release to
  // its own handler.
  for (QLineEdit* e : {Width_Value_edit, Height_Value_edit, Width_Per_edit, Height_Per_edit})
    e->installEventFilter(this);

  PreView_Button = Named(new QPushButton(QStringLiteral("미리보기"), this), "PreView_Button");
  PreView_Button->setProperty("vmTextContext",
                              QStringLiteral("preview window"));  // "Preview", not the list style
  Button1 = Named(new QToolButton(this), "Button1");
  Button1->setText(QStringLiteral("저장하기"));
  // With MenuButtonPopup, a click on the button body runs SaveClick, while the arrow opens
  // savePopupMenu with N1 and N2.
  Button1->setPopupMode(QToolButton::MenuButtonPopup);
  savePopupMenu = Named(new QMenu(this), "savePopupMenu");
  N1 = savePopupMenu->addAction(QStringLiteral("다른 이름으로 저장"));
  N1->setObjectName(QStringLiteral("N1"));
  N2 = savePopupMenu->addAction(QStringLiteral("저장"));
  N2->setObjectName(QStringLiteral("N2"));
  Button1->setMenu(savePopupMenu);
  // ok_Btn and Button2 are built but hidden, and only Button2 is connected, to close.
  ok_Btn = Named(new QPushButton(QStringLiteral("확인"), this), "ok_Btn");
  ok_Btn->hide();
  Button2 = Named(new QPushButton(QStringLiteral("취소"), this), "Button2");
  Button2->hide();
  cancel_Btn = Named(new QPushButton(QStringLiteral("취소"), this), "cancel_Btn");
  // Only the preview, save and cancel buttons go into the command row.
  for (QWidget* w : std::initializer_list<QWidget*>{PreView_Button, Button1, cancel_Btn})
    CommandRow->addWidget(w);
  connect(PreView_Button, &QPushButton::clicked, this,
          [this] { Guarded([this] { PreView_ButtonClick(); }); });
  // The button body and action N2 both lead to SaveClick, and N1 leads to SaveAsClick.
  connect(Button1, &QToolButton::clicked, this, [this] { Guarded([this] { SaveClick(); }); });
  connect(N2, &QAction::triggered, this, [this] { Guarded([this] { SaveClick(); }); });
  connect(N1, &QAction::triggered, this, [this] { Guarded([this] { SaveAsClick(); }); });
  connect(cancel_Btn, &QPushButton::clicked, this, [this] { close(); });
  connect(Button2, &QPushButton::clicked, this, [this] { close(); });

  // Translation comes last, once every named widget exists. Without VM_DM the captions stay as
  // written.
  if (VM_DM) VM_DM->TranslateComponent(this);
}

TImageSize_Change::~TImageSize_Change() = default;

// FResult is cleared on each show, so a result from an earlier save cannot be applied again by
// FormClose when the dialog is later closed without saving.
void TImageSize_Change::showEvent(QShowEvent* event) {
  FResult = false;
  TBatchDialogBase::showEvent(event);
}

void TImageSize_Change::ShowLoadedSize(int w, int h) {
  Label10->setText(Px(w));
  Label20->setText(Px(h));
}

// The starting size and ratio come only from entry 0. With an empty list, the earlier ratio and
// edit texts stay. For example, a first picture of 4000 x 3000 gives FRatio 1.333…, and both pixel
// edits show 4000 and 3000.
void TImageSize_Change::ImagesShown() {
  if (FImageList.Count() == 0) return;
  const TNewImageItem* first = FImageList.GetItem(0);
  const int w = first->Ori_Width(), h = first->Ori_Height();
  // A picture that failed to pre-load is 0 x 0: no ratio can come from it.
  FRatio = (w > 0 && h > 0) ? double(w) / double(h) : 1.0;
  FOrgWidth = w;
  FOrgHeight = h;
  ShowLoadedSize(w, h);
  Width_Value_edit->setText(QString::number(w));
  Height_Value_edit->setText(QString::number(h));
  FWidth = w;
  FHeight = h;
}

// Shows the loaded size of the selected row, not its target size. FRatio stays that of entry 0, so
// proportional edits keep following the first picture.
void TImageSize_Change::SelectedRowShown(int row) {
  const TNewImageItem* e = FImageList.GetItem(row);
  ShowLoadedSize(e->Ori_Width(), e->Ori_Height());
  FViewImg_Width = e->Ori_Width();
  FViewImg_Height = e->Ori_Height();
}

// Pixel mode enables the two size edits and the proportion box and disables the percent controls.
// Percent mode does the reverse.
void TImageSize_Change::ModeClick() {
  const bool pixels = RadioButton1->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{Width_Value_edit, Height_Value_edit, BiYul_Check})
    SetActive(w, pixels);
  for (QWidget* w : std::initializer_list<QWidget*>{Width_Per_edit, Height_Per_edit, SynchronCheck})
    SetActive(w, !pixels);
}

bool TImageSize_Change::eventFilter(QObject* watched, QEvent* event) {
  // Every key release, arrows and Tab included, as the entries' handlers ran.
  if (event->type() == QEvent::KeyRelease) {
    // Exactly one handler runs per release, chosen by the edit that sent it. The event then still
    // goes on to the base class filter.
    Guarded([&] {
      if (watched == Width_Value_edit)
        Width_Value_editKeyUp();
      else if (watched == Height_Value_edit)
        Height_Value_editKeyUp();
      else if (watched == Width_Per_edit)
        Width_Per_editKeyUp();
      else if (watched == Height_Per_edit)
        Height_Per_editKeyUp();
    });
  }
  return TBatchDialogBase::eventFilter(watched, event);
}

namespace {
// An empty text and a literal "0" both count as blank, and the callers then put 1 in both edits of
// the pair.
bool Blank(const QLineEdit* e) { return e->text().isEmpty() || e->text() == QLatin1String("0"); }
// Text that TryStrToInt refuses reads as 0 rather than raising.
int NumberOr0(const QLineEdit* e) {
  int32_t v = 0;
  return rtl::TryStrToInt(e->text().toStdString(), v) ? int(v) : 0;
}
// The same text is not set again: that would drop the selection (Ctrl+A) and move the cursor.
void Show(QLineEdit* e, const QString& text) {
  if (e->text() != text) e->setText(text);
}
}  // namespace

// A blank width puts 1 in both pixel edits and returns, leaving FWidth and FHeight as they were.
// Otherwise, with proportions kept, the height follows the ratio: width 800 with FRatio 4/3 gives
// 800 / 1.333… = 600. Without proportions only FWidth changes and the height edit is untouched.
void TImageSize_Change::Width_Value_editKeyUp() {
  if (Blank(Width_Value_edit)) {
    Show(Width_Value_edit, QStringLiteral("1"));
    Show(Height_Value_edit, QStringLiteral("1"));
    return;
  }
  FWidth = NumberOr0(Width_Value_edit);
  if (BiYul_Check->isChecked()) {
    FHeight = RoundHalfEven(FWidth / FRatio);
    Show(Width_Value_edit, QString::number(FWidth));
    Show(Height_Value_edit, QString::number(FHeight));
  }
}

// Mirror of the width handler: height 600 with FRatio 4/3 gives width round(600 × 1.333…) = 800.
void TImageSize_Change::Height_Value_editKeyUp() {
  if (Blank(Height_Value_edit)) {
    Show(Width_Value_edit, QStringLiteral("1"));
    Show(Height_Value_edit, QStringLiteral("1"));
    return;
  }
  FHeight = NumberOr0(Height_Value_edit);
  if (BiYul_Check->isChecked()) {
    FWidth = RoundHalfEven(FHeight * FRatio);
    Show(Width_Value_edit, QString::number(FWidth));
    Show(Height_Value_edit, QString::number(FHeight));
  }
}

// Returns false for a blank edit and for any value of 502 or more. The callers then put 1 in both
// percent edits and keep FHPercent and FVPercent as they were. A value written into value before a
// false result is not used.
bool TImageSize_Change::ReadPercent(QLineEdit* edit, int& value) {
  if (Blank(edit)) return false;
  // Not a number: the conversion error, and the values stay.
  value = rtl::StrToInt(edit->text().toStdString());
  return value < 502;
}

// With SynchronCheck ticked, the vertical percent copies the horizontal one and both edits show
// it. Unticked, only FHPercent changes.
void TImageSize_Change::Width_Per_editKeyUp() {
  int v = 0;
  if (!ReadPercent(Width_Per_edit, v)) {
    Show(Width_Per_edit, QStringLiteral("1"));
    Show(Height_Per_edit, QStringLiteral("1"));
    return;
  }
  FHPercent = v;
  if (SynchronCheck->isChecked()) {
    FVPercent = FHPercent;
    Show(Width_Per_edit, QString::number(FHPercent));
    Show(Height_Per_edit, QString::number(FVPercent));
  }
}

// Mirror of the width handler, with the horizontal percent following the vertical one when
// synchronised.
void TImageSize_Change::Height_Per_editKeyUp() {
  int v = 0;
  if (!ReadPercent(Height_Per_edit, v)) {
    Show(Width_Per_edit, QStringLiteral("1"));
    Show(Height_Per_edit, QStringLiteral("1"));
    return;
  }
  FVPercent = v;
  if (SynchronCheck->isChecked()) {
    FHPercent = FVPercent;
    Show(Width_Per_edit, QString::number(FHPercent));
    Show(Height_Per_edit, QString::number(FVPercent));
  }
}

// Pixel mode gives every picture the same FWidth x FHeight, whatever its own size. Percent mode
// scales each picture's own size: 1920 x 1080 at 50% and 25% gives 960 x 270, and a width of 1001
// at 50% gives 500.5, which rounds to 500.
QSize TImageSize_Change::TargetSize(int w, int h) const {
  if (RadioButton1->isChecked()) return {FWidth, FHeight};
  return {RoundHalfEven(w / 100.0 * FHPercent), RoundHalfEven(h / 100.0 * FVPercent)};
}

// With no selection, row 0 is selected first. The range check then covers an empty list, where
// nothing happens.
void TImageSize_Change::PreView_ButtonClick() {
  if (SelectedRow() < 0) SelectRow(0);
  const int row = SelectedRow();
  if (row < 0 || row >= FImageList.Count()) return;
  const TNewImageItem* e = FImageList.GetItem(row);
  QSize size = TargetSize(e->Ori_Width(), e->Ori_Height());
  // In pixel mode the preview reads the size straight from the edit texts rather than from FWidth
  // and FHeight.
  if (RadioButton1->isChecked())
    size = {rtl::StrToInt(Width_Value_edit->text().toStdString()),
            rtl::StrToInt(Height_Value_edit->text().toStdString())};
  gr32::TBitmap32 bmp;
  // The preview uses nearest-neighbour resampling, while the saved files use linear resampling.
  TVM_DM::Resample1(*e->Image()->Bitmap(), bmp, size.width(), size.height(), sfNearest, rptCustom);
  ShowLoadedSize(e->Ori_Width(), e->Ori_Height());
  ShowInPreviewWindow(&bmp, e->Ori_Width(), e->Ori_Height());
}

// The save-path option is read first, because targetOf depends on FSavePathRadio and
// FFolderPathName. With no command rows the dialog just closes, and FResult stays false.
void TImageSize_Change::SaveClick() {
  ReadSavePathOption();
  const QList<int> rows = CommandRows();
  if (rows.isEmpty()) {
    close();
    return;
  }
  if (!DestinationAccepted()) return;  // said why; the dialog stays open
  // One result at a time: a batch of hundreds of photos never holds more than one resized copy.
  Save_ProgressBar->SetMin(0);
  Save_ProgressBar->SetMax(int(rows.size()));
  // The copy from an earlier save is dropped before the run, so FormClose cannot hand on a stale
  // picture.
  FTranBitmap.SetSize(0, 0);
  int written = 0;
  QString failure;
  // The rows' saves are one run: none replaces what another wrote, and none reads or deletes a
  // file that another row writes, whatever the rows' order.
  batch::TBatchRun run;
  // A row's target comes from the save-path choice, the entry's name, the folder and the row's
  // first sub-item. Planning and saving both call it, so both see the same target.
  const auto targetOf = [&](int row) {
    return batch::RowTarget(FSavePathRadio, FImageList.GetItem(row)->Name(), FFolderPathName,
                            RowSubItem(File_Name_Listview->topLevelItem(row), 0));
  };
  // Every row is planned before any is written, so LeavesTakenSource can decide each row against
  // the whole run.
  for (int row : rows) run.Plan(FImageList.GetItem(row)->Name(), targetOf(row));
  for (int j = 0; j < rows.size(); ++j) {
    Save_ProgressBar->SetPosition(j);
    // Lets the progress bar repaint between rows while ignoring user input, so no click can start
    // another command partway through.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const TNewImageItem* e = FImageList.GetItem(rows[j]);
    // A row that LeavesTakenSource reports is skipped before its picture is read.
    if (run.LeavesTakenSource(e->Name(), targetOf(rows[j]))) continue;
    // Each row gets its own one-item list, so SaveComplete writes only this row's result, and that
    // result is freed when the list goes out of scope at the end of the pass.
    TTNewImageList one;
    auto item = std::make_unique<TNewImageItem>();
    item->SetName(e->Name());
    item->SetOri_Width(e->Ori_Width());
    item->SetOri_Height(e->Ori_Height());
    // Read here, one file at a time (the list keeps only a few pictures in memory).
    const gr32::TBitmap32& src = *e->Image()->Bitmap();
    // A picture that could not be read is not written, its source stays, and one message
    // after the batch names it.
    if (src.Empty()) {
      run.AddUnread(e->Name());
      continue;
    }
    // TargetSize is evaluated per row, so percent mode follows each picture's own loaded size.
    const QSize size = TargetSize(e->Ori_Width(), e->Ori_Height());
    gr32::TBitmap32* result = item->Image()->Bitmap();
    TVM_DM::Resample1(src, *result, size.width(), size.height(), sfLinear, rptCustom);
    one.Add(std::move(item));
    // A write error ends the command: what was written stays, the rest is not tried.
    try {
      // The shared run is passed in so that this write keeps to the plan. Without VM_DM nothing is
      // written and the row counts 0.
      const int now = VM_DM ? VM_DM->SaveComplete(one, File_Name_Listview, {rows[j]}, FSavePathRadio,
                                                  Overlap_Tran_Combo->currentIndex(),
                                                  NextSave_originaDel_Check->isChecked(), FFolderPathName,
                                                  nullptr, sftSize, QStringLiteral("sizeChange"), &run)
                            : 0;
      // The image view takes the first row's result once it was written (a copy: the result
      // goes with its list).
      if (now > 0 && j == 0) FTranBitmap.Assign(result);
      written += now;
    } catch (...) {
      // The exception text is kept and shown after the loop, in one box with the run's message.
      failure = ExceptionBoxText(std::current_exception());
      break;
    }
  }
  // The bar is set to full even when the loop stopped early.
  Save_ProgressBar->SetPosition(int(rows.size()));
  QStringList told;
  if (const QString message = run.Message(); !message.isEmpty()) told << message;
  if (!failure.isEmpty()) told << failure;
  // The run's message and a write failure are joined into one box, one per line.
  if (!told.isEmpty() && VM_DM) VM_DM->MsgBox(told.join(QLatin1Char('\n')), {}, moOK);
  // After a write error the dialog stays, as the other batch dialogs do, and the view keeps its
  // picture; a run that wrote nothing (every row left or refused) closes without a result.
  if (!failure.isEmpty()) return;
  // FResult is set only when at least one row was written, and FormClose reads it.
  FResult = written > 0;
  close();
}

// Each command row is resized before its file dialog is shown. A cancelled dialog or a declined
// overwrite skips just that row, and unreadable rows are skipped without asking. FResult is not
// set, so FormClose leaves the main view as it is.
void TImageSize_Change::SaveAsClick() {
  const QList<int> rows = CommandRows();
  for (int r : rows) {
    const TNewImageItem* e = FImageList.GetItem(r);
    const gr32::TBitmap32& src = *e->Image()->Bitmap();
    if (src.Empty() || !VM_DM) continue;
    gr32::TBitmap32 result;
    const QSize size = TargetSize(e->Ori_Width(), e->Ori_Height());
    TVM_DM::Resample1(src, result, size.width(), size.height(), sfLinear, rptCustom);
    if (!VM_DM->ImageSave_Dialog.Execute(this)) continue;
    const QString path = VM_DM->ImageSave_Dialog.FileName;
    if (QFileInfo::exists(path) &&
        !VM_DM->MsgBox(TVM_DM::_T(QStringLiteral("파일이 이미 존재합니다. 덮어 쓰시겠습니까?")), path,
                       moYesno))
      continue;
    VM_DM->SaveBitmapFrom(e->Name(), path, result);
  }
  close();
}

// The main view takes the result only in the mfsFull and mfsNoForm states, and only after its
// current picture is kept as the undo base. The main form is enabled again on every close.
void TImageSize_Change::FormClose() {
  // No first result (its file could not be read): the view keeps its picture.
  if (FResult && !FTranBitmap.Empty() && VM_Main_Form && VM_DM && VM_DM->Views.ImageView) {
    const TMainFormSelect s = VM_Main_Form->SelectState();
    if (s == mfsFull || s == mfsNoForm) {
      VM_DM->KeepUndoBase(VM_DM->Views.ImageView->Bitmap());
      VM_DM->Views.ImageView->Bitmap().Assign(&FTranBitmap);
    }
  }
  if (VM_Main_Form) VM_Main_Form->setEnabled(true);
}

}  // namespace viewer
