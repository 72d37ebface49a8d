/*
 * Holds the names of a device's serial ports that pass the "GPS" filter, guarded by a mutex; a
 * null device clears the list.
 */
#include "qxgps/QXDeviceGpsPorts.h"

#include "QXDevice.h"

void QXDeviceGpsPorts::setDevice(std::shared_ptr<const QXDevice> device)
{
    QStringList names;
    if (device) {
        for (const QXInterfacePtr& port : QXDevice::filterInterfaces(device->serialPorts(), QStringLiteral("GPS")))
            names << port->name();
    }
    std::lock_guard lock(m_mutex);
    m_names = names;
}

QStringList QXDeviceGpsPorts::gpsPortNames() const
{
    std::lock_guard lock(m_mutex);
    return m_names;
}
