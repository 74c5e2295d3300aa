/*
 * Reads and writes a list row's texts, with the caption in column 0 and sub-item i in column i +
 * 1; a null row gives empty text and is never changed.
 */
#include "VM_ListRows.h"

#include <QTreeWidget>

namespace viewer {

QString RowCaption(const QTreeWidgetItem* row) { return row ? row->text(0) : QString(); }

QString RowSubItem(const QTreeWidgetItem* row, int i) {
  // With three columns, i = 1 reads column 2, and i = 2 gives "".
  return row && i >= 0 && i + 1 < row->columnCount() ? row->text(i + 1) : QString();
}

void SetRowSubItems(QTreeWidgetItem* row, const QStringList& subItems) {
  if (!row) return;
  // Old sub-items are cleared first, so that a shorter list leaves no stale text; the caption
  // stays.
  for (int c = row->columnCount() - 1; c >= 1; --c) row->setText(c, QString());
  for (int i = 0; i < subItems.size(); ++i) row->setText(i + 1, subItems[i]);
}

QTreeWidgetItem* AddRow(QTreeWidget* list, const QString& caption, const QStringList& subItems) {
  auto* row = new QTreeWidgetItem(list);
  row->setText(0, caption);
  SetRowSubItems(row, subItems);
  return row;
}

}  // namespace viewer
