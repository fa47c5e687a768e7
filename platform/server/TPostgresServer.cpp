#include "platform/server/TPostgresServer.h"

#include "platform/base/Exception.h"
#include "platform/server/ServerRefusal.h"
#include "platform/server/SqlDateTime.h"
#include "platform/server/TResultSink.h"
#include "platform/server/TUpdateResolver.h"

#include <libpq-fe.h>

#include <QStringEncoder>
#include <QTimeZone>

#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <string>

namespace {

// Type oids from pg_type.
enum : unsigned {
  kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700, kFloat8 = 701,
  kNumeric = 1700, kDate = 1082, kTimestamp = 1114, kTimestampTz = 1184, kBpchar = 1042,
  kVarchar = 1043, kName = 19, kText = 25
};

using TResult = std::unique_ptr<PGresult, TPostgresServer::TResultDeleter>;

TFieldType TypeOf(unsigned oid) {
  switch (oid) {
    case kBool:
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid: return TFieldType::ftInteger;
    case kFloat4:
    case kFloat8:
    case kNumeric: return TFieldType::ftFloat;
    case kDate:
    case kTimestamp:
    case kTimestampTz: return TFieldType::ftDateTime;
    default: return TFieldType::ftString;
  }
}

// Weights and fees arrive as short decimals ("12345.5"): below 2^53 with at most 22
// decimals, one division gives the correctly rounded value, as from_chars would.
double ReadDouble(const char *text, int length) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char *p = text, *end = text + length;
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  quint64 mantissa = 0;
  int digits = 0, decimals = -1;
  for (; p < end; ++p) {
    if (*p >= '0' && *p <= '9') {
      mantissa = mantissa * 10 + quint64(*p - '0');
      if (++digits > 15) break;
      if (decimals >= 0) ++decimals;
    } else if (*p == '.' && decimals < 0) {
      decimals = 0;
    } else {
      break;
    }
  }
  if (p == end && digits > 0 && digits <= 15) {
    const double value = decimals > 0 ? double(mantissa) / kPowers[decimals] : double(mantissa);
    return negative ? -value : value;
  }
  double value = 0;
  std::from_chars(text, end, value);
  return value;
}

// The column types whose binary form reads to the same value as their text form.
// float4 is not one: its text is the shortest decimal, which reads to another double.
bool ReadsBinary(unsigned oid) {
  switch (oid) {
    case kBool:
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
    case kFloat8:
    case kDate:
    case kTimestamp:
    case kName:
    case kText:
    case kBpchar:
    case kVarchar: return true;
    default: return false;
  }
}

quint64 BigEndian(const char *bytes, int size) {
  quint64 value = 0;
  for (int i = 0; i < size; ++i) value = value << 8 | quint64(static_cast<unsigned char>(bytes[i]));
  return value;
}

// Days from the server's epoch (2000-01-01) to a date, as the text form reads: a year past
// 9999 has five digits, which SqlDateTime does not take; a year before 1 prints as its
// number of years BC with 'BC' after the text, which it ignores after a time of day and
// refuses after a bare date.
QDate BinaryDay(qint64 days, bool withTime) {
  static const qint64 kFirst = QDate(1, 1, 1).toJulianDay(), kLast = QDate(9999, 12, 31).toJulianDay();
  const qint64 julian = days + 2451545;
  if (julian > kLast) return {};
  const QDate date = QDate::fromJulianDay(julian);
  if (julian >= kFirst) return date;
  if (!withTime) return {};
  return QDate(-date.year(), date.month(), date.day());
}

QDateTime BinaryDate(qint32 days) {
  if (days == std::numeric_limits<qint32>::max() || days == std::numeric_limits<qint32>::min()) return {};
  return SqlDateTime::Local(BinaryDay(days, false), QTime(0, 0));
}

// Microseconds from the server's epoch; a fraction of a second is dropped as the text form's is.
QDateTime BinaryTimestamp(qint64 micros) {
  if (micros == std::numeric_limits<qint64>::max() || micros == std::numeric_limits<qint64>::min()) return {};
  qint64 seconds = micros / 1000000;
  if (micros % 1000000 < 0) --seconds;
  qint64 days = seconds / 86400;
  qint64 ofDay = seconds % 86400;
  if (ofDay < 0) {
    ofDay += 86400;
    --days;
  }
  return SqlDateTime::Local(BinaryDay(days, true), QTime::fromMSecsSinceStartOfDay(int(ofDay) * 1000));
}

// Result names as Oracle gives them for unquoted identifiers ("CENTERNAME"), so both
// engines agree.
QString ResultName(const char *name) { return QString::fromUtf8(name).toUpper(); }

QString ServerMessage(const PGresult *result, PGconn *conn) {
  const char *primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  const QString words = QString::fromUtf8(primary ? primary : PQerrorMessage(conn)).trimmed();
  if (words.isEmpty()) return QStringLiteral("数据库连接已断开");
  if (!result) return words;
  const char *detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL);
  const char *state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  return ServerRefusal::FromPostgres(QString::fromLatin1(state ? state : ""), words,
                                     detail ? QString::fromUtf8(detail) : QString());
}

// A session lost in the middle of a write, said in the user's language before libpq's words.
QString LostConnection(const QString &message) {
  return QStringLiteral("与数据库服务器的连接已断开，本次保存未完成：%1").arg(message);
}

// Parameters as text: the server converts them to the column's type, as it would a literal.
// All of a statement's values go into one buffer, each ended by a zero byte.
struct TParamTexts {
  std::string Buffer;
  std::vector<const char *> Values;

  explicit TParamTexts(const std::vector<QVariant> &params) {
    std::vector<QString> others(params.size());
    size_t need = 0;
    for (size_t i = 0; i < params.size(); ++i) {
      const QVariant &v = params[i];
      if (TUpdateResolver::IsNull(v)) continue;
      switch (v.typeId()) {
        case QMetaType::QString: need += size_t(static_cast<const QString *>(v.constData())->size()) * 3 + 1; break;
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Bool:
        case QMetaType::QDateTime:
        case QMetaType::QDate: need += 40; break;
        default:
          others[i] = v.toString();
          need += size_t(others[i].size()) * 3 + 1;
          break;
      }
    }
    Buffer.resize(need);
    Values.assign(params.size(), nullptr);
    thread_local QStringEncoder encoder(QStringEncoder::Utf8);
    char *p = Buffer.data();
    const auto text = [&](const QString &t) {
      encoder.resetState();
      p = encoder.appendToBuffer(p, t);
    };
    for (size_t i = 0; i < params.size(); ++i) {
      const QVariant &v = params[i];
      if (TUpdateResolver::IsNull(v)) continue;
      Values[i] = p;
      switch (v.typeId()) {
        case QMetaType::QString: text(*static_cast<const QString *>(v.constData())); break;
        case QMetaType::Double:
        case QMetaType::Float: p = std::to_chars(p, p + 32, v.toDouble()).ptr; break;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Bool: p = std::to_chars(p, p + 32, v.toLongLong()).ptr; break;
        case QMetaType::UInt:
        case QMetaType::ULongLong: p = std::to_chars(p, p + 32, v.toULongLong()).ptr; break;
        case QMetaType::QDateTime: p = SqlDateTime::FormatTo(p, v.toDateTime()); break;
        case QMetaType::QDate: p = SqlDateTime::FormatTo(p, QDateTime(v.toDate(), QTime(0, 0))); break;
        default: text(others[i]); break;
      }
      *p++ = '\0';
    }
  }
};

}  // namespace

void TPostgresServer::TResultDeleter::operator()(pg_result *r) const { PQclear(r); }

const char *TPostgresServer::SearchPath() {
  return "SET search_path TO \"$user\", public, velmora_ora, pg_catalog";
}

TPostgresServer::TPostgresServer(const TParams &params, QObject *parent)
    : TSqlServer(parent), FParams(params) {
  try {
    Connect();
  } catch (...) {
    // A session refused after it connected (an unknown time zone) runs no destructor.
    PQfinish(FConn);
    FConn = nullptr;
    throw;
  }
}

TPostgresServer::~TPostgresServer() { PQfinish(FConn); }

void TPostgresServer::Connect() {
  PQfinish(FConn);
  FConn = nullptr;
  FTables.clear();
  FPrepared.clear();
  FOpenStatements.clear();
  const QByteArray host = FParams.Host.toUtf8(),
                   port = FParams.Ports.isEmpty() ? QByteArray::number(FParams.Port) : FParams.Ports.toUtf8(),
                   db = FParams.Database.toUtf8(), user = FParams.User.toUtf8(),
                   password = FParams.Password.toUtf8(), attrs = FParams.TargetSessionAttrs.toUtf8();
  const char *keys[] = {"host", "port", "dbname", "user", "password", "connect_timeout",
                        "application_name", "client_encoding", attrs.isEmpty() ? nullptr : "target_session_attrs",
                        nullptr};
  const char *values[] = {host.constData(), port.constData(), db.constData(), user.constData(),
                          password.constData(), "10", "velmora", "UTF8", attrs.constData(), nullptr};
  FConn = PQconnectdbParams(keys, values, 0);
  if (PQstatus(FConn) != CONNECTION_OK) {
    const QString message = QString::fromUtf8(PQerrorMessage(FConn)).trimmed();
    PQfinish(FConn);
    FConn = nullptr;
    QString address = QStringLiteral("%1:%2").arg(FParams.Host).arg(FParams.Port);
    if (!FParams.Ports.isEmpty()) {
      const QStringList hosts = FParams.Host.split(QLatin1Char(',')), ports = FParams.Ports.split(QLatin1Char(','));
      QStringList each;
      for (qsizetype i = 0; i < hosts.size(); ++i) each << hosts[i] + QLatin1Char(':') + ports.value(i);
      address = each.join(QLatin1Char(','));
    }
    throw Exception(QStringLiteral("无法连接数据库 %1/%2：%3").arg(address, FParams.Database, message));
  }
  // Notices ("already exists, skipping") are not for the user.
  PQsetNoticeProcessor(FConn, [](void *, const char *) {}, nullptr);
  for (const char *sql : {SearchPath(), "SET DateStyle TO ISO, YMD", "SET standard_conforming_strings TO on"}) {
    TResult r(PQexec(FConn, sql));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) Fail(ServerMessage(r.get(), FConn));
  }
  SetSessionTimeZone();
}

void TPostgresServer::SetSessionTimeZone() {
  // A central server often runs on UTC; the station's weighings are stamped in its own zone.
  const auto set = [this](const QByteArray &zone) {
    const char *values[] = {zone.constData()};
    TResult r(PQexecParams(FConn, "SELECT pg_catalog.set_config('TimeZone', $1, false)", 1, nullptr, values,
                           nullptr, nullptr, 0));
    return r;
  };
  if (!FParams.TimeZone.isEmpty()) {
    TResult r = set(FParams.TimeZone.toUtf8());
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
      Fail(QStringLiteral("无法设置时区 %1（[Database] TimeZone）：%2").arg(FParams.TimeZone, ServerMessage(r.get(), FConn)));
    return;
  }
  TResult r = set(QTimeZone::systemTimeZoneId());
  if (PQresultStatus(r.get()) == PGRES_TUPLES_OK) return;
  // A zone name the server does not know: its offset now, as the SQL standard writes it.
  const int offset = QDateTime::currentDateTime().offsetFromUtc();
  const QByteArray interval = (offset < 0 ? "-" : "+") + QByteArray::number(std::abs(offset) / 3600) + ':' +
                              QByteArray::number(std::abs(offset) % 3600 / 60).rightJustified(2, '0');
  TResult fallback(PQexec(FConn, "SET TIME ZONE INTERVAL '" + interval + "' HOUR TO MINUTE"));
  if (PQresultStatus(fallback.get()) != PGRES_COMMAND_OK) Fail(ServerMessage(fallback.get(), FConn));
}

void TPostgresServer::EnsureConnected() {
  // A connection the server dropped is opened again for the next request.
  if (!FConn || PQstatus(FConn) != CONNECTION_OK) Connect();
}

void TPostgresServer::Fail(const QString &message) {
  throw Exception(message.isEmpty() ? ServerMessage(nullptr, FConn) : message);
}

int TPostgresServer::BackendPid() const { return FConn ? PQbackendPID(FConn) : 0; }

void TPostgresServer::LoadTables(const QList<unsigned> &oids) {
  QByteArray list = "{";
  for (qsizetype i = 0; i < oids.size(); ++i) list += (i ? "," : "") + QByteArray::number(oids[i]);
  list += "}";
  const char *values[] = {list.constData()};
  TResult r(PQexecParams(
      FConn,
      "SELECT c.oid, n.nspname, c.relname, pg_catalog.pg_table_is_visible(c.oid), a.attnum, "
      "a.attname, a.attgenerated <> '' FROM pg_catalog.pg_class c "
      "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
      "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid "
      "WHERE c.oid = ANY($1::oid[]) AND a.attnum > 0 AND NOT a.attisdropped",
      1, nullptr, values, nullptr, nullptr, 0));
  if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) Fail(ServerMessage(r.get(), FConn));
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    const unsigned oid = unsigned(std::strtoul(PQgetvalue(r.get(), i, 0), nullptr, 10));
    TTableInfo &table = FTables[oid];
    if (table.Name.isEmpty()) {
      table.Name = QString::fromUtf8(PQgetvalue(r.get(), i, 2));
      if (*PQgetvalue(r.get(), i, 3) != 't') table.Schema = QString::fromUtf8(PQgetvalue(r.get(), i, 1));
    }
    table.Columns.insert(std::atoi(PQgetvalue(r.get(), i, 4)),
                         {QString::fromUtf8(PQgetvalue(r.get(), i, 5)), *PQgetvalue(r.get(), i, 6) == 't'});
  }
}

TResult TPostgresServer::Query(const QByteArray &sql) {
  // A text is prepared under a name of its own and described first: a result whose columns
  // all have a binary form we read comes binary, which spares the server printing every
  // number and date and us parsing them. Read again, the text runs in one round trip and is
  // neither parsed nor planned again (the period bounds' to_date calls are folded once). The
  // extended protocol runs exactly one statement.
  // A session that fell out of step is dropped, so the caller opens a fresh one.
  const auto lost = [this] {
    PQfinish(FConn);
    FConn = nullptr;
    return TResult();
  };
  const auto known = FOpenStatements.constFind(sql);
  if (known != FOpenStatements.cend()) {
    const TOpenStatement statement = *known;
    TResult r(PQexecPrepared(FConn, statement.Name.constData(), 0, nullptr, nullptr, nullptr, statement.Binary ? 1 : 0));
    const ExecStatusType status = PQresultStatus(r.get());
    if (status == PGRES_TUPLES_OK) {
      bool readable = true;
      for (int c = 0; c < PQnfields(r.get()) && readable && statement.Binary; ++c) readable = ReadsBinary(PQftype(r.get(), c));
      if (readable) return r;
    } else if (status == PGRES_COMMAND_OK || status == PGRES_EMPTY_QUERY) {
      return r;
    } else {
      // Gone (an apply that failed drops every statement) or its table changed its columns:
      // prepared again below. Any other refusal, or a lost session, is the text's answer.
      const char *state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
      if (!state || (std::strcmp(state, "26000") != 0 && std::strcmp(state, "0A000") != 0)) return r;
    }
    FOpenStatements.remove(sql);
    TResult dropped(PQexec(FConn, "DEALLOCATE " + statement.Name));
  }
  // Windows run a handful of texts again and again; those made of a typed-in value each time
  // would only fill the session.
  if (FOpenStatements.size() >= kMaxOpenStatements) ForgetOpenStatements();
  const QByteArray name = "velmora_open_" + QByteArray::number(++FOpenStatementCount);
  if (!PQenterPipelineMode(FConn)) return lost();
  if (!PQsendPrepare(FConn, name.constData(), sql.constData(), 0, nullptr) ||
      !PQsendDescribePrepared(FConn, name.constData()) || !PQpipelineSync(FConn))
    return lost();
  // Each step's result is followed by a null one; the sync's is not.
  const auto next = [this] {
    TResult r(PQgetResult(FConn));
    if (r) TResult end(PQgetResult(FConn));
    return r;
  };
  TResult prepared = next();
  TResult described = prepared ? next() : TResult();
  if (!described) return lost();
  TResult sync(PQgetResult(FConn));
  if (PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC || !PQexitPipelineMode(FConn)) return lost();
  if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) return prepared;
  const int columns = PQnfields(described.get());
  bool binary = columns > 0;
  for (int c = 0; c < columns && binary; ++c) binary = ReadsBinary(PQftype(described.get(), c));
  FOpenStatements.insert(sql, {name, binary});
  return TResult(PQexecPrepared(FConn, name.constData(), 0, nullptr, nullptr, nullptr, binary ? 1 : 0));
}

// Drops the texts' statements of this session, which the server holds with their plans.
void TPostgresServer::ForgetOpenStatements() {
  QByteArray drop;
  for (const TOpenStatement &statement : std::as_const(FOpenStatements)) drop += "DEALLOCATE " + statement.Name + ";";
  FOpenStatements.clear();
  // One that is gone already (an apply that failed dropped them all) stops the rest: they are
  // then asked for by name.
  TResult r(PQexec(FConn, drop.constData()));
  if (PQresultStatus(r.get()) == PGRES_COMMAND_OK) return;
  TResult left(PQexec(FConn, "SELECT name FROM pg_catalog.pg_prepared_statements WHERE name LIKE 'velmora\\_open\\_%'"));
  drop.clear();
  for (int i = 0; i < PQntuples(left.get()); ++i) drop += QByteArray("DEALLOCATE ") + PQgetvalue(left.get(), i, 0) + ";";
  if (!drop.isEmpty()) TResult again(PQexec(FConn, drop.constData()));
}

namespace {

// Every value of a result into the sink: binary values decoded, text ones parsed.
template <typename Sink>
void ReadResult(const PGresult *res, const std::vector<TFieldType> &types, const std::vector<unsigned> &oids,
                bool binary, Sink &sink) {
  const int rows = PQntuples(res), columns = PQnfields(res);
  sink.Reserve(size_t(rows));
  for (int i = 0; i < rows; ++i) {
    sink.BeginRow();
    for (int c = 0; c < columns; ++c) {
      if (PQgetisnull(res, i, c)) {
        sink.Null(c);
        continue;
      }
      const char *text = PQgetvalue(res, i, c);
      const int length = PQgetlength(res, i, c);
      if (binary) {
        switch (oids[size_t(c)]) {
          case kBool: sink.Integer(c, qint64(*text != 0)); break;
          case kInt2: sink.Integer(c, qint64(qint16(BigEndian(text, 2)))); break;
          case kInt4: sink.Integer(c, qint64(qint32(BigEndian(text, 4)))); break;
          case kOid: sink.Integer(c, qint64(BigEndian(text, 4))); break;
          case kInt8: sink.Integer(c, qint64(BigEndian(text, 8))); break;
          case kFloat8: sink.Float(c, std::bit_cast<double>(BigEndian(text, 8))); break;
          case kTimestamp: sink.DateTime(c, BinaryTimestamp(qint64(BigEndian(text, 8)))); break;
          case kDate: sink.DateTime(c, BinaryDate(qint32(BigEndian(text, 4)))); break;
          default: sink.Text(c, text, length); break;
        }
        continue;
      }
      switch (types[size_t(c)]) {
        case TFieldType::ftInteger: {
          if (*text == 't' || *text == 'f') {
            sink.Integer(c, qint64(*text == 't'));
            break;
          }
          qint64 value = 0;
          std::from_chars(text, text + length, value);
          sink.Integer(c, value);
          break;
        }
        case TFieldType::ftFloat: sink.Float(c, ReadDouble(text, length)); break;
        case TFieldType::ftDateTime: sink.DateTime(c, SqlDateTime::Parse(text, length)); break;
        case TFieldType::ftString: sink.Text(c, text, length); break;
      }
    }
    sink.EndRow();
  }
  sink.Finish();
}

}  // namespace

TDataPacket TPostgresServer::Open(const QString &commandText) { return Read(commandText, false); }

TDataPacket TPostgresServer::OpenColumns(const QString &commandText) { return Read(commandText, true); }

TDataPacket TPostgresServer::Read(const QString &commandText, bool byColumn) {
  EnsureConnected();
  const QByteArray sql = commandText.toUtf8();
  TResult r = Query(sql);
  if (PQstatus(FConn) != CONNECTION_OK) {
    // The server dropped an idle session (a restart overnight): reading again is harmless.
    Connect();
    r = Query(sql);
    if (!FConn) throw Exception(QStringLiteral("数据库连接已断开"));
  }
  const ExecStatusType status = PQresultStatus(r.get());
  TDataPacket packet;
  if (status == PGRES_COMMAND_OK || status == PGRES_EMPTY_QUERY) return packet;
  if (status != PGRES_TUPLES_OK) Fail(ServerMessage(r.get(), FConn));

  const PGresult *res = r.get();
  const int columns = PQnfields(res);
  packet.Fields.resize(size_t(columns));
  QList<unsigned> unknown;
  for (int c = 0; c < columns; ++c) {
    const unsigned table = PQftable(res, c);
    if (table && !FTables.contains(table) && !unknown.contains(table)) unknown << table;
  }
  if (!unknown.isEmpty()) LoadTables(unknown);

  std::vector<TFieldType> types(static_cast<size_t>(columns));
  std::vector<unsigned> oids(static_cast<size_t>(columns));
  for (int c = 0; c < columns; ++c) {
    TFieldDef &f = packet.Fields[size_t(c)];
    f.Name = ResultName(PQfname(res, c));
    const unsigned type = oids[size_t(c)] = PQftype(res, c);
    f.DataType = types[size_t(c)] = TypeOf(type);
    if ((type == kVarchar || type == kBpchar) && PQfmod(res, c) > 4) f.Size = PQfmod(res, c) - 4;
    const auto table = FTables.constFind(PQftable(res, c));
    if (table != FTables.cend()) {
      const auto column = table->Columns.constFind(PQftablecol(res, c));
      if (column != table->Columns.cend() && !column->Generated) {
        f.OriginSchema = table->Schema;
        f.OriginTable = table->Name;
        f.OriginColumn = column->Name;
      }
    }
  }

  const bool binary = PQfformat(res, 0) == 1;
  if (byColumn) {
    TColumnSink sink(packet, std::vector<bool>(size_t(columns), false));
    ReadResult(res, types, oids, binary, sink);
  } else {
    TRowSink sink(packet, size_t(columns));
    ReadResult(res, types, oids, binary, sink);
  }
  return packet;
}

qint64 TPostgresServer::Execute(const QString &commandText) {
  EnsureConnected();
  const QByteArray sql = commandText.toUtf8();
  TResult r(PQexecParams(FConn, sql.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0));
  const ExecStatusType status = PQresultStatus(r.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY)
    Fail(ServerMessage(r.get(), FConn));
  return std::atoll(PQcmdTuples(r.get()));
}

QDateTime TPostgresServer::ServerDateTime() {
  const TDataPacket packet = Open(QStringLiteral("SELECT LOCALTIMESTAMP(0)"));
  return packet.Rows.at(0).at(0).toDateTime();
}

void TPostgresServer::ApplyUpdates(const TDelta &delta) {
  // Consecutive appends go as multi-row INSERTs; all statements go through the pipeline, so
  // the apply costs a few round trips instead of one per row.
  const TUpdateResolver resolver(TUpdateResolver::TPlaceholders::Dollar, 1000, 30000);
  // The change log and those of other tables written in the same transaction, after it.
  std::vector<const TDelta *> deltas{&delta};
  for (const TDelta &other : delta.Together) deltas.push_back(&other);
  const bool appendsOnly = std::all_of(deltas.begin(), deltas.end(), [](const TDelta *d) {
    return std::all_of(d->Rows.begin(), d->Rows.end(),
                       [](const TDeltaRow &row) { return row.Kind == TUpdateKind::ukInsert; });
  });
  std::vector<TApplyPart> runs;
  bool any = false, copyable = appendsOnly;
  for (const TDelta *d : deltas) {
    runs.push_back({d, resolver.Resolve(*d, !appendsOnly)});
    any = any || !runs.back().Statements.empty();
    copyable = copyable && std::all_of(runs.back().Statements.begin(), runs.back().Statements.end(),
                                       [](const TUpdateStatement &st) { return !st.Columns.isEmpty(); });
  }
  if (!any) return;
  EnsureConnected();
  // Appends only, to every table, go as COPY in one transaction.
  if (copyable) {
    CopyInserts(runs);
    return;
  }
  std::vector<TUpdateStatement> all;
  for (TApplyPart &run : runs) {
    // An append with no value at all needs DEFAULT VALUES: the statements, with their values.
    if (appendsOnly) run.Statements = resolver.Resolve(*run.Delta);
    for (TUpdateStatement &st : run.Statements) all.push_back(std::move(st));
  }
  ApplyStatements(all);
}

void TPostgresServer::ApplyStatements(const std::vector<TUpdateStatement> &statements) {

  enum class TExpect { Command, Prepare, Sync };
  struct TPending {
    TExpect Expect;
    const TUpdateStatement *Statement = nullptr;
  };
  std::deque<TPending> pending;
  QString failure;
  bool connectionLost = false;

  const auto collect = [&] {
    // Reads the results of everything sent, up to and including the last sync.
    while (!pending.empty()) {
      const TPending p = pending.front();
      pending.pop_front();
      if (p.Expect == TExpect::Sync) {
        TResult r(PQgetResult(FConn));
        if (!r) {
          connectionLost = true;
          if (failure.isEmpty()) failure = ServerMessage(nullptr, FConn);
          pending.clear();
          return;
        }
        if (PQresultStatus(r.get()) != PGRES_PIPELINE_SYNC && failure.isEmpty())
          failure = ServerMessage(r.get(), FConn);
        continue;
      }
      TResult r(PQgetResult(FConn));
      if (!r) {
        connectionLost = true;
        if (failure.isEmpty()) failure = ServerMessage(nullptr, FConn);
        pending.clear();
        return;
      }
      const ExecStatusType status = PQresultStatus(r.get());
      if (status == PGRES_PIPELINE_ABORTED) {
      } else if (status != PGRES_COMMAND_OK) {
        if (failure.isEmpty()) failure = ServerMessage(r.get(), FConn);
      } else if (p.Statement && p.Statement->MustTouchOneRow && failure.isEmpty()) {
        const qint64 touched = std::atoll(PQcmdTuples(r.get()));
        if (touched != 1)
          failure = touched == 0
                        ? QStringLiteral("保存失败：要修改或删除的记录已不存在或已被他人修改")
                        : QStringLiteral("保存失败：条件找到 %1 条记录，只应有一条").arg(touched);
      }
      // Each statement's results end with a null result.
      while (TResult more{PQgetResult(FConn)}) {
      }
      if (PQstatus(FConn) != CONNECTION_OK) {
        connectionLost = true;
        if (failure.isEmpty()) failure = ServerMessage(nullptr, FConn);
        pending.clear();
        return;
      }
    }
  };

  const auto send = [&](int ok, TExpect expect, const TUpdateStatement *statement) {
    if (!ok) {
      if (failure.isEmpty()) failure = ServerMessage(nullptr, FConn);
      connectionLost = PQstatus(FConn) != CONNECTION_OK;
      return false;
    }
    pending.push_back({expect, statement});
    return true;
  };
  const auto sync = [&] { return send(PQpipelineSync(FConn), TExpect::Sync, nullptr); };

  if (!PQenterPipelineMode(FConn)) Fail();
  QHash<QString, QByteArray> preparedNow;
  bool ok = send(PQsendQueryParams(FConn, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0),
                 TExpect::Command, nullptr);
  int sinceSync = 0;
  for (const TUpdateStatement &st : statements) {
    if (!ok) break;
    QByteArray name = FPrepared.value(st.Sql);
    if (name.isEmpty()) name = preparedNow.value(st.Sql);
    if (name.isEmpty()) {
      name = "velmora_apply_" + QByteArray::number(FPrepared.size() + preparedNow.size() + 1);
      const QByteArray sql = st.Sql.toUtf8();
      ok = send(PQsendPrepare(FConn, name.constData(), sql.constData(), 0, nullptr), TExpect::Prepare,
                nullptr);
      if (!ok) break;
      preparedNow.insert(st.Sql, name);
    }
    const TParamTexts params(st.Params);
    ok = send(PQsendQueryPrepared(FConn, name.constData(), int(params.Values.size()), params.Values.data(),
                                  nullptr, nullptr, 0),
              TExpect::Command, &st);
    // Reading results now and then keeps both socket buffers from filling up.
    if (ok && ++sinceSync >= 256) {
      ok = sync();
      if (ok) collect();
      ok = ok && failure.isEmpty();
      sinceSync = 0;
    }
  }
  if (ok && sync()) collect();
  if (failure.isEmpty()) {
    if (send(PQsendQueryParams(FConn, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0), TExpect::Command,
             nullptr) &&
        sync())
      collect();
  }
  if (!pending.empty()) connectionLost = true;
  if (!connectionLost && !PQexitPipelineMode(FConn)) connectionLost = true;

  if (failure.isEmpty()) {
    FPrepared.insert(preparedNow);
    return;
  }
  if (connectionLost || PQstatus(FConn) != CONNECTION_OK) {
    FailLostSession(failure);
  }
  TResult rollback(PQexec(FConn, "ROLLBACK"));
  // Statements prepared inside the failed run may or may not exist now.
  TResult deallocate(PQexec(FConn, "DEALLOCATE ALL"));
  FPrepared.clear();
  throw Exception(failure);
}

// The server ends an open transaction with the session, so nothing was written.
void TPostgresServer::FailLostSession(const QString &failure) {
  PQfinish(FConn);
  FConn = nullptr;
  FTables.clear();
  FPrepared.clear();
  throw Exception(LostConnection(failure));
}

// Change logs of appends only go as COPY, the server's fastest way in: one COPY per run of
// rows with the same columns, every table's in one transaction. The rows are sent in small
// pieces as they are encoded, so the server stores them while the next are written.
void TPostgresServer::CopyInserts(const std::vector<TApplyPart> &runs) {
  QString failure;
  const auto serverFailure = [&](PGresult *r) {
    if (failure.isEmpty()) failure = ServerMessage(r, FConn);
  };
  const auto startCopy = [&]() {
    bool copying = false;
    while (TResult r{PQgetResult(FConn)}) {
      const ExecStatusType status = PQresultStatus(r.get());
      if (status == PGRES_COPY_IN) {
        copying = true;
        break;
      }
      if (status != PGRES_COMMAND_OK) serverFailure(r.get());
    }
    return copying && failure.isEmpty();
  };
  // The rows are written into one buffer through a cursor and sent whenever it holds 64 KB.
  std::vector<char> buffer(128 * 1024);
  char *out = buffer.data();
  bool sent = true;
  const auto flush = [&] {
    const auto size = out - buffer.data();
    if (sent && size > 0) sent = PQputCopyData(FConn, buffer.data(), int(size)) == 1;
    out = buffer.data();
  };
  // Room for n more bytes; a value larger than the buffer grows it.
  const auto room = [&](size_t n) {
    if (size_t(buffer.data() + buffer.size() - out) >= n) return;
    flush();
    if (buffer.size() < n) {
      buffer.resize(n);
      out = buffer.data();
    }
  };
  // UTF-8 written straight into the COPY text, escaping as it goes.
  const auto text = [&](const QString &t) {
    room(size_t(t.size()) * 6 + 1);
    const char16_t *p = reinterpret_cast<const char16_t *>(t.constData());
    const char16_t *end = p + t.size();
    while (p < end) {
      char32_t c = *p++;
      if (c < 0x80) {
        switch (c) {
          case '\\': *out++ = '\\'; *out++ = '\\'; break;
          case '\t': *out++ = '\\'; *out++ = 't'; break;
          case '\n': *out++ = '\\'; *out++ = 'n'; break;
          case '\r': *out++ = '\\'; *out++ = 'r'; break;
          default: *out++ = char(c); break;
        }
        continue;
      }
      if (c >= 0xD800 && c < 0xDC00 && p < end && *p >= 0xDC00 && *p < 0xE000)
        c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(*p++) - 0xDC00);
      else if (c >= 0xD800 && c < 0xE000)
        c = 0xFFFD;  // a lone surrogate, as the UTF-8 encoder writes it
      if (c < 0x800) {
        *out++ = char(0xC0 | (c >> 6));
      } else if (c < 0x10000) {
        *out++ = char(0xE0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
      } else {
        *out++ = char(0xF0 | (c >> 18));
        *out++ = char(0x80 | ((c >> 12) & 0x3F));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
      }
      *out++ = char(0x80 | (c & 0x3F));
    }
  };
  const auto value = [&](const QVariant &v) {
    if (TUpdateResolver::IsStoredNull(v)) {
      room(3);
      *out++ = '\\';
      *out++ = 'N';
      return;
    }
    if (v.typeId() == QMetaType::QString) {
      text(*static_cast<const QString *>(v.constData()));
      return;
    }
    room(64);
    switch (v.typeId()) {
      case QMetaType::Double: out = std::to_chars(out, out + 32, *static_cast<const double *>(v.constData())).ptr; break;
      case QMetaType::Float: out = std::to_chars(out, out + 32, v.toDouble()).ptr; break;
      case QMetaType::Int:
      case QMetaType::LongLong:
      case QMetaType::Bool: out = std::to_chars(out, out + 32, v.toLongLong()).ptr; break;
      case QMetaType::UInt:
      case QMetaType::ULongLong: out = std::to_chars(out, out + 32, v.toULongLong()).ptr; break;
      case QMetaType::QDateTime: out = SqlDateTime::FormatTo(out, *static_cast<const QDateTime *>(v.constData())); break;
      case QMetaType::QDate: out = SqlDateTime::FormatTo(out, QDateTime(v.toDate(), QTime(0, 0))); break;
      default: text(v.toString()); break;
    }
  };
  static const QVariant none;

  bool first = true;
  for (const TApplyPart &run : runs) {
    const TDelta &delta = *run.Delta;
    const std::vector<TUpdateStatement> &statements = run.Statements;
    for (size_t s = 0; s < statements.size() && failure.isEmpty();) {
      size_t e = s + 1;
      while (e < statements.size() && statements[e].Table == statements[s].Table &&
             statements[e].Columns == statements[s].Columns)
        ++e;
      const QByteArray copy = (QStringLiteral("COPY ") + statements[s].Table + QStringLiteral(" (") +
                               statements[s].Columns + QStringLiteral(") FROM STDIN"))
                                  .toUtf8();
      // BEGIN travels with the first COPY: one round trip less.
      const QByteArray sql = first ? "BEGIN; " + copy : copy;
      first = false;
      if (!PQsendQuery(FConn, sql.constData())) {
        serverFailure(nullptr);
        break;
      }
      if (!startCopy()) {
        while (TResult r{PQgetResult(FConn)}) serverFailure(r.get());
        break;
      }
      qint64 rows = 0;
      for (size_t k = s; k < e && sent; ++k) {
        const TUpdateStatement &st = statements[k];
        for (int r = 0; r < st.Rows; ++r) {
          const TRow &row = delta.Rows[size_t(st.FirstRow + r)].NewValues;
          for (size_t i = 0; i < st.Fields.size(); ++i) {
            const auto field = size_t(st.Fields[i]);
            value(field < row.size() ? row[field] : none);
            room(1);
            *out++ = i + 1 < st.Fields.size() ? '\t' : '\n';
          }
          if (out - buffer.data() >= 64 * 1024) flush();
        }
        rows += st.Rows;
      }
      flush();
      if (PQputCopyEnd(FConn, sent ? nullptr : "send failed") != 1) {
        serverFailure(nullptr);
        break;
      }
      while (TResult r{PQgetResult(FConn)}) {
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) serverFailure(r.get());
        else if (std::atoll(PQcmdTuples(r.get())) != rows && failure.isEmpty())
          failure = QStringLiteral("保存失败：写入的记录数与要保存的不符");
      }
      s = e;
    }
    if (!failure.isEmpty()) break;
  }
  if (failure.isEmpty()) {
    TResult commit(PQexec(FConn, "COMMIT"));
    if (PQresultStatus(commit.get()) == PGRES_COMMAND_OK) return;
    serverFailure(commit.get());
  }
  if (PQstatus(FConn) != CONNECTION_OK) {
    FailLostSession(failure);
  }
  TResult rollback(PQexec(FConn, "ROLLBACK"));
  throw Exception(failure);
}
