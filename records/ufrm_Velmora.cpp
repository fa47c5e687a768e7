#include "records/ufrm_Velmora.h"

Tfrm_Velmora *frm_Velmora = nullptr;

Tfrm_Velmora::Tfrm_Velmora(QObject *owner) : Tfrm_BasicBoot(owner) {
  setObjectName(QStringLiteral("frm_Velmora"));
  SetCaption(QStringLiteral("班车车重维护"));
}
