#pragma once
// A tool dialog's list view row as the class library's list items had it: the caption in
// column 0 and the sub-items in the columns after it (the dialogs hide the source folder's).
#include <QString>
#include <QStringList>

class QTreeWidget;
class QTreeWidgetItem;

namespace viewer {

QString RowCaption(const QTreeWidgetItem* row);
// Sub-item i ("" when the row has fewer).
QString RowSubItem(const QTreeWidgetItem* row, int i);
void SetRowSubItems(QTreeWidgetItem* row, const QStringList& subItems);
// Appends a row to the list view.
QTreeWidgetItem* AddRow(QTreeWidget* list, const QString& caption, const QStringList& subItems);

}  // namespace viewer
