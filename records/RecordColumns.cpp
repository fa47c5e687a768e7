/*
 * Turns a table of column definitions into grid columns, in table order; a column with footer text
 * gets two footers, the centred text first and the right-aligned sum second.
 */
#include "records/RecordColumns.h"

#include "platform/grid/TDBGridEh.h"

#include <QString>

void AddRecordColumns(TDBGridEh *grid, std::span<const TRecordColumn> columns) {
  for (const TRecordColumn &c : columns) {
    TColumnEh *column = grid->AddColumn(QString::fromLatin1(c.Field), QString::fromUtf8(c.Title), c.Width, c.Visible);
    column->SetReadOnly(c.ReadOnly);
    column->SetAlignment(c.Alignment);
    if (!c.FooterText) continue;
    column->AddFooter(TFooterValueType::fvtStaticText, QString::fromUtf8(c.FooterText), Qt::AlignCenter);
    column->AddFooter(TFooterValueType::fvtSum, QString(), Qt::AlignRight);
  }
}
