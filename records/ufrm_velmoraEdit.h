#pragma once

#include "records/ufrm_Scaffold.h"

// The weighing correction window.
// For now a scaffold: a read-only list of its table's rows; its own behaviour comes with
// its own work.
class Tfrm_velmoraEdit : public Tfrm_Scaffold {
  Q_OBJECT

public:
  explicit Tfrm_velmoraEdit(QObject *owner);
};

extern Tfrm_velmoraEdit *frm_velmoraEdit;
