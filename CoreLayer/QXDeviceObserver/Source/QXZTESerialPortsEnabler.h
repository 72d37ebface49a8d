// Switches two ZTE modems out of their CD mode (they show only a CD volume) by unmounting and
// ejecting that volume.
#pragma once

#include "QXDeviceNotificationReceiver.h"
#include "QXSystemHelper.h"

class QXZTESerialPortsEnabler : public QXDeviceNotificationReceiver {
public:
    QXZTESerialPortsEnabler(QXDeviceNotificationCenter& center, QXCommandRunner& runner = QXCommandRunner::system());

    void startEnableSerialPortsForZTEDevices();
    static bool isVolumeMounted(const QString& bsdName) { return !volumeNameForBSD(bsdName).isEmpty(); }

protected:
    void handleDevice(const QXIODevicePtr& device) override;

private:
    QXCommandRunner& m_runner;
};
