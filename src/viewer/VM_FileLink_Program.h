#pragma once
// The program the associations open files with: the running program, unless a test names
// another one.
#include <QString>

namespace viewer {

QString FileLinkProgram();
QString& FileLinkProgramOverride();

}  // namespace viewer
