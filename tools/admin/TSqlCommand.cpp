#include "tools/admin/TSqlCommand.h"

#include "platform/server/SqlDateTime.h"

#include <QDateTime>
#include <QLocale>

QString TSqlCommand::Summary() const { return QStringLiteral("run one SQL statement and print its rows"); }

QString TSqlCommand::Help() const {
  return QStringLiteral(
      "usage: velmora-admin [--db URL] [--home DIR] sql \"TEXT\"\n\n"
      "Runs one statement through the same connection the windows use (Oracle dialect:\n"
      "to_date, to_char, nvl, hints) and prints its rows tab-separated, a line of column\n"
      "names first. Date-times print as YYYY-MM-DD HH:MM:SS, NULL as an empty field; a tab,\n"
      "line break or backslash inside a value prints as \\t, \\n, \\r or \\\\.\n"
      "A failing statement prints the server's message on stderr and exits with status 1.\n");
}

namespace {

QString Cell(const QVariant &v) {
  if (!v.isValid() || v.isNull()) return {};
  QString text;
  switch (v.typeId()) {
    case QMetaType::QDateTime: return SqlDateTime::Format(v.toDateTime());
    case QMetaType::Double: return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    default: text = v.toString(); break;
  }
  if (text.contains(QLatin1Char('\\')) || text.contains(QLatin1Char('\t')) ||
      text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
  }
  return text;
}

}  // namespace

void TSqlCommand::Print(const TDataPacket &packet, QTextStream &out) {
  if (packet.Fields.empty()) return;
  QStringList header;
  for (const TFieldDef &f : packet.Fields) header << f.Name;
  out << header.join(QLatin1Char('\t')) << '\n';
  for (const TRow &row : packet.Rows) {
    QStringList cells;
    for (const QVariant &v : row) cells << Cell(v);
    out << cells.join(QLatin1Char('\t')) << '\n';
  }
}

int TSqlCommand::Run(const QStringList &arguments, TAdminContext &context) {
  if (arguments.size() != 1 || arguments.first().trimmed().isEmpty()) {
    *context.Err << Help();
    return 2;
  }
  auto server = context.Connect();
  Print(server->Open(arguments.first()), *context.Out);
  return 0;
}
