#include "platform/server/MaskDatabasePassword.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace {

const QString kMask = QStringLiteral("***");

// "password", "sslpassword", percent-encoded or not, in any letter case.
bool IsPasswordKey(const QString &key) {
  return QUrl::fromPercentEncoding(key.trimmed().toUtf8()).endsWith(QLatin1StringView("password"), Qt::CaseInsensitive);
}

// The query of a URL, from after its "?": a password's value runs to the next "&" that starts
// another name=value, so a raw "&" inside it is not shown as a parameter of its own.
QString MaskQuery(const QString &query) {
  static const QRegularExpression nextParameter(QStringLiteral("&(?=[A-Za-z0-9_%.-]*=)"));
  QString result;
  qsizetype at = 0;
  while (at <= query.size()) {
    qsizetype end = query.indexOf(QLatin1Char('&'), at);
    const qsizetype equals = query.indexOf(QLatin1Char('='), at);
    const bool hasValue = equals >= 0 && (end < 0 || equals < end);
    if (hasValue && IsPasswordKey(query.mid(at, equals - at))) {
      const QRegularExpressionMatch next = nextParameter.match(query, equals + 1);
      end = next.hasMatch() ? next.capturedStart() : -1;
      result += query.mid(at, equals + 1 - at) + kMask;
    } else {
      result += end < 0 ? query.mid(at) : query.mid(at, end - at);
    }
    if (end < 0) break;
    result += QLatin1Char('&');
    at = end + 1;
  }
  return result;
}

QString MaskUrl(const QString &address, qsizetype authorityStart) {
  // The userinfo ends at the last "@" before the query; a password holding a raw "?" or "#"
  // puts the query start inside it, so then the first "@" of the rest ends it.
  static const QRegularExpression queryStart(QStringLiteral("[?#]"));
  qsizetype query = address.indexOf(queryStart, authorityStart);
  qsizetype at = address.lastIndexOf(QLatin1Char('@'), query < 0 ? -1 : query - 1);
  if (at < authorityStart) at = address.indexOf(QLatin1Char('@'), authorityStart);
  QString result = address.left(authorityStart);
  qsizetype rest = authorityStart;
  if (at >= authorityStart) {
    const QString userInfo = address.mid(authorityStart, at - authorityStart);
    const qsizetype colon = userInfo.indexOf(QLatin1Char(':'));
    result += colon < 0 ? userInfo : userInfo.left(colon + 1) + kMask;
    result += QLatin1Char('@');
    rest = at + 1;
    query = address.indexOf(QLatin1Char('?'), rest);
  } else {
    query = address.indexOf(QLatin1Char('?'), rest);
  }
  if (query < 0) return result + address.mid(rest);
  return result + address.mid(rest, query + 1 - rest) + MaskQuery(address.mid(query + 1));
}

// libpq's "keyword = value ..." form: values unquoted up to a blank, or in single quotes,
// a backslash escaping the next character in both.
QString MaskKeyValues(const QString &address) {
  QString result;
  qsizetype i = 0;
  const qsizetype n = address.size();
  auto skipBlanks = [&] {
    while (i < n && address[i].isSpace()) result += address[i++];
  };
  while (true) {
    skipBlanks();
    if (i >= n) return result;
    const qsizetype keyStart = i;
    while (i < n && address[i] != QLatin1Char('=') && !address[i].isSpace()) ++i;
    const QString key = address.mid(keyStart, i - keyStart);
    result += key;
    skipBlanks();
    if (i >= n || address[i] != QLatin1Char('=')) {
      // Not a connection string after all: shown, unless a password may follow.
      const QString rest = address.mid(i);
      return rest.contains(QLatin1StringView("password"), Qt::CaseInsensitive) ? result + kMask : result + rest;
    }
    result += address[i++];
    skipBlanks();
    const qsizetype valueStart = i;
    if (i < n && address[i] == QLatin1Char('\'')) {
      ++i;
      while (i < n && address[i] != QLatin1Char('\'')) i += address[i] == QLatin1Char('\\') ? 2 : 1;
      i = std::min(n, i + 1);
    } else {
      while (i < n && !address[i].isSpace()) i += address[i] == QLatin1Char('\\') ? 2 : 1;
      i = std::min(n, i);
    }
    result += IsPasswordKey(key) ? kMask : address.mid(valueStart, i - valueStart);
  }
}

}  // namespace

QString MaskDatabasePassword(const QString &address) {
  // A file's path carries no login.
  if (address.trimmed().startsWith(QLatin1StringView("sqlite:"), Qt::CaseInsensitive)) return address;
  static const QRegularExpression scheme(QStringLiteral("^\\s*[A-Za-z][A-Za-z0-9+.-]*://"));
  const QRegularExpressionMatch url = scheme.match(address);
  if (url.hasMatch()) return MaskUrl(address, url.capturedEnd());
  static const QRegularExpression keyValue(QStringLiteral("^\\s*[A-Za-z_]+\\s*="));
  if (keyValue.match(address).hasMatch()) return MaskKeyValues(address);
  // A URL typed without its scheme ("velmora:secret@host/db") still holds a login.
  if (address.contains(QLatin1Char('@')) || address.contains(QLatin1Char('?'))) return MaskUrl(address, 0);
  return address;
}
