#pragma once

#include <QObject>

// Cursor numbers of the host shell.
constexpr int crDefault = 0;
constexpr int crBusy = 102;  // the busy cursor, set during server work and long tasks

// The screen object a plug-in adopts from its host: for now only the screen cursor.
// crBusy shows the wait cursor over the whole application; any other number shows the
// default cursor. Each change replaces the previous one: no stacking.
class TScreen : public QObject {
  Q_OBJECT
  Q_PROPERTY(int Cursor READ Cursor WRITE SetCursor)

public:
  using QObject::QObject;
  ~TScreen() override;

  int Cursor() const { return FCursor; }
  void SetCursor(int cursor);

private:
  int FCursor = crDefault;
  bool FOverride = false;
};

// The current screen object (nullptr until a host or plug-in sets one).
extern TScreen *Screen;

// The busy cursor on the current screen for as long as it lives: the default cursor comes
// back however the work ends.
class TBusyCursor {
public:
  TBusyCursor() {
    if (Screen) Screen->SetCursor(crBusy);
  }
  ~TBusyCursor() {
    if (Screen) Screen->SetCursor(crDefault);
  }
  TBusyCursor(const TBusyCursor &) = delete;
  TBusyCursor &operator=(const TBusyCursor &) = delete;
};
