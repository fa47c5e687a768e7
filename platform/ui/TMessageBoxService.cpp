/*
 * Turns a message box request into one of the program's own results. Both Show overloads end in a
 * request whose default button belongs to its button set, and that request goes to the installed
 * responder or else to ShowReal. ShowReal translates icon, buttons and result to and from
 * QMessageBox. The responder and the parent window live in function-local statics shared by all
 * callers.
 */
#include "platform/ui/TMessageBoxService.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace {

TMessageBoxService::TResponder &ResponderSlot() {
  static TMessageBoxService::TResponder responder;
  return responder;
}

// A QPointer empties itself when the window is destroyed, so ShowReal then falls back to the
// active window instead of using a dangling pointer.
QPointer<QWidget> &ParentSlot() {
  static QPointer<QWidget> parent;
  return parent;
}

TMsgResult FirstButton(TMsgButtons buttons) {
  switch (buttons) {
    case TMsgButtons::OK:
    case TMsgButtons::OKCancel: return TMsgResult::OK;
    case TMsgButtons::YesNo:
    case TMsgButtons::YesNoCancel: return TMsgResult::Yes;
  }
  return TMsgResult::OK;
}

// The one table of which results a set contains; the buttons built, the default check and the
// answer for a closed box rest on it. A new set must be added here and in FirstButton.
bool Offers(TMsgButtons buttons, TMsgResult result) {
  switch (buttons) {
    case TMsgButtons::OK: return result == TMsgResult::OK;
    case TMsgButtons::OKCancel: return result == TMsgResult::OK || result == TMsgResult::Cancel;
    case TMsgButtons::YesNo: return result == TMsgResult::Yes || result == TMsgResult::No;
    case TMsgButtons::YesNoCancel:
      return result == TMsgResult::Yes || result == TMsgResult::No || result == TMsgResult::Cancel;
  }
  return false;
}

QMessageBox::StandardButton ToStandard(TMsgResult result) {
  switch (result) {
    case TMsgResult::OK: return QMessageBox::Ok;
    case TMsgResult::Cancel: return QMessageBox::Cancel;
    case TMsgResult::Yes: return QMessageBox::Yes;
    case TMsgResult::No: return QMessageBox::No;
  }
  return QMessageBox::Ok;
}

TMsgResult ShowReal(const TMessageBoxRequest &request) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (request.Icon) {
    case TMsgIcon::None: icon = QMessageBox::NoIcon; break;
    case TMsgIcon::Information: icon = QMessageBox::Information; break;
    case TMsgIcon::Warning: icon = QMessageBox::Warning; break;
    case TMsgIcon::Error: icon = QMessageBox::Critical; break;
    case TMsgIcon::Question: icon = QMessageBox::Question; break;
  }
  QMessageBox::StandardButtons buttons;
  // The loop order does not fix the order on screen; QMessageBox arranges its buttons by role and
  // platform style.
  for (TMsgResult r : {TMsgResult::OK, TMsgResult::Yes, TMsgResult::No, TMsgResult::Cancel})
    if (Offers(request.Buttons, r)) buttons |= ToStandard(r);

  QWidget *parent = ParentSlot() ? ParentSlot().data() : QApplication::activeWindow();
  QMessageBox box(icon, request.Caption, request.Text, buttons, parent);
  box.setDefaultButton(ToStandard(request.DefaultButton));
  switch (box.exec()) {
    case QMessageBox::Ok: return TMsgResult::OK;
    case QMessageBox::Yes: return TMsgResult::Yes;
    case QMessageBox::No: return TMsgResult::No;
    default:
      // Closing the box by its title bar or Escape counts as Cancel where offered,
      // else as its only answer.
      return Offers(request.Buttons, TMsgResult::Cancel) ? TMsgResult::Cancel
             : Offers(request.Buttons, TMsgResult::No)   ? TMsgResult::No
                                                         : TMsgResult::OK;
  }
}

}  // namespace

namespace TMessageBoxService {

TMsgResult Show(const QString &text, const QString &caption, TMsgIcon icon, TMsgButtons buttons) {
  return Show(text, caption, icon, buttons, FirstButton(buttons));
}

TMsgResult Show(const QString &text, const QString &caption, TMsgIcon icon, TMsgButtons buttons,
                TMsgResult defaultButton) {
  // A default outside the set is replaced: YesNo with Cancel as default opens on Yes. Responders
  // see the corrected value too.
  TMessageBoxRequest request{text, caption, icon, buttons,
                             Offers(buttons, defaultButton) ? defaultButton : FirstButton(buttons)};
  // A responder's result is returned as it is, without a check that the set offers it.
  if (ResponderSlot()) return ResponderSlot()(request);
  return ShowReal(request);
}

TResponder SetResponder(TResponder responder) {
  // Passing the returned responder back in restores the earlier one, which lets temporary
  // replacements nest.
  TResponder previous = std::move(ResponderSlot());
  ResponderSlot() = std::move(responder);
  return previous;
}

void SetParentWindow(QWidget *window) { ParentSlot() = window; }

QWidget *ParentWindow() { return ParentSlot().data(); }

const char *IconName(TMsgIcon icon) {
  switch (icon) {
    case TMsgIcon::Information: return "information";
    case TMsgIcon::Warning: return "warning";
    case TMsgIcon::Error: return "error";
    case TMsgIcon::Question: return "question";
    case TMsgIcon::None: break;
  }
  return "none";
}

const char *ResultName(TMsgResult result) {
  switch (result) {
    case TMsgResult::OK: return "OK";
    case TMsgResult::Cancel: return "Cancel";
    case TMsgResult::Yes: return "Yes";
    case TMsgResult::No: return "No";
  }
  return "OK";
}

}  // namespace TMessageBoxService
