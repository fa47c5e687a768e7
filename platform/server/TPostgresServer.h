#pragma once

#include "platform/server/TSqlServer.h"
#include "platform/server/TUpdateResolver.h"

#include <QHash>

#include <memory>

struct pg_conn;
struct pg_result;

// The central engine for many stations: one PostgreSQL database through libpq.
// The Oracle functions the windows call come from our schema velmora_ora (created by the
// admin's init), which the session's search path puts before pg_catalog.
class TPostgresServer final : public TSqlServer {
  Q_OBJECT

public:
  struct TParams {
    QString Host;  // several as "a,b" (libpq tries them in turn)
    int Port = 5432;
    QString Ports;  // with several hosts, their ports as "p1,p2"; empty: Port
    // libpq's target_session_attrs ("read-write": only a primary that takes writes); empty
    // for libpq's default.
    QString TargetSessionAttrs;
    QString Database;
    QString User;
    QString Password;
    // The session's zone, which LOCALTIMESTAMP follows; empty for the station's own zone,
    // whatever zone the server itself runs in.
    QString TimeZone;
  };

  // Connects. Throws Exception with the server's message when it cannot.
  explicit TPostgresServer(const TParams &params, QObject *parent = nullptr);
  ~TPostgresServer() override;

  TDataPacket Open(const QString &commandText) override;
  TDataPacket OpenColumns(const QString &commandText) override;
  void ApplyUpdates(const TDelta &delta) override;
  qint64 Execute(const QString &commandText) override;
  QDateTime ServerDateTime() override;
  TEngine Engine() const override { return TEngine::Postgres; }

  // The session's backend process id, for tests that cut the connection.
  int BackendPid() const;

  static const char *SearchPath();

  struct TResultDeleter {
    void operator()(pg_result *r) const;
  };

private:
  struct TColumnInfo {
    QString Name;
    bool Generated = false;
  };
  struct TTableInfo {
    QString Schema;  // only when the table is not visible on the search path
    QString Name;
    QHash<int, TColumnInfo> Columns;
  };

  // Runs one statement for its rows; null when the session was lost on the way.
  std::unique_ptr<pg_result, TResultDeleter> Query(const QByteArray &sql);
  void ForgetOpenStatements();
  TDataPacket Read(const QString &commandText, bool byColumn);
  void Connect();
  void SetSessionTimeZone();
  void EnsureConnected();
  [[noreturn]] void Fail(const QString &message = {});
  void LoadTables(const QList<unsigned> &oids);
  void ApplyStatements(const std::vector<TUpdateStatement> &statements);
  [[noreturn]] void FailLostSession(const QString &failure);
  // A change log and its statements, as one part of an apply.
  struct TApplyPart {
    const TDelta *Delta;
    std::vector<TUpdateStatement> Statements;
  };
  void CopyInserts(const std::vector<TApplyPart> &runs);

  TParams FParams;
  pg_conn *FConn = nullptr;
  QHash<unsigned, TTableInfo> FTables;        // by table oid
  QHash<QString, QByteArray> FPrepared;       // apply statements by text -> name
  // The texts opened in this session, each prepared under its name, and whether its result
  // comes binary (from its first describe; checked against each result, so a changed table
  // is described anew).
  struct TOpenStatement {
    QByteArray Name;
    bool Binary = false;
  };
  static constexpr qsizetype kMaxOpenStatements = 64;
  QHash<QByteArray, TOpenStatement> FOpenStatements;
  quint64 FOpenStatementCount = 0;
};
