/*
 * Checks process ids through /proc: a process belongs to the user when the owner of /proc/<pid> is
 * the real user id, and it is identified by its /proc/<pid>/exe link. It also kills processes with
 * SIGKILL, trims the heap and starts PATH tools detached. ProcessIsExpected checks ownership
 * first, so a foreign or gone process fails before its link is read.
 */
#include "Process.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <cerrno>
#include <climits>
#include <csignal>

namespace win {

namespace {
// 0 and 1 are refused, and an id above INT_MAX would turn negative as a pid_t, which kill takes as
// a group.
bool ValidPid(DWORD pid) { return pid > 1 && pid <= static_cast<DWORD>(INT_MAX); }
}  // namespace

bool ProcessBelongsToUser(DWORD pid) {
  if (!ValidPid(pid)) return false;
  struct stat st {};
  const std::string dir = "/proc/" + std::to_string(pid);
  return ::stat(dir.c_str(), &st) == 0 && st.st_uid == ::getuid();
}

bool ProcessIsExpected(DWORD pid, const QStringList& expected) {
  if (!ProcessBelongsToUser(pid)) return false;
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char buf[PATH_MAX + 1];
  // readlink adds no NUL and writes at most PATH_MAX bytes, so the n bytes are taken as they are;
  // a failed or empty read answers false.
  const ssize_t n = ::readlink(link.c_str(), buf, PATH_MAX);
  if (n <= 0) return false;
  QString exe = QFile::decodeName(QByteArray(buf, n));
  // An executable replaced while it runs shows as "<path> (deleted)".
  if (exe.endsWith(" (deleted)")) exe.chop(10);
  const QString exeName = QFileInfo(exe).fileName();
  for (const QString& e : expected) {
    if (e.isEmpty()) continue;
    if (e.contains('/')) {
      // A path that does not exist has no canonical form, so it is compared as given.
      const QString canon = QFileInfo(e).canonicalFilePath();
      if (exe == (canon.isEmpty() ? e : canon)) return true;
    } else if (e == exeName) {
      return true;
    }
  }
  return false;
}

bool TerminateProcess(DWORD pid, unsigned) {
  // kill(0) and kill(-1) would reach whole groups: only single, real pids.
  if (!ValidPid(pid)) return false;
  return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

void TrimWorkingSet() { ::malloc_trim(0); }

bool StartSystemTool(const QString& name, const QStringList& args) {
  // A name with a slash would be run as a path instead of being searched on PATH.
  if (name.isEmpty() || name.contains('/') || name == "." || name == "..") return false;
  const QString path = QStandardPaths::findExecutable(name);
  if (path.isEmpty()) return false;
  QProcess p;
  p.setProgram(path);
  p.setArguments(args);
  p.setStandardInputFile(QProcess::nullDevice());
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  return p.startDetached();
}

}  // namespace win
