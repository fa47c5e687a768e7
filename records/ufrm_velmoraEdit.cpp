#include "records/ufrm_velmoraEdit.h"

Tfrm_velmoraEdit *frm_velmoraEdit = nullptr;

Tfrm_velmoraEdit::Tfrm_velmoraEdit(QObject *owner)
    : Tfrm_Scaffold(owner, QStringLiteral("frm_velmoraEdit"), QStringLiteral("计重收费修改"),
                    TRows::RecentWeighings) {}
