#include "platform/ui/TFocus.h"

#include <QWidget>

bool SelectNextControl(QWidget *from, bool forward, QWidget *within) {
  if (!from) return false;
  QWidget *window = from->window();
  // An MDI child shares its window with the shell's toolbar: the chain runs through both.
  QWidget *scope = within ? within : window;
  for (QWidget *next = forward ? from->nextInFocusChain() : from->previousInFocusChain();
       next && next != from;
       next = forward ? next->nextInFocusChain() : next->previousInFocusChain()) {
    // Parts that hand their focus on (a combo box's edit) are reached through their owner.
    if (next->focusProxy()) continue;
    if (next->window() != window || (next != scope && !scope->isAncestorOf(next)) ||
        !(next->focusPolicy() & Qt::TabFocus) ||
        !next->isEnabled() || !next->isVisible())
      continue;
    next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
  }
  return false;
}
