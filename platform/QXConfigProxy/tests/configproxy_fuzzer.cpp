// Hostile command-line texts: 23 NUL-separated values through the decoder, which must refuse or
// decode without crashing.
#include "QXConfigProxy/QXConfigProxy.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QStringList texts;
    for (const QByteArray& part : bytes.split('\0')) texts << QString::fromUtf8(part);
    while (texts.size() < qxconfigproxy::kProfileValueCount) texts << QString();
    while (texts.size() > qxconfigproxy::kProfileValueCount) texts.removeLast();
    const auto result = qxconfigproxy::decodeProfileTexts(texts, size % 2 == 0);
    if (result.values) (void)qxconfigproxy::callArguments(*result.values);
    (void)qxconfigproxy::dehex(QString::fromUtf8(bytes));
    return 0;
}
