#pragma once

#include <QDateTime>
#include <QString>

// The one text form date-times take on the way to and from an engine:
// 'YYYY-MM-DD HH:MM:SS', which sorts and compares as text in SQLite.
namespace SqlDateTime {

QString Format(const QDateTime &value);
// Writes the 19 characters of that form at out and returns the end.
char *FormatTo(char *out, const QDateTime &value);

// Reads 'YYYY-MM-DD', 'YYYY-MM-DD HH:MM:SS' or the ISO form with 'T'; a fraction or zone
// suffix an engine may add is ignored. An invalid QDateTime when the text is none of these.
// The result is that wall-clock time in the local zone; it carries the zone's offset for
// its day (Qt::OffsetFromUTC), so it equals, sorts and prints like the Qt::LocalTime value.
QDateTime Parse(QStringView text);
QDateTime Parse(const char *text, qsizetype length);

// That wall-clock time in the local zone, as Parse gives it; invalid when either part is.
QDateTime Local(const QDate &date, const QTime &time);

}  // namespace SqlDateTime
