// The GPS port of the device shown: its serial ports that device detection marked "GPS".
#pragma once

#include "qxgps/QXGpsPortSource.h"

#include <memory>
#include <mutex>

class QXDevice;

class QXDeviceGpsPorts : public QXGpsPortSource {
public:
    // The current device (none when it went away).
    void setDevice(std::shared_ptr<const QXDevice> device);
    QStringList gpsPortNames() const override;

private:
    mutable std::mutex m_mutex;
    QStringList m_names;
};
