/*
 * Runs the NET_DVR calls against a camera simulator on loopback, started anew by the tests that
 * use it, and against a small hand-written server where the timing of answers matters. A test logs
 * in, uses the returned id for captures or a live stream, and then looks at return values, the
 * files in the temporary station folder and the number of open connections. The fixture brackets
 * each test with NET_DVR_Init and NET_DVR_Cleanup. Live stream blocks arrive on another thread and
 * are gathered in a locked log, which the tests read once the stream has stopped.
 */
#include "devices/video/VideoSdk.h"

#include "devices/video/TCameraSimProcess.h"
#include "devices/video/TestWaits.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const char *const Address = "127.0.0.1";

class VideoDeviceTest : public testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(NET_DVR_Init()); }
  void TearDown() override { NET_DVR_Cleanup(); }

  // Gives the login's id, 0 or higher, or -1 when the login fails. The device information is
  // thrown away, since the tests here look only at the id.
  int32_t Login(const TCameraSimProcess &sim, const char *password = TCameraSimProcess::Password) {
    TDeviceInfo info;
    return NET_DVR_Login_V30(Address, sim.Port(), TCameraSimProcess::User, password, &info);
  }
  // Returns an owning string in the file system's encoding. Its c_str() may be passed straight
  // into a call, but a pointer that is kept longer needs the string stored, as the capture lists
  // do.
  std::string PicturePath(const QString &name) const { return QFile::encodeName(FStation.FilePath(name)).toStdString(); }

  // As a member it is built before SetUp and destroyed after TearDown, so the station folder is
  // there from NET_DVR_Init to the end of NET_DVR_Cleanup.
  TTemporaryStation FStation;
};

struct TLoginCase {
  const char *Name;
  QStringList SimOptions;
  // What the client offers; the simulator's own password stays the same in each case.
  const char *Password;
  bool Accepted;
};

// VideoDeviceTest is already a gtest Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class VideoDeviceLoginTest : public VideoDeviceTest, public testing::WithParamInterface<TLoginCase> {};

TEST_P(VideoDeviceLoginTest, ChecksTheCredentialsAndKeepsNoConnection) {
  const TLoginCase &c = GetParam();
  TCameraSimProcess sim(c.SimOptions);
  ASSERT_TRUE(sim.IsRunning());
  const int32_t user = Login(sim, c.Password);
  if (c.Accepted) {
    EXPECT_GE(user, 0);
    // The id stays valid though no connection is left open behind it: a login is a remembered set
    // of credentials, not a held socket.
    EXPECT_EQ(EstablishedTo(sim.Port()), 0);
    EXPECT_TRUE(NET_DVR_Logout_V30(user));
    // The first logout used the id up, so the second has nothing to end and fails.
    EXPECT_FALSE(NET_DVR_Logout_V30(user));
  } else {
    EXPECT_EQ(user, -1);
  }
}

// The last two cases offer the right password and still fail, one because the device refuses
// logins and one because it answers too slowly. A login thus needs a timely, positive answer as
// well as good credentials.
INSTANTIATE_TEST_SUITE_P(
    Schemes, VideoDeviceLoginTest,
    testing::Values(TLoginCase{"DigestRight", {QStringLiteral("--auth"), QStringLiteral("digest")}, TCameraSimProcess::Password, true},
                    TLoginCase{"DigestWrong", {QStringLiteral("--auth"), QStringLiteral("digest")}, "wrong", false},
                    TLoginCase{"BasicRight", {QStringLiteral("--auth"), QStringLiteral("basic")}, TCameraSimProcess::Password, true},
                    TLoginCase{"BasicWrong", {QStringLiteral("--auth"), QStringLiteral("basic")}, "wrong", false},
                    TLoginCase{"Refused", {QStringLiteral("--refuse-logins")}, TCameraSimProcess::Password, false},
                    TLoginCase{"SlowDevice", {QStringLiteral("--slow"), QStringLiteral("5000")}, TCameraSimProcess::Password, false}),
    [](const testing::TestParamInfo<TLoginCase> &info) { return std::string(info.param.Name); });

// An address that carries more than a host would, taken into the URL as it stands,
// reach the device all the same: such addresses are refused before any request.
TEST_F(VideoDeviceTest, LoginRefusesAddressesThatAreNoHost) {
  TCameraSimProcess sim;
  ASSERT_TRUE(sim.IsRunning());
  const std::string port = std::to_string(sim.Port());
  TDeviceInfo info;
  for (const std::string &address : {"127.0.0.1:" + port + "/device/info#", "someone@127.0.0.1:" + port + "/device/info#",
                                     "127.0.0.1:" + port + "/device/info?", std::string(" 127.0.0.1"), std::string("")}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(NET_DVR_Login_V30(address.c_str(), sim.Port(), TCameraSimProcess::User, TCameraSimProcess::Password, &info), -1);
  }
  // The same device and credentials with a plain address: this shows that the refusals above came
  // from the addresses.
  EXPECT_GE(NET_DVR_Login_V30("127.0.0.1", sim.Port(), TCameraSimProcess::User, TCameraSimProcess::Password, &info), 0);
}

TEST_F(VideoDeviceTest, NothingWorksBeforeInitOrAfterCleanup) {
  TCameraSimProcess sim;
  ASSERT_TRUE(sim.IsRunning());
  const int32_t user = Login(sim);
  ASSERT_GE(user, 0);
  ASSERT_TRUE(NET_DVR_Cleanup());
  // The id was good until the cleanup, so this failure comes from the library's state and not from
  // the login.
  EXPECT_FALSE(NET_DVR_CaptureJPEGPicture(user, 1, nullptr, PicturePath(QStringLiteral("a.jpg")).c_str()));
  EXPECT_EQ(Login(sim), -1);
  // Set up again, so that the Cleanup in TearDown has an Init to match.
  ASSERT_TRUE(NET_DVR_Init());
}

TEST_F(VideoDeviceTest, CaptureWritesEachChannelsPictureAndNothingElse) {
  TCameraSimProcess sim({QStringLiteral("--size"), QStringLiteral("352x288")});
  ASSERT_TRUE(sim.IsRunning());
  const int32_t user = Login(sim);
  ASSERT_GE(user, 0);
  TJpegParams params{0, 1};
  // The capture must replace this file: its text would not decode to a 352x288 picture in the loop
  // below.
  FStation.WriteFile(QStringLiteral("G_2.jpg"), "an older file in the way");
  for (int channel : {1, 2}) {
    const QString name = QStringLiteral("G_%1.jpg").arg(channel);
    ASSERT_TRUE(NET_DVR_CaptureJPEGPicture(user, channel, &params, PicturePath(name).c_str()));
    QImage picture(FStation.FilePath(name), "JPEG");
    EXPECT_EQ(picture.size(), QSize(352, 288)) << channel;
  }
  // Hidden files are listed too, so a temporary file left beside the pictures would show up even
  // under a dotted name. QDir sorts by name, which fixes the order of the expected list.
  EXPECT_EQ(QDir(FStation.Path()).entryList(QDir::Files | QDir::Hidden),
            (QStringList{QStringLiteral("G_1.jpg"), QStringLiteral("G_2.jpg")}));
}

TEST_F(VideoDeviceTest, FailedCaptureLeavesNoFile) {
  TCameraSimProcess sim({QStringLiteral("--channels"), QStringLiteral("1")});
  ASSERT_TRUE(sim.IsRunning());
  const int32_t user = Login(sim);
  ASSERT_GE(user, 0);
  TJpegParams params{0, 1};
  struct {
    const char *Name;
    int32_t User;
    // The simulator has one channel, so 2 is just past the end and 0 just before the start. Ids
    // that were handed out stay well clear of user + 100.
    int32_t Channel;
  } const cases[] = {{"MissingChannel", user, 2}, {"ChannelZero", user, 0}, {"UnknownLogin", user + 100, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_FALSE(NET_DVR_CaptureJPEGPicture(c.User, c.Channel, &params, PicturePath(QStringLiteral("x.jpg")).c_str()));
  }
  // Login and channel are right here; the missing target folder alone makes the capture fail.
  EXPECT_FALSE(NET_DVR_CaptureJPEGPicture(user, 1, &params, PicturePath(QStringLiteral("no/such/folder/x.jpg")).c_str()));
  EXPECT_TRUE(QDir(FStation.Path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// A device that answers the login but not the snapshot: the capture gives up well before
// the device would answer.
TEST_F(VideoDeviceTest, CaptureFromASlowDeviceGivesUpInTime) {
  TCameraSimProcess sim({QStringLiteral("--slow-snapshots"), QStringLiteral("10000")});
  ASSERT_TRUE(sim.IsRunning());
  const int32_t user = Login(sim);
  ASSERT_GE(user, 0);
  TJpegParams params{0, 1};
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(NET_DVR_CaptureJPEGPicture(user, 1, &params, PicturePath(QStringLiteral("slow_1.jpg")).c_str()));
  // The bound lies between the library's own time limit and the 10000 given to the simulator. A
  // capture that waited for the answer would overshoot it, however it ended.
  EXPECT_LT(timer.elapsed(), 6000);
  EXPECT_TRUE(QDir(FStation.Path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// A device whose picture is cut off (sent in full with its cut length): no file at all.
TEST_F(VideoDeviceTest, ABrokenSnapshotIsNoPicture) {
  TCameraSimProcess sim({QStringLiteral("--broken-snapshots")});
  ASSERT_TRUE(sim.IsRunning());
  const int32_t user = Login(sim);
  ASSERT_GE(user, 0);
  TJpegParams params{0, 1};
  // The length announced matches the bytes sent, so the transfer itself looks complete. The fault
  // can be seen only in the picture data, which must therefore be checked before a file is left
  // under the asked name.
  EXPECT_FALSE(NET_DVR_CaptureJPEGPicture(user, 1, &params, PicturePath(QStringLiteral("broken_1.jpg")).c_str()));
  EXPECT_TRUE(QDir(FStation.Path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(VideoDeviceTest, PathsComeFromTheStationsVideoDeviceIni) {
  TCameraSimProcess sim;
  ASSERT_TRUE(sim.IsRunning());
  // The device information is fetched from wherever the file says; a snapshot path the
  // device does not serve makes captures fail; an unusable value keeps the default.
  FStation.WriteFile(QStringLiteral("VideoDevice.ini"),
                     "[Paths]\nDeviceInfo=/channels/1/snapshot.jpg\nSnapshot=/pictures/{ch}.jpg\nStream=not a path\n");
  const int32_t user = Login(sim);
  ASSERT_GE(user, 0);
  TJpegParams params{0, 1};
  EXPECT_FALSE(NET_DVR_CaptureJPEGPicture(user, 1, &params, PicturePath(QStringLiteral("p.jpg")).c_str()));

  // The new content counts for the next login with no restart in between: the same simulator and
  // credentials now fail because the device information is not found.
  FStation.WriteFile(QStringLiteral("VideoDevice.ini"), "[Paths]\nDeviceInfo=/device/missing\n");
  EXPECT_EQ(Login(sim), -1);
}

// A plate-reading camera is asked for the plate of the picture it just gave, on the
// connection the capture keeps; without a picture nothing is asked.
TEST_F(VideoDeviceTest, ThePlateIsAskedRightAfterItsPicture) {
  TCameraSimProcess sim({QStringLiteral("--plate"), QStringLiteral("粤A11223"), QStringLiteral("--channels"), QStringLiteral("1")});
  ASSERT_TRUE(sim.IsRunning());
  const int32_t user = Login(sim);
  ASSERT_GE(user, 0);
  TJpegParams params{0, 1};
  // Picture tells whether the capture itself succeeds, Answer what the plate request must bring.
  // The two are separate: in the second to fourth cases the plate fails and the picture is still
  // written.
  struct TCase {
    const char *Name;
    int32_t Channel;
    const char *PlatePath;
    uint32_t AnswerSize;
    bool Picture;
    QByteArray Answer;  // part of it
  } const cases[] = {
      {"plate of the picture", 1, "/channels/1/plate", 4096, true, "\"number\":\"粤A11223\""},
      {"a plate request the device does not serve", 1, "/channels/1/nothing", 4096, true, {}},
      {"a request that is no plain path", 1, "/channels/1/plate?x y", 4096, true, {}},
      {"an answer larger than the room for it", 1, "/channels/1/plate", 8, true, {}},
      {"no picture: nothing asked", 2, "/channels/1/plate", 4096, false, {}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString name = QStringLiteral("P_%1.jpg").arg(c.Channel);
    // Four cases write P_1.jpg. Without the removal, a file from an earlier case would satisfy the
    // existence check for a capture that wrote nothing.
    QFile::remove(FStation.FilePath(name));
    std::vector<char> answer(c.AnswerSize, '\0');
    // A value no case expects, so that a call which leaves the length untouched is noticed; where
    // there is no plate it must be set to 0.
    uint32_t length = 12345;
    EXPECT_EQ(NET_DVR_CaptureJPEGPictureWithPlate(user, c.Channel, &params, PicturePath(name).c_str(), c.PlatePath, 1000,
                                                  answer.data(), c.AnswerSize, &length),
              c.Picture);
    EXPECT_EQ(QFile::exists(FStation.FilePath(name)), c.Picture);
    // Limits the read to the buffer. If length were still 12345 with room for 8 bytes, min gives 8
    // and the test fails on the length instead of reading past the vector.
    const QByteArray got(answer.data(), static_cast<qsizetype>(std::min<uint32_t>(length, c.AnswerSize)));
    // An answer that does not fit is dropped as a whole: with room for 8 bytes the length is 0,
    // not 8.
    if (c.Answer.isEmpty())
      EXPECT_EQ(length, 0u) << got.toStdString();
    else
      EXPECT_TRUE(got.contains(c.Answer)) << got.toStdString();
  }
  // Nothing is left open but the one connection the captures keep.
  EXPECT_EQ(EstablishedTo(sim.Port()), 1);
}

// The camera simulator draws the plate into its pictures: the plate's part of a picture
// follows the plate, its province character included, and stays as it is while the plate
// does (the rest of the scene moves on).
TEST_F(VideoDeviceTest, TheSimulatorsPicturesShowThePlate) {
  TCameraSimProcess sim({QStringLiteral("--plate"), QStringLiteral("粤A11223"), QStringLiteral("--size"), QStringLiteral("704x576")});
  ASSERT_TRUE(sim.IsRunning());
  const int32_t user = Login(sim);
  ASSERT_GE(user, 0);
  TJpegParams params{0, 1};
  int taken = 0;
  const auto picture = [&] {
    // A new name for each picture, S_1, S_2 and so on, so a failed capture cannot pass off the
    // picture before it as its own.
    const QString name = QStringLiteral("S_%1.jpg").arg(++taken);
    EXPECT_TRUE(NET_DVR_CaptureJPEGPicture(user, 1, &params, PicturePath(name).c_str()));
    return QImage(FStation.FilePath(name), "JPEG");
  };
  // Pixels of the lower middle, where a plate stands, that differ clearly between two pictures.
  const auto differing = [](const QImage &a, const QImage &b) {
    int count = 0;
    for (int y = 448; y < 488; ++y)
      for (int x = 236; x < 468; ++x) {
        const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
        if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 96) ++count;
      }
    return count;
  };
  const QImage first = picture();
  // The fixed coordinates above fit this size only, so nothing is compared unless the first
  // picture has it.
  ASSERT_EQ(first.size(), QSize(704, 576));
  // Without the pause the two pictures might show the same moment, and finding no difference would
  // say nothing about the plate.
  QThread::msleep(300);  // the scene moves on
  const QImage again = picture();
  // SetPlate returns once the simulator shows the new plate, so the next picture can be taken at
  // once.
  ASSERT_TRUE(sim.SetPlate(QStringLiteral("京A11223")));
  const QImage province = picture();
  // Compared with the first plate, only the last digit differs, 3 against 4, as only the province
  // character did before.
  ASSERT_TRUE(sim.SetPlate(QStringLiteral("粤A11224")));
  const QImage digit = picture();
  ASSERT_TRUE(sim.SetPlate(QString()));
  const QImage none = picture();
  EXPECT_EQ(differing(first, again), 0);
  EXPECT_GT(differing(first, province), 100);
  EXPECT_GT(differing(first, digit), 50);
  // More than half of the 9280 pixels must change when the whole plate goes, against 100 for one
  // character and 50 for one digit.
  EXPECT_GT(differing(first, none), 5000);
}

// One picture of a call, with no plate to ask for; `written` as the call will find it.
TJpegCapture Capture(int32_t user, int32_t channel, const char *path, bool written) {
  TJpegCapture capture{};
  capture.userId = user;
  capture.channel = channel;
  capture.path = path;
  capture.written = written;
  return capture;
}

// Several pictures in one call: each is captured as alone would be, and one that cannot be
// takes none of the others with it.
TEST_F(VideoDeviceTest, CapturesOfOneCallAreEachWrittenOrNot) {
  TCameraSimProcess sim({QStringLiteral("--size"), QStringLiteral("352x288"), QStringLiteral("--channels"), QStringLiteral("2")});
  ASSERT_TRUE(sim.IsRunning());
  const int32_t first = Login(sim), second = Login(sim);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  // Kept in an array because the captures below hold bare pointers into these strings.
  const std::string paths[] = {PicturePath(QStringLiteral("K_1.jpg")), PicturePath(QStringLiteral("K_2.jpg")),
                               PicturePath(QStringLiteral("K_3.jpg")), PicturePath(QStringLiteral("K_4.jpg")),
                               PicturePath(QStringLiteral("K_5.jpg"))};
  // Each written flag starts as the opposite of the expected result, so an entry the call skipped
  // would fail the check. The two good captures stand first and last, with the three bad ones
  // between them.
  TJpegCapture captures[] = {Capture(first, 1, paths[0].c_str(), false),
                             Capture(second + 100, 1, paths[1].c_str(), true),  // no such login
                             Capture(second, 0, paths[2].c_str(), true),        // no such channel
                             Capture(second, 3, paths[3].c_str(), true),        // not on this device
                             Capture(second, 2, paths[4].c_str(), false)};
  TJpegParams params{0, 1};
  // One failed picture is enough for the whole call to report false; which ones failed can be read
  // from the written flags.
  EXPECT_FALSE(NET_DVR_CaptureJPEGPictures(captures, 5, &params));
  const bool written[] = {true, false, false, false, true};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(captures[i].written, written[i]) << i;
  EXPECT_EQ(QDir(FStation.Path()).entryList(QDir::Files | QDir::Hidden),
            (QStringList{QStringLiteral("K_1.jpg"), QStringLiteral("K_5.jpg")}));
  EXPECT_EQ(QImage(FStation.FilePath(QStringLiteral("K_5.jpg")), "JPEG").size(), QSize(352, 288));
  // Both channels again, twice: the second pair goes on the connections the first left open.
  TJpegCapture pair[] = {Capture(first, 1, paths[0].c_str(), false),
                         Capture(second, 2, paths[4].c_str(), false)};
  EXPECT_TRUE(NET_DVR_CaptureJPEGPictures(pair, 2, &params));
  const int open = EstablishedTo(sim.Port());
  // A lower bound, because the first call may have left connections of its own; what counts is
  // that the number stays the same after the next call.
  EXPECT_GE(open, 2);
  EXPECT_TRUE(NET_DVR_CaptureJPEGPictures(pair, 2, &params));
  EXPECT_TRUE(pair[0].written && pair[1].written);
  EXPECT_EQ(EstablishedTo(sim.Port()), open);
  EXPECT_TRUE(NET_DVR_CaptureJPEGPictures(pair, 0, &params)) << "nothing asked, nothing failed";
  EXPECT_TRUE(NET_DVR_Logout_V30(first));
  EXPECT_TRUE(NET_DVR_Logout_V30(second));
  // Captures keep their connections for later use, and the logout of the login they belong to
  // closes them.
  EXPECT_EQ(EstablishedTo(sim.Port()), 0) << "the logouts leave no connection open";
}

// A device that answers no snapshot until it holds requests for both channels: the pictures
// of one call are asked for side by side, so both come; one after the other, the first
// would wait out its time limit.
class TPairAnsweringDevice {
public:
  // Port 0 lets the system choose, and getsockname reads the choice back. Port stays 0 when any of
  // the three calls fails, which the test checks before using the device. Clients may connect
  // before the thread runs, as the listening socket queues them.
  TPairAnsweringDevice() {
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(FSocket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && ::listen(FSocket, 8) == 0 &&
        ::getsockname(FSocket, reinterpret_cast<sockaddr *>(&address), &length) == 0)
      Port = ntohs(address.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  // The thread sees FStop within about 20 ms, the timeout of its poll. After the join nothing else
  // touches FClients, so the sockets can be closed here without a lock.
  ~TPairAnsweringDevice() {
    FStop = true;
    FThread.join();
    for (const TClient &client : FClients)
      ::close(client.Socket);
    ::close(FSocket);
  }
  uint16_t Port = 0;

private:
  struct TClient {
    int Socket;
    std::string Received;
    bool Waiting = false;  // a snapshot request held back
  };
  // The Content-Length tells the client where the body ends, so the connection can stay open for
  // the next request. MSG_NOSIGNAL keeps a client that has gone away from ending the test process
  // with SIGPIPE.
  static void Send(int socket, const std::string &body, const char *type) {
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(type) +
                               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    (void)::send(socket, answer.data(), answer.size(), MSG_NOSIGNAL);
  }
  // One thread serves all clients, so it must not block on one of them: poll says who has
  // something to read, and a snapshot request is only marked as waiting. Once two clients wait,
  // both get their picture in the same round.
  void Serve() {
    const std::string picture = std::string("\xFF\xD8\xFF\xE0", 4) + "picture" + std::string("\xFF\xD9", 2);
    while (!FStop) {
      // Entry 0 is the listening socket and entry i belongs to FClients[i - 1]. The loop below
      // relies on this match until the round is over.
      std::vector<pollfd> polled{{FSocket, POLLIN, 0}};
      for (const TClient &client : FClients)
        polled.push_back({client.Socket, POLLIN, 0});
      if (::poll(polled.data(), polled.size(), 20) <= 0)
        continue;
      if (polled[0].revents & POLLIN) {
        // A new client goes to the end of FClients, so the earlier indexes still fit; it has no
        // entry in polled yet and is first read in the next round.
        const int socket = ::accept4(FSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket >= 0)
          FClients.push_back({socket, {}});
      }
      for (size_t i = 1; i < polled.size(); ++i) {
        TClient &client = FClients[i - 1];
        if (!(polled[i].revents & (POLLIN | POLLHUP | POLLERR)))
          continue;
        char buffer[4096];
        const ssize_t n = ::recv(client.Socket, buffer, sizeof buffer, 0);
        if (n <= 0) {
          ::close(client.Socket);
          // Only marked here: erasing the client inside the loop would shift those after it away
          // from their poll entries. The erase_if after the loop removes it.
          client.Socket = -1;
          continue;
        }
        // A request may arrive in pieces, so the bytes are gathered until the blank line that ends
        // an HTTP header.
        client.Received.append(buffer, static_cast<size_t>(n));
        const size_t end = client.Received.find("\r\n\r\n");
        if (end == std::string::npos)
          continue;
        // The word must stand before the end of this header; when it is absent, find gives npos,
        // which is not below end. Bytes after the blank line are kept, as they belong to the next
        // request.
        const bool snapshot = client.Received.find("snapshot") < end;
        client.Received.erase(0, end + 4);
        if (snapshot)
          client.Waiting = true;
        else
          Send(client.Socket, "pair device\n", "text/plain");
      }
      std::erase_if(FClients, [](const TClient &client) { return client.Socket < 0; });
      // With one request held the count is 1 and nothing is sent. The second brings it to 2 and
      // both are answered; exchange clears the flag, so a request gets one answer.
      if (std::count_if(FClients.begin(), FClients.end(), [](const TClient &c) { return c.Waiting; }) >= 2)
        for (TClient &client : FClients)
          if (std::exchange(client.Waiting, false))
            Send(client.Socket, picture, "image/jpeg");
    }
  }
  int FSocket = -1;
  std::atomic<bool> FStop{false};
  std::vector<TClient> FClients;
  std::thread FThread;
};

TEST_F(VideoDeviceTest, PicturesOfOneCallAreAskedForSideBySide) {
  TPairAnsweringDevice device;
  ASSERT_NE(device.Port, 0);
  TDeviceInfo info;
  const int32_t first = NET_DVR_Login_V30(Address, device.Port, "admin", "secret", &info);
  const int32_t second = NET_DVR_Login_V30(Address, device.Port, "admin", "secret", &info);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  const std::string paths[] = {PicturePath(QStringLiteral("P_1.jpg")), PicturePath(QStringLiteral("P_2.jpg"))};
  TJpegParams params{0, 1};
  // The device is the same in both rounds, so the second can use the connections kept from the
  // first. They too must be used side by side, or the first request would be held until it timed
  // out.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "new connections" : "kept connections");
    TJpegCapture pair[] = {Capture(first, 1, paths[0].c_str(), false),
                           Capture(second, 2, paths[1].c_str(), false)};
    EXPECT_TRUE(NET_DVR_CaptureJPEGPictures(pair, 2, &params));
    EXPECT_EQ(QDir(FStation.Path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("P_1.jpg"), QStringLiteral("P_2.jpg")}));
  }
}

// What a stream callback saw, gathered across the library's thread and this one.
struct TStreamLog {
  std::mutex Mutex;
  std::vector<std::pair<uint32_t, std::string>> Blocks;
  std::atomic<int> Calls{0};
  std::atomic<bool> OnCallerThread{false};
  std::thread::id Caller = std::this_thread::get_id();

  // A plain function, as the library's callback type asks for, so the log comes in through the
  // user pointer. The log must therefore live until the stream has ended. The block is copied,
  // which lets the test look at it later.
  static void Callback(int32_t, uint32_t type, uint8_t *buffer, uint32_t size, void *user) {
    auto *log = static_cast<TStreamLog *>(user);
    if (std::this_thread::get_id() == log->Caller)
      log->OnCallerThread = true;
    std::lock_guard lock(log->Mutex);
    log->Blocks.emplace_back(type, std::string(reinterpret_cast<const char *>(buffer), size));
    ++log->Calls;
  }
  size_t Count() {
    std::lock_guard lock(Mutex);
    return Blocks.size();
  }
};

TEST_F(VideoDeviceTest, LiveStreamGivesAHeaderThenOnePictureEachAndStopsForGood) {
  TCameraSimProcess sim({QStringLiteral("--size"), QStringLiteral("320x240"), QStringLiteral("--fps"), QStringLiteral("25")});
  ASSERT_TRUE(sim.IsRunning());
  const int32_t user = Login(sim);
  ASSERT_GE(user, 0);
  TStreamLog log;
  // The first field is the channel; this simulator is started without a limit on channels, and the
  // stream comes from its second.
  TClientInfo client{2, 0, nullptr, nullptr};
  const int32_t handle = NET_DVR_RealPlay_V30(user, &client, TStreamLog::Callback, &log, true);
  ASSERT_GE(handle, 0);
  // Four blocks are the header and three pictures.
  ASSERT_TRUE(WaitUntil([&log] { return log.Count() >= 4; }, 10000));
  EXPECT_TRUE(NET_DVR_StopRealPlay(handle));
  // Taken after the stop has returned. At 25 pictures a second, the 300 ms wait would bring about
  // seven more calls if the stream were still running.
  const int calls = log.Calls;
  QThread::msleep(300);
  EXPECT_EQ(log.Calls, calls) << "a callback ran after the stream was stopped";
  EXPECT_FALSE(log.OnCallerThread);
  EXPECT_FALSE(NET_DVR_StopRealPlay(handle));

  std::lock_guard lock(log.Mutex);
  ASSERT_EQ(log.Blocks[0].first, VIDEO_STREAM_HEADER);
  std::string header = log.Blocks[0].second;
  // The header is tried on the player itself: what the device side hands out first must be what
  // PlayM4_OpenStream accepts.
  int32_t port = -1;
  ASSERT_TRUE(PlayM4_GetPort(&port));
  EXPECT_TRUE(PlayM4_OpenStream(port, reinterpret_cast<uint8_t *>(header.data()), static_cast<uint32_t>(header.size()), 1048576));
  EXPECT_TRUE(PlayM4_FreePort(port));
  // Starts at 1, past the header. Each later block must decode as a JPEG by itself, so a block is
  // one whole picture and not a slice of the byte stream.
  for (size_t i = 1; i < log.Blocks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log.Blocks[i].first, VIDEO_STREAM_DATA);
    const QImage picture = QImage::fromData(QByteArray::fromStdString(log.Blocks[i].second), "JPEG");
    EXPECT_EQ(picture.size(), QSize(320, 240));
  }
}

struct TBoundaryCase {
  const char *Name;
  QStringList SimOptions;
};

class VideoDeviceBoundaryTest : public VideoDeviceTest, public testing::WithParamInterface<TBoundaryCase> {};

// A boundary parameter that begins with dashes: RFC 2046 puts two more before it on each
// delimiter line; some cameras write the parameter alone. Both streams give every picture.
TEST_P(VideoDeviceBoundaryTest, StreamsPicturesWhateverTheBoundaryLooksLike) {
  TCameraSimProcess sim(QStringList{QStringLiteral("--size"), QStringLiteral("160x120"), QStringLiteral("--fps"),
                                    QStringLiteral("30")} +
                        GetParam().SimOptions);
  ASSERT_TRUE(sim.IsRunning());
  const int32_t user = Login(sim);
  ASSERT_GE(user, 0);
  TStreamLog log;
  TClientInfo client{1, 0, nullptr, nullptr};
  const int32_t handle = NET_DVR_RealPlay_V30(user, &client, TStreamLog::Callback, &log, true);
  ASSERT_GE(handle, 0);
  EXPECT_TRUE(WaitUntil([&log] { return log.Count() >= 4; }, 10000));
  // The callback holds a pointer to log, so the stream is ended before the blocks are read and the
  // log goes out of scope.
  EXPECT_TRUE(NET_DVR_StopRealPlay(handle));
  std::lock_guard lock(log.Mutex);
  ASSERT_GE(log.Blocks.size(), 4u);
  for (size_t i = 1; i < log.Blocks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(log.Blocks[i].second), "JPEG").size(), QSize(160, 120));
  }
}

// With the parameter --frame the second case has "----frame" on the delimiter lines and the third
// has "--frame". The Content-Type does not tell them apart, so the reader has to find out from the
// body.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, VideoDeviceBoundaryTest,
    testing::Values(TBoundaryCase{"Plain", {}},
                    TBoundaryCase{"DashedAsTheRfcReadsIt", {QStringLiteral("--boundary"), QStringLiteral("--frame")}},
                    TBoundaryCase{"DashedWrittenAsTheLine",
                                  {QStringLiteral("--boundary"), QStringLiteral("--frame"), QStringLiteral("--bare-delimiters")}}),
    [](const testing::TestParamInfo<TBoundaryCase> &info) { return std::string(info.param.Name); });

TEST_F(VideoDeviceTest, StreamOfAMissingChannelFailsWithoutCallbacks) {
  TCameraSimProcess sim({QStringLiteral("--channels"), QStringLiteral("1")});
  ASSERT_TRUE(sim.IsRunning());
  const int32_t user = Login(sim);
  ASSERT_GE(user, 0);
  TStreamLog log;
  // Asks for channel 2 of a device that has only one.
  TClientInfo client{2, 0, nullptr, nullptr};
  EXPECT_EQ(NET_DVR_RealPlay_V30(user, &client, TStreamLog::Callback, &log, true), -1);
  EXPECT_EQ(NET_DVR_RealPlay_V30(-1, &client, TStreamLog::Callback, &log, true), -1);
  // A failed start must not even deliver the stream header, so a caller that gets -1 has nothing
  // to undo in its callback.
  EXPECT_EQ(log.Calls, 0);
}

// Logging out or cleaning up ends the streams of that login: nothing runs on behind it.
TEST_F(VideoDeviceTest, LogoutAndCleanupEndTheirStreams) {
  TCameraSimProcess sim({QStringLiteral("--fps"), QStringLiteral("30"), QStringLiteral("--size"), QStringLiteral("160x120")});
  ASSERT_TRUE(sim.IsRunning());
  // The logout round leaves the library running, so the cleanup round can log in again on the same
  // simulator.
  for (const bool cleanup : {false, true}) {
    SCOPED_TRACE(cleanup ? "cleanup" : "logout");
    const int32_t user = Login(sim);
    ASSERT_GE(user, 0);
    TStreamLog log;
    TClientInfo client{1, 0, nullptr, nullptr};
    const int32_t handle = NET_DVR_RealPlay_V30(user, &client, TStreamLog::Callback, &log, false);
    ASSERT_GE(handle, 0);
    ASSERT_TRUE(WaitUntil([&log] { return log.Count() >= 3; }, 10000));
    if (cleanup) {
      EXPECT_TRUE(NET_DVR_Cleanup());
      // Set up again before the stream handle is tried below and before TearDown cleans up.
      ASSERT_TRUE(NET_DVR_Init());
    } else {
      EXPECT_TRUE(NET_DVR_Logout_V30(user));
    }
    // No StopRealPlay has been called, so the logout or cleanup alone must have ended the
    // callbacks. At 30 pictures a second a running stream would add about nine in the 300 ms.
    const int calls = log.Calls;
    QThread::msleep(300);
    EXPECT_EQ(log.Calls, calls);
    // The handle went with its login, so stopping it now finds no stream.
    EXPECT_FALSE(NET_DVR_StopRealPlay(handle));
  }
}

}  // namespace
