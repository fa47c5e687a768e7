#pragma once

#include "platform/grid/TColumnEh.h"

#include <QWidget>

class QFrame;
class QLineEdit;
class QToolButton;
class TDBGridEh;

// The cell editor of a column with a drop-down list: the text can be typed, or chosen from
// a grid over the list source (its own columns) that opens with the ellipsis button, F4 or
// Alt+Down. Choosing a row puts the row's key field into the text and commits it.
class TGridDropDownEditor : public QWidget {
  Q_OBJECT

public:
  TGridDropDownEditor(TDBGridEh *grid, TColumnEh *column, QWidget *parent);

  QString Text() const;
  void SetText(const QString &text);
  QLineEdit *LineEdit() const { return FEdit; }
  QToolButton *EllipsisButton() const { return FButton; }

  void OpenList();
  bool ListOpen() const;
  TDBGridEh *ListGrid() const { return FListGrid; }
  // Takes the list row `row` (a position in the list's order) as the choice.
  void ChooseRow(int row);

Q_SIGNALS:
  void Chosen();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void EllipsisClicked();

  TDBGridEh *FGrid;
  TColumnEh *FColumn;
  QLineEdit *FEdit;
  QToolButton *FButton = nullptr;
  QFrame *FPopup = nullptr;
  TDBGridEh *FListGrid = nullptr;
};
