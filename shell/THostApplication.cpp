#include "shell/THostApplication.h"

#include "platform/base/Exception.h"
#include "platform/ui/TMessageBoxService.h"

THostApplication::THostApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool THostApplication::notify(QObject *receiver, QEvent *event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const Exception &e) {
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
