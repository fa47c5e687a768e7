/*
 * Records how deep the event loops were when a plug-in call began, so that notify can tell the
 * call's own exceptions from those it shows.
 */
#include "shell/THostApplication.h"

#include "platform/base/Exception.h"
#include "platform/ui/TMessageBoxService.h"

#include <QThread>

int THostApplication::FPluginCallLoopLevel = -1;

THostApplication::TPluginCall::TPluginCall() : FOuterLoopLevel(FPluginCallLoopLevel) {
  FPluginCallLoopLevel = QThread::currentThread()->loopLevel();
}

THostApplication::TPluginCall::~TPluginCall() { FPluginCallLoopLevel = FOuterLoopLevel; }

THostApplication::THostApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool THostApplication::notify(QObject *receiver, QEvent *event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const Exception &e) {
    // A call made at loop level 1 gets errors of level 1 rethrown; a message box inside it runs at
    // level 2, whose errors are shown.
    if (FPluginCallLoopLevel >= 0 && QThread::currentThread()->loopLevel() == FPluginCallLoopLevel) throw;
    ShowError(e.Message());
    return false;
  }
}

void THostApplication::ShowError(const QString &message) {
  if (FErrorSink) {
    FErrorSink(message);
    return;
  }
  TMessageBoxService::Show(message, applicationDisplayName(), TMsgIcon::Error);
}
