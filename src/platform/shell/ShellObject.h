#pragma once
// One file or folder the shell acts on: renaming, new folders, its thumbnail, and the checks
// a typed name must pass before it becomes part of a path.
#include <QImage>
#include <QString>

namespace shell {

// Why a typed name cannot be a plain file or folder name here; empty when it can.
// Refused: empty names, "/" or NUL in the name, "." and "..", more than 255 bytes.
QString checkPlainName(const QString& name);

struct RenameResult {
  bool ok = false;
  QString newPath;      // the object's path after the rename
  QString displayName;  // its new name as the list shows it
  QString error;        // why it failed (shown to the user)
};

// Renames `path` to `newName` in the same folder. Never replaces an existing file or
// folder, never moves the object elsewhere.
RenameResult renameInPlace(const QString& path, const QString& newName);

struct CreateFolderResult {
  bool ok = false;
  QString path;  // the folder made
  QString error;
};

// Makes a folder named `name` in `parent`. When that name is taken the folder gets the
// first free name "name (2)", "name (3)", ..., as the desktop's file managers do.
CreateFolderResult createFolder(const QString& parent, const QString& name);

class ShellObject {
public:
  void setObjectName(const QString& path) { FPath = path; }
  QString objectName() const { return FPath; }

  // Renames the object (see renameInPlace); on success it points at the new path.
  RenameResult renameObject(const QString& newName);
  // The object's thumbnail at w by h, made now (the installed provider first).
  QImage thumbnail(int w, int h) const;

private:
  QString FPath;
};

}  // namespace shell
