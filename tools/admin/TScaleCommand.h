#pragma once

#include "tools/admin/TAdminCommand.h"

// "scale detect": finds the line settings and the output format of the indicator on a
// port, and with --write stores them in the station's Scan/ScanConfig.ini.
class TScaleCommand : public TAdminCommand {
public:
  QString Name() const override { return QStringLiteral("scale"); }
  QString Summary() const override;
  QString Help() const override;
  int Run(const QStringList &arguments, TAdminContext &context) override;
};
