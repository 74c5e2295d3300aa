// The settings under Software\Vemmix\ and their setters.
#include <QAction>
#include <algorithm>
#include <climits>

#include "VM_Application.h"
#include "VM_DM_Defaults.h"
#include "VM_DM_Unit.h"
#include "VM_ImageLists.h"
#include "VM_Main_Unit.h"
#include "VM_NorView_Commands.h"
#include "imaging/ImagingLimits.h"
#include "vcl/Graphics.h"

namespace viewer {

namespace {
// This value name sits under kVemmixKey, like the other settings.
const QString kLanguage = QStringLiteral("Language");

// A value of the wrong type is the store's fault, not the command's: it is shown and the
// setting reads as missing, so that the rest of the settings still load.
template <class T, class Read>
T ReadValue(win::HKEY root, const QString& path, const QString& name, T missing, Read read) {
  win::TRegistry reg(root);
  // A missing key or value returns the default without calling read, so no exception and no
  // message.
  if (!reg.OpenKeyReadOnly(path) || !reg.ValueExists(name)) return missing;
  try {
    return read(reg);
  } catch (const win::ERegistryException&) {
    ShowException(std::current_exception());
    return missing;
  }
}

// The key is opened with creation allowed. If it cannot be opened, the write is skipped without
// any message.
template <class Write>
void WriteValue(win::HKEY root, const QString& path, Write write) {
  win::TRegistry reg(root);
  if (reg.OpenKey(path, true)) write(reg);
}
}  // namespace

// ---------------------------------------------------------------- primitives

int TVM_DM::SetRegIntRead(win::HKEY ARootKet, const QString& ARegPath, const QString& AKeyName) {
  // Missing or wrongly typed values read as 0.
  return ReadValue<int>(ARootKet, ARegPath, AKeyName, 0,
                        [&](const win::TRegistry& r) { return r.ReadInteger(AKeyName); });
}

// Missing or wrongly typed values read as false.
bool TVM_DM::SetRegBooleanRead(win::HKEY ARootKet, const QString& ARegPath, const QString& AKeyName) {
  return ReadValue<bool>(ARootKet, ARegPath, AKeyName, false,
                         [&](const win::TRegistry& r) { return r.ReadBool(AKeyName); });
}

// Missing or wrongly typed values read as an empty string.
QString TVM_DM::SetRegStrRead(win::HKEY ARootKet, const QString& ARegPath, const QString& AKeyName) {
  return ReadValue<QString>(ARootKet, ARegPath, AKeyName, QString(),
                            [&](const win::TRegistry& r) { return r.ReadString(AKeyName); });
}

void TVM_DM::SetRegIntWrite(win::HKEY ARootKet, const QString& AOpenKey, const QString& AKeyName, int Aint) {
  WriteValue(ARootKet, AOpenKey, [&](win::TRegistry& r) { r.WriteInteger(AKeyName, Aint); });
}

void TVM_DM::SetRegBooleanWirte(win::HKEY ARootKet, const QString& AOpenKey, const QString& AKeyName,
                                bool ABoolean) {
  WriteValue(ARootKet, AOpenKey, [&](win::TRegistry& r) { r.WriteBool(AKeyName, ABoolean); });
}

void TVM_DM::SetRegStrWrite(win::HKEY ARootKet, const QString& AOpenKey, const QString& AKeyName,
                            const QString& AStr) {
  WriteValue(ARootKet, AOpenKey, [&](win::TRegistry& r) { r.WriteString(AKeyName, AStr); });
}

// ---------------------------------------------------------------- bulk

namespace {
// These helpers all work on the current user's kVemmixKey. The names are Latin-1 value names.
void WriteInt(const char* name, int v) {
  TVM_DM::SetRegIntWrite(win::HKEY_CURRENT_USER, kVemmixKey, QString::fromLatin1(name), v);
}
void WriteBool(const char* name, bool v) {
  TVM_DM::SetRegBooleanWirte(win::HKEY_CURRENT_USER, kVemmixKey, QString::fromLatin1(name), v);
}
void WriteStr(const char* name, const QString& v) {
  TVM_DM::SetRegStrWrite(win::HKEY_CURRENT_USER, kVemmixKey, QString::fromLatin1(name), v);
}
int ReadInt(const char* name) {
  return TVM_DM::SetRegIntRead(win::HKEY_CURRENT_USER, kVemmixKey, QString::fromLatin1(name));
}
bool ReadBool(const char* name) {
  return TVM_DM::SetRegBooleanRead(win::HKEY_CURRENT_USER, kVemmixKey, QString::fromLatin1(name));
}
QString ReadStr(const char* name) {
  return TVM_DM::SetRegStrRead(win::HKEY_CURRENT_USER, kVemmixKey, QString::fromLatin1(name));
}
}  // namespace

namespace {
// Enumerated settings: a stored number outside the enumeration leaves the field as it was.
template <class E>
void ReadOrdinal(const char* name, E& field) {
  // EnumFromOrdinal decides the range check; the field is only written for a number that maps to
  // the enumeration.
  EnumFromOrdinal(ReadInt(name), field);
}
}  // namespace

void TVM_DM::RegInit() {
  // The writes made while the batch lives are held back until Commit.
  win::TRegistryBatch batch;  // one write for the reset
  // Defaults are written first, so RegInit_Apply reads them back into the fields.
  WriteSettingDefaults(-1, false);
  RegInit_Apply();
  batch.Commit();
}

void TVM_DM::RegInit_Apply() {
  // If no language is stored, SetLanguage gets an empty string.
  SetLanguage(SetRegStrRead(win::HKEY_CURRENT_USER, kVemmixKey, kLanguage));
  ReadOrdinal("startViewing", FInitView_Op);
  // Most fields are assigned directly, so reading them changes no menu, list or window. Only
  // SetLanguage, SetFolderSerach_StartPath and SetMaxImagePixels act beyond the field.
  FOnlyImage_Op = ReadBool("onlyImage");
  FHideFIle_Op = ReadBool("hideFile");
  FDelAuto_Op = ReadBool("delAuto");
  FShellListDbClick_Op = ReadBool("shelllistdbclick");
  FModiImageFolder_Op = ReadInt("changeimagefolder");
  ReadOrdinal("bgcolor_seluser", FBGcolorUser_Op);
  FBGColorUser_Color_Op = ReadInt("bgcolor_seluser_Color");
  FLastViewStyleBool_Op = ReadBool("lastviewstylebool");
  FLastSortStyleBool_Op = ReadBool("lastsortstylebool");
  FLastSortSequenceBool_Op = ReadBool("LastSortSequenceBool");
  ReadOrdinal("lastsortstyle", FLastSortStyle_Op);
  FBGcolor_Op = ReadInt("bgcolor");
  FToolBar_Check_Op = ReadBool("toolbar");
  FalwaysTop_Op = ReadBool("alwaystop");
  FFullSizeFilename_Op = ReadBool("fullsizefilename");
  FAutoViewingSecond_Op = ReadInt("autoviewingsecond");
  FAutoViewingSecond_Op1 = ReadInt("autoviewingsecond1");
  FAutoViewingSecond_Op2 = ReadInt("autoviewingsecond2");
  FAutoViewingSecond_Op3 = ReadInt("autoviewingsecond3");
  ReadOrdinal("viewingstyle", FImage_Viewing_Op);
  FTextColor_Op = ReadInt("textcolor");
  FLinkFile_Op = ReadStr("linkfilename");
  FConTextMenu_Op = ReadBool("contextmenu");
  // This goes through the setter, so the value read is written back under "startFolder".
  SetFolderSerach_StartPath(ReadStr("startFolder"));
  FToolbar_Visible_Op = ReadBool("toolbarvisible");
  // Largest picture (width x height) a file may make, for the image library and the picture
  // classes that read through it; missing or 0 keeps the default of 2^28.
  imaging::SetMaxImagePixels(ReadInt("maxpicturepixels"));
}

// ---------------------------------------------------------------- list-style code

int TVM_DM::ViewStyleCode(TViewStyleType style) {
  // Stored codes are 0 to 3; any other style gives -1, which the callers do not store.
  switch (style) {
    case vstPreView:
      return 0;
    case vstIcon:
      return 1;
    case vstSmallIcon:
      return 2;
    case vstReport:
      return 3;
    default:
      return -1;
  }
}

bool TVM_DM::ViewStyleFromCode(int code, TViewStyleType& style) {
  static constexpr TViewStyleType kStyles[] = {vstPreView, vstIcon, vstSmallIcon, vstReport};
  // A code outside 0 to 3, for example 4, returns false and leaves style unchanged.
  if (code < 0 || code > 3) return false;
  style = kStyles[code];
  return true;
}

// ---------------------------------------------------------------- setters

void TVM_DM::SetFormMaxImize(bool v) {
  // The field and the stored value change together, as in the other setters here.
  FFormMaxImiz = v;
  WriteBool("formmaximize", v);
}

void TVM_DM::ShowFitMode(TSetScaleType v) {
  // The mode's own items are checked and disabled, the others unchecked and enabled.
  CheckFamily(mfFitMode, v);
  // For example, with v equal to an item's data, that item ends up checked and disabled.
  for (QAction* item : FFamilies.values(mfFitMode)) item->setEnabled(item->data().toInt() != v);
}

void TVM_DM::SetImage_Viewing_Op(TSetScaleType v) {
  // The order is: store, persist, update the menu, then apply the mode to the view.
  FImage_Viewing_Op = v;
  WriteInt("viewingstyle", v);
  ShowFitMode(v);
  ApplyFitMode(v);
}

void TVM_DM::SetFileListView_Op(TViewStyleType v) {
  FFileListView_Op = v;
  const int code = ViewStyleCode(v);
  // The style is stored only while the last-view-style option is on. A style with no code (-1)
  // changes neither the store nor the tag.
  if (FLastViewStyleBool_Op && code >= 0) WriteInt("shelllistviewstyle", code);
  if (code >= 0) FFileListOpoupMenu_Tag = code;
  CheckFamily(mfListStyle, v);
  browser::ShellList_SetViewStyle(v);
}

void TVM_DM::SetToolBar_Check_Op(bool v) {
  FToolBar_Check_Op = v;
  WriteBool("toolbar", v);
  // Set_MenuBar is called only outside the browser state.
  if (VM_Main_Form && VM_Main_Form->SelectState() != mfsNor) Set_MenuBar();
}

void TVM_DM::SetToolbar_Visible_Op(bool v) {
  FToolbar_Visible_Op = v;
  WriteBool("toolbarvisible", v);
}

void TVM_DM::SetTopToolbarDisable_Op(bool v) {
  FTopToolbarDisable_Op = v;
  WriteBool("toptoolbardisable", v);
}

void TVM_DM::SetInitView_Op(TView_OpType v) {
  FInitView_Op = v;
  // Only voBigSize and voFullSize are stored. Other values change the field but not the stored
  // value.
  if (v == voBigSize || v == voFullSize) WriteInt("startViewing", v);
}

void TVM_DM::SetOnlyImage_Op(bool v) {
  FOnlyImage_Op = v;
  WriteBool("onlyImage", v);
  // The browser list shows kImageMask files when the option is on, and every file ("*") when it is
  // off.
  browser::ShellList_SetMask(v ? kImageMask : QStringLiteral("*"));
}

void TVM_DM::SetHideFIle_Op(bool v) {
  FHideFIle_Op = v;
  WriteBool("hideFile", v);
  // The browser is told the new value directly.
  browser::ShellList_ShowHidden(v);
}

void TVM_DM::SetDelAuto_Op(bool v) {
  FDelAuto_Op = v;
  WriteBool("delAuto", v);
}

void TVM_DM::SetShellListDBClick_Op(bool v) {
  FShellListDbClick_Op = v;
  WriteBool("shelllistdbclick", v);
}

void TVM_DM::SetModiImageFolder_Op(int v) {
  FModiImageFolder_Op = v;
  WriteInt("changeimagefolder", v);
}

void TVM_DM::SetConTextMenu_Op(bool v) {
  FConTextMenu_Op = v;
  WriteBool("contextmenu", v);
  // Stored for the shell extension of other systems; the key itself is never deleted.
  SetRegStrWrite(win::HKEY_CURRENT_USER, kContextMenuKey, QString(), v ? kContextMenuClsid : QString());
}

void TVM_DM::SetalwaysTop_Op(bool v) {
  FalwaysTop_Op = v;
  WriteBool("alwaystop", v);
  if (VM_Main_Form) VM_Main_Form->SetStayOnTop(v);
}

void TVM_DM::SetFullSizeFilename_Op(bool v) {
  FFullSizeFilename_Op = v;
  WriteBool("fullsizefilename", v);
}

void TVM_DM::SetAutoViewingSecond_Op(int seconds) {
  // The multiplication happens in 64 bits, then the result is clamped. For example, 3,000,000
  // seconds gives 3,000,000,000 ms, which is stored as 2,147,483,647.
  const long long ms = static_cast<long long>(seconds) * 1000;
  FAutoViewingSecond_Op = static_cast<int>(std::clamp<long long>(ms, INT_MIN, INT_MAX));
  WriteInt("autoviewingsecond", FAutoViewingSecond_Op);
}

// Unlike SetAutoViewingSecond_Op, these take milliseconds and store them unconverted.
void TVM_DM::SetAutoViewingSecond_Op1(int ms) {
  FAutoViewingSecond_Op1 = ms;
  WriteInt("autoviewingsecond1", ms);
}

void TVM_DM::SetAutoViewingSecond_Op2(int ms) {
  FAutoViewingSecond_Op2 = ms;
  WriteInt("autoviewingsecond2", ms);
}

void TVM_DM::SetAutoViewingSecond_Op3(int ms) {
  FAutoViewingSecond_Op3 = ms;
  WriteInt("autoviewingsecond3", ms);
}

void TVM_DM::SetBGcolor_Op(rtl::TColor v) {
  FBGcolor_Op = v;
  // The colour is stored as an int and, when there is an image view, applied to it at once.
  WriteInt("bgcolor", v);
  if (Views.ImageView) Views.ImageView->SetBackgroundColor(v);
}

void TVM_DM::SetBGcolorUser_Op(TShellListBackColor v) {
  FBGcolorUser_Op = v;
  WriteInt("bgcolor_seluser", v);
  browser::ShellList_SetBackColor(v);
}

void TVM_DM::SetBGcolorUser_Color_Op(rtl::TColor v) {
  FBGColorUser_Color_Op = v;
  WriteInt("bgcolor_seluser_Color", v);
}

void TVM_DM::SetTextColor_Op(rtl::TColor v) {
  FTextColor_Op = v;
  WriteInt("textcolor", v);
}

void TVM_DM::SetLastViewStyle_Op(TViewStyleType v) {
  FLastViewStyle_Op = v;
  // A style with no code leaves both the store and the tag unchanged.
  if (const int code = ViewStyleCode(v); code >= 0) WriteInt("lastviewstyle", code);
}

void TVM_DM::SetLastViewStyleBool_Op(bool v) {
  FLastViewStyleBool_Op = v;
  WriteBool("lastviewstylebool", v);
}

void TVM_DM::SetSortStyle_Op(TShellListSortType v) {
  FSortStyle_Op = v;
  // The sort key is stored only while the last-sort-style option is on; the menu and the list
  // change either way.
  if (FLastSortStyleBool_Op) WriteInt("shelllistsortstyle", v);
  CheckFamily(mfSortKey, v);
  browser::ShellList_SetSort(v);
}

void TVM_DM::SetLastSortStyle_Op(TShellListSortType v) {
  FLastSortStyle_Op = v;
  WriteInt("lastsortstyle", v);
}

void TVM_DM::SetLastSortStyleBool_Op(bool v) {
  FLastSortStyleBool_Op = v;
  WriteBool("lastsortstylebool", v);
}

void TVM_DM::SetSortSequence_Op(int v) {
  FSortSequence_Op = v;
  // The direction is stored only while the last-sort-sequence option is on; the menu and the list
  // change either way.
  if (FLastSortSequenceBool_Op) WriteInt("SortSequence", v);
  CheckFamily(mfSortDirection, v);
  browser::ShellList_SetSortSequence(v);
}

void TVM_DM::SetLastSortSequence_Op(int v) {
  FLastSortSequence_Op = v;
  WriteInt("LastSortSequence", v);
}

void TVM_DM::SetLastSortSequenceBool_Op(bool v) {
  FLastSortSequenceBool_Op = v;
  WriteBool("LastSortSequenceBool", v);
}

void TVM_DM::SetLinkFIle_Op(const QString& v) {
  FLinkFile_Op = v;
  WriteStr("linkfilename", v);
}

void TVM_DM::SetFolderSerach_StartPath(const QString& v) {
  // The path is stored as given, with no check that the folder exists.
  FFolderSearch_StartPath = v;
  WriteStr("startFolder", v);
}

void TVM_DM::SetMainFormInfo(const TSetFormInfo& v) {
  // The field is set before the writes, and the four values are committed as one batch.
  FMainFormInfo = v;
  win::TRegistryBatch batch;
  WriteInt("Left", v.Left);
  WriteInt("Top", v.top);
  WriteInt("Width", v.width);
  WriteInt("Height", v.Height);
  batch.Commit();
}

}  // namespace viewer
