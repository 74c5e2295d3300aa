#pragma once
// TRegistry: the registry object of the class library, over one per-user text store
// ($XDG_CONFIG_HOME/vemmix/registry.reg, the registry editor's export format) that the
// viewer and the updater share.
//
// - Every write reaches the file before it returns (inside a TRegistryBatch: when the batch
//   ends): under the store's lock the file is read again when another program changed it,
//   changed and written through a new file that replaces it, so two programs writing
//   different values lose neither. A writer waits for another one as long as that one is
//   making progress (see RegStore.h).
// - Reads see what other programs wrote (the file is read again when it changed).
// - Keys and value names compare without regard to case and keep the case of their
//   first write. An empty value name is the key's default value.
// - Paths use "\"; a path starting with "\" is taken from the root key, any other from
//   the open key (or the root when none is open).
// - HKEY_CLASSES_ROOT is the user's own classes, HKEY_CURRENT_USER\Software\Classes.
//
// As in the class library: ReadInteger/ReadBool/ReadFloat of a missing value raise
// ERegistryException "Failed to get data for 'x'" (ask ValueExists first); ReadString of a
// missing value returns ""; ReadBinaryData of a missing value returns 0. A value stored with
// another type raises ERegistryException "Invalid data type for 'x'". A damaged store file
// reads as empty (with a message, see StoreProblem) and is replaced at the next write only.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "rtl/Exceptions.h"

namespace win {

RTL_DECLARE_EXCEPTION(ERegistryException, rtl::Exception);

enum HKEY : uint32_t {
  HKEY_CLASSES_ROOT = 0x80000000u,
  HKEY_CURRENT_USER = 0x80000001u,
  HKEY_LOCAL_MACHINE = 0x80000002u,
  HKEY_USERS = 0x80000003u,
  HKEY_CURRENT_CONFIG = 0x80000005u,
};

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

// While one lives, the writes of this process are kept in memory (reads see them) and reach
// the file together, in one write, when it ends: for the many values a start-up or a reset
// writes. Batches nest; the outermost writes. Commit raises ERegistryException when the file
// cannot be written; the destructor writes too, but can only log a failure.
class TRegistryBatch {
public:
  TRegistryBatch();
  ~TRegistryBatch();
  TRegistryBatch(const TRegistryBatch&) = delete;
  TRegistryBatch& operator=(const TRegistryBatch&) = delete;
  void Commit();

private:
  bool FEnded = false;
};

class TRegistry {
public:
  TRegistry() = default;
  explicit TRegistry(HKEY root) : FRootKey(root) {}
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY RootKey() const { return FRootKey; }
  void SetRootKey(HKEY root);  // closes the open key

  // Opens a key (creating it and its parents when canCreate); false when it does not exist
  // or cannot be created.
  bool OpenKey(const QString& key, bool canCreate);
  bool OpenKeyReadOnly(const QString& key);
  void CloseKey();
  // The open key's path below the root ("Software\Vemmix"); "" when none is open.
  QString CurrentPath() const { return FCurrentPath.join('\\'); }
  bool HasCurrentKey() const { return FOpen; }

  bool KeyExists(const QString& key) const;
  bool DeleteKey(const QString& key);  // with everything below it
  bool ValueExists(const QString& name) const;
  bool DeleteValue(const QString& name);
  QStringList GetValueNames() const;  // the default value, when set, as ""
  QStringList GetKeyNames() const;
  TRegDataType GetDataType(const QString& name) const;  // rdUnknown when missing
  int GetDataSize(const QString& name) const;           // bytes; -1 when missing

  QString ReadString(const QString& name) const;
  int32_t ReadInteger(const QString& name) const;
  bool ReadBool(const QString& name) const;
  double ReadFloat(const QString& name) const;  // 8 bytes of binary data
  // Copies the data into buffer; the data's size; 0 when missing; raises when it does not fit.
  int ReadBinaryData(const QString& name, void* buffer, int bufSize) const;
  QByteArray ReadBinaryData(const QString& name) const;

  void WriteString(const QString& name, const QString& value);
  void WriteExpandString(const QString& name, const QString& value);
  void WriteInteger(const QString& name, int32_t value);
  void WriteBool(const QString& name, bool value);  // an integer 0 or 1
  void WriteFloat(const QString& name, double value);
  void WriteBinaryData(const QString& name, const void* buffer, int size);
  void WriteBinaryData(const QString& name, const QByteArray& data);

  // Where the store lives, and why it was last read as empty ("" when it was read fine).
  static QString StoreFileName();
  static QString StoreProblem();

private:
  struct Target {
    QString root;
    QStringList path;
  };
  Target Resolve(const QString& key) const;
  Target Current() const;
  void Write(const QString& name, uint32_t type, QByteArray data);

  HKEY FRootKey = HKEY_CURRENT_USER;
  bool FOpen = false;
  bool FReadOnly = false;
  QStringList FCurrentPath;
};

}  // namespace win
