#pragma once

#include "records/ufrm_Scaffold.h"

// The weighing query window.
// For now a scaffold: a read-only list of its table's rows; its own behaviour comes with
// its own work.
class Tfrm_velmoraQuery : public Tfrm_Scaffold {
  Q_OBJECT

public:
  explicit Tfrm_velmoraQuery(QObject *owner);
};

extern Tfrm_velmoraQuery *frm_velmoraQuery;
