/*
 * Speaks the yard's prompts by running espeak-ng once per text, without waiting for it to finish.
 * Say cuts off a text still being spoken, so the newest always wins. The voice is looked up at the
 * first text and the answer kept for the object's life. Failures never throw; they are left in
 * FError.
 */
#include "yard/TYardVoice.h"

#include <QProcess>

TYardVoice::TYardVoice(const TYardVoiceSettings &settings) : FSettings(settings) {}

TYardVoice::~TYardVoice() {
  if (FProcess) {
    FProcess->kill();
    FProcess->waitForFinished(1000);
  }
}

namespace {

// espeak-ng speaks an unknown voice's text with its default voice and says nothing: the
// voice is looked for in its list (language, name or file) before it is used.
bool VoiceInstalled(const QString &voice) {
  QProcess list;
  list.start(QStringLiteral("espeak-ng"), {QStringLiteral("--voices")});
  if (!list.waitForFinished(5000)) return false;
  const QStringList lines = QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n'));
  // The first line is the column heading. For a row such as "5 cmn --/M Chinese_(Mandarin)
  // sit/cmn", cmn matches column 1, the language.
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QStringList columns = lines[i].simplified().split(QLatin1Char(' '));
    if (columns.size() >= 5 && (columns[1] == voice || columns[3] == voice || columns[4] == voice)) return true;
  }
  return false;
}

}  // namespace

void TYardVoice::Say(const QString &text) {
  if (text.trimmed().isEmpty()) return;
  FLastText = text;
  if (!FVoiceChecked) {
    FVoiceChecked = true;
    FVoiceMissing = !VoiceInstalled(FSettings.Voice);
  }
  if (FVoiceMissing) {
    FError = QStringLiteral("espeak-ng: 没有语音%1").arg(FSettings.Voice);
    return;
  }
  if (FProcess && FProcess->state() != QProcess::NotRunning) {
    // A running QProcess refuses a new start, so its end is awaited, for at most a second.
    FProcess->kill();
    FProcess->waitForFinished(1000);
  }
  if (!FProcess) {
    FProcess = std::make_unique<QProcess>();
    QObject::connect(FProcess.get(), &QProcess::errorOccurred, FProcess.get(), [this](QProcess::ProcessError) {
      FError = QStringLiteral("espeak-ng: %1").arg(FProcess->errorString());
    });
    QObject::connect(FProcess.get(), &QProcess::finished, FProcess.get(), [this](int code, QProcess::ExitStatus status) {
      if (status == QProcess::NormalExit && code != 0)
        FError = QStringLiteral("espeak-ng: %1").arg(QString::fromLocal8Bit(FProcess->readAllStandardError()).trimmed());
    });
  }
  // Must come after the kill above, which itself reports a crash through errorOccurred.
  FError.clear();
  QStringList arguments{QStringLiteral("-v"), FSettings.Voice, QStringLiteral("-s"), QString::number(FSettings.Speed),
                        QStringLiteral("--stdin")};
  if (!FSettings.WaveFile.isEmpty()) {
    arguments << QStringLiteral("--stdout");
    // Each text replaces the file, which holds only the last one.
    FProcess->setStandardOutputFile(FSettings.WaveFile, QIODevice::Truncate);
  }
  FProcess->start(QStringLiteral("espeak-ng"), arguments);
  // Sent through standard input, so a text beginning with a hyphen is not read as an option;
  // closing the channel tells espeak-ng that the text is complete.
  FProcess->write(text.toUtf8() + '\n');
  FProcess->closeWriteChannel();
}

// True when nothing is being spoken, also before the first text; false when the time runs out.
bool TYardVoice::WaitDone(int ms) {
  if (!FProcess || FProcess->state() == QProcess::NotRunning) return true;
  return FProcess->waitForFinished(ms);
}
