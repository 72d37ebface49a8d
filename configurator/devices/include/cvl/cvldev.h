// The device table of a device object: every device key with its number, and the number of the
// device that the object currently stands for.
#pragma once

#include "cvl/deviceids.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <concepts>
#include <cstdint>

namespace cvl {

// A device key named in code, checked while compiling: `cvlDev->Value("DEVICE_UNKNOWN")`.
class DeviceKey {
public:
    consteval DeviceKey(const char* key)  // NOLINT(google-explicit-constructor): keys are written as literals
        : m_index(resolve(key))
    {
    }
    // Index in kDeviceIds; -1 for the key that keeps the current number.
    constexpr int index() const { return m_index; }

private:
    static consteval int resolve(std::string_view key)
    {
        if (sameDeviceKey(key, kKeepDeviceIdKey))
            return -1;
        const int i = deviceIdIndex(key);
        if (i < 0)
            throw "unknown device key";
        return i;
    }
    int m_index;
};

class CVLDev {
public:
    // Holds every entry of kDeviceIds, in its order; DeviceId starts at 0.
    CVLDev() = default;

    // The number of a key named in code.
    std::int32_t Value(DeviceKey key) const
    {
        return key.index() < 0 ? DeviceId : kDeviceIds[static_cast<std::size_t>(key.index())].number;
    }
    // The number of a key read at run time (letter case ignored); throws KeyNotFoundException when
    // the table does not hold it. The no-signal-query key gives the current number.
    template <typename S>
        requires std::same_as<S, QString>
    std::int32_t Value(const S& key) const
    {
        return valueOf(key);
    }
    bool HasKey(const QString& key) const;
    int Count() const { return static_cast<int>(kDeviceIds.size()); }
    QStringList Keys() const;
    QList<std::int32_t> Values() const;

    // The number of the current device.
    std::int32_t DeviceId = 0;

private:
    std::int32_t valueOf(const QString& key) const;
};

}  // namespace cvl
