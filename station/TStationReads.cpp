/*
 * Builds the fixed queries whose answers the cache keeps; only the truck query depends on the
 * site.
 */
#include "station/TStationReads.h"

QStringList StationReads(const QString &site) {
  QString quoted = site;
  // Doubles quotes, so that A'B becomes A''B and stays inside the SQL literal.
  quoted.replace(QLatin1Char('\''), QLatin1String("''"));
  return {
      QStringLiteral("select SITE_CODE, SITE_NAME, SUPERIOR_SITE from TAB_SITE order by SITE_CODE"),
      QStringLiteral("select /*+index (t, TAB_TRUCK_WEIGHT_I1)*/ t.* from TAB_TRUCK_WEIGHT t where t.OWNER_CENTER='") +
          quoted + QLatin1Char('\''),
      QStringLiteral("Select * from TAB_Pic_Computer a where BL_USER=1"),
      QStringLiteral("select a.* from TAB_VELMORA_MANAGER a where 1=2 "),
      QStringLiteral("Select * from tab_share_set "),
  };
}
