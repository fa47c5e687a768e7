#pragma once

#include "host/VelmoraHostContract.h"

#include <QString>

// The host's fee routine: prices a weighing by the station's tariff. Its address is
// published as the global value "CalcPrice".
struct THostTariff {
  double InboundRate = 0;
  double OutboundRate = 0;
  double MinimumFee = 0;

  // fee for `netWeight` kg in `direction` ("进港" or "出港"); throws Exception for any other
  // direction.
  double Price(const QString &direction, double netWeight) const;
};

void SetHostTariff(const THostTariff &tariff);

// Accepts the weighing entry's twelve arguments (3: direction, 4: net weight) and the
// correction's thirteen (2: direction, 5: net weight); throws Exception for any other list.
extern "C" double HostCalcPrice(const TFeeArg *args, int count);
