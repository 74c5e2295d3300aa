#include "shell/ShellTreeView.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>

namespace shell {

ShellTreeView::ShellTreeView(QWidget* parent) : QTreeView(parent), FHistory(this) {
  FModel = new QFileSystemModel(this);
  FModel->setFilter(QDir::Dirs | QDir::Drives | QDir::NoDotAndDotDot | QDir::Hidden);
  FModel->setReadOnly(true);
  FModel->setRootPath(QStringLiteral("/"));
  setModel(FModel);
  for (int c = 1; c < FModel->columnCount(); ++c) hideColumn(c);
  header()->hide();
  setRootIsDecorated(true);
  setIndentation(19);
  setUniformRowHeights(true);
  setEditTriggers(NoEditTriggers);
  setSelectionMode(SingleSelection);
  connect(&FHistory, &ShellHistory::moved, this, [this](const QString& path) { setSelectedFolder(path); });
}

QString ShellTreeView::selectedFolder() const {
  const QModelIndex cur = currentIndex();
  return cur.isValid() ? FModel->filePath(cur) : QString();
}

bool ShellTreeView::setSelectedFolder(const QString& path) {
  const QFileInfo info(path);
  if (!info.isDir()) return false;
  const QModelIndex idx = FModel->index(QDir::cleanPath(info.absoluteFilePath()));
  if (!idx.isValid()) return false;
  FSetting = true;
  for (QModelIndex p = idx.parent(); p.isValid(); p = p.parent()) expand(p);
  setCurrentIndex(idx);
  scrollTo(idx);
  FSetting = false;
  return true;
}

void ShellTreeView::goUp() {
  const QString folder = selectedFolder();
  if (folder.isEmpty() || folder == QLatin1String("/")) return;
  const QString parent = QFileInfo(folder).path();
  if (setSelectedFolder(parent)) emit folderChanged(selectedFolder());
}

void ShellTreeView::expandTwoLevels() {
  const QModelIndex cur = currentIndex().isValid() ? currentIndex() : FModel->index(QStringLiteral("/"));
  expandRecursively(cur, 1);
}

void ShellTreeView::fullCollapse() {
  collapseAll();
  const QModelIndex cur = currentIndex();
  if (cur.isValid()) scrollTo(cur);
}

void ShellTreeView::setShowHidden(bool show) {
  QDir::Filters f = QDir::Dirs | QDir::Drives | QDir::NoDotAndDotDot;
  if (show) f |= QDir::Hidden;
  FModel->setFilter(f);
}

void ShellTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTreeView::currentChanged(current, previous);
  if (!FSetting && current.isValid()) emit folderChanged(FModel->filePath(current));
}

}  // namespace shell
