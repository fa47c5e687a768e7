/*
 * Draws each row's header section in the widget style, then adds a marker on the grid's current
 * row alone. The marker follows the data source's state as read during the paint, so a state
 * change shows only after a repaint.
 */
#include "platform/grid/TGridIndicator.h"

#include "platform/db/TClientDataSet.h"
#include "platform/db/TDataSource.h"
#include "platform/grid/TDBGridEh.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionHeader>

TGridIndicator::TGridIndicator(TDBGridEh *grid) : QHeaderView(Qt::Vertical, grid), FGrid(grid) {
  setSectionsClickable(false);
  setHighlightSections(false);
}

void TGridIndicator::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const {
  QStyleOptionHeader option;
  initStyleOption(&option);
  option.rect = rect;
  option.section = logicalIndex;
  style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
  if (logicalIndex != FGrid->CurrentRow()) return;
  const TDataSource *source = FGrid->DataSource();
  // A grid with no source counts as inactive and so gets the triangle, like every state but edit
  // and insert.
  const TDataSetState state = source ? source->State() : dsInactive;
  painter->save();
  painter->setPen(palette().color(QPalette::ButtonText));
  if (state == dsEdit || state == dsInsert) {
    painter->drawText(rect, Qt::AlignCenter, state == dsEdit ? QStringLiteral("I") : QStringLiteral("*"));
  } else {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(palette().color(QPalette::ButtonText));
    const QPointF c = QRectF(rect).center();
    QPainterPath arrow;
    // Points right, 5 wide and 8 high: a centre of (10, 10) gives corners (7.5, 6), (12.5, 10) and
    // (7.5, 14).
    arrow.moveTo(c.x() - 2.5, c.y() - 4);
    arrow.lineTo(c.x() + 2.5, c.y());
    arrow.lineTo(c.x() - 2.5, c.y() + 4);
    arrow.closeSubpath();
    painter->drawPath(arrow);
  }
  painter->restore();
}
