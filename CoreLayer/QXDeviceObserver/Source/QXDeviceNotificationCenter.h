// Turns device arrivals and removals of the device tree into calls on observers, each call with a
// list of snapshots. Registrations last for the life of the center.
#pragma once

#include "QXIODevice.h"

#include <QHash>
#include <QSet>
#include <QVariant>

#include <functional>
#include <memory>

class QXDeviceNotificationCenter {
public:
    using Observer = std::function<void(const QXIODeviceList&)>;

    QXDeviceNotificationCenter(std::shared_ptr<QXDeviceRegistry> registry, corvilo::Clock& clock);
    // The process-wide center over this machine's udev (made on first use, on the calling thread).
    static QXDeviceNotificationCenter& defaultDeviceNotificationCenter();

    // name: "DeviceAdded" or "DeviceRemoved". matchInfo: a text (matches a device by its product
    // name or its kernel name) or a dictionary with "IOProviderClass" (the id table's class name),
    // "idVendor" and "idProduct" (each optional). Delivers the devices that match now at once
    // (none for "DeviceRemoved"). Throws on bad match info or name.
    void addObserver(Observer observer, const QString& name, const QVariant& matchInfo);
    // Registrations last as long as the center.
    void removeObserver(const QString&, const QVariant&) {}

    static QString registrationKey(const QString& name, const QVariant& matchInfo);

    std::shared_ptr<QXDeviceRegistry> registry() const { return m_registry; }
    corvilo::Clock& clock() const { return m_clock; }

private:
    struct Registration {
        QString key;
        QString name;
        QVariant match;
    };
    static bool matches(const QVariant& match, const QXDeviceFacts& facts);
    void startWatching();
    void listPresent(const QVariant& match);
    void onEvent(const QString& action, const QString& syspath);
    void sendDeviceNotification(const QString& key, const QXIODeviceList& devices);

    std::shared_ptr<QXDeviceRegistry> m_registry;
    corvilo::Clock& m_clock;
    bool m_watching = false;
    QHash<QString, Observer> m_notificationsDict;
    QList<Registration> m_registrations;
    QHash<QString, QXDeviceFacts> m_present;   // what is plugged in, by syspath
    QSet<QString> m_listed;                    // subsystems whose present devices are in m_present
};
