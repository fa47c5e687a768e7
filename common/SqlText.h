#pragma once

#include <QDateTime>
#include <QString>

// Pieces of the SQL text the windows build by concatenation.

// Text as an SQL string literal: between single quotes, inner quotes doubled, so nothing in
// it can end the literal.
QString QuotedStr(const QString &Text);

// A date-time as the server reads it: to_date('yyyy-mm-dd hh:nn:ss','yyyy-mm-dd hh24:mi:ss').
QString SqlToDate(const QDateTime &Value);
