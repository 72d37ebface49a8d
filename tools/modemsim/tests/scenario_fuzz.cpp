// Any scenario text is refused with a message or loaded; any hex is decoded or refused.
#include "pdu.h"
#include "scenario.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QString error;
    auto s = modemsim::Scenario::fromJson(bytes, QString(), &error);
    if (s) {
        for (const modemsim::StoredSms& m : s->messages)
            modemsim::pdu::decode(m.pdu);
    }
    modemsim::pdu::decode(bytes);
    modemsim::pdu::decode(bytes.toHex());
    return 0;
}
