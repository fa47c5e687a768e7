#include "platform/server/SqlDateTime.h"

#include <QTimeZone>

namespace SqlDateTime {

QString Format(const QDateTime &value) {
  return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

namespace {

template <typename Char>
bool ReadNumber(const Char *text, qsizetype length, qsizetype at, int digits, int &out) {
  if (at + digits > length) return false;
  int value = 0;
  for (int i = 0; i < digits; ++i) {
    const auto c = text[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + int(c - '0');
  }
  out = value;
  return true;
}

template <typename Char>
QDateTime ParseChars(const Char *text, qsizetype length) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!ReadNumber(text, length, 0, 4, year) || length < 10 || text[4] != '-' ||
      !ReadNumber(text, length, 5, 2, month) || text[7] != '-' ||
      !ReadNumber(text, length, 8, 2, day))
    return {};
  if (length > 10) {
    if ((text[10] != ' ' && text[10] != 'T') || !ReadNumber(text, length, 11, 2, hour) ||
        length < 16 || text[13] != ':' || !ReadNumber(text, length, 14, 2, minute))
      return {};
    if (length > 16 && text[16] == ':' && !ReadNumber(text, length, 17, 2, second))
      return {};
  }
  const QDate date(year, month, day);
  const QTime time(hour, minute, second);
  if (!date.isValid() || !time.isValid()) return {};
  // The system zone's rules held in memory: building a Qt::LocalTime value asks the C
  // library, which looks at the zone file again for every value of a result.
  static const QTimeZone zone = QTimeZone::systemTimeZone();
  return zone.isValid() ? QDateTime(date, time, zone) : QDateTime(date, time);
}

}  // namespace

QDateTime Parse(QStringView text) { return ParseChars(text.utf16(), text.size()); }

QDateTime Parse(const char *text, qsizetype length) { return ParseChars(text, length); }

}  // namespace SqlDateTime
