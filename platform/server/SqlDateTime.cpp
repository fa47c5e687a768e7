#include "platform/server/SqlDateTime.h"

#include <QTimeZone>

#include <limits>

namespace SqlDateTime {

char *FormatTo(char *out, const QDateTime &value) {
  const QDate d = value.date();
  const QTime t = value.time();
  const auto digits = [&out](int v, int width) {
    for (int i = width - 1; i >= 0; --i, v /= 10) out[i] = char('0' + v % 10);
    out += width;
  };
  digits(d.year(), 4);
  *out++ = '-';
  digits(d.month(), 2);
  *out++ = '-';
  digits(d.day(), 2);
  *out++ = ' ';
  digits(t.hour(), 2);
  *out++ = ':';
  digits(t.minute(), 2);
  *out++ = ':';
  digits(t.second(), 2);
  return out;
}

QString Format(const QDateTime &value) {
  if (!value.isValid()) return {};
  char text[20];
  return QString::fromLatin1(text, FormatTo(text, value) - text);
}

namespace {

// A local wall-clock time, built cheaply: a Qt::LocalTime value asks the C library, which
// looks at the zone file again for every value of a result (microseconds each). The value
// carries the local zone's offset for its day instead; only on a day whose offset changes
// (daylight saving) does it take the zone's own rules.
QDateTime LocalDateTime(const QDate &date, const QTime &time) {
  static const QTimeZone zone = QTimeZone::systemTimeZone();
  if (!zone.isValid()) return QDateTime(date, time);
  struct TDayOffset {
    qint64 Day = std::numeric_limits<qint64>::min();
    int Offset = 0;
    bool Changes = false;
  };
  // Days of about three years, so a result spread over a year in any order asks the zone
  // once per day, not once per value (each ask takes microseconds).
  thread_local TDayOffset cache[1024];
  TDayOffset &entry = cache[size_t(date.toJulianDay()) % 1024];
  if (entry.Day != date.toJulianDay()) {
    const QDateTime start(date, QTime(0, 0), Qt::UTC);
    const int atStart = zone.offsetFromUtc(start.addSecs(-14 * 3600));
    const int atEnd = zone.offsetFromUtc(start.addSecs(38 * 3600));
    entry = {date.toJulianDay(), atStart, atStart != atEnd};
  }
  if (entry.Changes) return QDateTime(date, time, zone);
  return QDateTime(date, time, Qt::OffsetFromUTC, entry.Offset);
}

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
  return Local(QDate(year, month, day), QTime(hour, minute, second));
}

}  // namespace

QDateTime Local(const QDate &date, const QTime &time) {
  if (!date.isValid() || !time.isValid()) return {};
  return LocalDateTime(date, time);
}

QDateTime Parse(QStringView text) { return ParseChars(text.utf16(), text.size()); }

QDateTime Parse(const char *text, qsizetype length) { return ParseChars(text, length); }

}  // namespace SqlDateTime
