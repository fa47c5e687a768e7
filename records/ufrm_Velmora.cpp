#include "records/ufrm_Velmora.h"

Tfrm_Velmora *frm_Velmora = nullptr;

Tfrm_Velmora::Tfrm_Velmora(QObject *owner)
    : Tfrm_Scaffold(owner, QStringLiteral("frm_Velmora"), QStringLiteral("班车车重维护"), TRows::Trucks) {}
