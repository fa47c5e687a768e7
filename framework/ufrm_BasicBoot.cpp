/*
 * Adds a property store to the base window; its own OnCreate binding replaces the base one, then
 * runs the base handler first.
 */
#include "framework/ufrm_BasicBoot.h"

#include "framework/TIniPropStorageManEh.h"
#include "platform/ui/TPropStorageEh.h"

Tfrm_BasicBoot::Tfrm_BasicBoot(QObject *owner) : Tfrm_Basic(owner), Prop(new TPropStorageEh(this)) {
  Prop->setObjectName(QStringLiteral("Prop"));
  OnCreate = [this](QObject *sender) { FormCreate(sender); };
}

void Tfrm_BasicBoot::FormCreate(QObject *Sender) {
  Tfrm_Basic::FormCreate(Sender);
  Prop->SetStorageManager(IniStorageManager);
}
