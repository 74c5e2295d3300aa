#pragma once
// Verbs on files, and the shell's way of writing byte sizes.
#include <QString>
#include <QStringList>

namespace shell {

// Opens the file with the program the desktop associates with its type ("Default"). Opening
// is all it does: programs, scripts marked executable and desktop entries are not started
// (false, and `error` says why). False as well when the desktop has no program for it.
bool openWithDefaultProgram(const QString& path, QString* error = nullptr);

// Whether opening `path` would start a program rather than show a document.
bool isLaunchable(const QString& path);

// "123 바이트" below 1 KB, else three significant digits with KB, MB, GB, TB, PB or EB,
// cut off rather than rounded ("1.99 KB" for 2047 bytes).
QString formatByteSize(qint64 bytes);

// The caption of the shell layer's message boxes: the application's title, which the program
// sets (the application's name until then).
void setMessageTitle(const QString& title);
QString messageTitle();

}  // namespace shell
