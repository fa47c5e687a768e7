// The IO board client against the simulator and against pymodbus's server, read back with
// mbpoll: coils as wired (addresses, levels), beams as wired, a board that stops answering.
#include "devices/io/TIoSimProcess.h"
#include "devices/io/TIoBoardWorker.h"
#include "devices/io/TModbusIoBoard.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

TIoBoardSettings On(int port) {
  TIoBoardSettings s;
  s.Port = port;
  s.RetryMs = 400;
  return s;
}

struct TWiringCase {
  const char *Name;
  int Entry, Exit, Red, Green;
  bool CoilOnLevel;
};

class IoBoardWiringTest : public ::testing::TestWithParam<TWiringCase> {};

}  // namespace

TEST_P(IoBoardWiringTest, CoilsAreSetAsWired) {
  const TWiringCase &c = GetParam();
  TIoSimProcess sim;
  TIoBoardSettings s = On(sim.Port());
  s.EntryBarrierCoil = c.Entry;
  s.ExitBarrierCoil = c.Exit;
  s.RedLightCoil = c.Red;
  s.GreenLightCoil = c.Green;
  s.CoilOnLevel = c.CoilOnLevel;
  TModbusIoBoard board(s);
  const int on = c.CoilOnLevel ? 1 : 0, off = 1 - on;

  struct TStep {
    TIoOutputs Out;
  } steps[] = {{{true, false, true, false}}, {{false, true, false, true}}, {{false, false, false, false}}};
  for (const TStep &step : steps) {
    SCOPED_TRACE(testing::Message() << step.Out.EntryBarrier << step.Out.ExitBarrier << step.Out.RedLight
                                    << step.Out.GreenLight);
    ASSERT_TRUE(board.WriteOutputs(step.Out)) << board.Error().toStdString();
    const std::vector<int> coils = MbpollRead(sim.Port(), 1, 0, 0, 8);
    ASSERT_EQ(coils.size(), 8u);
    EXPECT_EQ(coils[static_cast<size_t>(c.Entry)], step.Out.EntryBarrier ? on : off);
    EXPECT_EQ(coils[static_cast<size_t>(c.Exit)], step.Out.ExitBarrier ? on : off);
    EXPECT_EQ(coils[static_cast<size_t>(c.Red)], step.Out.RedLight ? on : off);
    EXPECT_EQ(coils[static_cast<size_t>(c.Green)], step.Out.GreenLight ? on : off);
    for (int i = 0; i < 8; ++i) {
      const bool wired = i == c.Entry || i == c.Exit || i == c.Red || i == c.Green;
      if (!wired) {
        EXPECT_EQ(coils[static_cast<size_t>(i)], 0) << i;
      }
    }
  }
  EXPECT_TRUE(board.Online());
}

INSTANTIATE_TEST_SUITE_P(Wirings, IoBoardWiringTest,
                         ::testing::Values(TWiringCase{"Default", 0, 1, 2, 3, true},
                                           TWiringCase{"Scattered", 7, 2, 5, 0, true},
                                           TWiringCase{"ActiveLow", 0, 1, 2, 3, false}),
                         [](const auto &info) { return std::string(info.param.Name); });

TEST(IoBoard, WhatGoesOffGoesOffFirst) {
  TIoSimProcess sim;
  TModbusIoBoard board(On(sim.Port()));
  ASSERT_TRUE(board.WriteOutputs({true, false, true, false}));
  ASSERT_TRUE(board.WriteOutputs({false, true, false, true}));
  ASSERT_TRUE(board.WriteOutputs({true, false, true, false}));
  EXPECT_EQ(sim.CoilLines(), (QStringList{QStringLiteral("coil 0 = 1"), QStringLiteral("coil 2 = 1"),
                                          QStringLiteral("coil 0 = 0"), QStringLiteral("coil 2 = 0"),
                                          QStringLiteral("coil 1 = 1"), QStringLiteral("coil 3 = 1"),
                                          QStringLiteral("coil 1 = 0"), QStringLiteral("coil 3 = 0"),
                                          QStringLiteral("coil 0 = 1"), QStringLiteral("coil 2 = 1")}))
      << sim.CoilLines().join(QLatin1Char(',')).toStdString();
}

TEST(IoBoard, BeamsAreReadAsWired) {
  struct TCase {
    int Front, Rear;
    bool BrokenLevel;
  } cases[] = {{0, 1, true}, {5, 3, true}, {0, 1, false}, {2, 70, true}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.Front << "," << c.Rear << " broken=" << c.BrokenLevel);
    TIoSimProcess sim({QStringLiteral("--inputs"), QStringLiteral("80")});
    TIoBoardSettings s = On(sim.Port());
    s.FrontBeamInput = c.Front;
    s.RearBeamInput = c.Rear;
    s.BeamBrokenLevel = c.BrokenLevel;
    TModbusIoBoard board(s);
    const QByteArray broken = c.BrokenLevel ? "1" : "0", clear = c.BrokenLevel ? "0" : "1";
    struct {
      bool Front, Rear;
    } states[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto &want : states) {
      sim.Command("input " + QByteArray::number(c.Front) + ' ' + (want.Front ? broken : clear));
      sim.Command("input " + QByteArray::number(c.Rear) + ' ' + (want.Rear ? broken : clear));
      // The simulator takes its commands between requests.
      TIoInputs in;
      QElapsedTimer clock;
      clock.start();
      bool ok = false;
      do {
        ok = board.ReadInputs(in);
      } while (ok && !(in.FrontBeamBroken == want.Front && in.RearBeamBroken == want.Rear) && clock.elapsed() < 2000);
      ASSERT_TRUE(ok) << board.Error().toStdString();
      EXPECT_EQ(in.FrontBeamBroken, want.Front);
      EXPECT_EQ(in.RearBeamBroken, want.Rear);
    }
  }
}

// Another make of board: pymodbus's server, which answers only its own unit id.
TEST(IoBoard, AnotherMakesBoardAnswersItsUnit) {
  // The server takes a free port itself and names it once it listens: a port probed here and
  // closed could be taken by another process before it binds.
  QProcess server;
  server.start(QStringLiteral("/usr/bin/python3"),
               {qEnvironmentVariable("VELMORA_SOURCE_DIR") + QStringLiteral("/tests/devices/io/pymodbus-board.py"),
                QStringLiteral("0"), QStringLiteral("3"), QStringLiteral("0,1")});
  ASSERT_TRUE(server.waitForStarted(5000));
  QByteArray out;
  QDeadlineTimer started(60000);  // a Python server on a loaded machine may take seconds
  while (!out.contains('\n') && server.state() == QProcess::Running && !started.hasExpired())
    if (server.waitForReadyRead(100)) out += server.readAllStandardOutput();
  out += server.readAllStandardOutput();
  ASSERT_TRUE(out.startsWith("ready ")) << out.toStdString() << server.readAllStandardError().toStdString();
  const int port = out.mid(6).trimmed().toInt();
  ASSERT_GT(port, 0) << out.toStdString();

  TIoBoardSettings s = On(port);
  s.UnitId = 3;
  // A Python server on a loaded machine may answer later than a board's 300 ms: the time-out
  // only bounds the wait for an answer that comes.
  s.TimeoutMs = 5000;
  TModbusIoBoard board(s);
  TIoInputs in;
  ASSERT_TRUE(board.ReadInputs(in)) << board.Error().toStdString();
  EXPECT_FALSE(in.FrontBeamBroken);
  EXPECT_TRUE(in.RearBeamBroken);
  ASSERT_TRUE(board.WriteOutputs({false, true, false, true})) << board.Error().toStdString();
  EXPECT_EQ(MbpollRead(port, 3, 0, 0, 4), (std::vector<int>{0, 1, 0, 1}));

  // A board set to another unit id gets no answer: offline, with the reason.
  s.UnitId = 4;
  s.TimeoutMs = TIoBoardSettings().TimeoutMs;
  TModbusIoBoard wrong(s);
  EXPECT_FALSE(wrong.ReadInputs(in));
  EXPECT_FALSE(wrong.Online());
  EXPECT_FALSE(wrong.Error().isEmpty());
  server.kill();
  server.waitForFinished(3000);
}

TEST(IoBoard, ABoardThatStopsAnsweringIsRetried) {
  TIoSimProcess sim;
  TIoBoardSettings s = On(sim.Port());
  s.TimeoutMs = 200;
  s.RetryMs = 500;
  TModbusIoBoard board(s);
  TIoInputs in;
  ASSERT_TRUE(board.ReadInputs(in)) << board.Error().toStdString();

  sim.Pause();
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(board.ReadInputs(in));
  EXPECT_FALSE(board.Online());
  EXPECT_NE(board.Error().indexOf(QStringLiteral("read inputs 127.0.0.1:%1").arg(sim.Port())), -1)
      << board.Error().toStdString();
  // Within the retry period the dead board is not asked again: no second time-out.
  clock.restart();
  EXPECT_FALSE(board.WriteOutputs({true, false, true, false}));
  EXPECT_LT(clock.elapsed(), 100);

  sim.Resume();
  QThread::msleep(600);
  EXPECT_TRUE(board.WriteOutputs({true, false, true, false})) << board.Error().toStdString();
  EXPECT_TRUE(board.Online());
  EXPECT_TRUE(board.Error().isEmpty());
  EXPECT_EQ(MbpollRead(sim.Port(), 1, 0, 0, 4), (std::vector<int>{1, 0, 1, 0}));
}

// On a thread of its own: every set of outputs is written in the order set, the beams are
// read without being asked, and each change is told.
TEST(IoBoardWorker, WritesEachSetInOrderAndReadsTheBeams) {
  TIoSimProcess sim;
  std::atomic<int> told{0};
  TIoBoardWorker worker(On(sim.Port()), [&] { ++told; });
  worker.SetOutputs({true, false, true, false});
  worker.SetOutputs({false, true, false, true});
  worker.SetOutputs({false, true, false, true});  // the same again: nothing to write
  worker.SetOutputs({true, false, true, false});
  QElapsedTimer clock;
  clock.start();
  while (!worker.OutputsHeld() && clock.elapsed() < 5000) QThread::msleep(10);
  EXPECT_EQ(sim.CoilLines(), (QStringList{QStringLiteral("coil 0 = 1"), QStringLiteral("coil 2 = 1"),
                                          QStringLiteral("coil 0 = 0"), QStringLiteral("coil 2 = 0"),
                                          QStringLiteral("coil 1 = 1"), QStringLiteral("coil 3 = 1"),
                                          QStringLiteral("coil 1 = 0"), QStringLiteral("coil 3 = 0"),
                                          QStringLiteral("coil 0 = 1"), QStringLiteral("coil 2 = 1")}))
      << sim.CoilLines().join(QLatin1Char(',')).toStdString();
  EXPECT_TRUE(worker.State().Online);
  const int before = told;
  sim.Command("input 1 1");
  clock.restart();
  while (!worker.State().Inputs.RearBeamBroken && clock.elapsed() < 5000) QThread::msleep(10);
  EXPECT_TRUE(worker.State().Inputs.RearBeamBroken);
  EXPECT_FALSE(worker.State().Inputs.FrontBeamBroken);
  EXPECT_GT(told, before);
}

// A board that stops answering is told; what was set meanwhile is not replayed, the latest
// set is written once it answers again.
TEST(IoBoardWorker, ABoardBackGetsTheLatestSet) {
  TIoSimProcess sim;
  TIoBoardSettings s = On(sim.Port());
  s.TimeoutMs = 200;
  s.RetryMs = 500;
  TIoBoardWorker worker(s, {});
  QElapsedTimer clock;
  clock.start();
  while (!worker.State().Online && clock.elapsed() < 5000) QThread::msleep(10);
  ASSERT_TRUE(worker.State().Online);
  sim.Pause();
  clock.restart();
  while (worker.State().Online && clock.elapsed() < 5000) QThread::msleep(10);
  EXPECT_NE(worker.State().Error.indexOf(QStringLiteral("127.0.0.1:%1").arg(sim.Port())), -1)
      << worker.State().Error.toStdString();
  worker.SetOutputs({true, false, true, false});
  worker.SetOutputs({false, true, false, true});
  QThread::msleep(300);
  sim.CoilLines();  // nothing reaches a stopped board
  sim.Resume();
  clock.restart();
  while (!worker.OutputsHeld() && clock.elapsed() < 5000) QThread::msleep(10);
  EXPECT_TRUE(worker.OutputsHeld()) << "simulator " << sim.Status();
  EXPECT_TRUE(worker.State().Error.isEmpty()) << worker.State().Error.toStdString();
  EXPECT_EQ(sim.CoilLines(), (QStringList{QStringLiteral("coil 1 = 1"), QStringLiteral("coil 3 = 1")}))
      << sim.CoilLines().join(QLatin1Char(',')).toStdString();
  EXPECT_EQ(MbpollRead(sim.Port(), 1, 0, 0, 4), (std::vector<int>{0, 1, 0, 1}));
}

TEST(IoBoard, NoBoardListening) {
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const int port = probe.serverPort();
  probe.close();
  TModbusIoBoard board(On(port));
  TIoInputs in;
  EXPECT_FALSE(board.ReadInputs(in));
  EXPECT_NE(board.Error().indexOf(QStringLiteral("connect 127.0.0.1:%1").arg(port)), -1) << board.Error().toStdString();
}

// The simulator's beams follow the truck of a weight profile: broken while it drives on
// and off, clear while it stands and while the deck is empty.
TEST(IoSimulator, BeamsFollowTheTrucksProfile) {
  TIoSimProcess sim({QStringLiteral("--profile"), QStringLiteral("0s:0,0.5s:0,1.5s:15000,2.5s:15000,3.5s:0")});
  struct {
    int AtMs;
    int Broken;
  } samples[] = {{250, 0}, {1000, 1}, {2000, 0}, {3000, 1}, {3800, 0}};
  QElapsedTimer clock;
  clock.start();
  for (const auto &sample : samples) {
    SCOPED_TRACE(sample.AtMs);
    while (clock.elapsed() < sample.AtMs) QThread::msleep(10);
    EXPECT_EQ(MbpollRead(sim.Port(), 1, 1, 0, 2), (std::vector<int>{sample.Broken, sample.Broken}));
  }
}
