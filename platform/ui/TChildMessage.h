#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

// The notices between a plug-in window and the host's main form. Each is a QEvent whose
// type is the message number, delivered synchronously with QCoreApplication::sendEvent,
// so the receiver has handled it before the sender goes on.
//
//   UM_CHILD_CREATE   1127  window -> main form, while the window is being created
//   UM_CHILD_ACTIVATE 1124  window -> main form, each time the window is activated
//   UM_CHILD_CLOSE    1125  window -> main form, when the window closes (before it is freed)
//   UM_CHILD_QUIET    1126  host -> window: no more close questions or activation notices
//
// The main form handles them in event() (check type() against the numbers; the event is a
// TChildMessageEvent). Window() is the plug-in window; it also publishes, as Qt
// properties, what the host may act on:
//   "DataView"    QObject*  the current data view frame (or nullptr)
//   "DataViewGrid" QObject* that frame's grid (or nullptr)
//   "DataSet"     QObject*  the current dataset
//   "QueryButton" QObject*  the button that runs the window's query (a QAbstractButton)
//   "SaveButton"  QObject*  the button that saves (a QAbstractButton)
//   "Rights"      QString   three characters, "1" where a right is granted
enum : int {
  UM_CHILD_ACTIVATE = 0x0464,
  UM_CHILD_CLOSE = 0x0465,
  UM_CHILD_QUIET = 0x0466,
  UM_CHILD_CREATE = 0x0467,
};

class TChildMessageEvent : public QEvent {
public:
  TChildMessageEvent(int message, QWidget *window)
      : QEvent(QEvent::Type(message)), FWindow(window) {}

  int Message() const { return int(type()); }
  QWidget *Window() const { return FWindow.data(); }

  static bool IsChildMessage(const QEvent *event) {
    const int t = int(event->type());
    return t >= UM_CHILD_ACTIVATE && t <= UM_CHILD_CREATE;
  }

private:
  QPointer<QWidget> FWindow;
};

// Sends `message` about `window` to `receiver` and returns once it has been handled.
inline void SendChildMessage(QObject *receiver, int message, QWidget *window) {
  if (!receiver) return;
  TChildMessageEvent event(message, window);
  QCoreApplication::sendEvent(receiver, &event);
}
