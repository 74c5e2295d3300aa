/*
 * Builds the rows of one folder. load reads the entries with QDir, drops files that fail the mask,
 * sorts everything after the parent entry and rebuilds the path-to-row table, then watches the
 * folder and asks for thumbnails ahead of need. Watcher signals pass through a single-shot timer,
 * so a burst of changes becomes one folderChanged. Thumbnails are keyed by path, size and
 * modification time, and the service's ready signal is mapped back to a row through FRowOfPath, so
 * that table must be rebuilt whenever rows move. Type icons are handed out blank at first and made
 * later in timed batches by makeTypeIcons.
 */
#include "shell/ShellListModel.h"

#include <dirent.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QPixmap>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>

#include "i18n/GnuGetText.h"
#include "shell/ShellObject.h"
#include "shell/ShellVerbs.h"
#include "shell/ThumbnailService.h"

namespace shell {

namespace {
// Quiet time after the last directory change before folderChanged fires; each new change restarts
// the single-shot timer.
constexpr int kChangePauseMs = 150;
// Thumbnails asked for ahead of being seen fill at most this much of the cache.
constexpr qint64 kPrefetchBytes = 96ll << 20;
constexpr qint64 kPrefetchPriority = -1;  // below everything a view asks for
// Type icons made in one turn of the event loop: at least one, more while this lasts.
constexpr qint64 kIconBudgetNs = 4'000'000;
// Side of the transparent pixmap returned while a type's icon is not made yet.
constexpr int kBlankIconSide = 48;

// Chops every trailing slash but keeps a lone root: "/a/b//" becomes "/a/b" and "/" stays "/".
// FFolder and the FRowOfPath keys use this form, so lookups must pass through it too.
QString withoutTrailingSlash(QString path) {
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  return path;
}

QChar folded(QChar c) { return c.toCaseFolded(); }

}  // namespace

// Returns -1, 0 or 1. It walks both strings together: a digit on both sides compares whole digit
// runs, and anything else compares case-folded code units. When one string runs out first, the
// shorter one is smaller, so "ab" comes before "abc".
int naturalCompare(const QString& a, const QString& b) {
  const int na = a.size(), nb = b.size();
  int i = 0, j = 0;
  while (i < na && j < nb) {
    const QChar x = a.at(i), y = b.at(j);
    // Only a digit on both sides starts the run comparison; a digit against a letter falls through
    // to the code-unit comparison below.
    if (x.isDigit() && y.isDigit() && x.digitValue() >= 0 && y.digitValue() >= 0) {
      // Runs of digits compare by their value: "b2" before "b10".
      int si = i, sj = j;
      while (si < na && a.at(si) == QLatin1Char('0')) ++si;
      while (sj < nb && b.at(sj) == QLatin1Char('0')) ++sj;
      // Leading zeros are skipped first, so the runs "007" and "7" have the same length and digits
      // and count as equal.
      int ei = si, ej = sj;
      while (ei < na && a.at(ei).digitValue() >= 0) ++ei;
      while (ej < nb && b.at(ej).digitValue() >= 0) ++ej;
      // Without leading zeros, a longer run is a larger number. In "b10" against "b2" the runs
      // have lengths 2 and 1, so "b2" comes first. Digits are compared one at a time, so long runs
      // cannot overflow an integer.
      if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
      // The runs have equal length, so the first differing digit decides: "b12" against "b19" is
      // settled at the second digit.
      for (int k = 0; k < ei - si; ++k) {
        const int dx = a.at(si + k).digitValue(), dy = b.at(sj + k).digitValue();
        if (dx != dy) return dx < dy ? -1 : 1;
      }
      // Both indices jump past the whole run, zeros included, so "a07" and "a7" compare equal
      // here; sortItems settles such ties with QString::compare.
      i = ei;
      j = ej;
      continue;
    }
    const QChar fx = folded(x), fy = folded(y);
    // Case-folded, so "Apple" and "apple" tie at this step.
    if (fx != fy) return fx.unicode() < fy.unicode() ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < na) return 1;
  if (j < nb) return -1;
  return 0;
}

namespace {

// The root is its own parent, so the ".." entry of "/" points back at "/". An empty path from
// QFileInfo also becomes "/".
QString parentOf(const QString& folder) {
  if (folder == QLatin1String("/")) return folder;
  const QString parent = QFileInfo(folder).path();
  return parent.isEmpty() ? QStringLiteral("/") : parent;
}
}  // namespace

// Each watcher report restarts FChangeTimer, so folderChanged fires once, kChangePauseMs after the
// last change. FIconTimer has a zero interval, so makeTypeIcons runs on the next turn of the event
// loop after icon() starts it.
ShellListModel::ShellListModel(QObject* parent) : QAbstractTableModel(parent) {
  FChangeTimer.setSingleShot(true);
  FChangeTimer.setInterval(kChangePauseMs);
  connect(&FWatcher, &QFileSystemWatcher::directoryChanged, this, [this] { FChangeTimer.start(); });
  connect(&FChangeTimer, &QTimer::timeout, this, &ShellListModel::folderChanged);
  FIconTimer.setSingleShot(true);
  FIconTimer.setInterval(0);
  connect(&FIconTimer, &QTimer::timeout, this, &ShellListModel::makeTypeIcons);
  setThumbnailService(&ThumbnailService::instance());
}

// Asks the service to cancel whatever this model requested.
ShellListModel::~ShellListModel() {
  if (FService) FService->cancel(this);
}

// An existing directory is made absolute, cleaned and stripped of trailing slashes before it is
// compared with FFolder. Setting the same folder again re-reads it but emits neither signal.
// Pending thumbnails are cancelled only on a real change, and folderUnreadable follows
// pathChanged.
bool ShellListModel::setPath(const QString& path) {
  const QFileInfo info(path);
  if (path.isEmpty() || !info.isDir()) return false;
  const QString folder = withoutTrailingSlash(QDir::cleanPath(info.absoluteFilePath()));
  const bool changed = folder != FFolder;
  if (changed && FService) FService->cancel(this);
  load(folder);
  if (changed) emit pathChanged(this->path());
  if (changed && !FUnreadable.isEmpty()) emit folderUnreadable(folder, FUnreadable);
  return true;
}

QString ShellListModel::path() const {
  if (FFolder.isEmpty()) return QString();
  return FFolder == QLatin1String("/") ? FFolder : FFolder + QLatin1Char('/');
}

// Each ";" part is trimmed and becomes a case-insensitive wildcard pattern. A "*" or "*.*"
// anywhere clears all patterns and stops, so "*.jpg;*" lists every file. When a folder is shown,
// it is re-read at once.
void ShellListModel::setNameFilters(const QString& mask) {
  FMask = mask;
  FPatterns.clear();
  for (const QString& part : mask.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QString p = part.trimmed();
    if (p.isEmpty()) continue;
    if (p == QLatin1String("*") || p == QLatin1String("*.*")) {
      FPatterns.clear();
      break;
    }
    FPatterns << QRegularExpression(QRegularExpression::wildcardToRegularExpression(p),
                                    QRegularExpression::CaseInsensitiveOption);
  }
  if (!FFolder.isEmpty()) refresh();
}

bool ShellListModel::passesMask(const QString& name) const {
  if (FPatterns.isEmpty()) return true;
  return std::any_of(FPatterns.begin(), FPatterns.end(),
                     [&](const QRegularExpression& re) { return re.match(name).hasMatch(); });
}

void ShellListModel::setShowHidden(bool show) {
  if (FShowHidden == show) return;
  FShowHidden = show;
  if (!FFolder.isEmpty()) refresh();
}

// Re-sorts the rows in memory without reading the folder again. Before the first folder FItems is
// empty, so only the keys are stored.
void ShellListModel::setSort(SortKey key, Qt::SortOrder order) {
  if (key == FSortKey && order == FSortOrder) return;
  FSortKey = key;
  FSortOrder = order;
  if (FItems.isEmpty()) return;
  emit aboutToReload();
  beginResetModel();
  sortItems();
  endResetModel();
  emit reloaded();
}

// An out-of-range row, such as -1 from selectedIndex, yields a shared default item, so callers
// need not check the bounds first.
const ShellItem& ShellListModel::item(int row) const {
  static const ShellItem none;
  return row >= 0 && row < FItems.size() ? FItems.at(row) : none;
}

// The path is normalised the same way as the stored keys. The result is -1 for a path that is not
// listed, and the parent entry is never in the table.
int ShellListModel::rowOfPath(const QString& fullPath) const {
  return FRowOfPath.value(withoutTrailingSlash(fullPath), -1);
}

// Walks up with parentOf until it reaches an existing directory or "/". pathChanged fires only
// when it had to move.
void ShellListModel::refresh() {
  if (FFolder.isEmpty()) return;
  QString folder = FFolder;
  while (!QFileInfo(folder).isDir() && folder != QLatin1String("/")) folder = parentOf(folder);
  const bool changed = folder != FFolder;
  load(folder);
  if (changed) emit pathChanged(path());
}

// The reset is framed by aboutToReload and reloaded, so a view can save and restore its selection
// around it. Row 0 is always the parent entry, even when the folder cannot be read.
void ShellListModel::load(const QString& folder) {
  emit aboutToReload();
  beginResetModel();
  FFolder = folder;
  FItems.clear();
  FRowOfPath.clear();

  ShellItem up;
  up.fullPath = parentOf(folder);
  up.name = QStringLiteral("..");
  up.isFolder = true;
  up.isParentEntry = true;
  FItems << up;

  // A folder the user may not read lists nothing; the reason is kept for the one who asked.
  FUnreadable.clear();
  // opendir serves only to test whether the folder can be read. errno is read right after the
  // failing call, before later calls can overwrite it.
  if (DIR* d = ::opendir(QFile::encodeName(folder).constData()))
    ::closedir(d);
  else
    FUnreadable = QString::fromLocal8Bit(std::strerror(errno));
  QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System;
  if (FShowHidden) filters |= QDir::Hidden;
  // NoSort, because sortItems orders the rows afterwards.
  const QFileInfoList infos = QDir(folder).entryInfoList(filters, QDir::NoSort);
  QMimeDatabase mime;
  FItems.reserve(infos.size() + 1);
  for (const QFileInfo& info : infos) {
    ShellItem it;
    it.isFolder = info.isDir();
    it.name = info.fileName();
    // Folders bypass the mask. A file that fails it is skipped before its size, date and type are
    // read.
    if (!it.isFolder && !passesMask(it.name)) continue;
    it.fullPath = info.absoluteFilePath();
    it.isHidden = info.isHidden();
    it.size = it.isFolder ? 0 : info.size();
    it.modified = info.lastModified();
    it.modifiedMs = it.modified.toMSecsSinceEpoch();
    // The type is taken from the extension only, so file contents are not read while listing.
    it.typeName = mime.mimeTypeForFile(info, QMimeDatabase::MatchExtension).comment();
    FItems << std::move(it);
  }
  sortItems();
  endResetModel();
  watch(folder);
  emit reloaded();
  prefetchThumbnails();
}

// Sorts an index array over a copy of the rows after the parent entry, then rebuilds FItems and
// FRowOfPath from that order, so row numbers and the table always agree. Row 0 is never moved.
void ShellListModel::sortItems() {
  if (FItems.size() <= 1) return;
  QVector<ShellItem> rest(FItems.begin() + 1, FItems.end());
  QVector<int> order(rest.size());
  std::iota(order.begin(), order.end(), 0);
  const bool down = FSortOrder == Qt::DescendingOrder;
  auto compare = [&](int a, int b) {
    const ShellItem& x = rest[a];
    const ShellItem& y = rest[b];
    if (x.isFolder != y.isFolder) return x.isFolder;  // folders first, in both directions
    int c = 0;
    switch (FSortKey) {
      case SortKey::Name:
        break;
      case SortKey::Size:
        c = x.size < y.size ? -1 : x.size > y.size ? 1 : 0;
        break;
      case SortKey::Type:
        c = naturalCompare(x.typeName, y.typeName);
        break;
      case SortKey::Date:
        c = x.modifiedMs < y.modifiedMs ? -1 : y.modifiedMs < x.modifiedMs ? 1 : 0;
        break;
    }
    // Ties fall first to natural name order, then to exact QString::compare. "File" and "file" tie
    // in naturalCompare, and in ascending order "File" comes first by code unit.
    if (c == 0) c = naturalCompare(x.name, y.name);
    if (c == 0) c = QString::compare(x.name, y.name);
    // Descending reverses the whole comparison, tie-breaks included, but the folder test above
    // still keeps folders first.
    return down ? c > 0 : c < 0;
  };
  std::stable_sort(order.begin(), order.end(), compare);
  // Keeps only the parent entry. Each moved row's number is FItems.size() just before it is
  // appended, which keeps the table in step.
  FItems.resize(1);
  FRowOfPath.clear();
  for (int i : order) {
    FRowOfPath.insert(rest[i].fullPath, FItems.size());
    FItems << std::move(rest[i]);
  }
}

// Watches only the shown folder. It returns early when that folder is already the single watched
// path, so re-reading the same folder leaves the watcher alone.
void ShellListModel::watch(const QString& folder) {
  const QStringList old = FWatcher.directories();
  if (old.size() == 1 && old.first() == folder) return;
  if (!old.isEmpty()) FWatcher.removePaths(old);
  FWatcher.addPath(folder);
}

// The old service's requests are cancelled and its signals disconnected before the switch, so a
// late ready from it cannot reach this model.
void ShellListModel::setThumbnailService(ThumbnailService* service) {
  if (FService == service) return;
  if (FService) {
    FService->cancel(this);
    disconnect(FService, nullptr, this, nullptr);
  }
  FService = service;
  if (FService) connect(FService, &ThumbnailService::ready, this, &ShellListModel::thumbnailReady);
}

// Empty or unchanged sizes are ignored. Requests for the old size are cancelled, and the
// DecorationRole change over column 0 of every row makes the views call thumbnail() again with the
// new key.
void ShellListModel::setThumbnailSize(QSize size) {
  if (size == FThumbSize || size.isEmpty()) return;
  FThumbSize = size;
  if (FService) FService->cancel(this);
  if (!FItems.isEmpty()) emit dataChanged(index(0, 0), index(FItems.size() - 1, 0), {Qt::DecorationRole});
  prefetchThumbnails();
}

void ShellListModel::setThumbnailsEnabled(bool on) {
  if (FThumbnails == on) return;
  FThumbnails = on;
  if (!on && FService) FService->cancel(this);
  prefetchThumbnails();
}

// Going off screen cancels pending requests. Coming on screen defers the prefetch by one
// event-loop turn.
void ShellListModel::setOnScreen(bool on) {
  if (FOnScreen == on) return;
  FOnScreen = on;
  if (!on) {
    if (FService) FService->cancel(this);
    return;
  }
  // After the window that shows the list has had its own show (which may install the provider).
  QTimer::singleShot(0, this, [this] { prefetchThumbnails(); });
}

// Row 0, rows out of range and folders get a null image. The key includes modifiedMs, so a file
// changed on disk misses the cache instead of showing its old image. A miss queues a request, and
// thumbnailReady later tells the views to paint the row again.
QImage ShellListModel::thumbnail(int row, qint64 priority) {
  if (!FService || !FThumbnails || row <= 0 || row >= FItems.size()) return QImage();
  const ShellItem& it = FItems.at(row);
  if (it.isFolder) return QImage();
  const ThumbnailKey key{it.fullPath, FThumbSize, it.modifiedMs};
  QImage image = FService->cached(key);
  if (image.isNull()) FService->request(key, priority, this);
  return image;
}

// Requests files in row order from the top, at the lowest priority, until the budget runs out;
// folders use none of it. For 70x70 at 4 bytes per pixel, each image takes 19600 bytes, so
// 100663296 / 19600 gives 5135 files. qMax keeps the divisor at least 1.
void ShellListModel::prefetchThumbnails() {
  if (!FService || !FThumbnails || !FOnScreen) return;
  const qint64 each = qint64(FThumbSize.width()) * FThumbSize.height() * 4;
  qint64 budget = kPrefetchBytes / qMax<qint64>(1, each);
  for (int row = 1; row < FItems.size() && budget > 0; ++row) {
    const ShellItem& it = FItems.at(row);
    if (it.isFolder) continue;
    FService->request(ThumbnailKey{it.fullPath, FThumbSize, it.modifiedMs}, kPrefetchPriority, this);
    --budget;
  }
}

// Reports for another size are ignored, and unknown paths and row 0 emit nothing.
void ShellListModel::thumbnailReady(const QString& path, const QSize& size) {
  if (size != FThumbSize) return;
  const int row = FRowOfPath.value(path, -1);
  if (row > 0) emit dataChanged(index(row, 0), index(row, 0), {Qt::DecorationRole});
}

namespace {
// Folders share the key "/" and files share one per lower-cased suffix, so "A.JPG" and "b.jpg" get
// the same icon; files without a suffix share the empty key.
QString iconKey(const ShellItem& it) {
  return it.isFolder ? QStringLiteral("/") : QFileInfo(it.name).suffix().toLower();
}
}  // namespace

// A cache hit returns the finished icon. A miss records the first path seen for its key, starts
// FIconTimer and returns the blank icon. The method is const but fills the mutable caches.
QIcon ShellListModel::icon(int row) const {
  const ShellItem& it = item(row);
  const QString key = iconKey(it);
  auto found = FIconCache.constFind(key);
  if (found != FIconCache.constEnd()) return *found;
  if (!FIconsWanted.contains(key)) FIconsWanted.insert(key, it.fullPath);
  if (!FIconTimer.isActive()) FIconTimer.start();
  if (FBlankIcon.isNull()) {
    // As large as the icons, so that nothing moves when they come.
    QPixmap empty(kBlankIconSide, kBlankIconSide);
    empty.fill(Qt::transparent);
    FBlankIcon = QIcon(empty);
  }
  return FBlankIcon;
}

void ShellListModel::makeTypeIcons() {
  // The style's icons are read through Qt's image readers: their plugins are loaded first, on
  // a worker.
  if (!ThumbnailService::imageReadersLoaded()) {
    // Only one load of the readers is requested. Later calls return while it runs, and its
    // callback restarts the timer.
    if (!FIconsAwaitReaders) {
      FIconsAwaitReaders = true;
      ThumbnailService::loadImageReaders(this, [this] {
        FIconsAwaitReaders = false;
        FIconTimer.start();
      });
    }
    return;
  }
  static QFileIconProvider provider;
  QElapsedTimer clock;
  clock.start();
  bool made = false;
  // Makes at least one icon per turn, then keeps going while less than 4 ms have passed. Leftovers
  // restart the zero-interval timer, so paints run between batches.
  while (!FIconsWanted.isEmpty() && (!made || clock.nsecsElapsed() < kIconBudgetNs)) {
    const auto next = FIconsWanted.begin();
    const QString key = next.key(), path = next.value();
    FIconsWanted.erase(next);
    FIconCache.insert(key, key == QLatin1String("/") ? provider.icon(QFileIconProvider::Folder)
                                                     : provider.icon(QFileInfo(path)));
    made = true;
  }
  if (!FIconsWanted.isEmpty()) FIconTimer.start();
  if (made) emit typeIconsReady();
}

int ShellListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FItems.size(); }
int ShellListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant ShellListModel::data(const QModelIndex& index, int role) const {
  // Rows past the end give an empty value.
  if (!index.isValid() || index.row() >= FItems.size()) return QVariant();
  const ShellItem& it = FItems.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case ColName:
          return it.name;
        case ColSize:
          return it.isFolder ? QString() : formatByteSize(it.size);
        case ColType:
          return it.isParentEntry ? QString() : it.typeName;
        case ColModified:
          return it.isParentEntry ? QString() : QLocale().toString(it.modified, QLocale::ShortFormat);
      }
      return QVariant();
    case Qt::EditRole:
      return index.column() == ColName ? QVariant(it.name) : QVariant();
    case Qt::DecorationRole:
      return index.column() == ColName ? QVariant(icon(index.row())) : QVariant();
    case Qt::TextAlignmentRole:
      return index.column() == ColSize ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case FullPathRole:
      return it.fullPath;
    case IsFolderRole:
      return it.isFolder;
    case IsParentEntryRole:
      return it.isParentEntry;
    case SizeRole:
      return it.size;
    case ModifiedRole:
      return it.modified;
    case TypeNameRole:
      return it.typeName;
  }
  return QVariant();
}

QVariant ShellListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
  switch (section) {
    case ColName:
      return i18n::_T("이름");
    case ColSize:
      return i18n::_T("크기");
    case ColType:
      return i18n::_T("종류");
    case ColModified:
      return i18n::_T("수정한 날짜");
  }
  return QVariant();
}

Qt::ItemFlags ShellListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
  // Only the name column of a real entry is editable; ".." never is.
  if (index.column() == ColName && !item(index.row()).isParentEntry) f |= Qt::ItemIsEditable;
  return f;
}

// The file is renamed on disk before the row is touched. On failure the row is unchanged and
// renameFailed carries the reason. On success the path table is rekeyed, a file's type is taken
// again from its new suffix, and the whole row is reported as changed. The row keeps its place
// until the next sort.
bool ShellListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || index.column() != ColName) return false;
  const int row = index.row();
  ShellItem& it = FItems[row];
  if (it.isParentEntry) return false;
  const QString newName = value.toString();
  if (newName == it.name) return false;
  const RenameResult r = renameInPlace(it.fullPath, newName);
  if (!r.ok) {
    emit renameFailed(r.error);
    return false;
  }
  const QString oldPath = it.fullPath;
  FRowOfPath.remove(oldPath);
  it.fullPath = r.newPath;
  it.name = r.displayName;
  if (!it.isFolder)
    it.typeName = QMimeDatabase().mimeTypeForFile(it.name, QMimeDatabase::MatchExtension).comment();
  FRowOfPath.insert(it.fullPath, row);
  emit dataChanged(this->index(row, 0), this->index(row, ColumnCount - 1));
  emit renamed(row, oldPath, r.newPath);
  return true;
}

}  // namespace shell
