#pragma once

#include "tools/admin/TAdminCommand.h"

// "audit verify | show": checks the evidence of the weighings (chains, signatures, weighing
// rows against their latest record) and prints a weighing's history. Needs read access only.
class TAuditCommand final : public TAdminCommand {
public:
  QString Name() const override { return QStringLiteral("audit"); }
  QString Summary() const override;
  QString Help() const override;
  int Run(const QStringList &arguments, TAdminContext &context) override;
};
