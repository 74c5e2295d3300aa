#include "RegStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "Registry.h"
#include "RegistryMode.h"

namespace win {

namespace {

[[noreturn]] void Raise(const QString& message) { throw ERegistryException(message.toStdString()); }

std::atomic<bool> g_storeReadOnly{false};
std::atomic<int> g_lockPatienceMs{10000};

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// What the holder of the lock writes into the lock file: "<pid> <generation> <program>".
struct LockInfo {
  int64_t pid = 0;
  uint64_t generation = 0;
  QString program;
  bool operator==(const LockInfo&) const = default;
};

LockInfo ParseLockInfo(const QByteArray& text) {
  LockInfo info;
  const QList<QByteArray> parts = text.trimmed().split(' ');
  if (parts.size() >= 2) {
    info.pid = parts[0].toLongLong();
    info.generation = parts[1].toULongLong();
  }
  if (parts.size() >= 3)
    info.program = QString::fromUtf8(text.trimmed().mid(parts[0].size() + parts[1].size() + 2));
  return info;
}

LockInfo ReadLockInfo(int fd) {
  char buf[512];
  const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  return n > 0 ? ParseLockInfo(QByteArray(buf, int(n))) : LockInfo{};
}

uint64_t ReadGeneration(const QString& lockPath) {
  const int fd = ::open(Native(lockPath).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const uint64_t g = ReadLockInfo(fd).generation;
  ::close(fd);
  return g;
}

// The store's lock, held while this object lives.
class FileLock {
public:
  FileLock(const QString& lockPath, const QString& storePath) {
    FFd = ::open(Native(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (FFd < 0)
      Raise(QString("the registry store %1 cannot be written: its lock file %2 cannot be made (%3)")
                .arg(storePath, lockPath, SystemError(errno)));
    using Clock = std::chrono::steady_clock;
    LockInfo holder = ReadLockInfo(FFd);
    struct stat last {};
    ::stat(Native(storePath).constData(), &last);
    Clock::time_point progress = Clock::now();
    auto pause = std::chrono::microseconds(100);
    for (;;) {
      if (::flock(FFd, LOCK_EX | LOCK_NB) == 0) break;
      if (errno != EWOULDBLOCK && errno != EINTR) {
        const int e = errno;
        ::close(FFd);
        Raise(QString("the registry store %1 cannot be locked: %2").arg(storePath, SystemError(e)));
      }
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(4000));
      // Another holder, another generation or a changed store: the writers are moving on.
      const LockInfo now = ReadLockInfo(FFd);
      struct stat st {};
      ::stat(Native(storePath).constData(), &st);
      if (!(now == holder) || st.st_ino != last.st_ino || st.st_mtim.tv_nsec != last.st_mtim.tv_nsec ||
          st.st_mtim.tv_sec != last.st_mtim.tv_sec) {
        holder = now;
        last = st;
        progress = Clock::now();
        continue;
      }
      if (Clock::now() - progress > std::chrono::milliseconds(g_lockPatienceMs.load())) {
        ::close(FFd);
        Raise(QString("the registry store %1 is locked by another program (%2, process %3) that has not "
                      "finished for %4 seconds")
                  .arg(storePath, holder.program.isEmpty() ? QStringLiteral("unknown") : holder.program)
                  .arg(holder.pid)
                  .arg(g_lockPatienceMs.load() / 1000.0));
      }
    }
    FInfo = ReadLockInfo(FFd);
    Publish(FInfo.generation);  // a waiter's message names the holder, not the one before it
  }
  ~FileLock() {
    ::flock(FFd, LOCK_UN);
    ::close(FFd);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  uint64_t Generation() const { return FInfo.generation; }
  // Names this process as the holder, with the store's new generation.
  void Publish(uint64_t generation) {
    FInfo.generation = generation;
    const QString program = QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
    const QByteArray text = QByteArray::number(qint64(::getpid())) + ' ' + QByteArray::number(generation) +
                            ' ' + program.toUtf8() + '\n';
    if (::pwrite(FFd, text.constData(), size_t(text.size()), 0) == text.size()) {
      if (::ftruncate(FFd, text.size()) != 0) {
        // A longer old text stays behind the new one; the numbers in front are still read right.
      }
    }
  }

private:
  int FFd = -1;
  LockInfo FInfo;
};

}  // namespace

void SetRegistryStoreReadOnly(bool on) { g_storeReadOnly = on; }
bool RegistryStoreReadOnly() { return g_storeReadOnly; }
void SetRegistryLockPatience(int ms) { g_lockPatienceMs = ms > 0 ? ms : 10000; }

TRegStore& TRegStore::Get() {
  static TRegStore s;
  return s;
}

TRegStore::Signature TRegStore::ReadSignature(const QString& path) const {
  Signature s;
  struct stat st {};
  if (::stat(Native(path).constData(), &st) == 0) {
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = uint64_t(st.st_size);
    s.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  // An inode and a time stamp can come back for a different file; the count of writes cannot.
  s.generation = ReadGeneration(path + ".lock");
  return s;
}

void TRegStore::Read(const std::function<void(const TRegTree&)>& f) {
  std::lock_guard<std::recursive_mutex> g(FMutex);
  Refresh(false);
  f(FTree);
}

void TRegStore::Refresh(bool force) {
  const QString path = TRegistry::StoreFileName();
  const Signature sig = ReadSignature(path);
  if (!force && path == FPath && sig == FSignature) return;
  QFile file(path);
  const bool readable = file.open(QIODevice::ReadOnly);
  FPath = path;
  FSignature = sig;
  FProblem.clear();
  FDamaged = false;
  FTree.Clear();
  if (!readable) {
    if (file.exists()) {
      FProblem = QString("The registry store %1 cannot be read (%2); it is read as empty.")
                     .arg(path, file.errorString());
      qWarning("%s", qPrintable(FProblem));
    }
  } else {
    QString error;
    if (!ParseRegFile(file.readAll(), FTree, error)) {
      FDamaged = true;
      FProblem = QString(
                     "The registry store %1 is damaged (%2). It is read as empty; the next change "
                     "replaces it and keeps the damaged file as %1.damaged.")
                     .arg(path, error);
      qWarning("%s", qPrintable(FProblem));
    }
  }
  ReplayPending();
}

void TRegStore::ReplayPending() {
  for (const Change& c : FPending) {
    try {
      c(FTree);
    } catch (const std::exception&) {
      // Another program removed what the change needed (a key): the change is gone with it.
    }
  }
}

bool TRegStore::Modify(const Change& f) {
  std::lock_guard<std::recursive_mutex> g(FMutex);
  if (RegistryStoreReadOnly()) {
    Refresh(false);
    return f(FTree);
  }
  if (FBatchDepth > 0) {
    if (!FBatchChecked) {
      // A store that cannot be written says so at the first change, not only at the end.
      const QString path = TRegistry::StoreFileName();
      const QString dir = QFileInfo(path).absolutePath();
      if (!QDir().mkpath(dir)) Raise(QString("cannot create the folder %1").arg(dir));
      FileLock probe(path + ".lock", path);
      FBatchChecked = true;
    }
    Refresh(false);
    bool changed = false;
    try {
      changed = f(FTree);
    } catch (...) {
      FPath.clear();  // the tree may be half changed: read it again (with the batch) next time
      throw;
    }
    if (changed) FPending.push_back(f);
    return changed;
  }
  bool changed = false;
  WriteLocked([&] { return changed = f(FTree); });
  return changed;
}

void TRegStore::WriteLocked(const std::function<bool()>& apply) {
  const QString path = TRegistry::StoreFileName();
  const QString dir = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(dir)) Raise(QString("cannot create the folder %1").arg(dir));
  FileLock lock(path + ".lock", path);
  try {
    Refresh(false);
    if (FDamaged) {
      // Keep what was there; the new file replaces it.
      QFile::remove(path + ".damaged");
      QFile::copy(path, path + ".damaged");
    }
    if (!apply()) return;
    WriteFile(path);
    lock.Publish(lock.Generation() + 1);
    FSignature = ReadSignature(path);
    FProblem.clear();
    FDamaged = false;
  } catch (...) {
    FPath.clear();  // the tree may be half changed: read the file again next time
    throw;
  }
}

void TRegStore::WriteFile(const QString& path) {
  const QByteArray bytes = FormatRegFile(FTree);
  const QString temp = path + ".new";
  struct stat old {};
  // A new store is the user's own; an existing one keeps its permissions.
  const mode_t mode = ::stat(Native(path).constData(), &old) == 0 ? (old.st_mode & 07777) : 0600;
  const int fd =
      ::open(Native(temp).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) Raise(QString("cannot write %1: %2").arg(path, SystemError(errno)));
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  const int writeError = done == bytes.size() ? 0 : (errno ? errno : ENOSPC);
  // On disk before it replaces the old file, so that a crash leaves one whole file or the other.
  const bool ok = writeError == 0 && ::fchmod(fd, mode) == 0 && ::fdatasync(fd) == 0;
  const int error = writeError ? writeError : errno;
  ::close(fd);
  if (!ok || ::rename(Native(temp).constData(), Native(path).constData()) != 0) {
    const int e = ok ? errno : error;
    ::unlink(Native(temp).constData());
    Raise(QString("cannot write %1: %2").arg(path, SystemError(e)));
  }
}

void TRegStore::BeginBatch() {
  std::lock_guard<std::recursive_mutex> g(FMutex);
  if (FBatchDepth++ == 0) FBatchChecked = false;
}

void TRegStore::EndBatch() {
  std::lock_guard<std::recursive_mutex> g(FMutex);
  if (FBatchDepth == 0 || --FBatchDepth > 0) return;
  if (FPending.empty()) return;
  if (RegistryStoreReadOnly()) {
    FPending.clear();  // already applied in memory, and that is all there is
    return;
  }
  // When another program wrote the file since, the refresh under the lock reads it again and
  // applies the batch's changes on top of what it holds.
  try {
    WriteLocked([] { return true; });
  } catch (...) {
    FPending.clear();
    throw;
  }
  FPending.clear();
}

QString TRegStore::Problem() {
  std::lock_guard<std::recursive_mutex> g(FMutex);
  Refresh(false);
  return FProblem;
}

}  // namespace win
