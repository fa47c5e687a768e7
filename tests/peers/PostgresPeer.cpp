/*
 * Creates and drops throwaway databases on the test cluster and runs statements as the superuser.
 * Each statement opens its own connection through Exec and closes it again, so no session state
 * carries over from one to the next.
 */
#include "peers/PostgresPeer.h"

#include "peers/TestPeers.h"

#include <QUuid>

#include <libpq-fe.h>

#include <stdexcept>

namespace {

void Exec(const TPostgresPeer &peer, const QString &user, const QString &password, const QString &database,
          const QString &sql) {
  // These arrays must outlive the connect call, since the values below are bare pointers into
  // them.
  const QByteArray host = peer.Host.toUtf8(), port = QByteArray::number(peer.Port), db = database.toUtf8(),
                   u = user.toUtf8(), p = password.toUtf8(), text = sql.toUtf8();
  const char *keys[] = {"host", "port", "dbname", "user", "password", nullptr};
  const char *values[] = {host.constData(), port.constData(), db.constData(), u.constData(), p.constData(), nullptr};
  PGconn *conn = PQconnectdbParams(keys, values, 0);
  std::string error;
  if (PQstatus(conn) != CONNECTION_OK) {
    error = PQerrorMessage(conn);
  } else {
    // Drops notices, such as the one for DROP DATABASE IF EXISTS on a missing name, which would
    // otherwise go to stderr.
    PQsetNoticeProcessor(conn, [](void *, const char *) {}, nullptr);
    PGresult *r = PQexec(conn, text.constData());
    // A statement that returns rows is a success too. The message is copied into a std::string
    // because PQclear frees the original.
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
      error = PQresultErrorMessage(r);
    PQclear(r);
  }
  // libpq needs this after a failed connect too; throwing only afterwards keeps the connection
  // from leaking.
  PQfinish(conn);
  if (!error.empty()) throw std::runtime_error(sql.toStdString() + ": " + error);
}

}  // namespace

TPostgresPeer TPostgresPeer::Load(const QString &name) {
  const auto env = ReadPeerEnv(name);
  TPostgresPeer peer;
  peer.Host = env.value(QStringLiteral("VELMORA_PG_HOST"));
  peer.Port = env.value(QStringLiteral("VELMORA_PG_PORT")).toInt();
  peer.Database = env.value(QStringLiteral("VELMORA_PG_DATABASE"));
  peer.User = env.value(QStringLiteral("VELMORA_PG_USER"));
  peer.Password = env.value(QStringLiteral("VELMORA_PG_PASSWORD"));
  peer.AdminUser = env.value(QStringLiteral("VELMORA_PG_ADMIN_USER"));
  peer.AdminPassword = env.value(QStringLiteral("VELMORA_PG_ADMIN_PASSWORD"));
  if (peer.Host.isEmpty() || peer.Port == 0 || peer.User.isEmpty())
    throw std::runtime_error("postgres.env is incomplete");
  return peer;
}

QString TPostgresPeer::Url(const QString &database) const {
  return QStringLiteral("postgresql://%1:%2/%3").arg(Host).arg(Port).arg(database);
}

QString TPostgresPeer::CreateDatabase() const {
  // The prefix and 16 hex digits form a valid identifier without quotes, so it can go straight
  // into the SQL.
  const QString name = QStringLiteral("velmora_t_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
  Exec(*this, User, Password, Database,
       QStringLiteral("CREATE DATABASE %1 TEMPLATE template1 ENCODING 'UTF8'").arg(name));
  return name;
}

void TPostgresPeer::DropDatabase(const QString &name) const {
  // FORCE ends sessions still connected to the database, which would otherwise make the drop fail.
  Exec(*this, User, Password, Database, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
}

void TPostgresPeer::ExecAsAdmin(const QString &database, const QString &sql) const {
  Exec(*this, AdminUser, AdminPassword, database, sql);
}
