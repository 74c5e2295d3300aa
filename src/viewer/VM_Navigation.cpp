#include "VM_Navigation.h"

#include <QFileDialog>
#include <QFileInfo>
#include <optional>

#include "VM_BrowserHost.h"
#include "VM_DM_Unit.h"
#include "VM_DecodeAhead.h"
#include "VM_Main_Unit.h"
#include "VM_NorView_Unit.h"
#include "shell/ShellLink.h"
#include "shell/ShellListView.h"

namespace viewer {

namespace {

// The step guard: set while a step runs, released however the step ends.
class TStepGuard {
public:
  TStepGuard() { VM_DM->FImageOpening = true; }
  ~TStepGuard() { VM_DM->FImageOpening = false; }
  TStepGuard(const TStepGuard&) = delete;
  TStepGuard& operator=(const TStepGuard&) = delete;
};

void GiveUp() {
  TBrowserHost& host = BrowserHost();
  host.StopGifAnimation();
  host.ClearViewBitmap();
  host.HideNavigator();
  host.SetStatusPanel(5, QString());
  host.SetCaption(TVM_DM::_T("벰믹"));
  host.SetToolButton(true);
}

bool ShowsImageView() { return VM_Main_Form && VM_Main_Form->SelectState() != mfsNor; }

// A step whose file could not be opened leaves the list on the picture on show; the next step
// the same way goes on from the file that failed, so that the walk gets past it.
struct TFailedStep {
  QString Path;   // the file that could not be opened
  QString Shown;  // the current file at the time
  TImagePreAndNext Type;
};
std::optional<TFailedStep>& FailedStep() {
  static std::optional<TFailedStep> step;
  return step;
}

}  // namespace

void PreAndNext(TImagePreAndNext AType) {
  // The steps walk the browser's list: made now when it is not there yet.
  if (!VM_NorView_Form && VM_Main_Form) VM_Main_Form->NorView_Form();
  if (!VM_NorView_Form) return;
  shell::ShellListView* list = VM_NorView_Form->ShellList;
  if (list->selectedIndex() < 0) VM_NorView_Form->SelectFirstItem();
  const int N = list->count();
  const int focused = list->selectedIndex();
  // Nothing but the parent entry, or no item to start from: the walk would never come back
  // to its start, so the step ends here and changes nothing.
  if (N <= 1) return;
  if ((AType == ipnPre || AType == ipnNext) && focused < 0) return;
  int start = AType == ipnStart ? 0 : AType == ipnEnd ? N - 1 : focused;
  if (const auto& failed = FailedStep(); failed && failed->Type == AType &&
                                         (AType == ipnPre || AType == ipnNext) &&
                                         failed->Shown == VM_DM->FOrijinal_FilePath)
    for (int row = 0; row < N; ++row)
      if (list->item(row).fullPath == failed->Path) start = row;

  TStepGuard guard;
  TBrowserHost& host = BrowserHost();
  // A step by hand ends a running slideshow; the slideshow's own tick has already stopped
  // the timer, so its steps go on.
  if (VM_DM->AutoViewing_Timer->Enabled()) VM_DM->StopSlideShow();

  auto pathOf = [&](int i) { return i >= 0 && i < N ? list->item(i).fullPath : QString(); };
  int i = start;
  int passes = 0;
  QString path;
  for (;;) {
    if (passes > 5) {
      GiveUp();
      return;
    }
    switch (AType) {
      case ipnPre:
        if (i - 1 >= 0 && i - 1 < N) path = pathOf(i - 1);
        --i;
        if (i == start) ++passes;
        if (i == -1) i = N;
        break;
      case ipnNext:
        ++i;
        if (i == N) i = 0;
        path = pathOf(i);
        if (i == start) ++passes;
        break;
      case ipnStart:
        if (i >= 0 && i < N) path = pathOf(i);
        ++i;
        if (i == N) i = 0;
        if (i == start) ++passes;
        break;
      case ipnEnd:
        if (i >= 0 && i < N) path = pathOf(i);
        --i;
        if (i == -1) i = N - 1;
        if (i == start) ++passes;
        break;
    }
    if (host.EtcCheck(ectImage, path) && QFileInfo(path).isFile()) {
      try {
        const TDecodeAhead::TStep step(AType);
        host.OpenImage(path);
      } catch (...) {
        FailedStep() = TFailedStep{path, VM_DM->FOrijinal_FilePath, AType};
        throw;
      }
      FailedStep().reset();
      host.DisableUndoRedoButtons();
      return;
    }
  }
}

QString NeighbourImage(TImagePreAndNext AType, const QString& from) {
  if (!VM_NorView_Form || (AType != ipnPre && AType != ipnNext)) return QString();
  shell::ShellListView* list = VM_NorView_Form->ShellList;
  const int N = list->count(), focused = list->selectedIndex();
  if (focused < 0 || focused >= N || list->item(focused).fullPath != from) return QString();
  TBrowserHost& host = BrowserHost();
  for (int k = 1; k < N; ++k) {
    const QString path = list->item(AType == ipnNext ? (focused + k) % N : (focused - k + N) % N).fullPath;
    if (host.EtcCheck(ectImage, path) && QFileInfo(path).isFile()) return path;
  }
  return QString();
}

void PreImage_ShortCut() {
  TBrowserHost& host = BrowserHost();
  host.SetPageInfo(1);
  if (ShowsImageView() && !VM_DM->FImageOpening) {
    host.RBLayerInit();
    PreAndNext(ipnPre);
  }
  host.FocusImageView();
}

void NextImage_ShortCut() {
  TBrowserHost& host = BrowserHost();
  host.SetPageInfo(1);
  if (ShowsImageView() && !VM_DM->FImageOpening) {
    host.RBLayerInit();
    PreAndNext(ipnNext);
  }
  host.FocusImageView();
}

void StartImage_ShortCut() {
  BrowserHost().RBLayerInit();
  PreAndNext(ipnStart);
  BrowserHost().PreviewInit();
}

void EndImage_ShortCut() {
  BrowserHost().RBLayerInit();
  PreAndNext(ipnEnd);
  BrowserHost().PreviewInit();
}

void FolderSearch_Path(TFolderSearchType Atype, const QString& APath) {
  // The start folder may be given as itself (the main window's start does so).
  const QFileInfo info(APath);
  if (!VM_NorView_Form || !(info.isFile() || (Atype == fstInit && info.isDir()))) return;
  QString folder = Atype == fstInit ? VM_DM->FFolderSearch_StartPath : info.absolutePath();
  if (!QFileInfo(folder).isDir()) return;
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  shell::ShellListView* list = VM_NorView_Form->ShellList;
  if (list->path() != folder) {
    VM_NorView_Form->JamShellLink->setPath(folder);
    // The list has read the new folder; the file on show becomes its selected item, so that
    // the next step starts from it.
    if (Atype == fstOpen) VM_DM->SetFileFocus(APath);
  } else {
    list->smartRefresh();
  }
}

QString FolderSearch(QWidget* parent) {
  const QString folder = QFileDialog::getExistingDirectory(parent, TVM_DM::_T("벰믹 - 디렉토리 열기"));
  if (folder.isEmpty()) return QString();
  return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

}  // namespace viewer
