// A value inside nested dictionaries, found by its keys in order.
#pragma once

#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace qxnetworker {

// The value under `keys` below `root` (root itself for no keys); invalid where a key is missing or
// a step is not a dictionary.
inline QVariant valueAtKeys(const QVariantMap& root, const QStringList& keys)
{
    QVariant cur(root);
    for (const QString& key : keys) {
        if (cur.typeId() != QMetaType::QVariantMap)
            return QVariant();
        const QVariantMap m = cur.toMap();
        auto it = m.constFind(key);
        if (it == m.constEnd())
            return QVariant();
        cur = it.value();
    }
    return cur;
}

}  // namespace qxnetworker
