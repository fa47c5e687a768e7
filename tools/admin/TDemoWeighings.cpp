/*
 * Makes up weighings day by day and adds them to TAB_VELMORA_MANAGER. Seed reads the station names
 * and trucks from the server, has Day build the rows of each date before today, and hands them all
 * to TSeedCommand::InsertMissing, which skips GUIDs already stored. Day touches no server: its
 * rows follow from the date and the two lists. Sites and trucks must be in their tables before
 * Seed runs, or it adds nothing.
 */
#include "tools/admin/TDemoWeighings.h"

#include "tools/admin/TSeedCommand.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// The demo station's [Tariff] of scripts/demo: rate per kg by direction, at least 5.
double Fee(double net, bool inbound) {
  // Rounded to two decimals before the minimum applies: 200 inbound gives 4.00, raised to 5; 1500
  // outbound gives 45.
  if (net <= 0) return 0;
  return std::max(5.0, std::round(net * (inbound ? 0.02 : 0.03) * 100) / 100);
}

}  // namespace

QList<QVariantMap> TDemoWeighings::Day(const QDate &day, const QStringList &stations, const QList<TTruck> &trucks) {
  QList<QVariantMap> rows;
  if (stations.isEmpty() || trucks.isEmpty()) return rows;
  // Seeded by the date: the same day always gives the same keys and times.
  std::mt19937 random(static_cast<unsigned>(day.year() * 10000 + day.month() * 100 + day.day()));
  // Both ends are included. Each call advances the one generator, so adding or moving a call
  // changes the later values of the day, keys included, and a database already seeded would get
  // that day again under new keys.
  auto between = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  QSet<QString> keys;
  for (const QString &station : stations) {
    const int weighings = between(3, 8);
    for (int n = 0; n < weighings; ++n) {
      const QDateTime at(day, QTime(between(6, 21), between(0, 59), between(0, 59)));
      QString key;
      // 14 digits of time plus up to 4 random ones, at most 18 characters for the 20 of the GUID
      // column: 08:05:09 on 2024-03-01 with 42 gives 2024030108050942. The set spans all stations
      // of the day; two days cannot clash, as their dates differ.
      do key = at.toString(QStringLiteral("yyyyMMddHHmmss")) + QString::number(between(0, 9998));
      while (keys.contains(key));
      keys.insert(key);
      const TTruck &truck = trucks[between(0, int(trucks.size()) - 1)];
      const bool inbound = between(0, 1) == 0;
      // Multiples of 10 from 1500 to 12000; REAL_WEIGHT below is tare plus net, so the three
      // weights agree.
      const double net = between(150, 1200) * 10.0;
      rows.append({{QStringLiteral("GUID"), key},
                   {QStringLiteral("OPTTIME"), at},
                   {QStringLiteral("OPTSITE"), station},
                   {QStringLiteral("OPTMAN"), QStringLiteral("演示员")},
                   {QStringLiteral("CENTER_SITE"), inbound ? QStringLiteral("进港") : QStringLiteral("出港")},
                   {QStringLiteral("TRUCK_NUMBER"), truck.Number},
                   {QStringLiteral("TRUCK_MAN"), truck.Man},
                   {QStringLiteral("TRUCK_PHONE"), truck.Phone},
                   {QStringLiteral("OWNER_SITE"), truck.OwnerSite},
                   {QStringLiteral("REAL_WEIGHT"), truck.Tare + net},
                   {QStringLiteral("ORIG_WEIGHT"), truck.Tare},
                   {QStringLiteral("WEIGHT"), net},
                   {QStringLiteral("WEIGHT_FEE"), Fee(net, inbound)}});
    }
  }
  // The rows were made station by station. The key starts with a fixed-width time, so text order
  // is time order.
  std::sort(rows.begin(), rows.end(), [](const QVariantMap &a, const QVariantMap &b) {
    return a.value(QStringLiteral("GUID")).toString() < b.value(QStringLiteral("GUID")).toString();
  });
  return rows;
}

void TDemoWeighings::Seed(TSqlServer &server, TAdminContext &context) {
  // The demo stations are the sites under a centre; the trucks those of the register.
  QStringList stations;
  // The order by matters: Day picks by position, so another row order would give other rows for
  // the same date.
  for (const TRow &row :
       server.Open(QStringLiteral("select SITE_NAME from TAB_SITE where SUPERIOR_SITE is not null order by SITE_CODE")).Rows)
    stations << row[0].toString();
  QList<TTruck> trucks;
  for (const TRow &row : server.Open(QStringLiteral("select TRUCK_NUMBER, TRUCK_MAN, TRUCK_PHONE, OWNER_SITE, "
                                                    "ORIG_WEIGHT from TAB_TRUCK_WEIGHT order by TRUCK_NUMBER"))
                             .Rows)
    trucks.append({row[0].toString(), row[1].toString(), row[2].toString(), row[3].toString(), row[4].toDouble()});
  QList<QVariantMap> rows;
  const QDate today = QDate::currentDate();
  // From the oldest day up to yesterday; today is left out.
  for (int back = Days; back >= 1; --back) rows += Day(today.addDays(-back), stations, trucks);
  const int added =
      TSeedCommand::InsertMissing(server, QStringLiteral("TAB_VELMORA_MANAGER"), QStringLiteral("GUID"), rows);
  *context.Out << QStringLiteral("已添加 %1 条演示过磅记录\n").arg(added);
}
