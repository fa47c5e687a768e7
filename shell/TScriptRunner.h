#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "platform/ui/TInputBoxService.h"
#include "platform/ui/TMessageBoxService.h"

#include <functional>
#include <optional>

class QWidget;
class THostMainForm;

// Runs a plain-text scenario against the host shell without a person: one command a line,
// one printed line for each event (message box, window opened or closed, child message,
// error display, dump, show). Blank lines and lines starting with "#" are skipped.
class TScriptRunner : public QObject {
  Q_OBJECT

public:
  struct TStep {
    int Line = 0;
    QString Name;
    QStringList Args;  // the fixed arguments, then the rest of the line if the command takes it
  };

  using TCommandFn = std::function<void(TScriptRunner &, const TStep &)>;
  // Checks the arguments when the script is read; an empty text means they are well formed.
  using TCheckFn = std::function<QString(const TStep &)>;
  struct TCommand {
    int FixedArgs = 0;       // words that must follow the command
    bool TakesRest = false;  // the rest of the line (may hold blanks) is one more argument
    bool RestRequired = false;
    TCommandFn Run;
    TCheckFn Check;
  };

  // The command table; a command is added by registering its function under its name.
  static QHash<QString, TCommand> &Commands();
  static void RegisterCommand(const QString &name, TCommand command);

  explicit TScriptRunner(THostMainForm *host, QObject *parent = nullptr);
  ~TScriptRunner() override;

  // Reads and checks the whole script; false with `error` set when it is malformed.
  static bool Parse(const QString &fileName, QList<TStep> *steps, QString *error);
  bool Load(const QString &fileName, QString *error) { return Parse(fileName, &FSteps, error); }
  void SetSteps(QList<TStep> steps) { FSteps = std::move(steps); }
  // Runs the loaded steps from the event loop, one at a time, then quits the application.
  void Start();

  // For the commands.
  THostMainForm *Host() const { return FHost; }
  void Print(const QString &line);
  // A step that cannot be carried out (no such window, wrong kind of control) is reported
  // and the scenario goes on: only a malformed script fails the run.
  void Fail(const TStep &step, const QString &message);
  // A plug-in window by its name, or the main form itself ("frm_Main": toolbar, search box).
  QWidget *FindWindow(const QString &name) const;
  // "WINDOW.CONTROL" -> the control; reports the failure and returns nullptr.
  QWidget *FindControl(const TStep &step, const QString &path, QString *suffix = nullptr);
  // The named controls of a window, parents before their children, in creation order.
  QList<QWidget *> NamedControls(QWidget *window) const;
  void QueueAnswer(TMsgResult answer) { FAnswers.append(answer); }
  // The answer to the next text box: the text accepted, or none for Cancel.
  void QueueInput(std::optional<QString> answer) { FInputs.append(std::move(answer)); }
  void RequestQuit() { FQuit = true; }
  // Lets posted events, deferred deletions and zero timers run.
  static void Settle();

private:
  void RunNext();
  TMsgResult AnswerBox(const TMessageBoxRequest &request);
  std::optional<QString> AnswerInput(const TInputBoxRequest &request);

  THostMainForm *FHost;
  QList<TStep> FSteps;
  qsizetype FNext = 0;
  QList<TMsgResult> FAnswers;
  QList<std::optional<QString>> FInputs;
  bool FQuit = false;
};
