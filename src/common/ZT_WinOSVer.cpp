/*
 * Builds a comma-joined description from Qt's product name, the kernel type and version, and the
 * word size; WindowsVersionText computes it on its first call and keeps it.
 */
#include "ZT_WinOSVer.h"

#include <QSysInfo>

namespace viewer {

void AppendVersionText(QString& text, const QString& part) {
  if (part.isEmpty()) return;
  if (!text.isEmpty()) text += ", ";
  text += part;
}

QString BuildWindowsVersionText() {
  QString text = QSysInfo::prettyProductName();
  AppendVersionText(text, QSysInfo::kernelType() == "linux"
                              ? "Linux " + QSysInfo::kernelVersion()
                              : QSysInfo::kernelType() + " " + QSysInfo::kernelVersion());
  // The word size is judged only by whether the architecture name contains "64".
  AppendVersionText(text, QSysInfo::currentCpuArchitecture().contains("64") ? "64-bit" : "32-bit");
  return text;
}

const QString& WindowsVersionText() {
  static const QString text = BuildWindowsVersionText();
  return text;
}

}  // namespace viewer
