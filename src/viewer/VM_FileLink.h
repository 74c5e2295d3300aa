#pragma once
// The file associations: makes the viewer the opening program of image file extensions for the
// current user, and undoes that. The registry layout is written under the user's classes
// (HKEY_CLASSES_ROOT is HKEY_CURRENT_USER\Software\Classes here) and made real on the desktop:
// the desktop entry vemmix.desktop and the default application of the extension's MIME type.
#include <QString>
#include <QStringList>

namespace viewer {

struct TFileLinkResult {
  QStringList Done;      // the extensions handled, in list order
  QStringList Failed;    // those that failed
  QStringList Messages;  // one per failure: "EXT: reason"
};

// Splits AList at "|" and registers (ARegister) or removes every non-empty entry in list order.
// A failing extension is reported in the result and the rest still run.
TFileLinkResult SetFileLinkList(const QString& AList, bool ARegister);
// One extension (".JPG"); a failure raises.
void SetFileLink(const QString& AExt, bool ARegister);

}  // namespace viewer
