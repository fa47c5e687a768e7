#include "records/ufrm_WeigthRPT.h"

Tfrm_WeigthRPT *frm_WeigthRPT = nullptr;

Tfrm_WeigthRPT::Tfrm_WeigthRPT(QObject *owner) : Tfrm_BasicBoot(owner) {
  setObjectName(QStringLiteral("frm_WeigthRPT"));
  SetCaption(QStringLiteral("地磅称重统计报表"));
}
