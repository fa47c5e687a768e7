#pragma once

#include "platform/db/TDataPacket.h"

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <numeric>
#include <vector>

// The baseline the dataset's and the grid's two-field sort are measured against: the row
// order by site ascending, then time descending, from std::stable_sort with the column types
// known in advance (no type dispatch, no NULL handling).
inline void StableSortBySiteAndTime(const std::vector<TRow> &rows, std::vector<qint32> &order,
                                    size_t siteColumn, size_t timeColumn) {
  std::stable_sort(order.begin(), order.end(), [&](qint32 a, qint32 b) {
    const TRow &ra = rows[static_cast<size_t>(a)];
    const TRow &rb = rows[static_cast<size_t>(b)];
    const int c = static_cast<const QString *>(ra[siteColumn].constData())
                      ->compare(*static_cast<const QString *>(rb[siteColumn].constData()));
    if (c != 0) return c < 0;
    return *static_cast<const QDateTime *>(rb[timeColumn].constData()) <
           *static_cast<const QDateTime *>(ra[timeColumn].constData());
  });
}
