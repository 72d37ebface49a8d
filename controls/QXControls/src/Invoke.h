// Asking an object by method name, as targets, validators and delegates are asked: the method
// is any invokable or slot of that name taking no argument or one object pointer.
#pragma once

#include <QByteArray>
#include <QObject>

namespace qxcontrols {

// Whether `target` has a method `name` taking nothing or one object pointer.
bool respondsTo(const QObject* target, const QByteArray& name);

// Calls `target`'s method `name` with `argument` (when it takes one). False when there is no
// such method; the method's bool answer, when it gives one, goes to `answer`.
bool invoke(QObject* target, const QByteArray& name, QObject* argument, bool* answer = nullptr);

}  // namespace qxcontrols
