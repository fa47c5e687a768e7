#pragma once

#include <QProcess>
#include <QString>

#include <memory>

// An FTP server of the "vsftpd" or "pyftpdlib" fixture, or one a test runs itself.
struct TFtpPeer {
  QString Name;      // "vsftpd", "pyftpdlib"
  QString Host;
  int Port = 0;
  QString User;
  QString Password;
  QString Root;      // the local folder the login sees as "/"
  QString Writable;  // a folder below the root the login may write in ("/pictures")
  QString Owner;     // system user the server writes as; empty when it writes as us
  QString ServerScript;  // pyftpdlib only: the server program, for tests that run their own

  // Throws std::runtime_error when the fixture did not start that server.
  static TFtpPeer Load(const QString &name);

  // A new empty folder below Writable that the login may write in; its remote path.
  QString MakeFolder() const;
  // The local path of a remote one.
  QString LocalPath(const QString &remote) const;
};

// A pyftpdlib server of the test's own, for faults that end or change a server.
class TOwnFtpServer {
public:
  // Extra: the switches of pyftpdlib-server.py (--stop-after N, --truncate-user NAME).
  // Root: a folder to serve (a new one when empty). Port: 0 for a free one.
  TOwnFtpServer(const TFtpPeer &pyftpdlib, const QStringList &extra, const QString &root = QString(),
                int port = 0);
  ~TOwnFtpServer();

  TFtpPeer Peer() const { return FPeer; }
  // Waits until the process has ended (for servers told to stop).
  bool WaitForEnd(int ms);
  void Stop();

private:
  std::unique_ptr<QProcess> FProcess;
  TFtpPeer FPeer;
  QString FTempRoot;
};
