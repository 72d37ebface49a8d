// Collects snapshots of newly added devices and examines each pending one once a second until a
// subclass has handled it, the device has gone, or the handling time-out has passed.
#pragma once

#include "QXDeviceNotificationCenter.h"

#include <corvilo/clock.h>

#include <memory>

class QXDeviceNotificationReceiver {
public:
    explicit QXDeviceNotificationReceiver(QXDeviceNotificationCenter& center);
    virtual ~QXDeviceNotificationReceiver();
    QXDeviceNotificationReceiver(const QXDeviceNotificationReceiver&) = delete;
    QXDeviceNotificationReceiver& operator=(const QXDeviceNotificationReceiver&) = delete;

    void setDeviceHandlingTimeout(double seconds) { m_handlingTimeout = seconds; }
    double deviceHandlingTimeout() const { return m_handlingTimeout; }

    static QVariantMap ioRegistryMatchingDictForVendorID(int vendorID, int productID,
                                                         const QString& ioService = QStringLiteral("IOUSBDevice"));
    void listenForNotificationsForMatchingDictionary(const QVariantMap& dict);
    void listenForNotificationsForVendorID(int vendorID, int productID,
                                           const QString& ioService = QStringLiteral("IOUSBDevice"));

    virtual void devicesAdded(const QXIODeviceList& devices);
    virtual void devicesRemoved(const QXIODeviceList& devices);
    void addDevice(const QXIODevicePtr& device);
    void removeDevice(const QXIODevicePtr& device);
    bool hasHandledAllDevices() const { return m_addedIODevices.isEmpty(); }
    const QXIODeviceList& pendingDevices() const { return m_addedIODevices; }
    bool isExamining() const { return m_ejectionDriver && m_ejectionDriver->isActive(); }

    void scheduleDeviceExamination();
    // One examination pass.
    void handleDeviceTimerCallback();

protected:
    // Decides whether a device is done: removeDevice() when handled, else it is looked at again.
    virtual void handleDevice(const QXIODevicePtr& device);
    virtual void timeoutHandlingDevice(const QXIODevicePtr& device);
    virtual void didStartScheduler() {}
    virtual void didStopScheduler() {}

    QXDeviceNotificationCenter& center() const { return m_center; }
    corvilo::Clock& clock() const { return m_center.clock(); }

private:
    QXDeviceNotificationCenter& m_center;
    QXIODeviceList m_addedIODevices;
    std::unique_ptr<corvilo::Timer> m_ejectionDriver;
    double m_handlingTimeout = 30.0;
    // Cleared when this object goes, so that a registration outliving it calls nothing.
    std::shared_ptr<QXDeviceNotificationReceiver*> m_self;
};
