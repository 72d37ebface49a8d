/*
 * Wraps a QVariant for equality tests in which an invalid value and a null string both count as
 * none; the ordering operators throw.
 */
#include "QXNetCore/QXCFType.h"

#include <QString>

QXCFType::QXCFType(const QVariant& value) : m_value(value) {}

QXCFType::~QXCFType() = default;

bool QXCFType::isNone() const
{
    if (!m_value.isValid())
        return true;
    return m_value.typeId() == QMetaType::QString && m_value.toString().isNull();
}

bool QXCFType::operator==(const QXCFType& other) const
{
    // Compared as plain variants, a null string would equal an empty one; here none equals only
    // none.
    if (isNone() || other.isNone())
        return isNone() && other.isNone();
    return m_value == other.m_value;
}

bool QXCFType::operator>(const QXCFType&) const
{
    throw QXCFTypeNotSupported;
}

bool QXCFType::operator>=(const QXCFType&) const
{
    throw QXCFTypeNotSupported;
}

bool QXCFType::operator<(const QXCFType&) const
{
    throw QXCFTypeNotSupported;
}

bool QXCFType::operator<=(const QXCFType&) const
{
    throw QXCFTypeNotSupported;
}
