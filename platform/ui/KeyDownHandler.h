#pragma once

#include <QKeyEvent>

// The toolkit's KeyDown: the handler may set the key to 0, which consumes the key press so
// the control does nothing more with it. Returns true when the press was consumed. A press
// that carries text but no key code (an input method's, a scripted run's) has nothing to
// zero and always goes on to the control.
template <class Handler, class Sender>
bool KeyDownConsumed(const Handler &handler, Sender *sender, QKeyEvent *event) {
  if (!handler) return false;
  int key = event->key();
  handler(sender, key, event->modifiers());
  if (key != 0 || event->key() == 0) return false;
  event->accept();
  return true;
}
