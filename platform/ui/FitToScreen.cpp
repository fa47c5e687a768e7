#include "platform/ui/FitToScreen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void FitToScreen(QWidget *window, QSize wished) {
  const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) {
    window->resize(wished);
    return;
  }
  const QRect free = screen->availableGeometry();
  // The size asked for is the inside; the window manager's frame and title bar come around it.
  const QSize frame = window->isVisible() ? window->frameGeometry().size() - window->size() : QSize(16, 40);
  window->resize(wished.boundedTo(free.size() - frame));
  window->move(free.topLeft() + QPoint(std::max(0, (free.width() - window->width() - frame.width()) / 2),
                                       std::max(0, (free.height() - window->height() - frame.height()) / 2)));
}
