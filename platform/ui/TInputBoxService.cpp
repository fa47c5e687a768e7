/*
 * Asks for a line of text, through the installed responder if there is one and otherwise through a
 * modal dialog. Both answers pass the same length check in Ask.
 */
#include "platform/ui/TInputBoxService.h"

#include "platform/ui/TMessageBoxService.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>

namespace {

TInputBoxService::TResponder &ResponderSlot() {
  static TInputBoxService::TResponder responder;
  return responder;
}

std::optional<QString> ShowReal(const TInputBoxRequest &request) {
  QWidget *parent = TMessageBoxService::ParentWindow();
  // Without a window set in TMessageBoxService, the box belongs to whichever window is active.
  QInputDialog box(parent ? parent : QApplication::activeWindow());
  box.setWindowTitle(request.Caption);
  box.setLabelText(request.Prompt);
  box.setInputMode(QInputDialog::TextInput);
  box.setTextValue(request.Text);
  box.setOkButtonText(QStringLiteral("确定"));
  box.setCancelButtonText(QStringLiteral("取消"));
  if (request.MaxLength > 0)
    if (auto *edit = box.findChild<QLineEdit *>()) edit->setMaxLength(request.MaxLength);
  if (box.exec() != QDialog::Accepted) return std::nullopt;
  return box.textValue();
}

}  // namespace

namespace TInputBoxService {

std::optional<QString> Ask(const QString &prompt, const QString &caption, const QString &text, int maxLength) {
  const TInputBoxRequest request{prompt, caption, text, maxLength};
  std::optional<QString> answer = ResponderSlot() ? ResponderSlot()(request) : ShowReal(request);
  // The dialog's edit already stops at the limit, but a responder's answer may not: with maxLength
  // 3, "abcd" becomes "abc".
  if (answer && maxLength > 0 && answer->size() > maxLength) answer->truncate(maxLength);
  return answer;
}

TResponder SetResponder(TResponder responder) {
  // The moved-from slot is assigned again right away, so a caller can later hand the previous
  // responder back to restore it.
  TResponder previous = std::move(ResponderSlot());
  ResponderSlot() = std::move(responder);
  return previous;
}

}  // namespace TInputBoxService
