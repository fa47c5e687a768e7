/*
 * Turns numbers and date-times into display text. FormatFloatText counts the digit places in the
 * format, lets QString::number do the rounding, then trims, pads and groups the digits.
 * FormatDateTimeText walks the format one run of equal letters at a time. ValueToText chooses by
 * the stored type and passes an empty format to get the default text.
 */
#include "platform/db/FieldFormat.h"

#include <QRegularExpression>

#include <cmath>

namespace {

QString GroupThousands(const QString &digits) {
  QString out;
  const qsizetype n = digits.size();
  out.reserve(n + n / 3);
  for (qsizetype i = 0; i < n; ++i) {
    // A comma goes in where the digits left are a multiple of three: "1234567" gets one with 6
    // left and one with 3 left, giving "1,234,567".
    if (i > 0 && (n - i) % 3 == 0)
      out += QLatin1Char(',');
    out += digits[i];
  }
  return out;
}

}  // namespace

QString FormatFloatText(const QString &format, double value) {
  if (format.isEmpty()) {
    if (value == 0)
      return QStringLiteral("0");
    return QString::number(value, 'g', 15);
  }
  // Only the first section of "positive;negative;zero" formats is used.
  const QString section = format.section(QLatin1Char(';'), 0, 0);
  const qsizetype point = section.indexOf(QLatin1Char('.'));
  const QString intPart = point < 0 ? section : section.left(point);
  const QString fracPart = point < 0 ? QString() : section.mid(point + 1);
  const bool thousands = intPart.contains(QLatin1Char(','));
  const int minInt = static_cast<int>(intPart.count(QLatin1Char('0')));
  const int minFrac = static_cast<int>(fracPart.count(QLatin1Char('0')));
  const int maxFrac = minFrac + static_cast<int>(fracPart.count(QLatin1Char('#')));

  // Rounds the absolute value to the most places allowed; the sign is added last so that padding
  // and grouping see digits only. With "0.0##", 2.5 becomes "2.500" here and the loop below trims
  // it to "2.5".
  QString text = QString::number(std::fabs(value), 'f', maxFrac);
  qsizetype dot = text.indexOf(QLatin1Char('.'));
  QString whole = dot < 0 ? text : text.left(dot);
  QString frac = dot < 0 ? QString() : text.mid(dot + 1);
  while (frac.size() > minFrac && frac.endsWith(QLatin1Char('0')))
    frac.chop(1);
  // Without a "0" before the point a zero whole part disappears: 0.5 in "#.##" gives ".5".
  if (whole == QLatin1String("0") && minInt == 0)
    whole.clear();
  while (whole.size() < minInt)
    whole.prepend(QLatin1Char('0'));
  // Grouping follows the padding, so added zeros are grouped too: 12 in "0,000" gives "0,012".
  if (thousands)
    whole = GroupThousands(whole);
  QString result = whole;
  if (!frac.isEmpty())
    result += QLatin1Char('.') + frac;
  if (result.isEmpty())
    result = QStringLiteral("0");
  // The sign depends on the rounded text, not the value alone: -0.001 in "0.00" gives "0.00", not
  // "-0.00".
  const bool negative = value < 0 && result.contains(QRegularExpression(QStringLiteral("[1-9]")));
  return negative ? QLatin1Char('-') + result : result;
}

QString FormatDateTimeText(const QString &format, const QDateTime &value) {
  if (!value.isValid())
    return QString();
  if (format.isEmpty()) {
    // The whole time is compared, so half a second past midnight still shows a time part.
    if (value.time() == QTime(0, 0))
      return value.toString(QStringLiteral("yyyy-MM-dd"));
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  }
  const QDate d = value.date();
  const QTime t = value.time();
  QString out;
  bool afterHour = false;
  const qsizetype n = format.size();
  auto run = [&](qsizetype i) {
    const QChar c = format[i].toLower();
    qsizetype j = i;
    while (j < n && format[j].toLower() == c)
      ++j;
    return j - i;
  };
  auto two = [](int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
  for (qsizetype i = 0; i < n;) {
    const QChar c = format[i];
    const QChar lc = c.toLower();
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
      const qsizetype end = format.indexOf(c, i + 1);
      // A quote that is never closed takes the rest of the format as literal text.
      const qsizetype stop = end < 0 ? n : end;
      out += format.mid(i + 1, stop - i - 1);
      i = stop + 1;
      continue;
    }
    const qsizetype len = run(i);
    if (lc == QLatin1Char('y')) {
      out += len <= 2 ? two(d.year() % 100) : QString::number(d.year()).rightJustified(4, QLatin1Char('0'));
    } else if (lc == QLatin1Char('m')) {
      // In "yyyy-mm-dd hh:mm" the first "mm" is the month and the second the minutes. The flag
      // survives separators and other letters, and the first "m" run after the hour uses it up.
      const int v = afterHour ? t.minute() : d.month();
      out += len == 1 ? QString::number(v) : two(v);
      afterHour = false;
    } else if (lc == QLatin1Char('d')) {
      out += len == 1 ? QString::number(d.day()) : two(d.day());
    } else if (lc == QLatin1Char('h')) {
      out += len == 1 ? QString::number(t.hour()) : two(t.hour());
      afterHour = true;
      i += len;
      continue;
    } else if (lc == QLatin1Char('n')) {
      out += len == 1 ? QString::number(t.minute()) : two(t.minute());
    } else if (lc == QLatin1Char('s')) {
      out += len == 1 ? QString::number(t.second()) : two(t.second());
    } else if (lc == QLatin1Char('z')) {
      out += len >= 3 ? QString::number(t.msec()).rightJustified(3, QLatin1Char('0'))
                      : QString::number(t.msec());
    } else {
      out += format.mid(i, len);
      i += len;
      continue;
    }
    i += len;
  }
  return out;
}

QString ValueToText(const QVariant &value) {
  if (value.isNull())
    return QString();
  switch (value.typeId()) {
  case QMetaType::Double:
  case QMetaType::Float:
    return FormatFloatText(QString(), value.toDouble());
  case QMetaType::QDateTime:
    return FormatDateTimeText(QString(), value.toDateTime());
  case QMetaType::QDate:
    return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
  default:
    return value.toString();
  }
}
