#pragma once

// The real plug-in over a real database, on the embedded SQLite file or in a database of
// its own on the test PostgreSQL cluster: the host publishes a site list, the user's site
// and a fee routine that records its calls; weighings are written with plain SQL.

#include "tests/plugin/TPluginTestHost.h"

#include "peers/PostgresPeer.h"
#include "platform/db/TClientDataSetEx.h"
#include "platform/grid/TDBGridEh.h"
#include "platform/server/TRemoteServerFactory.h"
#include "platform/text/GbkCodec.h"
#include "tools/admin/TServerSchema.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>

#include <memory>
#include <optional>
#include <vector>

enum class TBackend { Sqlite, Postgres };

inline std::string BackendName(const ::testing::TestParamInfo<TBackend> &info) {
  return info.param == TBackend::Sqlite ? "Sqlite" : "Postgres";
}

// One call of the host's fee routine, its texts decoded.
struct TFeeCallRecord {
  int Count = 0;
  QStringList Texts;  // each text argument in order
  std::vector<double> Floats;
};

// The fee routine the test host publishes as "CalcPrice": returns NextFee.
struct TTestFeeRoutine {
  static inline double NextFee = 0;
  static inline std::vector<TFeeCallRecord> Calls;
  static double Call(const TFeeArg *args, int count) {
    TFeeCallRecord record;
    record.Count = count;
    for (int i = 0; i < count; ++i) {
      if (args[i].Kind == fakText) record.Texts << GbkCodec::ToUnicode(QByteArray(args[i].Text ? args[i].Text : ""));
      if (args[i].Kind == fakFloat) record.Floats.push_back(args[i].Float);
    }
    Calls.push_back(record);
    return NextFee;
  }
};

// A weighing row as the tests write it; an empty text or a negative number is NULL.
struct TWeighing {
  QString Guid, OptTime, OptSite, CenterSite, OwnerSite;
  double Real = -1, Orig = -1, Weight = -1, Fee = -1, Unit = -1;
  QString Truck = QStringLiteral("粤A12345");
};

class RecordsTest : public PluginTest, public ::testing::WithParamInterface<TBackend> {
protected:
  static inline const QString kSite = QStringLiteral("广州天河站");

  void SetUp() override {
    PluginTest::SetUp();
    // The station's layout folder, where the grids keep their columns.
    ASSERT_TRUE(QDir(Home.path()).mkpath(QStringLiteral("WindowsIni")));
    TConnectionSettings settings;
    if (GetParam() == TBackend::Sqlite) {
      settings.Url = QStringLiteral("sqlite:records.db");
      settings.CreateDatabase = true;
    } else {
      Peer = TPostgresPeer::Load();
      Database = Peer->CreateDatabase();
      settings.Url = Peer->Url(Database);
      settings.User = Peer->User;
      settings.Password = Peer->Password;
    }
    Db = TRemoteServerFactory::Open(settings, Home.path());
    TServerSchema::Migrate(*Db);
    TTestFeeRoutine::Calls.clear();
    TTestFeeRoutine::NextFee = 0;
  }

  void TearDown() override {
    PluginTest::TearDown();
    Db.reset();
    if (Peer && !Database.isEmpty()) Peer->DropDatabase(Database);
  }

  // The host with three sites, the user at kSite and, unless `calcPrice` says otherwise,
  // the test fee routine; then the plug-in loaded.
  void StartStation(const std::optional<QString> &calcPrice = std::nullopt) {
    StartHost();
    TDataPacket packet;
    for (const char *name : {"SITE_CODE", "SITE_NAME", "SUPERIOR_SITE"}) {
      TFieldDef field;
      field.Name = QLatin1String(name);
      packet.Fields.push_back(field);
    }
    packet.Rows = {{QStringLiteral("510101"), kSite, QStringLiteral("华南转运中心")},
                   {QStringLiteral("510102"), QStringLiteral("广州白云站"), QStringLiteral("华南转运中心")},
                   {QStringLiteral("755001"), QStringLiteral("深圳南山站"), QStringLiteral("华南转运中心")}};
    Host->Sites->LoadFromPacket(packet);
    for (QObject *value : Host->Values)
      if (value->objectName() == QLatin1String("site")) value->setProperty("text", kSite);
    auto *price = new QLineEdit(Host.get());
    price->setObjectName(QStringLiteral("CalcPrice"));
    price->setText(calcPrice ? *calcPrice
                             : QString::number(reinterpret_cast<qlonglong>(&TTestFeeRoutine::Call)));
    price->hide();
    Host->Values.append(price);
    ASSERT_EQ(Library.Load(), QString());
  }

  void Sql(const QString &statement) { Db->Execute(statement); }

  static QString Text(const QString &value) {
    if (value.isEmpty()) return QStringLiteral("NULL");
    QString quoted = value;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
  }
  static QString Number(double value) { return value < 0 ? QStringLiteral("NULL") : QString::number(value, 'g', 17); }

  void Insert(const TWeighing &w) {
    Sql(QStringLiteral("insert into TAB_VELMORA_MANAGER (GUID, OPTTIME, OPTSITE, OPTMAN, CENTER_SITE, TRUCK_NUMBER, "
                       "OWNER_SITE, REAL_WEIGHT, ORIG_WEIGHT, WEIGHT, WEIGHT_FEE, UNITPRICE) values (%1, "
                       "to_date(%2,'yyyy-mm-dd hh24:mi:ss'), %3, '张三', %4, %5, %6, %7, %8, %9, %10, %11)")
            .arg(Text(w.Guid), Text(w.OptTime), Text(w.OptSite), Text(w.CenterSite), Text(w.Truck),
                 Text(w.OwnerSite), Number(w.Real), Number(w.Orig), Number(w.Weight))
            .arg(Number(w.Fee), Number(w.Unit)));
  }

  // The rows of a query on the server, each value as text ("" for NULL).
  QList<QStringList> Rows(const QString &query) {
    QList<QStringList> rows;
    for (const TRow &row : Db->Open(query).Rows) {
      QStringList values;
      for (const QVariant &v : row) values << (v.isNull() ? QString() : v.toString());
      rows << values;
    }
    return rows;
  }

  // Opens the window of `kind` (with rights "111") and returns it.
  TForm *Open(const char *kind) {
    Exec((QByteArray(kind) + "111").constData(), Db.get());
    for (TForm *form : Forms())
      if (form->objectName() == QLatin1String(kind)) return form;
    ADD_FAILURE() << "no window " << kind;
    return nullptr;
  }

  template <class T>
  static T *Child(QObject *window, const char *name) {
    T *child = window ? window->findChild<T *>(QLatin1String(name)) : nullptr;
    EXPECT_NE(child, nullptr) << name;
    return child;
  }

  static void SetText(QObject *window, const char *control, const QString &text) {
    QWidget *w = Child<QWidget>(window, control);
    if (w) w->setProperty("Text", text);
  }

  static void Click(QObject *window, const char *button) {
    if (auto *b = Child<QAbstractButton>(window, button)) b->click();
    TApplication::ProcessMessages();
  }

  // Moves the grid's current cell as a user would (the column-exit handler runs).
  static void MoveTo(TDBGridEh *grid, int row, const QString &field) {
    TColumnEh *column = grid->ColumnByField(field);
    ASSERT_NE(column, nullptr) << field.toStdString();
    grid->setCurrentIndex(grid->model()->index(row, column->Section()));
  }

  QStringList BoxTexts() const {
    QStringList texts;
    for (const TMessageBoxRequest &box : Boxes) texts << box.Text;
    return texts;
  }

  std::optional<TPostgresPeer> Peer;
  QString Database;
  std::unique_ptr<TSqlServer> Db;
};
