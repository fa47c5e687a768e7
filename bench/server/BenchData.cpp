/*
 * Generates the weighings that the server benchmarks load, query and append. A seeded random
 * generator drives Generate, so the same arguments give the same rows on each run with the same
 * library, and databases kept from an earlier run still match. The column list follows the field
 * order of the raw inserts: nine texts, then five numbers.
 */
#include "bench/server/BenchData.h"

#include <QDate>

#include <cstdio>
#include <random>

namespace BenchData {

const char *const kColumns[14] = {"GUID", "OPTTIME", "OPTSITE", "OPTMAN", "CENTER_SITE", "TRUCK_NUMBER", "TRUCK_MAN",
                                  "TRUCK_PHONE", "OWNER_SITE", "REAL_WEIGHT", "ORIG_WEIGHT", "WEIGHT", "WEIGHT_FEE",
                                  "UNITPRICE"};

std::string SiteName(int site) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "站点%02d", site + 1);
  return buffer;
}

std::vector<TBenchWeighing> Generate(int first, int count, const std::string &guidPrefix, unsigned seed) {
  std::mt19937 random(seed);
  // Seconds reach 23:59:59 on 31 December. Gross starts at 8000.5 and tare ends at 7000, so net is
  // at least 1000.5.
  std::uniform_int_distribution<int> second(0, 365 * 86400 - 1), site(0, kSites - 1), weight(8000, 30000),
      tare(3000, 7000), truck(0, 999);
  const QDateTime start(QDate(2023, 1, 1), QTime(0, 0));
  std::vector<TBenchWeighing> rows(static_cast<size_t>(count));
  char buffer[64];
  for (int i = 0; i < count; ++i) {
    TBenchWeighing &w = rows[static_cast<size_t>(i)];
    // The draws share one generator, so reordering them changes every row that follows.
    const QDateTime t = start.addSecs(second(random));
    std::snprintf(buffer, sizeof buffer, "%s%014d", guidPrefix.c_str(), first + i);
    w.Guid = buffer;
    w.OptTime = t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    w.OptSite = SiteName(site(random));
    w.OptMan = "操作员";
    w.CenterSite = (i % 2) ? "进港" : "出港";
    std::snprintf(buffer, sizeof buffer, "粤A%05d", truck(random));
    w.TruckNumber = buffer;
    w.TruckMan = "张伟";
    w.TruckPhone = "13800138000";
    w.OwnerSite = SiteName(site(random));
    w.RealWeight = weight(random) + 0.5;
    w.OrigWeight = tare(random);
    w.Weight = w.RealWeight - w.OrigWeight;
    w.UnitPrice = 0.01;
    w.WeightFee = w.Weight * w.UnitPrice;
  }
  return rows;
}

}  // namespace BenchData
