/*
 * Models one network service, held either as a property map in memory (m_local) or as an entry
 * under m_serviceID in the shared preferences. getValue() and setValue() choose between the two,
 * and the typed getters and setters mostly just name a section and key for them. A service built
 * from a template stays in memory until scPublish() writes it, commits it and drops the map; from
 * then on the same calls go to the preferences. The dynamic store methods bypass both forms and
 * use the live store's setup and state keys for this ID.
 */
#include "QXNetCore/QXNetService.h"

#include "QXNetCore/QXPrefsSession.h"
#include "QXNetCore/QXSystemConfiguration.h"

#include "corvilo/error.h"
#include "corvilo/plist.h"
#include "corvilo/sysconfig/keys.h"

#include <QUuid>

namespace keys = corvilo::sysconfig::keys;

namespace {

QString k(const char* text)
{
    return QLatin1String(text);
}

// The first getInstance() call connects to the live store and throws if that fails, so any first
// use of sc() can throw.
QXSystemConfiguration* sc()
{
    return QXSystemConfiguration::getInstance();
}

}  // namespace

void QXNetService::connectToSystemConfig()
{
    sc()->scConnectToDynamicStore();
}

// Builds an in-memory service from a bundled template. PPP and Ethernet have one each and other
// types throw; nothing reaches the preferences until scPublish().
QXNetService::QXNetService(QXNetServiceInterfaceTypes type)
{
    QString templateName;
    if (type == QXNetServiceInterfacePPP)
        templateName = QStringLiteral("serial-modem.xml");
    else if (type == QXNetServiceInterfaceEthernet)
        templateName = QStringLiteral("ethernet.plist");
    else
        QX_THROW("Error create new service. Unsupported interface type");
    // The ID becomes one component of preferences paths and live store keys.
    // createPathForServiceValue() throws on an ID with a slash, which a UUID does not contain.
    m_serviceID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QVariant tmpl = QXSystemConfiguration::copyResourcePropertyList(templateName);
    // A property list can have another root type, such as an array. toMap() would turn that into
    // an empty map, so the type is tested first.
    if (tmpl.typeId() != QMetaType::QVariantMap)
        QX_THROW("Error create property list from XML Data");
    m_local = tmpl.toMap();
    connectToSystemConfig();
}

// Binds to a stored entry without checking that it exists. A missing one shows up later as empty
// getter results and throwing setters.
QXNetService::QXNetService(const QString& serviceID) : m_serviceID(serviceID)
{
    if (serviceID.isEmpty())
        QX_THROW("Error create service. No service id");
    connectToSystemConfig();
}

QXNetService::~QXNetService() = default;

// Copies the settings but leaves the target's own m_serviceID alone. The check on the source comes
// first, so assigning a stored service to itself throws too. A stored target is written through
// scSetPreferences(), which needs a session already opened by the caller, and the write is not
// committed here.
QXNetService& QXNetService::operator=(const QXNetService& other)
{
    if (!other.m_local)
        QX_THROW("At this moment on the right side of operator '=' can be only service in memory");
    if (this == &other)
        return *this;
    if (m_local)
        m_local = *other.m_local;
    else if (!scSetPreferences(*other.m_local))
        QX_THROW("Error set value for the network service");
    m_flags = kPublished;
    m_interface = other.m_interface;
    return *this;
}

// An empty section addresses the top level of the service, and an invalid QVariant means that
// nothing was found. With section and key both empty, a stored service returns its whole
// dictionary, while an in-memory one looks up a key that is the empty string. Code that wants the
// whole map therefore has to handle m_local itself, as scGetPreferences() does.
QVariant QXNetService::getValue(const QString& section, const QString& key) const
{
    if (m_local) {
        if (section.isEmpty())
            return m_local->value(key);
        const QVariant s = m_local->value(section);
        if (s.typeId() != QMetaType::QVariantMap)
            return {};
        return s.toMap().value(key);
    }
    // The read needs an open session, otherwise it would return an invalid value. Inside a
    // caller's session this just raises the depth.
    QXPrefsSession session(sc());
    return sc()->scGetServiceValueWithPathComponents(m_serviceID, section, key);
}

// Writes one value, and for a stored service commits it before returning. A missing section is not
// created in either form; both throw.
void QXNetService::setValue(const QString& section, const QString& key, const QVariant& value)
{
    if (m_local) {
        if (section.isEmpty()) {
            m_local->insert(key, value);
            return;
        }
        auto it = m_local->find(section);
        if (it == m_local->end() || it->typeId() != QMetaType::QVariantMap)
            QX_THROW("Error get section dictionary from the service source");
        // toMap() returns a copy, so the edited map has to be put back into m_local for the change
        // to last.
        QVariantMap s = it->toMap();
        s.insert(key, value);
        *it = s;
        return;
    }
    QXPrefsSession session(sc());
    if (!sc()->scSetServiceValueWithPathComponents(m_serviceID, section, key, value)) {
        session.close();
        QX_THROW("Error set value for the network service");
    }
    // Nested sessions share one preferences object, so this also commits edits still pending in an
    // enclosing session.
    sc()->commit();
    session.close();
}

QString QXNetService::getDeviceName() const
{
    return getValue(k(keys::Interface), k(keys::DeviceName)).toString();
}

QString QXNetService::getInterfaceUserDefinedName() const
{
    return getValue(k(keys::Interface), k(keys::UserDefinedName)).toString();
}

QString QXNetService::getUserDefinedName() const
{
    return getValue(QString(), k(keys::UserDefinedName)).toString();
}

QString QXNetService::getConnectScriptPath() const
{
    return getValue(k(keys::Modem), k(keys::ConnectionScript)).toString();
}

QStringList QXNetService::getDNSAddrs() const
{
    return getValue(k(keys::DNS), k(keys::ServerAddresses)).toStringList();
}

QStringList QXNetService::getIPAddresses() const
{
    return getValue(k(keys::IPv4), k(keys::Addresses)).toStringList();
}

QStringList QXNetService::getSubnetMasks() const
{
    return getValue(k(keys::IPv4), k(keys::SubnetMasks)).toStringList();
}

QString QXNetService::getRouter() const
{
    return getValue(k(keys::IPv4), k(keys::Router)).toString();
}

QString QXNetService::getConfigMethod() const
{
    return getValue(k(keys::IPv4), k(keys::ConfigMethod)).toString();
}

int QXNetService::getInterfaceType() const
{
    return convertInterfaceTypeString(getValue(k(keys::Interface), k(keys::InterfaceType)).toString());
}

// Gives nullopt when the PPP section is missing or inactive or has no timer, which keeps a stored
// 0 distinct from no value.
std::optional<qint64> QXNetService::getIdleReminderTimer() const
{
    if (!isSectionActive(k(keys::PPP)))
        return std::nullopt;
    const QVariant v = getValue(k(keys::PPP), k(keys::IdleReminderTimer));
    if (!v.isValid())
        return std::nullopt;
    return v.toLongLong();
}

// An inactive PPP section reads as an empty string even if it still holds a number. getPassword(),
// getProviderName() and getAuthName() follow the same rule.
QString QXNetService::getDialNumber() const
{
    return isSectionActive(k(keys::PPP)) ? getValue(k(keys::PPP), k(keys::CommRemoteAddress)).toString() : QString();
}

QByteArray QXNetService::getPassword() const
{
    return isSectionActive(k(keys::PPP)) ? getValue(k(keys::PPP), k(keys::AuthPassword)).toByteArray() : QByteArray();
}

QString QXNetService::getProviderName() const
{
    return isSectionActive(k(keys::PPP)) ? getValue(k(keys::PPP), k(keys::UserDefinedName)).toString() : QString();
}

QString QXNetService::getAuthName() const
{
    return isSectionActive(k(keys::PPP)) ? getValue(k(keys::PPP), k(keys::AuthName)).toString() : QString();
}

// The mere presence of the Inactive key switches a section off; its value is not looked at, so
// even 0 counts as inactive.
bool QXNetService::isSectionActive(const QString& section) const
{
    const QVariant s = getValue(QString(), section);
    // A missing section is not an active one.
    return s.typeId() == QMetaType::QVariantMap && !s.toMap().contains(k(keys::Inactive));
}

// Removes the Inactive key from a section. A missing or already active section is left alone,
// which spares a stored service a needless commit. The PPP setters call this first because the
// matching getters hide the values of an inactive section.
void QXNetService::activateSection(const QString& section)
{
    const QVariant s = getValue(QString(), section);
    if (s.typeId() != QMetaType::QVariantMap)
        return;
    QVariantMap dict = s.toMap();
    if (dict.remove(k(keys::Inactive)) == 0)
        return;
    // The section is written as a top-level value: the section argument is empty and the section's
    // name serves as the key.
    setValue(QString(), section, dict);
}

void QXNetService::setDeviceName(const QString& name)
{
    setValue(k(keys::Interface), k(keys::DeviceName), name);
}

void QXNetService::setInterfaceUserDefinedName(const QString& name)
{
    setValue(k(keys::Interface), k(keys::UserDefinedName), name);
}

void QXNetService::setUserDefinedName(const QString& name)
{
    setValue(QString(), k(keys::UserDefinedName), name);
}

void QXNetService::setConnectScriptPath(const QString& path)
{
    setValue(k(keys::Modem), k(keys::ConnectionScript), path);
}

// The addresses are stored as a QVariantList of strings, which toStringList() in getDNSAddrs()
// converts back.
void QXNetService::setDNSAddrs(const QStringList& addresses)
{
    setValue(k(keys::DNS), k(keys::ServerAddresses), QVariant(addresses).toList());
}

// Replaces the whole address list with this single entry; setSubnetMask() treats the mask list the
// same way.
void QXNetService::setIPAddress(const QString& address)
{
    setValue(k(keys::IPv4), k(keys::Addresses), QVariantList{address});
}

void QXNetService::setSubnetMask(const QString& mask)
{
    setValue(k(keys::IPv4), k(keys::SubnetMasks), QVariantList{mask});
}

void QXNetService::setRouter(const QString& router)
{
    setValue(k(keys::IPv4), k(keys::Router), router);
}

void QXNetService::setConfigMethod(const QString& method)
{
    setValue(k(keys::IPv4), k(keys::ConfigMethod), method);
}

// On a stored service, activation and the new number are separate writes with their own commits.
// If the second one throws, the section stays active with its old number.
void QXNetService::setDialNumber(const QString& number)
{
    activateSection(k(keys::PPP));
    setValue(k(keys::PPP), k(keys::CommRemoteAddress), number);
}

void QXNetService::setProviderName(const QString& name)
{
    activateSection(k(keys::PPP));
    setValue(k(keys::PPP), k(keys::UserDefinedName), name);
}

void QXNetService::setAuthName(const QString& name)
{
    activateSection(k(keys::PPP));
    setValue(k(keys::PPP), k(keys::AuthName), name);
}

// Kept as UTF-8 bytes, which getPassword() hands back undecoded.
void QXNetService::setPassword(const QString& password)
{
    activateSection(k(keys::PPP));
    setValue(k(keys::PPP), k(keys::AuthPassword), password.toUtf8());
}

// Switches the reminder on and then sets its time, committing after each write on a stored
// service. Passing 0 still leaves IdleReminder at 1.
void QXNetService::setIdleReminderTimer(qint64 seconds)
{
    activateSection(k(keys::PPP));
    setValue(k(keys::PPP), k(keys::IdleReminder), qint64(1));
    setValue(k(keys::PPP), k(keys::IdleReminderTimer), seconds);
}

// A service missing from the preferences gives an empty map, not an error.
QVariantMap QXNetService::scGetPreferences() const
{
    if (m_local)
        return *m_local;
    return getValue(QString(), QString()).toMap();
}

// Replaces the whole dictionary, so keys absent from dict are dropped. On a stored service the
// caller must hold a session and commit afterwards.
bool QXNetService::scSetPreferences(const QVariantMap& dict)
{
    if (m_local) {
        m_local = dict;
        return true;
    }
    if (!sc()->isOpen())
        return false;  // without the caller's session the change would be lost
    return sc()->scSetServiceValueWithPathComponents(m_serviceID, QString(), QString(), dict);
}

// Does nothing for a service that is already stored. The in-memory map is dropped last, so if the
// write or the commit throws, the settings survive and publishing can be tried again.
void QXNetService::scPublish()
{
    if (!m_local)
        return;
    QXPrefsSession session(sc());
    if (!sc()->scSetServiceValueWithPathComponents(m_serviceID, QString(), QString(), *m_local))
        QX_THROW("Error add service to the preferences");
    sc()->commit();
    session.close();
    m_flags |= kPublished;
    m_local.reset();
}

bool QXNetService::isActive() const
{
    if (m_local)
        return !m_local->contains(k(keys::Inactive));
    const QVariant all = getValue(QString(), QString());
    // A service missing from the preferences is not active.
    return all.typeId() == QMetaType::QVariantMap && !all.toMap().contains(k(keys::Inactive));
}

// Removes the service's own Inactive key. A stored service needs a session opened by the caller,
// who also has to commit; deactivate() differs in doing both itself. The kActivated flag makes a
// later restore() deactivate the service.
bool QXNetService::activate()
{
    QVariantMap dict;
    if (m_local) {
        dict = *m_local;
    } else {
        const QVariant all = getValue(QString(), QString());
        // Without this test a missing service would turn into an empty dictionary and be written
        // back as if it existed.
        if (all.typeId() != QMetaType::QVariantMap)
            return false;
        dict = all.toMap();
    }
    dict.remove(k(keys::Inactive));
    if (!scSetPreferences(dict))
        return false;
    m_flags |= kActivated;
    return true;
}

// For a stored service one session spans the read, the write and the commit, which also satisfies
// the open-session check in scSetPreferences(). Failures reported as exceptions come back as
// false, and an Inactive key that is already present keeps its value.
bool QXNetService::deactivate()
{
    if (m_local) {
        if (!m_local->contains(k(keys::Inactive)))
            m_local->insert(k(keys::Inactive), qint64(1));
        return true;
    }
    try {
        QXPrefsSession session(sc());
        const QVariant all = getValue(QString(), QString());
        if (all.typeId() != QMetaType::QVariantMap)
            return false;
        QVariantMap dict = all.toMap();
        if (!dict.contains(k(keys::Inactive)))
            dict.insert(k(keys::Inactive), qint64(1));
        if (!scSetPreferences(dict))
            return false;
        sc()->commit();
        return true;
    } catch (const corvilo::QXException&) {
        return false;
    }
}

// Deactivates the service if this object has published or activated it; a published entry is not
// removed. The flags survive a failed attempt, so the call can be repeated.
bool QXNetService::restore()
{
    if (m_flags == 0)
        return true;
    if (!deactivate())
        return false;
    m_flags = 0;
    return true;
}

QByteArray QXNetService::copySnapshot() const
{
    const QByteArray bytes = corvilo::plist::toXml(scGetPreferences());
    if (bytes.isEmpty())
        QX_THROW("Error get buffer of bytes from the write stream");
    return bytes;
}

// Covers the serialised settings and not m_serviceID. A failed snapshot gives 0, which is also a
// possible hash value.
int QXNetService::getHash() const
{
    QByteArray bytes;
    try {
        bytes = copySnapshot();
    } catch (const corvilo::QXException&) {
        return 0;
    }
    // FNV-1a: stable across processes and runs.
    uint32_t h = 2166136261u;
    for (const char c : bytes) {
        // The byte is mixed in before the multiplication, which wraps modulo 2^32. The single byte
        // 'a' gives 0xE40C292C, or -468965076 once cast to int. Going through unsigned char stops
        // bytes above 127 from being sign-extended into the upper bits.
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return static_cast<int>(h);
}

// Live store views.

QString QXNetService::copyDeviceNameFromDynamicStore() const
{
    return setupInterface().value(k(keys::DeviceName)).toString();
}

// An absent key gives an empty map, so callers see empty strings and no exception.
QVariantMap QXNetService::setupInterface() const
{
    return sc()->copyValueForKeyPathFromDynamicStore(k(keys::SetupServicePrefix) + m_serviceID + QStringLiteral("/Interface"))
        .toMap();
}

std::optional<QVariantMap> QXNetService::copyAllPrefsFromDynamicStore() const
{
    const QVariant v = sc()->copyValueForKeyPathFromDynamicStore(k(keys::SetupServicePrefix) + m_serviceID);
    if (v.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return v.toMap();
}

// Takes the first non-empty text from the service's own name, the interface's name and the
// interface hardware, then falls back to a fixed phrase. An unknown service returns a null string,
// but a known one with no name and no interface throws.
QString QXNetService::copyDescriptionFromDynamicStore() const
{
    const auto all = copyAllPrefsFromDynamicStore();
    if (!all)
        return {};
    const QString name = all->value(k(keys::UserDefinedName)).toString();
    if (!name.isEmpty())
        return name;
    QVariant iface = all->value(k(keys::Interface));
    // The interface may be nested in the service dictionary or stored under a key of its own, so
    // the separate key is tried second.
    if (iface.typeId() != QMetaType::QVariantMap)
        iface = sc()->copyValueForKeyPathFromDynamicStore(k(keys::SetupServicePrefix) + m_serviceID + QStringLiteral("/Interface"));
    if (iface.typeId() != QMetaType::QVariantMap)
        QX_THROW("Error get interface preferences\n");
    const QVariantMap i = iface.toMap();
    for (const char* key : {keys::UserDefinedName, keys::InterfaceHardware}) {
        const QString v = i.value(k(key)).toString();
        if (!v.isEmpty())
            return v;
    }
    return QStringLiteral("No description");
}

// An in-memory service gives a null string without touching the live store. Otherwise a missing
// interface throws, and an interface with no subtype reports its type.
QString QXNetService::copyInterfaceSubTypeFromDynamicStore() const
{
    if (m_local)
        return {};
    const QVariant iface =
        sc()->copyValueForKeyPathFromDynamicStore(k(keys::SetupServicePrefix) + m_serviceID + QStringLiteral("/Interface"));
    if (iface.typeId() != QMetaType::QVariantMap)
        QX_THROW("Error get interface preferences\n");
    const QVariantMap i = iface.toMap();
    const QString sub = i.value(k(keys::InterfaceSubType)).toString();
    return sub.isEmpty() ? i.value(k(keys::InterfaceType)).toString() : sub;
}

int QXNetService::getInterfaceTypeFromDynamicStore() const
{
    return convertInterfaceTypeString(setupInterface().value(k(keys::InterfaceType)).toString());
}

// For PPP the interface name comes from the service's state entry. If that has none the result is
// empty, with no fallback to the configured device name.
QString QXNetService::copyInterfaceNameFromDynamicStore() const
{
    if (getInterfaceTypeFromDynamicStore() == QXNetServiceInterfacePPP) {
        const QVariant ppp = sc()->copyValueForKeyPathFromDynamicStore(k(keys::StateServicePrefix) + m_serviceID + QStringLiteral("/PPP"));
        const QString name = ppp.toMap().value(k(keys::InterfaceName)).toString();
        return name.isEmpty() ? QString() : name;
    }
    return copyDeviceNameFromDynamicStore();
}

// nullopt means that no address list is present; a list that exists but is empty comes back as an
// empty list.
std::optional<QStringList> QXNetService::copyDNSAddrsFromDynamicStore() const
{
    const QVariant dns = sc()->copyValueForKeyPathFromDynamicStore(k(keys::StateServicePrefix) + m_serviceID + QStringLiteral("/DNS"));
    const QVariant list = dns.toMap().value(k(keys::ServerAddresses));
    if (!list.isValid())
        return std::nullopt;
    return list.toStringList();
}

// Changes the live state and leaves the preferences alone. The dictionary passed holds just the
// addresses, with no merge of existing DNS keys here.
bool QXNetService::setDNSAddrsInDynamicStore(const QStringList& addresses)
{
    return sc()->setValueForKeyPathInDynamicStore(k(keys::StateServicePrefix) + m_serviceID + QStringLiteral("/DNS"),
                                                  QVariantMap{{k(keys::ServerAddresses), QVariant(addresses).toList()}});
}

// Case is ignored, and an unrecognised type maps to QXNetServiceInterfaceUnknown without throwing.
int QXNetService::convertInterfaceTypeString(const QString& type)
{
    if (type.compare(k(keys::TypePPP), Qt::CaseInsensitive) == 0)
        return QXNetServiceInterfacePPP;
    if (type.compare(k(keys::TypeEthernet), Qt::CaseInsensitive) == 0)
        return QXNetServiceInterfaceEthernet;
    if (type.compare(k(keys::TypeFireWire), Qt::CaseInsensitive) == 0)
        return QXNetServiceInterfaceFireWire;
    return QXNetServiceInterfaceUnknown;
}
