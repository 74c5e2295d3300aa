/*
 * Builds the frame shared by the batch dialogs and runs its flow. ShowImages, reached through
 * RegisterBatchDialog or AddFiles, refills the list and FImageList through the controller, and the
 * controls' signals then drive the preview, the target names and the save-path edits. A save reads
 * the radios into FSavePathRadio and FFolderPathName, checks them in DestinationAccepted, and
 * SaveRows hands the rows, the frame's choices and a fresh batch::TBatchRun to SaveComplete,
 * showing the run's collected message afterwards. Derived dialogs hook in through TargetFormat,
 * PrepareRun, ImagesShown, SelectedRowShown and FormClose, and add their buttons with
 * FinishWithPreviewOkCancel.
 */
#include "VM_BatchFrame.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "VM_Application.h"
#include "VM_BatchRun.h"
#include "VM_DM_Unit.h"
#include "VM_DialogPlacement.h"
#include "VM_ListRows.h"
#include "VM_Main_Unit.h"
#include "VM_Navigation.h"
#include "VM_PreView_Unit.h"
#include "VM_ProgressBar_Unit.h"
#include "gr32/GR32_Image.h"
#include "gr32/GR32_Resamplers.h"
#include "shell/ShellObject.h"

namespace viewer {

// Unset by default; OpenFolder then falls back to FolderSearch with this dialog as the parent.
std::function<QString()> TBatchDialogBase::OnFolderSearch;

namespace {

// Only the list headers, the duplicate combo's items and the prefix-folder default go through Tr
// here; the other captions are left raw and translated by TranslateComponent at the end of
// construction.
QString Tr(const QString& text) { return TVM_DM::_T(text); }

// The fixed size of the small preview; ShowInPreview also uses it to cap the copies it keeps at
// twice this size, 338 by 222.
constexpr int kPreviewWidth = 169;
constexpr int kPreviewHeight = 111;

}  // namespace

// No minimise or maximise hint is given, so the title bar offers only the system menu and close.
// The style is copied into FStyle so Kind() and AddFiles can read it later.
TBatchDialogBase::TBatchDialogBase(const TStyle& style, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      FStyle(style) {
  setObjectName(style.ObjectName);
  setWindowTitle(style.Caption);
  setFont(QApplication::font());

  auto* root = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  // Stretch 1 gives the list-and-middle row all extra height; the options, progress bar and
  // command row keep their natural height.
  root->addLayout(top, 1);

  auto* left = new QVBoxLayout;
  top->addLayout(left);
  File_Name_Listview = Named(new QTreeWidget(this), "File_Name_Listview");
  File_Name_Listview->setColumnCount(3);
  File_Name_Listview->setHeaderLabels(
      {Tr(QStringLiteral("원본 파일 이름")), Tr(QStringLiteral("저장될 파일 이름")), QString()});
  File_Name_Listview->setColumnWidth(0, 150);
  File_Name_Listview->setColumnWidth(1, 150);
  File_Name_Listview->setColumnHidden(2, true);
  File_Name_Listview->setRootIsDecorated(false);
  // With single selection, SelectedRow's first selected item is the only one, and CommandRows
  // yields at most one row while "목록전체적용" is unticked.
  File_Name_Listview->setSelectionMode(QAbstractItemView::SingleSelection);
  File_Name_Listview->setMinimumWidth(310);
  left->addWidget(File_Name_Listview, 1);
  // Qt has updated the selection when the press arrives (as the list's mouse-down saw it).
  connect(File_Name_Listview, &QTreeWidget::itemPressed, this, [this] { ShowSelectedImage(); });

  auto* addRow = new QHBoxLayout;
  left->addLayout(addRow);
  SpeedButton1 = Named(new QPushButton(QStringLiteral("추가"), this), "SpeedButton1");
  All_apply_CheckBox = Named(new QCheckBox(QStringLiteral("목록전체적용"), this), "All_apply_CheckBox");
  All_apply_CheckBox->setChecked(style.ApplyAll);
  addRow->addWidget(SpeedButton1);
  addRow->addWidget(All_apply_CheckBox);
  addRow->addStretch(1);
  connect(SpeedButton1, &QPushButton::clicked, this, [this] { AddFiles(); });

  Image_Change_PreView = Named(new gr32::TImgView32(this), "Image_Change_PreView");
  Image_Change_PreView->setFixedSize(kPreviewWidth, kPreviewHeight);
  Image_Change_PreView->SetScaleMode(gr32::smOptimal);
  Image_Change_PreView->SetScrollBarVisibility(gr32::svHidden);
  left->addWidget(Image_Change_PreView);

  MiddleSection = Named(new QWidget(this), "MiddleSection");
  top->addWidget(MiddleSection, 1);

  // Where results go, the name prefix, the source and duplicate choices.
  auto* options = new QGridLayout;
  root->addLayout(options);
  original_SameFolder_Save_Radio =
      Named(new QRadioButton(QStringLiteral("원본 파일과 같은 폴더에 저장"), this),
            "original_SameFolder_Save_Radio");
  original_PreFolder_Save_Radio =
      Named(new QRadioButton(QStringLiteral("원본 하위 폴더에 저장"), this), "original_PreFolder_Save_Radio");
  PreFolder_Name_Edit = Named(new QLineEdit(Tr(QStringLiteral("새폴더")), this), "PreFolder_Name_Edit");
  Point_Folder_Save_Radio =
      Named(new QRadioButton(QStringLiteral("지정된 폴더에 저장"), this), "Point_Folder_Save_Radio");
  Point_Folder_Name_Edit = Named(new QLineEdit(this), "Point_Folder_Name_Edit");
  Open_Folder_Btn = Named(new QPushButton(QStringLiteral("..."), this), "Open_Folder_Btn");
  Open_Folder_Btn->setFixedWidth(32);
  // The group makes the three radios exclusive and supplies checkedButton, which the chosen-folder
  // radio's press handler records.
  FPathRadios = new QButtonGroup(this);
  for (QRadioButton* r :
       {original_SameFolder_Save_Radio, original_PreFolder_Save_Radio, Point_Folder_Save_Radio})
    FPathRadios->addButton(r);
  original_SameFolder_Save_Radio->setChecked(true);
  options->addWidget(original_SameFolder_Save_Radio, 0, 0, 1, 3);
  options->addWidget(original_PreFolder_Save_Radio, 1, 0);
  options->addWidget(PreFolder_Name_Edit, 1, 1, 1, 2);
  options->addWidget(Point_Folder_Save_Radio, 2, 0);
  options->addWidget(Point_Folder_Name_Edit, 2, 1);
  options->addWidget(Open_Folder_Btn, 2, 2);

  SaveFileName_Pre_Check =
      Named(new QCheckBox(QStringLiteral("저장할 파일 이름 앞에 글 추가"), this), "SaveFileName_Pre_Check");
  SaveFileName_Pre_Name_Edit = Named(new QLineEdit(style.Prefix, this), "SaveFileName_Pre_Name_Edit");
  options->addWidget(SaveFileName_Pre_Check, 3, 0);
  options->addWidget(SaveFileName_Pre_Name_Edit, 3, 1, 1, 2);
  NextSave_originaDel_Check =
      Named(new QCheckBox(QStringLiteral("변환 후 원본 파일 삭제"), this), "NextSave_originaDel_Check");
  options->addWidget(NextSave_originaDel_Check, 4, 0, 1, 3);
  auto* overlapLabel = Named(new QLabel(QStringLiteral("중복파일 처리"), this), "Overlap_Label");
  Overlap_Tran_Combo = Named(new QComboBox(this), "Overlap_Tran_Combo");
  // The item order is the meaning: SaveRows passes currentIndex straight to SaveComplete, so 0
  // asks, 1 leaves existing targets and 2 overwrites.
  Overlap_Tran_Combo->addItems(
      {Tr(QStringLiteral("물어보기")), Tr(QStringLiteral("변환안함")), Tr(QStringLiteral("덮어쓰기"))});
  Overlap_Tran_Combo->setCurrentIndex(0);
  options->addWidget(overlapLabel, 5, 0);
  options->addWidget(Overlap_Tran_Combo, 5, 1, 1, 2);

  Save_ProgressBar = Named(new TProgressBar(this), "Save_ProgressBar");
  root->addWidget(Save_ProgressBar);
  CommandRow = new QHBoxLayout;
  CommandRow->addStretch(1);
  root->addLayout(CommandRow);

  // Both name edits start disabled in grey; the prefix edit follows its box.
  SetEditState(PreFolder_Name_Edit, false);
  SetEditState(Point_Folder_Name_Edit, false);
  SaveFileName_Pre_Check->setChecked(style.PrefixTicked);
  SetEditState(SaveFileName_Pre_Name_Edit, style.PrefixTicked);

  // Only these two radios update the edits directly; the chosen-folder radio needs its own handler
  // because it may be undone.
  for (QRadioButton* r : {original_SameFolder_Save_Radio, original_PreFolder_Save_Radio})
    connect(r, &QRadioButton::clicked, this, [this] { PathRadioClicked(); });
  // Ticking the chosen-folder radio asks for the folder; without one (the chooser cancelled)
  // the choice made before stands, edits included: an empty folder is no destination.
  connect(Point_Folder_Save_Radio, &QRadioButton::pressed, this,
          [this] { FRadioBefore = FPathRadios->checkedButton(); });
  connect(Point_Folder_Save_Radio, &QRadioButton::clicked, this, [this] {
    // Taking the value clears it, so each click uses only the button recorded at its own press. If
    // that button was this radio itself, a cancelled chooser leaves everything as it was.
    QAbstractButton* before = std::exchange(FRadioBefore, nullptr);
    PathRadioClicked();
    // Example: same-folder ticked, chosen-folder clicked, chooser cancelled: before is the
    // same-folder radio, which is ticked again, and PathRadioClicked disables both edits once
    // more.
    if (OpenFolder() || !before || before == Point_Folder_Save_Radio) return;
    before->setChecked(true);
    PathRadioClicked();
  });
  connect(Open_Folder_Btn, &QPushButton::clicked, this, [this] { OpenFolder(); });
  connect(SaveFileName_Pre_Check, &QCheckBox::clicked, this, [this](bool on) {
    SetEditState(SaveFileName_Pre_Name_Edit, on);
    RenameTargets();
  });
  // textEdited fires only for the user's typing, not for setText, so programmatic changes do not
  // rename.
  connect(SaveFileName_Pre_Name_Edit, &QLineEdit::textEdited, this, [this] { RenameTargets(); });

  // Without a controller the captions stay as written.
  if (VM_DM) VM_DM->TranslateComponent(this);
}

TBatchDialogBase::~TBatchDialogBase() = default;

// Enabled forces black text; disabled copies the palette's disabled text colour into the active
// and inactive groups too, so a greyed edit looks the same whether or not the window has focus.
void TBatchDialogBase::SetEditState(QLineEdit* edit, bool enabled) {
  edit->setEnabled(enabled);
  QPalette p = edit->palette();
  const QColor text = enabled ? QColor(Qt::black) : p.color(QPalette::Disabled, QPalette::Text);
  p.setColor(QPalette::Active, QPalette::Text, text);
  p.setColor(QPalette::Inactive, QPalette::Text, text);
  edit->setPalette(p);
}

void TBatchDialogBase::PathRadioClicked() {
  SetEditState(PreFolder_Name_Edit, original_PreFolder_Save_Radio->isChecked());
  SetEditState(Point_Folder_Name_Edit, Point_Folder_Save_Radio->isChecked());
}

// Returns false and changes nothing when the chooser yields an empty string. The radio is ticked
// only if it was not already, so PathRadioClicked runs once per choice.
bool TBatchDialogBase::OpenFolder() {
  // Parented to this dialog, the chooser comes up above it without dropping the on-top flag.
  const QString folder = OnFolderSearch ? OnFolderSearch() : FolderSearch(this);
  if (folder.isEmpty()) return false;
  Point_Folder_Name_Edit->setText(folder);
  if (!Point_Folder_Save_Radio->isChecked()) {
    Point_Folder_Save_Radio->setChecked(true);
    PathRadioClicked();
  }
  return true;
}

// Refuses with a message box and false; it never corrects the input. With no command rows the name
// loop is skipped and the destination check alone decides.
bool TBatchDialogBase::DestinationAccepted() {
  ReadSavePathOption();
  if (const QString why = batch::CheckDestination(FSavePathRadio, FFolderPathName); !why.isEmpty()) {
    if (VM_DM) VM_DM->MsgBox(why, FFolderPathName, moOK);
    return false;
  }
  // Every row has the one prefix: one refusal, before anything is written.
  for (int row : CommandRows()) {
    const QString name = RowSubItem(File_Name_Listview->topLevelItem(row), 0);
    if (const QString why = shell::checkPlainName(name); !why.isEmpty()) {
      if (VM_DM) VM_DM->MsgBox(why, name, moOK);
      return false;
    }
  }
  return true;
}

// OnSubFormImages is swapped for this call only; Restore's destructor puts the previous handler
// back on normal return and also when SubFormAddFile throws.
void TBatchDialogBase::AddFiles() {
  if (!VM_DM) return;
  // The controller reloads the current files and the picked ones, then hands them back here.
  auto keep = VM_DM->OnSubFormImages;
  VM_DM->OnSubFormImages = [this](TSubFormType, TTNewImageList& images) { ShowImages(images); };
  struct Restore {
    std::function<void(TSubFormType, TTNewImageList&)> keep;
    ~Restore() {
      if (VM_DM) VM_DM->OnSubFormImages = keep;
    }
  } restore{keep};
  VM_DM->SubFormAddFile(FStyle.Kind, FImageList);
}

// Both the rows and FImageList are emptied first so row i and entry i are rebuilt together.
// Renaming comes after the rows exist, and ImagesShown runs last so a derived dialog sees the
// filled list.
void TBatchDialogBase::ShowImages(const TTNewImageList& AimageList) {
  File_Name_Listview->clear();
  FImageList.Clear();
  ReadSavePathOption();
  if (VM_DM)
    VM_DM->SubFormShowImages(File_Name_Listview, AimageList, FImageList, sftTrans,
                             SaveFileName_Pre_Check->isChecked(), SaveFileName_Pre_Name_Edit->text());
  ShowFirstImage();
  if (!isVisible()) show();
  SelectRow(0);
  RenameTargets();
  ImagesShown();
}

// With the box unticked an empty prefix is passed, so unticking strips the prefix from every
// target.
void TBatchDialogBase::RenameTargets() {
  TVM_DM::ImgChangeCheckName(
      File_Name_Listview,
      SaveFileName_Pre_Check->isChecked() ? SaveFileName_Pre_Name_Edit->text() : QString(), TargetFormat());
}

int TBatchDialogBase::SelectedRow() const {
  const QList<QTreeWidgetItem*> sel = File_Name_Listview->selectedItems();
  return sel.isEmpty() ? -1 : File_Name_Listview->indexOfTopLevelItem(sel.first());
}

// A missing row, such as row 0 of an empty list, does nothing, and SelectedRow then stays -1.
void TBatchDialogBase::SelectRow(int row) {
  QTreeWidgetItem* item = File_Name_Listview->topLevelItem(row);
  if (!item) return;
  File_Name_Listview->setCurrentItem(item);
  item->setSelected(true);
}

// Example: five rows with "목록전체적용" ticked give 0 to 4; unticked with row 2 selected give {2};
// unticked with nothing selected give {}.
QList<int> TBatchDialogBase::CommandRows() const {
  QList<int> rows;
  if (All_apply_CheckBox->isChecked()) {
    for (int i = 0; i < File_Name_Listview->topLevelItemCount(); ++i) rows << i;
  } else if (const int row = SelectedRow(); row >= 0) {
    rows << row;
  }
  return rows;
}

void TBatchDialogBase::ReadSavePathOption() {
  if (original_PreFolder_Save_Radio->isChecked()) {
    FSavePathRadio = sprLowOriginal;
    FFolderPathName = PreFolder_Name_Edit->text();
  } else if (Point_Folder_Save_Radio->isChecked()) {
    FSavePathRadio = sprUserSelect;
    FFolderPathName = Point_Folder_Name_Edit->text();
  } else {
    // The folder text is left as it was; CheckDestination ignores it for sprOriginal.
    FSavePathRadio = sprOriginal;
  }
}

// Example: a 1000 by 600 bitmap gives s = min(338/1000, 222/600) = 0.338, so a 338 by 202 copy.
// max(1, …) keeps a very thin image at least one pixel wide or high.
void TBatchDialogBase::ShowInPreview(const gr32::TBitmap32& bitmap) {
  gr32::TBitmap32& view = Image_Change_PreView->Bitmap();
  // The view only ever shrinks: a copy at twice its size looks the same and stays small.
  if (bitmap.Width() > 2 * kPreviewWidth || bitmap.Height() > 2 * kPreviewHeight) {
    const double s = std::min(2.0 * kPreviewWidth / bitmap.Width(), 2.0 * kPreviewHeight / bitmap.Height());
    TVM_DM::Resample1(bitmap, view, std::max(1, int(bitmap.Width() * s)),
                      std::max(1, int(bitmap.Height() * s)), sfDraft, rptCustom);
  } else {
    view.Assign(&bitmap);
  }
  // The draft resampler is set on the view's bitmap after it is filled, so the view's own
  // shrinking to fit uses it; Changed makes the view repaint.
  view.SetResampler<gr32::TDraftResampler>();
  view.Changed();
}

// With no entries the preview keeps whatever it showed before, and only the selection attempt
// runs.
void TBatchDialogBase::ShowFirstImage() {
  if (FImageList.Count() > 0) ShowInPreview(*std::as_const(FImageList).GetItem(0)->Image()->Bitmap());
  SelectRow(0);
}

// SelectedRowShown runs only when a row's image really reached the preview.
void TBatchDialogBase::ShowSelectedImage() {
  if (SelectedRow() < 0) SelectRow(0);
  const int row = SelectedRow();
  // Row i is entry i: two files of one name from two folders stay apart.
  if (row < 0 || row >= FImageList.Count()) return;
  ShowInPreview(*std::as_const(FImageList).GetItem(row)->Image()->Bitmap());
  SelectedRowShown(row);
}

// Not auto-default, so a focused button never becomes the dialog's default; Enter is handled in
// keyPressEvent instead.
QPushButton* NamedButton(QWidget* parent, const char* name, const char* caption) {
  auto* b = Named(new QPushButton(QString::fromUtf8(caption), parent), name);
  b->setAutoDefault(false);
  return b;
}

// The buttons follow CommandRow's leading stretch, so preview, confirm and cancel sit at the right
// in that order. Both actions run under Guarded, so an exception from AConfirm or the preview ends
// in the error box. Translation runs again because these buttons were made after the constructor's
// pass.
void TBatchDialogBase::FinishWithPreviewOkCancel(QPushButton*& Button1, QPushButton*& PreView_Button,
                                                 QPushButton*& Button2, QPushButton*& cancel_Btn,
                                                 QPushButton*& ok_Btn, std::function<void()> AConfirm) {
  Button1 = NamedButton(this, "Button1", "확인");
  PreView_Button = NamedButton(this, "PreView_Button", "미리보기");
  // "Preview" as the preview window says it, not as the list style does.
  PreView_Button->setProperty("vmTextContext", QStringLiteral("preview window"));
  Button2 = NamedButton(this, "Button2", "취소");
  cancel_Btn = NamedButton(this, "cancel_Btn", "취소");
  ok_Btn = NamedButton(this, "ok_Btn", "확인");
  ok_Btn->hide();
  cancel_Btn->hide();
  for (QPushButton* b : {PreView_Button, Button1, Button2}) CommandRow->addWidget(b);
  connect(Button1, &QPushButton::clicked, this, [confirm = std::move(AConfirm)] { Guarded(confirm); });
  connect(PreView_Button, &QPushButton::clicked, this, [this] { Guarded([this] { PreviewSelectedRow(); }); });
  for (QPushButton* b : {Button2, cancel_Btn}) connect(b, &QPushButton::clicked, this, [this] { close(); });
  setFixedSize(574, 482);
  if (VM_DM) VM_DM->TranslateComponent(this);
}

// Returns silently when there is no preview window or no row to show.
void TBatchDialogBase::PreviewSelectedRow() {
  if (SelectedRow() < 0) SelectRow(0);
  const int row = SelectedRow();
  if (row < 0 || row >= FImageList.Count() || !VM_Preview_Form) return;
  const TNewImageItem* entry = std::as_const(FImageList).GetItem(row);
  // The loaded size, also after a quarter turn.
  ShowInPreviewWindow(entry->Image()->Bitmap(), entry->Ori_Width(), entry->Ori_Height());
}

// Unticked, only the first command row's entry is put into a one-entry list, so entry 0 there
// pairs with ARows[0] as SaveRows requires. Ticked, CommandRows is 0 to n-1, so FImageList's entry
// j already belongs to ARows[j].
int TBatchDialogBase::SaveCommandRows(const QList<int>& ARows) {
  if (ARows.isEmpty()) return 0;
  if (All_apply_CheckBox->isChecked()) return SaveRows(FImageList, ARows, QStringLiteral("0"));
  TTNewImageList one;
  one.AddShared(*FImageList.GetItem(ARows.first()));
  return SaveRows(one, ARows, QStringLiteral("0"));
}

// Example: loaded at 1920 by 1080, the title is the translated prefix followed by "1920X1080". An
// already visible window is refreshed through Button1Click instead of being shown again.
void TBatchDialogBase::ShowInPreviewWindow(const gr32::TBitmap32* bitmap, int loadedWidth, int loadedHeight) {
  if (!VM_Preview_Form) return;
  VM_Preview_Form->setWindowTitle(TVM_DM::_T(QStringLiteral("미리보기 - ")) + QString::number(loadedWidth) +
                                  QLatin1Char('X') + QString::number(loadedHeight));
  VM_Preview_Form->Pre_ImgView->Bitmap().Assign(bitmap);
  if (VM_Preview_Form->isVisible())
    VM_Preview_Form->Button1Click();
  else
    VM_Preview_Form->showMaximized();
}

// Each call makes a fresh run, so produced files, collisions and taken sources are tracked within
// one save only. PrepareRun configures the run before SaveComplete, and the run's message is shown
// once, after all rows. Returns 0 without a controller or rows.
int TBatchDialogBase::SaveRows(TTNewImageList& AResults, const QList<int>& ARows,
                               const QString& msgStringType) {
  if (!VM_DM || ARows.isEmpty()) return 0;
  batch::TBatchRun run;
  PrepareRun(run);
  const int written =
      VM_DM->SaveComplete(AResults, File_Name_Listview, ARows, FSavePathRadio,
                          Overlap_Tran_Combo->currentIndex(), NextSave_originaDel_Check->isChecked(),
                          FFolderPathName, Save_ProgressBar, sftSize, msgStringType, &run);
  if (const QString message = run.Message(); !message.isEmpty()) VM_DM->MsgBox(message, {}, moOK);
  return written;
}

// Enter when the focus is not an enabled, visible push button is swallowed rather than passed to
// QDialog.
void TBatchDialogBase::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  // Enter presses the button that has the focus and nothing else: in an edit it must not press
  // a default button (that would open the add-files dialog).
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    auto* button = qobject_cast<QPushButton*>(focusWidget());
    if (button && button->isEnabled() && button->isVisible()) button->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TBatchDialogBase::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centred after the base handling on every show, because a closed dialog is hidden and may be
  // shown again.
  CenterOnNearestMonitor(this);
}

void TBatchDialogBase::done(int r) {
  // The title bar's button, Escape and close() all end here (the dialog is hidden, not freed).
  if (isVisible()) FormClose();
  QDialog::done(r);
}

// The factory copies make and fills the new dialog at once; ShowImages also shows it. A null
// dialog is returned unchanged, and without a controller or its source list the dialog is made but
// neither filled nor shown.
void RegisterBatchDialog(TSubFormType kind, std::function<std::unique_ptr<TBatchDialogBase>()> make) {
  TVM_Main_Form::RegisterToolDialog(kind, [make]() -> std::unique_ptr<QWidget> {
    std::unique_ptr<TBatchDialogBase> dialog = make();
    if (dialog && VM_DM && VM_DM->FSubOrijinalImgList) dialog->ShowImages(*VM_DM->FSubOrijinalImgList);
    return dialog;
  });
}

}  // namespace viewer
