#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <vector>

// The row counts the size-dependent benchmarks run at: VELMORA_BENCH_SIZES ("10000,1000000"),
// which scripts/bench sets from SIZES, or 10k, 1M and 3M.
inline std::vector<int> BenchSizes() {
  std::vector<int> sizes;
  for (const QByteArray &part : qgetenv("VELMORA_BENCH_SIZES").split(',')) {
    bool ok = false;
    const int n = part.trimmed().toInt(&ok);
    if (ok && n > 0) sizes.push_back(n);
  }
  if (sizes.empty()) sizes = {10000, 1000000, 3000000};
  return sizes;
}
