#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// An FTP server of the test's own on 127.0.0.1 that takes any login, answers the first
// `answeredCwd` CWD of a connection and then nothing more (silent-ftp-server.py): a picture
// server that hangs. It runs while the object lives.
class TSilentFtpServer {
public:
  // Throws std::runtime_error when it does not start.
  explicit TSilentFtpServer(int answeredCwd = 0);
  ~TSilentFtpServer();
  TSilentFtpServer(const TSilentFtpServer &) = delete;
  TSilentFtpServer &operator=(const TSilentFtpServer &) = delete;

  int Port() const { return FPort; }
  // The verbs it has read so far, in order ("USER", "PASS", "PWD", "CWD", ...).
  QStringList Commands();

private:
  std::unique_ptr<QProcess> FProcess;
  int FPort = 0;
  QStringList FCommands;
};
