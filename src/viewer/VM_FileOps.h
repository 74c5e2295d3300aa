#pragma once
// The browser's file operations below the commands: the list of files recorded by cut and
// copy, moving and copying one file or folder without ever replacing what is at the target,
// the desktop trash and the desktop clipboard's file lists.
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace viewer {

// A recorded file: its full path and 1 (cut) or 2 (copy).
struct TSetCutCopyItem {
  QString OriFileName;
  int Mode = 0;
};
using PSetCutCopyItem = TSetCutCopyItem*;

class TCutCopyList {
public:
  virtual ~TCutCopyList() = default;
  void AddItem(const QString& AFilePath, int AMode);
  virtual void Clear();
  // EListError outside 0 .. Count - 1.
  PSetCutCopyItem GetItem(int AIndex) const;
  int Count() const { return int(FItems.size()); }

private:
  std::vector<std::unique_ptr<TSetCutCopyItem>> FItems;
};

namespace fileops {

enum class TMoveResult { Done, SourceMissing, TargetExists, IntoItself, Failed };

// Moves (mode 1) or copies (mode 2) a file or folder (as the disk says, not its name) to
// `to`. An existing target is never replaced; a folder is never put into itself or one of
// its sub-folders. A copy, and a move between file systems, goes to a temporary name in the
// target folder first and is renamed into place only when complete, so a failure leaves
// both sides as they were. `error` gets the reason of a failure.
TMoveResult MoveOrCopy(const QString& from, const QString& to, int mode, QString* error = nullptr);

// As MoveOrCopy for a file, but an existing target file is replaced: the result is complete
// (under a temporary name in the target folder when it is copied) before it is renamed over
// the target, so a failure leaves the target and the source as they were. Folders, on either
// side, are never replaced (Failed).
TMoveResult MoveOrCopyOver(const QString& from, const QString& to, int mode, QString* error = nullptr);

// Both names lead to the same file on disk (resolved links; case counts).
bool SameFile(const QString& a, const QString& b);

// Moves a file or folder to the desktop's trash (GIO's, as the desktop's file manager does);
// false when it cannot, with GIO's reason in `error`.
bool MoveToTrash(const QString& path, QString* error = nullptr);

// The desktop clipboard's file list (text/uri-list and the file managers' cut marks).
void SetClipboardFiles(const QStringList& paths, bool cut);
// The local files on the clipboard (other URLs are left out); cut tells whether they were cut.
QStringList ClipboardFiles(bool* cut = nullptr);

}  // namespace fileops
}  // namespace viewer
