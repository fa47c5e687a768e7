#pragma once

#include <QString>

#include <functional>
#include <optional>

struct TInputBoxRequest {
  QString Prompt;
  QString Caption;
  QString Text;       // what the box opens with
  int MaxLength = 0;  // characters; 0 for no limit
};

// Every box that asks the operator to type a text goes through here, as message boxes go
// through TMessageBoxService, so tests and scripted runs can answer it and read what was
// asked. Without a responder a real modal box is shown, parented like the message boxes.
namespace TInputBoxService {

// The accepted text, or none when the box was cancelled.
using TResponder = std::function<std::optional<QString>(const TInputBoxRequest &)>;

// The text the operator accepted, cut to `maxLength` (a responder's too, as the box's edit
// would), or none when cancelled.
std::optional<QString> Ask(const QString &prompt, const QString &caption, const QString &text = QString(),
                           int maxLength = 0);

// Installs a responder in place of the real box (nullptr puts the real box back); returns
// the one it replaced.
TResponder SetResponder(TResponder responder);

}  // namespace TInputBoxService
