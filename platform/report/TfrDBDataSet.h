#pragma once

#include <QObject>
#include <QPointer>

#include "platform/db/TClientDataSet.h"


// The link between a report and the dataset whose records its master data bands print.
class TfrDBDataSet : public QObject {
  Q_OBJECT

public:
  using QObject::QObject;

  TClientDataSet *DataSet() const { return FDataSet.data(); }
  void SetDataSet(TClientDataSet *dataSet) { FDataSet = dataSet; }

private:
  QPointer<TClientDataSet> FDataSet;
};
