#include "records/ufrm_WeigthRPT.h"

Tfrm_WeigthRPT *frm_WeigthRPT = nullptr;

Tfrm_WeigthRPT::Tfrm_WeigthRPT(QObject *owner)
    : Tfrm_Scaffold(owner, QStringLiteral("frm_WeigthRPT"), QStringLiteral("地磅称重统计报表"),
                    TRows::RecentWeighings) {}
