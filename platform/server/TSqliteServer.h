#pragma once

#include "platform/server/TSqlServer.h"

#include <QHash>
#include <QTimeZone>

#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// The embedded engine: one database file in WAL mode, shared by the stations that open it.
// A writer that finds the file locked waits up to the busy timeout instead of failing.
class TSqliteServer final : public TSqlServer {
  Q_OBJECT

public:
  static constexpr int kDefaultBusyTimeoutMs = 15000;

  // Opens (and creates) the file. Throws Exception when it cannot be opened.
  explicit TSqliteServer(const QString &path, int busyTimeoutMs = kDefaultBusyTimeoutMs,
                         QObject *parent = nullptr);
  ~TSqliteServer() override;

  TDataPacket Open(const QString &commandText) override;
  TDataPacket OpenColumns(const QString &commandText) override;
  void ApplyUpdates(const TDelta &delta) override;
  qint64 Execute(const QString &commandText) override;
  QDateTime ServerDateTime() override;
  TEngine Engine() const override { return TEngine::Sqlite; }

  const QString &Path() const { return FPath; }

  // The server time is read in this zone instead of the station's own; empty for the
  // station's. Throws Exception for a zone that is not known.
  void SetTimeZone(const QString &zone);

private:
  struct TStatementDeleter {
    void operator()(sqlite3_stmt *statement) const;
  };
  using TStatement = std::unique_ptr<sqlite3_stmt, TStatementDeleter>;

  TStatement Prepare(const QString &sql, bool persistent);
  TDataPacket Read(const QString &commandText, bool byColumn);
  [[noreturn]] void Fail(const QString &context = {});
  // The engine's message (or `message`), naming the file when the file itself failed.
  // `valueOf` gives the values of the row being written, for a refusal that names a column.
  QString ErrorText(const char *message = nullptr, const std::function<QString(const QString &)> &valueOf = {}) const;
  void Run(const char *sql);
  bool IsGeneratedColumn(const QString &schema, const QString &table, const QString &column);

  QString FPath;
  QTimeZone FTimeZone;
  sqlite3 *FDb = nullptr;
  // Statements of earlier applies, kept so a station saving record after record does not
  // compile the same INSERT each time.
  QHash<QString, sqlite3_stmt *> FApplyStatements;
  QHash<QString, QStringList> FGeneratedColumns;  // per schema.table, from table_xinfo
};
