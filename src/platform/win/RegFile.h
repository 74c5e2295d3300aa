#pragma once
// The registry store's text form: the registry editor's export format
// ("Windows Registry Editor Version 5.00", [ROOT\key\path] sections, "name"=value lines).
// Keys and value names compare without regard to case and keep the case of their first write.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

namespace win {

// Value types as the registry numbers them.
enum : uint32_t {
  REG_NONE = 0,
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
  REG_MULTI_SZ = 7,
  REG_QWORD = 11,
};

struct TRegValue {
  QString Name;  // "" = the key's default value
  uint32_t Type = REG_NONE;
  QByteArray Data;  // as the registry holds it: strings UTF-16LE with their terminating NUL
};

class TRegKey {
public:
  explicit TRegKey(QString name = {}) : FName(std::move(name)) {}
  const QString& Name() const { return FName; }

  TRegKey* Child(const QString& name) const;
  TRegKey* AddChild(const QString& name);  // returns the existing child when there is one
  bool RemoveChild(const QString& name);
  const std::vector<std::unique_ptr<TRegKey>>& Children() const { return FChildren; }

  const TRegValue* Value(const QString& name) const;
  void SetValue(TRegValue value);
  bool RemoveValue(const QString& name);
  const std::vector<TRegValue>& Values() const { return FValues; }

private:
  qsizetype IndexOf(const QString& name) const;

  QString FName;
  std::vector<std::unique_ptr<TRegKey>> FChildren;
  std::vector<TRegValue> FValues;
  // Case-folded name -> position in FValues, built when first needed: keys may hold thousands
  // of values, and a store is read and written whole.
  mutable QHash<QString, qsizetype> FIndex;
  mutable bool FIndexed = false;
};

// The whole store: one tree per root key, named as in the file ("HKEY_CURRENT_USER", ...).
class TRegTree {
public:
  TRegTree();
  // nullptr for a root name the store does not know.
  TRegKey* Root(const QString& rootName) const;
  // Follows a "\"-separated path below a root; empty components are skipped.
  TRegKey* Find(const QString& rootName, const QStringList& path) const;
  TRegKey* Create(const QString& rootName, const QStringList& path);
  void Clear();

private:
  std::vector<std::unique_ptr<TRegKey>> FRoots;
};

// The root names the store knows, in file order.
const QStringList& RegRootNames();

// Parses the file's bytes into tree. On a malformed file returns false with a message
// naming the line; tree is then empty. An empty file is a valid, empty store.
bool ParseRegFile(const QByteArray& bytes, TRegTree& tree, QString& error);
QByteArray FormatRegFile(const TRegTree& tree);

// UTF-16LE with terminating NUL <-> text (up to the first NUL).
QByteArray RegStringData(const QString& s);
QString RegDataString(const QByteArray& data);

}  // namespace win
