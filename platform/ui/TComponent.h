#pragma once

class QObject;

// Component ownership as the windows know it. A form's owner is the object it was created
// with (the application, another form); any other component is owned by the nearest form
// or frame (TForm, TFrame) above it, whatever panels lie between. An explicit dynamic
// property "Owner" (a QObject*) takes precedence.
QObject *ComponentOwner(const QObject *component);

// True when `component` is owned, directly, by `owner`.
bool IsOwnedBy(const QObject *component, const QObject *owner);
