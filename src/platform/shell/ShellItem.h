#pragma once
// One entry of a shell file list, and the list's vocabulary (view styles, sort keys).
#include <QDateTime>
#include <QString>

namespace shell {

struct ShellItem {
  QString fullPath;  // absolute, "/" separated; a folder has no trailing "/"
  QString name;      // what the list shows (".." for the parent entry)
  bool isFolder = false;
  bool isParentEntry = false;  // the ".." entry at row 0
  bool isHidden = false;
  qint64 size = 0;  // bytes; 0 for folders
  QDateTime modified;
  // The same in ms since the epoch, worked out once: a local time's conversion asks the C
  // library for the time zone, a file-system call, and the list needs it at every paint.
  qint64 modifiedMs = 0;
  QString typeName;  // the file type's description ("JPEG 이미지", "폴더", ...)
};

enum class ViewStyle { Icon, SmallIcon, List, Report, Thumbnail };
enum class SortKey { Name, Size, Type, Date };

// Item data roles beyond Qt's own.
enum ShellRole {
  FullPathRole = Qt::UserRole + 1,
  IsFolderRole,
  IsParentEntryRole,
  SizeRole,
  ModifiedRole,
  TypeNameRole,
};

}  // namespace shell
