#include "weighing/Ufrm_calWeightInput.h"

Tfrm_calWeightInput *frm_calWeightInput = nullptr;

Tfrm_calWeightInput::Tfrm_calWeightInput(QObject *owner)
    : Tfrm_Scaffold(owner, QStringLiteral("frm_calWeightInput"), QStringLiteral("计重收费录单"),
                    TRows::RecentWeighings) {}
