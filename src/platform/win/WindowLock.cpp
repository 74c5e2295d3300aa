/*
 * Implements the window rendezvous with one QLockFile per window class in a private per-user
 * folder. TWindowClassLock takes the lock now or on a helper thread; every query and the
 * destructor join that thread first. FindWindow only reads the lock's info and turns a live
 * holder's pid into the handle.
 */
#include "WindowLock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <cerrno>
#include <csignal>

namespace win {

namespace {

bool PlainClassName(const QString& name) {
  // Only letters, digits and "_", 1 to 64 of them, so the name cannot leave the folder as a path.
  static const QRegularExpression re("^[A-Za-z0-9_]{1,64}$");
  return re.match(name).hasMatch();
}

// A folder that only this user can reach; created with mode 0700.
bool PrivateFolder(const QString& path) {
  if (!QDir().mkpath(path)) return false;
  const QByteArray p = QFile::encodeName(path);
  struct stat st {};
  // lstat does not follow a symbolic link, so a link is not accepted as the folder. The folder
  // must also be owned by this user.
  if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  if ((st.st_mode & 0777) != 0700 && ::chmod(p.constData(), 0700) != 0) return false;
  return true;
}

QString LockPath(const QString& className) {
  const QString dir = RendezvousFolder();
  return dir.isEmpty() ? QString() : dir + "/" + className + ".lock";
}

}  // namespace

QString RendezvousFolder() {
  QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (base.isEmpty() || !QDir::isAbsolutePath(base) || !QFileInfo(base).isDir()) {
    // Without a runtime folder: a private folder in the user's cache, never a shared /tmp.
    base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty()) return {};
    // Example: a cache of ~/.cache gives ~/.cache/vemmix/vemmix.
    base += "/vemmix";
  }
  const QString dir = base + "/vemmix";
  return PrivateFolder(dir) ? dir : QString();
}

TWindowClassLock::TWindowClassLock(const QString& className, bool beside) {
  const QString path = PlainClassName(className) ? LockPath(className) : QString();
  if (path.isEmpty()) return;
  const auto take = [this, path] {
    auto lock = std::make_unique<QLockFile>(path);
    // tryLock(0) does not wait. When another live holder has the lock, FLock stays null and
    // IsLocked reports false.
    lock->setStaleLockTime(0);  // held for the window's whole life: stale only when its holder died
    if (lock->tryLock(0)) FLock = std::move(lock);
  };
  if (beside)
    FTaking = std::thread(take);
  else
    take();
}

TWindowClassLock::~TWindowClassLock() { Wait(); }

void TWindowClassLock::Wait() const {
  if (FTaking.joinable()) FTaking.join();
}

bool TWindowClassLock::IsLocked() const {
  // Joins the helper thread first, so a lock taken beside is settled before it is reported.
  Wait();
  return FLock && FLock->isLocked();
}

HWND FindWindow(const QString& className, const QString&) {
  if (!PlainClassName(className)) return 0;
  const QString path = LockPath(className);
  if (path.isEmpty()) return 0;
  QLockFile lock(path);
  qint64 pid = 0;
  QString host, app;
  if (!lock.getLockInfo(&pid, &host, &app)) return 0;
  if (pid <= 1 || pid > INT32_MAX) return 0;
  if (!host.isEmpty() && host != QSysInfo::machineHostName()) return 0;
  // Signal 0 only probes. EPERM means the process lives but cannot be signalled, and the ownership
  // check below decides.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return 0;  // the holder died
  if (!ProcessBelongsToUser(static_cast<DWORD>(pid))) return 0;
  return static_cast<HWND>(pid);
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  // A handle is simply the holder's process id.
  const DWORD pid = static_cast<DWORD>(hwnd);
  if (processId) *processId = pid;
  return pid;
}

}  // namespace win
