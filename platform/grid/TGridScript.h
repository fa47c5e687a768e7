#pragma once

#include <QString>
#include <QStringList>

class QObject;
class TDBGridEh;

// What scripted runs do with a grid: read what it shows and click its titles as a user would.
namespace TGridScript {

// `target` is a grid or a widget holding one (a grid frame): the grid itself or its first
// grid child. nullptr when there is none.
TDBGridEh *FindGrid(QObject *target);

// The grid as shown, one text per line: the titles of the visible columns in display order
// (a multi-line title's lines joined by "|"), then each row in the grid's order, then each
// footer row; cells separated by tabs. A "sort:" line lists the sort marks, if any, as
// FIELD asc|desc in marking order.
QStringList Dump(const TDBGridEh *grid);

// Clicks the title of the first visible column whose field is `fieldName` (letter case
// ignored), with Ctrl held when `ctrl`, through the same mouse events a user sends.
// Throws Exception when there is no such column.
void ClickTitle(TDBGridEh *grid, const QString &fieldName, bool ctrl);

// Runs "title:FIELD" or "ctrl+title:FIELD" (the part after "GRID:" of a click command).
// Throws Exception for any other form.
void Click(TDBGridEh *grid, const QString &target);

}  // namespace TGridScript
