/*
 * Draws each cell's background and text before handing it to the grid's DrawColumnCell, and makes,
 * fills and reads the cell editors. The column behind the index decides the alignment and the kind
 * of editor. Text travels from the model's edit role into the editor and back through setData;
 * both directions tell the editor kinds apart by qobject_cast, so a new kind in createEditor needs
 * its own branch in setEditorData and setModelData. A choice from a list emits commitData, on
 * which the view calls setModelData without waiting for the editor to close.
 */
#include "platform/grid/TGridCellDelegate.h"

#include "platform/grid/TDBGridEh.h"
#include "platform/grid/TGridDropDownEditor.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPainter>

TGridCellDelegate::TGridCellDelegate(TDBGridEh *grid) : QStyledItemDelegate(grid), FGrid(grid) {}

void TGridCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const {
  const TColumnEh *column = FGrid->ColumnBySection(index.column());
  if (!column) return;
  TGridDrawState state;
  const bool currentRow = index.row() == FGrid->CurrentRow();
  state.Selected = currentRow && index.column() == FGrid->currentIndex().column();
  state.Focused = FGrid->hasFocus();
  state.RowSelected = option.state & QStyle::State_Selected;
  state.Row = index.row();
  const QPalette &palette = option.palette;
  QColor background;
  QColor text = palette.color(QPalette::Text);
  // The first match wins: a selected row, then the current cell, then the paler current row. The
  // current cell needs the grid's focus unless dghHighlightFocus is set, so without that option it
  // loses its highlight when the focus leaves.
  if (state.RowSelected) {
    background = palette.color(QPalette::Highlight);
    text = palette.color(QPalette::HighlightedText);
  } else if (state.Selected &&
             (state.Focused || (FGrid->OptionsEh() & TGridOptionEh::dghHighlightFocus))) {
    background = palette.color(QPalette::Highlight);
    text = palette.color(QPalette::HighlightedText);
  } else if (currentRow && (FGrid->OptionsEh() & TGridOptionEh::dghRowHighlight)) {
    background = palette.color(QPalette::Highlight).lighter(185);
  }
  // An ordinary cell leaves the colour invalid and is not filled, so what the view painted beneath
  // it stays visible.
  if (background.isValid()) painter->fillRect(option.rect, background);
  painter->setPen(text);
  const QString display = index.data(Qt::DisplayRole).toString();
  painter->drawText(option.rect.adjusted(2, 0, -2, 0),
                    int((column->Alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter),
                    display);
  // Comes last, so whatever it paints lies over the default background and text.
  FGrid->DrawColumnCell(painter, option.rect, index.column(), state);
}

QWidget *TGridCellDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                         const QModelIndex &index) const {
  TColumnEh *column = FGrid->ColumnBySection(index.column());
  if (!column) return nullptr;
  if (!column->PickList().isEmpty()) {
    auto *combo = new QComboBox(parent);
    combo->addItems(column->PickList());
    combo->setFrame(false);
    auto *delegate = const_cast<TGridCellDelegate *>(this);
    // The activated signal follows a user's choice only, not setCurrentIndex, so filling the combo
    // in setEditorData commits nothing.
    connect(combo, &QComboBox::activated, delegate, [delegate, combo] {
      Q_EMIT delegate->commitData(combo);
    });
    return combo;
  }
  if (column->DropDown().ListSource || column->EllipsisButton()) {
    auto *editor = new TGridDropDownEditor(FGrid, column, parent);
    auto *delegate = const_cast<TGridCellDelegate *>(this);
    connect(editor, &TGridDropDownEditor::Chosen, delegate, [delegate, editor] {
      Q_EMIT delegate->commitData(editor);
    });
    return editor;
  }
  auto *edit = new QLineEdit(parent);
  edit->setFrame(false);
  return edit;
}

void TGridCellDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const {
  const QString text = index.data(Qt::EditRole).toString();
  if (auto *combo = qobject_cast<QComboBox *>(editor)) {
    // A value outside the pick list gives -1: the combo shows no choice, and setModelData then
    // returns early and leaves the stored value alone.
    const int i = combo->findText(text);
    combo->setCurrentIndex(i);
  } else if (auto *dropDown = qobject_cast<TGridDropDownEditor *>(editor)) {
    dropDown->SetText(text);
  } else if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
    edit->setText(text);
  }
}

void TGridCellDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                     const QModelIndex &index) const {
  QString text;
  if (auto *combo = qobject_cast<QComboBox *>(editor)) {
    if (combo->currentIndex() < 0) return;
    text = combo->currentText();
  } else if (auto *dropDown = qobject_cast<TGridDropDownEditor *>(editor)) {
    text = dropDown->Text();
  } else if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
    // setText clears the modified flag, so an untouched editor writes nothing, while text put in
    // by code still goes through when it differs from the model's.
    if (!edit->isModified() && edit->text() == index.data(Qt::EditRole).toString()) return;
    text = edit->text();
  }
  model->setData(index, text, Qt::EditRole);
}

void TGridCellDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                             const QModelIndex &) const {
  editor->setGeometry(option.rect);
}
