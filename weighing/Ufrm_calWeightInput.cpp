#include "weighing/Ufrm_calWeightInput.h"

Tfrm_calWeightInput *frm_calWeightInput = nullptr;

Tfrm_calWeightInput::Tfrm_calWeightInput(QObject *owner) : Tfrm_BasicBoot(owner) {
  setObjectName(QStringLiteral("frm_calWeightInput"));
  SetCaption(QStringLiteral("计重收费录单"));
}
