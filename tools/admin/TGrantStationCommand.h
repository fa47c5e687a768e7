#pragma once

#include "tools/admin/TAdminCommand.h"

// "grant-station ROLE" (PostgreSQL): gives a station's login exactly what the station does
// with the server's tables: reads and writes weighings and trucks, reads the sites, picture
// computers, shared settings and schema version, and may only add to the evidence and the
// stations' keys (INSERT and SELECT), so no UPDATE, DELETE or TRUNCATE of a record is
// possible for it even where the append-only triggers were dropped.
class TGrantStationCommand final : public TAdminCommand {
public:
  QString Name() const override { return QStringLiteral("grant-station"); }
  QString Summary() const override;
  QString Help() const override;
  int Run(const QStringList &arguments, TAdminContext &context) override;
};
