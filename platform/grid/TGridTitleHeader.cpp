/*
 * Paints the grid's titles and turns header clicks into TitleClicked with the modifiers of the
 * press. The press handler stores the modifiers, and the base class later emits sectionClicked,
 * which the constructor forwards with them. Captions, sort marks and line counts are read from the
 * grid's columns at each use, so TitlesChanged must be called after they change.
 */
#include "platform/grid/TGridTitleHeader.h"

#include "platform/grid/TColumnEh.h"
#include "platform/grid/TDBGridEh.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionHeader>

TGridTitleHeader::TGridTitleHeader(TDBGridEh *grid) : QHeaderView(Qt::Horizontal, grid), FGrid(grid) {
  setSectionsClickable(true);
  setSectionsMovable(true);
  setHighlightSections(false);
  setSortIndicatorShown(false);
  setDefaultAlignment(Qt::AlignCenter);
  setMinimumSectionSize(0);
  // sectionClicked carries no modifiers, so the stored ones are added here.
  connect(this, &QHeaderView::sectionClicked, this,
          [this](int section) { Q_EMIT TitleClicked(section, FPressModifiers); });
}

// The visible title with the most lines sets the height, with at least one line: 3 lines at a font
// height of 16 give 3 * 16 + 6 = 54.
QSize TGridTitleHeader::sizeHint() const {
  QSize size = QHeaderView::sizeHint();
  int lines = 1;
  for (int i = 0; i < FGrid->ColumnCount(); ++i) {
    const TColumnEh *column = FGrid->Column(i);
    if (column->Visible()) lines = std::max(lines, int(column->TitleLines().size()));
  }
  size.setHeight(lines * fontMetrics().height() + 6);
  return size;
}

void TGridTitleHeader::TitlesChanged() {
  // A new line count needs a new layout; new text of the same height needs only the repaint below.
  updateGeometry();
  viewport()->update();
}

void TGridTitleHeader::mousePressEvent(QMouseEvent *event) {
  // Stored before the base class handles the press. Letting go of Ctrl before the mouse button
  // still counts as Ctrl+click.
  FPressModifiers = event->modifiers();
  QHeaderView::mousePressEvent(event);
}

void TGridTitleHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const {
  const TColumnEh *column = FGrid->ColumnBySection(logicalIndex);
  QStyleOptionHeader option;
  initStyleOption(&option);
  option.rect = rect;
  option.section = logicalIndex;
  option.state |= QStyle::State_Raised;
  if (column && column->TitleButton() && isEnabled()) option.state |= QStyle::State_Enabled;
  style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
  // A section without a column gets its frame and nothing else.
  if (!column) return;

  QRect textRect = rect.adjusted(3, 1, -3, -1);
  if (column->SortMarker() != TSortMarker::smNone) {
    // The mark takes the right end of the title; the caption keeps the rest.
    const int markWidth = column->SortIndex() > 0 && FGrid->SortMarkedCount() > 1 ? 18 : 10;
    // The mark is 10 wide for the arrow, plus 8 for a number. With a right edge of 97 and a width
    // of 18 it spans 80 to 97, and the caption ends at 79.
    const QRect markRect(textRect.right() - markWidth + 1, textRect.top(), markWidth, textRect.height());
    textRect.setRight(markRect.left() - 1);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(palette().color(QPalette::ButtonText));
    const QPointF c(markRect.left() + 5, markRect.center().y() + 0.5);
    QPainterPath arrow;
    // y grows downward, so the ascending arrow has its base at +2 and its tip at -3.
    if (column->SortMarker() == TSortMarker::smAscending) {
      arrow.moveTo(c.x() - 4, c.y() + 2);
      arrow.lineTo(c.x() + 4, c.y() + 2);
      arrow.lineTo(c.x(), c.y() - 3);
    } else {
      arrow.moveTo(c.x() - 4, c.y() - 2);
      arrow.lineTo(c.x() + 4, c.y() - 2);
      arrow.lineTo(c.x(), c.y() + 3);
    }
    arrow.closeSubpath();
    painter->drawPath(arrow);
    if (markWidth > 10) {
      QFont small = painter->font();
      // The floor of 5 keeps the number legible and also covers fonts sized in pixels, whose point
      // size is -1.
      small.setPointSizeF(std::max(5.0, small.pointSizeF() * 0.75));
      painter->setFont(small);
      painter->setPen(palette().color(QPalette::ButtonText));
      painter->drawText(QRect(markRect.left() + 10, markRect.top(), 8, markRect.height()),
                        Qt::AlignLeft | Qt::AlignVCenter, QString::number(column->SortIndex()));
    }
    painter->restore();
  }
  painter->save();
  // Keeps a long caption from running over the sort mark or the neighbouring title.
  painter->setClipRect(textRect);
  painter->setPen(palette().color(QPalette::ButtonText));
  const QStringList lines = column->TitleLines();
  const int lineHeight = fontMetrics().height();
  // Centres the lines as a block: 2 lines of 16 in a height of 40 start 4 below the top. A block
  // taller than the section starts above it and is clipped at both ends.
  int y = textRect.top() + (textRect.height() - int(lines.size()) * lineHeight) / 2;
  const Qt::Alignment horizontal = column->TitleAlignment() & Qt::AlignHorizontal_Mask;
  for (const QString &line : lines) {
    painter->drawText(QRect(textRect.left(), y, textRect.width(), lineHeight),
                      int(horizontal | Qt::AlignVCenter), line);
    y += lineHeight;
  }
  painter->restore();
}
