/*
 * Paints the cells of a shell file list and places their name editors. In thumbnail style it draws
 * a bordered box holding the model's thumbnail, or the file-type icon, with the elided name
 * centred below, and asks the model for thumbnails with a priority based on how close the cell is
 * to the middle of the view. Other styles use the default painting. The list's optional
 * custom-draw callback paints over column 0 in every style. Editors are recorded in the list and
 * announced through its editStarted signal.
 */
#include "shell/ShellListDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>

#include "shell/ShellListModel.h"
#include "shell/ShellListView.h"

namespace shell {

namespace {
constexpr int kPad = 4;        // around the box inside the cell
constexpr int kTextGap = 3;    // between box and name
constexpr int kIconSize = 48;  // file-type icon in a thumbnail box without a thumbnail
}  // namespace

ShellListDelegate::ShellListDelegate(ShellListView* list) : QStyledItemDelegate(list), FList(list) {}

QSize ShellListDelegate::thumbnailCellSize() const {
  const QSize box = FList->thumbnailSize();
  const int text = FList->fontMetrics().height();
  // With a 96x96 thumbnail and a 16-px font, the cell is 96+2+8 = 106 wide and 96+2+8+3+16+4 = 129
  // high.
  return QSize(box.width() + 2 + 2 * kPad, box.height() + 2 + 2 * kPad + kTextGap + text + kPad);
}

QRect ShellListDelegate::boxRect(const QRect& cell) const {
  const QSize box = FList->thumbnailSize() + QSize(2, 2);  // with its 1-px border
  return QRect(cell.x() + (cell.width() - box.width()) / 2, cell.y() + kPad, box.width(), box.height());
}

QRect ShellListDelegate::textRect(const QRect& cell, const QStyleOptionViewItem& option) const {
  const QRect box = boxRect(cell);
  // The name sits kTextGap below the box, spans the cell minus one pixel each side, and is one
  // line high plus 2.
  return QRect(cell.x() + 1, box.bottom() + 1 + kTextGap, cell.width() - 2, option.fontMetrics.height() + 2);
}

QSize ShellListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (FList->viewStyle() == ViewStyle::Thumbnail) return thumbnailCellSize();
  return QStyledItemDelegate::sizeHint(option, index);
}

void ShellListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  // Called for every painted cell, so the list knows it is being shown before any thumbnail is
  // requested.
  FList->markOnScreen();
  if (FList->viewStyle() == ViewStyle::Thumbnail) {
    paintThumbnail(painter, option, index);
  } else {
    QStyledItemDelegate::paint(painter, option, index);
  }
  if (FList->customDraw() && index.column() == 0) {
    const QAbstractItemView* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const bool current = view && view->currentIndex().row() == index.row();
    painter->save();
    FList->customDraw()(*painter, option.rect, index.row(), current);
    painter->restore();
  }
}

void ShellListDelegate::paintThumbnail(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
  auto* model = FList->model();
  const int row = index.row();
  const QRect cell = option.rect;
  const QRect box = boxRect(cell);
  const QRect inner = box.adjusted(1, 1, -1, -1);
  const bool selected = option.state & QStyle::State_Selected;
  const QPalette& pal = option.palette;

  // Items in view come first, those nearest the middle of the view before the others.
  qint64 priority = 0;
  if (const QWidget* w = option.widget) {
    const QPoint centre = w->rect().center();
    const qint64 distance = (cell.center() - centre).manhattanLength();
    // The generation fills the bits above 24, and the distance is capped below 2^24, so a later
    // generation always outranks an earlier one; within one, a cell 10 px from the centre gets 10
    // less than a centred cell.
    priority = (FList->generation() << 24) - qMin<qint64>(distance, (1 << 24) - 1);
  }
  const QImage thumb = model->thumbnail(row, priority);

  painter->save();
  if (selected) painter->fillRect(box.adjusted(-2, -2, 2, 2), pal.color(QPalette::Highlight));
  painter->setPen(FList->thumbnailBorderColor());
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(box.adjusted(0, 0, -1, -1));
  if (!thumb.isNull()) {
    const QSize fit = thumb.size().scaled(inner.size(), Qt::KeepAspectRatio);
    const QSize shown =
        thumb.width() <= inner.width() && thumb.height() <= inner.height() ? thumb.size() : fit;
    const QRect target(inner.x() + (inner.width() - shown.width()) / 2,
                       inner.y() + (inner.height() - shown.height()) / 2, shown.width(), shown.height());
    // Smoothing is turned on only when the image is actually scaled.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, shown != thumb.size());
    painter->drawImage(target, thumb);
  } else {
    // The icon is at most kIconSize and never larger than the inner box.
    const int side = qMin(kIconSize, qMin(inner.width(), inner.height()));
    const QRect iconRect(inner.x() + (inner.width() - side) / 2, inner.y() + (inner.height() - side) / 2,
                         side, side);
    model->icon(row).paint(painter, iconRect);
  }

  const QRect text = textRect(cell, option);
  // The 4 px kept back leave room inside the highlight drawn around a selected name.
  const QString name = option.fontMetrics.elidedText(model->item(row).name, Qt::ElideRight, text.width() - 4);
  if (selected) {
    // A selected name's highlight fits the text plus 6 px but never exceeds the text area.
    const int w = qMin(text.width(), option.fontMetrics.horizontalAdvance(name) + 6);
    painter->fillRect(QRect(text.x() + (text.width() - w) / 2, text.y(), w, text.height()),
                      pal.color(QPalette::Highlight));
    painter->setPen(pal.color(QPalette::HighlightedText));
  } else {
    painter->setPen(pal.color(QPalette::Text));
  }
  painter->setFont(option.font);
  painter->drawText(text, Qt::AlignHCenter | Qt::AlignVCenter, name);
  painter->restore();
}

QWidget* ShellListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
  QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
  // The list keeps the live editor so that it can find it; destroyEditor clears it again.
  FList->FEditor = editor;
  emit FList->editStarted(index.row());
  return editor;
}

void ShellListDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
  // Only the recorded editor is cleared, so a newer editor already stored stays in place.
  if (FList->FEditor == editor) FList->FEditor = nullptr;
  QStyledItemDelegate::destroyEditor(editor, index);
}

void ShellListDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const {
  if (FList->viewStyle() == ViewStyle::Thumbnail) {
    // In thumbnail style the editor covers the name below the box instead of the whole cell.
    editor->setGeometry(textRect(option.rect, option));
    return;
  }
  QStyledItemDelegate::updateEditorGeometry(editor, option, index);
}

}  // namespace shell
