#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// A timer with the toolkit's semantics: it ticks every `Interval` milliseconds while
// `Enabled`; an interval of 0 means no ticks at all. Changing either restarts the count.
// Ticks run on the owner's thread through its event loop, so a handler may be re-entered
// only when it lets the loop run (a message box, a progress step).
class TTimer : public QObject {
  Q_OBJECT
  Q_PROPERTY(int Interval READ Interval WRITE SetInterval)
  Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)

public:
  explicit TTimer(QObject *owner = nullptr);

  int Interval() const { return FInterval; }
  void SetInterval(int ms);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool on);

  std::function<void(TTimer *)> OnTimer;

Q_SIGNALS:
  void Timer(TTimer *sender);

private:
  void Update();
  void Tick();

  QTimer FTimer;
  int FInterval = 1000;
  bool FEnabled = true;
};
