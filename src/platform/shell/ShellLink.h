#pragma once
// Keeps a folder tree, a file list and an address box on one folder: a change in any of
// them moves the other two, and each real change is recorded once in the tree's history.
#include <QObject>
#include <QPointer>

namespace shell {

class ShellTreeView;
class ShellListView;
class ShellAddressBox;

class ShellLink : public QObject {
  Q_OBJECT
public:
  ShellLink(ShellTreeView* tree, ShellListView* list, ShellAddressBox* box, QObject* parent = nullptr);

  // Shows the folder in all three.
  bool setPath(const QString& path);

private:
  void follow(const QString& path, bool record);

  QPointer<ShellTreeView> FTree;
  QPointer<ShellListView> FList;
  QPointer<ShellAddressBox> FBox;
  bool FBusy = false;
};

}  // namespace shell
