#include "platform/ui/TFocus.h"

#include <QWidget>

bool SelectNextControl(QWidget *from, bool forward) {
  if (!from) return false;
  QWidget *window = from->window();
  for (QWidget *next = forward ? from->nextInFocusChain() : from->previousInFocusChain();
       next && next != from;
       next = forward ? next->nextInFocusChain() : next->previousInFocusChain()) {
    // Parts that hand their focus on (a combo box's edit) are reached through their owner.
    if (next->focusProxy()) continue;
    if (next->window() != window || !(next->focusPolicy() & Qt::TabFocus) ||
        !next->isEnabled() || !next->isVisible())
      continue;
    next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
  }
  return false;
}
