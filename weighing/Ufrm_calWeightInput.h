#pragma once

#include "records/ufrm_Scaffold.h"

// The weighing entry window.
// For now a scaffold: a read-only list of its table's rows; its own behaviour comes with
// its own work.
class Tfrm_calWeightInput : public Tfrm_Scaffold {
  Q_OBJECT

public:
  explicit Tfrm_calWeightInput(QObject *owner);
};

extern Tfrm_calWeightInput *frm_calWeightInput;
