#pragma once

#include "tools/admin/TAdminCommand.h"

// "camera": points the station's TRUCK.ini at a camera device, as the entry window's video
// settings would, the password protected under the key of the user who runs it.
class TCameraCommand final : public TAdminCommand {
public:
  QString Name() const override { return QStringLiteral("camera"); }
  QString Summary() const override;
  QString Help() const override;
  int Run(const QStringList &arguments, TAdminContext &context) override;
};
