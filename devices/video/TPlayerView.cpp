/*
 * A new picture only schedules a repaint; the drawing happens in the event filter, which takes
 * over the window's paint events once there is a picture to show.
 */
#include "TPlayerView.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

TPlayerView::TPlayerView(QWidget *window, uint64_t generation)
    : QObject(window), FWindow(window), FGeneration(generation) {
  window->installEventFilter(this);
}

void TPlayerView::Show(QImage image) {
  FImage = std::move(image);
  if (FWindow)
    FWindow->update();
}

bool TPlayerView::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() != QEvent::Paint || watched != FWindow || FImage.isNull())
    return false;
  QPainter painter(FWindow);
  painter.drawImage(FWindow->rect(), FImage);
  // True ends the event here, so the window's own painting does not cover the picture.
  return true;
}
