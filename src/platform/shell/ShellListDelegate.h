#pragma once
// Paints the shell list's items: thumbnails in a bordered box with the name below, the
// other styles as Qt draws them; then the list's custom drawing.
#include <QStyledItemDelegate>

namespace shell {

class ShellListView;

class ShellListDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  explicit ShellListDelegate(ShellListView* list);

  // The cell of one item in thumbnail style.
  QSize thumbnailCellSize() const;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;

private:
  void paintThumbnail(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
  QRect boxRect(const QRect& cell) const;
  QRect textRect(const QRect& cell, const QStyleOptionViewItem& option) const;

  ShellListView* FList;
};

}  // namespace shell
