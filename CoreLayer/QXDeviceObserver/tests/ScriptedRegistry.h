// A device tree the test writes by hand: devices come, go and grow ports when the test says so.
#pragma once

#include "QXDeviceRegistry.h"

#include <QHash>

class ScriptedRegistry : public QXDeviceRegistry {
public:
    // A USB device at a port ("1-2") with the ids; no ports yet.
    static QXDeviceFacts usb(const QString& location, int vendor, int product, const QString& name = QStringLiteral("Stick"))
    {
        QXDeviceFacts f;
        f.present = true;
        f.syspath = QStringLiteral("/sys/devices/usb1/") + location;
        f.subsystem = QStringLiteral("usb");
        f.sysname = location;
        f.location = location;
        f.name = name;
        f.vendor = QStringLiteral("Maker");
        f.vendorID = vendor;
        f.productID = product;
        return f;
    }
    // Adds tty ports (name, USB interface number) in order.
    static void addPorts(QXDeviceFacts& f, const QList<QPair<QString, int>>& ports)
    {
        for (const auto& [name, itf] : ports) {
            f.ports.append(name);
            f.portPaths.append(QStringLiteral("/dev/") + name);
            f.portInterfaces.append(itf);
        }
    }

    void plug(const QXDeviceFacts& f)
    {
        m_devices.insert(f.syspath, f);
        if (m_callback)
            m_callback(QStringLiteral("add"), f.syspath);
    }
    void unplug(const QString& syspath)
    {
        m_devices.remove(syspath);
        if (m_callback)
            m_callback(QStringLiteral("remove"), syspath);
    }
    // Changes a device in place (ports appearing later), without an event.
    void update(const QXDeviceFacts& f) { m_devices.insert(f.syspath, f); }

    QStringList presentDevices() override { return m_devices.keys(); }
    QStringList presentDevicesOf(const QString& subsystem) override
    {
        listed.append(subsystem);
        QStringList out;
        for (const QXDeviceFacts& f : std::as_const(m_devices)) {
            if (f.subsystem == subsystem)
                out.append(f.syspath);
        }
        return out;
    }
    QXDeviceFacts readFacts(const QString& syspath, bool = true) override
    {
        ++reads;
        QXDeviceFacts f = m_devices.value(syspath);
        f.syspath = syspath;
        return f;
    }
    void watch(std::function<void(const QString&, const QString&)> callback) override { m_callback = std::move(callback); }
    QVariantMap dump(const QString& syspath) override { return {{QStringLiteral("syspath"), syspath}}; }

    int reads = 0;
    QStringList listed;  // the subsystems listed, in order

private:
    QHash<QString, QXDeviceFacts> m_devices;
    std::function<void(const QString&, const QString&)> m_callback;
};
