// The appcast parser on arbitrary bytes.
#include "QXUpdateFramework/QXAppcast.h"

#include <cstddef>
#include <cstdint>

// Parses the input and, when that succeeds, also runs the version choice; results are dropped,
// since only crashes matter.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto items = parseAppcast(bytes))
        newestItemAbove(*items, QStringLiteral("1.0"));
    return 0;
}
