#pragma once
// The controller's commands and setters that act on the browser's list and tree. Each does
// nothing while there is no browser.
#include <QString>

#include "VM_Type.h"

namespace viewer::browser {

void ShellList_DoubleClick();
bool ShellList_HasSelectedFile();   // a selected item that is not a folder
void ShellList_FocusCurrentFile();  // the list selects the current file
void ShellList_SelectOnly(const QString& path);
void ShellList_EditSelectedCaption();
void FolderTree_GoUp();
void ShellList_NewFolder(const QString& name);
void ShellList_SelectAll();
void ShellList_Refresh();
void ShellList_SetMask(const QString& mask);
void ShellList_ShowHidden(bool show);
void ShellList_SetViewStyle(TViewStyleType style);
// The sort key, keeping the direction; the direction (0 ascending, 1 descending), keeping the key.
void ShellList_SetSort(TShellListSortType key);
void ShellList_SetSortSequence(int direction);
void ShellList_SetBackColor(TShellListBackColor kind);
void ShowNewFolderDialog();
void ShowRenameDialog();

}  // namespace viewer::browser
