#pragma once

#include "tools/admin/TAdminCommand.h"

#include "platform/db/TDataPacket.h"

class TSqlCommand final : public TAdminCommand {
public:
  QString Name() const override { return QStringLiteral("sql"); }
  QString Summary() const override;
  QString Help() const override;
  int Run(const QStringList &arguments, TAdminContext &context) override;

  // The tab-separated form: a header line of column names, then one line per row.
  static void Print(const TDataPacket &packet, QTextStream &out);
};
