#pragma once

#include "platform/db/TDataPacket.h"

#include <QDateTime>
#include <QObject>
#include <QString>

// The connection a dataset reads and writes through. The host hands one to the plug-in;
// platform/server provides the SQLite and PostgreSQL connections behind it.
class TRemoteServer : public QObject {
  Q_OBJECT

public:
  using QObject::QObject;
  ~TRemoteServer() override = default;

  // Runs one SELECT (or any statement returning rows) and returns every row.
  // Throws Exception with the server's message on failure.
  virtual TDataPacket Open(const QString &commandText) = 0;
  // The same rows by column (TDataPacket::Columns), as a dataset holds them: what a dataset
  // opens with. The engines fill the columns as they read; by default the rows of Open.
  virtual TDataPacket OpenColumns(const QString &commandText);

  // Writes the whole change log in one transaction: all rows or none. An UPDATE or DELETE
  // that finds no row is a conflict and fails the whole apply. Throws Exception with the
  // server's message; the database is then as it was before.
  virtual void ApplyUpdates(const TDelta &delta) = 0;

  // Runs one statement that returns no rows; returns the number of rows it touched.
  virtual qint64 Execute(const QString &commandText) = 0;

  // The database server's clock.
  virtual QDateTime ServerDateTime() = 0;
};
