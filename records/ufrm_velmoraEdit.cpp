#include "records/ufrm_velmoraEdit.h"

Tfrm_velmoraEdit *frm_velmoraEdit = nullptr;

Tfrm_velmoraEdit::Tfrm_velmoraEdit(QObject *owner) : Tfrm_BasicBoot(owner) {
  setObjectName(QStringLiteral("frm_velmoraEdit"));
  SetCaption(QStringLiteral("计重收费修改"));
}
