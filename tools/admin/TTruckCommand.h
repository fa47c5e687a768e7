#pragma once

#include "tools/admin/TAdminCommand.h"

// "truck add | list | remove": maintains the truck register TAB_TRUCK_WEIGHT for scripted
// set-up, with the register window's defaults and bar code rule.
class TTruckCommand final : public TAdminCommand {
public:
  QString Name() const override { return QStringLiteral("truck"); }
  QString Summary() const override;
  QString Help() const override;
  int Run(const QStringList &arguments, TAdminContext &context) override;
};
