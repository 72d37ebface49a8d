/*
 * Gives typed access to one named profile in the registry. Keys become paths through the manager,
 * and values are read and written through a registry handle. Two kinds of exception leave this
 * class: QXException for misuse, such as an invalid profile, and a plain int carrying the store's
 * error code. Callers of the changing methods must be ready for both.
 */
#include "QXNetWorker/QXCVLProfile.h"

#include "QXNetWorker/QXCVLProfilesManager.h"

#include "QXRegistrationCore/QXRegistry.h"
#include "corvilo/error.h"

namespace qxnetworker {

QXCVLProfile::QXCVLProfile(const QString& name, QXRegistryRef handle, QXCVLProfilesManager* manager)
    : m_handle(handle), m_manager(manager), m_name(name)
{
    // Null is refused, but an empty string that is not null passes.
    if (name.isNull())
        QX_THROW("Invalid profile name");
}

QXCVLProfile::~QXCVLProfile() = default;

void QXCVLProfile::close()
{
    if (!m_handle)
        QX_THROW("Fatal error!!! Profile handle not valid");
    // The count is lowered before the manager hears of it, so it sees the new number. Keep
    // profileClosed last: no member is touched afterwards, which leaves the manager free to delete
    // the profile.
    m_manager->closeRepository(m_handle);
    --m_refs;
    m_manager->profileClosed(this);
}

QXCVLProfile* QXCVLProfile::retain()
{
    // Takes a count and a hold on the handle together; match it with one close.
    ++m_refs;
    qxRegistryRetain(m_handle);
    return this;
}

QString QXCVLProfile::getProfileName() const
{
    if (!m_valid)
        QX_THROW("Profile not valid anymore");
    return m_name;
}

QString QXCVLProfile::getPropertyPath(const QString& key) const
{
    if (!m_valid)
        QX_THROW("Profile not valid anymore");
    return m_manager->getPath(m_name, key);
}

QString QXCVLProfile::getErrorMessage() const
{
    return qxRegistryErrorStr(m_handle);
}

bool QXCVLProfile::remove()
{
    if (!m_handle)
        return false;
    // An empty key addresses the profile's own node. After success the name and all paths are
    // refused, so a second remove throws instead of returning false.
    const bool removed = qxRegistryRemoveKey(m_handle, getPropertyPath(QString())) > 0;
    if (removed) {
        m_valid = false;
        return true;
    }
    // A key that was not there is an ordinary false; another store error is thrown as its number.
    const int code = qxRegistryError(m_handle);
    if (code != 0 && code != kQXRegistryKeyNotFound)
        throw code;
    return false;
}

QXCVLProfile& QXCVLProfile::operator=(const QXCVLProfile& source)
{
    if (!source.m_valid)
        QX_THROW("Copy operation failed. Source profile is not valid");
    const QVariant tree = qxRegistryCopyValue(source.m_handle, source.getPropertyPath(QString()));
    // The tree is written under this profile's own name. If the source yields no map, nothing
    // changes.
    if (tree.typeId() == QMetaType::QVariantMap)
        setValue(QString(), tree);
    return *this;
}

void QXCVLProfile::syncLastSessionGUID()
{
    const QString current = getCurrConnectionSessionGUID();
    if (current.isEmpty())
        return;
    if (getLastConnectionSessionGUID() != current)
        setLastConnectionSessionGUID(current);
}

QVariant QXCVLProfile::copyValue(const QString& key) const
{
    return qxRegistryCopyValue(m_handle, getPropertyPath(key));
}

void QXCVLProfile::setValue(const QString& key, const QVariant& value)
{
    const QString path = getPropertyPath(key);
    qxRegistrySetValue(m_handle, path, value);
    // The store reports failure through the handle, so the code is read right after the write.
    const int code = qxRegistryError(m_handle);
    if (code != 0)
        throw code;
}

QStringList QXCVLProfile::getDNSAddrs() const
{
    QStringList out;
    const QVariant v = copyValue(QString::fromLatin1(kDNSAddresses));
    if (v.typeId() == QMetaType::QVariantList) {
        for (const QVariant& item : v.toList())
            out.append(item.toString());
    } else if (v.typeId() == QMetaType::QString && !v.toString().isEmpty()) {
        out.append(v.toString());
    }
    return out;
}

QString QXCVLProfile::string(const char* key) const
{
    const QVariant v = copyValue(QString::fromLatin1(key));
    // Zero becomes "0" here, while text() gives an empty string for it; a bool is converted here,
    // but text() returns null.
    switch (v.typeId()) {
    case QMetaType::QString: return v.toString();
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Bool: return v.toString();
    default: return QString();
    }
}

QString QXCVLProfile::text(const char* key) const
{
    const QVariant v = copyValue(QString::fromLatin1(key));
    switch (v.typeId()) {
    case QMetaType::QString: return v.toString();
    case QMetaType::LongLong: return v.toLongLong() == 0 ? QStringLiteral("") : QString::number(v.toLongLong());
    case QMetaType::Double: return v.toDouble() == 0.0 ? QStringLiteral("") : QString::number(v.toLongLong());
    default: return QString();
    }
}

std::uint32_t QXCVLProfile::number(const char* key) const
{
    // The cast wraps negative numbers: a stored -1 is read as 4294967295.
    return static_cast<std::uint32_t>(qxRegistryCopyIntValue(m_handle, getPropertyPath(QString::fromLatin1(key))));
}

double QXCVLProfile::real(const char* key) const
{
    return qxRegistryCopyDoubleValue(m_handle, getPropertyPath(QString::fromLatin1(key)));
}

bool QXCVLProfile::boolean(const char* key) const
{
    return qxRegistryCopyBoolValue(m_handle, getPropertyPath(QString::fromLatin1(key)));
}

void QXCVLProfileCloser::operator()(QXCVLProfile* profile) const
{
    if (!profile)
        return;
    // As a smart pointer's deleter this can run inside a destructor, where an escaping exception
    // would end the process.
    try {
        profile->close();
    } catch (const corvilo::QXException&) {
        // reported when thrown
    } catch (int code) {
        QX_REPORT_ERROR("Closing a profile failed with store error " + std::to_string(code));
    }
}

}  // namespace qxnetworker
