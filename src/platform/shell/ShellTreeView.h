#pragma once
// The shell folder tree: folders only, from the root of the file system down, with the
// history of the folders it has shown.
#include <QAbstractFileIconProvider>
#include <QTreeView>

#include "shell/ShellHistory.h"

class QFileSystemModel;

namespace shell {

// Every entry of the tree is a folder: one folder icon and one type for all, without asking the
// file type database about each entry as it is read.
class FolderIconProvider : public QAbstractFileIconProvider {
public:
  FolderIconProvider();
  QIcon icon(IconType type) const override;
  QIcon icon(const QFileInfo& info) const override;
  QString type(const QFileInfo& info) const override;

private:
  QIcon FFolder;
};

class ShellTreeView : public QTreeView {
  Q_OBJECT
public:
  explicit ShellTreeView(QWidget* parent = nullptr);
  ~ShellTreeView() override;

  QFileSystemModel* fileSystemModel() const { return FModel; }
  ShellHistory& history() { return FHistory; }
  const ShellHistory& history() const { return FHistory; }

  // The folder selected, without trailing "/" ("/" for the root); empty when none is.
  QString selectedFolder() const;
  // Selects, opens up to and scrolls to a folder; false when it is none. Emits no signal.
  bool setSelectedFolder(const QString& path);
  void goUp();
  // Moves in the history and shows that folder (the link passes it on).
  bool moveInHistory(int delta) { return FHistory.moveInHistory(delta); }
  void expandTwoLevels();
  void fullCollapse();
  void setShowHidden(bool show);

signals:
  // The user chose another folder (by mouse or keyboard).
  void folderChanged(const QString& path);

protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  void keepSelection();

  FolderIconProvider FIcons;  // outlives the model, which asks it
  QFileSystemModel* FModel = nullptr;
  ShellHistory FHistory;
  QString FFolder;  // the folder selected; the model's rows may move under it while it loads
  bool FUserInput = false;
  bool FScrollPending = false;  // the folder was set in code: keep it in view while rows load
};

}  // namespace shell
