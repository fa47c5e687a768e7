/*
 * Keeps a running total for each footer field, so that an ordinary change to a row needs no pass
 * over the data. SetFields chooses the fields and calls Recount when one is new; after that the
 * model's row signals feed Add, which adjusts the totals. Changed goes out after each adjustment
 * or recount.
 */
#include "platform/grid/TGridFooterSums.h"

#include "platform/db/TClientDataSet.h"
#include "platform/grid/TGridDataModel.h"

#include <vector>

TGridFooterSums::TGridFooterSums(TGridDataModel *model) : FModel(model) {
  connect(model, &TGridDataModel::RowValuesChanged, this, [this](const TRow &before, const TRow &after) {
    if (FSums.empty()) return;
    // Taking out the old row and adding the new one leaves the difference: a value edited from 5
    // to 8 changes the sum by -5 + 8 = 3.
    Add(before, -1);
    Add(after, 1);
    Q_EMIT Changed();
  });
  connect(model, &TGridDataModel::RowValuesInserted, this, [this](const TRow &values) {
    if (FSums.empty()) return;
    Add(values, 1);
    Q_EMIT Changed();
  });
  connect(model, &TGridDataModel::RowValuesRemoved, this, [this](const TRow &values) {
    if (FSums.empty()) return;
    Add(values, -1);
    Q_EMIT Changed();
  });
}

// Null, invalid and non-numeric values count as 0, so they leave a sum unchanged.
long double TGridFooterSums::Number(const QVariant &value) {
  // Stored numbers are doubles or 64-bit integers; read them without a conversion.
  switch (value.metaType().id()) {
    case QMetaType::Double: return *static_cast<const double *>(value.constData());
    case QMetaType::LongLong: return static_cast<long double>(*static_cast<const qlonglong *>(value.constData()));
    case QMetaType::UnknownType: return 0;
    default: break;
  }
  if (value.isNull()) return 0;
  bool ok = false;
  const double number = value.toDouble(&ok);
  return ok ? number : 0;
}

void TGridFooterSums::Add(const TRow &values, int sign) {
  for (auto &[field, sum] : FSums)
    if (size_t(field) < values.size()) sum += sign * Number(values[size_t(field)]);
}

// Fields no longer wanted are dropped first. Going from {1, 2} to {2, 3} erases 1, adds 3 at zero
// and recounts both 2 and 3; only dropping fields returns false and emits nothing.
bool TGridFooterSums::SetFields(const std::set<int> &fields) {
  bool added = false;
  for (auto it = FSums.begin(); it != FSums.end();)
    it = fields.count(it->first) ? std::next(it) : FSums.erase(it);
  for (int field : fields)
    if (field >= 0 && !FSums.count(field)) {
      FSums[field] = 0;
      added = true;
    }
  if (added) Recount();
  return added;
}

double TGridFooterSums::Sum(int fieldIndex) const {
  auto it = FSums.find(fieldIndex);
  return it == FSums.end() ? 0.0 : double(it->second);
}

void TGridFooterSums::Recount() {
  // Cleared before the Active test, so an inactive dataset leaves zeros, not stale totals.
  for (auto &[field, sum] : FSums) sum = 0;
  if (!FSums.empty() && FModel->Active()) {
    // Stored values: the notifications of a later post carry the change from them. The
    // pass over every row keeps its sums in a flat list.
    std::vector<std::pair<size_t, long double>> sums;
    for (const auto &[field, sum] : FSums) sums.emplace_back(size_t(field), 0);
    const TClientDataSet *dataSet = FModel->DataSet();
    const int rows = dataSet->RowCount();
    for (auto &[field, sum] : sums) {
      if (dataSet->LoadedTotal(int(field), sum)) continue;
      // The row pass must start from zero whatever the failed call left in sum.
      sum = 0;
      for (int row = 0; row < rows; ++row) sum += Number(dataSet->StoredValue(row, int(field)));
    }
    for (const auto &[field, sum] : sums) FSums[int(field)] = sum;
  }
  Q_EMIT Changed();
}
