// Modem replies through the reply parsers and the reply dispatch's filters.
#include "cvl/app.h"
#include "cvl/communication.h"
#include "cvl/constants.h"
#include "cvl/enginehooks.h"
#include "cvl/enterpin.h"
#include "cvl/session.h"
#include "cvl/signalstrength.h"
#include "cvl/statedserial.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace cvl;
    static const bool ready = [] {
        EngineClock::setTimeScale(1e-9);
        return true;
    }();
    (void)ready;
    if (size < 2)
        return 0;
    static const int families[] = {0, 4, 10, 13, 14, 15, 16, 17, 20, 29, 30};
    static const char* const commands[] = {"AT+CPIN?\r", "AT+COPS?\r", "AT+CSQ\r", "AT+CIMI\r", "AT^SYSCFG=2\r", "AT!UARTOnly\r"};
    GlobalsAndUtils::resetToStartValues();
    DialupNetwork::Make_Shortcuts();
    GlobalsAndUtils::ModemTyp = families[data[0] % std::size(families)];
    GlobalsAndUtils::SendeString = QString::fromLatin1(commands[data[1] % std::size(commands)]);
    GlobalsAndUtils::OPS_Count = data[1] >> 4;
    const QString reply = QString::fromLatin1(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));

    (void)Enter_Pin::pinStateWord(reply);
    klPhone phone;
    const int v = Signalstrength::valueOf(Signalstrength::valueText(reply, true, &phone));
    if (Signalstrength::isReading(v))
        (void)Signalstrength::captionTextNumber(Signalstrength::percentOf(v));

    Communication::AntwortString = GlobalsAndUtils::AOK;
    Communication::EmpfString = reply;
    GlobalsAndUtils::Response = Communication::kSerialData;
    applyReplyFilters();
    return 0;
}
