// The server time a station stamps its weighings with, read in the station's zone whatever
// zone the database server runs in. This program runs with TZ=Asia/Shanghai.
#include "ServerBackendFixture.h"

#include "platform/base/Exception.h"

#include <QDateTime>
#include <QTimeZone>

namespace {

// Wall-clock time now in the zone, as a local date-time of this station.
QDateTime WallClockIn(const char *zone) {
  const QDateTime there = QDateTime::currentDateTimeUtc().toTimeZone(QTimeZone(zone));
  return QDateTime(there.date(), there.time());
}

}  // namespace

class ServerTimeZone : public ServerBackendFixture, public testing::TestWithParam<TBackendKind> {
protected:
  void SetUp() override {
    ASSERT_EQ(QTimeZone::systemTimeZoneId(), QByteArray("Asia/Shanghai"));
    OpenBackend(GetParam());
    if (GetParam() == TBackendKind::Postgres) {
      // The central server left on UTC.
      FPeer->ExecAsAdmin(FDatabase, QStringLiteral("ALTER DATABASE \"%1\" SET TimeZone TO 'UTC'").arg(FDatabase));
      FServer = Connect();
      ASSERT_EQ(FServer->Open(QStringLiteral("select reset_val from pg_settings where name = 'TimeZone'"))
                    .Rows.at(0).at(0).toString(),
                QStringLiteral("UTC"));
    }
  }
  void TearDown() override { CloseBackend(); }
};

TEST_P(ServerTimeZone, ServerTimeIsTheStationsWallClock) {
  const QDateTime expected = WallClockIn("Asia/Shanghai");
  EXPECT_LE(std::abs(FServer->ServerDateTime().secsTo(expected)), 5);
  // Defaults and SQL that read the clock agree with it.
  const QString now = GetParam() == TBackendKind::Sqlite ? QStringLiteral("select datetime('now', 'localtime') as T")
                                                         : QStringLiteral("select LOCALTIMESTAMP(0) as T");
  const QVariant stamped = FServer->Open(now).Rows.at(0).at(0);
  const QDateTime read = stamped.typeId() == QMetaType::QDateTime
                             ? stamped.toDateTime()
                             : QDateTime::fromString(stamped.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  EXPECT_LE(std::abs(read.secsTo(expected)), 5);
}

TEST_P(ServerTimeZone, TheSettingChoosesAnotherZone) {
  FSettings.TimeZone = QStringLiteral("Asia/Tokyo");
  FServer = Connect();
  EXPECT_LE(std::abs(FServer->ServerDateTime().secsTo(WallClockIn("Asia/Tokyo"))), 5);
  EXPECT_GE(std::abs(FServer->ServerDateTime().secsTo(WallClockIn("Asia/Shanghai"))), 3595);

  FSettings.TimeZone = QStringLiteral("Mars/Olympus_Mons");
  try {
    FServer = Connect();
    FServer->ServerDateTime();
    FAIL() << "an unknown zone must be refused";
  } catch (const Exception &e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("Mars/Olympus_Mons"))) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerTimeZone, testing::Values(TBackendKind::Sqlite, TBackendKind::Postgres),
                         BackendName);
