/*
 * Holds the table of known modems, cards and phones and finds a row by its vendor and product id.
 * devicesInfoRows() turns the raw array into a span without the closing row, and
 * devicesInfoRowFor() searches such a span, so the closing row is not offered as a device. Row
 * order matters: some id pairs occur more than once and the first one wins. New rows must go
 * before the closing row, since whatever follows it is not counted. Several rows have 0 as their
 * model, so finding a row does not promise a model number.
 */
#include "devicesInfo.h"

#include <cstddef>

// Model, vendor id, product id, unused, description, class.
extern "C" const DevPropertyMatch devicesInfo[] = {
    {5090, 0x1931, 0x000C, 0, "Ardeno Korvane card", "IOPCIDevice"},
    {5059, 0x1199, 0x6812, 0, "Sierra Wireless AC875", "IOUSBDevice"},
    {0, 0x0AF0, 0x5000, 0, "BMC3G PC card", "IOUSBDevice"},
    {0, 0x0AF0, 0x6000, 0, "Ardeno PC card", "IOUSBDevice"},
    {0, 0x0AF0, 0x6100, 0, "Ardeno PC card, lite", "IOUSBDevice"},
    {0, 0x0AF0, 0x6300, 0, "Ardeno quad-band PC card, lite", "IOUSBDevice"},
    {5137, 0x0AF0, 0x6701, 0, "Ardeno ExpressCard, lite (BK 20)", "IOUSBDevice"},
    {0, 0x0AF0, 0x7001, 0, "Ardeno HSUPA ExpressCard", "IOUSBDevice"},
    {0, 0x12D1, 0x1001, 0, "Huawei, second type", "IOUSBDevice"},
    {0, 0x12D1, 0x1003, 0, "Huawei, first type", "IOUSBDevice"},
    {0, 0x1410, 0x1400, 0, "Merlin U740", "IOUSBDevice"},
    {5004, 0x1410, 0x1410, 0, "Merlin U740", "IOUSBDevice"},
    {5022, 0x1410, 0x1430, 0, "Merlin XU870", "IOUSBDevice"},
    {0, 0x1199, 0x6820, 0, "Sierra Wireless AC875", "IOUSBDevice"},
    {0, 0x1199, 0x6802, 0, "Sierra Wireless AC8775", "IOUSBDevice"},
    {0, 0x19D2, 0x0001, 0, "operator data card, ZTE or Sierra Wireless", "IOUSBDevice"},
    {0, 0x0314, 0x0004, 0, "Ardeno Korvane 2G", "IOPCCard16Device"},
    {0, 0x0013, 0x0000, 0, "Ardeno Korvane 2G, BMC version", "IOPCCard16Device"},
    {0, 0x0314, 0x0007, 0, "Ardeno EDGE card", "IOPCCard16Device"},
    {0, 0x0192, 0x0710, 0, "Sierra Wireless A710/750/775", "IOPCCard16Device"},
    {0, 0x00A4, 0x1AAF, 0, "Merlin U530", "IOPCCard16Device"},
    {197, 0x00A4, 0x0276, 0, "Merlin U630 (Brennvik 15)", "IOPCCard16Device"},
    {0, 0x0221, 0x2000, 0, "Halvik PC card, older", "IOPCCard16Device"},
    {0, 0x14E4, 0x4344, 0, "Halvik PC card, PCI", "IOPCIDevice"},
    {0, 0x14E4, 0x4333, 0, "Ardeno EDGE combo card", "IOPCIDevice"},
    {5136, 0x1410, 0x4400, 0, "Novatel HSDPA modem MC950D (BK 12)", "IOUSBDevice"},
    {0, 0x0AF0, 0x7201, 0, "Ardeno Korvane HSUPA USB modem", "IOUSBDevice"},
    {5150, 0x0AF0, 0x7011, 0, "Ardeno HSUPA ExpressCard, second version (BK 19)", "IOUSBDevice"},
    {0, 0x1199, 0x6850, 0, "Sierra Wireless AC881", "IOUSBDevice"},
    {0, 0x1199, 0x6851, 0, "Sierra Wireless AC880", "IOUSBDevice"},
    {0, 0x1199, 0x6852, 0, "Sierra Wireless AC880U", "IOUSBDevice"},
    {0, 0x1199, 0x6853, 0, "Sierra Wireless AC881E", "IOUSBDevice"},
    {0, 0x1199, 0x6855, 0, "Sierra Wireless AC880E", "IOUSBDevice"},
    {0, 0x1199, 0x6856, 0, "Sierra Wireless MC8781", "IOUSBDevice"},
    {5056, 0x0AF0, 0x0BB1, 0, "Ardeno USB modem, first model", "IOUSBDevice"},
    {5149, 0x0AF0, 0x6711, 0, "Ardeno 7.2 ExpressCard (BK 18)", "IOUSBDevice"},
    {5083, 0x0AF0, 0x6600, 0, "Ardeno USB modem, white box (BK 27)", "IOUSBDevice"},
    {5111, 0x0AF0, 0x6901, 0, "Ardeno USB modem, second model (BK 28)", "IOUSBDevice"},
    {5111, 0x0AF0, 0x6911, 0, "Ardeno USB modem, second model", "IOUSBDevice"},
    {5138, 0x0AF0, 0x7251, 0, "Ardeno USB modem, third model", "IOUSBDevice"},
    {5112, 0x0AF0, 0x6971, 0, "Ardeno USB stick of the operator Quenfor", "IOUSBDevice"},
    {5112, 0x0AF0, 0x6961, 0, "the same stick, second product id", "IOUSBDevice"},
    {5106, 0x0FCE, 0xD0B2, 0, "Halvik TR310", "IOUSBDevice"},
    {5110, 0x0FCE, 0xD0CF, 0, "Halvik TR615", "IOUSBDevice"},
    {0, 0x1033, 0x0035, 0, "Halvik TR310 Rx", "IOPCCard16Device"},
    {5119, 0x0FCE, 0xD0EE, 0, "Halvik TR640g or engineering sample", "IOUSBDevice"},
    {5146, 0x0AF0, 0x7401, 0, "Ardeno Korvane HSUPA stick (BK 37)", "IOUSBDevice"},
    {5145, 0x0AF0, 0x7301, 0, "Ardeno ExpressCard (BK 38)", "IOUSBDevice"},
    {5135, 0x1410, 0x1450, 0, "Novatel XU950 ExpressCard (BK 14)", "IOUSBDevice"},
    {5113, 0x0FCE, 0xD0EF, 0, "Halvik TR640g or engineering sample", "IOUSBDevice"},
    {5113, 0x0FCE, 0xD0DF, 0, "Halvik TR640", "IOUSBDevice"},
    {5143, 0x19D2, 0x0055, 0, "Brennvik ZTE USB stick (BK 47)", "IOUSBDevice"},
    {5142, 0x19D2, 0x0052, 0, "Brennvik ZTE USB stick (BK 55)", "IOUSBDevice"},
    {5151, 0x0AF0, 0x7501, 0, "Brennvik Ardeno USB stick, retractable (BK 58)", "IOUSBDevice"},
    {5140, 0x19D2, 0x0022, 0, "Brennvik ZTE EDGE USB stick (BK 44)", "IOUSBDevice"},
    {5156, 0x0AF0, 0xC031, 0, "Ardeno EDGE USB modem", "IOUSBDevice"},
    {15330, 0x0FCE, 0xD0E1, 0, "Halvik TR620", "IOUSBDevice"},
    {15329, 0x0FCE, 0xD103, 0, "Halvik TR620G", "IOUSBDevice"},
    {15336, 0x19D2, 0x0015, 0, "ZTE MF628 HSDPA USB modem", "IOUSBDevice"},
    {15369, 0x0AF0, 0xD033, 0, "Ardeno USB modem, fourth model", "IOUSBDevice"},
    {15093, 0x0421, 0x043A, 0, "Nokia N70", "IOUSBDevice"},
    {15362, 0x12D1, 0x1426, 0, "Brennvik Huawei USB modem (BK 63)", "IOUSBDevice"},
    {15135, 0x0421, 0x0494, 0, "Nokia 6234", "IOUSBDevice"},
    {15234, 0x0421, 0x007B, 0, "Nokia N78", "IOUSBDevice"},
    {15268, 0x0421, 0x0099, 0, "Nokia 6210 Navigator", "IOUSBDevice"},
    {0, 0x0421, 0x00AB, 0, "Nokia 6124C", "IOUSBDevice"},
    {15050, 0x0421, 0x0018, 0, "Nokia 6288", "IOUSBDevice"},
    {15111, 0x0421, 0x0508, 0, "Nokia E65", "IOUSBDevice"},
    {15286, 0x0421, 0x00B0, 0, "Nokia E66", "IOUSBDevice"},
    {15148, 0x0421, 0x002F, 0, "Nokia 6120", "IOUSBDevice"},
    {0, 0x0421, 0x00AB, 0, "Nokia E71", "IOUSBDevice"},
    {0, 0x04E8, 0x6601, 0, "Samsung SGH-U900", "IOUSBDevice"},
    {0, 0x04E8, 0x6601, 0, "Samsung SGH-L810V", "IOUSBDevice"},
    {0, 0x04E8, 0x6601, 0, "Samsung SGH-U700", "IOUSBDevice"},
    {0, 0x1004, 0x6000, 0, "LG KP270", "IOUSBDevice"},
    {0, 0x1004, 0x6000, 0, "LG KC910", "IOUSBDevice"},
    {0, 0x12D1, 0x1009, 0, "Brennvik-branded Huawei phone", "IOUSBDevice"},
    {0, 0x12D1, 0x1009, 0, "Brennvik-branded Huawei phone", "IOUSBDevice"},
    {15366, 0x12D1, 0x100D, 0, "Brennvik-branded Huawei phone", "IOUSBDevice"},
    {0, 0x12D1, 0x1009, 0, "Brennvik-branded Huawei phone", "IOUSBDevice"},
    {15139, 0x0421, 0x0045, 0, "Nokia 6280", "IOUSBDevice"},
    {15115, 0x0421, 0x04F0, 0, "Nokia N95", "IOUSBDevice"},
    {-1, 0xFFFFFFFF, 0xFFFFFFFF, 0, "unused", " end of list"},
};

// The table must not be null and must contain a row whose product id is kDevicesInfoEnd; nothing
// else stops the count, and without that row it would read past the array.
std::span<const DevPropertyMatch> devicesInfoRows(const DevPropertyMatch* table)
{
    std::size_t n = 0;
    // Only the product id marks the end, so no real row may use that value. Two devices followed
    // by the closing row give n = 2, and a table that starts with the closing row gives an empty
    // span.
    while (table[n].productID != kDevicesInfoEnd)
        ++n;
    // The span points into the caller's table and copies nothing, so it is valid only as long as
    // the table is.
    return {table, n};
}

// Searches linearly and returns a pointer into the given rows, or null when no row fits, so
// callers must test the result before using it. The class column is not compared; a caller that
// cares about the bus has to check it in the returned row.
const DevPropertyMatch* devicesInfoRowFor(std::span<const DevPropertyMatch> rows, std::uint32_t vendorID,
                                          std::uint32_t productID)
{
    // Iterating by reference matters: the address returned below must be that of the table's row,
    // not of a loop copy that ends with the iteration.
    for (const DevPropertyMatch& row : rows) {
        // Both ids are needed, as product 0x6000 appears under vendor 0x0AF0 and under 0x1004. For
        // a repeated pair the later rows are never reached: 0x0421 with 0x00AB gives the Nokia
        // 6124C row, not the E71 one.
        if (row.vendorID == vendorID && row.productID == productID)
            return &row;
    }
    // Reached for unknown pairs and for an empty span. Vendor 0x19D2 with product 0x2000 ends
    // here, although each of the two ids occurs in the table in other pairs.
    return nullptr;
}
