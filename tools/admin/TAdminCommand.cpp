#include "tools/admin/TAdminCommand.h"

#include "platform/base/Exception.h"
#include "platform/server/TConnectionSettings.h"
#include "platform/server/TRemoteServerFactory.h"

#include <QCoreApplication>
#include <QDir>

void TAdminRegistry::AddCommand(std::unique_ptr<TAdminCommand> command) {
  FCommands.push_back(std::move(command));
}

void TAdminRegistry::AddDemoSeedHook(TDemoSeedHook hook) { FDemoSeedHooks.push_back(std::move(hook)); }

TAdminCommand *TAdminRegistry::Find(const QString &name) const {
  for (const auto &command : FCommands)
    if (command->Name() == name) return command.get();
  return nullptr;
}

std::unique_ptr<TSqlServer> TAdminContext::Connect() const {
  TConnectionSettings settings = TConnectionSettings::Load(StationFolder);
  if (settings.PasswordFileExposed && Err)
    *Err << QStringLiteral("警告：%1 含有数据库密码，但其他用户也能读取它（请执行 chmod 600）\n")
                .arg(QDir(StationFolder).filePath(QLatin1StringView(TConnectionSettings::kFileName)));
  if (!DbUrl.isEmpty()) settings.Url = DbUrl;
  // A URL from the command line names its file from where the user stands.
  const QString base = DbUrl.isEmpty() ? StationFolder : QDir::currentPath();
  return TRemoteServerFactory::Open(settings, base);
}

namespace {

QString GeneralHelp(const TAdminRegistry &registry) {
  QString text = QStringLiteral(
      "usage: velmora-admin [--db URL] [--home DIR] COMMAND [ARGS...]\n"
      "       velmora-admin COMMAND --help\n\n"
      "Maintains a station's database.\n\n"
      "  --db URL    sqlite:PATH or postgresql://HOST:PORT/NAME (default: [Database] URL\n"
      "              of velmora.ini in the station folder, else sqlite:velmora.db there)\n"
      "  --home DIR  the station folder (default: VELMORA_HOME, else this program's folder)\n\n"
      "The PostgreSQL login comes from [Database] User and Password of velmora.ini, or from\n"
      "VELMORA_DB_USER and VELMORA_DB_PASSWORD.\n\ncommands:\n");
  for (const auto &command : registry.Commands())
    text += QStringLiteral("  %1%2\n").arg(command->Name().leftJustified(20), command->Summary());
  return text;
}

}  // namespace

int RunAdmin(const QStringList &arguments, QTextStream &out, QTextStream &err) {
  TAdminRegistry registry;
  RegisterAdminCommands(registry);
  TAdminContext context;
  context.Registry = &registry;
  context.Out = &out;
  context.Err = &err;
  context.StationFolder = qEnvironmentVariable("VELMORA_HOME");

  QStringList rest;
  bool help = false, optionsDone = false;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString &a = arguments[i];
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
  if (help) {
    out << command->Help();
    return 0;
  }
  rest.removeFirst();
  try {
    return command->Run(rest, context);
  } catch (const Exception &e) {
    err << QStringLiteral("velmora-admin %1: %2\n").arg(command->Name(), e.Message());
    return 1;
  }
}
