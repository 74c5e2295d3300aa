/*
 * Puts thin wrappers between the controller and the browser form's shell list and tree. Commands
 * go through Browser(), which creates the browser through the main form when it is missing.
 * Setters go through List(), which only uses a browser that already exists. A setting made while
 * there is no browser therefore changes nothing, and the list picks it up later. The sort setters
 * join one new value with the other, stored value so that key and direction stay paired.
 */
#include "VM_NorView_Commands.h"

#include "VM_DM_Unit.h"
#include "VM_Main_Unit.h"
#include "VM_NewFolder_Unit.h"
#include "VM_NorView_Unit.h"
#include "VM_Rename_Unit.h"
#include "shell/ShellListView.h"
#include "shell/ShellTreeView.h"

namespace viewer::browser {

namespace {
// The list's settings wait for the browser; its commands make it when it is not there yet.
shell::ShellListView* List() { return VM_NorView_Form ? VM_NorView_Form->ShellList : nullptr; }
// Asking the main form for its browser creates it, which sets VM_NorView_Form; the result is still
// null when there is no main form.
TVM_NorView_Form* Browser() {
  if (!VM_NorView_Form && VM_Main_Form) VM_Main_Form->NorView_Form();
  return VM_NorView_Form;
}
shell::ShellListView* CommandList() { return Browser() ? VM_NorView_Form->ShellList : nullptr; }

// Maps the program's sort type onto the list's key; slstVariety sorts by file type.
shell::SortKey KeyOf(TShellListSortType key) {
  switch (key) {
    case slstName:
      return shell::SortKey::Name;
    case slstSize:
      return shell::SortKey::Size;
    case slstVariety:
      return shell::SortKey::Type;
    case slstDate:
      return shell::SortKey::Date;
  }
  // Falls back to sorting by name for a value outside the four cases.
  return shell::SortKey::Name;
}

// Only 1 means descending; 0 and any other value sort ascending.
Qt::SortOrder OrderOf(int direction) { return direction == 1 ? Qt::DescendingOrder : Qt::AscendingOrder; }
}  // namespace

void ShellList_DoubleClick() {
  if (Browser()) VM_NorView_Form->ShellListDblClick();
}

// False when there is no list, nothing is selected or the selected item is a folder.
bool ShellList_HasSelectedFile() {
  shell::ShellListView* list = CommandList();
  const int row = list ? list->selectedIndex() : -1;
  return row >= 0 && !list->item(row).isFolder;
}

void ShellList_FocusCurrentFile() {
  if (Browser()) VM_NorView_Form->SelectOnly(VM_DM->FOrijinal_FilePath);
}

// Unlike the commands around it, this does not create the browser.
void ShellList_SelectOnly(const QString& path) {
  if (VM_NorView_Form) VM_NorView_Form->SelectOnly(path);
}

void ShellList_EditSelectedCaption() {
  if (shell::ShellListView* list = CommandList()) list->editSelectedCaption();
}

void FolderTree_GoUp() {
  if (Browser()) VM_NorView_Form->ShellTree->goUp();
}

void ShellList_NewFolder(const QString& name) {
  // The new folder's path that createDir returns is discarded here.
  if (shell::ShellListView* list = CommandList()) list->createDir(name, true);
}

void ShellList_SelectAll() {
  if (shell::ShellListView* list = CommandList()) list->selectAll();
}

void ShellList_Refresh() {
  if (shell::ShellListView* list = CommandList()) list->refresh();
}

void ShellList_SetMask(const QString& mask) {
  if (shell::ShellListView* list = List()) list->setNameFilters(mask);
}

void ShellList_ShowHidden(bool show) {
  if (shell::ShellListView* list = List()) list->setShowHidden(show);
}

void ShellList_SetViewStyle(TViewStyleType style) {
  shell::ShellListView* list = List();
  if (!list) return;
  switch (style) {
    case vstIcon:
      list->setViewStyle(shell::ViewStyle::Icon);
      break;
    case vstSmallIcon:
      list->setViewStyle(shell::ViewStyle::SmallIcon);
      break;
    case vstList:
      list->setViewStyle(shell::ViewStyle::List);
      break;
    case vstReport:
      list->setViewStyle(shell::ViewStyle::Report);
      break;
    case vstPreView:
      list->setViewStyle(shell::ViewStyle::Thumbnail);
      break;
  }
}

void ShellList_SetSort(TShellListSortType key) {
  // The new key is paired with the stored direction FSortSequence_Op, and the next setter pairs a
  // new direction with the stored key FSortStyle_Op.
  if (shell::ShellListView* list = List()) list->setSort(KeyOf(key), OrderOf(VM_DM->FSortSequence_Op));
}

void ShellList_SetSortSequence(int direction) {
  if (shell::ShellListView* list = List()) list->setSort(KeyOf(VM_DM->FSortStyle_Op), OrderOf(direction));
}

void ShellList_SetBackColor(TShellListBackColor kind) {
  if (VM_NorView_Form) VM_NorView_Form->SetShellListBackColor(kind, true);
}

void ShowNewFolderDialog() { viewer::ShowNewFolderDialog(); }
void ShowRenameDialog() { viewer::ShowRenameDialog(); }

}  // namespace viewer::browser
