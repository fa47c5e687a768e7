/*
 * Gives each test a complete station and takes it apart again. SetUp writes the settings, lets
 * velmora-admin create the database, seeds it and opens a pseudo-terminal as the scale; the first
 * OpenWindow then builds the host form and starts the plug-in. Two paths lead into the window:
 * frames that a timer writes to the terminal named in ScanConfig.ini, and the typing helpers that
 * move real focus. Results come back through Rows, the recorded boxes and the static FeeCalls. The
 * order matters at both ends, because the host form keeps a bare pointer to the server and the
 * plug-in is handed addresses inside the form.
 */
#include "weighing/entry/TEntryStation.h"

#include "platform/base/Exception.h"
#include "platform/db/TClientDataSet.h"
#include "platform/server/TConnectionSettings.h"
#include "platform/server/TRemoteServerFactory.h"
#include "platform/text/GbkCodec.h"
#include "platform/ui/TForm.h"
#include "platform/ui/UiTestSupport.h"
#include "plugin/Velmora.h"
#include "platform/ui/TDBLookupComboboxEh.h"
#include "platform/ui/TDBNumberEditEh.h"
#include "weighing/Ufrm_calWeightInput.h"

#include <QPushButton>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>

#include <algorithm>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

// Static because FeeFor is handed over as a plain address and has no fixture object to record
// into; SetUp empties it for each test.
std::vector<TFeeCallSeen> EntryWindowTest::FeeCalls;

namespace {

QString Bin(const char *name) { return qEnvironmentVariable("VELMORA_BIN_DIR") + QLatin1Char('/') + QLatin1String(name); }

QString CellText(const QVariant &value) {
  if (value.isNull()) return QString();
  if (value.userType() == QMetaType::QDateTime) return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  if (value.userType() == QMetaType::Double) return QString::number(value.toDouble(), 'g', 15);
  return value.toString();
}

// Any other kind, or a null text pointer, yields the marker, so a wrong argument shows up in a
// comparison instead of being dereferenced.
QString Text(const TFeeArg &arg) {
  return arg.Kind == fakText && arg.Text ? GbkCodec::ToUnicode(QByteArray(arg.Text)) : QStringLiteral("<not text>");
}

}  // namespace

TEntryHostForm::TEntryHostForm(TSqlServer *server, const QString &calcPrice) : Server(server) {
  setCentralWidget(new QMdiArea(this));
  resize(1280, 800);
  // A snapshot taken when the form is built: sites inserted afterwards do not appear in it.
  auto *sites = new TClientDataSet(this);
  sites->setObjectName(QStringLiteral("AllSite"));
  sites->LoadFromPacket(server->Open(QStringLiteral("select SITE_CODE, SITE_NAME, SUPERIOR_SITE from TAB_SITE")));
  Cds.append(sites);
  const std::pair<const char *, QString> values[] = {
      {"site", QStringLiteral("广州天河站")},
      {"employeeName", QStringLiteral("张三")},
      {"CalcPrice", calcPrice},
  };
  for (const auto &[name, text] : values) {
    auto *edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(name));
    edit->setText(text);
    edit->hide();
    Values.append(edit);
  }
}

QDateTime TEntryHostForm::ServerDateTime() const { return Server->ServerDateTime(); }

TPtyIndicator::TPtyIndicator() {
  // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
  FMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(FMaster, 0);
  if (FMaster < 0) return;
  EXPECT_EQ(::grantpt(FMaster), 0);
  EXPECT_EQ(::unlockpt(FMaster), 0);
  FPath = QString::fromLocal8Bit(::ptsname(FMaster));
  ::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK);
  FTimer.setInterval(50);
  // The descriptor is non-blocking, so a full buffer makes write return -1 instead of freezing the
  // thread that also runs the window. The connection ends with FTimer, a member, so the captured
  // pointer cannot outlive this object.
  QObject::connect(&FTimer, &QTimer::timeout, &FTimer, [this] {
    if (::write(FMaster, FFrame.constData(), size_t(FFrame.size())) < 0) {
      // Nobody reads yet: the terminal's buffer is full, the next tick tries again.
    }
  });
}

// The timer stops first so that no tick writes to a closed descriptor.
TPtyIndicator::~TPtyIndicator() {
  FTimer.stop();
  if (FMaster >= 0) ::close(FMaster);
}

void TPtyIndicator::Send(const QString &reading) {
  // The default text frame: "=" and the value's characters reversed.
  QByteArray value = reading.toLatin1();
  // For example "0150.00" becomes "00.0510" and is sent as "=00.0510"; in units of 100 kg that is
  // 15000 kg.
  std::reverse(value.begin(), value.end());
  FFrame = "=" + value;
  FTimer.start();
}

void TPtyIndicator::SendFrame(const QByteArray &frame) {
  FFrame = frame;
  FTimer.start();
}

// Every call is recorded, but the arguments are looked at only when there are exactly 12;
// otherwise Weight stays -1 and the fee is 0.
double EntryWindowTest::FeeFor(const TFeeArg *args, int count) {
  TFeeCallSeen call;
  call.Count = count;
  if (count == 12) {
    call.Direction = Text(args[2]);
    call.Weight = args[3].Kind == fakFloat ? args[3].Float : -1;
    call.Kind = Text(args[5]);
    call.OwnerSite = Text(args[6]);
    call.OthersZero = true;
    // These eight positions and the four read above make up all 12 arguments. One that is not an
    // integer zero clears the flag for good.
    for (int i : {0, 1, 4, 7, 8, 9, 10, 11})
      call.OthersZero = call.OthersZero && args[i].Kind == fakInt32 && args[i].Int32 == 0;
  }
  FeeCalls.push_back(call);
  // 9000 kg costs 9000 * 0.02 + 1 = 181; a weight of zero or less costs nothing.
  return call.Weight > 0 ? call.Weight * 0.02 + 1 : 0;
}

// A failed ASSERT leaves SetUp at once and skips the test body, yet TearDown still runs, so it has
// to cope with members that were never filled.
void EntryWindowTest::SetUp() {
  TestApp();
  ASSERT_TRUE(Station.isValid());
  ASSERT_TRUE(Config.isValid());
  qputenv("VELMORA_HOME", QFile::encodeName(Station.path()));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(Config.path()));
  qunsetenv("VELMORA_CAMERA_PASSWORD");
  FeeCalls.clear();
  QDir(Station.path()).mkpath(QStringLiteral("WindowsIni"));

  QByteArray database = "URL=sqlite:velmora.db\n";
  // The database name is kept in the fixture because TearDown needs it to drop the database.
  if (GetParam() == TBackend::Postgres) {
    Peer = TPostgresPeer::Load();
    Database = Peer->CreateDatabase();
    database = QStringLiteral("URL=%1\nUser=%2\nPassword=%3\n").arg(Peer->Url(Database), Peer->User, Peer->Password).toUtf8();
  }
  QFile ini(StationFile(QStringLiteral("velmora.ini")));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  // The text may hold the database password, so access is narrowed to the owner before anything is
  // written.
  ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  // DatabaseExtra lands inside [Database] because it follows directly, which is why the database
  // text must end in a newline.
  ini.write("[Database]\n" + database + DatabaseExtra.toUtf8());
  // Closing flushes the file before another process reads it.
  ini.close();
  QProcess admin;
  admin.start(Bin("velmora-admin"), {QStringLiteral("--home"), Station.path(), QStringLiteral("init")});
  ASSERT_TRUE(admin.waitForFinished(60000));
  ASSERT_EQ(admin.exitCode(), 0) << admin.readAllStandardError().toStdString();
  // Opened only after init has succeeded, from the same settings file that velmora-admin was
  // given.
  Server = TRemoteServerFactory::Open(TConnectionSettings::Load(Station.path()), Station.path());

  // The trucks differ on purpose in what they carry: tare 6000 turns a gross of 15000 into 9000
  // net, 粤A12301 has a tare of 0, and 粤C12399 has no driver or phone. Expected values in the tests
  // rest on these numbers.
  for (const char *sql : {
           "insert into TAB_SITE (SITE_CODE, SITE_NAME, SUPERIOR_SITE) values ('510101', '广州天河站', '华南转运中心')",
           "insert into TAB_SITE (SITE_CODE, SITE_NAME, SUPERIOR_SITE) values ('510102', '广州白云站', '华南转运中心')",
           "insert into TAB_SITE (SITE_CODE, SITE_NAME, SUPERIOR_SITE) values ('518001', '深圳南山站', '华南转运中心')",
           "insert into TAB_TRUCK_WEIGHT (TRUCK_NUMBER, OWNER_CENTER, OWNER_SITE, ORIG_WEIGHT, TRUCK_MAN, TRUCK_PHONE) "
           "values ('粤A60000', '广州天河站', '广州白云站', 6000, '李四', '13800000001')",
           "insert into TAB_TRUCK_WEIGHT (TRUCK_NUMBER, OWNER_CENTER, OWNER_SITE, ORIG_WEIGHT, TRUCK_MAN, TRUCK_PHONE) "
           "values ('粤A12301', '广州天河站', '广州天河站', 0, '王五', '13800000002')",
           "insert into TAB_TRUCK_WEIGHT (TRUCK_NUMBER, OWNER_CENTER, OWNER_SITE, ORIG_WEIGHT, TRUCK_MAN, TRUCK_PHONE) "
           "values ('粤B12377', '广州天河站', '深圳南山站', 5000, '赵六', '13800000003')",
           "insert into TAB_TRUCK_WEIGHT (TRUCK_NUMBER, OWNER_CENTER, OWNER_SITE, ORIG_WEIGHT) "
           "values ('粤C12399', '华南转运中心', '深圳南山站', 4000)",
           "insert into TAB_Pic_Computer (COMPUTER_NAME, COMPUTER_ID, BL_USER) values ('南区', '1', 1)",
           "insert into TAB_Pic_Computer (COMPUTER_NAME, COMPUTER_ID, BL_USER) values ('北区', '2', 1)",
           "insert into TAB_Pic_Computer (COMPUTER_NAME, COMPUTER_ID, BL_USER) values ('停用', '3', 0)",
       })
    Execute(QString::fromUtf8(sql));

  // Created before ScanConfig.ini is written, since the device path is known only once the
  // terminal exists.
  Indicator = std::make_unique<TPtyIndicator>();
  WriteStationFile(QStringLiteral("Scan/ScanConfig.ini"),
                   QStringLiteral("[SerialPort]\nDevice=%1\nBaudRate=9600\n\n[ElectronicWeigh]\nIntervalTime=100\n")
                       .arg(Indicator->Path())
                       .toUtf8());

  MakeCurrentApplication(&App);
  Screen = &Scr;
}

// Windows go first, then the plug-in, then the host form whose addresses it was given, and only
// then the server. The server connection must be closed before DropDatabase, because PostgreSQL
// refuses to drop a database that still has sessions.
void EntryWindowTest::TearDown() {
  CloseAll();
  VelmoraTeardown();
  Host.reset();
  Screen = nullptr;
  MakeCurrentApplication(nullptr);
  Indicator.reset();
  Server.reset();
  if (Peer && !Database.isEmpty()) Peer->DropDatabase(Database);
  qunsetenv("XDG_CONFIG_HOME");
}

QString EntryWindowTest::StationFile(const QString &name) const { return Station.filePath(name); }

// Missing folders are created and an existing file is replaced. A failed open marks the test as
// failed but returns only from this helper.
void EntryWindowTest::WriteStationFile(const QString &name, const QByteArray &content) const {
  const QString path = StationFile(name);
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(content);
}

// The host form and the plug-in start once per test, so calcPrice counts only on the first call. A
// null string selects FeeFor, published as its address in decimal digits; an empty but non-null
// string is published as it is.
Tfrm_calWeightInput *EntryWindowTest::OpenWindow(const QString &calcPrice) {
  if (!Host) {
    Host = std::make_unique<TEntryHostForm>(
        Server.get(), calcPrice.isNull() ? QString::number(reinterpret_cast<qintptr>(&FeeFor)) : calcPrice);
    App.SetMainForm(Host.get());
    MakeCurrentApplication(&App);
    Host->show();
    VelmoraStartup();
  }
  // The cast to the base class comes first because a pointer to TRemoteServer need not equal one
  // to the derived object once both are plain integers.
  const intptr_t values[1] = {reinterpret_cast<intptr_t>(static_cast<TRemoteServer *>(Server.get()))};
  exec(&App, &Scr, values, 0, "frm_calWeightInput111");
  Settle();
  Window = frm_calWeightInput;
  return Window;
}

// Deletes the forms without calling Close, so the closing question is not asked, much as if the
// window were lost. The host form stays and OpenWindow can be called again.
void EntryWindowTest::CloseAll() {
  for (TForm *form : App.Forms()) {
    form->BeforeDestruction();
    delete form;
  }
  if (Host) qDeleteAll(Host->findChildren<QMdiSubWindow *>());
  Settle();
  Window = nullptr;
}

QStringList EntryWindowTest::Rows(const QString &sql) const {
  const TDataPacket packet = Server->Open(sql);
  QStringList rows;
  for (const TRow &row : packet.Rows) {
    QStringList cells;
    for (const QVariant &value : row) cells << CellText(value);
    rows << cells.join(QLatin1Char('\t'));
  }
  return rows;
}

void EntryWindowTest::Execute(const QString &sql) const { Server->Execute(sql); }

// The combo box wraps a line edit, which receives the keys; selecting its text first makes the
// typing replace the old number.
void EntryWindowTest::TypeTruck(const QString &number) {
  QWidget *box = static_cast<QWidget *>(Window->DBLookupComboboxEh3);
  FocusIn(box);
  auto *edit = box->findChild<QLineEdit *>();
  ASSERT_NE(edit, nullptr);
  edit->selectAll();
  TypeText(edit, number);
  Leave(box);
}

// Here the control is itself the line edit. Callers tick chk1 first, as the weight is entered by
// hand.
void EntryWindowTest::TypeGross(const QString &weight) {
  QWidget *edit = static_cast<QWidget *>(Window->DBNumberEditEh1);
  FocusIn(edit);
  static_cast<QLineEdit *>(edit)->selectAll();
  TypeText(edit, weight);
  Leave(edit);
}

// The argument is not used: moving focus to btn1 takes it from whichever control had it.
void EntryWindowTest::Leave(QWidget *) {
  static_cast<QWidget *>(Window->btn1)->setFocus(Qt::TabFocusReason);
  Settle();
}

// The answer is queued before the click because click() runs the handlers before it returns, and
// the question may come up inside it. An exception from the save passes straight through to the
// caller.
void EntryWindowTest::Save(TMsgResult answer) {
  Answers.push_back(answer);
  auto *button = Window->findChild<QPushButton *>(QStringLiteral("btnSave"));
  ASSERT_NE(button, nullptr);
  button->click();
  Settle();
}

QString EntryWindowTest::SaveFailing(TMsgResult answer) {
  QString message;
  try {
    Save(answer);
    ADD_FAILURE() << "the save did not fail";
  } catch (const Exception &e) {
    message = e.Message();
  }
  // Save skips its own Settle when it throws, so pending events are handled here.
  Settle();
  return message;
}

// Runs an event loop rather than sleeping, so the indicator's timer and the window keep working
// meanwhile.
void EntryWindowTest::Wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

QStringList EntryWindowTest::BoxTexts() const {
  QStringList texts;
  for (const TMessageBoxRequest &box : Boxes) texts << box.Text;
  return texts;
}

// Becomes the suffix of each test's name, where GoogleTest accepts only letters, digits and
// underscores.
std::string BackendName(const ::testing::TestParamInfo<TBackend> &info) {
  return info.param == TBackend::Sqlite ? "Sqlite" : "Postgres";
}
