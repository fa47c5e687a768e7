#pragma once

#include "platform/db/TClientDataSet.h"

#include <QFlags>
#include <QStringList>

enum TAllowedOperation { opAppendEh = 1, opUpdateEh = 2, opDeleteEh = 4 };
using TAllowedOperations = QFlags<TAllowedOperation>;
Q_DECLARE_OPERATORS_FOR_FLAGS(TAllowedOperations)

// The remote dataset the windows use: a client dataset that names its key fields, chooses
// how an apply finds rows, and accepts only the kinds of change it allows. A refused
// operation raises Exception before any event runs and changes nothing.
class TClientDataSetEx : public TClientDataSet {
  Q_OBJECT

public:
  explicit TClientDataSetEx(QObject *parent = nullptr);

  const QStringList &KeyFieldItems() const { return FKeyFieldItems; }
  void SetKeyFieldItems(const QStringList &fields) { FKeyFieldItems = fields; }
  TUpdateMode UpdateMode() const { return FUpdateMode; }
  void SetUpdateMode(TUpdateMode mode) { FUpdateMode = mode; }
  // All three by default.
  TAllowedOperations AllowedOperations() const { return FAllowedOperations; }
  void SetAllowedOperations(TAllowedOperations operations) { FAllowedOperations = operations; }

  void Edit() override;
  void Append() override;
  void Insert() override;
  void Delete() override;

  TUpdateMode EffectiveUpdateMode() const override { return FUpdateMode; }
  QStringList EffectiveKeyFields() const override { return FKeyFieldItems; }

private:
  void CheckAllowed(TAllowedOperation operation) const;

  QStringList FKeyFieldItems;
  TUpdateMode FUpdateMode = TUpdateMode::upWhereAll;
  TAllowedOperations FAllowedOperations = opAppendEh | opUpdateEh | opDeleteEh;
};
