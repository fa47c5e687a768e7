#pragma once

#include <QProcess>
#include <QStringList>

#include <string>
#include <vector>

// velmora-io-sim on a free port of 127.0.0.1, its coil lines kept as they come.
class TIoSimProcess {
public:
  explicit TIoSimProcess(const QStringList &arguments = {});
  ~TIoSimProcess();
  int Port() const { return FPort; }
  // A line to its standard input ("input 0 1").
  void Command(const QByteArray &line);
  // Every "coil N = V" line printed so far, in order.
  QStringList CoilLines();
  void Pause();   // SIGSTOP: the board stops answering, its sockets stay open
  void Resume();  // SIGCONT
  qint64 Pid() const { return FProcess.processId(); }
  // "running", or how it ended and what it said on standard error: for a failure's message.
  std::string Status();

private:
  QProcess FProcess;
  QByteArray FOutput;
  int FPort = 0;
};

// mbpoll, a Modbus client we did not write: the values of `count` coils (type 0) or discrete
// inputs (type 1) from the 0-based `address`; empty when it failed.
std::vector<int> MbpollRead(int port, int unit, int type, int address, int count);
