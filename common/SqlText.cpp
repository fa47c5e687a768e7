#include "common/SqlText.h"

QString QuotedStr(const QString &Text) {
  QString quoted = Text;
  quoted.replace(QLatin1Char('\''), QLatin1String("''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString SqlToDate(const QDateTime &Value) {
  return QStringLiteral("to_date('%1','yyyy-mm-dd hh24:mi:ss')")
      .arg(Value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}
