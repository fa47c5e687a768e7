#pragma once

#include "framework/ufrm_BasicBoot.h"

// The weighing statistics report window.
// For now the window is the base window with its caption and rights, so that the
// registry is whole; its own parts come with its own work.
class Tfrm_WeigthRPT : public Tfrm_BasicBoot {
  Q_OBJECT

public:
  explicit Tfrm_WeigthRPT(QObject *owner);
};

extern Tfrm_WeigthRPT *frm_WeigthRPT;
