#pragma once
// The one list of setting defaults under Software\Vemmix\: written by the full reset, by the
// options dialog's page reset (the values of its page) and, for values not stored yet, at the
// first start of a profile.
#include <QString>
#include <vector>

namespace viewer {

struct TSettingDefault {
  enum TKind { Int, Bool, Str };
  QString Name;
  TKind Kind;
  int Page;  // page of the options dialog whose reset writes it; -1 only the full reset
  int Number = 0;
  QString Text;
};

// The defaults in writing order; the start folder is the user's picture folder of now.
std::vector<TSettingDefault> SettingDefaults();

// Writes the defaults of one options page (page >= 0) or all of them (page < 0). With
// onlyMissing, a value already stored is left as it is.
void WriteSettingDefaults(int page, bool onlyMissing);

}  // namespace viewer
