// vCard reader fuzzing: any bytes are read as a card file; a card read is written and read again.
#include "corvilo/vcard.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QStringList warnings;
    if (auto card = corvilo::readVCard(input, &warnings)) {
        const auto again = corvilo::readVCard(corvilo::writeVCard(*card));
        if (!again)
            __builtin_trap();
    }
    return 0;
}
