#pragma once

#include "records/ufrm_Scaffold.h"

// The weighing statistics report window.
// For now a scaffold: a read-only list of its table's rows; its own behaviour comes with
// its own work.
class Tfrm_WeigthRPT : public Tfrm_Scaffold {
  Q_OBJECT

public:
  explicit Tfrm_WeigthRPT(QObject *owner);
};

extern Tfrm_WeigthRPT *frm_WeigthRPT;
