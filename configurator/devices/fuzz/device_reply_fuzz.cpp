// Modem replies through the device classes' reply parsers.
#include "cvl/constants.h"
#include "cvl/constspeed.h"
#include "cvl/devicefamilies.h"
#include "cvl/replyfilter.h"
#include "cvl/session.h"

#include <QString>

#include <cstddef>
#include <cstdint>

// Called by libFuzzer with arbitrary bytes, which every parser below receives as one modem reply.
// The results are discarded, as only crashes and sanitizer reports matter.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace cvl;
    // A static initialiser runs once per process, so the shared command constants are filled
    // before the first reply is parsed.
    static const bool ready = [] {
        DialupNetwork::Make_Shortcuts();
        return true;
    }();
    (void)ready;
    // Latin-1 turns each byte into one character, zero bytes included; the size is passed because
    // the data has no terminator.
    const QString reply = QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    // New objects for each input keep one reply from affecting the next.
    klPhone phone;
    (void)phone.extraktAndSetImsiNr(reply);
    (void)phone.extraktAndSetImeiNr(reply);
    (void)phone.extractOps(reply);
    phone.extractGMR_GMI_GMM(reply);
    PhoneMotorola motorola;
    motorola.extractGMR_GMI_GMM(reply);

    klRoamingPhone roaming;
    QString status, op, reg, imsi;
    roaming.decomposeExtendeCopsCallReply(reply, status, op, reg, imsi);
    (void)roaming.decomposeCopsCregCimiCall(reply, status, op, reg, imsi);

    PhoneArdeno3G card;
    (void)card.getDeviceDetail(reply);
    (void)phoneFactory().createPhone(reply);

    // Holds the address of phone, which therefore has to be declared earlier and live longer.
    const PhoneHalvikTR310 tr310(&phone);
    (void)tr310.getSignalstrength(reply);
    (void)tr310.PhoneHalvikCIND_Device::getSignalstrength(reply);
    (void)ReceiveStrFilterHalvik().filterGarbage(reply);

    const PhoneHuawei huawei;
    (void)huawei.is_firmware_old_e600(reply);
    (void)huawei.is_firmware_old_e610(reply);
    (void)huawei.is_firmware_old_e620(reply, QStringLiteral("11.16.05.00.00"));
    (void)CONST_SPEED::ConvertFromList(reply);
    (void)itu_t_v250().addCmd(reply, QStringLiteral("E1"));
    return 0;
}
