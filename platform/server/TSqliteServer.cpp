/*
 * Runs SQL on one SQLite connection: a read turns a statement's rows into a data packet, and an
 * apply writes a change log in one transaction. Opening the connection also registers to_date,
 * to_char and nvl, so queries using these Oracle functions run here too. Open and OpenColumns
 * share Read and differ only in the sink that receives the values. Date-times live in the file as
 * text and pass through SqlDateTime on the way in and out. Error texts come from the connection's
 * last error, so they must be taken before another SQLite call replaces it.
 */
#include "platform/server/TSqliteServer.h"

#include "platform/base/Exception.h"
#include "platform/server/OracleDateFormat.h"
#include "platform/server/ServerRefusal.h"
#include "platform/server/SqlDateTime.h"
#include "platform/server/TResultSink.h"
#include "platform/server/TUpdateResolver.h"
#include "platform/text/Utf8Text.h"

#include <sqlite3.h>

#include <QStringEncoder>

#include <cstring>
#include <string>

namespace {

// The text is fetched before its byte count, because sqlite3_value_text may convert the value and
// the count must describe the converted UTF-8.
QString ArgText(sqlite3_value *value) {
  const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
  return Utf8Text::Decode(text, sqlite3_value_bytes(value));
}

// SQLITE_TRANSIENT makes SQLite copy the bytes at once; the local buffer is gone when this
// returns.
void ResultText(sqlite3_context *context, const QString &text) {
  const QByteArray utf8 = text.toUtf8();
  sqlite3_result_text(context, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void ResultError(sqlite3_context *context, const QString &message) {
  const QByteArray utf8 = message.toUtf8();
  sqlite3_result_error(context, utf8.constData(), int(utf8.size()));
}

// to_date(text, format): the date-time as the text form the DATE columns hold.
void ToDate(sqlite3_context *context, int argc, sqlite3_value **argv) {
  // NULL in gives NULL out, so an empty date column does not fail the query.
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  const QString text = ArgText(argv[0]);
  QDateTime value;
  QString error;
  // A missing format and a NULL format mean the same: the text must then be in a form
  // SqlDateTime::Parse reads.
  if (argc < 2 || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    value = SqlDateTime::Parse(text);
    if (!value.isValid()) error = QStringLiteral("to_date: 无法识别的日期 '%1'").arg(text);
  } else {
    value = OracleDateFormat::Parse(text, ArgText(argv[1]), &error);
  }
  if (!value.isValid()) {
    // The refusal comes first and the parser's reason on a second line. The statement fails with
    // this text, which then reaches the caller through ErrorText.
    ResultError(context, ServerRefusal::NotDateTime(text) + QLatin1Char('\n') + error);
    return;
  }
  ResultText(context, SqlDateTime::Format(value));
}

// to_char(value[, format]): a date-time by the format; anything else as text.
void ToChar(sqlite3_context *context, int argc, sqlite3_value **argv) {
  const int type = sqlite3_value_type(argv[0]);
  if (type == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  // Only text together with a format is taken for a date-time. A number ignores its format, so
  // to_char(5, '000') gives "5", and text without a format comes back unchanged.
  if (type == SQLITE_TEXT && argc >= 2 && sqlite3_value_type(argv[1]) != SQLITE_NULL) {
    const QString text = ArgText(argv[0]);
    const QDateTime value = SqlDateTime::Parse(text);
    if (!value.isValid()) {
      ResultError(context, QStringLiteral("to_char: '%1' 不是日期").arg(text));
      return;
    }
    ResultText(context, OracleDateFormat::Format(value, ArgText(argv[1])));
    return;
  }
  if (type == SQLITE_FLOAT) {
    // The fewest digits that read back as the same double: 0.1 gives "0.1" and 1.0 gives "1",
    // where SQLite's own conversion would write "1.0".
    ResultText(context, QString::number(sqlite3_value_double(argv[0]), 'g', QLocale::FloatingPointShortest));
    return;
  }
  ResultText(context, ArgText(argv[0]));
}

// The chosen argument is passed on with its own storage class, so a number stays a number. When
// both are NULL the result is NULL.
void Nvl(sqlite3_context *context, int, sqlite3_value **argv) {
  sqlite3_result_value(context, sqlite3_value_type(argv[0]) == SQLITE_NULL ? argv[1] : argv[0]);
}

// Picks the field type by the words inside the declared type, first match first: "TIMESTAMP" is a
// date-time by its TIME, "INTEGER" an integer, "NUMBER(10)" a float by its NUM. A type with none
// of the words, such as BLOB, is read as a string.
TFieldType TypeFromDeclared(const char *declared) {
  const QByteArray d = QByteArray(declared).toUpper();
  if (d.contains("DATE") || d.contains("TIME")) return TFieldType::ftDateTime;
  if (d.contains("INT")) return TFieldType::ftInteger;
  if (d.contains("CHAR") || d.contains("CLOB") || d.contains("TEXT")) return TFieldType::ftString;
  if (d.contains("REAL") || d.contains("FLOA") || d.contains("DOUB") || d.contains("NUM") ||
      d.contains("DEC"))
    return TFieldType::ftFloat;
  return TFieldType::ftString;
}

// Takes the first number in the parentheses: "VARCHAR2(40)" gives 40 and "NUMBER(12,2)" gives 12.
// Without parentheses, or with something other than a number there, the size is 0.
int SizeFromDeclared(const char *declared) {
  const QByteArray d(declared);
  const qsizetype open = d.indexOf('(');
  if (open < 0) return 0;
  const qsizetype close = d.indexOf(')', open);
  bool ok = false;
  const int size = d.mid(open + 1, close - open - 1).split(',').value(0).trimmed().toInt(&ok);
  return ok ? size : 0;
}

// Result names as Oracle gives them for unquoted identifiers, so both engines agree.
QString ResultName(const char *name) { return QString::fromUtf8(name).toUpper(); }

}  // namespace

void TSqliteServer::TStatementDeleter::operator()(sqlite3_stmt *statement) const {
  sqlite3_finalize(statement);
}

// The destructor does not run when a constructor throws, so each failing path here closes the
// handle itself before it throws.
TSqliteServer::TSqliteServer(const QString &path, int busyTimeoutMs, QObject *parent)
    : TSqlServer(parent), FPath(path) {
  const QByteArray file = path.toUtf8();
  // SQLITE_OPEN_CREATE makes a missing file, which is why TRemoteServerFactory::Open checks that
  // the file exists beforehand. SQLITE_OPEN_FULLMUTEX gives the connection the mutex that Read
  // holds over a whole result.
  const int rc = sqlite3_open_v2(file.constData(), &FDb,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which carries the message and has to be closed;
    // it is null only when SQLite had no memory for it. The message is copied before the close
    // frees it.
    const QString message = FDb ? QString::fromUtf8(sqlite3_errmsg(FDb)) : QStringLiteral("out of memory");
    sqlite3_close(FDb);
    FDb = nullptr;
    throw Exception(QStringLiteral("无法打开数据库 %1：%2").arg(path, message));
  }
  sqlite3_extended_result_codes(FDb, 1);
  sqlite3_busy_timeout(FDb, busyTimeoutMs);
  try {
    Run("PRAGMA journal_mode=WAL");
    Run("PRAGMA synchronous=NORMAL");
    Run("PRAGMA foreign_keys=ON");
  } catch (...) {
    // The first read of the file: "file is not a database" comes here, naming the file.
    sqlite3_close(FDb);
    FDb = nullptr;
    throw;
  }
  // SQLITE_DETERMINISTIC promises that equal arguments give equal results, which lets SQLite
  // compute a call on constants once instead of for each row. Each number of arguments is
  // registered separately, and ToDate and ToChar tell them apart by argc.
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  sqlite3_create_function_v2(FDb, "to_date", 1, flags, nullptr, ToDate, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(FDb, "to_date", 2, flags, nullptr, ToDate, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(FDb, "to_char", 1, flags, nullptr, ToChar, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(FDb, "to_char", 2, flags, nullptr, ToChar, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(FDb, "nvl", 2, flags, nullptr, Nvl, nullptr, nullptr, nullptr);
}

TSqliteServer::~TSqliteServer() {
  // ApplyUpdates released these statements from their TStatement owners, so nothing else finalizes
  // them.
  for (sqlite3_stmt *statement : std::as_const(FApplyStatements)) sqlite3_finalize(statement);
  sqlite3_close_v2(FDb);
}

// A null message stands for the connection's last error. valueOf, when given, looks up the value a
// row holds for a column, so that a refusal can quote it.
QString TSqliteServer::ErrorText(const char *message, const std::function<QString(const QString &)> &valueOf) const {
  const QString text = ServerRefusal::FromSqlite(sqlite3_extended_errcode(FDb),
                                                 QString::fromUtf8(message ? message : sqlite3_errmsg(FDb)), valueOf);
  // Failures of the file rather than of the statement ("database is locked", "file is not
  // a database", a full disk) say which file.
  switch (sqlite3_errcode(FDb) & 0xff) {
    // The mask reduces an extended code to its primary one: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
    // 0xff is 5, SQLITE_BUSY.
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_NOTADB: return QStringLiteral("数据库 %1：%2").arg(FPath, text);
    default: return text;
  }
}

// Leaves only by throwing; callers such as Prepare go on after it as if the call had succeeded.
void TSqliteServer::Fail(const QString &context) {
  const QString message = ErrorText();
  throw Exception(context.isEmpty() ? message : context + QStringLiteral("：") + message);
}

void TSqliteServer::Run(const char *sql) {
  char *error = nullptr;
  if (sqlite3_exec(FDb, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const QString message = ErrorText(error);
    // The message was allocated by SQLite and must go back through sqlite3_free, after ErrorText
    // has copied it.
    sqlite3_free(error);
    throw Exception(message);
  }
}

// `persistent` tells SQLite that the statement will be kept for long, as ApplyUpdates does with
// its cached ones; reads and Execute compile theirs for one use.
TSqliteServer::TStatement TSqliteServer::Prepare(const QString &sql, bool persistent) {
  const QByteArray utf8 = sql.toUtf8();
  sqlite3_stmt *statement = nullptr;
  const char *tail = nullptr;
  if (sqlite3_prepare_v3(FDb, utf8.constData(), int(utf8.size()),
                         persistent ? SQLITE_PREPARE_PERSISTENT : 0, &statement, &tail) != SQLITE_OK)
    Fail();
  // Owned before the check of the tail, so that a refusal finalizes it. "SELECT 1; " passes, while
  // "SELECT 1; SELECT 2" is refused, as is a comment after the semicolon.
  TStatement owned(statement);
  // One statement per call: text after it would be silently dropped otherwise.
  for (const char *p = tail; p && *p; ++p)
    if (!std::strchr(" \t\r\n;", *p))
      throw Exception(QStringLiteral("一次只能执行一条 SQL 语句"));
  // SQLite reports success with no statement when the text is blank or holds only a comment.
  if (!statement) throw Exception(QStringLiteral("SQL 语句为空"));
  return owned;
}

// The first question about a table reads all its generated columns into FGeneratedColumns; later
// ones are answered from there. Names are kept and compared in upper case, since SQLite ignores
// case in them.
bool TSqliteServer::IsGeneratedColumn(const QString &schema, const QString &table, const QString &column) {
  const QString key = schema + QLatin1Char('.') + table;
  auto it = FGeneratedColumns.find(key);
  if (it == FGeneratedColumns.end()) {
    QStringList generated;
    TStatement info = Prepare(QStringLiteral("SELECT name, hidden FROM pragma_table_xinfo(?, ?)"), false);
    const QByteArray name = table.toUtf8();
    // Read leaves the schema empty for tables of the main database, so empty is turned back into
    // "main" here.
    const QByteArray database = schema.isEmpty() ? QByteArray("main") : schema.toUtf8();
    sqlite3_bind_text(info.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(info.get(), 2, database.constData(), int(database.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(info.get()) == SQLITE_ROW)
      if (sqlite3_column_int(info.get(), 1) >= 2)
        generated << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(info.get(), 0)))
                         .toUpper();
    // An empty list is stored too, so a table without generated columns is asked about only once.
    it = FGeneratedColumns.insert(key, generated);
  }
  return it->contains(column.toUpper());
}

namespace {

// Reads every row of a stepped statement into the sink; returns the last step's code.
// Computed columns (no declared type) note the kinds of value they hold in seenTypes.
template <typename Sink>
int ReadRows(sqlite3_stmt *s, const std::vector<TFieldDef> &fields, const std::vector<bool> &declared,
             std::vector<int> &seenTypes, Sink &sink) {
  const int columns = int(fields.size());
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    sink.BeginRow();
    for (int c = 0; c < columns; ++c) {
      sqlite3_value *value = sqlite3_column_value(s, c);
      // Taken before any conversion to text, after which the type SQLite reports is no longer
      // defined.
      const int type = sqlite3_value_type(value);
      if (type == SQLITE_NULL) {
        // A NULL leaves no mark in seenTypes, so a computed column of integers and NULLs still
        // becomes an integer column.
        sink.Null(c);
        continue;
      }
      // The text before its length: sqlite3_value_text may convert the value first.
      const auto text = [value] { return reinterpret_cast<const char *>(sqlite3_value_text(value)); };
      if (!declared[size_t(c)]) {
        seenTypes[size_t(c)] |= 1 << type;
        if (type == SQLITE_INTEGER) sink.Computed(c, QVariant(qint64(sqlite3_value_int64(value))));
        else if (type == SQLITE_FLOAT) sink.Computed(c, QVariant(sqlite3_value_double(value)));
        else {
          const char *t = text();
          sink.Computed(c, QVariant(Utf8Text::Decode(t, sqlite3_value_bytes(value))));
        }
        continue;
      }
      switch (fields[size_t(c)].DataType) {
        case TFieldType::ftInteger:
          // SQLite can store any kind of value under any declared type. A real in an integer
          // column is cut toward zero, 2.7 to 2, and text without a leading number reads as 0.
          sink.Integer(c, type == SQLITE_INTEGER ? qint64(sqlite3_value_int64(value)) : qint64(sqlite3_value_double(value)));
          break;
        case TFieldType::ftFloat: sink.Float(c, sqlite3_value_double(value)); break;
        case TFieldType::ftDateTime: {
          const char *t = text();
          sink.DateTime(c, SqlDateTime::Parse(t, sqlite3_value_bytes(value)));
          break;
        }
        case TFieldType::ftString: {
          const char *t = text();
          sink.Text(c, t, sqlite3_value_bytes(value));
          break;
        }
      }
    }
    sink.EndRow();
  }
  return rc;
}

}  // namespace

TDataPacket TSqliteServer::Open(const QString &commandText) { return Read(commandText, false); }

TDataPacket TSqliteServer::OpenColumns(const QString &commandText) { return Read(commandText, true); }

TDataPacket TSqliteServer::Read(const QString &commandText, bool byColumn) {
  TStatement st = Prepare(commandText, false);
  sqlite3_stmt *s = st.get();
  TDataPacket packet;
  const int columns = sqlite3_column_count(s);
  std::vector<bool> declared(size_t(columns), false);
  packet.Fields.resize(size_t(columns));
  for (int c = 0; c < columns; ++c) {
    TFieldDef &f = packet.Fields[size_t(c)];
    f.Name = ResultName(sqlite3_column_name(s, c));
    // Expressions such as count(*) have no declared type, and neither does a table column created
    // without one; both are typed later from their values.
    if (const char *decl = sqlite3_column_decltype(s, c)) {
      f.DataType = TypeFromDeclared(decl);
      f.Size = SizeFromDeclared(decl);
      declared[size_t(c)] = true;
    }
    // The origin is the real table and column behind a result column, whatever its alias: SELECT a
    // AS b FROM t gives t and a. Expressions have none.
    const char *table = sqlite3_column_table_name(s, c);
    const char *origin = sqlite3_column_origin_name(s, c);
    if (table && origin) {
      // A table of an attached database is written under that database's name.
      const char *database = sqlite3_column_database_name(s, c);
      if (database && std::strcmp(database, "main") != 0) f.OriginSchema = QString::fromUtf8(database);
      f.OriginTable = QString::fromUtf8(table);
      f.OriginColumn = QString::fromUtf8(origin);
      if (IsGeneratedColumn(f.OriginSchema, f.OriginTable, f.OriginColumn)) {
        // A generated column cannot be written, so it is passed on without an origin, just like an
        // expression.
        f.OriginSchema.clear();
        f.OriginTable.clear();
        f.OriginColumn.clear();
      }
    }
  }
  // Computed columns have no declared type: their kind is what the values turn out to be.
  std::vector<int> seenTypes(size_t(columns), 0);
  std::vector<bool> computed(static_cast<size_t>(columns));
  for (size_t c = 0; c < computed.size(); ++c) computed[c] = !declared[c];
  // Holding the connection's lock over the whole read makes the lock each call below takes
  // a cheap re-entry, and lets the values be read through sqlite3_column_value, which is
  // safe only under that lock.
  struct TLock {
    // The mutex is recursive, so SQLite's own locking inside the read works, and the destructor
    // releases it even when Fail throws.
    sqlite3_mutex *Mutex;
    explicit TLock(sqlite3_mutex *m) : Mutex(m) { sqlite3_mutex_enter(Mutex); }
    ~TLock() { sqlite3_mutex_leave(Mutex); }
  } lock(sqlite3_db_mutex(FDb));
  const auto read = [&](auto &sink) {
    // Any last code but SQLITE_DONE means the read broke off, so the rows read so far are dropped
    // with the exception.
    if (ReadRows(s, packet.Fields, declared, seenTypes, sink) != SQLITE_DONE) Fail();
    for (int c = 0; c < columns; ++c) {
      if (declared[size_t(c)]) continue;
      const int seen = seenTypes[size_t(c)];
      TFieldDef &f = packet.Fields[size_t(c)];
      // One bit per storage class: the values 1 and 2.5 set bits 2 and 4, so seen is 6, only
      // numbers, and the column becomes float. A text adds 8 and makes it a string. With no rows,
      // or only NULLs, seen is 0 and the type is string too.
      const bool onlyNumbers = seen && !(seen & ~((1 << SQLITE_INTEGER) | (1 << SQLITE_FLOAT)));
      f.DataType = !onlyNumbers ? TFieldType::ftString
                   : (seen & (1 << SQLITE_FLOAT)) ? TFieldType::ftFloat
                                                  : TFieldType::ftInteger;
      // Brings the values already read to the common type: in a float column 1 becomes 1.0, in a
      // string column 2.5 becomes "2.5". It has to come before Finish, which hands the column
      // store over to the packet.
      sink.Retype(c, f.DataType, [type = f.DataType](QVariant &v) {
        if (TUpdateResolver::IsNull(v)) return;
        if (type == TFieldType::ftFloat) v = v.toDouble();
        else if (type == TFieldType::ftString && v.typeId() != QMetaType::QString)
          v = v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest)
                                              : v.toString();
      });
    }
    sink.Finish();
  };
  if (byColumn) {
    // Built only once the fields are described, because its constructor takes the column types
    // from them.
    TColumnSink sink(packet, computed);
    read(sink);
  } else {
    TRowSink sink(packet, size_t(columns));
    read(sink);
  }
  return packet;
}

qint64 TSqliteServer::Execute(const QString &commandText) {
  TStatement st = Prepare(commandText, false);
  int rc;
  // Rows are stepped over and dropped, so a statement that returns some still runs to its end.
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) Fail();
  return sqlite3_changes64(FDb);
}

void TSqliteServer::SetTimeZone(const QString &zone) {
  // Cleared first, so an empty zone returns to the station's own, and an unknown one leaves no
  // earlier zone in force.
  FTimeZone = QTimeZone();
  if (zone.isEmpty()) return;
  FTimeZone = QTimeZone(zone.toUtf8());
  if (!FTimeZone.isValid()) throw Exception(QStringLiteral("无法识别的时区 %1（[Database] TimeZone）").arg(zone));
}

QDateTime TSqliteServer::ServerDateTime() {
  if (FTimeZone.isValid()) {
    // That zone's wall-clock time, held as every date-time of a result is.
    const QDateTime there = QDateTime::currentDateTimeUtc().toTimeZone(FTimeZone);
    // Cut to whole seconds, which is also what datetime('now') gives in the branch below.
    return SqlDateTime::Local(there.date(), QTime(there.time().hour(), there.time().minute(), there.time().second()));
  }
  const TDataPacket packet = Open(QStringLiteral("SELECT datetime('now', 'localtime')"));
  return SqlDateTime::Parse(packet.Rows.at(0).at(0).toString());
}

namespace {

void Bind(sqlite3_stmt *s, int index, const QVariant &value) {
  if (TUpdateResolver::IsNull(value)) {
    sqlite3_bind_null(s, index);
    return;
  }
  switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: sqlite3_bind_double(s, index, value.toDouble()); return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    // A Bool is stored as 0 or 1, as SQLite has no boolean storage class.
    case QMetaType::Bool: sqlite3_bind_int64(s, index, value.toLongLong()); return;
    case QMetaType::QDateTime: {
      char text[24];
      const char *end = SqlDateTime::FormatTo(text, value.toDateTime());
      sqlite3_bind_text(s, index, text, int(end - text), SQLITE_TRANSIENT);
      return;
    }
    case QMetaType::QDate: {
      // A bare date is written as midnight of that day, so it has the same text form as the
      // date-times and compares with them.
      const QByteArray text = SqlDateTime::Format(QDateTime(value.toDate(), QTime(0, 0))).toUtf8();
      sqlite3_bind_text(s, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
      return;
    }
    case QMetaType::QString: {
      // Encoded into one buffer kept for all parameters: SQLite copies the bytes into its
      // own reused cell, so a row of texts costs no allocation.
      const QString &text = *static_cast<const QString *>(value.constData());
      thread_local QByteArray buffer;
      thread_local QStringEncoder encoder(QStringEncoder::Utf8);
      // A UTF-16 unit needs at most 3 bytes in UTF-8, and a surrogate pair takes 4 for its two
      // units. The extra 64 spare some later growth.
      if (buffer.size() < text.size() * 3 + 1) buffer.resize(text.size() * 3 + 64);
      // Otherwise half a surrogate pair at the end of one text would carry over into the next.
      encoder.resetState();
      char *end = encoder.appendToBuffer(buffer.data(), text);
      sqlite3_bind_text(s, index, buffer.constData(), int(end - buffer.constData()), SQLITE_TRANSIENT);
      return;
    }
    default: {
      const QByteArray text = value.toString().toUtf8();
      sqlite3_bind_text(s, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
      return;
    }
  }
}

}  // namespace

void TSqliteServer::ApplyUpdates(const TDelta &delta) {
  // SQLite is fastest with one compiled INSERT stepped per row.
  const TUpdateResolver resolver(TUpdateResolver::TPlaceholders::Question, 1, 32766);
  // Appends are bound straight from the change log's rows, without copying their values.
  const std::vector<TUpdateStatement> statements = resolver.Resolve(delta, false);
  // together[i] belongs to delta.Together[i]. Everything is resolved before BEGIN, so an error in
  // resolving leaves no transaction open, and with nothing to write the lock is not taken at all.
  std::vector<std::vector<TUpdateStatement>> together;
  for (const TDelta &other : delta.Together) together.push_back(resolver.Resolve(other, false));
  if (statements.empty() && std::all_of(together.begin(), together.end(), [](const auto &t) { return t.empty(); })) return;
  std::string texts;  // the UTF-8 texts of one appended row, bound without another copy

  // IMMEDIATE takes the write lock up front, so a second station waits in the busy handler
  // instead of failing when its read lock cannot be upgraded.
  Run("BEGIN IMMEDIATE");
  // BEGIN stands outside the try: when it fails there is no transaction to roll back.
  try {
    const auto apply = [&](const TDelta &d, const std::vector<TUpdateStatement> &stmts) {
      QString lastSql;
      sqlite3_stmt *s = nullptr;
      for (const TUpdateStatement &st : stmts) {
        // Compares the strings' shared buffer rather than their text. Equal texts in separate
        // buffers merely cost a lookup in the cache.
        if (!s || !st.Sql.isSharedWith(lastSql)) {
          s = FApplyStatements.value(st.Sql);
          if (!s) {
            // The cache takes the statement over and keeps it for later applies; the destructor
            // finalizes it.
            s = Prepare(st.Sql, true).release();
            FApplyStatements.insert(st.Sql, s);
          }
          lastSql = st.Sql;
        }
        // A step of the statement for one row (or for its Params); every parameter is bound
        // again, so the old bindings need no clearing.
        const auto step = [&](qsizetype rowNo) {
          if (st.Kind == TUpdateKind::ukInsert && !st.Fields.empty()) {
            static const QVariant none;
            // st.Fields[i] is the position in the row of the value for parameter i + 1. A row
            // shorter than that position yields an invalid QVariant.
            const TRow &row = d.Rows[size_t(rowNo)].NewValues;
            const auto valueOf = [&](size_t i) -> const QVariant & {
              const auto field = size_t(st.Fields[i]);
              return field < row.size() ? row[field] : none;
            };
            // The room for all texts of the row is made before the first bind. SQLITE_STATIC
            // leaves SQLite pointing into `texts`, so growing it halfway would move the bytes
            // under parameters already bound. Texts of 2 and 5 units reserve 21 bytes.
            size_t need = 0;
            for (size_t i = 0; i < st.Fields.size(); ++i)
              if (valueOf(i).typeId() == QMetaType::QString)
                need += size_t(static_cast<const QString *>(valueOf(i).constData())->size()) * 3;
            texts.resize(std::max(texts.size(), need));
            thread_local QStringEncoder encoder(QStringEncoder::Utf8);
            char *out = texts.data();
            for (size_t i = 0; i < st.Fields.size(); ++i) {
              const QVariant &v = valueOf(i);
              if (TUpdateResolver::IsStoredNull(v)) {
                sqlite3_bind_null(s, int(i + 1));
              } else if (v.typeId() == QMetaType::QString) {
                encoder.resetState();
                char *end = encoder.appendToBuffer(out, *static_cast<const QString *>(v.constData()));
                // The pointer holds good only for this row's step, as the next row writes over the
                // same bytes; the statement must not be stepped again without binding anew.
                sqlite3_bind_text(s, int(i + 1), out, int(end - out), SQLITE_STATIC);
                out = end;
              } else {
                Bind(s, int(i + 1), v);
              }
            }
          } else {
            for (size_t i = 0; i < st.Params.size(); ++i) Bind(s, int(i + 1), st.Params[i]);
          }
          const int rc = sqlite3_step(s);
          if (rc != SQLITE_DONE) {
            // A refused key or date-time is told with the value of the row that carried it.
            const TRow &values = rowNo < qsizetype(d.Rows.size()) ? d.Rows[size_t(rowNo)].NewValues : TRow();
            const QString message = ErrorText(nullptr, [&](const QString &column) {
              for (size_t i = 0; i < d.Fields.size() && i < values.size(); ++i) {
                const TFieldDef &f = d.Fields[i];
                // SQLite names the table's column, so a field is matched by its origin and by its
                // own name only when it has none: a field C read from CODE answers for "code".
                if ((f.OriginColumn.isEmpty() ? f.Name : f.OriginColumn).compare(column, Qt::CaseInsensitive) == 0)
                  return values[i].toString();
              }
              return QString();
            });
            // The statement stays in the cache after the throw, so it is made ready for its next
            // use.
            sqlite3_reset(s);
            throw Exception(message);
          }
          // SQLite refuses new bindings on a statement that has been stepped and not reset.
          sqlite3_reset(s);
        };
        // An append's statement covers its run of rows, stepped once for each.
        const int rows = st.Kind == TUpdateKind::ukInsert && !st.Fields.empty() ? st.Rows : 1;
        sqlite3_reset(s);
        // With FirstRow 4 and Rows 3 the statement runs for rows 4, 5 and 6.
        for (int k = 0; k < rows; ++k) step(st.FirstRow + k);
        if (st.MustTouchOneRow) {
          // Counts the rows the last step changed directly, without those changed by triggers or
          // foreign key actions. Any count but 1 throws, which undoes the whole apply, the logs in
          // Together included.
          const sqlite3_int64 touched = sqlite3_changes64(FDb);
          if (touched != 1)
            throw Exception(touched == 0
                                ? QStringLiteral("保存失败：要修改或删除的记录已不存在或已被他人修改")
                                : QStringLiteral("保存失败：条件找到 %1 条记录，只应有一条").arg(touched));
        }
      }
    };
    apply(delta, statements);
    for (size_t i = 0; i < delta.Together.size(); ++i) apply(delta.Together[i], together[i]);
    // Inside the try, because a COMMIT can fail too, for instance on a deferred foreign key, and
    // leave the transaction open.
    Run("COMMIT");
  } catch (...) {
    // Called directly and its result ignored: Run could throw and replace the real error. After
    // some failures, such as a full disk, SQLite may have rolled back already, and then this has
    // nothing to do.
    sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}
