/*
 * Shell helpers over Qt and the win layer: special-folder paths get a trailing slash, association
 * changes rerun the user's MIME and desktop-entry databases, and link info is read from symbolic
 * links or desktop entries. GetLinkInfo first resets the record, fills the link fields from
 * whichever source applies, then FillTarget records the target's existence, kind, size and
 * modification time.
 */
#include "ZT_ShellAPI.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include "win/Process.h"
#include "win/SpecialFolders.h"

namespace viewer {

QString GetSpecialFolderPath(int csidl) {
  const QString p = win::SHGetSpecialFolderPath(csidl);
  // An empty path stays empty rather than becoming "/".
  if (p.isEmpty()) return p;
  return p.endsWith('/') ? p : p + "/";
}

void NotifyAssociationChanged() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  // Each tool runs only when its database folder exists.
  if (QFileInfo(data + "/mime/packages").isDir())
    win::StartSystemTool("update-mime-database", {data + "/mime"});
  if (QFileInfo(data + "/applications").isDir())
    win::StartSystemTool("update-desktop-database", {data + "/applications"});
}

namespace {

void FillTarget(const QString& target, TShellLinkInfoStruct& info) {
  const QFileInfo t(target);
  info.FindData.Exists = t.exists();
  info.FindData.Directory = t.isDir();
  info.FindData.FileSize = t.exists() ? t.size() : 0;
  info.FindData.LastWriteTime = t.lastModified();
}

// The keys of the [Desktop Entry] group.
bool ReadDesktopEntry(const QString& path, QMap<QString, QString>& keys) {
  QFile f(path);
  // Files over 1 MiB are refused, as are unreadable ones.
  if (!f.open(QIODevice::ReadOnly) || f.size() > 1 << 20) return false;
  bool inGroup = false, seen = false;
  for (const QString& raw : QString::fromUtf8(f.readAll()).split('\n')) {
    const QString line = raw.trimmed();
    if (line.startsWith('[')) {
      // Any later group header ends the group; seen stays true once the group has appeared, so an
      // entry with no keys still counts.
      inGroup = line == "[Desktop Entry]";
      seen = seen || inGroup;
      continue;
    }
    const qsizetype eq = line.indexOf('=');
    // eq > 0 skips lines with nothing before "="; comment lines are ignored.
    if (inGroup && eq > 0 && !line.startsWith('#'))
      keys.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
  }
  return seen;
}

}  // namespace

bool GetLinkInfo(const QString& path, TShellLinkInfoStruct& info) {
  info = TShellLinkInfoStruct{};
  const QFileInfo fi(path);
  if (fi.isSymLink()) {
    info.FullPathAndNameOfLinkFile = fi.absoluteFilePath();
    info.FullPathAndNameOfFileToExecute = fi.symLinkTarget();
    info.FullPathAndNameOfWorkingDirectory = QFileInfo(info.FullPathAndNameOfFileToExecute).absolutePath();
    FillTarget(info.FullPathAndNameOfFileToExecute, info);
    return true;
  }
  QMap<QString, QString> keys;
  if (!fi.isFile() || fi.suffix() != "desktop" || !ReadDesktopEntry(path, keys)) return false;
  info.FullPathAndNameOfLinkFile = fi.absoluteFilePath();
  QString exec = keys.value("Type") == "Link" ? keys.value("URL") : keys.value("Exec");
  if (exec.startsWith("file://")) exec = exec.mid(7);
  // Exec: the program, then its arguments (quoting as in the desktop-entry rules).
  const QStringList parts = QProcess::splitCommand(exec);
  info.FullPathAndNameOfFileToExecute = parts.value(0);
  // A bare program name is looked up on PATH; when it is not found, it stays as written.
  if (!info.FullPathAndNameOfFileToExecute.isEmpty() && !info.FullPathAndNameOfFileToExecute.contains('/')) {
    const QString found = QStandardPaths::findExecutable(info.FullPathAndNameOfFileToExecute);
    if (!found.isEmpty()) info.FullPathAndNameOfFileToExecute = found;
  }
  info.ParamStringsOfFileToExecute = parts.mid(1).join(' ');
  info.FullPathAndNameOfWorkingDirectory = keys.value("Path");
  info.Description = keys.value("Comment");
  info.FullPathAndNameOfFileContainingIcon = keys.value("Icon");
  FillTarget(info.FullPathAndNameOfFileToExecute, info);
  return true;
}

}  // namespace viewer
