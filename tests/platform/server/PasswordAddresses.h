#pragma once

#include "peers/PostgresPeer.h"

#include <QList>
#include <QString>

// Addresses of the test cluster that carry its login's password, in the forms a user may
// type them, each with what may be shown of it when a message names it (empty: the message
// names no address). A program given any of them must never print the password.
struct TPasswordAddress {
  QString Address;
  QString Shown;
};

inline QList<TPasswordAddress> PasswordAddresses(const TPostgresPeer &peer) {
  const QString server = QStringLiteral("%1:%2/%3").arg(peer.Host).arg(peer.Port).arg(peer.Database);
  const QString &user = peer.User, &password = peer.Password;
  return {
      {QStringLiteral("postgresql://%1:%2@%3").arg(user, password, server), {}},
      {QStringLiteral("postgresql://%1:%2%20x@%3").arg(user, password, server), {}},
      {QStringLiteral("postgresql://%1:%2 x@%3").arg(user, password, server),
       QStringLiteral("postgresql://%1:***@%2").arg(user, server)},
      {QStringLiteral("postgresql://%1?password=%2").arg(server, password),
       QStringLiteral("postgresql://%1?password=***").arg(server)},
      {QStringLiteral("postgresql://%1?user=%2&password=%3%20x&sslmode=disable").arg(server, user, password),
       QStringLiteral("postgresql://%1?user=%2&password=***&sslmode=disable").arg(server, user)},
      {QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password='%5 x'")
           .arg(peer.Host).arg(peer.Port).arg(peer.Database, user, password),
       QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=***").arg(peer.Host).arg(peer.Port).arg(peer.Database, user)},
  };
}
