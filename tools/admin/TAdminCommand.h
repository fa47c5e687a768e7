#pragma once

#include "platform/server/TSqlServer.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <memory>
#include <vector>

struct TAdminContext;

// One subcommand of velmora-admin ("init", "seed", "sql", ...). Each lives in its own file
// and is listed once in AdminRegistration.cpp.
class TAdminCommand {
public:
  virtual ~TAdminCommand() = default;

  virtual QString Name() const = 0;
  virtual QString Summary() const = 0;  // one line for the command list
  virtual QString Help() const = 0;     // usage and options, shown by "NAME --help"

  // Arguments after the command name, with the common options (--db, --home) removed.
  // Returns the exit status; throws Exception for a failure the user should read.
  virtual int Run(const QStringList &arguments, TAdminContext &context) = 0;
};

// Work added to "seed --demo" by other areas (a demo picture computer, ...). Hooks run in
// registration order after the sites, trucks and shared settings are in place.
using TDemoSeedHook = std::function<void(TSqlServer &server, TAdminContext &context)>;

class TAdminRegistry {
public:
  void AddCommand(std::unique_ptr<TAdminCommand> command);
  void AddDemoSeedHook(TDemoSeedHook hook);

  TAdminCommand *Find(const QString &name) const;
  const std::vector<std::unique_ptr<TAdminCommand>> &Commands() const { return FCommands; }
  const std::vector<TDemoSeedHook> &DemoSeedHooks() const { return FDemoSeedHooks; }

private:
  std::vector<std::unique_ptr<TAdminCommand>> FCommands;
  std::vector<TDemoSeedHook> FDemoSeedHooks;
};

// Everything a command needs from the command line and the station.
struct TAdminContext {
  QString StationFolder;  // --home, else VELMORA_HOME, else the executable's folder
  bool StationNamed = false;  // by --home or VELMORA_HOME
  QString DbUrl;          // --db, else [Database] URL of velmora.ini
  const TAdminRegistry *Registry = nullptr;
  QTextStream *Out = nullptr;
  QTextStream *Err = nullptr;

  // Opens the station's database; a missing SQLite file is made only with
  // `createDatabase` (init alone asks for it). Throws Exception.
  std::unique_ptr<TSqlServer> Connect(bool createDatabase = false) const;
};

// A command's options of the form "--name VALUE" or "--name=VALUE", each among `known` and
// given once. Throws Exception naming the option.
QMap<QString, QString> ParseOptions(const QStringList &arguments, const QStringList &known);
// The value of a required option; throws Exception when it is missing or empty.
QString RequireOption(const QMap<QString, QString> &options, const QString &name);

// The index of `column` among a result's fields (any letter case); throws Exception naming
// the table when there is none.
qsizetype ColumnIndex(const TDataPacket &packet, const QString &table, const QString &column);
// Deletes the rows of `table` whose `key` column reads `value`, through the change log in one
// transaction (with what `beforeApply` adds to it); returns how many went.
qsizetype DeleteRowsByKey(TSqlServer &server, const QString &table, const QString &key, const QString &value,
                          const std::function<void(TDelta &)> &beforeApply = {});

// One line of standard input, without its line break, for a secret that never goes on the
// command line; echo is off and `what` is the prompt when it is a terminal. Throws
// Exception naming `what` when standard input ends first.
QString ReadSecretLine(TAdminContext &context, const QString &what);

// Fills the registry with every command and seed hook; the one list of them.
void RegisterAdminCommands(TAdminRegistry &registry);

// The whole program, for main() and for tests that run it in-process.
int RunAdmin(const QStringList &arguments, QTextStream &out, QTextStream &err);
