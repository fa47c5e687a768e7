#include "records/ufrm_velmoraQuery.h"

Tfrm_velmoraQuery *frm_velmoraQuery = nullptr;

Tfrm_velmoraQuery::Tfrm_velmoraQuery(QObject *owner)
    : Tfrm_Scaffold(owner, QStringLiteral("frm_velmoraQuery"), QStringLiteral("地磅称重查询"),
                    TRows::RecentWeighings) {}
