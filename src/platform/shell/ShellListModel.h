#pragma once
// The entries of one folder for the shell list: the parent entry ".." at row 0, then the
// folders, then the files that pass the name mask, each group in the chosen order. The
// folder is read at once when the path is set, so the rows are there as soon as setPath
// returns; a file-system watcher reports later changes.
#include <QAbstractTableModel>
#include <QFileSystemWatcher>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QRegularExpression>
#include <QSize>
#include <QTimer>
#include <QVector>

#include "shell/ShellItem.h"
#include "shell/ThumbnailService.h"

namespace shell {

class ThumbnailService;

// Names the way the shell orders them: without regard to case, runs of digits by value.
int naturalCompare(const QString& a, const QString& b);

class ShellListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  enum Column { ColName, ColSize, ColType, ColModified, ColumnCount };

  explicit ShellListModel(QObject* parent = nullptr);
  ~ShellListModel() override;

  // Shows the folder; false and nothing changes when it is not one.
  bool setPath(const QString& path);
  // The folder shown, with its trailing "/"; empty before the first folder.
  QString path() const;

  // ";"-separated wildcards for the files ("*", "*.jpg;*.png;"), matched without regard to
  // case. Folders are always listed.
  void setNameFilters(const QString& mask);
  QString nameFilters() const { return FMask; }
  void setShowHidden(bool show);
  bool showHidden() const { return FShowHidden; }
  void setSort(SortKey key, Qt::SortOrder order);
  SortKey sortKey() const { return FSortKey; }
  Qt::SortOrder sortOrder() const { return FSortOrder; }

  int count() const { return FItems.size(); }
  const ShellItem& item(int row) const;
  int rowOfPath(const QString& fullPath) const;

  // Reads the folder again (a folder that has gone gives way to its nearest existing parent).
  void refresh();

  // Thumbnails of the files, from the service (the shared one unless set).
  void setThumbnailService(ThumbnailService* service);
  ThumbnailService* thumbnailService() const { return FService; }
  void setThumbnailSize(QSize size);
  QSize thumbnailSize() const { return FThumbSize; }
  void setThumbnailsEnabled(bool on);
  bool thumbnailsEnabled() const { return FThumbnails; }
  // Whether a view shows the list: only then are the thumbnails of the rows out of view made
  // ahead (and those asked for are dropped when it goes).
  void setOnScreen(bool on);
  bool onScreen() const { return FOnScreen; }
  // The row's thumbnail when it is finished, else a null image after asking for it with
  // `priority` (higher first). Folders and the parent entry have none.
  QImage thumbnail(int row, qint64 priority);
  // The file type's icon. Icons are made between paints, a few each turn of the event loop
  // (and only once Qt's image readers are loaded, off the GUI thread): until then a blank one,
  // and typeIconsReady() tells the views to paint again.
  QIcon icon(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Editing the name renames the file or folder (see renameInPlace).
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
  void pathChanged(const QString& path);
  // Around every re-read, so a view can keep its selection.
  void aboutToReload();
  void reloaded();
  // The folder changed on disk (after a short pause to gather a burst of changes).
  void folderChanged();
  void renamed(int row, const QString& oldPath, const QString& newPath);
  void renameFailed(const QString& error);
  void typeIconsReady();
  // The folder shown now could not be read (no permission): it lists nothing but its parent
  // entry. `reason` is the system's, in the user's language.
  void folderUnreadable(const QString& folder, const QString& reason);

private:
  void load(const QString& folder);
  void sortItems();
  void prefetchThumbnails();
  void thumbnailReady(const QString& path, const QSize& size);
  void watch(const QString& folder);
  bool passesMask(const QString& name) const;
  void makeTypeIcons();

  QString FFolder;      // without trailing "/" ("/" for the root)
  QString FUnreadable;  // why the folder could not be read by the last load; empty when it was
  QVector<ShellItem> FItems;
  QHash<QString, int> FRowOfPath;
  QString FMask = QStringLiteral("*");
  QVector<QRegularExpression> FPatterns;  // empty: every file
  bool FShowHidden = false;
  SortKey FSortKey = SortKey::Name;
  Qt::SortOrder FSortOrder = Qt::AscendingOrder;

  QPointer<ThumbnailService> FService;
  QSize FThumbSize{70, 70};
  bool FThumbnails = true;
  bool FOnScreen = false;

  QFileSystemWatcher FWatcher;
  QTimer FChangeTimer;
  mutable QHash<QString, QIcon> FIconCache;      // by lower-case suffix, "/" for folders
  mutable QHash<QString, QString> FIconsWanted;  // key -> a path of that type
  mutable QTimer FIconTimer{this};
  mutable QIcon FBlankIcon;  // stands in for an icon not made yet
  bool FIconsAwaitReaders = false;
};

}  // namespace shell
