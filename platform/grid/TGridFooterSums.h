#pragma once

#include "platform/db/TDataPacket.h"

#include <QObject>
#include <QVariant>

#include <map>
#include <set>

class TGridDataModel;

// The column sums of the footers. A full pass over the records runs only when the grid
// reports the data reset (opened, refreshed, filtered) or a new field is summed; an edit, an insert or a
// delete adjusts the sum by the values that changed. Sorting changes no sum.
class TGridFooterSums : public QObject {
  Q_OBJECT

public:
  explicit TGridFooterSums(TGridDataModel *model);

  // The fields to keep sums for (field indexes of the dataset); returns whether it recounted.
  bool SetFields(const std::set<int> &fields);
  double Sum(int fieldIndex) const;
  void Recount();

Q_SIGNALS:
  void Changed();

private:
  static long double Number(const QVariant &value);
  void Add(const TRow &values, int sign);

  TGridDataModel *FModel;
  std::map<int, long double> FSums;
};
