/*
 * Ties a tree, a list and an address box together: each one's change signal runs follow, which
 * pushes the folder into the other two and, for a new visit, records it in the tree's history. Any
 * of the three may be null or destroyed later, and the QPointer members then skip that one.
 */
#include "shell/ShellLink.h"

#include "shell/ShellAddressBox.h"
#include "shell/ShellListView.h"
#include "shell/ShellTreeView.h"

namespace shell {

ShellLink::ShellLink(ShellTreeView* tree, ShellListView* list, ShellAddressBox* box, QObject* parent)
    : QObject(parent), FTree(tree), FList(list), FBox(box) {
  if (FTree) {
    connect(FTree, &ShellTreeView::folderChanged, this, [this](const QString& p) { follow(p, true); });
    // A move in the history is not a new visit.
    connect(&FTree->history(), &ShellHistory::moved, this, [this](const QString& p) { follow(p, false); });
  }
  if (FList) connect(FList, &ShellListView::pathChanged, this, [this](const QString& p) { follow(p, true); });
  if (FBox) connect(FBox, &ShellAddressBox::pathEntered, this, [this](const QString& p) { follow(p, true); });
}

bool ShellLink::setPath(const QString& path) {
  // The list decides whether the path is usable; on success its own form of the path is spread to
  // the others.
  if (!FList || !FList->setPath(path)) return false;
  follow(FList->path(), true);
  return true;
}

void ShellLink::follow(const QString& path, bool record) {
  // Setting the path on one widget makes it emit its own change signal, which comes back here;
  // FBusy stops that echo, so each change is handled and recorded once.
  if (FBusy || path.isEmpty()) return;
  FBusy = true;
  if (FList) FList->setPath(path);
  // The list's path is used, once it has taken the folder, so all three show the same form of it.
  QString folder = FList ? FList->path() : path;
  while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
  if (FTree) {
    FTree->setSelectedFolder(folder);
    if (record) FTree->history().visit(folder);
  }
  if (FBox) FBox->setPath(folder);
  FBusy = false;
}

}  // namespace shell
