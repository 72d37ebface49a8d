// The device commands' reply parsers over arbitrary lines: the first byte picks the parser, the
// rest is the line (as the serial engine hands it over, UTF-8).
#include "device/DeviceReplyParsers.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QVariantMap values;
    switch (data[0] % 4) {
    case 0:
        cvl::replies::parseNetworks(values, line);
        break;
    case 1:
        cvl::replies::parseNetStatus(values, line, [](const QString& code) { return code; });
        break;
    case 2:
        cvl::replies::parseOperatorNames(values, line);
        break;
    default:
        cvl::replies::parseMemoryUsage(values, line);
        break;
    }
    return 0;
}
