// Records what the device monitor tells its delegate.
#pragma once

#include "QXDeviceMonitor.h"

#include <QStringList>

struct Recorder : QXDeviceEventCallbacks {
    void noteDeviceIdentificationStarted() override { events << "started"; }
    void noteStartedIdentifyingDevice(const QXUSBDevicePtr& d) override
    {
        events << QStringLiteral("identifying %1").arg(d->productName());
    }
    void noteDeviceBecameAvailable(const QXUSBDevicePtr& d) override
    {
        events << QStringLiteral("available %1").arg(d->tessaroID());
        available << d;
    }
    void noteCouldNotIdentifyDevice(const QXUSBDevicePtr& d) override
    {
        events << QStringLiteral("refused %1").arg(d->tessaroID());
        refused << d;
    }
    void noteDeviceBecameMissing(const QXUSBDevicePtr& d) override
    {
        events << QStringLiteral("missing %1 %2").arg(d->tessaroID()).arg(d->isAvailable() ? "up" : "down");
        missing << d;
    }
    void noteDeviceIdentificationStopped() override { events << "stopped"; }

    QStringList events;
    QList<QXUSBDevicePtr> available, refused, missing;
};

// The capabilities of a device's serial ports, "name: cap cap" each, sorted capability names.
inline QStringList portSummary(const QXDevice& d)
{
    QStringList out;
    for (const auto& p : d.serialPorts()) {
        QStringList caps(p->capabilities().begin(), p->capabilities().end());
        caps.removeAll(qxif::IsSerial);
        caps.sort();
        out << static_cast<const QXSerialInterface&>(*p).name() + ": " + caps.join(' ');
    }
    return out;
}

// A two-port stick whose first port never answers and whose second identifies as a Huawei E220.
inline const char* kSecondPortAnswersScenario = R"({
  "name": "second port answers",
  "identity": {"manufacturer": "huawei", "model": "E220"},
  "ports": [{"name": "diag", "role": "at"}, {"name": "modem", "role": "at"}],
  "faults": [{"match": ".*", "kind": "silence", "port": "diag"}]
})";
