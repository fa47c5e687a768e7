#pragma once

#include <QDateTime>
#include <QString>

// The date-time format texts of the Oracle dialect the windows write ('yyyy-mm-dd
// hh24:mi:ss' and its relatives), for engines that have no to_date/to_char of their own.
// Elements, in any letter case: YYYY RRRR YY MM MON DD HH24 HH12 HH MI SS AM PM; other
// characters stand for themselves, "quoted" text is literal.
namespace OracleDateFormat {

// Reads text by the format as Oracle does: any punctuation in the text matches any
// separator of the format, numbers may be shorter than their element, and missing trailing
// elements take their lowest value. Returns an invalid QDateTime and sets error otherwise.
QDateTime Parse(const QString &text, const QString &format, QString *error);

QString Format(const QDateTime &value, const QString &format);

}  // namespace OracleDateFormat
