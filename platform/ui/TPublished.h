#pragma once

#include <QMetaMethod>
#include <QPointer>
#include <QVariant>

// Reading published properties and calling published methods of an object by name, through
// Qt's meta-object system (Q_PROPERTY and Q_INVOKABLE or slots).

// The value of the property `name`; an invalid QVariant when the object has none.
QVariant PublishedProperty(const QObject *object, const char *name);
bool HasPublishedProperty(const QObject *object, const char *name);

// The first invokable method or slot called `name` (any parameters); invalid when none.
QMetaMethod FindPublishedMethod(const QObject *object, const char *name);

// A method of an object bound by name, called later with one QObject* argument (or none).
// Unbound (no such method, or the object gone), every call does nothing.
class TPublishedMethod {
public:
  TPublishedMethod() = default;

  // Binds to `object`'s method `name`; leaves it unbound when there is none.
  void Bind(QObject *object, const char *name);
  void Clear();
  bool IsBound() const { return FObject && FMethod.isValid(); }

  // Calls the method synchronously: with `argument` when it takes one QObject* (or a
  // pointer to a QObject subclass), without arguments when it takes none. Throws
  // Exception, calling nothing, when the method takes no object pointer or `argument` is
  // not of the class it declares.
  void Call(QObject *argument = nullptr) const;

private:
  QPointer<QObject> FObject;
  QMetaMethod FMethod;
};
