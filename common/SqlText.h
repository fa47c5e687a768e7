#pragma once

#include <QString>

// Pieces of the SQL text the windows build by concatenation.

// Text as an SQL string literal: between single quotes, inner quotes doubled, so nothing in
// it can end the literal.
QString QuotedStr(const QString &Text);
