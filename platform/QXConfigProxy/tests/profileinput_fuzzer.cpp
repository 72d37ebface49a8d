// Hostile standard input of the proxy tool: the reader must refuse or split it without crashing.
#include "QXConfigProxy/QXConfigProxy.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto read = qxconfigproxy::readProfileInput(bytes);
    if (read.texts) {
        const auto decoded = qxconfigproxy::decodeProfileTexts(*read.texts, true);
        if (decoded.values) (void)qxconfigproxy::callArguments(*decoded.values);
    }
    return 0;
}
