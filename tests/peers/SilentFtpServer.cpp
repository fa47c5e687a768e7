/*
 * Runs the hanging FTP server as a child process and reports the commands it received. The
 * script's standard output carries both the ready line with the port and the later command lines.
 */
#include "peers/SilentFtpServer.h"

#include <stdexcept>

TSilentFtpServer::TSilentFtpServer(int answeredCwd) : FProcess(std::make_unique<QProcess>()) {
  FProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  FProcess->start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VELMORA_SILENT_FTP_SERVER),
                                                       QStringLiteral("--answer-cwd"), QString::number(answeredCwd)});
  if (!FProcess->waitForStarted(10000)) throw std::runtime_error("cannot start the silent FTP server");
  QByteArray line;
  while (!line.contains('\n') && FProcess->waitForReadyRead(10000)) line += FProcess->readLine();
  const QList<QByteArray> words = line.trimmed().split(' ');
  if (words.size() != 2 || words[0] != "ready" || words[1].toInt() <= 0)
    throw std::runtime_error("the silent FTP server did not start: " + line.toStdString());
  FPort = words[1].toInt();
}

TSilentFtpServer::~TSilentFtpServer() {
  FProcess->kill();
  FProcess->waitForFinished(5000);
}

QStringList TSilentFtpServer::Commands() {
  // Collects output until 200 ms pass without any, so a call takes at least that long while the
  // server is quiet.
  while (FProcess->waitForReadyRead(200)) {
  }
  // An unfinished line stays buffered for the next call. "got CWD" adds "CWD" to the list, which
  // grows across calls.
  while (FProcess->canReadLine()) {
    const QByteArray line = FProcess->readLine().trimmed();
    if (line.startsWith("got ")) FCommands << QString::fromLatin1(line.mid(4));
  }
  return FCommands;
}
