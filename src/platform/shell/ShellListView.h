#pragma once
// The shell file list: one folder's entries as thumbnails, large or small icons, a list or
// details, over a ShellListModel. An icon view and a details view share the model and the
// selection; the one the view style needs is shown.
#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "shell/ShellItem.h"

class QAbstractItemView;
class QItemSelectionModel;
class QListView;
class QMenu;
class QMouseEvent;
class QKeyEvent;
class QPainter;
class QStackedLayout;
class QTimer;
class QTreeView;

namespace shell {

class ShellListModel;
class ShellListDelegate;

class ShellListView : public QWidget {
  Q_OBJECT
public:
  explicit ShellListView(QWidget* parent = nullptr);
  ~ShellListView() override;

  ShellListModel* model() const { return FModel; }
  QItemSelectionModel* selectionModel() const;
  // The item view in use (the icon view, or the details view for ViewStyle::Report).
  QAbstractItemView* currentView() const;
  QListView* iconView() const;
  QTreeView* detailView() const;

  // ---- folder
  bool setPath(const QString& path);
  QString path() const;  // with its trailing "/"
  void goUp();
  void setNameFilters(const QString& mask);
  void setShowHidden(bool show);
  void setSort(SortKey key, Qt::SortOrder order);
  // Reads the folder again with the thumbnails made anew (those of the desktop's cache still
  // valid are read from it), keeping the selection.
  void refresh();
  // Reads the folder again keeping thumbnails and selection (after a paste or a delete).
  void smartRefresh();
  // Reads the folder again from the top, with thumbnails made anew and nothing selected.
  void clear();

  // ---- items (row 0 is the parent entry)
  int count() const;
  const ShellItem& item(int row) const;
  // The focused item when it is selected, else the first selected one; -1 when none is.
  int selectedIndex() const;
  // Selects exactly this row and focuses it (-1: nothing).
  void setSelectedIndex(int row);
  QList<int> selectedRows() const;
  int selCount() const;
  // Full paths of the selected items; setting selects exactly the named ones that are listed.
  QStringList selectedFileNames() const;
  void setSelectedFileNames(const QStringList& paths);
  void selectAll();
  void deselectAll();
  // Bytes of the selected files (folders count 0).
  qint64 selectedFilesSize() const;

  // ---- look
  void setViewStyle(ViewStyle style);
  ViewStyle viewStyle() const { return FStyle; }
  void setThumbnailSize(QSize size);
  QSize thumbnailSize() const;
  void setThumbnailBorderColor(const QColor& color);
  QColor thumbnailBorderColor() const { return FBorderColor; }
  void setBackgroundColor(const QColor& color);
  QColor backgroundColor() const;
  void setTextColor(const QColor& color);
  QColor textColor() const;
  // Extra room between large icons.
  void setIconSpacing(int pixels);
  // Drawn over each item after the list drew it.
  using CustomDraw = std::function<void(QPainter& painter, const QRect& itemRect, int row, bool isCurrent)>;
  void setCustomDraw(CustomDraw draw) { FCustomDraw = std::move(draw); }
  const CustomDraw& customDraw() const { return FCustomDraw; }

  // ---- menus: the program's popups for the background and for items. The desktop has no
  // shell menu of its own for items, so the switch only records what the program asked.
  void setShellContextMenuEnabled(bool on) { FShellMenu = on; }
  bool shellContextMenuEnabled() const { return FShellMenu; }
  void setPopupMenus(QMenu* background, QMenu* item);

  // ---- commands
  // Makes a folder in the folder shown (a taken name gets " (2)" and so on), selects it and
  // with `edit` starts editing its name. Its path, or "" after reporting why not.
  QString createDir(const QString& name, bool edit);
  // Starts editing the name of the focused item; false when there is none.
  bool editSelectedCaption();
  bool isEditing() const;
  // "Default": opens each selected file with its program. False for an unknown verb.
  bool invokeCommandOnSelected(const QString& verb);

  // Where errors go (renames, new folders, opening); a message box by default.
  using ErrorReporter = std::function<void(const QString& message)>;
  void setErrorReporter(ErrorReporter reporter) { FReportError = std::move(reporter); }
  void reportError(const QString& message);

signals:
  void pathChanged(const QString& path);
  void selectionChanged();  // the selected set or the focused item changed
  void countChanged();      // the items were read again
  void clicked(int row);    // left button released; -1 over the background
  void doubleClicked(int row);
  void mouseReleased(Qt::MouseButton button, const QPoint& pos);
  void keyReleased(int key);
  void contextPopup(int row);
  void editStarted(int row);
  void editFinished(int row, const QString& name);
  // The folder just shown could not be read (see ShellListModel::folderUnreadable).
  void folderUnreadable(const QString& folder, const QString& reason);

protected:
  void hideEvent(QHideEvent* event) override;

private:
  template <class>
  friend class ShellViewT;
  friend class ShellListDelegate;

  void viewMouseReleased(QAbstractItemView* view, QMouseEvent* event);
  void viewDoubleClicked(QAbstractItemView* view, QMouseEvent* event);
  void viewKeyReleased(QKeyEvent* event);
  void viewContextMenu(QAbstractItemView* view, const QPoint& pos);
  void viewScrolled();
  // Thumbnails are made only for a list on screen: one that paints its items, until it is hidden
  // or covered by another widget (as the image view covers the browser).
  void markOnScreen();
  void checkOnScreen();
  qint64 generation() const { return FGeneration; }
  void saveSelection();
  void restoreSelection();
  void applyStyle();

  ShellListModel* FModel = nullptr;
  ShellListDelegate* FDelegate = nullptr;
  QStackedLayout* FStack = nullptr;
  QListView* FIconView = nullptr;
  QTreeView* FDetailView = nullptr;
  ViewStyle FStyle = ViewStyle::Icon;
  QColor FBorderColor = Qt::white;
  int FIconSpacing = 40;
  CustomDraw FCustomDraw;
  bool FShellMenu = false;
  QPointer<QMenu> FBackgroundMenu;
  QPointer<QMenu> FItemMenu;
  ErrorReporter FReportError;
  qint64 FGeneration = 1;
  bool FKeepSelection = false;
  QStringList FSavedSelection;
  QString FSavedCurrent;
  int FSelCountBeforeReload = 0;
  QPointer<QWidget> FEditor;       // the name editor while one is open
  QTimer* FScreenCheck = nullptr;  // looks whether the list is still on screen while thumbnails wait
};

}  // namespace shell
