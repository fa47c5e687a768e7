#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>

#include <cstdint>

class QWidget;

// Draws a port's pictures into a window it does not own: it watches the window's paint
// events and paints the latest picture over the window's whole area. A child of that
// window, so it goes when the window goes.
class TPlayerView : public QObject {
public:
  TPlayerView(QWidget *window, uint64_t generation);

  uint64_t Generation() const { return FGeneration; }
  QWidget *Window() const { return FWindow; }
  void Show(QImage image);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QPointer<QWidget> FWindow;
  uint64_t FGeneration;
  QImage FImage;
};
