// The controller's creation and destruction, and the events of its popup menus.
#include "VM_DM_Unit.h"

#include <QAction>
#include <QColorDialog>
#include <QFileInfo>
#include <QMenu>
#include <QWidget>

#include "GifThread.h"
#include "KeyRouter.h"
#include "NewImageList.h"
#include "VM_Application.h"
#include "VM_DM_Defaults.h"
#include "VM_FullView_Unit.h"
#include "VM_LoadPump.h"
#include "VM_NorView_Unit.h"
#include "VM_TopFullPath_Unit.h"
#include "effects/Effects.h"
#include "gr32/GR32.h"
#include "shell/ShellListView.h"
#include "win/RegistryMode.h"

namespace viewer {

TVM_DM* VM_DM = nullptr;

// Texts translated later (the dialogs' filters), marked for the catalogue template.
#define N_(text) text

namespace {
constexpr QKeyCombination Keypad(Qt::Key key) { return QKeyCombination(Qt::KeypadModifier, key); }
}  // namespace

TVM_DM::TVM_DM(QObject* owner) : QObject(owner) {
  // The creation handler calls setters through the global, so it is set first.
  VM_DM = this;
  setObjectName(QStringLiteral("VM_DM"));

  // The designed components.
  BuildMenus();
  ImageSave_Dialog.DefaultExt = QStringLiteral("jpg");
  ImageSave_Dialog.Filter =
      QString::fromUtf8(N_("모든파일|*.*|JPEG|*.JPEG;*.JPG;*.JPE;*.JP2;*.J2K;*.JPC;*.JPX|BMP|*.BMP|PNG|*.PNG|"
                           "GIF|*.GIF|TIF|*.TIF|PSD|*.PSD|"
                           "TGA|*.TGA"));
  ImageOpen_Dialog.DefaultExt = QStringLiteral("Jpg");
  ImageOpen_Dialog.Filter =
      QString::fromUtf8(N_("모든파일 |*.*|JPG|*.JPG|BMP|*.BMP|PNG|*.PNG|GIF|*.GIF|TIF|*.TIF|PSD|*.PSD"));
  ImageSave_Dialog.TranslateText = ImageOpen_Dialog.TranslateText = [](const QString& s) { return _T(s); };
  ImageSave_Dialog.StartFolder = [this] {
    return FOrijinal_FilePath.isEmpty() ? QString() : QFileInfo(FOrijinal_FilePath).absolutePath();
  };
  Caption_Timer = new TTimer(this, 5000, false);
  Caption_Timer->setObjectName(QStringLiteral("Caption_Timer"));
  Caption_Timer->OnTimer = [this](TTimer* t) { Caption_TimerTimer(t); };
  AutoViewing_Timer = new TTimer(this, 3000, false);
  AutoViewing_Timer->setObjectName(QStringLiteral("AutoViewing_Timer"));
  AutoViewing_Timer->OnTimer = [this](TTimer* t) { AutoViewing_TimerTimer(t); };
  for (int i = 0; i < 16; ++i) QColorDialog::setCustomColor(i, QColor(Qt::white));

  auto readSettings = [this] {
    // 1. Window bounds and the maximised flag.
    FMainFormInfo.Height = SetRegIntRead(win::HKEY_CURRENT_USER, kVemmixKey, QStringLiteral("Height"));
    FMainFormInfo.width = SetRegIntRead(win::HKEY_CURRENT_USER, kVemmixKey, QStringLiteral("Width"));
    FMainFormInfo.top = SetRegIntRead(win::HKEY_CURRENT_USER, kVemmixKey, QStringLiteral("Top"));
    FMainFormInfo.Left = SetRegIntRead(win::HKEY_CURRENT_USER, kVemmixKey, QStringLiteral("Left"));
    VM_DM->SetFormMaxImize(
        SetRegBooleanRead(win::HKEY_CURRENT_USER, kVemmixKey, QStringLiteral("formmaximize")));
    // 2. The other settings (the language among them), a new profile starting from the
    // defaults rather than from zero (a slideshow interval of 0 never advances).
    WriteSettingDefaults(-1, true);
    RegInit_Apply();
  };
  // A settings file that could not be read counts as empty: the settings start again from
  // the defaults, and the user is told so once (the next write replaces the file).
  const bool reset =
      QFileInfo::exists(win::TRegistry::StoreFileName()) && !win::TRegistry::StoreProblem().isEmpty();
  try {
    readSettings();
  } catch (const win::ERegistryException& e) {
    // A store that cannot be written (a read-only folder, a lock file that cannot be made):
    // the run goes on with the settings read-only, and says so once.
    win::SetRegistryStoreReadOnly(true);
    ShowException(std::make_exception_ptr(
        rtl::Exception(e.Message() + "\n\n" +
                       _T(QStringLiteral("설정을 저장할 수 없어 이번 실행에서는 설정이 저장되지 않습니다."))
                           .toStdString())));
    readSettings();
  }
  if (reset)
    ShowException(std::make_exception_ptr(rtl::Exception(
        _T(QStringLiteral("설정 파일이 손상되어 설정을 처음 상태로 되돌렸습니다.")).toStdString())));
  // 3. The hand cursors.
  LoadHandCursors();
  // 4. Working objects (the cut-and-copy list and the shell object come with their own code).
  FOpenImage_Temp = std::make_unique<gr32::TBitmap32>();
  FSubImgList = std::make_unique<TTNewImageList>();
  FSubOrijinalImgList = std::make_unique<TTNewImageList>();
  FAnimator = std::make_unique<TGifAnimator>();
  FUndoImgList = std::make_unique<TTNewImageList>();
  FRedoImgList = std::make_unique<TTNewImageList>();
  FCompletion = std::make_unique<TPictureCompletion>();
  Effects1 = std::make_unique<effects::TEffects>();
  FLsFileListSelectIndex = -1;
  // 5. Keys the design does not give these items.
  SetShortCut(Item(QStringLiteral("PreImage_ShortCut")), QKeyCombination(Qt::Key_PageUp));
  SetShortCut(Item(QStringLiteral("NextImage_ShortCut")), QKeyCombination(Qt::Key_PageDown));
  SetShortCut(Item(QStringLiteral("N192")), QKeyCombination(Qt::Key_Backspace));
  SetShortCut(Item(QStringLiteral("N162")), Keypad(Qt::Key_Asterisk));
  SetShortCut(Item(QStringLiteral("N161")), Keypad(Qt::Key_Slash));
  SetShortCut(Item(QStringLiteral("N107")), Keypad(Qt::Key_Plus));
  SetShortCut(Item(QStringLiteral("N108")), Keypad(Qt::Key_Minus));
  // 7. Translation, then the language menus.
  TranslateComponent(this);
  BuildLanguageMenus();
}

TVM_DM::~TVM_DM() {
  // The GIF thread draws into the animator and the views: it stops (joined) before anything
  // goes.
  SetGifThread(false);
  FCompletion.reset();
  // The working objects (bitmaps, lists, animator) go with the controller; the menus go with
  // their host.
  FMenuHost.reset();
  if (VM_DM == this) VM_DM = nullptr;
}

void TVM_DM::ShortCutPopupMenuChange() { MouseCursor(true); }

void TVM_DM::FileSel_PopupMenuPopup() {
  for (const char* name : {"N133", "fsSlideShow", "fsTrans", "fsRotate", "fsFormat", "fsSize",
                           "fsCopyOriginal", "fsWallCenter", "fsWallTile", "fsWallStretch", "fsPrint"})
    Item(QString::fromLatin1(name))->setEnabled(FSelImage);
}

void TVM_DM::Shell_PopupMenuPopup() {
  Item(QStringLiteral("N132"))->setChecked(FOnlyImage_Op);
  Item(QStringLiteral("N131"))->setChecked(FHideFIle_Op);
}

void TVM_DM::Caption_TimerTimer(TTimer* Sender) {
  Sender->SetEnabled(false);
  if (Vm_TopFullPath_Form) Vm_TopFullPath_Form->hide();
}

void TVM_DM::AutoViewing_TimerTimer(TTimer* Sender) {
  // Showing the next image re-arms the timer, so the interval counts from the display.
  Sender->SetEnabled(false);
  // A file that cannot be read is passed over without a box: the next step goes on from it.
  // When no file of the folder can be read, the show ends.
  const int tries = VM_NorView_Form ? VM_NorView_Form->ShellList->count() : 1;
  bool shown = false;
  for (int i = 0; i < tries && !shown; ++i) {
    FAuto_Viewing = true;
    try {
      NextImage_ShortCutClick(nullptr);
      shown = true;
    } catch (const std::exception&) {
    }
  }
  if (!shown) {
    FAuto_Viewing = false;
    StopSlideShow();
  }
  if (VM_FullView_Form) VM_FullView_Form->SetMouseBool(true);
}

}  // namespace viewer
