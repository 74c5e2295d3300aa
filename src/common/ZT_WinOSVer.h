#pragma once
// A one-line description of the operating system, built once at start-up; nothing reads it.
#include <QString>

namespace viewer {

// "Debian GNU/Linux 12 (bookworm), Linux 6.1.0, 64-bit"
QString BuildWindowsVersionText();
void AppendVersionText(QString& text, const QString& part);
const QString& WindowsVersionText();

}  // namespace viewer
