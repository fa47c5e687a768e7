#pragma once

#include "platform/ui/TFrame.h"

#include <QIcon>
#include <QList>

class QToolButton;

// The fold button at the top left of a window's criteria panel: the first click folds the
// panel to the button's height, the next gives it back the height it had.
class TWorkPanel : public TFrame {
  Q_OBJECT

public:
  explicit TWorkPanel(QWidget *parent = nullptr);

  void ShowSpeedClick(QObject *Sender);

  QToolButton *ShowSpeed;
  // Image 0 is shown while the panel is folded, image 1 while it is open.
  QList<QIcon> ShowHide;
};
