/*
 * Turns a text scenario into checked steps, then plays them against the main form from the event
 * loop. Parse resolves each line against the shared command table, so an unknown name or wrong
 * argument count is refused before any step runs. Start arms a timer for RunNext, which runs one
 * step, settles pending events and arms the next timer until the steps end or a quit is requested.
 * Meanwhile the responders and signal handlers set up by the constructor print what happens and
 * answer boxes from queues that commands fill in advance. Load or SetSteps must therefore come
 * before Start, and an answer must be queued before the step that opens its box.
 */
#include "shell/TScriptRunner.h"

#include "platform/base/Exception.h"
#include "shell/THostApplication.h"
#include "shell/THostMainForm.h"

#include <QApplication>
#include <QFile>
#include <QMdiSubWindow>
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>
#include <functional>

// The table is created on the first call, so a registration can arrive at any time, even during
// static initialization.
QHash<QString, TScriptRunner::TCommand> &TScriptRunner::Commands() {
  static QHash<QString, TCommand> commands;
  return commands;
}

void TScriptRunner::RegisterCommand(const QString &name, TCommand command) {
  // Registering a name again replaces the earlier command.
  Commands().insert(name, std::move(command));
}

void RegisterScriptCommands();  // TScriptCommands.cpp

namespace {
// One printed line per event, whatever the text holds.
QString OneLine(QString text) {
  // The pair goes first: replacing "\n" alone would leave a stray carriage return in the printed
  // line.
  text.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
  text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
  return text;
}
}  // namespace

TScriptRunner::TScriptRunner(THostMainForm *host, QObject *parent)
    : QObject(parent), FHost(host) {
  // Parse is static and may run before any runner exists, so both places fill the table, and only
  // when it is empty.
  if (Commands().isEmpty()) RegisterScriptCommands();
  // Both responders capture this and are held by the services, not by this object, so the
  // destructor has to remove them.
  TMessageBoxService::SetResponder(
      [this](const TMessageBoxRequest &request) { return AnswerBox(request); });
  TInputBoxService::SetResponder([this](const TInputBoxRequest &request) { return AnswerInput(request); });
  connect(host, &THostMainForm::ChildMessage, this, [this](int number, const QString &name) {
    Print(QStringLiteral("msg: %1 %2").arg(number).arg(name));
  });
  connect(host, &THostMainForm::ChildOpened, this, [this](const QString &name, const QString &caption) {
    Print(QStringLiteral("open: %1 %2").arg(name, caption));
  });
  connect(host, &THostMainForm::ChildClosed, this,
          [this](const QString &name) { Print(QStringLiteral("close: ") + name); });
}

TScriptRunner::~TScriptRunner() {
  TMessageBoxService::SetResponder(nullptr);
  TInputBoxService::SetResponder(nullptr);
}

bool TScriptRunner::Parse(const QString &fileName, QList<TStep> *steps, QString *error) {
  if (Commands().isEmpty()) RegisterScriptCommands();
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("%1: %2").arg(fileName, file.errorString());
    return false;
  }
  const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  // A file that cannot be opened leaves the caller's list untouched; a later error leaves the
  // steps accepted before the bad line.
  steps->clear();
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QString text = lines[i];
    if (text.endsWith(QLatin1Char('\r'))) text.chop(1);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'))) continue;
    TStep step;
    step.Line = int(i + 1);
    QString rest = trimmed;
    // Cuts the first word off rest and drops the blanks after it: "a  b c" returns "a" and leaves
    // "b c". The last word leaves rest empty.
    auto takeWord = [&rest]() {
      const qsizetype end = rest.indexOf(blanks);
      QString word = end < 0 ? rest : rest.left(end);
      rest = end < 0 ? QString() : rest.mid(end).trimmed();
      return word;
    };
    step.Name = takeWord();
    const auto found = Commands().constFind(step.Name);
    if (found == Commands().constEnd()) {
      *error = QStringLiteral("line %1: unknown command \"%2\"").arg(step.Line).arg(step.Name);
      return false;
    }
    for (int a = 0; a < found->FixedArgs; ++a) {
      if (rest.isEmpty()) {
        *error = QStringLiteral("line %1: \"%2\" needs more arguments").arg(step.Line).arg(step.Name);
        return false;
      }
      step.Args << takeWord();
    }
    if (found->TakesRest) {
      if (found->RestRequired && rest.isEmpty()) {
        *error = QStringLiteral("line %1: \"%2\" needs more arguments").arg(step.Line).arg(step.Name);
        return false;
      }
      // Appended even when empty, so a command that takes the rest finds FixedArgs + 1 arguments
      // and can index them without testing the size.
      step.Args << rest;
    } else if (!rest.isEmpty()) {
      *error = QStringLiteral("line %1: too many arguments for \"%2\"").arg(step.Line).arg(step.Name);
      return false;
    }
    // Runs last, so the check can rely on the argument count already being right.
    if (found->Check) {
      const QString problem = found->Check(step);
      if (!problem.isEmpty()) {
        *error = QStringLiteral("line %1: %2").arg(step.Line).arg(problem);
        return false;
      }
    }
    steps->append(step);
  }
  return true;
}

void TScriptRunner::Start() {
  FNext = 0;
  // The first step waits for the event loop, because the exit call in RunNext has no effect unless
  // a loop is running.
  QTimer::singleShot(0, this, &TScriptRunner::RunNext);
}

void TScriptRunner::RunNext() {
  if (FQuit || FNext >= FSteps.size()) {
    QCoreApplication::exit(0);
    return;
  }
  // The step is copied and FNext moved on before the command runs, so a step that throws is not
  // repeated and a command may replace FSteps without invalidating its own step.
  const TStep step = FSteps[FNext++];
  // An error raised by what the step set off goes to the general error display, as it
  // would from a person's click.
  try {
    Commands().value(step.Name).Run(*this, step);
  } catch (const Exception &e) {
    if (auto *app = qobject_cast<THostApplication *>(QCoreApplication::instance())) app->ShowError(e.Message());
    else Print(QStringLiteral("error: ") + e.Message());
  }
  // The next timer is armed only after this returns, so a command that spins its own event loop
  // cannot start the following step inside itself.
  Settle();
  // Back to the event loop between steps, so deferred deletions and timers run as they
  // would between a person's actions.
  QTimer::singleShot(0, this, &TScriptRunner::RunNext);
}

void TScriptRunner::Print(const QString &line) {
  const QByteArray bytes = line.toUtf8();
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
  std::fputc('\n', stdout);
  // Flushed line by line, so a reader on a pipe sees each event at once and a crash does not lose
  // earlier lines.
  std::fflush(stdout);
}

void TScriptRunner::Fail(const TStep &step, const QString &message) {
  Print(QStringLiteral("script: line %1: %2").arg(step.Line).arg(message));
}

QWidget *TScriptRunner::FindWindow(const QString &name) const {
  if (name == FHost->objectName()) return FHost;
  for (QWidget *window : FHost->Windows())
    if (window->objectName() == name) return window;
  // Windows of their own that a plug-in window opens (report preview, designer, their
  // dialogs): the active one of that name, else any shown.
  QWidget *found = nullptr;
  for (QWidget *widget : QApplication::allWidgets())
    if (widget->isWindow() && widget->isVisible() && widget->objectName() == name) {
      if (widget == QApplication::activeWindow()) return widget;
      found = widget;
    }
  return found;
}

// Splits at the first dot and then the first colon: "W.a.b:3" gives window "W", control "a.b" and
// suffix "3". Without a colon the suffix is set to empty.
QWidget *TScriptRunner::FindControl(const TStep &step, const QString &path, QString *suffix) {
  const qsizetype dot = path.indexOf(QLatin1Char('.'));
  // Refuses a missing dot, an empty window name (".C") and an empty control name ("W.").
  if (dot <= 0 || dot == path.size() - 1) {
    Fail(step, QStringLiteral("\"%1\" is not WINDOW.CONTROL").arg(path));
    return nullptr;
  }
  const QString windowName = path.left(dot);
  QString controlName = path.mid(dot + 1);
  const qsizetype colon = controlName.indexOf(QLatin1Char(':'));
  if (suffix) *suffix = colon < 0 ? QString() : controlName.mid(colon + 1);
  if (colon >= 0) controlName.truncate(colon);
  QWidget *window = FindWindow(windowName);
  if (!window) {
    Fail(step, QStringLiteral("no window \"%1\"").arg(windowName));
    return nullptr;
  }
  QWidget *control = nullptr;
  // When names repeat, the first in NamedControls order wins.
  for (QWidget *named : NamedControls(window))
    if (named->objectName() == controlName) {
      control = named;
      break;
    }
  if (!control) Fail(step, QStringLiteral("no control \"%1\" in \"%2\"").arg(controlName, windowName));
  return control;
}

QList<QWidget *> TScriptRunner::NamedControls(QWidget *window) const {
  QList<QWidget *> controls;
  // The main form's own controls only: the plug-in windows inside it are windows of their own.
  const QList<QWidget *> windows = window == FHost ? FHost->Windows() : QList<QWidget *>();
  std::function<void(QWidget *)> walk = [&](QWidget *parent) {
    for (QObject *child : parent->children()) {
      auto *widget = qobject_cast<QWidget *>(child);
      // Skipping a plug-in window here skips everything below it too.
      if (!widget || windows.contains(widget)) continue;
      const QString name = widget->objectName();
      if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_"))) controls << widget;
      // Unnamed and "qt_" widgets are left out of the list but still walked, since named controls
      // may sit inside them.
      walk(widget);
    }
  };
  walk(window);
  return controls;
}

TMsgResult TScriptRunner::AnswerBox(const TMessageBoxRequest &request) {
  TMsgResult answer = request.DefaultButton;
  // One box uses up one queued answer, even one it does not offer: a queued Yes on an OK/Cancel
  // box is dropped and the default button is returned.
  if (!FAnswers.isEmpty()) {
    const TMsgResult queued = FAnswers.takeFirst();
    const bool offered = [&] {
      switch (request.Buttons) {
        case TMsgButtons::OK: return queued == TMsgResult::OK;
        case TMsgButtons::OKCancel: return queued == TMsgResult::OK || queued == TMsgResult::Cancel;
        case TMsgButtons::YesNo: return queued == TMsgResult::Yes || queued == TMsgResult::No;
        case TMsgButtons::YesNoCancel: return queued != TMsgResult::OK;
      }
      return false;
    }();
    if (offered) answer = queued;
  }
  Print(QStringLiteral("box: %1 | %2 | %3 | %4")
            .arg(request.Caption, QString::fromLatin1(TMessageBoxService::IconName(request.Icon)),
                 OneLine(request.Text), QString::fromLatin1(TMessageBoxService::ResultName(answer))));
  return answer;
}

std::optional<QString> TScriptRunner::AnswerInput(const TInputBoxRequest &request) {
  // Without a queued answer the box is cancelled: a text cannot be guessed.
  std::optional<QString> answer = FInputs.isEmpty() ? std::nullopt : FInputs.takeFirst();
  // Printed as the box's edit would hold it.
  if (answer && request.MaxLength > 0) answer->truncate(request.MaxLength);
  // Cancel and an accepted empty text both print an empty third field; only the last field tells
  // them apart.
  Print(QStringLiteral("input: %1 | %2 | %3 | %4")
            .arg(request.Caption, OneLine(request.Prompt), OneLine(answer.value_or(QString())),
                 answer ? QStringLiteral("OK") : QStringLiteral("Cancel")));
  return answer;
}

void TScriptRunner::Settle() {
  // Handling one event may post others, hence several passes; the fixed count keeps a timer that
  // keeps rearming itself from holding the script here forever.
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    // Deferred deletions are sent explicitly because processEvents does not carry out those posted
    // at the current loop level.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}
