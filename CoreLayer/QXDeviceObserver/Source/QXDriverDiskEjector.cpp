/*
 * Handles a device once it has both a driver volume and a serial port or network interface:
 * handleDevice() re-reads its facts, starts a delay timer and calls removeDevice(), and the timer
 * then has the command runner unmount the volume.
 */
#include "QXDriverDiskEjector.h"

#include "DeviceRecognitionLog.h"

#include <cstdio>

QXDriverDiskEjector::QXDriverDiskEjector(QXDeviceNotificationCenter& center, QXCommandRunner& runner)
    : QXDeviceNotificationReceiver(center), m_runner(runner)
{
}

void QXDriverDiskEjector::handleDevice(const QXIODevicePtr& device)
{
    device->updateFromIORegistry();
    if (device->isMissingSerialAndEthernetInterfaces() || !device->hasDriverVolume())
        return;
    // Unmount a second later; drop the timers that have fired.
    std::erase_if(m_delays, [](const auto& t) { return !t->isActive(); });
    auto timer = clock().createTimer();
    // The lambda holds a shared pointer, so the snapshot stays alive after removeDevice() until
    // the timer is dropped.
    timer->setCallback([this, device] { unmountDriverVolumeForIODevice(device); });
    timer->start(corvilo::Millis(1000), false);
    // m_delays owns the timer; without this the local pointer would destroy it on return, before
    // it fires.
    m_delays.push_back(std::move(timer));
    removeDevice(device);
}

void QXDriverDiskEjector::unmountDriverVolumeForIODevice(const QXIODevicePtr& device)
{
    const QByteArray name = device->driverDiskName().toUtf8();
    std::printf("Now removing driver volume '%s'\n", name.constData());
    std::fflush(stdout);
    for (const QStringList& cmd : QXSystemHelper::unmountDiskCommands(device->driverDiskName(), false))
        m_runner.start(cmd.first(), cmd.mid(1));
}

void QXDriverDiskEjector::timeoutHandlingDevice(const QXIODevicePtr& device)
{
    qxRecognitionLog(QStringLiteral("Timeout ejecting driver discs for device: %1").arg(device->description()));
}
