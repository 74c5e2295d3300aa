#include "Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtGlobal>
#include <cstring>
#include <functional>
#include <atomic>
#include <mutex>
#include <optional>
#include <sys/stat.h>

#include "RegFile.h"
#include "RegistryMode.h"

namespace win {

namespace {

[[noreturn]] void Raise(const QString& message) { throw ERegistryException(message.toStdString()); }

QString Quoted(const QString& name) { return "'" + name + "'"; }

struct FileSignature {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtimeNs = 0;
  bool operator==(const FileSignature&) const = default;
};

FileSignature SignatureOf(const struct stat& st) {
  FileSignature s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

std::atomic<bool> g_storeReadOnly{false};
}  // namespace

void SetRegistryStoreReadOnly(bool on) { g_storeReadOnly = on; }
bool RegistryStoreReadOnly() { return g_storeReadOnly; }

namespace {
// A writer killed between making its lock file and writing its pid into it leaves the file
// empty: no holder can be asked, and a lock is held only for one small write, so an empty lock
// file older than a second is taken as stale at once (a lock naming a holder that is gone
// already is, by the lock file itself).
void RemoveEmptyStaleLock(const QString& lockPath) {
  const QFileInfo info(lockPath);
  if (!info.exists() || info.size() != 0) return;
  if (info.lastModified().msecsTo(QDateTime::currentDateTime()) < 1000) return;
  QFile::remove(lockPath);
}

// The one store of this process; every TRegistry reads and writes through it.
class Store {
public:
  static Store& Get() {
    static Store s;
    return s;
  }

  // Calls f on the tree as the file holds it now.
  void Read(const std::function<void(const TRegTree&)>& f) {
    std::lock_guard<std::mutex> g(FMutex);
    Refresh(false);
    f(FTree);
  }

  // Under the lock file: reads the file again, lets f change the tree and writes it
  // when f says it changed something. f may raise; then nothing is written.
  void Modify(const std::function<bool(TRegTree&)>& f) {
    std::lock_guard<std::mutex> g(FMutex);
    if (RegistryStoreReadOnly()) {
      Refresh(false);
      f(FTree);
      return;
    }
    const QString path = TRegistry::StoreFileName();
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir)) Raise(QString("cannot create the folder %1").arg(dir));
    const QString lockPath = path + ".lock";
    RemoveEmptyStaleLock(lockPath);
    QLockFile lock(lockPath);
    if (!lock.tryLock(10000)) {
      qint64 holder = 0;
      QString host, program;
      if (lock.error() == QLockFile::LockFailedError && lock.getLockInfo(&holder, &host, &program))
        Raise(QString("the registry store %1 is locked by another program (%2, process %3)")
                  .arg(path, program)
                  .arg(holder));
      Raise(QString("the registry store %1 cannot be written: its lock file %2 cannot be made")
                .arg(path, lockPath));
    }
    try {
      Refresh(true);
      if (FDamaged) {
        // Keep what was there; the new file replaces it.
        QFile::remove(path + ".damaged");
        QFile::copy(path, path + ".damaged");
      }
      if (!f(FTree)) return;
      const bool fresh = !QFileInfo::exists(path);
      QSaveFile out(path);
      if (!out.open(QIODevice::WriteOnly)) Raise(QString("cannot write %1: %2").arg(path, out.errorString()));
      // A new store is the user's own; an existing one keeps its permissions.
      if (fresh) out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
      const QByteArray bytes = FormatRegFile(FTree);
      if (out.write(bytes) != bytes.size() || !out.commit())
        Raise(QString("cannot write %1: %2").arg(path, out.errorString()));
      struct stat st {};
      if (::stat(QFile::encodeName(path).constData(), &st) == 0) FSignature = SignatureOf(st);
      FProblem.clear();
      FDamaged = false;
    } catch (...) {
      FPath.clear();  // the tree may be half changed: read the file again next time
      throw;
    }
  }

  QString Problem() {
    std::lock_guard<std::mutex> g(FMutex);
    Refresh(false);
    return FProblem;
  }

private:
  void Refresh(bool force) {
    const QString path = TRegistry::StoreFileName();
    QFile file(path);
    FileSignature sig;
    QByteArray bytes;
    bool readable = file.open(QIODevice::ReadOnly);
    if (readable) {
      struct stat st {};
      if (::fstat(file.handle(), &st) == 0) sig = SignatureOf(st);
    }
    if (!force && path == FPath && sig == FSignature) return;
    FPath = path;
    FSignature = sig;
    FProblem.clear();
    FDamaged = false;
    FTree.Clear();
    if (!readable) {
      if (file.exists()) {
        FProblem = QString("The registry store %1 cannot be read (%2); it is read as empty.").arg(path, file.errorString());
        qWarning("%s", qPrintable(FProblem));
      }
      return;
    }
    bytes = file.readAll();
    QString error;
    if (!ParseRegFile(bytes, FTree, error)) {
      FDamaged = true;
      FProblem = QString("The registry store %1 is damaged (%2). It is read as empty; the next change "
                         "replaces it and keeps the damaged file as %1.damaged.")
                     .arg(path, error);
      qWarning("%s", qPrintable(FProblem));
    }
  }

  std::mutex FMutex;
  TRegTree FTree;
  QString FPath;  // empty: not read yet
  FileSignature FSignature;
  QString FProblem;
  bool FDamaged = false;
};

void CheckName(const QString& name, const char* what) {
  for (QChar c : name)
    if (c.unicode() < 0x20) Raise(QString("Invalid %1 %2").arg(what, Quoted(name)));
}

}  // namespace

QString TRegistry::StoreFileName() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/vemmix/registry.reg";
}

QString TRegistry::StoreProblem() { return Store::Get().Problem(); }

void TRegistry::SetRootKey(HKEY root) {
  CloseKey();
  FRootKey = root;
}

TRegistry::Target TRegistry::Resolve(const QString& key) const {
  Target t;
  switch (FRootKey) {
    case HKEY_CLASSES_ROOT:
      t.root = "HKEY_CURRENT_USER";
      t.path = QStringList{"Software", "Classes"};
      break;
    case HKEY_LOCAL_MACHINE: t.root = "HKEY_LOCAL_MACHINE"; break;
    case HKEY_USERS: t.root = "HKEY_USERS"; break;
    case HKEY_CURRENT_CONFIG: t.root = "HKEY_CURRENT_CONFIG"; break;
    default: t.root = "HKEY_CURRENT_USER"; break;
  }
  if (FOpen && !key.startsWith('\\')) t.path += FCurrentPath;
  t.path += key.split('\\', Qt::SkipEmptyParts);
  return t;
}

TRegistry::Target TRegistry::Current() const { return Resolve(QString()); }

bool TRegistry::OpenKey(const QString& key, bool canCreate) {
  const Target t = Resolve(key);
  bool exists = false;
  Store::Get().Read([&](const TRegTree& tree) { exists = tree.Find(t.root, t.path) != nullptr; });
  if (!exists) {
    if (!canCreate) return false;
    for (const QString& p : t.path)
      for (QChar c : p)
        if (c.unicode() < 0x20) return false;
    try {
      Store::Get().Modify([&](TRegTree& tree) {
        if (tree.Find(t.root, t.path)) return false;
        tree.Create(t.root, t.path);
        return true;
      });
    } catch (const ERegistryException&) {
      return false;
    }
  }
  QStringList parts = key.split('\\', Qt::SkipEmptyParts);
  if (FOpen && !key.startsWith('\\')) parts = FCurrentPath + parts;
  FCurrentPath = parts;
  FOpen = true;
  FReadOnly = false;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const QString& key) {
  if (!OpenKey(key, false)) return false;
  FReadOnly = true;
  return true;
}

void TRegistry::CloseKey() {
  FOpen = false;
  FReadOnly = false;
  FCurrentPath.clear();
}

bool TRegistry::KeyExists(const QString& key) const {
  const Target t = Resolve(key);
  bool exists = false;
  Store::Get().Read([&](const TRegTree& tree) { exists = tree.Find(t.root, t.path) != nullptr; });
  return exists;
}

bool TRegistry::DeleteKey(const QString& key) {
  Target t = Resolve(key);
  if (t.path.isEmpty() || key.split('\\', Qt::SkipEmptyParts).isEmpty()) return false;
  const QString last = t.path.takeLast();
  bool deleted = false;
  Store::Get().Modify([&](TRegTree& tree) {
    TRegKey* parent = tree.Find(t.root, t.path);
    deleted = parent && parent->RemoveChild(last);
    return deleted;
  });
  return deleted;
}

namespace {
std::optional<TRegValue> FindValue(const QString& root, const QStringList& path, bool open, const QString& name) {
  std::optional<TRegValue> v;
  if (!open) return v;
  Store::Get().Read([&](const TRegTree& tree) {
    if (TRegKey* k = tree.Find(root, path))
      if (const TRegValue* p = k->Value(name)) v = *p;
  });
  return v;
}
}  // namespace

bool TRegistry::ValueExists(const QString& name) const {
  const Target t = Current();
  return FindValue(t.root, t.path, FOpen, name).has_value();
}

bool TRegistry::DeleteValue(const QString& name) {
  if (!FOpen || FReadOnly) return false;
  const Target t = Current();
  bool deleted = false;
  Store::Get().Modify([&](TRegTree& tree) {
    TRegKey* k = tree.Find(t.root, t.path);
    deleted = k && k->RemoveValue(name);
    return deleted;
  });
  return deleted;
}

QStringList TRegistry::GetValueNames() const {
  QStringList names;
  if (!FOpen) return names;
  const Target t = Current();
  Store::Get().Read([&](const TRegTree& tree) {
    if (TRegKey* k = tree.Find(t.root, t.path))
      for (const TRegValue& v : k->Values()) names << v.Name;
  });
  return names;
}

QStringList TRegistry::GetKeyNames() const {
  QStringList names;
  if (!FOpen) return names;
  const Target t = Current();
  Store::Get().Read([&](const TRegTree& tree) {
    if (TRegKey* k = tree.Find(t.root, t.path))
      for (const auto& c : k->Children()) names << c->Name();
  });
  return names;
}

TRegDataType TRegistry::GetDataType(const QString& name) const {
  const Target t = Current();
  auto v = FindValue(t.root, t.path, FOpen, name);
  if (!v) return rdUnknown;
  switch (v->Type) {
    case REG_SZ: return rdString;
    case REG_EXPAND_SZ: return rdExpandString;
    case REG_DWORD: return rdInteger;
    case REG_BINARY: return rdBinary;
    default: return rdUnknown;
  }
}

int TRegistry::GetDataSize(const QString& name) const {
  const Target t = Current();
  auto v = FindValue(t.root, t.path, FOpen, name);
  return v ? static_cast<int>(v->Data.size()) : -1;
}

QString TRegistry::ReadString(const QString& name) const {
  const Target t = Current();
  auto v = FindValue(t.root, t.path, FOpen, name);
  if (!v) return {};
  if (v->Type != REG_SZ && v->Type != REG_EXPAND_SZ) Raise("Invalid data type for " + Quoted(name));
  return RegDataString(v->Data);
}

int32_t TRegistry::ReadInteger(const QString& name) const {
  const Target t = Current();
  auto v = FindValue(t.root, t.path, FOpen, name);
  if (!v) Raise("Failed to get data for " + Quoted(name));
  if (v->Type != REG_DWORD || v->Data.size() != 4) Raise("Invalid data type for " + Quoted(name));
  uint32_t d = 0;
  for (int i = 3; i >= 0; --i) d = (d << 8) | static_cast<unsigned char>(v->Data[i]);
  return static_cast<int32_t>(d);
}

bool TRegistry::ReadBool(const QString& name) const { return ReadInteger(name) != 0; }

double TRegistry::ReadFloat(const QString& name) const {
  const Target t = Current();
  auto v = FindValue(t.root, t.path, FOpen, name);
  if (!v) Raise("Failed to get data for " + Quoted(name));
  if (v->Type != REG_BINARY || v->Data.size() != 8) Raise("Invalid data type for " + Quoted(name));
  double d;
  std::memcpy(&d, v->Data.constData(), 8);  // little-endian, as the original stores it
  return d;
}

QByteArray TRegistry::ReadBinaryData(const QString& name) const {
  const Target t = Current();
  auto v = FindValue(t.root, t.path, FOpen, name);
  if (!v) return {};
  if (v->Type == REG_SZ || v->Type == REG_EXPAND_SZ || v->Type == REG_DWORD)
    Raise("Invalid data type for " + Quoted(name));
  return v->Data;
}

int TRegistry::ReadBinaryData(const QString& name, void* buffer, int bufSize) const {
  const QByteArray d = ReadBinaryData(name);
  if (d.size() > bufSize) Raise("Failed to get data for " + Quoted(name));
  if (!d.isEmpty()) std::memcpy(buffer, d.constData(), static_cast<size_t>(d.size()));
  return static_cast<int>(d.size());
}

void TRegistry::Write(const QString& name, uint32_t type, QByteArray data) {
  if (!FOpen || FReadOnly) Raise("Failed to set data for " + Quoted(name));
  CheckName(name, "value name");
  const Target t = Current();
  try {
    Store::Get().Modify([&](TRegTree& tree) {
      TRegKey* k = tree.Find(t.root, t.path);
      if (!k) Raise("Failed to set data for " + Quoted(name) + ": the key " + CurrentPath() + " was deleted");
      if (const TRegValue* old = k->Value(name); old && old->Type == type && old->Data == data) return false;
      k->SetValue(TRegValue{name, type, std::move(data)});
      return true;
    });
  } catch (const ERegistryException& e) {
    const QString m = QString::fromStdString(e.Message());
    if (m.startsWith("Failed to set data")) throw;
    Raise("Failed to set data for " + Quoted(name) + ": " + m);
  }
}

void TRegistry::WriteString(const QString& name, const QString& value) { Write(name, REG_SZ, RegStringData(value)); }

void TRegistry::WriteExpandString(const QString& name, const QString& value) {
  Write(name, REG_EXPAND_SZ, RegStringData(value));
}

void TRegistry::WriteInteger(const QString& name, int32_t value) {
  QByteArray d(4, '\0');
  const auto u = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) d[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
  Write(name, REG_DWORD, d);
}

void TRegistry::WriteBool(const QString& name, bool value) { WriteInteger(name, value ? 1 : 0); }

void TRegistry::WriteFloat(const QString& name, double value) {
  QByteArray d(8, '\0');
  std::memcpy(d.data(), &value, 8);
  Write(name, REG_BINARY, d);
}

void TRegistry::WriteBinaryData(const QString& name, const void* buffer, int size) {
  Write(name, REG_BINARY, QByteArray(static_cast<const char*>(buffer), size));
}

void TRegistry::WriteBinaryData(const QString& name, const QByteArray& data) { Write(name, REG_BINARY, data); }

}  // namespace win
