/*
 * Builds SQL string literals: it's becomes 'it''s', empty text becomes ''.
 */
#include "common/SqlText.h"

QString QuotedStr(const QString &Text) {
  QString quoted = Text;
  quoted.replace(QLatin1Char('\''), QLatin1String("''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
