/*
 * Finds a component's owner by trying, in order, its "Owner" property, a form's own owner, the
 * nearest form or frame above it and, last, its direct parent.
 */
#include "platform/ui/TComponent.h"

#include "platform/ui/TForm.h"
#include "platform/ui/TFrame.h"

#include <QVariant>

QObject *ComponentOwner(const QObject *component) {
  if (!component) return nullptr;
  const QVariant owner = component->property("Owner");
  // A property that holds a null pointer also ends the search, giving no owner.
  if (owner.isValid() && owner.canConvert<QObject *>()) return owner.value<QObject *>();
  if (auto *form = qobject_cast<const TForm *>(component)) return form->Owner();
  for (QObject *p = component->parent(); p; p = p->parent()) {
    if (qobject_cast<TForm *>(p) || qobject_cast<TFrame *>(p)) return p;
  }
  return component->parent();
}

bool IsOwnedBy(const QObject *component, const QObject *owner) {
  return owner && ComponentOwner(component) == owner;
}
