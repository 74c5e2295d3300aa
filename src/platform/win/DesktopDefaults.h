#pragma once
// The desktop's per-user choice of the program that opens a type of file (what the Explorer's
// user choice is on the original platform): the MIME type of an extension, the user's own
// entries of a type in $XDG_CONFIG_HOME/mimeapps.list, and the default application set
// through GIO.
#include <QString>
#include <QStringList>

#include "rtl/Exceptions.h"

namespace win {

// The MIME type the desktop gives files with this extension (".jpg"); "" when it knows none.
QString MimeTypeOfExtension(const QString& ext);
// The extensions of a MIME type, upper case with their dots (".JPG", ".JPEG", ...).
QStringList ExtensionsOfMimeType(const QString& mimeType);

// The user's own lines for one type in the three groups of mimeapps.list.
struct TMimeAppsState {
  enum { Default, Added, Removed, Count };
  bool Has[Count] = {false, false, false};
  QString Value[Count];
};
TMimeAppsState ReadUserMimeApps(const QString& mimeType);
// Puts the lines back as they were (a line not held is removed); the file is replaced whole.
// Raises EOSError when it cannot be written.
void WriteUserMimeApps(const QString& mimeType, const TMimeAppsState& state);

// Makes the desktop entry (a file in $XDG_DATA_HOME/applications) the type's default
// application; raises EOSError with GIO's reason.
void SetDefaultApplication(const QString& desktopFile, const QString& mimeType);

// The desktop entry's Exec value for `program` followed by a file field code: the program
// quoted and escaped by the Desktop Entry rules.
QString DesktopExecValue(const QString& program, const QString& fieldCode = QStringLiteral("%f"));

}  // namespace win
