#pragma once

#include <QString>

#include <memory>

class QProcess;

struct TYardVoiceSettings {
  QString Voice = QStringLiteral("cmn");  // espeak-ng's Mandarin voice
  int Speed = 150;                        // words a minute
  // Empty: spoken on the sound device. Else each prompt is written to this WAV file
  // instead (a station without a sound device, the demo, the tests).
  QString WaveFile;
};

// The driver's voice: espeak-ng speaks a prompt. The text goes in on standard input, so
// no text is ever taken for an option; a prompt still speaking is cut off by the next.
class TYardVoice {
public:
  explicit TYardVoice(const TYardVoiceSettings &settings);
  ~TYardVoice();
  TYardVoice(const TYardVoice &) = delete;
  TYardVoice &operator=(const TYardVoice &) = delete;

  void Say(const QString &text);
  // Waits until the prompt being spoken is done (tests, and before the window goes).
  bool WaitDone(int ms);
  QString LastText() const { return FLastText; }
  // Why the last prompt could not be spoken; empty when it was.
  QString Error() const { return FError; }

private:
  TYardVoiceSettings FSettings;
  std::unique_ptr<QProcess> FProcess;
  QString FLastText;
  QString FError;
  bool FVoiceChecked = false;
  bool FVoiceMissing = false;
};
