/*
 * Maps the VCL-style TRegistry calls onto the shared registry store. Each call first resolves its
 * key into a Target: a root name plus path parts, relative to the root key or to the open key.
 * Reads run a lambda over the store's tree under TRegStore::Read and copy out what they need.
 * Writes pass TRegStore::Modify a lambda that captures everything by value and reports whether it
 * changed the tree. Failures surface as ERegistryException, built through Raise.
 */
#include "Registry.h"

#include <QStandardPaths>
#include <QtGlobal>
#include <cstring>
#include <optional>

#include "RegFile.h"
#include "RegStore.h"

namespace win {

namespace {

[[noreturn]] void Raise(const QString& message) { throw ERegistryException(message.toStdString()); }

QString Quoted(const QString& name) { return "'" + name + "'"; }

// Any character below 0x20, such as a tab or a newline, makes the name invalid and raises; other
// characters pass.
void CheckName(const QString& name, const char* what) {
  for (QChar c : name)
    if (c.unicode() < 0x20) Raise(QString("Invalid %1 %2").arg(what, Quoted(name)));
}

}  // namespace

QString TRegistry::StoreFileName() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/vemmix/registry.reg";
}

// The text the store keeps about why it last read the file as empty.
QString TRegistry::StoreProblem() { return TRegStore::Get().Problem(); }

TRegistryBatch::TRegistryBatch() { TRegStore::Get().BeginBatch(); }

// Ends the batch level only when Commit has not already ended it. The destructor must not throw,
// so a failed write is only logged.
TRegistryBatch::~TRegistryBatch() {
  if (FEnded) return;
  try {
    TRegStore::Get().EndBatch();
  } catch (const std::exception& e) {
    qWarning("%s", e.what());
  }
}

// FEnded is set before EndBatch, so the level counts as ended even when EndBatch raises. The
// destructor then does not end it a second time.
void TRegistryBatch::Commit() {
  if (FEnded) return;
  FEnded = true;
  TRegStore::Get().EndBatch();
}

// The open key is closed first, so its relative path is never carried over to another root.
void TRegistry::SetRootKey(HKEY root) {
  CloseKey();
  FRootKey = root;
}

// HKEY_CLASSES_ROOT becomes HKEY_CURRENT_USER with Software\Classes in front, and any root not
// listed falls back to HKEY_CURRENT_USER. Example: with Software\Vemmix open, "Sub\X" resolves to
// [Software, Vemmix, Sub, X] and "\Other" resolves to [Other]. Empty parts are dropped, so "a\\b"
// gives [a, b].
TRegistry::Target TRegistry::Resolve(const QString& key) const {
  Target t;
  switch (FRootKey) {
    case HKEY_CLASSES_ROOT:
      t.root = "HKEY_CURRENT_USER";
      t.path = QStringList{"Software", "Classes"};
      break;
    case HKEY_LOCAL_MACHINE:
      t.root = "HKEY_LOCAL_MACHINE";
      break;
    case HKEY_USERS:
      t.root = "HKEY_USERS";
      break;
    case HKEY_CURRENT_CONFIG:
      t.root = "HKEY_CURRENT_CONFIG";
      break;
    default:
      t.root = "HKEY_CURRENT_USER";
      break;
  }
  if (FOpen && !key.startsWith('\\')) t.path += FCurrentPath;
  t.path += key.split('\\', Qt::SkipEmptyParts);
  return t;
}

TRegistry::Target TRegistry::Current() const { return Resolve(QString()); }

// The existence check under Read avoids a store write when the key is already there. Creation
// checks again inside the change, because the tree it runs on may already hold the key. That
// happens when the file is read again after another program wrote it, or when a batch is replayed.
// Every path that returns false leaves the open key as it was.
bool TRegistry::OpenKey(const QString& key, bool canCreate) {
  const Target t = Resolve(key);
  bool exists = false;
  TRegStore::Get().Read([&](const TRegTree& tree) { exists = tree.Find(t.root, t.path) != nullptr; });
  if (!exists) {
    if (!canCreate) return false;
    for (const QString& p : t.path)
      for (QChar c : p)
        if (c.unicode() < 0x20) return false;
    try {
      TRegStore::Get().Modify([t](TRegTree& tree) {
        if (tree.Find(t.root, t.path)) return false;
        tree.Create(t.root, t.path);
        return true;
      });
    } catch (const ERegistryException&) {
      return false;
    }
  }
  // FCurrentPath is kept relative to the root key, without the Software\Classes prefix that
  // Resolve adds for HKEY_CLASSES_ROOT.
  QStringList parts = key.split('\\', Qt::SkipEmptyParts);
  if (FOpen && !key.startsWith('\\')) parts = FCurrentPath + parts;
  FCurrentPath = parts;
  FOpen = true;
  FReadOnly = false;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const QString& key) {
  // A failed open leaves the previous open key and its read-only state unchanged.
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
  TRegStore::Get().Read([&](const TRegTree& tree) { exists = tree.Find(t.root, t.path) != nullptr; });
  return exists;
}

bool TRegistry::DeleteKey(const QString& key) {
  Target t = Resolve(key);
  // An empty key or "\" resolves to the open key or the root itself, so it is refused. Only named
  // keys below can be deleted.
  if (t.path.isEmpty() || key.split('\\', Qt::SkipEmptyParts).isEmpty()) return false;
  const QString last = t.path.takeLast();
  // False when the parent or the child is missing.
  return TRegStore::Get().Modify([t, last](TRegTree& tree) {
    TRegKey* parent = tree.Find(t.root, t.path);
    return parent && parent->RemoveChild(last);
  });
}

namespace {
// The value is copied out, so it stays valid after Read returns. The result is empty when no key
// is open.
std::optional<TRegValue> FindValue(const QString& root, const QStringList& path, bool open,
                                   const QString& name) {
  std::optional<TRegValue> v;
  if (!open) return v;
  TRegStore::Get().Read([&](const TRegTree& tree) {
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

// Refused when no key is open or the key was opened read-only.
bool TRegistry::DeleteValue(const QString& name) {
  if (!FOpen || FReadOnly) return false;
  const Target t = Current();
  return TRegStore::Get().Modify([t, name](TRegTree& tree) {
    TRegKey* k = tree.Find(t.root, t.path);
    return k && k->RemoveValue(name);
  });
}

QStringList TRegistry::GetValueNames() const {
  QStringList names;
  if (!FOpen) return names;
  const Target t = Current();
  TRegStore::Get().Read([&](const TRegTree& tree) {
    if (TRegKey* k = tree.Find(t.root, t.path))
      for (const TRegValue& v : k->Values()) names << v.Name;
  });
  return names;
}

QStringList TRegistry::GetKeyNames() const {
  QStringList names;
  if (!FOpen) return names;
  const Target t = Current();
  TRegStore::Get().Read([&](const TRegTree& tree) {
    if (TRegKey* k = tree.Find(t.root, t.path))
      for (const auto& c : k->Children()) names << c->Name();
  });
  return names;
}

// Only REG_SZ, REG_EXPAND_SZ, REG_DWORD and REG_BINARY map to a known type. Any other stored type
// reads as rdUnknown.
TRegDataType TRegistry::GetDataType(const QString& name) const {
  const Target t = Current();
  auto v = FindValue(t.root, t.path, FOpen, name);
  if (!v) return rdUnknown;
  switch (v->Type) {
    case REG_SZ:
      return rdString;
    case REG_EXPAND_SZ:
      return rdExpandString;
    case REG_DWORD:
      return rdInteger;
    case REG_BINARY:
      return rdBinary;
    default:
      return rdUnknown;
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
  // A missing value gives an empty string, unlike the integer and float reads.
  if (!v) return {};
  if (v->Type != REG_SZ && v->Type != REG_EXPAND_SZ) Raise("Invalid data type for " + Quoted(name));
  return RegDataString(v->Data);
}

int32_t TRegistry::ReadInteger(const QString& name) const {
  const Target t = Current();
  auto v = FindValue(t.root, t.path, FOpen, name);
  if (!v) Raise("Failed to get data for " + Quoted(name));
  // Bytes are little-endian, so the loop starts at the last byte. Example: 01 00 00 00 gives 1,
  // and FF FF FF FF gives -1.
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
  // Only REG_BINARY data of exactly 8 bytes counts as a float.
  if (v->Type != REG_BINARY || v->Data.size() != 8) Raise("Invalid data type for " + Quoted(name));
  double d;
  std::memcpy(&d, v->Data.constData(), 8);  // little-endian: the byte order the stored files have
  return d;
}

QByteArray TRegistry::ReadBinaryData(const QString& name) const {
  const Target t = Current();
  auto v = FindValue(t.root, t.path, FOpen, name);
  if (!v) return {};
  // Every type except the string types and REG_DWORD is returned as raw bytes.
  if (v->Type == REG_SZ || v->Type == REG_EXPAND_SZ || v->Type == REG_DWORD)
    Raise("Invalid data type for " + Quoted(name));
  return v->Data;
}

int TRegistry::ReadBinaryData(const QString& name, void* buffer, int bufSize) const {
  const QByteArray d = ReadBinaryData(name);
  // Nothing is copied when the data exceeds bufSize. A missing value returns 0 without touching
  // the buffer.
  if (d.size() > bufSize) Raise("Failed to get data for " + Quoted(name));
  if (!d.isEmpty()) std::memcpy(buffer, d.constData(), static_cast<size_t>(d.size()));
  return static_cast<int>(d.size());
}

void TRegistry::Write(const QString& name, uint32_t type, QByteArray data) {
  if (!FOpen || FReadOnly) Raise("Failed to set data for " + Quoted(name));
  CheckName(name, "value name");
  const Target t = Current();
  try {
    // The lambda owns copies of every value it uses, including the key path for the message,
    // because a batch runs it again later.
    TRegStore::Get().Modify([t, name, type, data = std::move(data), key = CurrentPath()](TRegTree& tree) {
      TRegKey* k = tree.Find(t.root, t.path);
      // Raises when the key was deleted, for example by another program, since it was opened.
      if (!k) Raise("Failed to set data for " + Quoted(name) + ": the key " + key + " was deleted");
      // Rewriting the same type and bytes reports no change.
      if (const TRegValue* old = k->Value(name); old && old->Type == type && old->Data == data) return false;
      k->SetValue(TRegValue{name, type, data});
      return true;
    });
  } catch (const ERegistryException& e) {
    const QString m = QString::fromStdString(e.Message());
    // Messages that already name the value pass through unchanged. Other store errors get the
    // prefix: a store message m becomes "Failed to set data for 'x': m".
    if (m.startsWith("Failed to set data")) throw;
    Raise("Failed to set data for " + Quoted(name) + ": " + m);
  }
}

void TRegistry::WriteString(const QString& name, const QString& value) {
  Write(name, REG_SZ, RegStringData(value));
}

void TRegistry::WriteExpandString(const QString& name, const QString& value) {
  Write(name, REG_EXPAND_SZ, RegStringData(value));
}

void TRegistry::WriteInteger(const QString& name, int32_t value) {
  QByteArray d(4, '\0');
  const auto u = static_cast<uint32_t>(value);
  // Little-endian, matching ReadInteger. Example: 258 is stored as 02 01 00 00.
  for (int i = 0; i < 4; ++i) d[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
  Write(name, REG_DWORD, d);
}

void TRegistry::WriteBool(const QString& name, bool value) { WriteInteger(name, value ? 1 : 0); }

void TRegistry::WriteFloat(const QString& name, double value) {
  QByteArray d(8, '\0');
  // The double's 8 bytes go in memory order as REG_BINARY, the form ReadFloat expects.
  std::memcpy(d.data(), &value, 8);
  Write(name, REG_BINARY, d);
}

void TRegistry::WriteBinaryData(const QString& name, const void* buffer, int size) {
  Write(name, REG_BINARY, QByteArray(static_cast<const char*>(buffer), size));
}

void TRegistry::WriteBinaryData(const QString& name, const QByteArray& data) {
  Write(name, REG_BINARY, data);
}

}  // namespace win
