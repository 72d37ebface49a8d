// Unmounts the driver disk volume of identified modems whose database entry asks for it.
#pragma once

#include "QXDeviceNotificationReceiver.h"
#include "QXSystemHelper.h"

#include <vector>

class QXDriverDiskEjector : public QXDeviceNotificationReceiver {
public:
    QXDriverDiskEjector(QXDeviceNotificationCenter& center, QXCommandRunner& runner = QXCommandRunner::system());

    void unmountDriverVolumeForIODevice(const QXIODevicePtr& device);

protected:
    void handleDevice(const QXIODevicePtr& device) override;
    void timeoutHandlingDevice(const QXIODevicePtr& device) override;

private:
    QXCommandRunner& m_runner;
    std::vector<std::unique_ptr<corvilo::Timer>> m_delays;
};
