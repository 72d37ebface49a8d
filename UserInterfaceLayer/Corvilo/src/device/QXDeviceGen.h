// Finds the callout device of a modem in the device registry by its id-table row (vendor and
// product id, registry class name). Kept with its matching rules; nothing calls it yet.
#pragma once

#include "devicesInfo.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>

class QXDeviceRegistry;

namespace cvl {

class QXDeviceGen {
public:
    // match: a row of the built-in id table; registry: the machine's udev registry when none.
    explicit QXDeviceGen(DevPropertyMatch match, std::shared_ptr<QXDeviceRegistry> registry = nullptr);
    virtual ~QXDeviceGen() = default;

    // What a device must show to match: "idVendor"/"idProduct" for a USB device, "IONameMatch"
    // ("pccard<vendor>,<product>" or "pci<vendor>,<product>", lower-case hex) for a PC card or a
    // PCI device; empty for any other class.
    virtual QVariantMap getMatchingDict() const;
    const char* getIOClassname() const { return nullptr; }
    // The first callout device path of a matching device that contains the pattern (any case).
    QString getDeviceBSDPathWithPattern(const QString& pattern) const;
    // With "MODEM", else with "control".
    QString getDeviceBSDPath() const;

    int modelNumber() const { return m_modelNumber; }
    QString description() const { return m_description; }
    QString className() const { return m_className; }

private:
    int m_modelNumber;
    std::uint32_t m_vendorId, m_productId, m_unused;
    QString m_description, m_className;
    std::shared_ptr<QXDeviceRegistry> m_registry;
};

}  // namespace cvl
