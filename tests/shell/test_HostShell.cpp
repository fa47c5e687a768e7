/*
 * Exercises the host shell from its fee calculation up to loading the plugin library. The tariff
 * tests build argument lists and price them with HostCalcPrice, while the station tests write a
 * velmora.ini into a temporary folder, read it into TStationSettings, open an SQLite server there
 * and build a THostMainForm on both. The tariff, the current TApplication and the recorded Exec
 * calls are shared by the whole process, so tests set the ones they rely on and detach a local
 * TApplication before it is destroyed. The custom main supplies the THostApplication that the
 * tests run under.
 */
#include "platform/base/Exception.h"
#include "platform/server/TConnectionSettings.h"
#include "platform/server/TRemoteServerFactory.h"
#include "platform/text/GbkCodec.h"
#include "platform/ui/TApplication.h"
#include "platform/ui/TChildMessage.h"
#include "platform/ui/TForm.h"
#include "shell/THostApplication.h"
#include "shell/THostMainForm.h"
#include "shell/THostTariff.h"
#include "shell/TPluginLibrary.h"
#include "shell/TStationSettings.h"

#include "platform/db/TClientDataSet.h"

#include <QAction>
#include <QFile>

#include <dlfcn.h>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Both argument lists of the windows, built as the windows build them.
struct TFeeCall {
  // Owns the GBK bytes that text arguments in Args point to, so it has to live as long as they are
  // used. Returning the struct is fine: moving a QByteArray, or sharing a copy, keeps the same
  // buffer.
  QByteArray Direction;
  std::vector<TFeeArg> Args;
};

// Twelve arguments, with the direction at index 2 and the weight at index 3. The fixed texts are
// static because the list holds bare pointers that are still read after this function returns.
TFeeCall EntryList(const QString &direction, double weight) {
  TFeeCall call{GbkCodec::FromUnicode(direction), {}};
  static const QByteArray whole = GbkCodec::FromUnicode(QStringLiteral("整车称重"));
  static const QByteArray owner = GbkCodec::FromUnicode(QStringLiteral("广州天河站"));
  call.Args = {FeeInt32(0), FeeInt32(0), FeeText(nullptr), FeeFloat(weight), FeeInt32(0),
               FeeText(whole.constData()), FeeText(owner.constData()), FeeInt32(0), FeeInt32(0),
               FeeInt32(0), FeeInt32(0), FeeInt32(0)};
  // Filled in last, so that the pointer comes from the Direction stored in the struct and not from
  // a temporary.
  call.Args[2].Text = call.Direction.constData();
  return call;
}

// The thirteen-argument form: the direction stands at both index 1 and index 2, and the weight at
// index 4. Placeholder texts such as "x" fill positions whose content should not affect the price.
TFeeCall CorrectionList(const QString &direction, double weight) {
  TFeeCall call{GbkCodec::FromUnicode(direction), {}};
  static const QByteArray owner = GbkCodec::FromUnicode(QStringLiteral("广州天河站"));
  call.Args = {FeeText(owner.constData()), FeeText(nullptr), FeeText(nullptr), FeeText("x"), FeeFloat(weight),
               FeeText("y"), FeeText("z"), FeeZero8(), FeeText("1"), FeeFloat(1.0),
               FeeText(owner.constData()), FeeInt32(0), FeeInt32(0)};
  call.Args[1].Text = call.Args[2].Text = call.Direction.constData();
  return call;
}

struct TTariffCase {
  // UTF-8 as written in the source; the test decodes it to a QString and the list builders encode
  // that as GBK.
  const char *Direction;
  double Weight;
  double Fee;
};

class HostTariffTest : public ::testing::TestWithParam<TTariffCase> {
protected:
  // The tariff is process-wide state that HostCalcPrice reads, so it is set before each case: 0.02
  // inbound, 0.03 outbound, minimum fee 5.
  void SetUp() override { SetHostTariff(THostTariff{0.02, 0.03, 5}); }
};

}  // namespace

TEST_P(HostTariffTest, BothArgumentListsPriceAlike) {
  const TTariffCase c = GetParam();
  const QString direction = QString::fromUtf8(c.Direction);
  TFeeCall entry = EntryList(direction, c.Weight);
  TFeeCall correction = CorrectionList(direction, c.Weight);
  EXPECT_DOUBLE_EQ(HostCalcPrice(entry.Args.data(), int(entry.Args.size())), c.Fee);
  EXPECT_DOUBLE_EQ(HostCalcPrice(correction.Args.data(), int(correction.Args.size())), c.Fee);
}

// Inbound 9000 × 0.02 = 180 and outbound 9000 × 0.03 = 270. Inbound 100 × 0.02 gives only 2, which
// is raised to 5. A zero or negative weight costs 0, so the minimum must not be applied to it.
INSTANTIATE_TEST_SUITE_P(Tariff, HostTariffTest,
                         ::testing::Values(TTariffCase{"进港", 9000, 180}, TTariffCase{"出港", 9000, 270},
                                           TTariffCase{"进港", 100, 5},  // the minimum fee
                                           TTariffCase{"进港", 0, 0}, TTariffCase{"出港", -300, 0}));

TEST(HostTariff, OtherListsAndDirectionsAreRefused) {
  SetHostTariff(THostTariff{0.02, 0.03, 5});
  TFeeCall entry = EntryList(QStringLiteral("过磅"), 9000);
  // The list itself is well formed; only the direction is neither 进港 nor 出港, and that has to throw
  // instead of pricing at 0.
  EXPECT_THROW(HostCalcPrice(entry.Args.data(), 12), Exception);
  TFeeCall ok = EntryList(QStringLiteral("进港"), 9000);
  // The same list would be priced if its count were 12, so this shows that the count alone is
  // enough to refuse it.
  EXPECT_THROW(HostCalcPrice(ok.Args.data(), 11), Exception);
  // The weight where a text should be: the list was built wrongly.
  std::swap(ok.Args[2], ok.Args[3]);
  // The count is right again here, so the refusal has to come from checking the kind of each
  // argument.
  EXPECT_THROW(HostCalcPrice(ok.Args.data(), 12), Exception);
}

namespace {

class StationTest : public ::testing::Test {
protected:
  // Each call overwrites the same file, so only the latest settings exist. The QFile is closed as
  // the function returns, which flushes the text before the caller reads the path.
  QString WriteIni(const char *text) {
    const QString file = Dir.filePath(QStringLiteral("velmora.ini"));
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    return file;
  }
  QTemporaryDir Dir;
};

}  // namespace

TEST_F(StationTest, SettingsGiveTheProfileRightsAndTariff) {
  // The lower-case "employeename" and "[rights]" are deliberate: sections and keys must match
  // whatever their case.
  const TStationSettings s = TStationSettings::Read(WriteIni(
      "[Station]\nSite=广州天河站\nSiteCode=510101\nemployeename=张三\n"
      "[rights]\nfrm_Velmora=101\nfrm_velmoraEdit=000\n[Tariff]\nInboundRate=0.02\nMinimumFee=5\n"));
  EXPECT_EQ(s.Site, QStringLiteral("广州天河站"));
  EXPECT_EQ(s.SiteCode, QStringLiteral("510101"));
  EXPECT_EQ(s.EmployeeName, QStringLiteral("张三"));
  EXPECT_EQ(s.RightsOf(QStringLiteral("frm_Velmora")), QStringLiteral("101"));
  // A window without an entry gets "000", no rights at all, and a missing rate below reads as 0.
  EXPECT_EQ(s.RightsOf(QStringLiteral("frm_WeigthRPT")), QStringLiteral("000"));
  EXPECT_DOUBLE_EQ(s.InboundRate, 0.02);
  EXPECT_DOUBLE_EQ(s.OutboundRate, 0);
  EXPECT_DOUBLE_EQ(s.MinimumFee, 5);

  // Rights need exactly three characters, each 0 or 1, so "11" and "1a1" fail; a tariff value must
  // be a number and not negative.
  for (const char *bad : {"[Rights]\nfrm_Velmora=11\n", "[Rights]\nfrm_Velmora=1a1\n", "[Tariff]\nInboundRate=abc\n",
                          "[Tariff]\nMinimumFee=-1\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(TStationSettings::Read(WriteIni(bad)), Exception);
  }
}

TEST_F(StationTest, TheMainFormPublishesSitesValuesClockAndFeeRoutine) {
  const TStationSettings s = TStationSettings::Read(WriteIni(
      "[Station]\nSite=广州天河站\nSiteCode=510101\nEmployeeName=张三\nEmployeeCode=0001\nUserType=1\n"
      "CompanyName=华南转运中心\n[Tariff]\nInboundRate=0.02\nOutboundRate=0.03\nMinimumFee=5\n"));
  TConnectionSettings connection;
  connection.Url = QStringLiteral("sqlite:station.db");
  connection.CreateDatabase = true;
  auto server = TRemoteServerFactory::Open(connection, Dir.path());
  server->Execute(QStringLiteral("create table TAB_SITE (SITE_CODE varchar(20), SITE_NAME varchar(60), "
                                 "SUPERIOR_SITE varchar(60))"));
  server->Execute(QStringLiteral("insert into TAB_SITE values ('510000', '华南转运中心', null)"));
  server->Execute(QStringLiteral("insert into TAB_SITE values ('510101', '广州天河站', '华南转运中心')"));

  // The form gets a bare pointer to the server. Since server is declared first it is destroyed
  // last, and so outlives the form.
  THostMainForm form(s, server.get());
  // The property carries the address of a list as an integer. The cast must name the exact list
  // type, and the list is only borrowed from the form.
  const auto *cds = reinterpret_cast<const TVelmoraObjectList *>(form.property("GlobalCdsAddr").toLongLong());
  ASSERT_EQ(cds->size(), 1);
  auto *sites = qobject_cast<TClientDataSet *>(cds->at(0));
  ASSERT_NE(sites, nullptr);
  EXPECT_EQ(sites->objectName(), QStringLiteral("AllSite"));
  EXPECT_EQ(sites->RecordCount(), 2);
  EXPECT_NE(sites->FindField(QStringLiteral("SUPERIOR_SITE")), nullptr);

  const auto *values = reinterpret_cast<const TVelmoraObjectList *>(form.property("GlobalValueAddr").toLongLong());
  QHash<QString, QString> texts;
  for (QObject *control : *values) texts.insert(control->objectName(), control->property("text").toString());
  EXPECT_EQ(texts.value(QStringLiteral("site")), QStringLiteral("广州天河站"));
  EXPECT_EQ(texts.value(QStringLiteral("SiteCode")), QStringLiteral("510101"));
  EXPECT_EQ(texts.value(QStringLiteral("employeeName")), QStringLiteral("张三"));
  EXPECT_EQ(texts.value(QStringLiteral("employeeCode")), QStringLiteral("0001"));
  EXPECT_EQ(texts.value(QStringLiteral("userType")), QStringLiteral("1"));
  EXPECT_EQ(texts.value(QStringLiteral("CompanyName")), QStringLiteral("华南转运中心"));

  bool ok = false;
  // The fee routine is published as decimal text in a control named CalcPrice. A reader turns the
  // number back into a function pointer, so ok is checked before the routine is called.
  const auto routine = reinterpret_cast<TVelmoraFeeRoutine>(
      static_cast<quintptr>(texts.value(QStringLiteral("CalcPrice")).toLongLong(&ok)));
  ASSERT_TRUE(ok);
  TFeeCall call = EntryList(QStringLiteral("出港"), 1000);
  // 1000 × 0.03 = 30, above the minimum of 5, so the outbound rate decides the result.
  EXPECT_DOUBLE_EQ(routine(call.Args.data(), 12), 30);

  const QDateTime clock = form.property("ServerDateTime").toDateTime();
  EXPECT_TRUE(clock.isValid());
  EXPECT_LT(qAbs(clock.secsTo(QDateTime::currentDateTime())), 120);
  // Looked up by its signature, since callers that know the form only as a QObject can reach the
  // method just by name.
  EXPECT_NE(form.metaObject()->indexOfMethod("ResetSearch(QObject*)"), -1);
}

namespace {

// Throws out of event() itself for QEvent::User, which puts the exception on the path through the
// application's notify; other events are handled as usual.
class TThrowing : public QObject {
public:
  bool event(QEvent *e) override {
    if (e->type() == QEvent::User) throw Exception(QStringLiteral("详细：出错了"));
    return QObject::event(e);
  }
};

}  // namespace

TEST(HostApplication, AnErrorEscapingAHandlerIsShownAndTheShellGoesOn) {
  auto *app = qobject_cast<THostApplication *>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  QStringList shown;
  app->SetErrorSink([&shown](const QString &message) { shown << message; });
  TThrowing target;
  QEvent first(QEvent::User);
  // A sent event stays with the caller and may live on the stack, whereas a posted one is deleted
  // by Qt and must come from the heap. Both routes have to report the error, hence two messages.
  EXPECT_FALSE(QCoreApplication::sendEvent(&target, &first));
  QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
  QCoreApplication::sendPostedEvents(&target);
  EXPECT_EQ(shown, (QStringList{QStringLiteral("详细：出错了"), QStringLiteral("详细：出错了")}));
  // The sink captures the local list by reference, so it has to be removed before that list goes
  // out of scope.
  app->SetErrorSink(nullptr);
}

namespace {

QStringList ExecCalls;
intptr_t ExecServer = 0;

// Stands in for the plugin's entry point and notes what it was called with. lastIndex is the index
// of the last value, not a count, so a negative one means there is no value to read.
void RecordingExec(void *, void *, const intptr_t *values, int lastIndex, const char *kind) {
  ExecCalls << QString::fromLatin1(kind);
  ExecServer = lastIndex >= 0 ? values[0] : 0;
}

}  // namespace

TEST_F(StationTest, TheMenuOpensEachWindowWithTheProfilesRights) {
  const TStationSettings s = TStationSettings::Read(WriteIni("[Rights]\nfrm_velmoraQuery=100\nfrm_WeigthRPT=011\n"));
  TConnectionSettings connection;
  connection.Url = QStringLiteral("sqlite:station.db");
  connection.CreateDatabase = true;
  auto server = TRemoteServerFactory::Open(connection, Dir.path());
  server->Execute(QStringLiteral("create table TAB_SITE (SITE_CODE varchar(20), SITE_NAME varchar(60), "
                                 "SUPERIOR_SITE varchar(60))"));
  THostMainForm form(s, server.get());
  form.SetExec(&RecordingExec, nullptr, nullptr);
  ExecCalls.clear();
  for (const TStationWindow &w : StationWindows)
    form.findChild<QAction *>(QStringLiteral("act_") + QLatin1String(w.Kind))->trigger();
  // Each call is the window's kind followed by its rights: 100 and 011 come from the ini, and the
  // three windows it does not list get 000.
  EXPECT_EQ(ExecCalls, (QStringList{QStringLiteral("frm_Velmora000"), QStringLiteral("frm_velmoraQuery100"),
                                    QStringLiteral("frm_calWeightInput000"), QStringLiteral("frm_velmoraEdit000"),
                                    QStringLiteral("frm_WeigthRPT011")}));
  EXPECT_EQ(ExecServer, reinterpret_cast<intptr_t>(server.get()));
}

TEST_F(StationTest, ClosingTheShellClosesItsWindowsFirstAndAWindowMayRefuse) {
  TConnectionSettings connection;
  connection.Url = QStringLiteral("sqlite:station.db");
  connection.CreateDatabase = true;
  auto server = TRemoteServerFactory::Open(connection, Dir.path());
  server->Execute(QStringLiteral("create table TAB_SITE (SITE_CODE varchar(20), SITE_NAME varchar(60), "
                                 "SUPERIOR_SITE varchar(60))"));
  THostMainForm form(TStationSettings{}, server.get());
  TApplication application;
  application.SetMainForm(&form);
  MakeCurrentApplication(&application);
  form.show();
  bool allow = false;
  QPointer<TForm> window = CreateForm<TForm>(&application, TFormStyle::fsMDIChild);
  // Plays a window that can veto closing: caNone keeps it open, caFree lets it go. The flag is
  // captured by reference, so the test can change the answer between two attempts.
  window->OnClose = [&allow](QObject *, TCloseAction &action) {
    action = allow ? TCloseAction::caFree : TCloseAction::caNone;
  };
  SendChildMessage(&form, UM_CHILD_CREATE, window);
  window->Show();

  // One refusing window must stop the whole close, leaving both the shell and that window as they
  // were.
  EXPECT_FALSE(form.close());
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(window.isNull());

  allow = true;
  EXPECT_TRUE(form.close());
  // Messages are run before the check, so that a deletion deferred to the event loop has happened
  // by the time the QPointer is tested.
  TApplication::ProcessMessages();
  EXPECT_TRUE(window.isNull());
  MakeCurrentApplication(nullptr);
}

namespace {

// RTLD_NOLOAD returns a handle only if the library is already in the process and never loads it.
// That handle still adds a reference, so it is closed again; otherwise the probe itself would keep
// the library loaded.
bool PluginIsLoaded(const QString &path) {
  void *handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

}  // namespace

TEST_F(StationTest, APluginWhoseStartUpFailsIsNotLoadedAndSaysWhy) {
  const QString path = qEnvironmentVariable("VELMORA_BIN_DIR") + QStringLiteral("/" VELMORA_LIBRARY_NAME);
  qputenv("VELMORA_HOME", QFile::encodeName(Dir.path()));
  TApplication application;
  MakeCurrentApplication(&application);
  TPluginLibrary plugin;
  try {
    plugin.Load(path);
    ADD_FAILURE() << "loaded without a main form";
  } catch (const Exception &e) {
    // No main form is set yet, so start-up cannot find the AllSite data set, and its own message
    // must reach the caller of Load.
    EXPECT_EQ(e.Message(), QStringLiteral("全局数据集\"AllSite\"不存在！"));
  }
  EXPECT_FALSE(plugin.IsLoaded());
  // IsLoaded reports only what the object believes; this asks the dynamic loader whether the
  // library really left the process.
  EXPECT_FALSE(PluginIsLoaded(path));

  // With the host's main form publishing its site list the same library loads.
  const TStationSettings s = TStationSettings::Read(WriteIni("[Station]\nSite=广州天河站\n"));
  TConnectionSettings connection;
  connection.Url = QStringLiteral("sqlite:station.db");
  connection.CreateDatabase = true;
  auto server = TRemoteServerFactory::Open(connection, Dir.path());
  server->Execute(QStringLiteral("create table TAB_SITE (SITE_CODE varchar(20), SITE_NAME varchar(60), "
                                 "SUPERIOR_SITE varchar(60))"));
  THostMainForm form(s, server.get());
  application.SetMainForm(&form);
  // Reuses the object whose first Load failed, so a failure must leave it fit for another attempt.
  plugin.Load(path);
  EXPECT_TRUE(plugin.IsLoaded());
  EXPECT_NE(plugin.Exec(), nullptr);
  plugin.Unload();
  EXPECT_FALSE(PluginIsLoaded(path));
  MakeCurrentApplication(nullptr);

  EXPECT_THROW(plugin.Load(Dir.filePath(QStringLiteral("missing.so"))), Exception);
}

int main(int argc, char **argv) {
  // Has to exist before any test runs: the widgets need an application object, and the
  // HostApplication test casts the instance to this type. No event loop is started, so tests
  // deliver pending events themselves.
  THostApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
