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
// When the desktop's database knows no image type for an extension, the types this program
// defines itself (JPEG XR, which the database lacks) are taken.
QString ImageMimeTypeOfExtension(const QString& ext);

// A type this program defines itself is known to the desktop only while its definition is
// installed ($XDG_DATA_HOME/mime/packages, made effective by the desktop's MIME database tool).
// Both do nothing for the desktop's own types. Raise rtl::EFCreateError when the file cannot be
// written.
void InstallOwnMimeType(const QString& mimeType);
// Removes the definitions of the program's own types that are not in `inUse`.
void RemoveOwnMimeTypesExcept(const QStringList& inUse);

// The user's own lines for one type in the three groups of mimeapps.list.
struct TMimeAppsState {
  enum { Default, Added, Removed, Count };
  bool Has[Count] = {false, false, false};
  QString Value[Count];
};
TMimeAppsState ReadUserMimeApps(const QString& mimeType);
// Puts the type's lines as the state says and leaves every other line of the file as it is, so
// that taking a type and giving it back restores the file byte for byte: a changed line keeps
// its place and its form (indent, blanks around "=", CRLF), a new one goes to the end of its
// group with the file's line end (a new group to the end of the file), a group stays even when
// left with no line, and a file left with nothing goes. Raises rtl::EFCreateError when the file cannot be
// written.
void WriteUserMimeApps(const QString& mimeType, const TMimeAppsState& state);

// What a group of mimeapps.list holds: it is absent, its lines all name `value` (or it has
// none), or it holds other lines.
enum class TMimeAppsGroup { Absent, OnlyNaming, Other };
TMimeAppsGroup UserMimeAppsGroup(int group, const QString& value);

// Sets (a desktop entry's name) or removes (none) the default application of each type, in one
// write of the file and with the same care for the other lines. With `dropEmptyGroup` (a group
// this program made) the default applications' group goes when no line is left in it.
void WriteUserDefaultApplications(const std::vector<std::pair<QString, std::optional<QString>>>& defaults,
                                  bool dropEmptyGroup = false);

// The desktop entry's Exec value for `program` followed by a file field code: the program
// quoted and escaped by the Desktop Entry rules.
// Writes a whole file atomically, its folder made first; raises rtl::EFCreateError "Cannot create
// file "<path>". <the system's reason>".
void WriteWhole(const QString& path, const QByteArray& bytes);

QString DesktopExecValue(const QString& program, const QString& fieldCode = QStringLiteral("%f"));

}  // namespace win
