/*
 * Listens for two product ids of vendor 0x19D2 and, when such a device arrives with its driver
 * volume mounted, runs the unmount commands, then the eject command, and drops the device.
 */
#include "QXZTESerialPortsEnabler.h"

#include "DeviceRecognitionLog.h"

QXZTESerialPortsEnabler::QXZTESerialPortsEnabler(QXDeviceNotificationCenter& center, QXCommandRunner& runner)
    : QXDeviceNotificationReceiver(center), m_runner(runner)
{
}

void QXZTESerialPortsEnabler::startEnableSerialPortsForZTEDevices()
{
    listenForNotificationsForVendorID(0x19D2, 0x0040);
    listenForNotificationsForVendorID(0x19D2, 0x2000);
}

void QXZTESerialPortsEnabler::handleDevice(const QXIODevicePtr& device)
{
    // Refreshes the device first, because the tests below rely on its driver volume and disk name.
    device->updateFromIORegistry();
    if (!device->hasDriverVolume() || !isVolumeMounted(device->driverDiskName()))
        return;
    qxRecognitionLog(QStringLiteral("Enabling SerialPorts for device: %1").arg(device->description()));
    for (const QStringList& cmd : QXSystemHelper::unmountDiskCommands(device->driverDiskName(), true))
        m_runner.start(cmd.first(), cmd.mid(1));
    const QStringList eject = QXSystemHelper::ejectDiskCommand(device->driverDiskName());
    m_runner.start(eject.first(), eject.mid(1));
    removeDevice(device);
}
