// The main window's tool bars, their buttons, the command-state tables, the tool dialogs and
// the image view's background menu.
#include <QAction>
#include <QColor>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QIconEngine>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <functional>

#include "NewImageList.h"
#include "VM_Application.h"
#include "VM_DM_FileOps.h"
#include "VM_DM_Unit.h"
#include "VM_Main_Unit.h"
#include "VM_Navigation.h"
#include "VM_NorView_Unit.h"
#include "VM_Option_Unit.h"
#include "VM_Pictures.h"
#include "rtl/Exceptions.h"
#include "shell/ShellListModel.h"
#include "shell/ShellListView.h"

namespace viewer {

// Texts translated when the window is created, marked for the catalogue template.
#define N_(text) text

namespace {

// Re-enables the main window when a batch dialog it opened hides, closes or goes, and then
// runs what is to follow the dialog (once, after the dialog has finished closing).
class TDialogWatch : public QObject {
public:
  TDialogWatch(QWidget* dialog, QWidget* mainWindow, std::function<void()> after = {})
      : QObject(dialog), FMain(mainWindow), FAfter(std::move(after)) {
    dialog->installEventFilter(this);
  }
  ~TDialogWatch() override {
    if (FMain) FMain->setEnabled(true);
    Follow();
  }

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if ((event->type() == QEvent::Hide || event->type() == QEvent::Close) && FMain) {
      FMain->setEnabled(true);
      Follow();
    }
    return false;
  }

private:
  void Follow() {
    if (!FAfter || !FMain) return;
    QTimer::singleShot(0, FMain, [after = std::move(FAfter)] { Guarded(after); });
    FAfter = {};
  }
  QPointer<QWidget> FMain;
  std::function<void()> FAfter;
};

std::map<TSubFormType, TVM_Main_Form::TToolDialogFactory>& DialogFactories() {
  static std::map<TSubFormType, TVM_Main_Form::TToolDialogFactory> factories = {
      {sftOption, [] { return std::unique_ptr<QWidget>(new TVM_Option_Form); }},
  };
  return factories;
}

// A tool button 67 by 68 pixels that grows wider when its caption (a translation) needs it,
// instead of cutting the caption short.
class TCaptionToolButton : public QToolButton {
public:
  using QToolButton::QToolButton;
  void FitCaption() {
    int w = fontMetrics().horizontalAdvance(text()) + 10;
    if (popupMode() == QToolButton::MenuButtonPopup)
      w += style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, this);
    setFixedSize(qMax(67, w), 68);
  }

protected:
  void changeEvent(QEvent* event) override {
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::FontChange) FitCaption();
  }
};

// Qt's overflow button of a tool bar cannot list buttons that are widgets and stays disabled:
// here it lists the buttons the bar has no room for, and an entry clicks its button.
class TOverflowList : public QObject {
public:
  explicit TOverflowList(QToolBar* bar) : QObject(bar), FBar(bar) {
    FExt = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    if (FExt) FExt->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::EnabledChange && !FExt->isEnabled()) {
      QPointer<QToolButton> ext(FExt);
      QMetaObject::invokeMethod(
          this,
          [ext] {
            if (ext) ext->setEnabled(true);
          },
          Qt::QueuedConnection);
    } else if (event->type() == QEvent::MouseButtonPress &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      ShowList();
      return true;
    }
    return false;
  }

private:
  void ShowList() {
    QMenu menu;
    for (QAction* a : FBar->actions()) {
      auto* button = qobject_cast<QToolButton*>(FBar->widgetForAction(a));
      if (!button || !a->isVisible() || button->isVisible()) continue;
      QAction* item = menu.addAction(button->icon(), button->text());
      item->setEnabled(button->isEnabled());
      if (button->popupMode() == QToolButton::InstantPopup && button->menu())
        item->setMenu(button->menu());
      else
        QObject::connect(item, &QAction::triggered, button, [button] { button->click(); });
    }
    if (!menu.isEmpty()) menu.exec(FExt->mapToGlobal(QPoint(0, FExt->height())));
  }

  QToolBar* FBar;
  QToolButton* FExt = nullptr;
};

// A tool button's pictures, each drawn the first time the button is painted in its mode: a bar
// that is not on show (the browser's, when the program starts with a picture) draws none, and a
// button that is never disabled draws no grey picture.
class TLazyButtonIcon : public QIconEngine {
public:
  TLazyButtonIcon(QString name, QSize disabledSize) : FName(std::move(name)), FDisabledSize(disabledSize) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    Icon(mode).paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Icon(mode).pixmap(size, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Icon(mode).actualSize(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return Icon(mode).availableSizes(mode, state);
  }
  // Known without drawing: an unknown name draws nothing.
  bool isNull() override {
    return FMade ? FIcon.isNull() : !QFileInfo::exists(QStringLiteral(":/viewer/buttons/%1.svg").arg(FName));
  }
  QIconEngine* clone() const override { return new TLazyButtonIcon(*this); }

private:
  // The icon with the pictures of `mode` (a selected button shows the normal one, as an icon of
  // the normal, active and disabled pictures does).
  const QIcon& Icon(QIcon::Mode mode) {
    if (mode == QIcon::Selected) mode = QIcon::Normal;
    if (!(FMade & (1u << mode))) {
      const QPixmap picture = ButtonPicture(FName, mode, FDisabledSize);
      if (!picture.isNull()) FIcon.addPixmap(picture, mode);
      FMade |= 1u << mode;
    }
    return FIcon;
  }
  QString FName;
  QSize FDisabledSize;
  QIcon FIcon;
  unsigned FMade = 0;  // the modes drawn
};

// Enables a widget again when the scope ends, however it ends.
struct TEnableAgain {
  QWidget* widget;
  ~TEnableAgain() { widget->setEnabled(true); }
};

}  // namespace

// ---------------------------------------------------------------- tool bars

QToolButton* TVM_Main_Form::AddToolButton(QToolBar* bar, const char* name, const char* caption,
                                          const char* picture, std::function<void()> click) {
  auto* button = new TCaptionToolButton(bar);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(QString::fromUtf8(caption));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setIconSize(QSize(54, 40));
  button->setAutoRaise(true);
  // The view bar's disabled pictures are square (51 by 51).
  button->setIcon(QIcon(
      new TLazyButtonIcon(QString::fromLatin1(picture), bar == ToolBar2 ? QSize(51, 51) : QSize(54, 40))));
  if (click) QObject::connect(button, &QToolButton::clicked, this, [click] { Guarded(click); });
  bar->addWidget(button);
  return button;
}

void TVM_Main_Form::BuildToolBars() {
  TVM_DM* dm = VM_DM;
  ToolBar1 = new QToolBar(Top_Panel);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->setIconSize(QSize(54, 40));
  ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  ToolBar2 = new QToolBar(Top_Panel);
  ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
  ToolBar2->setMovable(false);
  ToolBar2->setFloatable(false);
  ToolBar2->setIconSize(QSize(54, 40));
  ToolBar2->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);

  // The browser's bar.
  AddToolButton(ToolBar1, "ToolButton4", N_("크게보기"), "view-large", [this] { ToolButton4Click(); });
  AddToolButton(ToolBar1, "ToolButton5", N_("전체화면"), "full-screen", [this] { ToolButton5Click(); });
  QToolButton* b7 = AddToolButton(ToolBar1, "ToolButton7", N_("90º 회전"), "rotate-right", nullptr);
  QObject::connect(b7, &QToolButton::clicked, this,
                   [this, b7] { Guarded([&] { BrowserRotateClick(b7, QStringLiteral("90")); }); });
  QToolButton* b6 = AddToolButton(ToolBar1, "ToolButton6", N_("-90º 회전"), "rotate-left", nullptr);
  QObject::connect(b6, &QToolButton::clicked, this,
                   [this, b6] { Guarded([&] { BrowserRotateClick(b6, QStringLiteral("270")); }); });
  QToolButton* b8 = AddToolButton(ToolBar1, "ToolButton8", N_("보기"), "list-style", [dm] {
    // The next list style after the current one.
    switch (dm->FFileListOpoupMenu_Tag) {
      case 0:
        dm->N104Click(nullptr);
        break;
      case 1:
        dm->N105Click(nullptr);
        break;
      case 2:
        dm->N106Click(nullptr);
        break;
      case 3:
        dm->N109Click(nullptr);
        break;
    }
  });
  b8->setMenu(dm->FileListOpoupMenu);
  b8->setPopupMode(QToolButton::MenuButtonPopup);

  // The image view's bar.
  AddToolButton(ToolBar2, "ToolButton9", N_("목록보기"), "browser", [this] { SetMainView(mfsNor); });
  AddToolButton(ToolBar2, "ToolButton10", N_("전체화면"), "full-screen", [this, dm] {
    if (!FFormChangeBool) dm->FullSize_ShortCutClick(nullptr);
  });
  AddToolButton(ToolBar2, "ToolButton11", N_("이전사진"), "previous", [dm] {
    if (!dm->FImageOpening) dm->PreImage_ShortCutClick(nullptr);
  });
  AddToolButton(ToolBar2, "ToolButton12", N_("다음사진"), "next", [dm] {
    if (!dm->FImageOpening) dm->NextImage_ShortCutClick(nullptr);
  });
  AddToolButton(ToolBar2, "ToolButton1", N_("원본크기"), "actual-size", [dm] { dm->N82Click(nullptr); });
  QToolButton* b13 = AddToolButton(ToolBar2, "ToolButton13", N_("화면맞춤"), "fit", [dm] {
    // The next fit mode after the current one.
    switch (dm->FFViewOpPopupMenu_Tag) {
      case 0:
        dm->N29Click(nullptr);
        break;
      case 1:
        dm->N30Click(nullptr);
        break;
      case 2:
        dm->N31Click(nullptr);
        break;
      case 3:
        dm->NN28Click(nullptr);
        break;
    }
  });
  b13->setMenu(dm->ViewOpPopupMenu);
  b13->setPopupMode(QToolButton::MenuButtonPopup);
  const struct {
    const char* name;
    const char* caption;
    const char* picture;
    const char* kind;
    TTransOption viewKind;
  } turns[] = {
      {"ToolButton15", N_("90º 회전"), "rotate-right", "90", toRotate90},
      {"ToolButton14", N_("-90º 회전"), "rotate-left", "270", toRotate270},
      {"ToolButton16", N_("좌우반전"), "flip-horizontal", "toFlipHorz", toFlipHorz},
      {"ToolButton17", N_("상하반전"), "flip-vertical", "toFlipVert", toFlipVert},
  };
  for (const auto& t : turns) {
    QToolButton* b = AddToolButton(ToolBar2, t.name, t.caption, t.picture, nullptr);
    const QString kind = QString::fromLatin1(t.kind);
    const TTransOption viewKind = t.viewKind;
    QObject::connect(b, &QToolButton::clicked, this,
                     [this, b, kind, viewKind] { Guarded([&] { RotateButtonClick(b, kind, viewKind); }); });
  }
  AddToolButton(ToolBar2, "ToolButton18", N_("크기변경"), "resize", [dm] { dm->N94Click(nullptr); });
  AddToolButton(ToolBar2, "ToolButton19", N_("자르기"), "crop", [this] { StartSelectionMode(); });
  QToolButton* b20 = AddToolButton(ToolBar2, "ToolButton20", N_("칼라/필터"), "colour-filter",
                                   [dm] { dm->N92Click(nullptr); });
  // Hidden with its action, so that the bar does not show an empty place.
  for (QAction* a : ToolBar2->actions())
    if (ToolBar2->widgetForAction(a) == b20) a->setVisible(false);
  QToolButton* b21 = AddToolButton(ToolBar2, "ToolButton21", N_("실행취소"), "undo", nullptr);
  QToolButton* b22 = AddToolButton(ToolBar2, "ToolButton22", N_("실행반복"), "redo", nullptr);
  QObject::connect(b21, &QToolButton::clicked, this, [b22] {
    Guarded([&] {
      VM_DM->ImgUndoRedo(urUndo);
      if (!b22->isEnabled()) b22->setEnabled(true);
    });
  });
  QObject::connect(b22, &QToolButton::clicked, this, [b21] {
    Guarded([&] {
      VM_DM->ImgUndoRedo(urRedo);
      if (!b21->isEnabled()) b21->setEnabled(true);
    });
  });
  QToolButton* b2 = AddToolButton(ToolBar2, "ToolButton2", N_("배경칼라"), "background", nullptr);
  b2->setPopupMode(QToolButton::InstantPopup);
  // Its menu comes with the background menu (BuildBackgroundMenu).
  for (QToolBar* bar : {ToolBar1, ToolBar2}) new TOverflowList(bar);
}

void TVM_Main_Form::FitToolButtons() {
  for (QToolBar* bar : {ToolBar1, ToolBar2})
    // The class has no meta-object of its own, so a search for it would also give the bar's
    // overflow button; ask the real type.
    for (auto* child : bar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
      if (auto* b = dynamic_cast<TCaptionToolButton*>(child)) b->FitCaption();
}

void TVM_Main_Form::BuildBackgroundMenu() {
  bgkColorPopupMenu = new QMenu(this);
  bgkColorPopupMenu->setObjectName(QStringLiteral("bgkColorPopupMenu"));
  auto add = [this](const char* name, const char* caption, void (TVM_Main_Form::*click)()) {
    QAction* item = bgkColorPopupMenu->addAction(QString::fromUtf8(caption));
    item->setObjectName(QString::fromLatin1(name));
    item->setCheckable(true);
    QObject::connect(item, &QAction::triggered, this, [this, click] { Guarded([&] { (this->*click)(); }); });
    return item;
  };
  mWhite = add("mWhite", N_("흰색"), &TVM_Main_Form::mWhiteClick);
  mGray = add("mGray", N_("회색"), &TVM_Main_Form::mGrayClick);
  mBlack = add("mBlack", N_("검정색"), &TVM_Main_Form::mBlackClick);
  mUser = add("mUser", N_("사용자 색상"), &TVM_Main_Form::mUserClick);
  if (auto* b2 = findChild<QToolButton*>(QStringLiteral("ToolButton2"))) b2->setMenu(bgkColorPopupMenu);
}

// ---------------------------------------------------------------- buttons

void TVM_Main_Form::ToolButton4Click() { VM_DM->N23Click(nullptr); }
void TVM_Main_Form::ToolButton5Click() { VM_DM->FullSize_ShortCutClick(nullptr); }

void TVM_Main_Form::RotateButtonClick(QToolButton* button, const QString& kind, TTransOption viewKind) {
  {
    // The button is off while the file turns, and comes back even when that fails.
    button->setEnabled(false);
    TEnableAgain again{button};
    RotateFileAndSave(kind);
  }
  if (IVM_ImageView* view = VM_DM->Views.ImageView)
    VM_DM->RotateBitmap(view->Bitmap(), viewKind, false, true);
}

void TVM_Main_Form::BrowserRotateClick(QToolButton* button, const QString& kind) {
  button->setEnabled(false);
  TEnableAgain again{button};
  const QStringList selected = NorView_Form()->SelectedPaths();
  if (selected.size() == 1) {
    RotateFileAndSave(kind);
    // The status gives the file's size as it now is.
    if (kind == QLatin1String("90") || kind == QLatin1String("270")) {
      std::swap(VM_DM->FBitmap_Width, VM_DM->FBitmap_Height);
      VM_DM->SetStatusBarInfo(sbtNorInfo, VM_DM->FOrijinal_FilePath);
    }
    return;
  }
  // Each selected file in turn becomes the current one; the last stays current. A file that
  // fails does not stop the others: the failures are reported together at the end.
  QStringList failures;
  for (const QString& path : selected) {
    VM_DM->FOrijinal_FilePath = path;
    try {
      RotateFileAndSave(kind);
    } catch (const std::exception& e) {
      failures << QString::fromUtf8(e.what());
    }
  }
  if (!failures.isEmpty()) throw rtl::Exception(failures.join(QLatin1Char('\n')).toStdString());
}

void TVM_Main_Form::StartSelectionMode() {
  VM_DM->SetGifThread(false);
  FFullView_Form->SetDragType(dtRect);
}

void TVM_Main_Form::RefreshUndoRedo() {
  // Only a change is applied: the bar repaints on every change of a button.
  auto set = [this](const char* name, bool enabled) {
    if (auto* b = findChild<QToolButton*>(QString::fromLatin1(name)); b && b->isEnabled() != enabled)
      b->setEnabled(enabled);
  };
  set("ToolButton21", VM_DM->FUndoImgList && VM_DM->FUndoImgList->Count() >= 2);
  set("ToolButton22", VM_DM->FRedoImgList && VM_DM->FRedoImgList->Count() >= 1);
}

void TVM_Main_Form::EnableUndoButton() {
  if (auto* b = findChild<QToolButton*>(QStringLiteral("ToolButton21")); b && !b->isEnabled())
    b->setEnabled(true);
}

// ---------------------------------------------------------------- command states

void TVM_Main_Form::SetEnabledByName(const char* const* names, size_t count, bool enabled) {
  for (size_t i = 0; i < count; ++i) {
    const QString name = QString::fromLatin1(names[i]);
    if (name.startsWith(QLatin1String("ToolButton"))) {
      if (auto* b = findChild<QToolButton*>(name)) b->setEnabled(enabled);
    } else {
      VM_DM->Item(name)->setEnabled(enabled);
    }
  }
}

namespace {
// A: what needs a selected image file.
const char* const kSetA[] = {"ToolButton4", "ToolButton5", "ToolButton6", "ToolButton7", "N9",  "N11",
                             "N61",         "N63",         "N23",         "N24",         "N25", "N901",
                             "N20",         "N39",         "N41",         "N42",         "N43", "N44",
                             "N49",         "N50",         "N51",         "N185",        "N186"};
// F: the file-selection popup's file commands. E: the browser menu's.
const char* const kSetF[] = {"N140", "N141", "N143", "N144", "N149"};
const char* const kSetE[] = {"N14", "N15", "N17", "N18"};
// What needs an image on show in the image view.
const char* const kViewSet[] = {
    "ToolButton14", "ToolButton15", "ToolButton16", "ToolButton17", "ToolButton18", "ToolButton19",
    "ToolButton20", "N61",          "N186",         "N63",          "N64",          "N65",
    "N66",          "N68",          "N69",          "N902",         "N903",         "N71",
    "N72",          "N90",          "N92",          "N93",          "N94",          "N95",
    "N99",          "N100",         "N101",         "N200",         "N164",         "N165",
    "N166",         "N174",         "N175",         "N176",         "N187",         "N173",
    "N107",         "N108",         "N180",         "N197",         "N198",         "N199",
    "N204"};
template <size_t N>
constexpr size_t Count(const char* const (&)[N]) {
  return N;
}
}  // namespace

void TVM_Main_Form::BtnSteate(TBtnSteate Atype, bool ASelect) {
  switch (Atype) {
    case bsSetImage:
      SetEnabledByName(kSetF, Count(kSetF), true);
      SetEnabledByName(kSetA, Count(kSetA), ASelect);
      break;
    case bsSetFolder:
      for (const char* name : kSetA)
        if (qstrcmp(name, "N11") != 0) SetEnabledByName(&name, 1, false);
      SetEnabledByName(kSetF, Count(kSetF), ASelect);
      break;
    case bsSetSelect:
      SetEnabledByName(kSetF, Count(kSetF), true);
      SetEnabledByName(kSetA, Count(kSetA), ASelect);
      SetEnabledByName(kSetE, Count(kSetE), ASelect);
      break;
    case bsSetUndoRedo:
      return;
  }
  // The browser's list follows the file on show behind the image view, and its selection must
  // not switch off what the picture on show needs.
  if (ImageOnShow()) {
    SetToolButton(false);
  } else if (!ASelect || Atype == bsSetFolder) {
    // No image file selected: no camera information to show.
    for (const char* name : {"mnuJpegInfo1", "mnuJpegInfo2"})
      VM_DM->Item(QString::fromLatin1(name))->setEnabled(false);
  }
}

void TVM_Main_Form::SelectionButtonStates() {
  const QStringList selected = FNorView_Form ? FNorView_Form->SelectedPaths() : QStringList();
  if (selected.isEmpty()) {
    BtnSteate(bsSetSelect, false);
    return;
  }
  // As a click on the selected item sets them: the browser menu's file commands are on
  // whenever the list's own (and their keys) act on the item.
  BtnSteate(bsSetSelect, true);
  if (QFileInfo(selected.first()).isDir())
    BtnSteate(bsSetFolder, true);
  else if (!TVM_DM::EtcCheck(ectImage, selected.first()))
    BtnSteate(bsSetImage, false);
}

void TVM_Main_Form::SetToolButton(bool ABitEmptyBool) {
  SetEnabledByName(kViewSet, Count(kViewSet), !ABitEmptyBool);
}

// ---------------------------------------------------------------- tool dialogs

void TVM_Main_Form::RegisterToolDialog(TSubFormType kind, TToolDialogFactory factory) {
  DialogFactories()[kind] = std::move(factory);
}

QWidget* TVM_Main_Form::ToolDialog(TSubFormType kind) const {
  auto it = FToolDialogs.find(kind);
  return it == FToolDialogs.end() ? nullptr : it->second.data();
}

void TVM_Main_Form::FreeToolDialog(TSubFormType kind) {
  auto it = FToolDialogs.find(kind);
  if (it == FToolDialogs.end()) return;
  delete it->second.data();
  FToolDialogs.erase(it);
}

void TVM_Main_Form::SubFormOpen(TSubFormType Atype, TSelectStatus AFormType) {
  TVM_DM& dm = *VM_DM;
  FFullView_Form->SetDragType(dtDefault);
  auto factory = DialogFactories().find(Atype);
  auto make = [&]() -> QWidget* {
    FreeToolDialog(Atype);  // the earlier one goes first
    if (factory == DialogFactories().end() || !factory->second) return nullptr;
    std::unique_ptr<QWidget> dialog = factory->second();
    if (!dialog) return nullptr;
    // A window of its own above this one: a child would be disabled with it.
    dialog->winId();
    if (dialog->windowHandle()) {
      winId();
      dialog->windowHandle()->setTransientParent(windowHandle());
    }
    QWidget* d = dialog.release();
    FToolDialogs[Atype] = d;
    return d;
  };

  if (Atype == sftOption) {
    if (QWidget* d = make()) d->show();
    return;
  }

  // The images the dialog works on.
  dm.FSubImgList->Clear();
  dm.FSubOrijinalImgList->Clear();
  if (AFormType == ssNorView) {
    // The tools work on files: a selected folder (or the parent entry) is not a row.
    for (const QString& path : NorView_Form()->SelectedPaths())
      if (QFileInfo(path).isFile()) dm.OpenImage(path, nullptr, toTempImage);
  } else {
    dm.OpenImage(dm.FOrijinal_FilePath, nullptr, toTempImage);
  }
  dm.ToolImagesGathered();
  // Nothing gathered: no dialog, and the window stays as it is.
  if (!dm.FSelImage || dm.FSubImgList->Count() == 0) return;

  if (Atype == sftCut) {
    // The crop dialog works on the image view: it is kept, and this window stays enabled.
    QWidget* d = ToolDialog(sftCut);
    if (!d) d = make();
    if (d && !d->isVisible()) d->show();
    return;
  }

  QWidget* dialog = make();
  if (!dialog) return;
  // A batch may delete or move away the file on show: its picture then gives way.
  new TDialogWatch(dialog, this, WhenShownFileGoes());
  if (!dialog->isVisible()) dialog->show();
  // Disabled only once its dialog is up: the dialog enables it again when it closes or goes.
  if (dialog->isVisible()) setEnabled(false);
}

// ---------------------------------------------------------------- background menu

void TVM_Main_Form::CheckBackgroundItem(QAction* item) {
  for (QAction* a : {mWhite, mGray, mBlack, mUser}) a->setChecked(a == item);
}

void TVM_Main_Form::mWhiteClick() {
  VM_DM->SetBGcolor_Op(0xFFFFFF);
  CheckBackgroundItem(mWhite);
}

void TVM_Main_Form::mGrayClick() {
  VM_DM->SetBGcolor_Op(0x808080);
  CheckBackgroundItem(mGray);
}

void TVM_Main_Form::mBlackClick() {
  VM_DM->SetBGcolor_Op(0);
  CheckBackgroundItem(mBlack);
}

void TVM_Main_Form::mUserClick() {
  rtl::TColor color = VM_DM->FBGcolor_Op;
  if (VM_DM->ColorDialog1Execute(color, this)) VM_DM->SetBGcolor_Op(color);
  CheckBackgroundItem(mUser);
}

}  // namespace viewer
