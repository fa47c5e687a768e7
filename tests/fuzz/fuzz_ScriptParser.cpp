// The scenario files of `velmora-host --script`, read and checked only (no window runs):
// any bytes give the steps or one error naming its line, never more. Every step is a known
// command with the words it needs, in file order; the steps written out again, one a line,
// read back as the same steps.
#include "shell/TScriptRunner.h"

#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

// A broken promise of the code under test: says which, then aborts as the fuzzers expect.
static void Check(bool holds, const char *what) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

namespace {

using TStep = TScriptRunner::TStep;

QString WriteFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(), "write the script");
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // Key names are read as the application's keyboard reads them.
  static int argc = 1;
  static char name[] = "fuzz_script_parser";
  static char *argv[] = {name, nullptr};
  static const bool offscreen = qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication application(argc, argv);
  static QTemporaryDir folder;
  (void)offscreen;
  Check(folder.isValid(), "a temporary folder");
  const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  const QString path = WriteFile(folder.filePath(QStringLiteral("scenario.txt")), bytes);

  QList<TStep> steps;
  QString error;
  if (!TScriptRunner::Parse(path, &steps, &error)) {
    static const QRegularExpression form(QStringLiteral("^line [1-9][0-9]*: .+"), QRegularExpression::DotMatchesEverythingOption);
    Check(form.match(error).hasMatch(), "an error names its line");
    return 0;
  }
  Check(error.isEmpty(), "no error for a script that reads");
  const int lines = int(bytes.count('\n')) + 1;
  int previous = 0;
  QByteArray again;
  for (const TStep &step : steps) {
    Check(step.Line > previous && step.Line <= lines, "steps in file order, on lines of the file");
    previous = step.Line;
    const auto command = TScriptRunner::Commands().constFind(step.Name);
    Check(command != TScriptRunner::Commands().constEnd(), "every step is a known command");
    Check(step.Args.size() == command->FixedArgs + (command->TakesRest ? 1 : 0), "every step has its words");
    for (int a = 0; a < command->FixedArgs; ++a)
      Check(!step.Args[a].isEmpty() && !step.Args[a].contains(QRegularExpression(QStringLiteral("\\s"))),
            "a word has no blanks");
    if (command->TakesRest && command->RestRequired) Check(!step.Args.back().isEmpty(), "a required rest is there");
    again += (QStringList{step.Name} + step.Args).join(u' ').trimmed().toUtf8() + '\n';
  }

  QList<TStep> reread;
  Check(TScriptRunner::Parse(WriteFile(folder.filePath(QStringLiteral("again.txt")), again), &reread, &error),
        "steps written out read back");
  Check(reread.size() == steps.size(), "as many steps read back");
  for (qsizetype i = 0; i < steps.size(); ++i)
    Check(reread[i].Name == steps[i].Name && reread[i].Args == steps[i].Args, "the same steps read back");
  return 0;
}
