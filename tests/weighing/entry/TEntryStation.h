#pragma once

// The weighing entry window on a station of its own: a temporary station folder, a database
// made by velmora-admin (the embedded SQLite file or a database of its own on the test
// PostgreSQL cluster), a host main form that publishes what the plug-in reads (with a fee
// routine that records its calls), a scale indicator on a pseudo-terminal, and the real
// plug-in, linked and started as velmora-host would start it.

#include "peers/PostgresPeer.h"
#include "platform/server/TSqlServer.h"
#include "platform/ui/TApplication.h"
#include "platform/ui/TMessageBoxService.h"
#include "platform/ui/TScreen.h"
#include "host/VelmoraHostContract.h"
#include "platform/ui/UiTestSupport.h"

#include <QDateTime>
#include <QLineEdit>
#include <QMainWindow>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class Tfrm_calWeightInput;
class TClientDataSet;

enum class TBackend { Sqlite, Postgres };

// One call of the fee routine, as the routine saw it.
struct TFeeCallSeen {
  int Count = 0;
  QString Direction;   // argument 3
  double Weight = -1;  // argument 4
  QString Kind;        // argument 6
  QString OwnerSite;   // argument 7
  bool OthersZero = false;
};

class TEntryHostForm : public QMainWindow {
  Q_OBJECT
  Q_PROPERTY(qlonglong GlobalCdsAddr READ GlobalCdsAddr)
  Q_PROPERTY(qlonglong GlobalValueAddr READ GlobalValueAddr)
  Q_PROPERTY(QDateTime ServerDateTime READ ServerDateTime)

public:
  TEntryHostForm(TSqlServer *server, const QString &calcPrice);

  qlonglong GlobalCdsAddr() const { return qlonglong(reinterpret_cast<quintptr>(&Cds)); }
  qlonglong GlobalValueAddr() const { return qlonglong(reinterpret_cast<quintptr>(&Values)); }
  QDateTime ServerDateTime() const;
  Q_INVOKABLE void ResetSearch(QObject *) {}

  TVelmoraObjectList Cds;
  TVelmoraObjectList Values;
  TSqlServer *Server;
};

// The indicator: a pseudo-terminal whose far side the scale library opens; frames are
// written to it every 50 ms while a weight is set.
class TPtyIndicator {
public:
  TPtyIndicator();
  ~TPtyIndicator();
  QString Path() const { return FPath; }
  // The reading as the indicator sends it (units of 100 kg), in the default text frame.
  void Send(const QString &reading);
  // These bytes as the indicator's frame, every 50 ms (a table format's frame).
  void SendFrame(const QByteArray &frame);
  void Stop() { FTimer.stop(); }

private:
  int FMaster = -1;
  QString FPath;
  QByteArray FFrame;
  QTimer FTimer;
};

class EntryWindowTest : public ::testing::TestWithParam<TBackend> {
protected:
  void SetUp() override;
  void TearDown() override;

  // Files of the station folder.
  QString StationFile(const QString &name) const;
  void WriteStationFile(const QString &name, const QByteArray &content) const;

  // Opens the window as exec does; `calcPrice` is the published "CalcPrice" (empty: the
  // recording routine).
  Tfrm_calWeightInput *OpenWindow(const QString &calcPrice = QString());
  void CloseAll();

  // A query's rows as text, columns tab-separated.
  QStringList Rows(const QString &sql) const;
  void Execute(const QString &sql) const;

  // Typing as a person does: focus, text, leave.
  void TypeTruck(const QString &number);
  void TypeGross(const QString &weight);
  void Leave(QWidget *control);
  // Presses "保存" (the button btnSave), `answer` queued for the save question.
  void Save(TMsgResult answer);
  // The same, for a save that fails: the error as the shell's general error display shows it.
  QString SaveFailing(TMsgResult answer);

  static void Wait(int ms);
  QStringList BoxTexts() const;

  // More lines of velmora.ini's [Database] section, set before SetUp runs.
  QString DatabaseExtra;

  QTemporaryDir Station;
  QTemporaryDir Config;
  std::optional<TPostgresPeer> Peer;
  QString Database;
  std::unique_ptr<TSqlServer> Server;
  std::unique_ptr<TPtyIndicator> Indicator;
  TApplication App;
  TScreen Scr;
  std::unique_ptr<TEntryHostForm> Host;
  Tfrm_calWeightInput *Window = nullptr;
  TBoxRecorder Recorder;  // every box recorded, answered from Answers, then by default
  std::vector<TMessageBoxRequest> &Boxes = Recorder.Shown;
  std::vector<TMsgResult> &Answers = Recorder.Answers;

  static std::vector<TFeeCallSeen> FeeCalls;
  static double FeeFor(const TFeeArg *args, int count);
};

std::string BackendName(const ::testing::TestParamInfo<TBackend> &info);
