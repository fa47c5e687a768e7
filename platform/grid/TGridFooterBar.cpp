/*
 * Paints the footer strip straight from the grid's state: each paint takes the column positions
 * from the horizontal header and the texts from the grid. Nothing is cached between paints, so the
 * strip has to be repainted whenever the columns move or a text changes.
 */
#include "platform/grid/TGridFooterBar.h"

#include "platform/grid/TColumnEh.h"
#include "platform/grid/TDBGridEh.h"
#include "platform/grid/TGridTitleHeader.h"

#include <QPainter>

TGridFooterBar::TGridFooterBar(TDBGridEh *grid) : QWidget(grid), FGrid(grid) {
  // Qt no longer erases the background with this set, so paintEvent must fill the whole rectangle
  // before drawing.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

int TGridFooterBar::RowHeight() const { return fontMetrics().height() + 4; }

void TGridFooterBar::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), FGrid->FooterColor());
  const QHeaderView *header = FGrid->horizontalHeader();
  const int left = FGrid->FooterLeftOffset();
  const int rowHeight = RowHeight();
  const QColor lines = palette().color(QPalette::Mid);
  for (int row = 0; row < FGrid->FooterRowCount(); ++row) {
    const int top = row * rowHeight;
    painter.setPen(lines);
    painter.drawLine(0, top + rowHeight - 1, width(), top + rowHeight - 1);
    for (int visual = 0; visual < header->count(); ++visual) {
      const int section = header->logicalIndex(visual);
      if (header->isSectionHidden(section)) continue;
      const TColumnEh *column = FGrid->ColumnBySection(section);
      const int x = left + header->sectionViewportPosition(section);
      const int w = header->sectionSize(section);
      // Columns scrolled wholly out of sight cost no text lookup.
      if (x + w < 0 || x > width()) continue;
      const QRect cell(x, top, w, rowHeight);
      painter.setPen(lines);
      painter.drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());
      // The border is drawn before this test, so a column with fewer footers still gets its cell
      // edge.
      if (!column || row >= column->FooterCount()) continue;
      const QString text = FGrid->FooterText(column, row);
      if (text.isEmpty()) continue;
      painter.setPen(palette().color(QPalette::WindowText));
      painter.drawText(cell.adjusted(2, 0, -3, 0),
                       int((column->Footer(row).Alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter),
                       text);
    }
  }
}
