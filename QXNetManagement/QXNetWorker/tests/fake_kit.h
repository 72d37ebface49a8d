// A GSM device kit that only reports a fixed list of attached devices.
#pragma once

#include "testsupport/null_gsm_kit.h"

#include <QList>
#include <QVariantList>

// A kit that reports a fixed list of attached devices (each a list of callback values).
class FakeKit : public testsupport::NullGsmKit {
public:
    QList<QVariantList> devices;

    int devicesIteration(qxgsm::QXGsmDeviceCallback callback, void* context) override
    {
        for (const QVariantList& values : devices)
            callback(context, values);
        return static_cast<int>(devices.size());
    }

};
