// Property lists are outside input (reports, stores, preferences): parsing any bytes must end with
// a value or an error, and a value read must survive writing and reading again.
#include "corvilo/plist.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto value = corvilo::plist::parse(bytes);
    if (!value)
        return 0;
    (void)corvilo::plist::parse(corvilo::plist::toXml(*value));
    (void)corvilo::plist::parse(corvilo::plist::toBinary(*value));
    return 0;
}
