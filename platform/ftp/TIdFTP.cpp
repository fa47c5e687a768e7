#include "platform/ftp/TIdFTP.h"

#include "platform/ftp/FtpReply.h"

#include "platform/base/Exception.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>

#include <mutex>

#include <sys/socket.h>

// libcurl speaks FTP by URL and would change directory on its own at every transfer. With
// "no CWD" it leaves the current directory alone and names files relative to it, and the
// directory commands go to the server as they are (CURLOPT_QUOTE) on the connection that
// libcurl keeps between transfers of one handle. If that connection is lost, libcurl would
// silently open and log in a new one, standing in another directory; the pre-request check
// refuses any connection but the first, so nothing is ever sent where it does not belong.

namespace {

CURL *Handle(void *curl) { return static_cast<CURL *>(curl); }

void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsHostName(const QString &text) {
  if (text.isEmpty() || text.size() > 253 || text.front() == QLatin1Char('-') || text.front() == QLatin1Char('.'))
    return false;
  for (const QChar c : text)
    if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('.')) return false;
  return true;
}

bool IsIpv6(const QString &text) {
  if (text.size() < 2 || text.size() > 45 || text.count(QLatin1Char(':')) < 2) return false;
  for (const QChar c : text)
    if (!(c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')) ||
          c == QLatin1Char(':') || c == QLatin1Char('.')))
      return false;
  return true;
}

QString CurlText(int code, const char *buffer) {
  const QString detail = QString::fromUtf8(buffer);
  return detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(CURLcode(code))) : detail;
}

}  // namespace

struct TIdFTP::TTransfer {
  QFile File;
  QString Name;
};

TIdFTP::TIdFTP() { InitLibrary(); }

TIdFTP::~TIdFTP() { CloseHandle(); }

bool TIdFTP::Connected() const { return FConnected && FCurl != nullptr; }

void TIdFTP::CheckConnected() const {
  if (!Connected()) throw Exception(QStringLiteral("没有连接到 FTP 服务器"));
}

QByteArray TIdFTP::BaseUrl() const {
  QString host = FHost.trimmed();
  if (host.size() > 2 && host.front() == QLatin1Char('[') && host.back() == QLatin1Char(']'))
    host = host.mid(1, host.size() - 2);
  QString authority;
  if (IsIpv6(host))
    authority = QLatin1Char('[') + host + QLatin1Char(']');
  else if (IsHostName(host))
    authority = host;
  else
    throw Exception(QStringLiteral("FTP 服务器地址无效：%1").arg(FHost));
  if (FPort < 1 || FPort > 65535) throw Exception(QStringLiteral("FTP 端口无效：%1").arg(FPort));
  return QStringLiteral("ftp://%1:%2/").arg(authority).arg(FPort).toUtf8();
}

QByteArray TIdFTP::CommandText(const char *verb, const QString &argument) const {
  // A line break would end the command and start another one of the sender's choosing.
  if (argument.contains(QLatin1Char('\r')) || argument.contains(QLatin1Char('\n')) ||
      argument.contains(QChar(0)))
    throw Exception(QStringLiteral("FTP 名称含有换行符：%1").arg(argument.simplified()));
  QByteArray command(verb);
  if (!argument.isNull()) command += ' ' + argument.toUtf8();
  return command;
}

void TIdFTP::CloseHandle() {
  if (FCurl && FConnected) {
    FConnected = false;
    // The goodbye is not worth waiting for as long as a reply during the run.
    curl_easy_setopt(Handle(FCurl), CURLOPT_SERVER_RESPONSE_TIMEOUT, FReplyTimeout > 0 ? qMin(5L, long(FReplyTimeout)) : 5L);
    try {
      Perform({QByteArrayLiteral("QUIT")}, nullptr);
    } catch (const Exception &) {
      // a failed goodbye has closed the handle already
    }
  }
  if (FCurl) {
    CURL *curl = Handle(FCurl);
    // libcurl would say goodbye once more as it closes, and wait two minutes for an answer.
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK && socket != CURL_SOCKET_BAD)
      ::shutdown(socket, SHUT_RDWR);
    curl_easy_cleanup(curl);
  }
  FCurl = nullptr;
  FConnected = false;
  FLocalPort = -1;
}

void TIdFTP::Connect(bool AutoLogin, int ATimeout) {
  CloseHandle();
  FLastReply.clear();
  const QByteArray url = BaseUrl();
  CURL *curl = curl_easy_init();
  if (!curl) throw Exception(QStringLiteral("无法创建 FTP 连接"));
  FCurl = curl;
  curl_easy_setopt(curl, CURLOPT_URL, url.constData());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, FErrorBuffer);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(ATimeout > 0 ? ATimeout : 0));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 0L);
  ApplyReplyTimeout();
  curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");  // active: the control connection's own address
  curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
  curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_NONE));
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &TIdFTP::OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
  // libcurl cuts an overlong reply line short and reads on; only its log tells.
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &TIdFTP::OnDebug);
  curl_easy_setopt(curl, CURLOPT_DEBUGDATA, this);
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &TIdFTP::OnPrereq);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, this);
  curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, FBinary ? 0L : 1L);
  if (AutoLogin) {
    const QByteArray user = FUsername.toUtf8(), password = FPassword.toUtf8();
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
  }
  Perform({}, nullptr);
  long localPort = -1;
  curl_easy_getinfo(curl, CURLINFO_LOCAL_PORT, &localPort);
  FLocalPort = localPort;
  FConnected = true;
}

void TIdFTP::Disconnect() { CloseHandle(); }

void TIdFTP::SetReplyTimeout(int seconds) {
  FReplyTimeout = qMax(0, seconds);
  ApplyReplyTimeout();
}

void TIdFTP::ApplyReplyTimeout() {
  if (!FCurl) return;
  CURL *curl = Handle(FCurl);
  // Without a limit, a slow server is waited for (libcurl's own default would give up).
  const long seconds = FReplyTimeout > 0 ? long(FReplyTimeout) : 365L * 24 * 3600;
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, seconds);
  // An active data connection is one the server opens: waited for no longer than a reply.
  curl_easy_setopt(curl, CURLOPT_ACCEPTTIMEOUT_MS, FReplyTimeout > 0 ? 1000L * FReplyTimeout : 0L);
}

void TIdFTP::ChangeDir(const QString &DirName) {
  CheckConnected();
  Perform({CommandText("CWD", DirName)}, nullptr);
}

void TIdFTP::ChangeDirUp() {
  CheckConnected();
  Perform({QByteArrayLiteral("CDUP")}, nullptr);
}

void TIdFTP::MakeDir(const QString &DirName) {
  CheckConnected();
  Perform({CommandText("MKD", DirName)}, nullptr);
}

QString TIdFTP::RetrieveCurrentDir() {
  CheckConnected();
  Perform({QByteArrayLiteral("PWD")}, nullptr);
  // 257 "the/dir" is the current directory; a quote inside is doubled (RFC 959).
  QString dir;
  if (!FtpReply::CurrentDirOf(FLastReply, dir))
    throw Exception(QStringLiteral("FTP 服务器没有给出当前目录：%1").arg(FLastReply));
  return dir;
}

void TIdFTP::SetTransferType(TIdFTPTransferType type) {
  FBinary = type == TIdFTPTransferType::ftBinary;
  if (!FCurl) return;
  curl_easy_setopt(Handle(FCurl), CURLOPT_TRANSFERTEXT, FBinary ? 0L : 1L);
  if (Connected()) Perform({FBinary ? QByteArrayLiteral("TYPE I") : QByteArrayLiteral("TYPE A")}, nullptr);
}

std::int64_t TIdFTP::Size(const QString &FileName) {
  CheckConnected();
  Perform({CommandText("SIZE", FileName)}, nullptr);
  std::int64_t size = 0;
  if (!FtpReply::SizeOf(FLastReply, size)) throw Exception(QStringLiteral("FTP 服务器没有给出文件大小：%1").arg(FLastReply));
  return size;
}

void TIdFTP::Put(const QString &SourceFile, const QString &DestFile, bool AAppend) {
  CheckConnected();
  CommandText("STOR", DestFile);
  if (DestFile.isEmpty()) throw Exception(QStringLiteral("没有给出 FTP 文件名"));
  TTransfer transfer;
  transfer.File.setFileName(SourceFile);
  if (!transfer.File.open(QIODevice::ReadOnly))
    throw Exception(QStringLiteral("无法读取文件 %1：%2").arg(SourceFile, transfer.File.errorString()));
  transfer.Name = DestFile;
  CURL *curl = Handle(FCurl);
  curl_easy_setopt(curl, CURLOPT_APPEND, AAppend ? 1L : 0L);
  Perform({}, &transfer);
}

void TIdFTP::Perform(const QList<QByteArray> &commands, TTransfer *upload) {
  CURL *curl = Handle(FCurl);
  FErrorBuffer[0] = 0;
  FReplyLines.clear();
  FPartialLine.clear();
  FLineTooLong = false;
  FNewConnectionRefused = false;

  curl_slist *quote = nullptr;
  // "*": libcurl would drop the connection on a refused command; the reply is judged here.
  for (const QByteArray &command : commands) quote = curl_slist_append(quote, ('*' + command).constData());
  curl_easy_setopt(curl, CURLOPT_QUOTE, quote);

  QByteArray url = BaseUrl();
  if (upload) {
    url += QUrl::toPercentEncoding(upload->Name);
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(upload->File.size()));
    curl_easy_setopt(curl, CURLOPT_READDATA, upload);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION,
                     +[](char *buffer, std::size_t size, std::size_t count, void *data) -> std::size_t {
                       auto *transfer = static_cast<TTransfer *>(data);
                       const qint64 read = transfer->File.read(buffer, qint64(size * count));
                       return read < 0 ? CURL_READFUNC_ABORT : std::size_t(read);
                     });
  } else {
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  }
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_QUOTE, nullptr);
  curl_slist_free_all(quote);
  if (!FReplyLines.isEmpty()) FLastReply = FtpReply::LastReplyOf(FReplyLines);
  if (code != CURLE_OK || FLineTooLong) Fail(upload ? QStringLiteral("上传 %1 失败").arg(upload->Name) : QString(), code);
  if (!commands.isEmpty() && !upload) {
    const int reply = FLastReply.left(3).toInt();
    if (reply < 200 || reply >= 400) throw Exception(FLastReply.isEmpty() ? QStringLiteral("FTP 服务器没有应答") : FLastReply);
  }
}

void TIdFTP::Fail(const QString &what, int code) {
  QString message;
  if (FLineTooLong)
    message = QStringLiteral("FTP 服务器的应答行超过 %1 个字符").arg(FMaxLineLength);
  else if (FNewConnectionRefused)
    message = QStringLiteral("与 FTP 服务器的连接已断开");
  else if (code == CURLE_OPERATION_TIMEDOUT && FConnected)
    message = QStringLiteral("FTP 服务器 %1:%2 在 %3 秒内没有应答").arg(FHost).arg(FPort).arg(FReplyTimeout);
  else if (!FReplyLines.isEmpty() && code != CURLE_COULDNT_CONNECT && code != CURLE_OPERATION_TIMEDOUT)
    message = FLastReply;
  else
    message = QStringLiteral("无法连接到 FTP 服务器 %1:%2：%3").arg(FHost).arg(FPort).arg(CurlText(code, FErrorBuffer));
  if (!what.isEmpty()) message = what + QStringLiteral("：") + message;
  // Whether libcurl kept the connection is known only at the next exchange; a connection
  // broken now is refused there, so nothing is guessed here except for plain breaks.
  if (FLineTooLong || FNewConnectionRefused || code == CURLE_COULDNT_CONNECT || code == CURLE_OPERATION_TIMEDOUT ||
      code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING || !FConnected) {
    // No goodbye after a reply that never came: its late arrival would pass for the goodbye's.
    if (code == CURLE_OPERATION_TIMEDOUT) FConnected = false;
    CloseHandle();
  }
  throw Exception(message);
}

std::size_t TIdFTP::OnHeader(char *data, std::size_t size, std::size_t count, void *self) {
  auto *ftp = static_cast<TIdFTP *>(self);
  const std::size_t bytes = size * count;
  if (ftp->FLineTooLong) return 0;  // libcurl ends the exchange with a write error
  ftp->FPartialLine.append(data, qsizetype(bytes));
  if (ftp->FPartialLine.size() > ftp->FMaxLineLength + 2) {
    ftp->FLineTooLong = true;
    return 0;  // libcurl ends the exchange with a write error
  }
  if (ftp->FPartialLine.endsWith('\n')) {
    QByteArray line = ftp->FPartialLine;
    ftp->FPartialLine.clear();
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    if (line.size() > ftp->FMaxLineLength) {
      ftp->FLineTooLong = true;
      return 0;
    }
    ftp->FReplyLines.append(QString::fromUtf8(line));
  }
  return bytes;
}

int TIdFTP::OnDebug(void *, int type, char *data, std::size_t size, void *self) {
  auto *ftp = static_cast<TIdFTP *>(self);
  if (type == CURLINFO_TEXT && QByteArrayView(data, qsizetype(size)).contains("Excessive"))
    ftp->FLineTooLong = true;
  else if (type == CURLINFO_HEADER_IN && size > std::size_t(ftp->FMaxLineLength) + 2)
    ftp->FLineTooLong = true;
  return 0;
}

int TIdFTP::OnPrereq(void *self, char *, char *, int, int localPort) {
  auto *ftp = static_cast<TIdFTP *>(self);
  if (ftp->FConnected && localPort != ftp->FLocalPort) {
    ftp->FNewConnectionRefused = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}
