/*
 * Shows one ShellListModel in two item views: a QListView for the thumbnail, icon, small icon and
 * list styles, and a QTreeView for the report style, stacked so that only one is visible. Both
 * views share the model, the delegate and one selection model, so switching style keeps the
 * selection and the current row. ShellViewT forwards mouse, key, scroll and resize events to the
 * list after the view has handled them. Around each model reload the list saves the selected paths
 * when FKeepSelection is set and selects them again by path. FScreenCheck polls visibility so the
 * model stops asking for thumbnails when nobody sees them.
 */
#include "shell/ShellListView.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QTreeView>
#include <type_traits>

#include "shell/ShellListDelegate.h"
#include "shell/ShellListModel.h"
#include "shell/ShellObject.h"
#include "shell/ShellVerbs.h"
#include "shell/ThumbnailService.h"

namespace shell {

// An item view that tells the list about events after it handled them itself (so the
// selection is already up to date).
template <class Base>
class ShellViewT : public Base {
public:
  // The list is both the parent widget and the receiver of the forwarded events.
  ShellViewT(ShellListView* list) : Base(list), FList(list) {}

protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    Base::mouseReleaseEvent(e);
    FList->viewMouseReleased(this, e);
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    Base::mouseDoubleClickEvent(e);
    FList->viewDoubleClicked(this, e);
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    Base::keyReleaseEvent(e);
    // Auto-repeated releases are dropped, so holding a key reports one release.
    if (!e->isAutoRepeat()) FList->viewKeyReleased(e);
  }
  // Scrolling and resizing both bump FGeneration through viewScrolled.
  void scrollContentsBy(int dx, int dy) override {
    Base::scrollContentsBy(dx, dy);
    FList->viewScrolled();
  }
  void resizeEvent(QResizeEvent* e) override {
    Base::resizeEvent(e);
    FList->viewScrolled();
  }
  QModelIndex moveCursor(QAbstractItemView::CursorAction action, Qt::KeyboardModifiers modifiers) override {
    // A list that lays its items out in batches knows only the rows laid out so far: End goes
    // to the folder's last item all the same.
    if constexpr (std::is_same_v<Base, QListView>)
      if (action == QAbstractItemView::MoveEnd && this->model() &&
          this->model()->rowCount(this->rootIndex()) > 0)
        return this->model()->index(this->model()->rowCount(this->rootIndex()) - 1, this->modelColumn(),
                                    this->rootIndex());
    return Base::moveCursor(action, modifiers);
  }

private:
  ShellListView* FList;
};

namespace {
constexpr int kLargeIcon = 48;
constexpr int kSmallIcon = 16;
}  // namespace

ShellListView::ShellListView(QWidget* parent) : QWidget(parent) {
  FModel = new ShellListModel(this);
  FDelegate = new ShellListDelegate(this);
  auto* icons = new ShellViewT<QListView>(this);
  auto* details = new ShellViewT<QTreeView>(this);
  FIconView = icons;
  FDetailView = details;
  FIconView->setObjectName(QStringLiteral("ShellIconView"));
  FDetailView->setObjectName(QStringLiteral("ShellDetailView"));
  FIconView->setModel(FModel);
  FDetailView->setModel(FModel);
  // The detail view's own selection model is replaced by the icon view's and then deleted. Both
  // views therefore select the same rows, and selectionModel() always returns the icon view's.
  QItemSelectionModel* oldSelection = FDetailView->selectionModel();
  FDetailView->setSelectionModel(FIconView->selectionModel());
  delete oldSelection;

  for (QAbstractItemView* v :
       {static_cast<QAbstractItemView*>(FIconView), static_cast<QAbstractItemView*>(FDetailView)}) {
    v->setItemDelegate(FDelegate);
    v->setSelectionMode(QAbstractItemView::ExtendedSelection);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Editing starts only from the platform's edit key or from an edit() call, never from clicks.
    v->setEditTriggers(QAbstractItemView::EditKeyPressed);
    v->setContextMenuPolicy(Qt::CustomContextMenu);
    // Each view passes itself along, so the menu position and hit test use the right viewport.
    connect(v, &QWidget::customContextMenuRequested, this,
            [this, v](const QPoint& pos) { viewContextMenu(v, pos); });
  }
  FIconView->setModelColumn(ShellListModel::ColName);
  FIconView->setMovement(QListView::Static);
  FIconView->setResizeMode(QListView::Adjust);
  FIconView->setUniformItemSizes(true);
  // Items are laid out 200 at a time, which keeps large folders responsive; moveCursor handles End
  // for rows not laid out yet.
  FIconView->setLayoutMode(QListView::Batched);
  FIconView->setBatchSize(200);
  FDetailView->setRootIsDecorated(false);
  FDetailView->setItemsExpandable(false);
  FDetailView->setUniformRowHeights(true);
  FDetailView->setAllColumnsShowFocus(true);
  // The header is hidden and the name column takes the spare width.
  FDetailView->header()->setVisible(false);
  FDetailView->header()->setStretchLastSection(false);
  FDetailView->header()->setSectionResizeMode(ShellListModel::ColName, QHeaderView::Stretch);

  FStack = new QStackedLayout(this);
  FStack->setContentsMargins(0, 0, 0, 0);
  FStack->addWidget(FIconView);
  FStack->addWidget(FDetailView);
  setFocusProxy(FIconView);

  connect(FModel, &ShellListModel::pathChanged, this, &ShellListView::pathChanged);
  connect(FModel, &ShellListModel::folderUnreadable, this, &ShellListView::folderUnreadable);
  // saveSelection runs before the model reset and the reloaded handler after it, so the saved
  // paths carry over a single re-read.
  connect(FModel, &ShellListModel::aboutToReload, this, &ShellListView::saveSelection);
  connect(FModel, &ShellListModel::reloaded, this, [this] {
    // Every reload counts as a new generation, as do scrolls, resizes and style changes.
    ++FGeneration;
    restoreSelection();
    emit countChanged();
    // A reload drops the selection without a word; the selected files may have gone with it.
    if (selCount() != FSelCountBeforeReload) emit selectionChanged();
  });
  connect(FModel, &ShellListModel::folderChanged, this, &ShellListView::smartRefresh);
  connect(FModel, &ShellListModel::typeIconsReady, this, [this] { currentView()->viewport()->update(); });
  connect(FModel, &ShellListModel::renameFailed, this, [this](const QString& why) {
    // After the editor has closed, so the message does not fight it for the focus.
    QTimer::singleShot(0, this, [this, why] { reportError(why); });
  });
  // Changes of the selection and of the current row are both reported as selectionChanged.
  connect(FIconView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &ShellListView::selectionChanged);
  connect(FIconView->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &ShellListView::selectionChanged);
  FScreenCheck = new QTimer(this);
  // The visibility poll runs every 250 ms while markOnScreen keeps it going.
  FScreenCheck->setInterval(250);
  connect(FScreenCheck, &QTimer::timeout, this, &ShellListView::checkOnScreen);
  // On close, FEditor is cleared and editFinished reports the current row with its name as it
  // stands after the commit. Row -1 yields the default item's name.
  connect(FDelegate, &QAbstractItemDelegate::closeEditor, this, [this] {
    FEditor = nullptr;
    const int row = currentView()->currentIndex().row();
    emit editFinished(row, item(row).name);
  });
  applyStyle();
}

ShellListView::~ShellListView() = default;

QItemSelectionModel* ShellListView::selectionModel() const { return FIconView->selectionModel(); }
QAbstractItemView* ShellListView::currentView() const {
  return FStyle == ViewStyle::Report ? static_cast<QAbstractItemView*>(FDetailView) : FIconView;
}
QListView* ShellListView::iconView() const { return FIconView; }
QTreeView* ShellListView::detailView() const { return FDetailView; }

// ---------------------------------------------------------------- folder

bool ShellListView::setPath(const QString& path) {
  // A new folder drops the selection; the model's aboutToReload sees FKeepSelection false.
  FKeepSelection = false;
  return FModel->setPath(path);
}

QString ShellListView::path() const { return FModel->path(); }

// Row 0 is the parent entry. At "/" it points at "/", so going up there re-reads the root. count()
// is 0 only before the first folder.
void ShellListView::goUp() {
  if (FModel->count() > 0) setPath(FModel->item(0).fullPath);
}

// FKeepSelection is true only for the synchronous reload inside the call, so selected paths
// survive a new mask while later reloads start clean.
void ShellListView::setNameFilters(const QString& mask) {
  FKeepSelection = true;
  FModel->setNameFilters(mask);
  FKeepSelection = false;
}

void ShellListView::setShowHidden(bool show) {
  FKeepSelection = true;
  FModel->setShowHidden(show);
  FKeepSelection = false;
}

void ShellListView::setSort(SortKey key, Qt::SortOrder order) {
  FKeepSelection = true;
  FModel->setSort(key, order);
  FKeepSelection = false;
}

// Unlike smartRefresh, this first makes the service forget its thumbnails under the folder, so
// changed images are made again.
void ShellListView::refresh() {
  if (ThumbnailService* s = FModel->thumbnailService()) s->forgetUnder(FModel->path());
  smartRefresh();
}

void ShellListView::smartRefresh() {
  if (isEditing()) return;  // the editor holds a row; the next change reads the folder
  FKeepSelection = true;
  FModel->refresh();
  FKeepSelection = false;
}

// Re-reads without keeping the selection and scrolls to the top, after making the service forget
// the folder's thumbnails.
void ShellListView::clear() {
  if (ThumbnailService* s = FModel->thumbnailService()) s->forgetUnder(FModel->path());
  FKeepSelection = false;
  FModel->refresh();
  currentView()->scrollToTop();
}

// The count is always recorded so the reloaded handler can tell whether the selection shrank.
// Paths are saved only when FKeepSelection is set, and the current row is saved as a full path
// because row numbers change.
void ShellListView::saveSelection() {
  FSelCountBeforeReload = selCount();
  FSavedSelection.clear();
  FSavedCurrent.clear();
  if (!FKeepSelection) return;
  FSavedSelection = selectedFileNames();
  const QModelIndex cur = selectionModel()->currentIndex();
  if (cur.isValid()) FSavedCurrent = FModel->item(cur.row()).fullPath;
}

// The saved state is copied and cleared first, so it applies to this reload only. Paths that are
// gone, filtered out or not listed are skipped. The current index is set with NoUpdate before
// ClearAndSelect, so the select call alone decides what is selected.
void ShellListView::restoreSelection() {
  if (FSavedSelection.isEmpty() && FSavedCurrent.isEmpty()) return;
  const QStringList names = FSavedSelection;
  const QString current = FSavedCurrent;
  FSavedSelection.clear();
  FSavedCurrent.clear();
  QItemSelection sel;
  for (const QString& p : names) {
    const int row = FModel->rowOfPath(p);
    if (row > 0) sel.select(FModel->index(row, 0), FModel->index(row, ShellListModel::ColumnCount - 1));
  }
  const int cur = current.isEmpty() ? -1 : FModel->rowOfPath(current);
  if (cur > 0) selectionModel()->setCurrentIndex(FModel->index(cur, 0), QItemSelectionModel::NoUpdate);
  selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
  if (cur > 0) currentView()->scrollTo(FModel->index(cur, 0));
}

// ---------------------------------------------------------------- items

int ShellListView::count() const { return FModel->count(); }
const ShellItem& ShellListView::item(int row) const { return FModel->item(row); }

// Prefers the current row when it is selected, otherwise the lowest selected row, and -1 when
// nothing is selected.
int ShellListView::selectedIndex() const {
  const QModelIndex cur = selectionModel()->currentIndex();
  if (cur.isValid() && selectionModel()->isRowSelected(cur.row(), QModelIndex())) return cur.row();
  const QList<int> rows = selectedRows();
  return rows.isEmpty() ? -1 : rows.first();
}

// A row out of range clears the selection. Otherwise the row becomes current and the only
// selection in one call, and it is scrolled into view.
void ShellListView::setSelectedIndex(int row) {
  if (row < 0 || row >= count()) {
    deselectAll();
    return;
  }
  const QModelIndex idx = FModel->index(row, 0);
  selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  currentView()->scrollTo(idx);
}

// Sorted ascending, because the selection model returns rows in the order they were selected.
QList<int> ShellListView::selectedRows() const {
  QList<int> rows;
  for (const QModelIndex& i : selectionModel()->selectedRows(0)) rows << i.row();
  std::sort(rows.begin(), rows.end());
  return rows;
}

int ShellListView::selCount() const { return selectionModel()->selectedRows(0).size(); }

QStringList ShellListView::selectedFileNames() const {
  QStringList names;
  for (int row : selectedRows()) names << FModel->item(row).fullPath;
  return names;
}

// The parent entry and unknown paths are skipped. The first listed path that is found, not the
// lowest row, becomes current and is scrolled to.
void ShellListView::setSelectedFileNames(const QStringList& paths) {
  QItemSelection sel;
  int first = -1;
  for (const QString& p : paths) {
    const int row = FModel->rowOfPath(p);
    if (row <= 0) continue;
    if (first < 0) first = row;
    sel.select(FModel->index(row, 0), FModel->index(row, ShellListModel::ColumnCount - 1));
  }
  if (first > 0) selectionModel()->setCurrentIndex(FModel->index(first, 0), QItemSelectionModel::NoUpdate);
  selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
  if (first > 0) currentView()->scrollTo(FModel->index(first, 0));
}

void ShellListView::selectAll() { currentView()->selectAll(); }
void ShellListView::deselectAll() { selectionModel()->clearSelection(); }

// Folders, the parent entry among them, add nothing; only file sizes are summed.
qint64 ShellListView::selectedFilesSize() const {
  qint64 total = 0;
  for (int row : selectedRows())
    if (!FModel->item(row).isFolder) total += FModel->item(row).size;
  return total;
}

// ---------------------------------------------------------------- look

void ShellListView::applyStyle() {
  // Thumbnails are requested only in the thumbnail style. The report style shows the detail view
  // and returns; every other style sets up the list view. Grids follow the font height: with a
  // 16-pixel text and spacing s, the icon style's grid is 48+s by 48+2*16+10 = 90.
  const bool thumbs = FStyle == ViewStyle::Thumbnail;
  FModel->setThumbnailsEnabled(thumbs);
  if (FStyle == ViewStyle::Report) {
    FStack->setCurrentWidget(FDetailView);
    FDetailView->setIconSize(QSize(kSmallIcon, kSmallIcon));
    setFocusProxy(FDetailView);
    return;
  }
  FStack->setCurrentWidget(FIconView);
  setFocusProxy(FIconView);
  const int text = fontMetrics().height();
  switch (FStyle) {
    case ViewStyle::Thumbnail:
      FIconView->setViewMode(QListView::IconMode);
      FIconView->setFlow(QListView::LeftToRight);
      FIconView->setWrapping(true);
      FIconView->setIconSize(thumbnailSize());
      // The grid is the delegate's thumbnail cell plus 6 pixels each way, so the cells keep a gap
      // between them.
      FIconView->setGridSize(FDelegate->thumbnailCellSize() + QSize(6, 6));
      break;
    case ViewStyle::Icon:
      FIconView->setViewMode(QListView::IconMode);
      FIconView->setFlow(QListView::LeftToRight);
      FIconView->setWrapping(true);
      FIconView->setWordWrap(true);
      FIconView->setIconSize(QSize(kLargeIcon, kLargeIcon));
      FIconView->setGridSize(QSize(kLargeIcon + FIconSpacing, kLargeIcon + 2 * text + 10));
      break;
    case ViewStyle::SmallIcon:
      FIconView->setViewMode(QListView::ListMode);
      FIconView->setFlow(QListView::LeftToRight);
      FIconView->setWrapping(true);
      FIconView->setIconSize(QSize(kSmallIcon, kSmallIcon));
      FIconView->setGridSize(QSize(180, qMax(kSmallIcon, text) + 6));
      break;
    case ViewStyle::List:
    case ViewStyle::Report:
      FIconView->setViewMode(QListView::ListMode);
      FIconView->setFlow(QListView::TopToBottom);
      FIconView->setWrapping(true);
      FIconView->setIconSize(QSize(kSmallIcon, kSmallIcon));
      FIconView->setGridSize(QSize(220, qMax(kSmallIcon, text) + 4));
      break;
  }
  // setViewMode changes the movement (IconMode lets items move freely), so Static is set again
  // after each style.
  FIconView->setMovement(QListView::Static);
  FIconView->setResizeMode(QListView::Adjust);
  ++FGeneration;
}

void ShellListView::setViewStyle(ViewStyle style) {
  if (style == FStyle) return;
  // Focus moves to the new view only if the old one had it, and the current row is kept in view.
  const bool hadFocus = currentView()->hasFocus();
  FStyle = style;
  applyStyle();
  if (hadFocus) currentView()->setFocus();
  const QModelIndex cur = selectionModel()->currentIndex();
  if (cur.isValid()) currentView()->scrollTo(cur);
}

void ShellListView::setThumbnailSize(QSize size) {
  if (size.isEmpty() || size == FModel->thumbnailSize()) return;
  FModel->setThumbnailSize(size);
  // The grid depends on the thumbnail size, so the style is applied again only while thumbnails
  // are shown.
  if (FStyle == ViewStyle::Thumbnail) applyStyle();
  const QModelIndex cur = selectionModel()->currentIndex();
  if (cur.isValid()) currentView()->scrollTo(cur);
}

QSize ShellListView::thumbnailSize() const { return FModel->thumbnailSize(); }

void ShellListView::setThumbnailBorderColor(const QColor& color) {
  FBorderColor = color;
  // Only the visible view is repainted; the other paints afresh when it is shown.
  currentView()->viewport()->update();
}

void ShellListView::setBackgroundColor(const QColor& color) {
  // Both views get the color as Base and Window, and the viewports fill their background with it;
  // the getter reads the icon view.
  for (QAbstractItemView* v :
       {static_cast<QAbstractItemView*>(FIconView), static_cast<QAbstractItemView*>(FDetailView)}) {
    QPalette p = v->palette();
    p.setColor(QPalette::Base, color);
    p.setColor(QPalette::Window, color);
    v->setPalette(p);
    v->viewport()->setAutoFillBackground(true);
  }
}

QColor ShellListView::backgroundColor() const { return FIconView->palette().color(QPalette::Base); }

void ShellListView::setTextColor(const QColor& color) {
  for (QAbstractItemView* v :
       {static_cast<QAbstractItemView*>(FIconView), static_cast<QAbstractItemView*>(FDetailView)}) {
    QPalette p = v->palette();
    p.setColor(QPalette::Text, color);
    v->setPalette(p);
  }
}

QColor ShellListView::textColor() const { return FIconView->palette().color(QPalette::Text); }

void ShellListView::setIconSpacing(int pixels) {
  // Negative spacing is clamped to 0. It takes effect at once only in the icon style, otherwise at
  // the next applyStyle.
  FIconSpacing = qMax(0, pixels);
  if (FStyle == ViewStyle::Icon) applyStyle();
}

void ShellListView::setPopupMenus(QMenu* background, QMenu* item) {
  FBackgroundMenu = background;
  FItemMenu = item;
}

// ---------------------------------------------------------------- commands

QString ShellListView::createDir(const QString& name, bool edit) {
  // On failure the reason is reported and an empty string returned. Otherwise the folder is
  // re-read without keeping the selection, the new row is selected and, when asked, its name
  // editor is opened.
  const CreateFolderResult r = createFolder(path(), name);
  if (!r.ok) {
    reportError(r.error);
    return QString();
  }
  FKeepSelection = false;
  FModel->refresh();
  const int row = FModel->rowOfPath(r.path);
  if (row > 0) {
    setSelectedIndex(row);
    if (edit) currentView()->edit(FModel->index(row, 0));
  }
  return r.path;
}

bool ShellListView::editSelectedCaption() {
  const int row = selectedIndex();
  // No selection or the parent entry gives false. The result says whether an editor actually
  // opened.
  if (row <= 0) return false;
  const QModelIndex idx = FModel->index(row, 0);
  selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
  currentView()->edit(idx);
  return isEditing();
}

bool ShellListView::isEditing() const { return !FEditor.isNull(); }

bool ShellListView::invokeCommandOnSelected(const QString& verb) {
  // Only the verb "Default", in any case, is handled; any other verb returns false. Folders are
  // skipped, each failure is reported on its own, and the result is true even when some files
  // failed to open.
  if (verb.compare(QLatin1String("Default"), Qt::CaseInsensitive) != 0) return false;
  for (int row : selectedRows()) {
    const ShellItem& it = FModel->item(row);
    if (it.isFolder) continue;
    QString why;
    if (!openWithDefaultProgram(it.fullPath, &why)) reportError(why);
  }
  return true;
}

void ShellListView::reportError(const QString& message) {
  // A reporter set on the list takes the message; otherwise a warning box opens over the window.
  if (FReportError) {
    FReportError(message);
    return;
  }
  QMessageBox::warning(window(), messageTitle(), message);
}

// ---------------------------------------------------------------- events of the views

void ShellListView::viewMouseReleased(QAbstractItemView* view, QMouseEvent* event) {
  // Every button emits mouseReleased; only the left one emits clicked, with -1 on empty space.
  const QModelIndex at = view->indexAt(event->position().toPoint());
  emit mouseReleased(event->button(), event->position().toPoint());
  if (event->button() == Qt::LeftButton) emit clicked(at.isValid() ? at.row() : -1);
}

void ShellListView::viewDoubleClicked(QAbstractItemView* view, QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QModelIndex at = view->indexAt(event->position().toPoint());
  emit doubleClicked(at.isValid() ? at.row() : -1);
}

void ShellListView::viewKeyReleased(QKeyEvent* event) { emit keyReleased(event->key()); }

void ShellListView::viewContextMenu(QAbstractItemView* view, const QPoint& pos) {
  const QModelIndex at = view->indexAt(pos);
  // The item menu opens only when the click lands on a selected row; otherwise the background menu
  // opens and contextPopup gets -1. The signal comes before the popup, so handlers can adjust the
  // menu first.
  const bool onItem = at.isValid() && selectionModel()->isRowSelected(at.row(), QModelIndex());
  emit contextPopup(onItem ? at.row() : -1);
  QMenu* menu = onItem ? FItemMenu.data() : FBackgroundMenu.data();
  if (menu) menu->popup(view->viewport()->mapToGlobal(pos));
}

void ShellListView::viewScrolled() { ++FGeneration; }

void ShellListView::markOnScreen() {
  // Tells the model it is shown and keeps the poll running until checkOnScreen stops it.
  if (!FModel->onScreen()) FModel->setOnScreen(true);
  if (!FScreenCheck->isActive()) FScreenCheck->start();
}

void ShellListView::checkOnScreen() {
  // The list is off screen when it is hidden or its viewport is fully covered. Then pending
  // thumbnails are dropped and the poll stops.
  if (!isVisible() || currentView()->viewport()->visibleRegion().isEmpty()) {
    FModel->setOnScreen(false);
    FScreenCheck->stop();
    return;
  }
  // Nothing waits that a cover would have to drop; the next paint looks again.
  ThumbnailService* service = FModel->thumbnailService();
  if (!service || service->isIdle()) FScreenCheck->stop();
}

void ShellListView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // A list hidden with its window (minimised, on another desktop) stays on screen for the user.
  if (event->spontaneous()) return;
  // A hide made by the program, for example when the list is removed from view, stops thumbnail
  // work at once.
  FModel->setOnScreen(false);
  FScreenCheck->stop();
}

}  // namespace shell
