#pragma once

#include <QHeaderView>

class TDBGridEh;

// The indicator column left of the rows: a triangle at the current record, "I" while it is
// edited, "*" while it is inserted.
class TGridIndicator : public QHeaderView {
  Q_OBJECT

public:
  explicit TGridIndicator(TDBGridEh *grid);

protected:
  void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
  TDBGridEh *FGrid;
};
