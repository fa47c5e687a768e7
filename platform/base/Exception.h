#pragma once

#include <QString>

#include <stdexcept>

// The general exception class: a failure whose message a user should read. Handlers catch
// this class alone and let every other kind pass on.
class Exception : public std::runtime_error {
public:
  explicit Exception(const QString &message)
      : std::runtime_error(message.toStdString()), FMessage(message) {}

  const QString &Message() const noexcept { return FMessage; }

private:
  QString FMessage;
};
