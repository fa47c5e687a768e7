// Cameras that fail the station: one that accepts connections and never answers, one whose
// snapshots never come, one that sends broken JPEGs. The save still completes within the
// camera layer's limit and no picture, whole or half, is left under a picture's name.

#include "faults/TFaultStation.h"

#include "devices/video/TCameraSimProcess.h"

#include <QElapsedTimer>

namespace {

// One case pairs a label with the simulator's command-line options. The label also becomes the
// test's suffix, so it must be unique and hold only letters, digits or underscores, as GoogleTest
// requires.
struct TBadCamera {
  const char *Name;
  QStringList Options;
};

class BadCameraTest : public ::testing::TestWithParam<TBadCamera> {};

TEST_P(BadCameraTest, TheSaveCompletesWithoutAPictureUnderAPicturesName) {
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  // Set before the station and the host start, because child processes inherit the environment as
  // it is at their launch.
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
  TFaultStation station(TScriptBackend::Sqlite);
  TCameraSimProcess camera(GetParam().Options);
  ASSERT_TRUE(camera.IsRunning());
  station.UseCamera(camera);
  // Started ahead of the host, so the printed time includes process startup and the script's 500
  // ms wait as well as the save.
  QElapsedTimer timer;
  timer.start();
  TFaultHost host(station.Path(), QStringLiteral("exec frm_calWeightInput111\nclick frm_calWeightInput.rg2:1\nwait 500\n") +
                                      WeighingScript(QStringLiteral("粤A60000"), 15000, QStringLiteral("Yes")) +
                                      QStringLiteral("show frm_calWeightInput.lblStatus\nquit\n"));
  // A save stuck on the camera ends here: after 60000 ms Finish kills the host and returns false.
  // It also drains the remaining output, which the Count below relies on.
  EXPECT_TRUE(host.Finish(60000)) << host.Output().toStdString();
  const qint64 took = timer.elapsed();
  EXPECT_EQ(host.Count(kSaveAsked + QStringLiteral(" | Yes")), 1) << host.Output().toStdString();
  const QStringList rows = station.Weighings();
  EXPECT_EQ(rows.size(), 1) << host.Output().toStdString();
  const QDir pictures(QDir(station.Path()).filePath(QStringLiteral("TruckPicture/UNPUT")));
  // Hidden files are listed so that a dot-named partial file counts too; a folder that was never
  // created gives an empty list.
  const QStringList left = pictures.entryList(QDir::Files | QDir::Hidden);
  EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
  std::cout << "[ figures ] " << GetParam().Name << ": the run with the save took " << took << " ms, " << rows.size()
            << " record on the server, " << left.size() << " files under the picture folder\n";
  qunsetenv("XDG_CONFIG_HOME");
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, BadCameraTest,
    ::testing::Values(TBadCamera{"NeverAnswers", {QStringLiteral("--slow"), QStringLiteral("600000")}},
                      TBadCamera{"SnapshotsNeverCome", {QStringLiteral("--slow-snapshots"), QStringLiteral("600000")}},
                      TBadCamera{"BrokenJpegs", {QStringLiteral("--broken-snapshots")}}),
    [](const ::testing::TestParamInfo<TBadCamera> &info) { return std::string(info.param.Name); });

}  // namespace
