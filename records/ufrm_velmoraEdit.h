#pragma once

#include "framework/ufrm_BasicBoot.h"

// The weighing correction window.
// For now the window is the base window with its caption and rights, so that the
// registry is whole; its own parts come with its own work.
class Tfrm_velmoraEdit : public Tfrm_BasicBoot {
  Q_OBJECT

public:
  explicit Tfrm_velmoraEdit(QObject *owner);
};

extern Tfrm_velmoraEdit *frm_velmoraEdit;
