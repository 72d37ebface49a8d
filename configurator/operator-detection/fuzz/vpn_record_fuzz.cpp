// The stored form of the user's own setting, read from the settings file: any text unscrambles,
// and what it gives scrambles and reads back the same.
#include "cvl/gsmnetworks.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString stored = QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString plain = cvl::GSMNetworks::F_DCVPN(stored);
    if (cvl::GSMNetworks::F_DCVPN(cvl::GSMNetworks::F_CVPN(plain)) != plain)
        std::abort();
    return 0;
}
