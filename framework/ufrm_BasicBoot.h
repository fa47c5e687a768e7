#pragma once

#include "framework/ufrm_Basic.h"

class TPropStorageEh;

// The base of the five windows: Tfrm_Basic with a property store bound to the module's
// storage manager.
class Tfrm_BasicBoot : public Tfrm_Basic {
  Q_OBJECT

public:
  explicit Tfrm_BasicBoot(QObject *owner);

  void FormCreate(QObject *Sender);

  TPropStorageEh *Prop;
};
