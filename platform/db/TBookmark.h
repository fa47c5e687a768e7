#pragma once

#include <QtGlobal>

// Names one record of one loading of a dataset; it stays valid while the record exists and
// the dataset is not reopened, whatever the order or the filter does to its position.
struct TBookmark {
  quint64 Generation = 0;  // 0: no record
  qint32 Slot = -1;

  bool IsNull() const { return Generation == 0; }
  friend bool operator==(const TBookmark &, const TBookmark &) = default;
};
