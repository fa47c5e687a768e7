#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

// Display formats in the toolkit's notation, so that the windows' format texts carry over.
//   numbers: "0" digit, "#" optional digit, "." decimal point, "," thousands, e.g. "#,##0.00";
//            an empty format gives the shortest text with up to 15 significant digits.
//   dates:   yyyy yy m mm d dd h hh n nn s ss z zzz, "m"/"mm" after an hour meaning minutes,
//            text in quotes taken literally; an empty format gives "yyyy-mm-dd hh:nn:ss"
//            ("yyyy-mm-dd" when the time is midnight).
QString FormatFloatText(const QString &format, double value);
QString FormatDateTimeText(const QString &format, const QDateTime &value);

// Text of a stored value the way a field's AsString gives it: floats in the shortest form,
// date-times as "yyyy-MM-dd HH:mm:ss" (the date alone at midnight), NULL as "".
QString ValueToText(const QVariant &value);
