/*
 * Runs one SQL statement, passed as a single argument, and prints its result as tab-separated
 * text. Run checks the argument, connects through the context and hands the packet to Print, which
 * turns each value into text with Cell. Print is static and also writes the truck command's list,
 * so a change of format shows in both places.
 */
#include "tools/admin/TSqlCommand.h"

#include "platform/server/SqlDateTime.h"

#include <QDateTime>
#include <QLocale>

QString TSqlCommand::Summary() const { return QStringLiteral("执行一条 SQL 语句并列出结果"); }

QString TSqlCommand::Help() const {
  return QStringLiteral(
      "用法：velmora-admin [--db URL] [--home DIR] sql \"语句\"\n\n"
      "通过窗口所用的同一连接执行一条语句（Oracle 写法：to_date、to_char、nvl、提示），\n"
      "以制表符分隔列出结果，第一行为列名。日期时间写作 YYYY-MM-DD HH:MM:SS，NULL 为空；\n"
      "值中的制表符、换行、回车和反斜杠写作 \\t、\\n、\\r 和 \\\\。\n"
      "语句失败时在标准错误上给出服务器的消息，退出状态为 1。数据库文件不存在时不会创建它\n"
      "（请用 init）。\n");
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
    // The backslash has to be doubled first: done last, it would also double the backslashes just
    // written for tabs and line ends, so a tab would read back as a backslash and a t.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
  }
  return text;
}

}  // namespace

void TSqlCommand::Print(const TDataPacket &packet, QTextStream &out) {
  // A result without columns prints nothing at all, while one with columns but no rows still
  // prints its header line.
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
