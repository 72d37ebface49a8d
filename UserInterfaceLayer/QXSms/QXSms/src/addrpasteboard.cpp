#include "qxsms/addrpasteboard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>

namespace addrpasteboard {

QStringList dragTypes()
{
    return {QLatin1String(kPeopleUIDs), QLatin1String(kPeopleDict), QLatin1String(kVCard), QLatin1String(kAddresses)};
}

bool hasAnyType(const QMimeData* data, const QStringList& types)
{
    if (!data)
        return false;
    for (const QString& t : types) {
        if (data->hasFormat(t))
            return true;
    }
    return false;
}

QByteArray encodeList(const QVariantList& list)
{
    return QJsonDocument(QJsonArray::fromVariantList(list)).toJson(QJsonDocument::Compact);
}

QVariantList decodeList(const QByteArray& data)
{
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    return doc.isArray() ? doc.array().toVariantList() : QVariantList{};
}

QStringList decodeStrings(const QByteArray& data)
{
    QStringList out;
    for (const QVariant& v : decodeList(data)) {
        if (v.typeId() == QMetaType::QString)
            out.append(v.toString());
    }
    return out;
}

}  // namespace addrpasteboard
