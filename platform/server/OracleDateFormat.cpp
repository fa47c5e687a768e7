#include "platform/server/OracleDateFormat.h"

#include <array>

namespace OracleDateFormat {

namespace {

enum class TElement { Literal, Year4, Year2, Month, MonthName, Day, Hour24, Hour12, Minute, Second, Meridian };

struct TToken {
  TElement Element = TElement::Literal;
  QString Text;  // for Literal
};

const std::array<const char *, 12> kMonthNames = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                  "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

std::vector<TToken> Tokenize(const QString &format) {
  struct TName {
    const char *Name;
    TElement Element;
  };
  // Longest names first, so HH24 wins over HH.
  static const TName names[] = {
      {"YYYY", TElement::Year4}, {"RRRR", TElement::Year4}, {"HH24", TElement::Hour24},
      {"HH12", TElement::Hour12}, {"MON", TElement::MonthName}, {"YY", TElement::Year2},
      {"MM", TElement::Month},   {"DD", TElement::Day},     {"HH", TElement::Hour12},
      {"MI", TElement::Minute},  {"SS", TElement::Second},  {"AM", TElement::Meridian},
      {"PM", TElement::Meridian}};
  std::vector<TToken> tokens;
  qsizetype i = 0;
  while (i < format.size()) {
    if (format[i] == QLatin1Char('"')) {
      const qsizetype end = format.indexOf(QLatin1Char('"'), i + 1);
      const qsizetype stop = end < 0 ? format.size() : end;
      tokens.push_back({TElement::Literal, format.mid(i + 1, stop - i - 1)});
      i = stop + 1;
      continue;
    }
    bool matched = false;
    for (const auto &name : names) {
      const QLatin1StringView n(name.Name);
      if (QStringView(format).mid(i).startsWith(n, Qt::CaseInsensitive)) {
        tokens.push_back({name.Element, {}});
        i += n.size();
        matched = true;
        break;
      }
    }
    if (!matched) {
      tokens.push_back({TElement::Literal, QString(format[i])});
      ++i;
    }
  }
  return tokens;
}

int Width(TElement e) { return e == TElement::Year4 ? 4 : 2; }

}  // namespace

QDateTime Parse(const QString &text, const QString &format, QString *error) {
  const auto fail = [&] {
    if (error)
      *error = QStringLiteral("to_date: 日期 '%1' 与格式 '%2' 不符").arg(text, format);
    return QDateTime();
  };
  int year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  bool pm = false, twelveHour = false;
  qsizetype at = 0;
  const qsizetype n = text.size();
  const auto skipSpaces = [&] {
    while (at < n && text[at].isSpace()) ++at;
  };
  for (const TToken &token : Tokenize(format)) {
    if (at >= n) break;  // missing trailing elements keep their lowest value
    if (token.Element == TElement::Literal) {
      for (const QChar c : token.Text) {
        if (at >= n) break;
        if (c.isSpace()) {
          skipSpaces();
        } else if (text[at] == c || (!c.isLetterOrNumber() && !text[at].isLetterOrNumber() &&
                                     !text[at].isSpace())) {
          ++at;
        } else if (!c.isLetterOrNumber() && text[at].isSpace()) {
          skipSpaces();
          if (at < n && !text[at].isLetterOrNumber()) ++at;
        } else {
          return fail();
        }
      }
      continue;
    }
    skipSpaces();
    if (token.Element == TElement::MonthName) {
      const QString word = text.mid(at, 3).toUpper();
      int found = 0;
      for (int m = 0; m < 12; ++m)
        if (word == QLatin1StringView(kMonthNames[size_t(m)])) found = m + 1;
      if (!found) return fail();
      month = found;
      at += 3;
      continue;
    }
    if (token.Element == TElement::Meridian) {
      const QString word = text.mid(at, 2).toUpper();
      if (word != QLatin1StringView("AM") && word != QLatin1StringView("PM")) return fail();
      pm = word == QLatin1StringView("PM");
      at += 2;
      continue;
    }
    int value = 0, digits = 0;
    while (at < n && digits < Width(token.Element) && text[at].isDigit()) {
      value = value * 10 + text[at].digitValue();
      ++at;
      ++digits;
    }
    if (digits == 0) return fail();
    switch (token.Element) {
      case TElement::Year4: year = value; break;
      case TElement::Year2: year = 2000 + value; break;
      case TElement::Month: month = value; break;
      case TElement::Day: day = value; break;
      case TElement::Hour24: hour = value; break;
      case TElement::Hour12: hour = value; twelveHour = true; break;
      case TElement::Minute: minute = value; break;
      case TElement::Second: second = value; break;
      default: break;
    }
  }
  skipSpaces();
  if (at < n) return fail();
  if (twelveHour) {
    if (hour < 1 || hour > 12) return fail();
    hour = hour % 12 + (pm ? 12 : 0);
  }
  const QDate date(year, month, day);
  const QTime time(hour, minute, second);
  if (!date.isValid() || !time.isValid()) return fail();
  return QDateTime(date, time);
}

QString Format(const QDateTime &value, const QString &format) {
  const QDate d = value.date();
  const QTime t = value.time();
  const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  QString out;
  for (const TToken &token : Tokenize(format)) {
    switch (token.Element) {
      case TElement::Literal: out += token.Text; break;
      case TElement::Year4: out += QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0')); break;
      case TElement::Year2: out += two(d.year() % 100); break;
      case TElement::Month: out += two(d.month()); break;
      case TElement::MonthName: out += QLatin1StringView(kMonthNames[size_t(d.month() - 1)]); break;
      case TElement::Day: out += two(d.day()); break;
      case TElement::Hour24: out += two(t.hour()); break;
      case TElement::Hour12: out += two(t.hour() % 12 == 0 ? 12 : t.hour() % 12); break;
      case TElement::Minute: out += two(t.minute()); break;
      case TElement::Second: out += two(t.second()); break;
      case TElement::Meridian: out += t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"); break;
    }
  }
  return out;
}

}  // namespace OracleDateFormat
