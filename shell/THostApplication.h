#pragma once

#include <QApplication>
#include <QString>

#include <functional>

// The host's application: its general error display. An Exception escaping an event
// handler is shown and the shell keeps running; other exceptions are not ours to judge and
// go on.
//
// While the shell is inside a call into the plug-in (`TPluginCall`), an Exception raised by
// an event that call delivers (a window's show or activation handler run while exec shows
// it) belongs to the call: it goes on to exec, which shows it as its own "DLL调用" message.
// Events of an event loop started inside the call (a message box's) are the display's again.
class THostApplication : public QApplication {
  Q_OBJECT

public:
  using TErrorSink = std::function<void(const QString &message)>;

  class TPluginCall {
  public:
    TPluginCall();
    ~TPluginCall();
    TPluginCall(const TPluginCall &) = delete;
    TPluginCall &operator=(const TPluginCall &) = delete;

  private:
    int FOuterLoopLevel;
  };

  THostApplication(int &argc, char **argv);

  bool notify(QObject *receiver, QEvent *event) override;

  // Where errors go: by default a message box; the script runner prints them instead.
  void SetErrorSink(TErrorSink sink) { FErrorSink = std::move(sink); }
  void ShowError(const QString &message);

private:
  // The event loop level a plug-in call was made at; -1 outside one.
  static int FPluginCallLoopLevel;
  TErrorSink FErrorSink;
};
