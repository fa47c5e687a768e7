/*
 * Lets a script read a grid as text and operate its titles. FindGrid resolves the target, Dump
 * turns the displayed contents into lines, and Click parses a command and passes the field to
 * ClickTitle. ClickTitle sends real mouse events to the header, so sorting or other reactions run
 * through the same handlers as for a user.
 */
#include "platform/grid/TGridScript.h"

#include "platform/base/Exception.h"
#include "platform/grid/TDBGridEh.h"
#include "platform/grid/TGridDataModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>

namespace TGridScript {

TDBGridEh *FindGrid(QObject *target) {
  if (!target) return nullptr;
  // A target that is itself a grid wins over any grid nested in it; the child search below is
  // recursive.
  if (auto *grid = qobject_cast<TDBGridEh *>(target)) return grid;
  return target->findChild<TDBGridEh *>();
}

QStringList Dump(const TDBGridEh *grid) {
  QStringList lines;
  // Collected once, so titles, rows and footers share the same columns and their tab positions
  // match.
  std::vector<const TColumnEh *> columns;
  QStringList titles;
  for (int i = 0; i < grid->ColumnCount(); ++i) {
    const TColumnEh *column = grid->Column(i);
    if (!column->Visible()) continue;
    columns.push_back(column);
    titles << column->TitleLines().join(QLatin1Char('|'));
  }
  lines << titles.join(QLatin1Char('\t'));
  for (int row = 0; row < grid->RowCount(); ++row) {
    QStringList cells;
    for (const TColumnEh *column : columns) cells << grid->DisplayText(row, column);
    lines << cells.join(QLatin1Char('\t'));
  }
  for (int f = 0; f < grid->FooterRowCount(); ++f) {
    QStringList cells;
    for (const TColumnEh *column : columns) cells << grid->FooterText(column, f);
    lines << cells.join(QLatin1Char('\t'));
  }
  if (grid->SortMarkedCount() > 0) {
    QStringList marks;
    for (int i = 0; i < grid->SortMarkedCount(); ++i) {
      const TColumnEh *column = grid->SortMarkedColumn(i);
      marks << column->FieldName() +
                   (column->SortMarker() == TSortMarker::smDescending ? QStringLiteral(" desc")
                                                                       : QStringLiteral(" asc"));
    }
    lines << QStringLiteral("sort: ") + marks.join(QStringLiteral(", "));
  }
  return lines;
}

void ClickTitle(TDBGridEh *grid, const QString &fieldName, bool ctrl) {
  TColumnEh *column = nullptr;
  for (int i = 0; i < grid->ColumnCount() && !column; ++i)
    if (grid->Column(i)->Visible() &&
        grid->Column(i)->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
      column = grid->Column(i);
  // Hidden columns were passed over in the search, so naming one ends here as well.
  if (!column) throw Exception(QStringLiteral("表格没有显示的列：") + fieldName);
  QHeaderView *header = grid->horizontalHeader();
  // Without rows there is no valid index to scroll to. The max turns a negative current row into
  // row 0.
  if (grid->RowCount() > 0)
    grid->scrollTo(grid->model()->index(std::max(grid->CurrentRow(), 0), column->Section()));
  int x = header->sectionViewportPosition(column->Section());
  const int width = header->sectionSize(column->Section());
  if (x < 0 || x + width > header->viewport()->width()) {
    // Scrolled off: bring the column's left edge into view first.
    grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->value() + x);
    // Scrolling moved the section, so the position measured before it no longer holds.
    x = header->sectionViewportPosition(column->Section());
  }
  // Aims at the middle of the section but stays inside the viewport. With x = 0, a width of 2000
  // and a viewport of 600, the offset is min(1000, 599) = 599; the inner max keeps it at least 1.
  const QPointF point(x + std::min(width / 2, std::max(header->viewport()->width() - x - 1, 1)),
                      header->viewport()->height() / 2);
  const Qt::KeyboardModifiers modifiers = ctrl ? Qt::ControlModifier : Qt::NoModifier;
  QWidget *viewport = header->viewport();
  const QPointF global = viewport->mapToGlobal(point);
  // Press and release hit the same point, which the header takes as a click. The modifiers matter
  // on the press, because TGridTitleHeader records them there. sendEvent delivers at once, so
  // directly connected handlers have run when this function returns.
  QMouseEvent press(QEvent::MouseButtonPress, point, global, Qt::LeftButton, Qt::LeftButton, modifiers);
  QApplication::sendEvent(viewport, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, point, global, Qt::LeftButton, Qt::NoButton, modifiers);
  QApplication::sendEvent(viewport, &release);
}

// The prefixes are cut in order, 5 characters for "ctrl+" and 6 for "title:". "ctrl+title:CODE"
// thus clicks CODE with Ctrl held, while a bare "title:" has no field and throws.
void Click(TDBGridEh *grid, const QString &target) {
  QString rest = target;
  bool ctrl = false;
  if (rest.startsWith(QStringLiteral("ctrl+"), Qt::CaseInsensitive)) {
    ctrl = true;
    rest = rest.mid(5);
  }
  if (!rest.startsWith(QStringLiteral("title:"), Qt::CaseInsensitive) || rest.size() <= 6)
    throw Exception(QStringLiteral("表格点击格式应为 title:字段 或 ctrl+title:字段：") + target);
  ClickTitle(grid, rest.mid(6), ctrl);
}

}  // namespace TGridScript
