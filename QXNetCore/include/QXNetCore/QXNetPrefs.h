// The registry of the system's network services: a map from service id to QXNetService,
// rebuilt from the applied service order with every service bound to the live interface that
// carries it. It finds the service of a modem device, builds unsaved services for devices and,
// on a connect, makes sure a stored, active service exists for the device.
#pragma once

#include "QXNetCore/QXIfsNetContainer.h"
#include "QXNetCore/QXIterator.h"
#include "QXNetCore/QXNetService.h"
#include "QXNetCore/QXServiceFinder.h"

#include <QString>

#include <map>
#include <memory>
#include <string>

class QXNetPrefs {
public:
    using ServiceMap = std::map<std::string, std::unique_ptr<QXNetService>>;

    // The Interface user-defined name of services made by the provider path.
    static constexpr char kSignature[] = "Powered by corvilo";

    // Configures a new unsaved service for addActiveServiceForDeviceUsingConfProvider.
    class QXSCServiceConfiguratorAbstract {
    public:
        virtual ~QXSCServiceConfiguratorAbstract() = default;
        // True when it configured the service.
        virtual bool configure(QXNetService& service) = 0;
    };

    // The registry, built on first use (interface list, empty map, live store session).
    static QXNetPrefs* getInstance();
    static QXNetPrefs* getInstanceRef();
    static void releaseInstance();
    virtual ~QXNetPrefs();
    QXNetPrefs(const QXNetPrefs&) = delete;
    QXNetPrefs& operator=(const QXNetPrefs&) = delete;

    // Lookups; none for unknown ids or devices.
    QXNetService* operator[](const QString& serviceID);
    QXNetService* operator()(const QString& deviceName);
    QXNetService* findService(QXServiceFinderAbstract& finder);
    QXNetService* findServiceByDeviceName(const QString& deviceName);
    QXNetService* findServiceByDeviceNameAndUsrDefName(const QString& deviceName, const QString& userDefinedName);
    QXNetService* findServiceBySignature();
    // A new iterator over the services in id order, owned by the registry until the next call
    // or rebuild.
    QXIterator<ServiceMap>* iterator();
    int getServiceCount() const { return static_cast<int>(m_services.size()); }

    // Rebuilds the map from the applied service order; services that stay keep their objects
    // and flags. False (and a report on standard output) on failure, the old map kept.
    bool updateServices();
    void clear();

    // /dev/<name> (under the path helper's root) is a character device. Names that are not
    // plain device names are refused.
    static bool isSerialDeviceExists(const QString& deviceName);
    // 3 serial modem, 1 Ethernet-like interface, 2 FireWire, 0 unknown.
    int defineServiceInterfaceTypeForDevice(const QString& deviceName);
    // A new unsaved service of the device's type with its device name (the caller owns it).
    // Throws "Error create new service. Unsupported interface type" for unknown devices.
    std::unique_ptr<QXNetService> createServiceForDevice(const QString& deviceName);
    // Publishes an unsaved service first in the current set's order and links it into the
    // set, within the caller's open session; the registry owns it from then on.
    QXNetService* scAddService(std::unique_ptr<QXNetService> service);
    // The id of a stored, active service for the device: found (and activated when inactive)
    // or created; a null string on failure (reported on standard output). The preferences lock
    // is released on every path.
    QString addActiveServiceForDevice(const QString& deviceName, const QString& userDefinedName);
    QString addActiveServiceForDeviceUsingConfProvider(const QString& deviceName, QXSCServiceConfiguratorAbstract* provider);

    // The live interfaces the services are bound to.
    QXIfsNetContainer* getIfsContainer() { return m_interfaces.get(); }

private:
    QXNetPrefs();

    std::unique_ptr<QXIfsNetContainer> m_interfaces;
    ServiceMap m_services;
    std::unique_ptr<QXIterator<ServiceMap>> m_iterator;
};
