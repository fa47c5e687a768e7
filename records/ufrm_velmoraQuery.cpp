#include "records/ufrm_velmoraQuery.h"

Tfrm_velmoraQuery *frm_velmoraQuery = nullptr;

Tfrm_velmoraQuery::Tfrm_velmoraQuery(QObject *owner) : Tfrm_BasicBoot(owner) {
  setObjectName(QStringLiteral("frm_velmoraQuery"));
  SetCaption(QStringLiteral("地磅称重查询"));
}
