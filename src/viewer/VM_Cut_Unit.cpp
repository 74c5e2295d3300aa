/*
 * Builds and runs the crop tool window. A preset list and two digit-only edits size a selection on
 * the full-screen view, the cut button crops to it and pushes the result onto the controller's
 * undo list, and the undo, redo and back-to-start buttons step the controller's history. A split
 * save button writes over the opened file or opens a save-as. Each handler runs inside Guarded and
 * looks the view up through the main window on every call, so it does nothing when there is none.
 * Showing the window turns on rectangle dragging, and closing re-enables the main window and
 * clears the selection layer.
 */
#include "VM_Cut_Unit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QToolButton>

#include "NewImageList.h"
#include "VM_Application.h"
#include "VM_DM_Unit.h"
#include "VM_FullView_Unit.h"
#include "VM_Main_Unit.h"
#include "VM_PictureWriter.h"

// Marks a text for the catalogue; it is translated where it is shown.
#define N_(text) text

namespace viewer {

namespace {

// Width 0 and height 0 mean a free selection; for -1 entries cutComboBoxSelect works the size out
// from the picture and never reads these numbers.
struct TPreset {
  const char* caption;
  int width, height;  // -1: computed from the picture
};
// The order is the combo box's index order: cutComboBoxSelect treats 0, 1 and 2 by position, and
// from 3 on it takes the sizes from this table.
const TPreset kPresets[] = {
    {N_("자유롭게 자르기"), 0, 0},
    {N_("원본 비율"), -1, -1},
    {N_("1:1 정사각형"), -1, -1},
    {N_("2:3 iPhone"), 828, 1472},
    {N_("4:3 표준화면 (800*600)"), 800, 600},
    {N_("5:4 바탕화면 (1280*1024)"), 1280, 1024},
    {N_("8:5 바탕화면 (1440*900)"), 1440, 900},
};

// Auto-default is off so no button turns into the dialog's default when focused, and Enter in an
// edit does not press it.
QPushButton* Button(QWidget* parent, const char* name, const QString& caption, const QRect& geometry) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QLatin1String(name));
  b->setGeometry(geometry);
  b->setAutoDefault(false);
  return b;
}

// The label is parented to the dialog, which owns and deletes it, so callers may ignore the return
// value.
QLabel* Caption(QWidget* parent, const QString& text, const QRect& geometry) {
  auto* l = new QLabel(text, parent);
  l->setGeometry(geometry);
  return l;
}

}  // namespace

// CustomizeWindowHint with only the title and close hints leaves the frame without minimise and
// maximise buttons.
Tcut_Form::Tcut_Form(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("cut_Form"));
  setWindowTitle(QStringLiteral("이미지 자르기"));
  setModal(false);
  setFixedSize(296, 200);

  Label1 = Caption(this, QStringLiteral("자르기"), QRect(12, 10, 272, 18));
  Label1->setObjectName(QStringLiteral("Label1"));
  cutComboBox = new QComboBox(this);
  cutComboBox->setObjectName(QStringLiteral("cutComboBox"));
  cutComboBox->setGeometry(12, 32, 272, 24);
  for (const TPreset& p : kPresets) cutComboBox->addItem(QString::fromUtf8(p.caption));
  cutComboBox->setCurrentIndex(0);

  // Up to six digits, empty allowed; an empty edit is read as 0 by EditValue.
  auto digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), this);
  edit1 = new QLineEdit(QStringLiteral("0"), this);
  edit1->setObjectName(QStringLiteral("edit1"));
  edit1->setGeometry(12, 66, 100, 24);
  edit1->setValidator(digits);
  Caption(this, QStringLiteral("PX"), QRect(116, 66, 22, 24));
  Caption(this, QStringLiteral("X"), QRect(140, 66, 12, 24));
  edit2 = new QLineEdit(QStringLiteral("0"), this);
  edit2->setObjectName(QStringLiteral("edit2"));
  edit2->setGeometry(156, 66, 100, 24);
  edit2->setValidator(digits);
  Caption(this, QStringLiteral("PX"), QRect(260, 66, 24, 24));

  btn_cut = Button(this, "btn_cut", QStringLiteral("선택영역자르기"), QRect(12, 100, 272, 28));
  btn_undo = Button(this, "btn_undo", QStringLiteral("<"), QRect(12, 136, 40, 26));
  btn_redo = Button(this, "btn_redo", QStringLiteral(">"), QRect(56, 136, 40, 26));
  btn_undo->setEnabled(false);
  btn_redo->setEnabled(false);
  btn_firstPicture = Button(this, "btn_firstPicture", QStringLiteral("처음으로"), QRect(104, 136, 180, 26));

  savePopupMenu = new QMenu(this);
  savePopupMenu->setObjectName(QStringLiteral("savePopupMenu"));
  N1 = savePopupMenu->addAction(QStringLiteral("저장"));
  N1->setObjectName(QStringLiteral("N1"));
  N2 = savePopupMenu->addAction(QStringLiteral("다른 이름으로 저장"));
  N2->setObjectName(QStringLiteral("N2"));
  Button5 = new QToolButton(this);
  Button5->setObjectName(QStringLiteral("Button5"));
  Button5->setText(QStringLiteral("저장하기"));
  Button5->setGeometry(164, 168, 120, 26);
  Button5->setPopupMode(QToolButton::MenuButtonPopup);
  Button5->setMenu(savePopupMenu);

  // Wraps a member handler in Guarded, so an error raised by a click is handled there and does not
  // escape the Qt event loop.
  auto on = [this](auto* sender, auto signal, void (Tcut_Form::*handler)()) {
    connect(sender, signal, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
  };
  // activated also fires when the item already shown is picked again, so a preset can be reapplied
  // after the selection was moved.
  connect(cutComboBox, &QComboBox::activated, this,
          [this](int index) { Guarded([this, index] { cutComboBoxSelect(index); }); });
  on(btn_cut, &QPushButton::clicked, &Tcut_Form::btn_cutClick);
  on(btn_undo, &QPushButton::clicked, &Tcut_Form::btn_undoClick);
  on(btn_redo, &QPushButton::clicked, &Tcut_Form::btn_redoClick);
  on(btn_firstPicture, &QPushButton::clicked, &Tcut_Form::btn_firstPictureClick);
  // Clicking the main part of the save button does the same as the first menu entry, saving over
  // the file.
  on(Button5, &QToolButton::clicked, &Tcut_Form::N1Click);
  on(N1, &QAction::triggered, &Tcut_Form::N1Click);
  on(N2, &QAction::triggered, &Tcut_Form::N2Click);

  // Translation runs after every child exists, so their captions are included.
  if (VM_DM) VM_DM->TranslateComponent(this);
  setFont(QApplication::font("QMessageBox"));
}

Tcut_Form::~Tcut_Form() = default;

TVM_FullView_Form* Tcut_Form::View() { return VM_Main_Form ? VM_Main_Form->FullView_Form() : nullptr; }

// Text that does not parse gives 0: "" reads as 0, and " 120 " reads as 120 because of the trim.
int Tcut_Form::EditValue(const QLineEdit* edit) {
  bool ok = false;
  const int v = edit->text().trimmed().toInt(&ok);
  return ok ? v : 0;
}

void Tcut_Form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Guarded([this] {
    const QRect frame = frameGeometry();
    // The screen under the frame's top-left corner, falling back to the primary screen when none
    // is found there.
    QScreen* monitor = QGuiApplication::screenAt(frame.topLeft());
    if (!monitor) monitor = QGuiApplication::primaryScreen();
    if (monitor) {
      const QRect m = monitor->geometry();
      // Placed 400 px right of the screen's left edge and centred vertically: with a 1080 px
      // screen and a 230 px frame the top goes to screen top + 425.
      move(m.left() + 400, m.top() + (m.height() - frame.height()) / 2);
    }
    if (TVM_FullView_Form* view = View()) view->SetDragType(dtRect);
  });
}

void Tcut_Form::closeEvent(QCloseEvent* event) {
  // This runs for the close button and for Escape as well, since reject is routed to close().
  Guarded([] {
    if (VM_Main_Form) VM_Main_Form->setEnabled(true);
    if (TVM_FullView_Form* view = View()) view->RBLayerInit();
  });
  event->accept();
}

void Tcut_Form::cutComboBoxSelect(int index) {
  TVM_FullView_Form* view = View();
  if (!view) return;
  // The picture size is read before the switch because the original-ratio and square cases need
  // it.
  const int w = view->getImgWidth(), h = view->getImgHeight();
  switch (index) {
    case 0:
      edit1->setText(QStringLiteral("0"));
      edit2->setText(QStringLiteral("0"));
      view->RBLayerInit();
      view->SetDragType(dtRect);
      break;
    case 1:
      // The whole picture stands: the edits show its size.
      view->SetImageFullRect();
      edit1->setText(QString::number(w));
      edit2->setText(QString::number(h));
      break;
    case 2: {
      // The square takes the shorter side: a 1920 by 1080 picture gives a 1080 by 1080 selection.
      const int m = std::min(w, h);
      edit1->setText(QString::number(m));
      edit2->setText(QString::number(m));
      break;
    }
    default:
      // An index outside the table returns before SetImageRect, so the selection stays as it was.
      if (index < 0 || index >= int(std::size(kPresets))) return;
      edit1->setText(QString::number(kPresets[index].width));
      edit2->setText(QString::number(kPresets[index].height));
      break;
  }
  // Every accepted choice ends by sizing the selection from the edits, so case 0 sets a 0 by 0
  // rectangle right after the layer reset.
  view->SetImageRect(EditValue(edit1), EditValue(edit2));
}

void Tcut_Form::btn_cutClick() {
  TVM_FullView_Form* view = View();
  if (!view || !VM_DM) return;
  // Without a selection nothing changes, yet an entry is pushed: the first one must be there.
  VM_DM->KeepUndoBase(view->Bitmap());
  // The crop only happens with a selection; the status and the undo push below run in both cases.
  if (view->HasSelection()) VM_DM->SetRectCut(ctRectCut);
  gr32::TBitmap32& bitmap = view->Bitmap();
  VM_DM->SetStatusBarWidthHeight(bitmap.Width(), bitmap.Height());
  VM_DM->SetStatusBarInfo(sbtNorInfo, VM_DM->FOrijinal_FilePath, QPoint(0, 0));
  // The bitmap is pushed after the crop, so the list holds the picture as it now is.
  VM_DM->FUndoImgList->AddItem(&bitmap, {}, 0, 0);
  // Undo becomes available after the first cut; it is never turned off again here except by the
  // back-to-start button.
  if (!btn_undo->isEnabled()) btn_undo->setEnabled(true);
}

void Tcut_Form::btn_undoClick() {
  VM_DM->ImgUndoRedo(urUndo);
  // Redo is switched on after any undo, with no check of what is left in the history.
  btn_redo->setEnabled(true);
}

void Tcut_Form::btn_redoClick() {
  VM_DM->ImgUndoRedo(urRedo);
  btn_undo->setEnabled(true);
}

void Tcut_Form::btn_firstPictureClick() {
  VM_DM->N23Click(nullptr);
  // Both history buttons go off, as after opening the window.
  btn_undo->setEnabled(false);
  btn_redo->setEnabled(false);
}

void Tcut_Form::N1Click() {
  TVM_FullView_Form* view = View();
  if (view && VM_DM &&
      VM_DM->MsgBox(TVM_DM::_T(QStringLiteral("잘라낸 이미지가 원본파일에 저장됩니다.\r저장하시겠습니까?")),
                    QString(), moYesno)) {
    // The file keeps its own format; a name without a writer is refused and left as it was.
    if (!WritePictureByExtension(VM_DM->FOrijinal_FilePath, view->Bitmap(), kSaveJpegQuality,
                                 VM_DM->FOrijinal_FilePath))
      VM_DM->MsgBox(QStringLiteral("지원하지 않는 포맷입니다. 변환이 실패하였습니다."), QString(), moOK);
  }
  // The window closes whether the user said no, the write failed or it succeeded.
  close();
}

void Tcut_Form::N2Click() {
  // toSave lets the controller ask for a name and write the view's bitmap; the window closes
  // whether or not a view was found.
  if (TVM_FullView_Form* view = View()) VM_DM->OpenImageFile(&view->Bitmap(), toSave);
  close();
}

}  // namespace viewer
