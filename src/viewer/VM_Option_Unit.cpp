/*
 * The viewer's options dialog: four tabs of hand-placed controls (explorer, file, view, general)
 * that mirror the settings held by VM_DM. Each show refills every control from VM_DM, so edits
 * left without OK do not survive a reopen. OK checks the slideshow interval, writes the four pages
 * inside one registry batch and closes. The file page's boxes carry their extension as object
 * name, which CheckedFileList and the association code read back. Closing re-enables the main
 * window and refocuses the browser list.
 */
#include "VM_Option_Unit.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>

#include "VM_Application.h"
#include "VM_DM_Defaults.h"
#include "VM_DM_Unit.h"
#include "VM_DialogPlacement.h"
#include "VM_FileLink.h"
#include "VM_ImageLists.h"
#include "VM_Main_Unit.h"
#include "VM_MenuBar_Unit.h"
#include "VM_NorView_Unit.h"
#include "common/ZT_ShellAPI.h"
#include "shell/ShellListView.h"
#include "win/Registry.h"

namespace viewer {

namespace {

// One file-page box per entry, with the entry as its object name; matching is done upper-cased, so
// the mixed case here does not matter. 31 entries fill eight rows of four, the last row holding
// three; the last entry's box is hidden.
const char* const kFileTypes[] = {"BMP", "JPG", "Png", "Gif", "Tif", "Psd",  "pic", "cut",
                                  "eps", "cel", "rpf", "rla", "pbm", "pcd",  "psp", "ppm",
                                  "bw",  "pgm", "rgb", "icd", "tga", "sgi",  "vda", "wmf",
                                  "emf", "pcx", "pcc", "win", "vst", "rgba", "scr"};
// Object names of the fit radios, indexed like TSetScaleType. ApplyViewPage maps only indexes 0 to
// 4 back to a mode, so the sixth never reaches the settings.
const char* const kFitModes[] = {"BigSize_RadioButton", "NorSize_RadioButton",  "width_RadioButton",
                                 "Height_RadioButton",  "Orijinal_RadioButton", "Now_RadioButton"};

// Creates a text widget owned by its parent, names it and places it at fixed pixel geometry; the
// object names are read back later by CheckedFileList and ApplyViewPage.
template <class W>
W* Make(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* w = new W(text, parent);
  w->setObjectName(QString::fromLatin1(name));
  w->setGeometry(geometry);
  return w;
}

QGroupBox* Group(QWidget* parent, const char* name, const QString& title, QRect geometry) {
  return Make<QGroupBox>(parent, name, title, geometry);
}

}  // namespace

// ---------------------------------------------------------------- colour square

TColorPanel::TColorPanel(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::Panel);
  setFrameShadow(QFrame::Sunken);
  // Without auto-fill the palette's Window colour would never be painted, and the square would not
  // show its colour.
  setAutoFillBackground(true);
  SetColor(0);
}

// Only stores and paints the colour; it leaves Tag alone, so filling from the settings does not
// count as a choice.
void TColorPanel::SetColor(rtl::TColor c) {
  FColor = c;
  QPalette p = palette();
  p.setColor(QPalette::Window, ToQColor(c));
  setPalette(p);
}

// A press opens the colour dialog on the current colour. Accepting sets the new colour and Tag 1,
// which is how ApplyViewPage knows the colour was picked by the user.
void TColorPanel::mousePressEvent(QMouseEvent* event) {
  QFrame::mousePressEvent(event);
  Guarded([this] {
    rtl::TColor c = FColor;
    if (VM_DM && VM_DM->ColorDialog1Execute(c, window())) {
      SetColor(c);
      Tag = 1;
    }
  });
}

// ---------------------------------------------------------------- form

TVM_Option_Form::TVM_Option_Form(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("VM_Option_Form"));
  setWindowTitle(QStringLiteral("벰믹 환경 설정"));
  // Not modal; closeEvent is where the main window is re-enabled and the list refocused.
  setModal(false);
  setFixedSize(459, 381);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  PageControl1->setGeometry(8, 8, 443, 324);
  // The page is created without a parent; addTab reparents it to the tab widget.
  auto page = [this](const char* name, const QString& caption) {
    auto* w = new QWidget;
    w->setObjectName(QString::fromLatin1(name));
    PageControl1->addTab(w, caption);
    return w;
  };
  TabSheet1 = page("TabSheet1", QStringLiteral("탐색기"));
  TabSheet2 = page("TabSheet2", QStringLiteral("파    일"));
  TabSheet3 = page("TabSheet3", QStringLiteral("보    기"));
  TabSheet4 = page("TabSheet4", QStringLiteral("일    반"));

  // Explorer page
  QGroupBox* dbl = Group(TabSheet1, "GroupBox1", QStringLiteral("탐색기 내 더블 클릭 시"), {10, 8, 415, 52});
  // ApplyExplorerPage stores voBigSize when this radio is ticked and voFullSize otherwise, even
  // when neither is ticked.
  DB_BigSize_RadioButton =
      Make<QRadioButton>(dbl, "DB_BigSize_RadioButton", QStringLiteral("크게 보기"), {14, 22, 180, 22});
  DB_FullSize_RadioButton =
      Make<QRadioButton>(dbl, "DB_FullSize_RadioButton", QStringLiteral("전체 보기"), {200, 22, 180, 22});
  ContextMenu_CheckBox = Make<QCheckBox>(TabSheet1, "ContextMenu_CheckBox",
                                         QStringLiteral("마우스 미리보기 기능 사용"), {14, 68, 400, 22});
  OnlyImage_CheckBox = Make<QCheckBox>(TabSheet1, "OnlyImage_CheckBox", QStringLiteral("이미지 파일만 표시"),
                                       {14, 92, 400, 22});
  HideFile_CheckBox =
      Make<QCheckBox>(TabSheet1, "HideFile_CheckBox", QStringLiteral("숨김파일 보이기"), {14, 116, 400, 22});
  DelAuto_CheckBox =
      Make<QCheckBox>(TabSheet1, "DelAuto_CheckBox",
                      QStringLiteral("묻지 않고 파일삭제(파일만 적용, 휴지통 보관 X)"), {14, 140, 400, 22});
  ListDBClick_FullSize_CheckBox =
      Make<QCheckBox>(TabSheet1, "ListDBClick_FullSize_CheckBox",
                      QStringLiteral("목록보기 항목 더블 클릭시 전체 보기 실행"), {14, 164, 400, 22});
  QGroupBox* backup = Group(TabSheet1, "GroupBox2", QString(), {10, 194, 415, 70});
  // Ticked means ModiImageFolder 0 (back up to a subfolder); the other radio means 1.
  Orijinal_PreFolder_RadioButton =
      Make<QRadioButton>(backup, "Orijinal_PreFolder_RadioButton",
                         QStringLiteral("이미지 변경 시 하위 폴더에 백업"), {14, 14, 390, 22});
  NoBackup_RadioButton = Make<QRadioButton>(backup, "NoBackup_RadioButton",
                                            QStringLiteral("백업 없이 덮어 쓰기"), {14, 40, 390, 22});
  // This click stores 1 at once, before OK. All other controls wait for OK.
  connect(NoBackup_RadioButton, &QRadioButton::clicked, this,
          [] { Guarded([] { VM_DM->SetModiImageFolder_Op(1); }); });

  // File page
  auto* label = new QLabel(QStringLiteral("벰믹를 다음확장자의 기본 이미지 뷰어로 설정합니다."), TabSheet2);
  label->setObjectName(QStringLiteral("Label1"));
  label->setGeometry(12, 8, 415, 20);
  int i = 0;
  for (const char* ext : kFileTypes) {
    const QString name = QString::fromLatin1(ext);
    // Grid of four columns 104 px apart and rows 26 px apart; e.g. i = 5 ("Psd") lands in column
    // 1, row 1, at x 116, y 60.
    const QRect at(12 + (i % 4) * 104, 34 + (i / 4) * 26, 100, 22);
    // The object name stays the raw entry ("Png"); only the caption is upper-cased ("PNG File").
    QCheckBox* box = Make<QCheckBox>(TabSheet2, ext, name.toUpper() + QStringLiteral(" File"), at);
    FileTypeBoxes.push_back(box);
    ++i;
  }
  // CheckAllFileTypes and CheckedFileList skip hidden boxes, so this one is never ticked by
  // "select all" and never listed.
  FileTypeBoxes.back()->setVisible(false);  // scr
  All_Sel_Btn = Make<QPushButton>(TabSheet2, "All_Sel_Btn", QStringLiteral("모두 선택"), {236, 256, 90, 28});
  All_Clear_Btn =
      Make<QPushButton>(TabSheet2, "All_Clear_Btn", QStringLiteral("모두 해제"), {332, 256, 90, 28});
  connect(All_Sel_Btn, &QPushButton::clicked, this, [this] { CheckAllFileTypes(true); });
  connect(All_Clear_Btn, &QPushButton::clicked, this, [this] { CheckAllFileTypes(false); });

  // View page
  Always_Topmost_CheckBox = Make<QCheckBox>(TabSheet3, "Always_Topmost_CheckBox",
                                            QStringLiteral("항상 위에 보여줌"), {14, 8, 200, 22});
  FullSize_Filename_checkBox =
      Make<QCheckBox>(TabSheet3, "FullSize_Filename_checkBox", QStringLiteral("전체화면에서 파일명 보여주기"),
                      {14, 32, 200, 22});
  NoToolBar_CheckBox = Make<QCheckBox>(TabSheet3, "NoToolBar_CheckBox", QStringLiteral("투명 툴바 사용 안함"),
                                       {14, 56, 200, 22});
  QGroupBox* fit = Group(TabSheet3, "GroupBox3", QString(), {220, 4, 205, 176});
  const QString fitCaptions[] = {
      QStringLiteral("큰 이미지만 화면에 맞춤"),   QStringLiteral("이미지를 화면에 맞춤"),
      QStringLiteral("이미지를 화면 너비에 맞춤"), QStringLiteral("이미지를 화면 높이에 맞춤"),
      QStringLiteral("원본 크기로 계속 보기"),     QStringLiteral("현재 상태의 배율 유지")};
  // Six radios, 26 px apart, in kFitModes order, so the index of a radio equals its TSetScaleType
  // value.
  for (int k = 0; k < 6; ++k)
    FitModeRadios.push_back(
        Make<QRadioButton>(fit, kFitModes[k], fitCaptions[k], {10, 14 + k * 26, 190, 22}));
  // FillControls ticks only modes 0 to 4, so this hidden radio is never ticked from the settings.
  FitModeRadios.back()->setVisible(false);
  // Panel1 holds the full-view background colour, Panel2 the text colour; FillControls replaces
  // these initial colours on show.
  Panel1 = new TColorPanel(TabSheet3);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(14, 90, 24, 24);
  Panel1->SetColor(0x000000);
  Make<QLabel>(TabSheet3, "Label2", QStringLiteral("크게보기 화면 배경색"), {44, 92, 170, 20});
  Panel2 = new TColorPanel(TabSheet3);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setGeometry(14, 122, 24, 24);
  Panel2->SetColor(0xFFFFFF);
  Make<QLabel>(TabSheet3, "Label3", QStringLiteral("텍스트 색"), {44, 124, 170, 20});
  QGroupBox* slide = Group(TabSheet3, "GroupBox4", QStringLiteral("연속 보기 시간 설정"), {10, 190, 415, 56});
  Make<QLabel>(slide, "Label4", QStringLiteral("시간 간격"), {14, 24, 80, 20});
  // Interval in seconds. Four characters allow at most 9999. FillControls fills it from a
  // millisecond setting divided by 1000.
  AutoViewing_Tic_Edit = new QLineEdit(QStringLiteral("1"), slide);
  AutoViewing_Tic_Edit->setObjectName(QStringLiteral("AutoViewing_Tic_Edit"));
  AutoViewing_Tic_Edit->setGeometry(100, 22, 50, 24);
  AutoViewing_Tic_Edit->setMaxLength(4);
  // Digits only, typed or pasted.
  AutoViewing_Tic_Edit->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), AutoViewing_Tic_Edit));
  // The filter drops non-digit keys before the validator sees them; see eventFilter.
  AutoViewing_Tic_Edit->installEventFilter(this);
  // A value below 1 such as "0" or "00" becomes "1". Empty text is left alone so the user can
  // retype, and OK treats empty as keeping the stored interval.
  connect(AutoViewing_Tic_Edit, &QLineEdit::textChanged, this, [this](const QString& text) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!text.isEmpty() && ok && v < 1) AutoViewing_Tic_Edit->setText(QStringLiteral("1"));
  });
  Make<QLabel>(slide, "Label5", QStringLiteral("초"), {156, 24, 120, 20});

  // General page
  QGroupBox* list = Group(TabSheet4, "GroupBox5", QStringLiteral("목록보기 설정"), {10, 8, 415, 110});
  LastSet_CheckBox1 =
      Make<QCheckBox>(list, "LastSet_CheckBox1", QStringLiteral("마지막 설정 저장"), {14, 22, 200, 22});
  const char* listNames[] = {"ViewImage_RadioButton", "ViewIcon_RadioButton", "ViewSmall_RadioButton",
                             "ViewList_RadioButton"};
  const QString listCaptions[] = {QStringLiteral("이미지 보기"), QStringLiteral("아이콘 보기"),
                                  QStringLiteral("간단히 보기"), QStringLiteral("리스트 보기")};
  // 2 by 2 grid; e.g. k = 3 ("list") sits at x 214, y 76.
  for (int k = 0; k < 4; ++k)
    ListStyleRadios.push_back(Make<QRadioButton>(list, listNames[k], listCaptions[k],
                                                 {14 + (k % 2) * 200, 50 + (k / 2) * 26, 190, 22}));
  QGroupBox* sort = Group(TabSheet4, "GroupBox6", QStringLiteral("목록정렬 설정"), {10, 126, 415, 160});
  LastSet_CheckBox2 =
      Make<QCheckBox>(sort, "LastSet_CheckBox2", QStringLiteral("마지막 설정 저장"), {14, 22, 200, 22});
  QGroupBox* keys = Group(sort, "GroupBox7", QString(), {10, 46, 395, 60});
  const char* sortNames[] = {"SortName_RadioButton", "SortSize_RadioButton", "SortType_RadioButton",
                             "SortModi_RadioButton"};
  const QString sortCaptions[] = {QStringLiteral("이름"), QStringLiteral("크기"), QStringLiteral("파일 종류"),
                                  QStringLiteral("수정 날짜")};
  for (int k = 0; k < 4; ++k)
    SortKeyRadios.push_back(Make<QRadioButton>(keys, sortNames[k], sortCaptions[k],
                                               {10 + (k % 2) * 190, 8 + (k / 2) * 26, 180, 22}));
  QGroupBox* order = Group(sort, "GroupBox8", QString(), {10, 110, 395, 40});
  Des_RadioButton =
      Make<QRadioButton>(order, "Des_RadioButton", QStringLiteral("내림 차순"), {10, 10, 180, 22});
  Asc_RadioButton =
      Make<QRadioButton>(order, "Asc_RadioButton", QStringLiteral("오름 차순"), {200, 10, 180, 22});
  // Also when the fill ticks them, as a click does.
  connect(LastSet_CheckBox1, &QCheckBox::toggled, this, [this] { ToggleRadioGroup(4); });
  // The sort checkbox governs two groups: the sort keys (tag 5) and the order (tag 6).
  connect(LastSet_CheckBox2, &QCheckBox::toggled, this, [this] {
    ToggleRadioGroup(5);
    ToggleRadioGroup(6);
  });

  // Buttons
  Button1 = Make<QPushButton>(this, "Button1", QStringLiteral("페이지 초기화"), {8, 342, 100, 30});
  AllInit_Button =
      Make<QPushButton>(this, "AllInit_Button", QStringLiteral("전체 초기화(R)"), {114, 342, 110, 30});
  Ok_Button = Make<QPushButton>(this, "Ok_Button", QStringLiteral("확 인"), {346, 342, 105, 30});
  CanCel_Button = Make<QPushButton>(this, "CanCel_Button", QStringLiteral("취 소"), {236, 342, 105, 30});
  CanCel_Button->setVisible(false);
  // With auto-default off, pressing Enter in the interval edit presses no button.
  for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);
  connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
  connect(AllInit_Button, &QPushButton::clicked, this,
          [this] { Guarded([this] { AllInit_ButtonClick(); }); });
  connect(Ok_Button, &QPushButton::clicked, this, [this] { Guarded([this] { Ok_ButtonClick(); }); });
  // The button is hidden; close leaves without applying anything.
  connect(CanCel_Button, &QPushButton::clicked, this, &QWidget::close);

  // FormCreate
  if (VM_DM) VM_DM->TranslateComponent(this);
  setFont(QApplication::font("QMenu"));
  if (VM_DM) {
    const int tag = VM_DM->FFileListOpoupMenu_Tag;
    // Each index is only used within 0 to 3, so an out-of-range tag or key leaves every radio
    // unticked.
    if (tag >= 0 && tag < 4) ListStyleRadios[tag]->setChecked(true);
    const int key = VM_DM->SortStyle_Op();
    if (key >= 0 && key < 4) SortKeyRadios[key]->setChecked(true);
  }
}

// Tag 4 is the list styles, 5 the sort keys, 6 the two order radios; any other tag yields no
// radios, so toggling it does nothing.
std::vector<QRadioButton*> TVM_Option_Form::RadiosOfTag(int tag) const {
  if (tag == 4) return ListStyleRadios;
  if (tag == 5) return SortKeyRadios;
  if (tag == 6) return {Des_RadioButton, Asc_RadioButton};
  return {};
}

// Flips each radio's enabled state. The first radio that becomes enabled is ticked, so a group
// that comes back always has a choice, e.g. the "image" style when list styles return.
void TVM_Option_Form::ToggleRadioGroup(int tag) {
  bool ticked = false;
  for (QRadioButton* r : RadiosOfTag(tag)) {
    if (r->isEnabled()) {
      r->setEnabled(false);
      continue;
    }
    r->setEnabled(true);
    if (!ticked) {
      r->setChecked(true);
      ticked = true;
    }
  }
}

void TVM_Option_Form::CheckAllFileTypes(bool on) {
  // The hidden box stands for an unrelated type: it is never ticked for the user.
  for (QCheckBox* box : FileTypeBoxes) box->setChecked(on && !box->isHidden());
}

// Builds ".EXT|" entries in kFileTypes order; e.g. BMP and Png ticked gives ".BMP|.PNG|". The
// trailing "|" lets callers test for a whole extension with contains.
QString TVM_Option_Form::CheckedFileList() const {
  QString list;
  for (QCheckBox* box : FileTypeBoxes)
    if (box->isChecked() && !box->isHidden()) list += "." + box->objectName().toUpper() + "|";
  return list;
}

// Dereferences VM_DM, which must exist. Radios are only ticked here, never unticked; their
// auto-exclusive groups clear the others.
void TVM_Option_Form::FillControls() {
  TVM_DM& dm = *VM_DM;
  // Explorer page
  if (dm.InitView_Op() == voBigSize) DB_BigSize_RadioButton->setChecked(true);
  if (dm.InitView_Op() == voFullSize) DB_FullSize_RadioButton->setChecked(true);
  ContextMenu_CheckBox->setChecked(dm.ConTextMenu_Op());
  OnlyImage_CheckBox->setChecked(dm.OnlyImage_Op());
  HideFile_CheckBox->setChecked(dm.HideFIle_Op());
  DelAuto_CheckBox->setChecked(dm.DelAuto_Op());
  ListDBClick_FullSize_CheckBox->setChecked(dm.ShellListDBClick_Op());
  if (dm.ModiImageFolder_Op() == 0) Orijinal_PreFolder_RadioButton->setChecked(true);
  if (dm.ModiImageFolder_Op() == 1) NoBackup_RadioButton->setChecked(true);
  // File page
  const QString links = dm.LinkFIle_Op();
  if (links.isEmpty()) {
    for (QCheckBox* box : FileTypeBoxes) box->setChecked(false);
  } else {
    // Takes the text after the first dot, upper-cased, e.g. ".PNG" gives "PNG". The empty piece
    // after the final "|" matches no box. An entry without a dot is used whole, since indexOf
    // returns -1.
    for (const QString& entry : links.split('|')) {
      const qsizetype dot = entry.indexOf('.');
      const QString ext = entry.mid(dot + 1).toUpper();
      for (QCheckBox* box : FileTypeBoxes)
        if (box->objectName().toUpper() == ext) box->setChecked(true);
    }
  }
  // View page
  Always_Topmost_CheckBox->setChecked(dm.alwaysTop_Op());
  FullSize_Filename_checkBox->setChecked(dm.FullSizeFilename_Op());
  NoToolBar_CheckBox->setChecked(dm.ToolBar_Check_Op());
  // Stored in milliseconds, e.g. 3000 shows "3". A value under 1000 gives "0", which the
  // textChanged handler raises to "1".
  AutoViewing_Tic_Edit->setText(QString::number(dm.AutoViewingSecond_Op() / 1000));
  const int fitMode = dm.Image_Viewing_Op();
  if (fitMode >= 0 && fitMode <= 4) FitModeRadios[fitMode]->setChecked(true);
  Panel1->SetColor(dm.BGcolor_Op());
  Panel2->SetColor(dm.TextColor_Op());
  // General page
  if (dm.LastViewStyleBool_Op()) {
    LastSet_CheckBox1->setChecked(true);
  } else {
    // ViewStyleCode gives a negative code for an unknown style, and then no radio is ticked.
    const int code = TVM_DM::ViewStyleCode(dm.FileListView_Op());
    // Codes 0..3 are image, icon, small and list in the radios' order.
    if (code >= 0) ListStyleRadios[code]->setChecked(true);
  }
  if (dm.LastSortStyleBool_Op()) {
    LastSet_CheckBox2->setChecked(true);
  } else {
    const int key = dm.SortStyle_Op();
    if (key >= 0 && key < 4) SortKeyRadios[key]->setChecked(true);
  }
  (dm.SortSequence_Op() == 1 ? Des_RadioButton : Asc_RadioButton)->setChecked(true);
}

// Centres first, then fills, each time the dialog is shown.
void TVM_Option_Form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  CenterOnNearestMonitor(this);
  Guarded([this] { FillControls(); });
}

// ---------------------------------------------------------------- OK

void TVM_Option_Form::Ok_ButtonClick() {
  // The desktop's databases take their time: a second OK meanwhile does nothing.
  if (FApplying) return;
  // Both the flag and the disabled button block a second apply. The Done guard undoes both, and
  // the wait cursor, when the function leaves by any path, after close() has already run.
  FApplying = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  Ok_Button->setEnabled(false);
  struct Done {
    TVM_Option_Form* form;
    ~Done() {
      form->Ok_Button->setEnabled(true);
      QApplication::restoreOverrideCursor();
      form->FApplying = false;
    }
  } done{this};
  // Every page is checked before anything is applied: an empty or unreadable slideshow
  // interval keeps the stored one.
  bool ok = false;
  const int seconds = AutoViewing_Tic_Edit->text().toInt(&ok);
  // Turns the text into a second count, or -1 for "keep the stored interval"; e.g. "5" gives 5,
  // while "" or "0" give -1.
  const int slideShow = ok && seconds >= 1 ? seconds : -1;
  {
    // Every page's values reach the settings file in one write.
    win::TRegistryBatch batch;
    ApplyExplorerPage();
    ApplyFilePage();
    ApplyViewPage(slideShow);
    ApplyListPage();
    batch.Commit();
  }
  // close() runs closeEvent, which re-enables the main window.
  close();
}

void TVM_Option_Form::ApplyExplorerPage() {
  TVM_DM& dm = *VM_DM;
  dm.SetInitView_Op(DB_BigSize_RadioButton->isChecked() ? voBigSize : voFullSize);
  dm.SetOnlyImage_Op(OnlyImage_CheckBox->isChecked());
  dm.SetHideFIle_Op(HideFile_CheckBox->isChecked());
  dm.SetDelAuto_Op(DelAuto_CheckBox->isChecked());
  dm.SetShellListDBClick_Op(ListDBClick_FullSize_CheckBox->isChecked());
  // 0 is back up to a subfolder, 1 is overwrite without backup.
  dm.SetModiImageFolder_Op(Orijinal_PreFolder_RadioButton->isChecked() ? 0 : 1);
  dm.SetConTextMenu_Op(ContextMenu_CheckBox->isChecked());
}

// Returns the ticked list, extended with JPEG companions when JPG is ticked; empty when nothing is
// ticked.
QString TVM_Option_Form::FileLinkListToRegister() const {
  const QString ticked = CheckedFileList();
  if (ticked.isEmpty()) return ticked;
  // The image list's extensions without a box of their own are all kinds of JPEG (the save
  // dialog's JPEG filter names them together): the JPG box stands for them.
  QString list = ticked;
  // Matching ".JPG|" with its trailing bar keeps a longer extension that starts the same way from
  // counting as JPG.
  if (ticked.contains(QStringLiteral(".JPG|"))) {
    for (const QString& ext : kImageExtList.split('|')) {
      bool boxed = false;
      for (QCheckBox* box : FileTypeBoxes) boxed = boxed || "." + box->objectName().toUpper() == ext;
      if (!boxed) list += ext + "|";
    }
  }
  return list;
}

// Registers the wanted extensions first, then releases every other image extension. Messages from
// both steps are gathered and shown in one box after the shell has been told of the change.
void TVM_Option_Form::ApplyFilePage() {
  const QString ticked = CheckedFileList();
  const QString wanted = FileLinkListToRegister();
  QString stored;
  QStringList problems;
  if (!wanted.isEmpty()) {
    const TFileLinkResult r = SetFileLinkList(wanted, true);
    // The stored list names the ticked extensions that are ours now.
    for (const QString& ext : r.Done)
      if (!r.Failed.contains(ext) && ticked.contains(ext + "|")) stored += ext + "|";
    problems = r.Messages;
  }
  // The viewer lets go of every image extension not wanted (all of them when no box is ticked);
  // those it never held stay as they are.
  QString release;
  for (const QString& ext : kImageExtList.split('|'))
    if (!wanted.contains(ext + "|")) release += ext + "|";
  const TFileLinkResult r = SetFileLinkList(release, false);
  if (wanted.isEmpty())
    for (const QString& ext : r.Failed) stored += ext + "|";
  problems += r.Messages;
  VM_DM->SetLinkFIle_Op(stored);
  NotifyAssociationChanged();
  if (!problems.isEmpty())
    VM_DM->MsgBox(
        TVM_DM::_T(QStringLiteral("다음 확장자의 연결을 바꾸지 못했습니다.")) + "\n" + problems.join('\n'),
        QString(), moOK);
}

void TVM_Option_Form::ApplyViewPage(int slideShowSeconds) {
  TVM_DM& dm = *VM_DM;
  dm.SetalwaysTop_Op(Always_Topmost_CheckBox->isChecked());
  dm.SetFullSizeFilename_Op(FullSize_Filename_checkBox->isChecked());
  // The stored option is "no toolbar". Unticked stores false and re-places the toolbar; ticked
  // hides the toolbar form if one exists, then stores true.
  if (!NoToolBar_CheckBox->isChecked()) {
    dm.SetToolBar_Check_Op(false);
    dm.Set_MenuBar();  // shown and placed where an image is on show
  } else {
    if (VM_MenuBar_Form) VM_MenuBar_Form->hide();
    dm.SetToolBar_Check_Op(true);
  }
  // -1 from Ok_ButtonClick leaves the stored interval as it is.
  if (slideShowSeconds >= 1) dm.SetAutoViewingSecond_Op(slideShowSeconds);
  for (QRadioButton* r : FitModeRadios) {
    if (!r->isChecked()) continue;
    // The radio's object name is mapped back to its index. The hidden sixth mode matches nothing,
    // so the stored mode stays unchanged.
    for (int k = 0; k < 5; ++k)
      if (r->objectName() == QLatin1String(kFitModes[k]))
        dm.SetImage_Viewing_Op(static_cast<TSetScaleType>(k));
    break;
  }
  // Stored only when picked in this dialog (Tag 1). The new text colour also reaches the browser
  // list's palette at once.
  if (Panel2->Tag == 1) {
    dm.SetTextColor_Op(Panel2->Color());
    if (VM_Main_Form && VM_Main_Form->NorView_Form() && VM_Main_Form->NorView_Form()->ShellList) {
      QWidget* list = VM_Main_Form->NorView_Form()->ShellList;
      QPalette p = list->palette();
      p.setColor(QPalette::Text, ToQColor(Panel2->Color()));
      list->setPalette(p);
    }
  }
  if (Panel1->Tag == 1) dm.SetBGcolor_Op(Panel1->Color());  // the setter colours the image view
}

void TVM_Option_Form::ApplyListPage() {
  TVM_DM& dm = *VM_DM;
  // With "keep last" unticked, the chosen style is written while the last-setting flag is on, and
  // the flag is then turned off.
  if (!LastSet_CheckBox1->isChecked()) {
    dm.SetLastViewStyleBool_Op(true);
    // The styles in the radios' order: image, icon, small, list.
    static constexpr TViewStyleType styles[] = {vstPreView, vstIcon, vstSmallIcon, vstReport};
    for (int k = 0; k < 4; ++k)
      if (ListStyleRadios[k]->isChecked()) dm.SetFileListView_Op(styles[k]);
    dm.SetLastViewStyleBool_Op(false);
  } else {
    dm.SetLastViewStyleBool_Op(true);
  }
  if (!LastSet_CheckBox2->isChecked()) {
    dm.SetLastSortStyleBool_Op(true);
    dm.SetLastSortSequenceBool_Op(true);
    for (int k = 0; k < 4; ++k)
      if (SortKeyRadios[k]->isChecked()) dm.SetSortStyle_Op(static_cast<TShellListSortType>(k));
    // Descending is stored as 1, ascending as 0.
    dm.SetSortSequence_Op(Des_RadioButton->isChecked() ? 1 : 0);
    dm.SetLastSortStyleBool_Op(false);
    dm.SetLastSortSequenceBool_Op(false);
  } else {
    dm.SetLastSortStyleBool_Op(true);
    dm.SetLastSortSequenceBool_Op(true);
  }
}

// ---------------------------------------------------------------- resets

void TVM_Option_Form::Button1Click() {
  // The page's values from the one table of defaults; the associations stay as they are.
  WriteSettingDefaults(PageControl1->currentIndex(), false);
  // Re-applies the settings after the reset, then shows the reset values in every control.
  VM_DM->RegInit_Apply();
  FillControls();
}

void TVM_Option_Form::AllInit_ButtonClick() {
  // Resets every setting, associations included, then refills the controls.
  VM_DM->RegInit();
  FillControls();
}

// ---------------------------------------------------------------- keys and close

bool TVM_Option_Form::eventFilter(QObject* watched, QEvent* event) {
  // Lets through editing and moving keys, a single digit, and anything held with Ctrl such as
  // paste; pasted text still faces the digits-only validator. Returning true drops the key.
  if (watched == AutoViewing_Tic_Edit && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const QString t = key->text();
    const bool control = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete ||
                         key->key() == Qt::Key_Left || key->key() == Qt::Key_Right ||
                         key->key() == Qt::Key_Home || key->key() == Qt::Key_End ||
                         key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    const bool digit = t.size() == 1 && t[0] >= '0' && t[0] <= '9';
    if (!control && !digit && !(key->modifiers() & Qt::ControlModifier)) return true;
  }
  return QDialog::eventFilter(watched, event);
}

// Escape and other rejections go through close, so closeEvent's clean-up always runs.
void TVM_Option_Form::reject() { close(); }

void TVM_Option_Form::closeEvent(QCloseEvent* event) {
  // Not QDialog's handler: it would reject, which closes again.
  event->accept();
  // The list gets focus only while the main window is in its browser state.
  if (!VM_Main_Form) return;
  VM_Main_Form->setEnabled(true);
  if (VM_Main_Form->SelectState() == mfsNor && VM_Main_Form->NorView_Form() &&
      VM_Main_Form->NorView_Form()->ShellList)
    VM_Main_Form->NorView_Form()->ShellList->setFocus();
}

}  // namespace viewer
