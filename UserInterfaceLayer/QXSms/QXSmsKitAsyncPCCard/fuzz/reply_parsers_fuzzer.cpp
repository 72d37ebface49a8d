// Reply fuzzing: the input is modem text as a port collects it. The validator and the three
// reply parsers of the small scripts must never crash, whatever arrives.
#include "smskit/atreplies.h"

#include <cstddef>
#include <cstdint>

using namespace smskit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!data)
        return 0;
    QString reply = QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString original = reply;
    validateReply(reply);
    parseImsi(original);
    parseSmscAddress(original);
    parsePduMemories(original, QStringLiteral("hv"));
    parsePduMemories(original, QStringLiteral("samsung"));
    bool lgInit = size % 2 == 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    frameDataCommand(bytes, QStringLiteral("lg2"), &lgInit);
    trimToEndSign(bytes);
    stripLgHeader(bytes);
    return 0;
}
