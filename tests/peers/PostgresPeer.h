#pragma once

#include <QString>

// The throwaway PostgreSQL cluster of the "postgres" fixture. Tests that run in parallel
// each work in a database of their own.
struct TPostgresPeer {
  QString Host;
  int Port = 0;
  QString Database;  // the shared test database
  QString User;
  QString Password;
  QString AdminUser;
  QString AdminPassword;

  // Throws std::runtime_error when the fixture did not start the cluster. `name`: the
  // fixture (its NAME.env), for a test that needs a cluster of its own.
  static TPostgresPeer Load(const QString &name = QStringLiteral("postgres"));

  QString Url(const QString &database) const;

  // A new empty database (from template1, with orafce) owned by the test login.
  QString CreateDatabase() const;
  void DropDatabase(const QString &name) const;

  // Runs one statement as the superuser in the given database; throws on failure.
  void ExecAsAdmin(const QString &database, const QString &sql) const;
};
