/*
 * Looks up properties and methods by name in an object's meta-object and calls a bound method with
 * at most one object pointer. TPublishedMethod.Bind stores what FindPublishedMethod returns, and
 * Call checks the argument's class before it makes the raw call.
 */
#include "platform/ui/TPublished.h"

#include "platform/base/Exception.h"

#include <QMetaObject>

QVariant PublishedProperty(const QObject *object, const char *name) {
  if (!object) return {};
  const QMetaObject *meta = object->metaObject();
  const int index = meta->indexOfProperty(name);
  if (index < 0) return {};
  return meta->property(index).read(object);
}

bool HasPublishedProperty(const QObject *object, const char *name) {
  return object && object->metaObject()->indexOfProperty(name) >= 0;
}

QMetaMethod FindPublishedMethod(const QObject *object, const char *name) {
  if (!object) return {};
  const QMetaObject *meta = object->metaObject();
  const QByteArray wanted(name);
  // The count includes inherited methods, and base class ones come first, so for a repeated name
  // the base's entry is returned. Signals and private methods are passed over; protected ones are
  // accepted.
  for (int i = 0; i < meta->methodCount(); ++i) {
    const QMetaMethod method = meta->method(i);
    if (method.methodType() != QMetaMethod::Method && method.methodType() != QMetaMethod::Slot)
      continue;
    if (method.access() == QMetaMethod::Private) continue;
    if (method.name() == wanted) return method;
  }
  return {};
}

void TPublishedMethod::Bind(QObject *object, const char *name) {
  FMethod = FindPublishedMethod(object, name);
  FObject = FMethod.isValid() ? object : nullptr;
  // Only the two shapes the callers use are bound: none or one object pointer.
  if (FMethod.isValid() && FMethod.parameterCount() > 1) Clear();
}

void TPublishedMethod::Clear() {
  FObject = nullptr;
  FMethod = QMetaMethod();
}

void TPublishedMethod::Call(QObject *argument) const {
  // FObject is a QPointer, so a target destroyed after Bind makes this false.
  if (!IsBound()) return;
  if (FMethod.parameterCount() == 0) {
    FMethod.invoke(FObject.data(), Qt::DirectConnection);
    return;
  }
  // The parameter may be declared as any QObject subclass pointer. The raw call passes the
  // pointer under the declared type, so an object of another class must not get there.
  const QMetaType type = FMethod.parameterMetaType(0);
  // Stays null for parameters such as int or QString, which are then refused below. A null
  // argument passes for any QObject pointer type.
  const QMetaObject *declared = (type.flags() & QMetaType::PointerToQObject) ? type.metaObject() : nullptr;
  if (!declared || (argument && !argument->metaObject()->inherits(declared)))
    throw Exception(QStringLiteral("%1 的方法 %2 不接受 %3 类型的参数")
                        .arg(QString::fromLatin1(FObject->metaObject()->className()),
                             QString::fromLatin1(FMethod.methodSignature()),
                             argument ? QString::fromLatin1(argument->metaObject()->className())
                                      : QStringLiteral("QObject*")));
  // Slot 0 is for the return value, and null discards it; slot 1 holds the address of the pointer,
  // not the pointer itself.
  void *args[] = {nullptr, &argument};
  FObject->qt_metacall(QMetaObject::InvokeMetaMethod, FMethod.methodIndex(), args);
}
