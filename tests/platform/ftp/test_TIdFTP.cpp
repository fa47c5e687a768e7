/*
 * Drives the FTP client over real sockets, first with one set of tests repeated for two servers,
 * then against servers that refuse, stall or go away. The shared fixture loads a server's
 * settings, gets a folder to work in and configures a client, but leaves connecting to each test.
 * Tests that upload connect first, then choose binary transfer before the put, and compare the
 * result with the file on the server's own disk. Expected failures pass through a helper that
 * turns an exception into its message.
 */
#include "platform/base/Exception.h"
#include "platform/ftp/TIdFTP.h"
#include "peers/FtpPeer.h"
#include "peers/SilentFtpServer.h"
#include "peers/TestPeers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened gives a marker text instead of an empty array, so a missing upload
// cannot pass for an empty one.
QByteArray ReadAll(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The assertion leaves only this helper: after a failed open the test is marked failed but its
// caller runs on. Opening for writing truncates, so a shorter second write leaves nothing of the
// first, and the file is closed on return, before the caller uploads it.
void WriteFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Every byte value, CR LF pairs and a lone LF among them: what an ASCII transfer would change.
QByteArray BinaryBytes() {
  QByteArray bytes;
  for (int round = 0; round < 40; ++round)
    for (int b = 0; b < 256; ++b) bytes.append(char(b));
  bytes += "\r\n\n\r\0end";
  return bytes;
}

void Configure(TIdFTP &ftp, const TFtpPeer &peer) {
  ftp.SetHost(peer.Host);
  ftp.SetPort(peer.Port);
  ftp.SetUsername(peer.User);
  ftp.SetPassword(peer.Password);
}

// Returns the message of the exception that f raises, or a marker text if it raises none. Tests
// compare with the marker when any failure will do, and look for a reply code or phrase when the
// reason matters. Other exception types are not caught here and fail the test.
template <typename F> QString FailureOf(F &&f) {
  try {
    f();
  } catch (const Exception &e) {
    return e.Message();
  }
  return QStringLiteral("<no failure>");
}

class FtpClient : public testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    Peer = TFtpPeer::Load(QLatin1String(GetParam()));
    Base = Peer.MakeFolder();
    ASSERT_TRUE(Local.isValid());
    // Connecting is left to the tests, as some must change the login or the reply time-out first,
    // and others check a client that has never connected.
    Configure(Ftp, Peer);
  }

  TFtpPeer Peer;
  QString Base;
  QTemporaryDir Local;
  // Declared last and so destroyed first: the client is gone before the temporary folder it
  // uploads from is removed.
  TIdFTP Ftp;
};

// The names sent are relative, so where a file lands depends on the directory the server holds for
// this connection. The first put follows two steps down and the second follows two steps up, so
// the files must appear in /a/b and in the base folder. A client that logged in anew for an
// operation would lose that position.
TEST_P(FtpClient, DirectoriesStayChangedAcrossOperationsOfOneConnection) {
  Ftp.Connect(true, 10000);
  ASSERT_TRUE(Ftp.Connected());
  Ftp.ChangeDir(Base);
  Ftp.MakeDir(QStringLiteral("a"));
  Ftp.ChangeDir(QStringLiteral("a"));
  Ftp.MakeDir(QStringLiteral("b"));
  Ftp.ChangeDir(QStringLiteral("b"));
  EXPECT_EQ(Ftp.RetrieveCurrentDir(), Base + QStringLiteral("/a/b"));
  // This has to come before the put: an ASCII transfer may rewrite line ends, and then neither the
  // size nor the bytes would match.
  Ftp.SetTransferType(TIdFTPTransferType::ftBinary);
  const QString source = Local.filePath(QStringLiteral("p.jpg"));
  WriteFile(source, BinaryBytes());
  Ftp.Put(source, QStringLiteral("K_1.jpg"), false);
  EXPECT_EQ(Ftp.Size(QStringLiteral("K_1.jpg")), BinaryBytes().size());
  Ftp.ChangeDirUp();
  EXPECT_EQ(Ftp.RetrieveCurrentDir(), Base + QStringLiteral("/a"));
  Ftp.ChangeDirUp();
  Ftp.Put(source, QStringLiteral("top.jpg"), false);
  EXPECT_EQ(ReadAll(Peer.LocalPath(Base + QStringLiteral("/a/b/K_1.jpg"))), BinaryBytes());
  EXPECT_EQ(ReadAll(Peer.LocalPath(Base + QStringLiteral("/top.jpg"))), BinaryBytes());
  Ftp.Disconnect();
  EXPECT_FALSE(Ftp.Connected());
}

TEST_P(FtpClient, PutReplacesAFileOfTheSameName) {
  Ftp.Connect();
  Ftp.ChangeDir(Base);
  Ftp.SetTransferType(TIdFTPTransferType::ftBinary);
  const QString source = Local.filePath(QStringLiteral("p.jpg"));
  WriteFile(source, QByteArray(5000, 'x'));
  Ftp.Put(source, QStringLiteral("same.jpg"));
  // The second upload is shorter on purpose. Appending would leave 5007 bytes and overwriting in
  // place 5000, so exactly 7 proves a replacement.
  WriteFile(source, QByteArray(7, 'y'));
  Ftp.Put(source, QStringLiteral("same.jpg"), false);
  EXPECT_EQ(ReadAll(Peer.LocalPath(Base + QStringLiteral("/same.jpg"))), QByteArray(7, 'y'));
  EXPECT_EQ(Ftp.Size(QStringLiteral("same.jpg")), 7);
}

TEST_P(FtpClient, RefusedCommandsRaiseTheServersReplyAndKeepTheConnection) {
  Ftp.Connect();
  Ftp.ChangeDir(Base);
  // The message starts with the server's reply, so the code can be checked without relying on the
  // wording, which differs between servers.
  const QString cwd = FailureOf([&] { Ftp.ChangeDir(QStringLiteral("missing")); });
  EXPECT_TRUE(cwd.startsWith(QStringLiteral("550"))) << cwd.toStdString();
  const QString size = FailureOf([&] { Ftp.Size(QStringLiteral("missing.jpg")); });
  EXPECT_TRUE(size.startsWith(QStringLiteral("550"))) << size.toStdString();
  const QString source = Local.filePath(QStringLiteral("p.jpg"));
  WriteFile(source, "abc");
  Ftp.SetTransferType(TIdFTPTransferType::ftBinary);
  const QString put = FailureOf([&] { Ftp.Put(source, QStringLiteral("missing/p.jpg")); });
  // Looser than the other checks: a refused upload may be answered with 550 or with 553, and both
  // contain "55".
  EXPECT_TRUE(put.contains(QStringLiteral("55"))) << put.toStdString();
  Ftp.MakeDir(QStringLiteral("d"));
  const QString twice = FailureOf([&] { Ftp.MakeDir(QStringLiteral("d")); });
  EXPECT_TRUE(twice.startsWith(QStringLiteral("550"))) << twice.toStdString();
  // Still the same connection, still in the same directory.
  ASSERT_TRUE(Ftp.Connected());
  EXPECT_EQ(Ftp.RetrieveCurrentDir(), Base);
}

TEST_P(FtpClient, ARefusedLoginRaisesWithTheReply) {
  // Replaces the valid account that SetUp configured. The refused login must also leave the client
  // unconnected, although the server was reached.
  Ftp.SetUsername(QStringLiteral("nosuchuser"));
  Ftp.SetPassword(QStringLiteral("wrong"));
  const QString message = FailureOf([&] { Ftp.Connect(true, 10000); });
  EXPECT_TRUE(message.contains(QStringLiteral("530"))) << message.toStdString();
  EXPECT_FALSE(Ftp.Connected());
}

TEST_P(FtpClient, OperationsWithoutAConnectionRaiseAndDisconnectIsHarmless) {
  const QString source = Local.filePath(QStringLiteral("p.jpg"));
  WriteFile(source, "abc");
  // Disconnect is called here before any connection, and twice in a row further down. It is not
  // wrapped in the helper, so an exception from it would fail the test.
  Ftp.Disconnect();
  EXPECT_FALSE(Ftp.Connected());
  EXPECT_NE(FailureOf([&] { Ftp.Put(source, QStringLiteral("p.jpg")); }), QStringLiteral("<no failure>"));
  EXPECT_NE(FailureOf([&] { Ftp.ChangeDir(QStringLiteral("x")); }), QStringLiteral("<no failure>"));
  Ftp.Connect();
  Ftp.Disconnect();
  Ftp.Disconnect();
  EXPECT_NE(FailureOf([&] { Ftp.ChangeDirUp(); }), QStringLiteral("<no failure>"));
}

TEST_P(FtpClient, ANameWithALineBreakIsNeverSent) {
  Ftp.Connect();
  Ftp.ChangeDir(Base);
  // On the control connection CR LF ends a command, so this name would arrive as two: one making
  // "x" and a separate "DELE y". The client must refuse the whole name. The missing folder shows
  // that the first half was not sent either, and the directory query shows that replies still
  // match their commands.
  const QString message = FailureOf([&] { Ftp.MakeDir(QStringLiteral("x\r\nDELE y")); });
  EXPECT_NE(message, QStringLiteral("<no failure>"));
  EXPECT_FALSE(QFileInfo::exists(Peer.LocalPath(Base + QStringLiteral("/x"))));
  EXPECT_EQ(Ftp.RetrieveCurrentDir(), Base);
}

// The reply time-out runs from each command sent: a connection left idle between commands
// for longer than it keeps working, transfers included.
TEST_P(FtpClient, AShortReplyTimeOutLeavesAnIdleConnectionWorking) {
  // The time-out is in seconds, and each pause of 1500 ms below outlasts it. The pauses fall
  // before a plain command, before a transfer and after one, so a timer left running from an
  // earlier command would show up in any of these places.
  Ftp.SetReplyTimeout(1);
  Ftp.Connect();
  Ftp.SetTransferType(TIdFTPTransferType::ftBinary);
  Ftp.ChangeDir(Base);
  QThread::msleep(1500);
  Ftp.MakeDir(QStringLiteral("sub"));
  Ftp.ChangeDir(QStringLiteral("sub"));
  QThread::msleep(1500);
  const QString source = Local.filePath(QStringLiteral("p.jpg"));
  WriteFile(source, BinaryBytes());
  Ftp.Put(source, QStringLiteral("p.jpg"));
  QThread::msleep(1500);
  EXPECT_EQ(Ftp.Size(QStringLiteral("p.jpg")), BinaryBytes().size());
  EXPECT_EQ(ReadAll(Peer.LocalPath(Base + QStringLiteral("/sub/p.jpg"))), BinaryBytes());
  EXPECT_TRUE(Ftp.Connected());
  Ftp.Disconnect();
}

// Runs each fixture test once per server. The lambda puts the server's name into the test name in
// place of an index, so a failure shows which server it came from.
INSTANTIATE_TEST_SUITE_P(Servers, FtpClient, testing::Values("vsftpd", "pyftpdlib"),
                         [](const auto &info) { return std::string(info.param); });

TEST(FtpClientFaults, NoServerListeningFailsTheConnectAtOnce) {
  QTcpServer probe;
  // Listening without a port number lets the system pick a free one. Closing the socket again
  // gives a port where nothing answers.
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const int port = probe.serverPort();
  probe.close();
  TIdFTP ftp;
  ftp.SetHost(QStringLiteral("127.0.0.1"));
  ftp.SetPort(port);
  const QString message = FailureOf([&] { ftp.Connect(true, 10000); });
  EXPECT_TRUE(message.contains(QStringLiteral("127.0.0.1:%1").arg(port))) << message.toStdString();
  EXPECT_FALSE(ftp.Connected());
}

TEST(FtpClientFaults, AServerThatNeverGreetsFailsAfterTheConnectTimeOut) {
  QTcpServer silent;  // accepts (the kernel does) but never answers
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  TIdFTP ftp;
  ftp.SetHost(QStringLiteral("127.0.0.1"));
  ftp.SetPort(silent.serverPort());
  QElapsedTimer clock;
  clock.start();
  // The TCP connection itself succeeds, so it is the wait for the greeting that must end after 300
  // ms. The bound of 5000 ms leaves room for a slow machine but still catches a wait that ignores
  // the time-out.
  EXPECT_NE(FailureOf([&] { ftp.Connect(true, 300); }), QStringLiteral("<no failure>"));
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_FALSE(ftp.Connected());
}

TEST(FtpClientFaults, InvalidHostTextIsRefusedBeforeAnyConnection) {
  // Only a bare host is accepted: empty text, a blank, a path, a user part or a port inside the
  // text is refused. The port has its own setter, so "h:21" fails even though 21 is set as well.
  for (const char *host : {"", "a b", "host/path", "user@host", "h:21"}) {
    SCOPED_TRACE(host);
    TIdFTP ftp;
    ftp.SetHost(QLatin1String(host));
    ftp.SetPort(21);
    EXPECT_TRUE(FailureOf([&] { ftp.Connect(); }).contains(QStringLiteral("地址无效")));
  }
}

TEST(FtpClientFaults, AnOverlongReplyLineRaises) {
  TFtpPeer peer = TFtpPeer::Load(QStringLiteral("pyftpdlib"));
  peer.Port = ReadPeerEnv(QStringLiteral("pyftpdlib")).value(QStringLiteral("VELMORA_PYFTPD_LONG_REPLY_PORT")).toInt();
  // A missing or non-numeric setting becomes 0 through toInt, so the test stops here instead of
  // trying to connect to port 0.
  ASSERT_GT(peer.Port, 0);
  TIdFTP ftp;
  Configure(ftp, peer);
  const QString message = FailureOf([&] { ftp.Connect(); });
  EXPECT_TRUE(message.contains(QStringLiteral("应答行超过"))) << message.toStdString();
  EXPECT_FALSE(ftp.Connected());
}

TEST(FtpClientFaults, ALostConnectionIsNotReplacedByANewLogin) {
  const TFtpPeer pyftpdlib = TFtpPeer::Load(QStringLiteral("pyftpdlib"));
  QTemporaryDir root;
  QDir(root.path()).mkpath(QStringLiteral("deep/er"));
  auto first = std::make_unique<TOwnFtpServer>(pyftpdlib, QStringList{QStringLiteral("--stop-after"), QStringLiteral("1")},
                                               root.path(), RestartablePort());
  // The port is kept because the second server must take the same one: the client's settings then
  // still lead to a working server, and a new login would succeed if the client tried it.
  const int port = first->Peer().Port;
  TIdFTP ftp;
  Configure(ftp, first->Peer());
  ftp.Connect();
  ftp.ChangeDir(QStringLiteral("deep/er"));
  ftp.SetTransferType(TIdFTPTransferType::ftBinary);
  QTemporaryDir local;
  const QString source = local.filePath(QStringLiteral("p.jpg"));
  WriteFile(source, "abc");
  ftp.Put(source, QStringLiteral("one.jpg"));  // the server ends after this file
  // The first server must have ended before the second starts, or the port would still be taken
  // and the client's connection might still be alive.
  ASSERT_TRUE(first->WaitForEnd(10000));
  // A server is back on the same port; a silent new login would stand in "/".
  TOwnFtpServer second(pyftpdlib, {}, root.path(), port);
  EXPECT_NE(FailureOf([&] { ftp.Put(source, QStringLiteral("two.jpg")); }), QStringLiteral("<no failure>"));
  EXPECT_FALSE(ftp.Connected());
  // Both places are checked: the root, where a plain new login would put the file, and deep/er,
  // where a client that also restored its directory would. The presence of one.jpg shows that the
  // first upload did work.
  EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("two.jpg"))));
  EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("deep/er/two.jpg"))));
  EXPECT_TRUE(QFileInfo::exists(root.filePath(QStringLiteral("deep/er/one.jpg"))));
}

// A server that logs in and then never answers CWD: the command fails once the reply time-out
// has passed, and the connection is dropped without a goodbye that the late reply could answer.
TEST(FtpClientFaults, AReplyThatNeverComesFailsAfterTheReplyTimeOut) {
  TSilentFtpServer silent;
  TIdFTP ftp;
  ftp.SetHost(QStringLiteral("127.0.0.1"));
  ftp.SetPort(silent.Port());
  ftp.SetUsername(QStringLiteral("velmora"));
  ftp.SetPassword(QStringLiteral("secret"));
  ftp.SetReplyTimeout(1);
  ftp.Connect(true, 10000);
  ASSERT_TRUE(ftp.Connected());
  const QString message = FailureOf([&] { ftp.ChangeDir(QStringLiteral("pictures")); });
  EXPECT_TRUE(message.contains(QStringLiteral("127.0.0.1:%1 在 1 秒内没有应答").arg(silent.Port()))) << message.toStdString();
  EXPECT_FALSE(ftp.Connected());
  // The second attempt must fail without reaching the server, which is why the command log below
  // may hold CWD only once.
  EXPECT_NE(FailureOf([&] { ftp.ChangeDir(QStringLiteral("pictures")); }), QStringLiteral("<no failure>"));
  ftp.Disconnect();
  // The log is read after Disconnect, so a QUIT sent at that point would be seen too. A late
  // answer to CWD could otherwise be taken for the answer to QUIT.
  const QStringList commands = silent.Commands();
  EXPECT_EQ(commands.count(QStringLiteral("CWD")), 1) << commands.join(QLatin1Char(' ')).toStdString();
  EXPECT_FALSE(commands.contains(QStringLiteral("QUIT"))) << commands.join(QLatin1Char(' ')).toStdString();
}

TEST(FtpClientFaults, DisconnectDoesNotWaitLongForAServerThatNeverSaysGoodbye) {
  const TFtpPeer pyftpdlib = TFtpPeer::Load(QStringLiteral("pyftpdlib"));
  TOwnFtpServer server(pyftpdlib, {QStringLiteral("--silent-quit")});
  TIdFTP ftp;
  Configure(ftp, server.Peer());
  ftp.Connect();
  QElapsedTimer clock;
  clock.start();
  ftp.Disconnect();
  // A generous limit: what matters is that Disconnect returns by itself, raises nothing and leaves
  // the client unconnected when its goodbye goes unanswered.
  EXPECT_LT(clock.elapsed(), 20000);
  EXPECT_FALSE(ftp.Connected());
}

}  // namespace
