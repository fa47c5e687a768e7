#pragma once

#include <QApplication>
#include <QString>

#include <functional>

// The host's application: its general error display. An Exception escaping an event
// handler is shown and the shell keeps running; other exceptions are not ours to judge and
// go on.
class THostApplication : public QApplication {
  Q_OBJECT

public:
  using TErrorSink = std::function<void(const QString &message)>;

  THostApplication(int &argc, char **argv);

  bool notify(QObject *receiver, QEvent *event) override;

  // Where errors go: by default a message box; the script runner prints them instead.
  void SetErrorSink(TErrorSink sink) { FErrorSink = std::move(sink); }
  void ShowError(const QString &message);

private:
  TErrorSink FErrorSink;
};
