/*
 * Keeps a list of added devices and runs an examination pass over it on a repeating timer.
 * Arrivals from the center, or addDevice, append to the list and start the timer if it is idle.
 * Each pass gives pending devices to handleDevice; a device leaves the list when a subclass
 * removes it, when it is unplugged or when it times out. A pass that finds the list empty stops
 * the timer, and the next arrival starts it again.
 */
#include "QXDeviceNotificationReceiver.h"

#include "DeviceRecognitionLog.h"

#include <corvilo/error.h>

#include <exception>

QXDeviceNotificationReceiver::QXDeviceNotificationReceiver(QXDeviceNotificationCenter& center)
    : m_center(center), m_self(std::make_shared<QXDeviceNotificationReceiver*>(this))
{
}

QXDeviceNotificationReceiver::~QXDeviceNotificationReceiver()
{
    *m_self = nullptr;
}

QVariantMap QXDeviceNotificationReceiver::ioRegistryMatchingDictForVendorID(int vendorID, int productID,
                                                                            const QString& ioService)
{
    return {{QStringLiteral("IOProviderClass"), ioService},
            {QStringLiteral("idVendor"), vendorID},
            {QStringLiteral("idProduct"), productID}};
}

void QXDeviceNotificationReceiver::listenForNotificationsForMatchingDictionary(const QVariantMap& dict)
{
    // The center keeps these lambdas for its whole life, so they hold a weak reference. Both
    // registrations below call the virtual methods at once, before this method returns.
    std::weak_ptr<QXDeviceNotificationReceiver*> self = m_self;
    m_center.addObserver(
        [self](const QXIODeviceList& devices) {
            if (auto p = self.lock(); p && *p)
                (*p)->devicesAdded(devices);
        },
        QStringLiteral("DeviceAdded"), dict);
    m_center.addObserver(
        [self](const QXIODeviceList& devices) {
            if (auto p = self.lock(); p && *p)
                (*p)->devicesRemoved(devices);
        },
        QStringLiteral("DeviceRemoved"), dict);
}

void QXDeviceNotificationReceiver::listenForNotificationsForVendorID(int vendorID, int productID,
                                                                     const QString& ioService)
{
    listenForNotificationsForMatchingDictionary(ioRegistryMatchingDictForVendorID(vendorID, productID, ioService));
}

void QXDeviceNotificationReceiver::devicesAdded(const QXIODeviceList& devices)
{
    m_addedIODevices.append(devices);
    scheduleDeviceExamination();
}

void QXDeviceNotificationReceiver::devicesRemoved(const QXIODeviceList& devices)
{
    for (const auto& d : devices)
        removeDevice(d);
}

void QXDeviceNotificationReceiver::addDevice(const QXIODevicePtr& device)
{
    m_addedIODevices.append(device);
    scheduleDeviceExamination();
}

void QXDeviceNotificationReceiver::removeDevice(const QXIODevicePtr& device)
{
    // Compared with isEqual, not by pointer, because a removal brings a new snapshot object of the
    // same device. Equal entries added more than once go together.
    m_addedIODevices.removeIf([&](const QXIODevicePtr& d) { return d->isEqual(*device); });
}

void QXDeviceNotificationReceiver::scheduleDeviceExamination()
{
    // A running timer is left alone, so a stream of arrivals cannot keep pushing the next pass
    // back.
    if (isExamining())
        return;
    if (!m_ejectionDriver) {
        m_ejectionDriver = clock().createTimer();
        m_ejectionDriver->setCallback([this] { handleDeviceTimerCallback(); });
    }
    m_ejectionDriver->start(corvilo::Millis(1000), true);
    didStartScheduler();
}

void QXDeviceNotificationReceiver::handleDeviceTimerCallback()
{
    if (m_addedIODevices.isEmpty()) {
        if (m_ejectionDriver)
            m_ejectionDriver->stop();
        didStopScheduler();
        return;
    }
    // A copy, because handleDevice may call removeDevice and change the list during the loop.
    const QXIODeviceList snapshot = m_addedIODevices;
    for (const QXIODevicePtr& device : snapshot) {
        // With the default of 30 s, a device aged 30.0 is still examined and one aged 30.5 times
        // out. timeoutHandlingDevice runs while the device is still pending, and the pass ends
        // there, so the remaining devices wait for the next tick.
        if (device->timeIntervalSinceItWasAdded() > m_handlingTimeout) {
            timeoutHandlingDevice(device);
            removeDevice(device);
            return;
        }
        // A failure of one device must not end the examination of the others (or the process).
        try {
            handleDevice(device);
        } catch (const std::exception& e) {
            qxRecognitionLog(QStringLiteral("ERROR: examining device failed: %1").arg(QString::fromUtf8(e.what())));
        }
    }
}

void QXDeviceNotificationReceiver::handleDevice(const QXIODevicePtr&)
{
    QX_THROW("Need to overwrite handleDevice: to actually do something");
}

void QXDeviceNotificationReceiver::timeoutHandlingDevice(const QXIODevicePtr& device)
{
    qxRecognitionLog(QStringLiteral("Timeout handling device: %1").arg(device->description()));
}
