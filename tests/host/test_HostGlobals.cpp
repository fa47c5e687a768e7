/*
 * Checks how shared datasets, shared values and the server time are looked up through the main
 * form, how fee routines are called by address, and how station paths are built. The fixture
 * stores the addresses of two lists as integers in properties of the main form, and the lookups
 * reach that form through the current application. The lists must therefore stay alive and in
 * place during a lookup, while their contents may change between lookups. The fee routine tests
 * call a recording function in this program and compare what arrived with what was sent.
 */
#include "host/FeeRoutine.h"
#include "host/HostGlobals.h"
#include "host/StationFolder.h"
#include "platform/base/Exception.h"
#include "platform/db/TClientDataSet.h"
#include "platform/ui/TApplication.h"

#include <QApplication>
#include <QLineEdit>
#include <QTime>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

TClientDataSet *NamedDataSet(QObject *parent, const char *name) {
  auto *dataSet = new TClientDataSet(parent);
  dataSet->setObjectName(QLatin1String(name));
  return dataSet;
}

QLineEdit *NamedValue(QWidget *parent, const char *name, const char *text) {
  auto *edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  edit->setText(QString::fromUtf8(text));
  return edit;
}

// The main form publishes its lists as dynamic properties: reading by name is all the
// lookups rely on.
class HostGlobalsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Main is the parent and so owns the datasets and edits; the tests rely on this order, with
    // AllSite at index 2.
    Cds = {NamedDataSet(&Main, "TruckList"), NamedDataSet(&Main, "Other"), NamedDataSet(&Main, "AllSite")};
    Values = {NamedValue(&Main, "site", "总部"), NamedValue(&Main, "CalcPrice", "12345")};
    Main.setProperty("GlobalCdsAddr", qlonglong(reinterpret_cast<quintptr>(&Cds)));
    Main.setProperty("GlobalValueAddr", qlonglong(reinterpret_cast<quintptr>(&Values)));
    App.SetMainForm(&Main);
    MakeCurrentApplication(&App);
  }
  // Runs before the fixture's members are destroyed, so the current application never points at a
  // destroyed App.
  void TearDown() override { MakeCurrentApplication(nullptr); }

  TApplication App;
  QWidget Main;
  TVelmoraObjectList Cds;
  TVelmoraObjectList Values;
};

}  // namespace

TEST_F(HostGlobalsTest, GlobalCdsIgnoresLetterCaseAndFollowsTheList) {
  for (const char *name : {"AllSite", "allsite", "ALLSITE"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(GetGlobalCds(QLatin1String(name)), Cds[2]);
  }
  // The remembered index points at another dataset now: the name still decides.
  std::swap(Cds[0], Cds[2]);
  // After the swap AllSite is at index 0 and TruckList at index 2, so trusting index 2 alone would
  // return TruckList here.
  EXPECT_EQ(GetGlobalCds(QStringLiteral("allSite"))->objectName(), QStringLiteral("AllSite"));
  EXPECT_EQ(GetGlobalCds(QStringLiteral("truckList"))->objectName(), QStringLiteral("TruckList"));
}

TEST_F(HostGlobalsTest, AMissingGlobalDataSetRaisesItsMessage) {
  try {
    GetGlobalCds(QStringLiteral("Trucks"));
    FAIL() << "no exception";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("全局数据集\"Trucks\"不存在！"));
  }
  // Without a main form there is no property to read the list from, so even a name that is in Cds
  // raises.
  App.SetMainForm(nullptr);
  EXPECT_THROW(GetGlobalCds(QStringLiteral("AllSite")), Exception);
}

TEST_F(HostGlobalsTest, GlobalValuesReadTheControlsTextAndAMissingOneIsEmpty) {
  EXPECT_EQ(GetGlobalValue(QStringLiteral("SITE")), QStringLiteral("总部"));
  EXPECT_EQ(GetGlobalValue(QStringLiteral("calcprice")), QStringLiteral("12345"));
  // Changing the edit after a first lookup shows that the text is read anew each time.
  qobject_cast<QLineEdit *>(Values[0])->setText(QStringLiteral("北区"));
  EXPECT_EQ(GetGlobalValue(QStringLiteral("site")), QStringLiteral("北区"));
  // QString compares null and empty as equal, so this accepts either.
  EXPECT_EQ(GetGlobalValue(QStringLiteral("userType")), QString());
  App.SetMainForm(nullptr);
  EXPECT_EQ(GetGlobalValue(QStringLiteral("site")), QString());
}

TEST_F(HostGlobalsTest, ServerTimeIsCutToTheMinutePlusTheLocalSeconds) {
  const QDateTime server(QDate(2026, 5, 6), QTime(23, 59, 47));
  Main.setProperty("ServerDateTime", server);
  int before = 0;
  QDateTime result;
  int after = 0;
  // The local second may tick between the reads; retry until it did not.
  for (int attempt = 0; attempt < 5; ++attempt) {
    before = QTime::currentTime().second();
    result = GetServerDateTime();
    after = QTime::currentTime().second();
    if (before == after) break;
  }
  ASSERT_EQ(before, after);
  // The server's 47 seconds are dropped: with a local second of 12 the result is 23:59:12. Adding
  // 0 to 59 seconds to a whole minute cannot reach the next day.
  EXPECT_EQ(result, QDateTime(QDate(2026, 5, 6), QTime(23, 59, before)));

  // Setting an invalid QVariant removes a dynamic property, so this is the case of a form without
  // a server time.
  Main.setProperty("ServerDateTime", QVariant());
  EXPECT_THROW(GetServerDateTime(), Exception);
}

namespace {

// Holds the arguments of the latest call only, so a test must check them before calling again.
std::vector<TFeeArg> Seen;

extern "C" double RecordingFeeRoutine(const TFeeArg *args, int count) {
  Seen.assign(args, args + count);
  return 42.5;
}

}  // namespace

TEST(FeeRoutine, AddressIsAWholeNumberText) {
  // This is 2 to the power 47; cut to 32 bits it would become 0.
  EXPECT_EQ(FeeRoutineAddress(QStringLiteral("140737488355328")), std::intptr_t(140737488355328LL));
  EXPECT_EQ(FeeRoutineAddress(QStringLiteral("0")), 0);
  for (const char *bad : {"", "abc", "12.5", "0x10"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(FeeRoutineAddress(QLatin1String(bad)), Exception);
  }
}

TEST(FeeRoutine, BothArgumentListsPassThroughUnchanged) {
  const auto address = reinterpret_cast<std::intptr_t>(&RecordingFeeRoutine);
  // Two characters in four bytes that are not valid UTF-8, so a conversion on the way would change
  // them.
  const QByteArray direction("\xbd\xf8\xb8\xdb");  // "进港" in GBK
  EXPECT_EQ(CallFeeRoutine(address, {FeeInt32(0), FeeInt32(0), FeeText(direction.constData()), FeeFloat(9000),
                                     FeeInt32(0), FeeText("x"), FeeText("y"), FeeInt32(0), FeeInt32(0),
                                     FeeInt32(0), FeeInt32(0), FeeInt32(0)}),
            42.5);
  ASSERT_EQ(Seen.size(), 12u);
  EXPECT_EQ(Seen[2].Kind, fakText);
  EXPECT_EQ(Seen[2].Text, direction.constData());
  EXPECT_EQ(Seen[3].Kind, fakFloat);
  EXPECT_EQ(Seen[3].Float, 9000);

  CallFeeRoutine(address, {FeeText("a"), FeeText("b"), FeeText("b"), FeeText("c"), FeeFloat(10000), FeeText("d"),
                           FeeText("e"), FeeZero8(), FeeText("1"), FeeFloat(1.0), FeeText("f"), FeeInt32(0),
                           FeeInt32(0)});
  ASSERT_EQ(Seen.size(), 13u);
  EXPECT_EQ(Seen[4].Float, 10000);
  EXPECT_EQ(Seen[7].Kind, fakZero8);
  EXPECT_EQ(Seen[7].Int64, 0);
  EXPECT_EQ(Seen[9].Float, 1.0);

  // The text "0" parses as an address, but calling address 0 must raise instead of jumping there.
  EXPECT_THROW(CallFeeRoutine(0, {FeeInt32(0)}), Exception);
}

TEST(StationFolder, PathsWrittenWithBackslashesLieUnderTheStationFolder) {
  const QByteArray saved = qgetenv("VELMORA_HOME");
  // The trailing slash is there to be dropped: the next check expects the folder without it.
  qputenv("VELMORA_HOME", "/srv/station/");
  EXPECT_EQ(StationFolder(), QStringLiteral("/srv/station"));
  const struct {
    const char *Relative;
    const char *Path;
  } cases[] = {{"\\WindowsIni\\Velmora.ini", "/srv/station/WindowsIni/Velmora.ini"},
               {"Scan\\ScanConfig.ini", "/srv/station/Scan/ScanConfig.ini"},
               {"TruckPicture\\UNPUT\\", "/srv/station/TruckPicture/UNPUT/"},
               {"TRUCK.ini", "/srv/station/TRUCK.ini"}};
  // A leading backslash must not double the separator, a missing one must be supplied, and a
  // trailing one stays as a slash.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Relative);
    EXPECT_EQ(StationPath(QLatin1String(c.Relative)), QLatin1String(c.Path));
  }
  qunsetenv("VELMORA_HOME");
  EXPECT_EQ(StationFolder(), QCoreApplication::applicationDirPath());
  // The environment belongs to the whole process, so the earlier value is put back for later
  // tests.
  if (!saved.isEmpty()) qputenv("VELMORA_HOME", saved);
}

// A QApplication must exist before the fixture creates its widgets, and applicationDirPath needs
// it too, hence a main of our own.
int main(int argc, char **argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
