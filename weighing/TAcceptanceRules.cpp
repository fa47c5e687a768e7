/*
 * Loads the weighing limits from the settings and tests a weight against all but the reweigh
 * interval; the first broken rule supplies the message.
 */
#include "weighing/TAcceptanceRules.h"

#include "platform/ini/TIniFile.h"

TAcceptanceRules TAcceptanceRules::Load(const TIniFile &scan) {
  const QString section = QStringLiteral("Weighing");
  // Missing or non-numeric text yields the default, so "abc" for ReturnToZero gives -1, which is
  // off.
  const auto number = [&](const QString &key, double otherwise) {
    bool ok = false;
    const double value = scan.ReadString(section, key, QString()).trimmed().toDouble(&ok);
    return ok ? value : otherwise;
  };
  TAcceptanceRules rules;
  rules.RequireStable = scan.ReadInteger(section, QStringLiteral("RequireStable"), 0) == 1;
  rules.MinGross = std::max(0.0, number(QStringLiteral("MinGross"), 0));
  // Not clamped at 0 like its neighbours: 0 is a real limit here.
  rules.ReturnToZero = number(QStringLiteral("ReturnToZero"), -1);
  rules.ReweighMinutes = std::max(0, scan.ReadInteger(section, QStringLiteral("ReweighMinutes"), 0));
  return rules;
}

QString TAcceptanceRules::Refusal(double gross, bool typed, bool moving, bool returnedToZero) const {
  if (RequireStable && !typed && moving) return QStringLiteral("重量未稳定，请稍候再保存");
  // Binds typed weights too; a gross equal to the minimum passes.
  if (MinGross > 0 && gross < MinGross)
    return QStringLiteral("毛重%1kg低于最小称重%2kg，不能保存。")
        .arg(QString::number(gross, 'g', 15), QString::number(MinGross, 'g', 15));
  if (ReturnToZero >= 0 && !typed && !returnedToZero) return QStringLiteral("上次称重后地磅未回零");
  return {};
}
