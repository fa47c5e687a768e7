// Date texts the way SQLite sees them from the windows: to_date(text, format), to_date(text)
// and to_char on an SQLite database set up by the admin's schema, and the rewrite of a
// date-time column's text to 'YYYY-MM-DD HH:MM:SS' as it is written. The input is a text, a
// zero byte and a format (or, without a zero byte, a format the windows use). Each function
// gives the value OracleDateFormat/SqlDateTime give, or fails with a message; a window
// format's output reads back by the same format and writes the same text again; a text the
// column keeps is in the one form and reads back as the station reads it, the same date-time.
#include "platform/base/Exception.h"
#include "platform/server/OracleDateFormat.h"
#include "platform/server/SqlDateTime.h"
#include "platform/server/TSqliteServer.h"
#include "tools/admin/TServerSchema.h"

#include <QRegularExpression>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

// A broken promise of the code under test: says which, then aborts as the fuzzers expect.
static void Check(bool holds, const char *what) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

namespace {

const char *const kFormats[] = {"yyyy-mm-dd hh24:mi:ss", "yyyy-mm-dd", "YYYY/MM/DD HH:MI:SS AM", "dd-MON-yyyy",
                                "yyyymmddhh24miss", "rrrr-mm-dd hh24:mi", "\"Day\" dd \"of\" mm yy", "hh12:mi pm"};

QString Quoted(const QString &text) { return u'\'' + QString(text).replace(u'\'', QLatin1String("''")) + u'\''; }

TSqliteServer &Database() {
  static std::unique_ptr<TSqliteServer> server = [] {
    // The stations' own zone.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    auto s = std::make_unique<TSqliteServer>(QStringLiteral(":memory:"));
    TServerSchema::Migrate(*s);
    return s;
  }();
  return *server;
}

// The one value of a one-row SELECT as text, or false when the engine refused it.
bool Select(const QString &expression, QString *result) {
  try {
    const TDataPacket packet = Database().Open(QStringLiteral("SELECT ") + expression);
    Check(packet.Rows.size() == 1 && packet.Rows[0].size() == 1, "one value");
    *result = packet.Rows[0][0].toString();
    return true;
  } catch (const Exception &e) {
    Check(!e.Message().isEmpty(), "a refusal says why");
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
  const qsizetype zero = bytes.indexOf('\0');
  const QString text = QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
  QString format = zero < 0 ? QString::fromUtf8(kFormats[data[0] % std::size(kFormats)])
                            : QString::fromUtf8(bytes.mid(zero + 1)).replace(QChar(0), u' ');

  // OracleDateFormat itself: read or refused, and what it writes reads back the same.
  QString error;
  const QDateTime value = OracleDateFormat::Parse(text, format, &error);
  if (value.isValid()) {
    Check(value.date().year() >= 1 && value.date().year() <= 9999, "a year of four digits");
    // By a format of the windows', what it writes reads back and writes the same text again
    // (two-digit years write the century away: the text, not the value, is what stays). A
    // format of the fuzzer's may hold an element twice (YYYY and YY, HH and HH24), which
    // contradicts itself; it is only read, and must agree with SQLite below.
    if (zero < 0) {
      const QString written = OracleDateFormat::Format(value, format);
      QString again;
      const QDateTime reread = OracleDateFormat::Parse(written, format, &again);
      Check(reread.isValid() && OracleDateFormat::Format(reread, format) == written,
            "a formatted date reads back by its format");
    }
  } else {
    Check(!error.isEmpty(), "a text not read says why");
  }

  // The same through SQLite's to_date and to_char.
  QString result;
  const bool read = Select(QStringLiteral("to_date(%1, %2)").arg(Quoted(text), Quoted(format)), &result);
  Check(read == value.isValid(), "to_date reads what the format reads");
  if (read) {
    Check(result == SqlDateTime::Format(value), "to_date gives the date-time as the columns hold it");
    Check(Select(QStringLiteral("to_char(to_date(%1, %2), %2)").arg(Quoted(text), Quoted(format)), &result) &&
              result == OracleDateFormat::Format(value, format),
          "to_char writes by the format");
  }
  const QDateTime plain = SqlDateTime::Parse(text);
  const bool plainRead = Select(QStringLiteral("to_date(%1)").arg(Quoted(text)), &result);
  Check(plainRead == plain.isValid(), "to_date without a format reads the station's forms");
  if (plainRead) Check(result == SqlDateTime::Format(plain), "to_date without a format gives the one form");

  // The column's rewrite: a text kept is in the one form and reads as the same date-time.
  TSqliteServer &db = Database();
  db.Execute(QStringLiteral("DELETE FROM TAB_VELMORA_MANAGER"));
  bool kept = true;
  try {
    db.Execute(QStringLiteral("INSERT INTO TAB_VELMORA_MANAGER (GUID, OPTTIME) VALUES ('fuzz', %1)").arg(Quoted(text)));
  } catch (const Exception &) {
    kept = false;  // refused: no date-time
  }
  if (kept) {
    const TDataPacket packet =
        db.Open(QStringLiteral("SELECT OPTTIME, OPTTIME || '' AS RAW FROM TAB_VELMORA_MANAGER WHERE GUID = 'fuzz'"));
    Check(packet.Rows.size() == 1, "the row is kept");
    const QString raw = packet.Rows[0][1].toString();
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
    Check(form.match(raw).hasMatch(), "a kept date-time is in the one form");
    const QDateTime stored = packet.Rows[0][0].toDateTime();
    Check(stored.isValid(), "a kept date-time reads back");
    Check(SqlDateTime::Format(stored) == raw, "a kept date-time reads back as it is stored");
    if (plain.isValid()) Check(stored == plain, "the rewrite keeps the date-time the station reads");
  }
  return 0;
}
