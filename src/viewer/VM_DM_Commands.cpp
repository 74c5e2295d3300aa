// The command table: what each menu item does.
#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>

#include "JpegDump_Unit.h"
#include "VM_AboutBox_Unit.h"
#include "VM_DM_Unit.h"
#include "VM_FullView_Unit.h"
#include "VM_Main_Unit.h"
#include "VM_MenuBar_Unit.h"
#include "VM_Navigation.h"
#include "VM_NorView_Commands.h"
#include "gr32/GR32.h"

namespace viewer {

namespace {
// Each helper falls back when the main form does not exist. The getters then report the browser
// state (ssNorView or mfsNor), and the setters do nothing, so commands can run before the main
// form is made or after it is gone.
TSelectStatus ViewState() { return VM_Main_Form ? VM_Main_Form->ViewState() : ssNorView; }
TMainFormSelect LastSelForm() { return VM_Main_Form ? VM_Main_Form->LastSelForm() : mfsNor; }
TMainFormSelect SelectState() { return VM_Main_Form ? VM_Main_Form->SelectState() : mfsNor; }
void SetMainView(TMainFormSelect sel) {
  if (VM_Main_Form) VM_Main_Form->SetMainView(sel);
}
void SetFullScr(bool on) {
  if (VM_Main_Form) VM_Main_Form->SetFullScr(on);
}
}  // namespace

// The controller's timer is disabled first, then the menu bar's own auto-viewing state is reset
// when that form exists, so both sides agree that no show is running.
void TVM_DM::StopSlideShow() {
  AutoViewing_Timer->SetEnabled(false);
  if (VM_MenuBar_Form) VM_MenuBar_Form->StopAutoViewing();
}

// `from` tells the dialog which view asked. The browser menu passes ssNorView and the image-view
// menus pass ssFullView for the same dialog kinds.
void TVM_DM::ToolDialog(TSubFormType kind, TSelectStatus from) {
  if (VM_Main_Form) VM_Main_Form->SubFormOpen(kind, from);
}

// ---------------------------------------------------------------- browser menu

void TVM_DM::mnuOpen1Click(QAction*) { browser::ShellList_DoubleClick(); }
void TVM_DM::mnuNewFolder1Click(QAction*) { browser::ShowNewFolderDialog(); }
void TVM_DM::N9Click(QAction*) { BrowserSaveAs(); }
void TVM_DM::N185Click(QAction*) { ImagePrint(mfsNor); }
void TVM_DM::N11Click(QAction*) { ShowFileProperties(); }
void TVM_DM::mnuExit1Click(QAction*) { QCoreApplication::quit(); }

void TVM_DM::N14Click(QAction*) { SetFileMoveAndCopy(ccmCut); }
void TVM_DM::N15Click(QAction*) { SetFileMoveAndCopy(ccmCopy); }
void TVM_DM::mnuPaste1Click(QAction*) { SetFileMoveAndCopy(ccmPaste); }
void TVM_DM::N17Click(QAction*) { DeleteBrowserSelection(); }
void TVM_DM::N18Click(QAction*) { browser::ShellList_EditSelectedCaption(); }
// Browser rotations go through RotateAndSave with mfsNor, and the image view's own rotate items
// pass mfsFull.
void TVM_DM::N901Click(QAction*) { RotateAndSave(mfsNor, toRotate90); }
void TVM_DM::N20Click(QAction*) { RotateAndSave(mfsNor, toRotate270); }

// The slide show is stopped before the switch to the full view. Esc2Click reuses this handler with
// a null Sender.
void TVM_DM::N23Click(QAction*) {
  StopSlideShow();
  SetMainView(mfsFull);
}

// The check mark is flipped here and not left to Qt, so a call with a null Sender, which looks the
// item up by name, toggles the same way. The top panel is shown exactly when the item ends up
// unchecked.
void TVM_DM::N26Click(QAction* Sender) {
  QAction* item = Sender ? Sender : Item(QStringLiteral("N26"));
  item->setChecked(!item->isChecked());
  if (VM_Main_Form) VM_Main_Form->SetTopPanelVisible(!item->isChecked());
}

void TVM_DM::N109Click(QAction*) { SetFileListView_Op(vstPreView); }
void TVM_DM::N104Click(QAction*) { SetFileListView_Op(vstIcon); }
void TVM_DM::N105Click(QAction*) { SetFileListView_Op(vstSmallIcon); }
void TVM_DM::N106Click(QAction*) { SetFileListView_Op(vstReport); }
void TVM_DM::mnuSortName1Click(QAction*) { SetSortStyle_Op(slstName); }
void TVM_DM::mnuSortVariety1Click(QAction*) { SetSortStyle_Op(slstVariety); }
void TVM_DM::mnuSortSize1Click(QAction*) { SetSortStyle_Op(slstSize); }
void TVM_DM::mnuSortDate1Click(QAction*) { SetSortStyle_Op(slstDate); }
// SetSortSequence_Op takes 0 for ascending and 1 for descending.
void TVM_DM::mnuSortAsc1Click(QAction*) { SetSortSequence_Op(0); }
void TVM_DM::mnuSortDesc1Click(QAction*) { SetSortSequence_Op(1); }
void TVM_DM::mnuUpFolder1Click(QAction*) { browser::FolderTree_GoUp(); }

void TVM_DM::N39Click(QAction*) { ToolDialog(sftFileMove, ssNorView); }
void TVM_DM::N41Click(QAction*) { ToolDialog(sftTrans, ssNorView); }
void TVM_DM::N42Click(QAction*) { ToolDialog(sftFormat, ssNorView); }
void TVM_DM::N43Click(QAction*) { ToolDialog(sftSize, ssNorView); }
void TVM_DM::N44Click(QAction*) { ToolDialog(sftRotate, ssNorView); }
void TVM_DM::mnuOption1Click(QAction*) { ToolDialog(sftOption, ssNorView); }

// Only an existing regular file reaches the JPEG info dialog; a folder or a missing path does
// nothing.
void TVM_DM::mnuJpegInfo1Click(QAction*) {
  if (QFileInfo(FOrijinal_FilePath).isFile()) ShowJpegInfo(FOrijinal_FilePath);
}

void TVM_DM::N49Click(QAction*) {
  if (VM_Main_Form) VM_Main_Form->WinBackImageChange(wbtCenter);
}
void TVM_DM::N50Click(QAction*) {
  if (VM_Main_Form) VM_Main_Form->WinBackImageChange(wbtTile);
}
void TVM_DM::N51Click(QAction*) {
  if (VM_Main_Form) VM_Main_Form->WinBackImageChange(wbtResize);
}
void TVM_DM::mnuWallReset1Click(QAction*) {
  if (VM_Main_Form) VM_Main_Form->WinBackImageChange(wbtReset);
}
void TVM_DM::mnuAbout1Click(QAction*) { ShowAboutBox(); }

// ---------------------------------------------------------------- image view menu

void TVM_DM::mnuOpen2Click(QAction*) { OpenImageFile(nullptr, toOpen); }
void TVM_DM::N61Click(QAction*) { SaveViewImageAs(); }
void TVM_DM::N186Click(QAction*) { ImagePrint(mfsFull); }
void TVM_DM::N63Click(QAction*) { ShowCurrentFileProperties(); }
void TVM_DM::N64Click(QAction*) {
  // The bitmap is copied as the view holds it now, with any edits made so far.
  if (Views.ImageView) CopyBitmapToClipboard(Views.ImageView->Bitmap());
}
void TVM_DM::N65Click(QAction*) { SetRectCut(ctFullCut); }
void TVM_DM::N66Click(QAction*) {
  // The picture only: the current file, the undo list and the status bar stay.
  IVM_ImageView* view = Views.ImageView;
  // MarkPictureEdited and PreviewInit run only when the paste actually put a bitmap into the view;
  // a failed paste leaves the view as it was.
  if (view && PasteClipboardBitmap(view->Bitmap())) {
    MarkPictureEdited();
    view->PreviewInit();
  }
}
void TVM_DM::N68Click(QAction*) { DeleteCurrentImage(); }
void TVM_DM::N69Click(QAction*) { browser::ShowRenameDialog(); }
void TVM_DM::N902Click(QAction*) { RotateAndSave(mfsFull, toRotate90); }
void TVM_DM::N903Click(QAction*) { RotateAndSave(mfsFull, toRotate270); }

void TVM_DM::N71Click(QAction*) {
  // The flag is set before the full view stretches its selection rectangle over the whole image.
  FSelectAll_Bool = true;
  if (VM_FullView_Form) VM_FullView_Form->SetImageFullRect();
}

// With a selection already drawn, it is cut at once and the view goes back to dragging. With none,
// the main form enters selection mode so the user can draw one. FSel_clip_Bool is set in both
// cases.
void TVM_DM::N72Click(QAction*) {
  if (Views.ImageView && Views.ImageView->HasSelection()) {
    SetRectCut(ctRectCut);
    if (VM_FullView_Form) VM_FullView_Form->SetDragType(dtDrag);
  } else {
    if (VM_Main_Form) VM_Main_Form->StartSelectionMode();
  }
  FSel_clip_Bool = true;
}

void TVM_DM::N73Click(QAction*) { SetMainView(mfsNor); }

// Leaves the slide show, then toggles the view through FullSize_ShortCutClick.
void TVM_DM::N76Click(QAction*) {
  StopSlideShow();
  FullSize_ShortCutClick(nullptr);
}

// `interval` indexes the four stored delays, and std::clamp keeps it in 0..3: 5 uses
// FAutoViewingSecond_Op3 and -1 uses FAutoViewingSecond_Op. The full view is forced first, so
// starting a show from the browser also leaves it.
void TVM_DM::SlideShowCommand(int interval) {
  if (ViewState() != ssFullView) FullSize_ShortCutClick(nullptr);
  if (VM_MenuBar_Form) {
    const int ms[] = {FAutoViewingSecond_Op, FAutoViewingSecond_Op1, FAutoViewingSecond_Op2,
                      FAutoViewingSecond_Op3};
    VM_MenuBar_Form->ToggleAutoViewing(ms[std::clamp(interval, 0, 3)]);
  }
  // While the show runs, N159 is checked and greyed out, and N157 and N158 are unchecked and made
  // available again.
  QAction* slide = Item(QStringLiteral("N159"));
  slide->setChecked(true);
  slide->setEnabled(false);
  for (const char* name : {"N157", "N158"}) {
    QAction* item = Item(QString::fromLatin1(name));
    item->setChecked(false);
    item->setEnabled(true);
  }
}

void TVM_DM::N222Click(QAction*) { SlideShowCommand(0); }
void TVM_DM::N410Click(QAction*) { SlideShowCommand(1); }
void TVM_DM::N610Click(QAction*) { SlideShowCommand(2); }
void TVM_DM::N810Click(QAction*) { SlideShowCommand(3); }

// Checking stores the disable option and hides the top panel. Unchecking shows the panel, places
// the menu bar with tstFast and repaints its slider. The option is stored even when the main form
// is gone.
void TVM_DM::mnuHideTopBar2Click(QAction* Sender) {
  QAction* item = Sender ? Sender : Item(QStringLiteral("mnuHideTopBar2"));
  item->setChecked(!item->isChecked());
  SetTopToolbarDisable_Op(item->isChecked());
  if (!VM_Main_Form) return;
  VM_Main_Form->SetTopPanelVisible(!item->isChecked());
  if (!item->isChecked()) {
    VM_Main_Form->SetMenuBarPosition_App(tstFast);
    if (VM_MenuBar_Form) VM_MenuBar_Form->RepaintSlider();
  }
}

void TVM_DM::mnuActual2Click(QAction*) { SetImage_Viewing_Op(sstOrijinal); }
// Applies the current fit mode in FImage_Viewing_Op again without changing it.
void TVM_DM::mnuRefit2Click(QAction*) { ApplyFitMode(FImage_Viewing_Op); }
void TVM_DM::N78Click(QAction*) { SetImage_Viewing_Op(sstBigSize); }
void TVM_DM::N79Click(QAction*) { SetImage_Viewing_Op(sstNorSize); }
void TVM_DM::N80Click(QAction*) { SetImage_Viewing_Op(sstWidth); }
void TVM_DM::N81Click(QAction*) { SetImage_Viewing_Op(sstHeight); }

// Same as actual size, but focus then returns to the image so that keyboard shortcuts reach it.
void TVM_DM::N82Click(QAction*) {
  SetImage_Viewing_Op(sstOrijinal);
  if (VM_FullView_Form) VM_FullView_Form->Custom_Image_Main->setFocus();
}

void TVM_DM::N90Click(QAction*) { ToolDialog(sftFileMove, ssFullView); }
void TVM_DM::N92Click(QAction*) { ToolDialog(sftTrans, ssFullView); }
void TVM_DM::N93Click(QAction*) { ToolDialog(sftFormat, ssFullView); }
void TVM_DM::N94Click(QAction*) { ToolDialog(sftSize, ssFullView); }
void TVM_DM::N95Click(QAction*) { ToolDialog(sftRotate, ssFullView); }

void TVM_DM::PreImage_ShortCutClick(QAction*) { PreImage_ShortCut(); }
void TVM_DM::NextImage_ShortCutClick(QAction*) { NextImage_ShortCut(); }
void TVM_DM::StartImage_ShortCutClick(QAction*) { StartImage_ShortCut(); }
void TVM_DM::EndImage_ShortCutClick(QAction*) { EndImage_ShortCut(); }

// ---------------------------------------------------------------- view context menu, hidden items

void TVM_DM::N156Click(QAction*) {
  // Returns to the browser from any view. When the full view is on, the cursor is restored and the
  // full screen closed before the switch.
  StopSlideShow();
  if (ViewState() == ssFullView) {
    MouseCursor(true);
    if (VM_FullView_Form) VM_FullView_Form->CloseFullScreen();
  }
  SetMainView(mfsNor);
}

// The fit mode comes from the action's data as an ordinal. With no Sender, or an ordinal
// EnumFromOrdinal rejects, the mode stays as it is, but focus still moves to the image.
void TVM_DM::scFitModeClick(QAction* Sender) {
  TSetScaleType mode = sstBigSize;
  if (Sender && EnumFromOrdinal(Sender->data().toInt(), mode)) SetImage_Viewing_Op(mode);
  if (VM_FullView_Form) VM_FullView_Form->Custom_Image_Main->setFocus();
}

void TVM_DM::N200Click(QAction*) { ToolDialog(sftTrans, ssFullView); }
void TVM_DM::N164Click(QAction*) { ToolDialog(sftRotate, ssFullView); }
void TVM_DM::N165Click(QAction*) { ToolDialog(sftFormat, ssFullView); }
void TVM_DM::N166Click(QAction*) { ToolDialog(sftSize, ssFullView); }

void TVM_DM::N107Click(QAction*) {
  // Each step changes the zoom by 50, in or out, and focus returns to the image afterwards.
  ZoomStep(50);
  if (VM_FullView_Form) VM_FullView_Form->Custom_Image_Main->setFocus();
}

void TVM_DM::N108Click(QAction*) {
  ZoomStep(-50);
  if (VM_FullView_Form) VM_FullView_Form->Custom_Image_Main->setFocus();
}

void TVM_DM::N204Click(QAction*) {
  // Works only on an existing selection and then asks through CutQuestion. Unlike N72Click, it
  // does not start selection mode when there is none.
  if (!Views.ImageView || !Views.ImageView->HasSelection()) return;
  SetRectCut(ctRectCut);
  if (VM_FullView_Form) VM_FullView_Form->SetDragType(dtDrag);
  CutQuestion();
}

// Toggles full screen. From the browser, full screen is turned on, the main view is cleared to
// mfsNoForm and the select state becomes mfsFull, and the last selected form is remembered in
// FMainFormState. From the full view, the cursor is restored, full screen is turned off and the
// last selected form is shown again. ssNoForm does nothing.
void TVM_DM::FullSize_ShortCutClick(QAction*) {
  if (!VM_Main_Form) return;
  switch (ViewState()) {
    case ssNorView:
      SetFullScr(true);
      SetMainView(mfsNoForm);
      VM_Main_Form->SetSelectState(mfsFull);
      if (VM_FullView_Form) VM_FullView_Form->SetMouseBool(true);
      if (VM_FullView_Form) VM_FullView_Form->Custom_Image_Main->setFocus();
      FMainFormState = LastSelForm();
      break;
    case ssFullView:
      MouseCursor(true);
      SetFullScr(false);
      if (VM_FullView_Form) VM_FullView_Form->CloseFullScreen();
      SetMainView(LastSelForm());
      break;
    case ssNoForm:
      break;
  }
}

void TVM_DM::Esc2Click(QAction*) {
  // Ignored while the main form reports a form change. Otherwise the slide show stops, the cursor
  // comes back and dragging resets before the view is chosen.
  if (VM_Main_Form && VM_Main_Form->FormChangeBool()) return;
  StopSlideShow();
  MouseCursor(true);
  if (VM_FullView_Form) VM_FullView_Form->SetDragType(dtDefault);
  switch (ViewState()) {
    case ssNorView:
      SetMainView(mfsNor);
      break;
    case ssFullView:
      // When the browser was the last form, full screen is closed and the browser shown. Otherwise
      // N23Click shows the full view form and the state is set back to ssNorView.
      if (LastSelForm() == mfsNor) {
        SetFullScr(false);
        if (VM_FullView_Form) VM_FullView_Form->CloseFullScreen();
        SetMainView(mfsNor);
      } else {
        N23Click(nullptr);
        if (VM_Main_Form) VM_Main_Form->SetViewState(ssNorView);
      }
      break;
    case ssNoForm:
      break;
  }
}

void TVM_DM::Enter2Click(QAction*) {
  // With no file selected in the list, Enter acts as a double click on the list. With a file
  // selected, it swaps views: from the browser it opens the full view; otherwise it closes any
  // full screen, returns to the browser and focuses the current file there.
  if (!browser::ShellList_HasSelectedFile()) {
    browser::ShellList_DoubleClick();
    return;
  }
  if (SelectState() == mfsNor) {
    SetMainView(mfsFull);
    return;
  }
  if (ViewState() == ssFullView) {
    MouseCursor(true);
    if (VM_FullView_Form) VM_FullView_Form->CloseFullScreen();
  }
  SetMainView(mfsNor);
  browser::ShellList_FocusCurrentFile();
}

// ---------------------------------------------------------------- browser popups

void TVM_DM::N133Click(QAction*) { SetMainView(mfsFull); }
void TVM_DM::fsCopyOriginalClick(QAction*) {
  // The working copy holds a picture only after the tool dialogs pre-loaded one; otherwise the
  // selected image file is read at its own size. Nothing selected: the clipboard stays.
  if (FOpenImage_Temp && !FOpenImage_Temp->Empty()) {
    CopyBitmapToClipboard(*FOpenImage_Temp);
  } else if (FSelImage && QFileInfo(FOrijinal_FilePath).isFile() && EtcCheck(ectImage, FOrijinal_FilePath)) {
    gr32::TBitmap32 picture;
    BitmapDetailWork(FOrijinal_FilePath, picture, toOpen);
    CopyBitmapToClipboard(picture);
  }
}
void TVM_DM::fsNewFolderClick(QAction*) { browser::ShellList_NewFolder(_T("새폴더")); }
void TVM_DM::fsSelectAllClick(QAction*) { browser::ShellList_SelectAll(); }
void TVM_DM::fsRefreshClick(QAction*) { browser::ShellList_Refresh(); }

void TVM_DM::N131Click(QAction* Sender) {
  // The check state is used as given, not flipped here, unlike N26Click.
  SetHideFIle_Op((Sender ? Sender : Item(QStringLiteral("N131")))->isChecked());
}

void TVM_DM::N132Click(QAction* Sender) {
  SetOnlyImage_Op((Sender ? Sender : Item(QStringLiteral("N132")))->isChecked());
}

// These popup items set the same fit modes as N78Click to N81Click.
void TVM_DM::NN28Click(QAction*) { SetImage_Viewing_Op(sstBigSize); }
void TVM_DM::N29Click(QAction*) { SetImage_Viewing_Op(sstNorSize); }
void TVM_DM::N30Click(QAction*) { SetImage_Viewing_Op(sstWidth); }
void TVM_DM::N31Click(QAction*) { SetImage_Viewing_Op(sstHeight); }

}  // namespace viewer
