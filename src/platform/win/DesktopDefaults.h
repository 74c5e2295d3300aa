#pragma once
// The desktop's per-user choice of the program that opens a type of file: the image type of an
// extension, and the user's own lines of a type in $XDG_CONFIG_HOME/mimeapps.list, where the
// desktop keeps the default application of each type.
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "rtl/Exceptions.h"

namespace win {

// The image type the desktop gives files with this extension (".jpg"): the first "image/" type
// whose pattern matches it; "" when it knows none. Types of other kinds that share an image
// extension (".vst" is also a drawing template) are not pictures, and a viewer must not claim
// them.
QString ImageMimeTypeOfExtension(const QString& ext);

// The user's own lines for one type in the three groups of mimeapps.list.
struct TMimeAppsState {
  enum { Default, Added, Removed, Count };
  bool Has[Count] = {false, false, false};
  QString Value[Count];
};
TMimeAppsState ReadUserMimeApps(const QString& mimeType);
// Puts the type's lines as the state says and leaves every other line of the file as it is, so
// that taking a type and giving it back restores the file byte for byte: a changed line keeps
// its place, a new one goes to the end of its group (a new group to the end of the file), a
// group left with no line goes, and a file left with nothing goes. Raises EOSError when the file
// cannot be written.
void WriteUserMimeApps(const QString& mimeType, const TMimeAppsState& state);

// Sets (a desktop entry's name) or removes (none) the default application of each type, in one
// write of the file and with the same care for the other lines.
void WriteUserDefaultApplications(const std::vector<std::pair<QString, std::optional<QString>>>& defaults);

// The desktop entry's Exec value for `program` followed by a file field code: the program
// quoted and escaped by the Desktop Entry rules.
QString DesktopExecValue(const QString& program, const QString& fieldCode = QStringLiteral("%f"));

}  // namespace win
