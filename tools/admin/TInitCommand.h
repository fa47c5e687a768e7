/*
 * Creates or upgrades the server's tables, then lays out the station's folders and, with evidence
 * enabled, registers its key.
 */
#pragma once

#include "tools/admin/TAdminCommand.h"

class TInitCommand final : public TAdminCommand {
public:
  QString Name() const override { return QStringLiteral("init"); }
  QString Summary() const override;
  QString Help() const override;
  int Run(const QStringList &arguments, TAdminContext &context) override;
};
