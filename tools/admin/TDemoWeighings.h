#pragma once

#include "tools/admin/TAdminCommand.h"

#include <QDate>
#include <QVariantMap>

// A month of demo weighings for the records windows: the 30 days before today, a few
// trucks a day at each demo station. A day's keys and times follow from its date alone, so
// seeding again adds only the days not yet present.
class TDemoWeighings {
public:
  static constexpr int Days = 30;

  // The "seed --demo" hook.
  static void Seed(TSqlServer &server, TAdminContext &context);

  struct TTruck {
    QString Number, Man, Phone, OwnerSite;
    double Tare = 0;
  };
  // The weighings of one day over these stations and trucks, in time order.
  static QList<QVariantMap> Day(const QDate &day, const QStringList &stations, const QList<TTruck> &trucks);
};
