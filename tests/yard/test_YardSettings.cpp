// Scan/Yard.ini: what each section switches on, and values that cannot be used refused
// with the key named. The voice: espeak-ng writing a prompt to a WAV file.
#include "platform/base/Exception.h"
#include "yard/TPlateReader.h"
#include "yard/TYardSettings.h"
#include "yard/TYardVoice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Makes the Scan folder first, because opening a QFile for writing does not create missing
// folders. The content is flushed and the file closed when f goes out of scope, so the path
// returned can be handed straight to Load. The open is checked with EXPECT_TRUE because
// ASSERT_TRUE cannot be used in a function that returns a value.
QString WriteYard(const QTemporaryDir &station, const QByteArray &content) {
  QDir(station.path()).mkpath(QStringLiteral("Scan"));
  const QString file = TYardSettings::FileName(station.path());
  QFile f(file);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(content);
  return file;
}

// A process may have only one QCoreApplication, so the first voice test to call this creates it
// and later calls get the same one. It keeps references to argc and argv, which is why they are
// static too and not locals that would be gone after the first call.
QCoreApplication &App() {
  static int argc = 1;
  static char name[] = "test_yard_settings";
  static char *argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

}  // namespace

TEST(YardSettings, AnEmptyFileSwitchesNoDeviceOn) {
  QTemporaryDir station;
  const TYardSettings s = TYardSettings::Load(WriteYard(station, ""));
  EXPECT_FALSE(s.IoBoard);
  EXPECT_FALSE(s.Led);
  EXPECT_FALSE(s.Voice);
  EXPECT_EQ(s.Rules.MinGross, 500);
  EXPECT_TRUE(s.Rules.RequireInPlace);
  EXPECT_FALSE(s.Rules.AutoSave);
  // Prompts is indexed by the state's numeric value, hence the cast. The settings hold the text
  // with {plate} and {net} still unfilled.
  EXPECT_EQ(s.Prompts[static_cast<size_t>(TYardState::Saved)], QStringLiteral("{plate}，净重{net}公斤，请通行"));
}

TEST(YardSettings, SectionsAsWritten) {
  QTemporaryDir station;
  const TYardSettings s = TYardSettings::Load(WriteYard(
      station, "[Yard]\nMinGross=800\nAutoSave=1\n[IoBoard]\nHost=10.0.0.9\nPort=1502\nUnitId=7\nRedLightCoil=9\n"
               "CoilOnLevel=0\nBeamBrokenLevel=0\nRetrySeconds=5\n[Led]\nDevice=/dev/ttyUSB1\nStart=AA55\nEncoding=utf-8\n"
               "Saved1={plate}\n[Voice]\nEnabled=1\nWaveFile=Voice\\prompt.wav\nInPlace=请稍候\n"));
  EXPECT_EQ(s.Rules.MinGross, 800);
  EXPECT_TRUE(s.Rules.AutoSave);
  // The [IoBoard] and [Led] sections above have no Enabled key, yet both devices come out switched
  // on.
  EXPECT_TRUE(s.IoBoard);
  EXPECT_EQ(s.Board.Host, QStringLiteral("10.0.0.9"));
  EXPECT_EQ(s.Board.Port, 1502);
  EXPECT_EQ(s.Board.UnitId, 7);
  EXPECT_EQ(s.Board.RedLightCoil, 9);
  EXPECT_FALSE(s.Board.CoilOnLevel);
  EXPECT_FALSE(s.Board.BeamBrokenLevel);
  // The file gives seconds and the setting holds milliseconds: 5 becomes 5000.
  EXPECT_EQ(s.Board.RetryMs, 5000);
  EXPECT_TRUE(s.Led);
  // Start is written as hex digits, two to a byte, so the four characters AA55 become two bytes.
  EXPECT_EQ(s.LedBoard.Format.Start, QByteArray("\xAA\x55"));
  EXPECT_FALSE(s.LedBoard.Format.Gbk);
  // Only Saved1 is given, so the first line is replaced and the second keeps its default.
  EXPECT_EQ(s.LedLines[static_cast<size_t>(TYardState::Saved)], (QStringList{QStringLiteral("{plate}"), QStringLiteral("请通行")}));
  EXPECT_TRUE(s.Voice);
  // A relative wave file is in the station folder, written with either slash.
  EXPECT_EQ(s.VoiceSettings.WaveFile, QDir(station.path()).absoluteFilePath(QStringLiteral("Voice/prompt.wav")));
  EXPECT_EQ(s.Prompts[static_cast<size_t>(TYardState::InPlace)], QStringLiteral("请稍候"));
}

// The deck is empty below the yard's own MinGross, else below the station's [Weighing]
// MinGross, else below 500 kg.
TEST(YardSettings, MinGrossFollowsTheStationsWhereTheYardSetsNone) {
  // A Weighing of 0 stands for a station that sets no minimum, so the first row falls through to
  // 500. A key present but blank counts as not set: "MinGross=" with 800 gives 800, while 300 wins
  // over 800.
  struct {
    const char *Content;
    double Weighing;
    double Expected;
  } cases[] = {{"", 0, 500},
               {"", 800, 800},
               {"", 1200.5, 1200.5},
               {"[Yard]\nMinGross=300\n", 800, 300},
               {"[Yard]\nMinGross=\n", 800, 800},
               {"[Yard]\nMinGross=300\n", 0, 300}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.Content) + " / " + std::to_string(c.Weighing));
    QTemporaryDir station;
    // The exact comparison of doubles holds because 1200.5, like the whole numbers, has an exact
    // binary form.
    EXPECT_EQ(TYardSettings::Load(WriteYard(station, c.Content), c.Weighing).Rules.MinGross, c.Expected);
  }
}

TEST(YardSettings, ValuesThatCannotBeUsedAreRefusedByName) {
  // Each row has a single bad value, so the section and key found in the message can only come
  // from that one.
  struct {
    const char *Content;
    const char *Named;
  } cases[] = {{"[IoBoard]\nPort=0\n", "[IoBoard] Port"},
               {"[IoBoard]\nUnitId=abc\n", "[IoBoard] UnitId"},
               {"[IoBoard]\nCoilOnLevel=2\n", "[IoBoard] CoilOnLevel"},
               {"[Yard]\nMinGross=-5\n", "[Yard] MinGross"},
               {"[Led]\nStart=STX\n", "[Led] Start"},
               {"[Led]\nEncoding=BIG5\n", "[Led] Encoding"},
               {"[Voice]\nSpeed=9999\n", "[Voice] Speed"},
               {"[Plate]\nPath=plate?x=1 y\n", "[Plate] Path"},
               {"[Plate]\nChannel=3\n", "[Plate] Channel"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Content);
    QTemporaryDir station;
    try {
      TYardSettings::Load(WriteYard(station, c.Content));
      // Reached only when Load returns without throwing. The failure is not fatal, so the
      // remaining rows still run.
      ADD_FAILURE() << "accepted";
    } catch (const Exception &e) {
      EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.Named))) << e.Message().toStdString();
    }
  }
}

TEST(YardVoice, APromptIsWrittenToTheWaveFile) {
  App();
  // Declared before the voice and so destroyed after it: the folder is still there for as long as
  // the voice exists.
  QTemporaryDir dir;
  TYardVoiceSettings s;
  s.WaveFile = dir.filePath(QStringLiteral("prompt.wav"));
  TYardVoice voice(s);
  // A text that looks like an option is still only text.
  voice.Say(QStringLiteral("--help 粤A11223，净重9000公斤，请通行"));
  // The wait comes before the error and the file are looked at, and a time-out ends the test here,
  // as neither would mean anything yet.
  ASSERT_TRUE(voice.WaitDone(20000));
  EXPECT_TRUE(voice.Error().isEmpty()) << voice.Error().toStdString();
  QFile wave(s.WaveFile);
  ASSERT_TRUE(wave.open(QIODevice::ReadOnly));
  const QByteArray bytes = wave.readAll();
  // A WAV file begins with the four letters RIFF. On failure the first 16 bytes are printed in
  // hex, since they may not be readable text.
  EXPECT_TRUE(bytes.startsWith("RIFF")) << bytes.left(16).toHex().toStdString();
  // Speech, not a usage text: a few seconds of samples.
  EXPECT_GT(bytes.size(), 50000);
}

TEST(YardVoice, AVoiceThatIsNotThereIsSaidSo) {
  App();
  QTemporaryDir dir;
  TYardVoiceSettings s;
  s.Voice = QStringLiteral("no-such-voice");
  s.WaveFile = dir.filePath(QStringLiteral("prompt.wav"));
  TYardVoice voice(s);
  voice.Say(QStringLiteral("请通行"));
  ASSERT_TRUE(voice.WaitDone(20000));
  // Runs the events still queued, so that anything delivered through the event loop has arrived
  // before the error is read.
  QCoreApplication::processEvents();
  EXPECT_EQ(voice.Error(), QStringLiteral("espeak-ng: 没有语音no-such-voice"));
  // A voice that is refused must leave no wave file behind, not even an empty one.
  EXPECT_FALSE(QFileInfo::exists(s.WaveFile));
}

TEST(PlateReader, ThePlateAtItsPathOfAnXmlAnswer) {
  // The path starts at the root element and its steps are parted by slashes. Blanks around the
  // plate are trimmed, a default namespace does not get in the way of the match, and an answer
  // without the element gives an empty plate instead of an exception.
  struct {
    const char *Body, *Path, *Plate;
  } cases[] = {{"<Result><Plate><Number>粤A11223</Number></Plate></Result>", "Result/Plate/Number", "粤A11223"},
               // the first element at the path, not one of the same name elsewhere
               {"<Result><Last><Number>X</Number></Last><Plate><Number> 粤B12377 </Number></Plate></Result>",
                "Result/Plate/Number", "粤B12377"},
               {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Result xmlns=\"urn:x\"><Plate><Number>粤C1</Number></Plate></Result>",
                "Result/Plate/Number", "粤C1"},
               {"<Result><Plate/></Result>", "Result/Plate/Number", ""},
               // a cut answer: its plate may be cut too
               {"<Result><Plate><Number>粤A112", "Result/Plate/Number", ""},
               {"not xml", "Result/Plate/Number", ""}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Body);
    EXPECT_EQ(TPlateReader::PlateOfXml(QByteArray(c.Body), QLatin1String(c.Path)), QString::fromUtf8(c.Plate));
  }
}

TEST(PlateReader, ThePlateAtItsPathOfTheAnswer) {
  // Here the steps are parted by dots. Only a string counts as a plate: the number 42 gives an
  // empty one, not "42", and so does a path that meets a string where it needs an object.
  struct {
    const char *Body, *Path, *Plate;
  } cases[] = {{R"({"plate":{"number":"粤A11223","channel":1}})", "plate.number", "粤A11223"},
               {R"({"Result":{"Plate":{"Text":" 粤B12377 "}}})", "Result.Plate.Text", "粤B12377"},
               {R"({"plate":{"number":""}})", "plate.number", ""},
               {R"({"plate":{"number":42}})", "plate.number", ""},
               {R"({"plate":"粤A1"})", "plate.number", ""},
               {"not json", "plate.number", ""}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Body);
    EXPECT_EQ(TPlateReader::PlateOfJson(QByteArray(c.Body), QLatin1String(c.Path)), QString::fromUtf8(c.Plate));
  }
}

// What a camera answers is a plate only where it could be one: the width of the plate column
// at most, no control characters; the request names the plate's channel.
TEST(PlateReader, ThePlateOfAnAnswerFitsAPlate) {
  TPlateSettings s;
  // {ch} in the path is replaced by Channel, so 2 gives /channels/2/plate.
  s.Path = QStringLiteral("/channels/{ch}/plate");
  s.Channel = 2;
  EXPECT_EQ(s.RequestPath(), QStringLiteral("/channels/2/plate"));
  struct {
    const char *Body, *Plate;
  } cases[] = {{R"({"plate":{"number":"粤A11223"}})", "粤A11223"},
               {R"({"plate":{"number":"12345678901234567890"}})", "12345678901234567890"},
               {R"({"plate":{"number":"123456789012345678901"}})", ""},
               {R"({"plate":{"number":"粤A1\n1223"}})", ""},
               {R"({"plate":{"number":"粤A\u202e1223"}})", ""}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Body);
    EXPECT_EQ(s.PlateOf(QByteArray(c.Body)), QString::fromUtf8(c.Plate));
  }
  // Setting XmlPath makes PlateOf read the answer as XML, so it is set only after the JSON rows
  // have run.
  s.XmlPath = QStringLiteral("Plate/Number");
  EXPECT_EQ(s.PlateOf("<Plate><Number>粤B12377</Number></Plate>"), QStringLiteral("粤B12377"));
}
