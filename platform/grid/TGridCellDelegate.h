#pragma once

#include <QStyledItemDelegate>

class TDBGridEh;

// Paints the cells (current row highlight, focused cell, selected rows, the column's
// alignment), calls the grid's DrawColumnCell, and makes the cell editors: a drop-down of
// the pick list, the drop-down lookup editor, or a plain line edit.
class TGridCellDelegate : public QStyledItemDelegate {
  Q_OBJECT

public:
  explicit TGridCellDelegate(TDBGridEh *grid);

  void paint(QPainter *painter, const QStyleOptionViewItem &option,
             const QModelIndex &index) const override;
  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                        const QModelIndex &index) const override;
  void setEditorData(QWidget *editor, const QModelIndex &index) const override;
  void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
  void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const override;

private:
  TDBGridEh *FGrid;
};
