#pragma once

#include <QColor>
#include <QWidget>

class TDBGridEh;

// The footer rows under the data rows. Cells line up with the columns as they scroll and
// resize; the texts come from the grid.
class TGridFooterBar : public QWidget {
  Q_OBJECT

public:
  explicit TGridFooterBar(TDBGridEh *grid);

  int RowHeight() const;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  TDBGridEh *FGrid;
};
