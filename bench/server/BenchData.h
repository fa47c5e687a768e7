#pragma once

#include <QDateTime>
#include <QString>

#include <string>
#include <vector>

// The benchmark's weighings: a year (2023) of them over 50 sites, always the same ones.
struct TBenchWeighing {
  std::string Guid, OptTime, OptSite, OptMan, CenterSite, TruckNumber, TruckMan, TruckPhone, OwnerSite;
  double RealWeight = 0, OrigWeight = 0, Weight = 0, WeightFee = 0, UnitPrice = 0;
};

namespace BenchData {

constexpr int kRows = 1000000;
constexpr int kSites = 50;

std::string SiteName(int site);  // "站点01" .. "站点50"

// count weighings numbered from first; guidPrefix keeps appended ones apart from the base.
std::vector<TBenchWeighing> Generate(int first, int count, const std::string &guidPrefix, unsigned seed);

// The columns in the order the raw inserts bind them.
extern const char *const kColumns[14];

}  // namespace BenchData
