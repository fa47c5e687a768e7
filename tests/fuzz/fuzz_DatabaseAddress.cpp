// The database address of `[Database] URL` (or --db) in any form: it is read as an SQLite
// file or a PostgreSQL server, or refused with Exception, never more. What it names is
// what a connection would use: a server and port one can connect to, a database name
// libpq takes whole (no control character cuts it short), and the same parts again when
// written back as a URL. A refusal never shows a password typed into the address. Through
// velmora.ini the station reads the address it was given.
#include "platform/base/Exception.h"
#include "platform/ini/TIniFile.h"
#include "platform/server/TConnectionSettings.h"
#include "platform/server/TRemoteServerFactory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A broken promise of the code under test: says which, then aborts as the fuzzers expect.
static void Check(bool holds, const char *what) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

namespace {

using TAddress = TRemoteServerFactory::TAddress;
using TEngine = TSqlServer::TEngine;

bool HasControl(const QString &text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

bool Parses(const QString &url, const QString &base, TAddress *address) {
  try {
    *address = TRemoteServerFactory::ParseAddress(url, base);
    return true;
  } catch (const Exception &e) {
    Check(!e.Message().isEmpty(), "a refusal says why");
    // A password typed into the address is never shown, in whatever form it was typed.
    const QUrl typed(url.trimmed());
    for (const QString &password : {typed.password(QUrl::FullyDecoded), typed.password(QUrl::FullyEncoded)})
      if (password.size() >= 4) Check(!e.Message().contains(password), "a refusal never shows the password");
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static QTemporaryDir folder;
  Check(folder.isValid(), "a temporary folder");
  const QString base = folder.path();
  const QString url = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

  TAddress address;
  if (Parses(url, base, &address)) {
    if (address.Engine == TEngine::Sqlite) {
      Check(QDir::isAbsolutePath(address.File), "an SQLite file by its full path");
      Check(!address.File.contains(QChar(0)), "a file name the system takes whole");
    } else {
      Check(!address.Host.isEmpty() && !HasControl(address.Host), "a server name");
      Check(address.Port >= 1 && address.Port <= 65535, "a port a server can listen on");
      Check(!address.Database.isEmpty() && !address.Database.contains(u'/'), "a database name");
      Check(!HasControl(address.Database), "a database name libpq takes whole");
      // Written back as a URL, the address names the same database.
      QUrl again;
      again.setScheme(QStringLiteral("postgresql"));
      again.setHost(address.Host);
      again.setPort(address.Port);
      again.setPath(u'/' + address.Database);
      TAddress read;
      Check(Parses(again.toString(QUrl::FullyEncoded), base, &read), "an address written back reads");
      Check(read.Engine == TEngine::Postgres && read.Host == address.Host && read.Port == address.Port &&
                read.Database == address.Database,
            "an address written back names the same database");
    }
  }

  // The same text as [Database] URL of a station's velmora.ini reaches the parser unchanged
  // (a settings file holds no control characters but tabs).
  if (HasControl(QString(url).remove(u'\t'))) return 0;
  const QString ini = QDir(base).filePath(QLatin1StringView(TConnectionSettings::kFileName));
  QFile::remove(ini);
  try {
    TIniFile(ini).WriteString(QLatin1StringView(TConnectionSettings::kSection), QStringLiteral("URL"), url);
  } catch (const Exception &) {
    return 0;  // a value with a line break: the file cannot hold it
  }
  TConnectionSettings settings;
  try {
    settings = TConnectionSettings::Load(base);
  } catch (const Exception &) {
    Check(false, "a file the station wrote is read");
  }
  const QString expected = url.trimmed().isEmpty() ? QLatin1StringView(TConnectionSettings::kDefaultUrl) : url.trimmed();
  Check(settings.Url == expected, "the station reads the address it was given");
  return 0;
}
