// The alias table and the test port list as read from outside, and the naming and binding of
// every port they give.
#include "cvl/portcheck.h"
#include "cvl/serialports.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QStringList errors;
    (void)cvl::parsePortAliases(bytes, &errors);
    int index = 0;
    for (const cvl::SerialPortDescriptor& d : cvl::parseSerialPortList(QString::fromUtf8(bytes))) {
        cvl::QXSerialPortInfo info;
        if (info.init(&d, index++))
            (void)cvl::bindingFor(info.serializeBaseValues() + QStringLiteral("/3"));
    }
    return 0;
}
