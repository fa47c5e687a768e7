#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

enum class TIdFTPTransferType { ftASCII, ftBinary };

// An FTP client that holds one control connection from Connect to Disconnect, so that
// directory changes stay in force between operations as on any FTP client. Data
// connections are active (the server connects back to us); no proxy; a connect or login
// that does not finish within the time-out fails; a reply, or the server connecting back,
// is waited for at most ReplyTimeout seconds (none by default), after which the connection
// is closed. Every failure raises Exception with the server's reply in it.
class TIdFTP {
public:
  TIdFTP();
  ~TIdFTP();
  TIdFTP(const TIdFTP &) = delete;
  TIdFTP &operator=(const TIdFTP &) = delete;

  QString Host() const { return FHost; }
  void SetHost(const QString &host) { FHost = host; }
  QString Username() const { return FUsername; }
  void SetUsername(const QString &user) { FUsername = user; }
  QString Password() const { return FPassword; }
  void SetPassword(const QString &password) { FPassword = password; }
  int Port() const { return FPort; }
  void SetPort(int port) { FPort = port; }
  // A reply line longer than this raises (the connection is then closed).
  int MaxLineLength() const { return FMaxLineLength; }
  void SetMaxLineLength(int length) { FMaxLineLength = length; }
  // Seconds each reply is waited for; 0 waits for ever (the connect time-out still bounds
  // the login).
  int ReplyTimeout() const { return FReplyTimeout; }
  void SetReplyTimeout(int seconds);

  // Connects and logs in with Username and Password.
  void Connect(bool AutoLogin = true, int ATimeout = 10000);
  bool Connected() const;
  // Logs out and closes the connection; does nothing when none is open.
  void Disconnect();

  void ChangeDir(const QString &DirName);
  void ChangeDirUp();
  void MakeDir(const QString &DirName);
  // The server's current directory (PWD).
  QString RetrieveCurrentDir();
  void SetTransferType(TIdFTPTransferType type);
  // Stores the local file under DestFile in the current remote directory.
  void Put(const QString &SourceFile, const QString &DestFile, bool AAppend = false);
  // Size in bytes of a remote file (SIZE), as the server stores it.
  std::int64_t Size(const QString &FileName);

  // The last reply of the server, all its lines ("550 Failed to change directory.").
  QString LastReply() const { return FLastReply; }

private:
  struct TTransfer;
  void CheckConnected() const;
  QByteArray BaseUrl() const;
  QByteArray CommandText(const char *verb, const QString &argument) const;
  // Runs one exchange on the held connection: the commands, then an upload when given.
  void Perform(const QList<QByteArray> &commands, TTransfer *upload);
  void Fail(const QString &what, int code);
  void CloseHandle();
  void ApplyReplyTimeout();
  static std::size_t OnHeader(char *data, std::size_t size, std::size_t count, void *self);
  static int OnDebug(void *curl, int type, char *data, std::size_t size, void *self);
  static int OnPrereq(void *self, char *primaryIp, char *localIp, int primaryPort, int localPort);

  QString FHost;
  QString FUsername;
  QString FPassword;
  int FPort = 21;
  int FMaxLineLength = 16384;
  int FReplyTimeout = 0;

  void *FCurl = nullptr;
  long FLocalPort = -1;   // of the control connection; another port means a new connection
  bool FConnected = false;
  bool FBinary = false;
  bool FNewConnectionRefused = false;
  bool FLineTooLong = false;
  QByteArray FPartialLine;
  QStringList FReplyLines;  // lines of the current exchange
  QString FLastReply;
  char FErrorBuffer[256] = {};
};
