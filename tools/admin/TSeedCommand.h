#pragma once

#include "tools/admin/TAdminCommand.h"

#include <QVariantMap>

#include <functional>

class TSeedCommand final : public TAdminCommand {
public:
  QString Name() const override { return QStringLiteral("seed"); }
  QString Summary() const override;
  QString Help() const override;
  int Run(const QStringList &arguments, TAdminContext &context) override;

  // Appends through ApplyUpdates the rows whose keyColumn value the table does not hold yet,
  // so seeding twice adds nothing. Returns how many rows it added. Seed hooks use it too.
  // `beforeApply` may add change logs of other tables to the same transaction.
  static int InsertMissing(TSqlServer &server, const QString &table, const QString &keyColumn,
                           const QList<QVariantMap> &rows, const std::function<void(TDelta &)> &beforeApply = {});
};
