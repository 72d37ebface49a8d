/*
 * Keeps a registry of network services by id, each tied to the interface it runs on, and adds or
 * activates services in the preferences. updateServices() must run first: it rebuilds the
 * interface list, follows the live store's service order and links the two. Lookups then walk the
 * map with finder objects. The two addActive methods hold one preferences session from the lookup
 * to the commit, and turn a corvilo::QXException into a printed report and a null id. Services
 * point at interfaces owned by m_interfaces, so those pointers are dropped before the list is
 * rebuilt.
 */
#include "QXNetCore/QXNetPrefs.h"

#include "QXNetCore/QXPPPIfNet.h"
#include "QXNetCore/QXPrefsSession.h"
#include "QXNetCore/QXSystemConfiguration.h"

#include "corvilo/error.h"
#include "corvilo/sysconfig/devices.h"

#include <cstdio>
#include <set>

namespace {

QXNetPrefs* g_registry = nullptr;

std::string key(const QString& id)
{
    return id.toUtf8().toStdString();
}

QXSystemConfiguration* sc()
{
    return QXSystemConfiguration::getInstance();
}

void reportConfigureError(const char* file, int line, const corvilo::QXException& e)
{
    std::printf("In %s. line = %d. Fatal error: Configure service error: %s. SCError: %s\n", file, line, e.what(),
                sc()->lastErrorString().toLocal8Bit().constData());
    std::fflush(stdout);
}

}  // namespace

QXNetPrefs::QXNetPrefs() : m_interfaces(std::make_unique<QXIfsNetContainer>())
{
    // Connects the live store before updateServices() reads it. If this throws, g_registry stays
    // null and the next getInstance() tries again.
    sc()->scConnectToDynamicStore();
}

QXNetPrefs::~QXNetPrefs()
{
    m_iterator.reset();
    // Services first: they point at interfaces of the list.
    clear();
    m_interfaces.reset();
}

QXNetPrefs* QXNetPrefs::getInstance()
{
    if (!g_registry)
        g_registry = new QXNetPrefs();
    return g_registry;
}

QXNetPrefs* QXNetPrefs::getInstanceRef()
{
    return getInstance();
}

void QXNetPrefs::releaseInstance()
{
    // Pointers obtained from getInstance(), and those to its services, end here; a later
    // getInstance() builds an empty registry.
    delete g_registry;
    g_registry = nullptr;
}

QXNetService* QXNetPrefs::operator[](const QString& serviceID)
{
    if (serviceID.isEmpty())
        return nullptr;
    auto it = m_services.find(key(serviceID));
    return it == m_services.end() ? nullptr : it->second.get();
}

QXNetService* QXNetPrefs::operator()(const QString& deviceName)
{
    return findServiceByDeviceName(deviceName);
}

QXNetService* QXNetPrefs::findService(QXServiceFinderAbstract& finder)
{
    // Goes in the map's order, not the user's service order, and the first match wins.
    for (auto& [id, service] : m_services) {
        if (finder.compare(*service))
            return service.get();
    }
    return nullptr;
}

QXNetService* QXNetPrefs::findServiceByDeviceName(const QString& deviceName)
{
    // A null device name is none to QXCFType, so it matches a service whose getDeviceName() is
    // null.
    QXServiceFinder<> finder(QXCFType(deviceName), &QXNetService::getDeviceName);
    return findService(finder);
}

QXNetService* QXNetPrefs::findServiceByDeviceNameAndUsrDefName(const QString& deviceName, const QString& userDefinedName)
{
    QXServiceMultiFinder<> finder(QXServiceFinder<>(QXCFType(deviceName), &QXNetService::getDeviceName),
                                  QXServiceFinder<>(QXCFType(userDefinedName), &QXNetService::getUserDefinedName));
    return findService(finder);
}

QXNetService* QXNetPrefs::findServiceBySignature()
{
    QXServiceFinder<> finder(QXCFType(QString::fromLatin1(kSignature)), &QXNetService::getInterfaceUserDefinedName);
    return findService(finder);
}

QXIterator<QXNetPrefs::ServiceMap>* QXNetPrefs::iterator()
{
    m_iterator = std::make_unique<QXIterator<ServiceMap>>(m_services);
    return m_iterator.get();
}

void QXNetPrefs::clear()
{
    m_iterator.reset();
    m_services.clear();
}

bool QXNetPrefs::updateServices()
{
    // Every interface object goes with the list refresh: no service may keep pointing at one.
    for (auto& [id, service] : m_services)
        service->setNetInterface(nullptr);
    m_iterator.reset();
    // The new map is built aside, so m_services is replaced only when the whole order has been
    // processed.
    ServiceMap fresh;
    std::set<std::string> taken;
    try {
        m_interfaces->updateNetworkIfs();
        const QStringList order = sc()->copyServicesOrderFromDynamicStore();
        for (const QString& id : order) {
            if (id.isEmpty())
                continue;
            const std::string k = key(id);
            // An id listed twice counts once, at its first place.
            if (fresh.count(k))
                continue;
            std::unique_ptr<QXNetService> service;
            auto old = m_services.find(k);
            // A known service keeps its object, so pointers to it stay valid across updates; its
            // id is noted so that a failure can put it back.
            if (old != m_services.end()) {
                service = std::move(old->second);
                m_services.erase(old);
                taken.insert(k);
            } else {
                service = std::make_unique<QXNetService>(id);
            }
            QXNetService* s = fresh.emplace(k, std::move(service)).first->second.get();
            // A service without an interface name, or whose interface is not in the list, keeps a
            // null interface.
            const QString ifName = s->copyInterfaceNameFromDynamicStore();
            if (QXIfNet* interface = (*m_interfaces)[ifName]) {
                s->setNetInterface(interface);
                if (interface->isPPPIf()) {
                    // isPPPIf() of a plain QXIfNet goes by its flags and can be true as well,
                    // hence the cast.
                    if (auto* ppp = dynamic_cast<QXPPPIfNet*>(interface)) {
                        // The PPP interface needs the device name and service id to identify its
                        // link; getLinkID() can look it up by that id.
                        ppp->setPPPDeviceName(s->copyDeviceNameFromDynamicStore().toUtf8().constData());
                        ppp->setServiceID(id);
                    }
                }
            }
        }
    } catch (const corvilo::QXException& e) {
        std::printf("Fatal error: Build services map error: %s. SCError: %s\n", e.what(),
                    sc()->lastErrorString().toLocal8Bit().constData());
        std::fflush(stdout);
        // The services taken out of the old map go back to it.
        for (const std::string& k : taken)
            m_services[k] = std::move(fresh[k]);
        // Services created in this run are dropped with the new map. Old ones not reached before
        // the failure stay without an interface until a later update succeeds.
        return false;
    }
    // Services no longer in the order are destroyed here, so pointers to them must not be kept
    // across an update.
    m_services = std::move(fresh);
    return true;
}

bool QXNetPrefs::isSerialDeviceExists(const QString& deviceName)
{
    return corvilo::sysconfig::isCharacterDevice(deviceName);
}

int QXNetPrefs::defineServiceInterfaceTypeForDevice(const QString& deviceName)
{
    if (!corvilo::sysconfig::isValidDeviceName(deviceName)) {
        QX_REPORT_ERROR("Invalid device name");
        return QXNetServiceInterfaceUnknown;
    }
    // Serial devices are tested first because they need no entry in the interface list; the tests
    // below depend on the list from the last updateServices().
    if (isSerialDeviceExists(deviceName))
        return QXNetServiceInterfacePPP;
    QXIfNet* interface = (*m_interfaces)[deviceName];
    if (!interface)
        return QXNetServiceInterfaceUnknown;
    // Either the link type or the name is enough: "en0" counts as Ethernet whatever its link type.
    if (corvilo::sysconfig::isEthernetLike(interface->getLinkType()) || deviceName.startsWith(QLatin1String("en")))
        return QXNetServiceInterfaceEthernet;
    if (corvilo::sysconfig::isFireWire(interface->getLinkType()) || deviceName.startsWith(QLatin1String("fw")))
        return QXNetServiceInterfaceFireWire;
    std::fprintf(stderr, "Warning. Unknown unterface type. In %s, line %d.\n", __FILE__, __LINE__);
    return QXNetServiceInterfaceUnknown;
}

std::unique_ptr<QXNetService> QXNetPrefs::createServiceForDevice(const QString& deviceName)
{
    // An unknown type does not stop the creation; the service is then made with
    // QXNetServiceInterfaceUnknown.
    auto service = std::make_unique<QXNetService>(
        static_cast<QXNetServiceInterfaceTypes>(defineServiceInterfaceTypeForDevice(deviceName)));
    service->setDeviceName(deviceName);
    return service;
}

QXNetService* QXNetPrefs::scAddService(std::unique_ptr<QXNetService> service)
{
    if (!service)
        return nullptr;
    // Nests inside a caller's session. Nothing is committed here, so the caller has to call
    // commit() while its own session is open.
    QXPrefsSession session(sc());
    QStringList order = sc()->scCopyServicesOrder();
    // Removing the id first avoids a duplicate: adding B to A, B, C gives B, A, C.
    order.removeAll(service->getUUID());
    order.insert(0, service->getUUID());
    service->scPublish();
    sc()->scAddLinkToService(service->getUUID());
    sc()->scChangeServicesOrder(order);
    // The registry is touched only after the preferences took every step; if one throws, the
    // service is destroyed and the map stays as it was.
    session.close();
    const std::string k = key(service->getUUID());
    auto& slot = m_services[k];
    // Replaces, and destroys, a service already registered under the same id.
    slot = std::move(service);
    return slot.get();
}

QString QXNetPrefs::addActiveServiceForDevice(const QString& deviceName, const QString& userDefinedName)
{
    try {
        // Opened before the lookup, so that the lock covers the decision as well as the change;
        // the session inside scAddService() only deepens it.
        QXPrefsSession session(sc());
        QXNetService* service = findServiceByDeviceName(deviceName);
        if (!service) {
            auto fresh = createServiceForDevice(deviceName);
            fresh->setUserDefinedName(userDefinedName);
            service = scAddService(std::move(fresh));
            sc()->commit();
        } else if (!service->isActive()) {
            if (!service->activate())
                QX_THROW("Activate service failed");
            sc()->commit();
        }
        const QString id = service->getUUID();
        session.close();
        return id;
    } catch (const corvilo::QXException& e) {
        reportConfigureError(__FILE__, __LINE__, e);
        return {};
    }
}

QString QXNetPrefs::addActiveServiceForDeviceUsingConfProvider(const QString& deviceName,
                                                               QXSCServiceConfiguratorAbstract* provider)
{
    try {
        QXPrefsSession session(sc());
        auto fresh = createServiceForDevice(deviceName);
        // A failed configuration only warns; the service is still added or copied with whatever
        // was set.
        if (provider && !provider->configure(*fresh))
            std::fprintf(stderr, "Warning. Connfigure new service failed. In %s, line %d.\n", __FILE__, __LINE__);
        // Set after the provider ran, so the provider cannot replace it; findServiceBySignature()
        // recognises the service by it.
        fresh->setInterfaceUserDefinedName(QString::fromLatin1(kSignature));
        QXNetService* existing = findServiceByDeviceNameAndUsrDefName(fresh->getDeviceName(), fresh->getUserDefinedName());
        // The search goes from the closest match to the loosest: device and name, then the
        // signature, then the device alone. A service made here earlier is thus found even if its
        // device or name has changed.
        if (!existing)
            existing = findServiceBySignature();
        if (!existing)
            existing = findServiceByDeviceName(fresh->getDeviceName());
        QXNetService* service = existing;
        // Assigning into the existing object keeps its place in the map and the pointers to it,
        // and adds no second service.
        if (existing)
            *existing = *fresh;
        else
            service = scAddService(std::move(fresh));
        sc()->commit();
        const QString id = service->getUUID();
        session.close();
        return id;
    } catch (const corvilo::QXException& e) {
        reportConfigureError(__FILE__, __LINE__, e);
        return {};
    }
}
