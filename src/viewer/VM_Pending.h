#pragma once
// Placeholders for routines of windows and services that are not built yet. Each one only
// notes that it was called (tests read the notes); the code that builds the real routine
// replaces the calls to its placeholder and deletes it from here.
#include <QString>
#include <QStringList>

#include "VM_Type.h"
#include "rtl/Color.h"

namespace viewer::pending {

// The calls noted so far ("SetTopPanelVisible(false)", ...), oldest first.
QStringList& Calls();
void Note(const QString& call);

// Loading, saving, printing, clipboard (controller services)
void OpenImageFile_Open();  // OpenImageFile(nullptr, toOpen): open dialog, then open
void SaveViewImageAs();     // OpenImageFile(view bitmap, toSave)
void BrowserSaveAs();       // Save As of the current file from the browser
void ImagePrint(TMainFormSelect from);
void MouseCursor(bool show);
void LoadHandCursors();
void Set_MenuBar();
void CopyViewBitmapToClipboard();
void CopyOpenImageTempToClipboard();
void PasteClipboardIntoView();
void SetRectCut(TCutType kind);
void RotateAndSave(TMainFormSelect from, TTransOption kind);  // rotate the shown bitmap, then Save As
void ApplyFitMode(TSetScaleType mode);                        // SetScaleSize + the bar's stop-tracking step
void ApplyFitModeAgain();                                     // re-fit with the current mode
void ZoomStep(int delta);                                     // zoom slider +/- delta, applied
void PreAndNext(TImagePreAndNext step);
void StopGifThreadAndWait();
// File operations
void SetFileMoveAndCopy(TCutAndCopyMode mode);
void DeleteBrowserSelection();
void DeleteCurrentImage();
void CropToSelectionAndAsk();  // "자른 선택 영역 저장"
// Main window
void SubFormOpen(TSubFormType kind, TSelectStatus from);
void ShowNewFolderDialog();
void ShowRenameDialog();
void SetTopPanelVisible(bool visible);
void PlaceControlBarFast();  // SetMenuBarPosition_App(tstFast) and repaint of the zoom slider
void WinBackImageChange(TWinBackType kind);
void StartSelectionMode();  // the crop button: rubber-band mode
// Browser view
void ShellList_DoubleClick();
bool ShellList_HasSelectedFile();  // a selected item that is not a folder
void ShellList_FocusCurrentFile();
void ShowFileProperties();         // the shell verb "properties" on the focused list or tree
void ShowCurrentFileProperties();  // focus the list, select the current file, properties
void ShellList_EditSelectedCaption();
void FolderTree_GoUp();
void ShellList_NewFolder(const QString& name);
void ShellList_SelectAll();
void ShellList_Refresh();
void ShellList_SetMask(const QString& mask);
void ShellList_ShowHidden(bool show);
void ShellList_SetViewStyle(TViewStyleType style);
void ShellList_SetSort(TShellListSortType key);
void ShellList_SetSortSequence(int direction);
void ShellList_SetBackColor(TShellListBackColor kind);
// Image view
void FullView_SetBackground(rtl::TColor color);
void FullView_SetFocus();
void FullView_SetDragType(TDrawType mode);
void FullView_SetMouseBool(bool value);
void FullView_SelectAll();
bool FullView_HasSelection();
void FullView_CloseFullScreen();
// Control bar, path strip
void MenuBar_ToggleAutoViewing(int interval);  // the bar's slideshow starters, intervals 0-3
void MenuBar_StopAutoViewing();                // label and flag of a stopped slideshow
void PathStrip_Hide();
// Dialogs
void ShowAboutBox();
void ShowJpegInfo(const QString& path);

}  // namespace viewer::pending
