/*
 * Calls a method of an object by its bare name, found through Qt's meta-object at run time.
 * respondsTo and invoke share one lookup, so a name that passes the first is also found by the
 * second. Calls are direct: they run in the caller's thread and finish before invoke returns.
 */
#include "Invoke.h"

#include <QMetaMethod>

namespace qxcontrols {

namespace {

int methodIndex(const QMetaObject* meta, const QByteArray& name)
{
    // Qt numbers inherited methods first, so counting down lets a subclass's method win over a
    // base one of the same name.
    for (int i = meta->methodCount() - 1; i >= 0; --i) {
        const QMetaMethod m = meta->method(i);
        if (m.name() != name || m.methodType() == QMetaMethod::Signal)
            continue;
        if (m.parameterCount() == 0)
            return i;
        if (m.parameterCount() == 1 && m.parameterTypeName(0).endsWith('*'))
            return i;
    }
    return -1;
}

}  // namespace

bool respondsTo(const QObject* target, const QByteArray& name)
{
    return target && !name.isEmpty() && methodIndex(target->metaObject(), name) >= 0;
}

bool invoke(QObject* target, const QByteArray& name, QObject* argument, bool* answer)
{
    if (!target || name.isEmpty())
        return false;
    const int index = methodIndex(target->metaObject(), name);
    if (index < 0)
        return false;
    const QMetaMethod m = target->metaObject()->method(index);
    const bool returnsBool = m.returnType() == QMetaType::Bool;
    bool result = false;
    // Every object pointer has the same representation, so the argument matches any
    // pointer-to-QObject-subclass parameter; a wrong class is refused below.
    if (m.parameterCount() == 1) {
        const QMetaType type = m.parameterMetaType(0);
        const QMetaObject* wanted = type.metaObject();
        // A method that takes another class still runs, but receives null.
        if (argument && wanted && !argument->metaObject()->inherits(wanted))
            argument = nullptr;
        const QByteArray typeName = m.parameterTypeName(0);
        if (returnsBool)
            m.invoke(target, Qt::DirectConnection, Q_RETURN_ARG(bool, result),
                     QGenericArgument(typeName.constData(), &argument));
        else
            m.invoke(target, Qt::DirectConnection, QGenericArgument(typeName.constData(), &argument));
    } else {
        if (returnsBool)
            m.invoke(target, Qt::DirectConnection, Q_RETURN_ARG(bool, result));
        else
            m.invoke(target, Qt::DirectConnection);
    }
    // A method without a bool result counts as answering false. answer is left untouched when no
    // method was found.
    if (answer)
        *answer = returnsBool ? result : false;
    return true;
}

}  // namespace qxcontrols
