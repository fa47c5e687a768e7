/*
 * Sets a push button's minimum width to its text plus the style margin on both sides and 8 pixels,
 * and lets layouts shrink it that far.
 */
#include "platform/ui/CompactButton.h"

#include <QPushButton>
#include <QStyle>

void MakeCompactButton(QPushButton *button) {
  const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
  button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 2 * margin + 8);
  button->setSizePolicy(QSizePolicy::Preferred, button->sizePolicy().verticalPolicy());
}
