#pragma once

#include <QString>

#include <functional>

// A statement the database refused, told in the operator's words: what was refused on the
// first line, the server's own words on the second. The refusals an operator meets often
// are told so: a key that exists already ("班车牌号"粤A12345"已存在"), a value that is not a
// date-time, a table the database lacks. Any other refusal keeps the server's words alone.
namespace ServerRefusal {

// The value a column has in the row being written, when one is; for the key of a refused
// duplicate (SQLite names the column, not the value).
using TValueOf = std::function<QString(const QString &column)>;

// SQLite: the extended result code and the message.
QString FromSqlite(int extendedCode, const QString &serverWords, const TValueOf &valueOf = {});
// PostgreSQL: the SQLSTATE, the primary message and the detail (either may be empty).
QString FromPostgres(const QString &sqlState, const QString &primary, const QString &detail);

// The first lines alone, for a refusal raised by our own SQL functions and triggers.
QString NotDateTime(const QString &value);

// How the windows name a column of the server tables ("班车牌号" for TRUCK_NUMBER); the
// column's own name for one they do not show.
QString ColumnCaption(const QString &column);

}  // namespace ServerRefusal
