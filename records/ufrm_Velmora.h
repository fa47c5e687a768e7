#pragma once

#include "records/ufrm_Scaffold.h"

// The truck register window.
// For now a scaffold: a read-only list of its table's rows; its own behaviour comes with
// its own work.
class Tfrm_Velmora : public Tfrm_Scaffold {
  Q_OBJECT

public:
  explicit Tfrm_Velmora(QObject *owner);
};

extern Tfrm_Velmora *frm_Velmora;
