/*
 * Holds the single table of setting defaults and writes it to the registry, either all of it or
 * the entries of one options page. SettingDefaults builds the entries in writing order, each
 * tagged with an options page. WriteSettingDefaults filters that list by page and, with
 * onlyMissing, skips values already stored, then writes each entry by its kind inside one batch. A
 * full write (page < 0) also sets the default value of the context-menu handler key.
 */
#include "VM_DM_Defaults.h"

#include "VM_DM_Unit.h"
#include "VM_ImageLists.h"
#include "common/ZT_ShellAPI.h"
#include "win/Registry.h"

namespace viewer {

namespace {
constexpr int CSIDL_MYPICTURES = 39;

// I, B and S build one entry each. A bool is kept as 1 or 0 in Number, and a string in Text with
// Number 0.
TSettingDefault I(const char* name, int page, int v) {
  return {QString::fromLatin1(name), TSettingDefault::Int, page, v, {}};
}
TSettingDefault B(const char* name, int page, bool v) {
  return {QString::fromLatin1(name), TSettingDefault::Bool, page, v ? 1 : 0, {}};
}
TSettingDefault S(const char* name, int page, const QString& v) {
  return {QString::fromLatin1(name), TSettingDefault::Str, page, 0, v};
}
}  // namespace

// The list is built on every call, so the start folder is the picture folder at the time of the
// call. Entries with page -1 are written only when page is negative.
std::vector<TSettingDefault> SettingDefaults() {
  return {
      // Explorer page
      I("startViewing", 0, 0),
      B("onlyImage", 0, true),
      B("hideFile", 0, true),
      B("delAuto", 0, false),
      B("shelllistdbclick", 0, false),
      I("changeimagefolder", 0, 0),
      B("contextmenu", 0, true),
      // File page
      S("linkfilename", 1, kImageExtList),
      // View page
      B("alwaystop", 2, false),
      B("fullsizefilename", 2, true),
      B("toolbar", 2, false),
      B("toolbarvisible", 2, true),
      I("autoviewingsecond", 2, 2000),
      I("autoviewingsecond1", 2, 4000),
      I("autoviewingsecond2", 2, 6000),
      I("autoviewingsecond3", 2, 8000),
      I("viewingstyle", 2, 4),
      I("bgcolor", 2, 0),
      I("textcolor", 2, 0),
      // General page
      I("shelllistviewstyle", 3, 0),
      I("shelllistsortstyle", 3, 0),
      B("lastviewstylebool", 3, true),
      B("lastsortstylebool", 3, true),
      B("LastSortSequenceBool", 3, true),
      // On no page
      B("toptoolbardisable", -1, true),
      S("startFolder", -1, GetSpecialFolderPath(CSIDL_MYPICTURES)),
  };
}

void WriteSettingDefaults(int page, bool onlyMissing) {
  // All of them in one write of the settings file.
  win::TRegistryBatch batch;
  win::TRegistry reg(win::HKEY_CURRENT_USER);
  // If the key can be neither opened nor created, nothing is written and the batch is never
  // committed.
  if (!reg.OpenKey(kVemmixKey, true)) return;
  for (const TSettingDefault& d : SettingDefaults()) {
    // page 2 writes only the View entries, while any negative page takes every entry.
    if (page >= 0 && d.Page != page) continue;
    if (onlyMissing && reg.ValueExists(d.Name)) continue;
    switch (d.Kind) {
      case TSettingDefault::Int:
        reg.WriteInteger(d.Name, d.Number);
        break;
      case TSettingDefault::Bool:
        reg.WriteBool(d.Name, d.Number != 0);
        break;
      case TSettingDefault::Str:
        reg.WriteString(d.Name, d.Text);
        break;
    }
  }
  if (page < 0) {
    // The context-menu handler key belongs to the full set.
    win::TRegistry handler(win::HKEY_CURRENT_USER);
    // Writes the key's unnamed default value. With onlyMissing, a value already there is kept.
    if (handler.OpenKey(kContextMenuKey, true) && !(onlyMissing && handler.ValueExists(QString())))
      handler.WriteString(QString(), kContextMenuClsid);
  }
  batch.Commit();
}

}  // namespace viewer
