#pragma once

#include <QString>

#include <functional>

class QWidget;

enum class TMsgIcon { None, Information, Warning, Error, Question };
enum class TMsgButtons { OK, OKCancel, YesNo, YesNoCancel };
enum class TMsgResult { OK, Cancel, Yes, No };

struct TMessageBoxRequest {
  QString Text;
  QString Caption;
  TMsgIcon Icon = TMsgIcon::None;
  TMsgButtons Buttons = TMsgButtons::OK;
  TMsgResult DefaultButton = TMsgResult::OK;
};

// Every message box of the system goes through here, so tests and scripted runs can
// answer boxes and read what was shown. Without a responder a real modal box is shown;
// it keeps the event loop running, so timers tick while it is open.
namespace TMessageBoxService {

using TResponder = std::function<TMsgResult(const TMessageBoxRequest &)>;

// The first button of the set unless `defaultButton` names another one of it.
TMsgResult Show(const QString &text, const QString &caption, TMsgIcon icon,
                TMsgButtons buttons = TMsgButtons::OK);
TMsgResult Show(const QString &text, const QString &caption, TMsgIcon icon, TMsgButtons buttons,
                TMsgResult defaultButton);

// Installs a responder in place of the real box (nullptr puts the real box back);
// returns the one it replaced.
TResponder SetResponder(TResponder responder);

// The window real boxes are parented to (the host's main form once the plug-in adopts it).
void SetParentWindow(QWidget *window);
QWidget *ParentWindow();

const char *IconName(TMsgIcon icon);      // "information", "warning", "error", "question", "none"
const char *ResultName(TMsgResult result);  // "OK", "Cancel", "Yes", "No"

}  // namespace TMessageBoxService
