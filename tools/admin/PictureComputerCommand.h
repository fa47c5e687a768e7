#pragma once

#include "tools/admin/TAdminCommand.h"

// "picture-computer add | list | remove": maintains TAB_Pic_Computer, whose FTP settings
// are stored as DES hex text under the settings key.
class TPictureComputerCommand final : public TAdminCommand {
public:
  QString Name() const override { return QStringLiteral("picture-computer"); }
  QString Summary() const override;
  QString Help() const override;
  int Run(const QStringList &arguments, TAdminContext &context) override;

  // The "seed --demo" hook: a demo picture computer on this machine's FTP port 2121.
  static void SeedDemo(TSqlServer &server, TAdminContext &context);
};
