/*
 * Keeps at most one Qt override cursor for each screen object, set on entering crBusy and restored
 * on leaving it or on destruction, so repeated calls never stack.
 */
#include "platform/ui/TScreen.h"

#include <QCursor>
#include <QGuiApplication>

TScreen *Screen = nullptr;

TScreen::~TScreen() {
  if (FOverride && qGuiApp) QGuiApplication::restoreOverrideCursor();
  if (Screen == this) Screen = nullptr;
}

void TScreen::SetCursor(int cursor) {
  FCursor = cursor;
  const bool busy = cursor == crBusy;
  if (busy == FOverride || !qGuiApp) return;
  if (busy)
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QGuiApplication::restoreOverrideCursor();
  FOverride = busy;
}
