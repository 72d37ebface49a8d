// Damaged or hostile preferences files: reading, path lookups and the setup mirror must
// neither crash nor hang (links may loop).
#include "corvilo/sysconfig/preferences.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    auto content = corvilo::sysconfig::Preferences::parseContent(bytes);
    if (!content)
        return 0;
    corvilo::sysconfig::Preferences::setupKeys(*content);
    return 0;
}
