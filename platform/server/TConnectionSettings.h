#pragma once

#include <QString>

// How a station reaches its database: the [Database] section of velmora.ini in the station
// folder (URL, User, Password, TimeZone), with VELMORA_DB_USER and VELMORA_DB_PASSWORD taking
// the place of the file's login when set. There is no built-in login.
struct TConnectionSettings {
  QString Url;       // "sqlite:PATH" or "postgresql://HOST:PORT/NAME"
  QString User;
  QString Password;  // never logged or shown
  // The zone the server time is read in ("Asia/Shanghai"); empty for the station's own.
  QString TimeZone;
  // The file holds a password and other users may read it.
  bool PasswordFileExposed = false;
  // An SQLite file that does not exist is made only when this is set (velmora-admin init);
  // everyone else is refused, so a mistyped path never leaves an empty database behind.
  bool CreateDatabase = false;

  static constexpr const char *kFileName = "velmora.ini";
  static constexpr const char *kSection = "Database";
  // The embedded default: a station with no settings runs on a file beside it.
  static constexpr const char *kDefaultUrl = "sqlite:velmora.db";

  // Throws Exception when velmora.ini exists but cannot be read as settings: a station meant
  // for another database must not quietly open the embedded default.
  static TConnectionSettings Load(const QString &stationFolder);
};
