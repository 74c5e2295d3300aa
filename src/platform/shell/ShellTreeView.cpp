/*
 * Shows a folder-only tree over a QFileSystemModel rooted at "/", with every column but the name
 * hidden. The chosen folder is kept in FFolder because the model reads folders in the background
 * and its rows keep shifting; keepSelection finds that folder again whenever rows arrive and,
 * while FScrollPending is set by setSelectedFolder, centres it. Mouse and key presses set
 * FUserInput around the base handlers, so currentChanged reports through folderChanged only the
 * changes the user made. Moves in the history go through setSelectedFolder and so stay silent.
 */
#include "shell/ShellTreeView.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

namespace shell {

FolderIconProvider::FolderIconProvider()
    : FFolder(QAbstractFileIconProvider::icon(QAbstractFileIconProvider::Folder)) {}

QIcon FolderIconProvider::icon(IconType) const { return FFolder; }

QIcon FolderIconProvider::icon(const QFileInfo&) const { return FFolder; }

QString FolderIconProvider::type(const QFileInfo& info) const {
  return info.isRoot() ? QStringLiteral("Drive") : QStringLiteral("Folder");
}

ShellTreeView::ShellTreeView(QWidget* parent) : QTreeView(parent), FHistory(this) {
  FModel = new QFileSystemModel(this);
  FModel->setIconProvider(&FIcons);
  // Hidden folders are shown from the start, until setShowHidden(false) is called.
  FModel->setFilter(QDir::Dirs | QDir::Drives | QDir::NoDotAndDotDot | QDir::Hidden);
  FModel->setReadOnly(true);
  FModel->setRootPath(QStringLiteral("/"));
  setModel(FModel);
  // Column 0 is the name; the size, type and date columns of QFileSystemModel are hidden.
  for (int c = 1; c < FModel->columnCount(); ++c) hideColumn(c);
  header()->hide();
  setRootIsDecorated(true);
  setIndentation(19);
  setUniformRowHeights(true);
  setEditTriggers(NoEditTriggers);
  setSelectionMode(SingleSelection);
  connect(&FHistory, &ShellHistory::moved, this, [this](const QString& path) { setSelectedFolder(path); });
  // The model reads folders in the background and may remove and insert rows while it does;
  // the selection then falls on a neighbour, so it is put back.
  connect(FModel, &QFileSystemModel::directoryLoaded, this, &ShellTreeView::keepSelection);
  connect(FModel, &QAbstractItemModel::layoutChanged, this, &ShellTreeView::keepSelection);
  connect(FModel, &QAbstractItemModel::rowsInserted, this, &ShellTreeView::keepSelection);
  // Scrolling by hand ends the wait for the selected folder's rows.
  connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { FScrollPending = false; });
}

ShellTreeView::~ShellTreeView() {
  // The model goes before the icon provider it asks.
  setModel(nullptr);
  // Without this, the model, a child of this widget, would only be deleted by QObject's
  // destructor, after the FIcons member is already gone.
  delete FModel;
}

void ShellTreeView::keepSelection() {
  // Until a folder has been chosen, the current row is left to the model.
  if (FFolder.isEmpty()) return;
  const QModelIndex cur = currentIndex();
  if (cur.isValid() && FModel->filePath(cur) == FFolder) {
    if (FScrollPending) scrollTo(cur, PositionAtCenter);
    return;
  }
  const QModelIndex idx = FModel->index(FFolder);
  // The model may not resolve the folder yet; a later load signal tries again.
  if (!idx.isValid()) return;
  // FUserInput is false here, so currentChanged keeps FFolder and emits nothing.
  setCurrentIndex(idx);
  // Rows read in above the folder push it out of view until the user takes over.
  if (FScrollPending) scrollTo(idx, PositionAtCenter);
}

void ShellTreeView::mousePressEvent(QMouseEvent* event) {
  FScrollPending = false;
  // The flag is true only while the base handler runs, which is where a click or an arrow key
  // makes currentChanged run.
  FUserInput = true;
  QTreeView::mousePressEvent(event);
  FUserInput = false;
}

void ShellTreeView::keyPressEvent(QKeyEvent* event) {
  FScrollPending = false;
  FUserInput = true;
  QTreeView::keyPressEvent(event);
  FUserInput = false;
}

QString ShellTreeView::selectedFolder() const {
  // FFolder comes first because the current row can lag behind it while rows load.
  if (!FFolder.isEmpty()) return FFolder;
  const QModelIndex cur = currentIndex();
  return cur.isValid() ? FModel->filePath(cur) : QString();
}

bool ShellTreeView::setSelectedFolder(const QString& path) {
  const QFileInfo info(path);
  if (!info.isDir()) return false;
  // cleanPath turns "/home/u/" into "/home/u", the form filePath returns, so keepSelection's
  // comparison matches.
  const QString folder = QDir::cleanPath(info.absoluteFilePath());
  const QModelIndex idx = FModel->index(folder);
  if (!idx.isValid()) return false;
  FFolder = folder;
  // Every ancestor is expanded so the row exists in the view before it is selected and scrolled
  // to.
  for (QModelIndex p = idx.parent(); p.isValid(); p = p.parent()) expand(p);
  setCurrentIndex(idx);
  scrollTo(idx);
  // Set after scrolling, so later loads keep re-centring until the user clicks, types or scrolls.
  FScrollPending = true;
  return true;
}

void ShellTreeView::goUp() {
  const QString folder = selectedFolder();
  if (folder.isEmpty() || folder == QLatin1String("/")) return;
  const QString parent = QFileInfo(folder).path();
  // Unlike a plain setSelectedFolder, going up is a navigation and is reported.
  if (setSelectedFolder(parent)) emit folderChanged(selectedFolder());
}

void ShellTreeView::expandTwoLevels() {
  const QModelIndex cur = currentIndex().isValid() ? currentIndex() : FModel->index(QStringLiteral("/"));
  // Depth 1 opens the item and its children, which gives two visible levels below it.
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
  // Changes made in code or by the model keep FFolder as it is.
  if (!FUserInput || !current.isValid()) return;
  FFolder = FModel->filePath(current);
  emit folderChanged(FFolder);
}

}  // namespace shell
