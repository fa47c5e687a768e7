/*
 * Runs velmora-admin and holds the helpers its commands share. RunAdmin fills a registry, takes
 * the common options out of the arguments, finds the command by name and turns an Exception from
 * it into a message and an exit status. The command gets a TAdminContext with the streams, the
 * station folder and Connect, and uses the free functions here for options, secrets, columns and
 * deletions. Registry and context are locals of RunAdmin, so no pointer to them may outlive the
 * run.
 */
#include "tools/admin/TAdminCommand.h"

#include "platform/base/Exception.h"
#include "platform/secret/ExposedSecrets.h"
#include "platform/server/TConnectionSettings.h"
#include "platform/server/TRemoteServerFactory.h"

#include <QCoreApplication>
#include <QDir>

#include <termios.h>
#include <unistd.h>

void TAdminRegistry::AddCommand(std::unique_ptr<TAdminCommand> command) {
  FCommands.push_back(std::move(command));
}

void TAdminRegistry::AddDemoSeedHook(TDemoSeedHook hook) { FDemoSeedHooks.push_back(std::move(hook)); }

// The match is exact, including case, and the first registered command wins. The registry keeps
// ownership of the result.
TAdminCommand *TAdminRegistry::Find(const QString &name) const {
  for (const auto &command : FCommands)
    if (command->Name() == name) return command.get();
  return nullptr;
}

std::unique_ptr<TSqlServer> TAdminContext::Connect(bool createDatabase) const {
  TConnectionSettings settings = TConnectionSettings::Load(StationFolder);
  settings.CreateDatabase = createDatabase;
  // Replaces the URL alone; the other loaded settings stay in force.
  if (!DbUrl.isEmpty()) settings.Url = DbUrl;
  // A URL from the command line names its file from where the user stands.
  const QString base = DbUrl.isEmpty() ? StationFolder : QDir::currentPath();
  return TRemoteServerFactory::Open(settings, base);
}

// Options of the form "--name VALUE" or "--name=VALUE", each allowed once.
QMap<QString, QString> ParseOptions(const QStringList &arguments, const QStringList &known) {
  QMap<QString, QString> options;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    QString name = arguments[i], value;
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    // Splits at the first "=", so "--ftp-dir=/a=b" gives "/a=b". Without one, the next argument is
    // the value even if it looks like an option: "--name --id" sets the name to "--id".
    if (equals > 0) {
      value = name.mid(equals + 1);
      name.truncate(equals);
    } else if (i + 1 < arguments.size()) {
      value = arguments[++i];
    } else {
      throw Exception(QStringLiteral("%1 需要一个值").arg(name));
    }
    if (!known.contains(name)) throw Exception(QStringLiteral("未知选项 %1").arg(name));
    if (options.contains(name)) throw Exception(QStringLiteral("选项 %1 重复").arg(name));
    options.insert(name, value);
  }
  return options;
}

QString RequireOption(const QMap<QString, QString> &options, const QString &name) {
  const QString value = options.value(name);
  if (value.isEmpty()) throw Exception(QStringLiteral("缺少选项 %1").arg(name));
  return value;
}

QString ReadSecretLine(TAdminContext &context, const QString &what) {
  const bool terminal = isatty(STDIN_FILENO);
  termios saved{};
  if (terminal) {
    *context.Err << what << QStringLiteral("：");
    // The prompt has no line break and the stream is buffered, so without the flush the user could
    // face a silent wait.
    context.Err->flush();
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  QByteArray line;
  bool any = false;
  char c;
  // Reading single bytes from the descriptor leaves whatever follows the line break unread for a
  // later reader.
  while (::read(STDIN_FILENO, &c, 1) == 1) {
    any = true;
    if (c == '\n') break;
    line.append(c);
  }
  // The saved mode must be restored before the throw below, or the user's shell would be left
  // without echo.
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    *context.Err << '\n';
  }
  // Tells an empty line, which returns an empty string, from input that ended without a byte. A
  // last line lacking its break is accepted.
  if (!any) throw Exception(QStringLiteral("没有从标准输入读到 ") + what);
  // Input with Windows line ends leaves "abc\r" after the loop; the carriage return is not part of
  // the secret.
  if (line.endsWith('\r')) line.chop(1);
  return QString::fromUtf8(line);
}

namespace {

QString GeneralHelp(const TAdminRegistry &registry) {
  QString text = QStringLiteral(
      "用法：velmora-admin [--db URL] [--home DIR] 命令 [参数...]\n"
      "      velmora-admin 命令 --help\n\n"
      "维护站点的数据库。\n\n"
      "  --db URL    sqlite:文件 或 postgresql://主机:端口/库名（默认：站点文件夹中\n"
      "              velmora.ini 的 [Database] URL，没有时为该文件夹中的 sqlite:velmora.db）\n"
      "  --home DIR  站点文件夹（默认：VELMORA_HOME，没有时为本程序所在的文件夹）\n\n"
      "PostgreSQL 的登录名和密码取自 velmora.ini 的 [Database] User 和 Password，\n"
      "或环境变量 VELMORA_DB_USER 和 VELMORA_DB_PASSWORD。\n\n命令：\n");
  // Names are padded to 20 characters, so "picture-computer" with its 16 gets four spaces; a
  // longer name would run into its summary.
  for (const auto &command : registry.Commands())
    text += QStringLiteral("  %1%2\n").arg(command->Name().leftJustified(20), command->Summary());
  return text;
}

}  // namespace

// Returns 2 for wrong usage, 1 when the command throws an Exception, and otherwise the command's
// own status.
int RunAdmin(const QStringList &arguments, QTextStream &out, QTextStream &err) {
  TAdminRegistry registry;
  RegisterAdminCommands(registry);
  TAdminContext context;
  context.Registry = &registry;
  context.Out = &out;
  context.Err = &err;
  // Set before the loop so that --home can overwrite it.
  context.StationFolder = qEnvironmentVariable("VELMORA_HOME");

  QStringList rest;
  bool help = false, optionsDone = false;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString &a = arguments[i];
    // Common options are recognised even after the command name, until "--". That marker is
    // dropped and the rest passes through: "sql -- --help" hands "--help" to sql.
    if (optionsDone) {
      rest << a;
    } else if (a == QLatin1StringView("--")) {
      optionsDone = true;
    } else if (a == QLatin1StringView("--db") || a == QLatin1StringView("--home")) {
      if (i + 1 >= arguments.size()) {
        err << QStringLiteral("velmora-admin: %1 需要一个值\n").arg(a);
        return 2;
      }
      (a == QLatin1StringView("--db") ? context.DbUrl : context.StationFolder) = arguments[++i];
    } else if (a.startsWith(QLatin1StringView("--db="))) {
      context.DbUrl = a.mid(5);
    } else if (a.startsWith(QLatin1StringView("--home="))) {
      context.StationFolder = a.mid(7);
    } else if (a == QLatin1StringView("--help") || a == QLatin1StringView("-h")) {
      help = true;
    } else {
      rest << a;
    }
  }
  // Must come before the fallback on the next line, which would make the folder look named.
  context.StationNamed = !context.StationFolder.isEmpty();
  if (context.StationFolder.isEmpty()) context.StationFolder = QCoreApplication::applicationDirPath();

  if (rest.isEmpty()) {
    (help ? out : err) << GeneralHelp(registry);
    return help ? 0 : 2;
  }
  TAdminCommand *command = registry.Find(rest.first());
  if (!command) {
    err << QStringLiteral("velmora-admin: 未知命令 %1\n\n").arg(rest.first()) << GeneralHelp(registry);
    return 2;
  }
  // Answered before the settings file is checked and without running the command, so help needs no
  // working station.
  if (help) {
    out << command->Help();
    return 0;
  }
  rest.removeFirst();
  // Once, before the command, for every secret a settings file others can read holds.
  for (const QString &warning : ExposedSecrets::StationWarnings(context.StationFolder)) err << warning << '\n';
  try {
    return command->Run(rest, context);
  } catch (const Exception &e) {
    err << QStringLiteral("velmora-admin %1: %2\n").arg(command->Name(), e.Message());
    return 1;
  }
}

qsizetype ColumnIndex(const TDataPacket &packet, const QString &table, const QString &column) {
  for (size_t i = 0; i < packet.Fields.size(); ++i)
    if (packet.Fields[i].Name.compare(column, Qt::CaseInsensitive) == 0) return qsizetype(i);
  throw Exception(QStringLiteral("表 %1 没有列 %2").arg(table, column));
}

qsizetype DeleteRowsByKey(TSqlServer &server, const QString &table, const QString &key, const QString &value,
                          const std::function<void(TDelta &)> &beforeApply) {
  // Reads the whole table and compares as text, so a numeric 1 matches "1" and the value stays out
  // of the SQL. The table name is joined into the statement and must come from code, not from
  // input.
  const TDataPacket packet = server.Open(QStringLiteral("select * from ") + table);
  const auto column = size_t(ColumnIndex(packet, table, key));
  TDelta delta;
  delta.Fields = packet.Fields;
  delta.KeyFields = {key};
  delta.UpdateMode = TUpdateMode::upWhereKeyOnly;
  for (const TRow &row : packet.Rows)
    if (row[column].toString() == value) delta.Rows.push_back({TUpdateKind::ukDelete, row, {}});
  // Returning here means beforeApply sees at least one deletion when it is called.
  if (delta.Rows.empty()) return 0;
  if (beforeApply) beforeApply(delta);
  server.ApplyUpdates(delta);
  return qsizetype(delta.Rows.size());
}
