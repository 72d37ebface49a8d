// The built-in USB (and PC-card, PCI) id table: which devices are watched, and where the ids
// alone decide it, which device-model number a device has.
#pragma once

#include <cstdint>
#include <span>

struct DevPropertyMatch {
    // > 0: the model; 0: identify by AT commands; -1: known but not supported (refused).
    std::int32_t tessaroID;
    std::uint32_t vendorID;
    std::uint32_t productID;
    std::uint32_t reserved;
    const char* description;
    // "IOUSBDevice", "IOPCCard16Device" or "IOPCIDevice".
    const char* ioService;
};

inline constexpr std::uint32_t kDevicesInfoEnd = 0xFFFFFFFFu;

// 82 rows and the end row (product id 0xFFFFFFFF). Readers stop at the end row.
extern "C" const DevPropertyMatch devicesInfo[];

// The rows before the end row of a table that ends with one.
std::span<const DevPropertyMatch> devicesInfoRows(const DevPropertyMatch* table = devicesInfo);

// The first row with these ids, or nullptr.
const DevPropertyMatch* devicesInfoRowFor(std::span<const DevPropertyMatch> rows, std::uint32_t vendorID,
                                          std::uint32_t productID);
