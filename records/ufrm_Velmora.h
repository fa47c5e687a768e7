#pragma once

#include "framework/ufrm_BasicBoot.h"

// The truck register window.
// For now the window is the base window with its caption and rights, so that the
// registry is whole; its own parts come with its own work.
class Tfrm_Velmora : public Tfrm_BasicBoot {
  Q_OBJECT

public:
  explicit Tfrm_Velmora(QObject *owner);
};

extern Tfrm_Velmora *frm_Velmora;
