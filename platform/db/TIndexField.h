#pragma once

#include <QString>

// One field of a local index, in the order the index compares them.
struct TIndexField {
  QString FieldName;
  bool Descending = false;

  friend bool operator==(const TIndexField &, const TIndexField &) = default;
};
