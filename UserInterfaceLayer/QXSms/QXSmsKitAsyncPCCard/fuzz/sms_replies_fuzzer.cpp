// The reply parsers of the message and phone-book scripts on arbitrary replies: AT+CMGL,
// AT+CPMS?, AT+CPMS=?, AT+CPMS="<memory>", +CMGW and AT+CPBR (entries and parameters), AT+CSCS.
#include "smskit/smsreplies.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString reply = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    smskit::pduList list;
    smskit::parseMessageList(reply, 1, QStringLiteral("SM"), list);
    smskit::parseMessageList(reply, 0, QStringLiteral("SM"), list, 3);  // listed again, cut at a size
    list.length();
    smskit::parseSelectedMemorySize(reply);
    smskit::parseFreeMemory(reply, QStringLiteral("hv"));
    smskit::parseFreeMemory(reply, QStringLiteral("motorola"));
    smskit::parseReadingPduMemories(reply);
    smskit::parseStorageIndex(reply);
    smskit::parsePhoneBookParameters(reply);
    smskit::parseCharacterSetInForce(reply);
    for (const char* encoding : {"UCS2", "GSM", "UTF-8", "ASCII"})
        smskit::parsePhoneBookEntries(reply, QString::fromLatin1(encoding), QStringLiteral("hv"));
    return 0;
}
