// Device texts (model, name, firmware), operator and dial data through the init-string builder
// and the modem-script notation. Input: mode byte, family byte, flag byte, then the texts
// separated by 0x01.
#include "cvl/constants.h"
#include "cvl/initstring.h"
#include "cvl/klphone.h"
#include "cvl/modemscript.h"
#include "cvl/protocolcaptions.h"
#include "cvl/session.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace cvl;
    using namespace cvl::GlobalsAndUtils;
    static const bool ready = [] {
        DialupNetwork::Make_Shortcuts();
        return true;
    }();
    (void)ready;
    if (size < 3)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 3, static_cast<qsizetype>(size - 3));
    QList<QByteArray> texts = rest.split('\x01');
    while (texts.size() < 10)
        texts.append(QByteArray());
    const auto text = [&](int i) { return QString::fromLatin1(texts[i]); };

    UebertragungsparameterIndex = int(data[0] % 27) - 1;
    ModemTyp = data[1] % 32;
    IrDA = data[2] & 1;
    CBST7 = data[2] & 2;
    xDMA = data[2] & 4;
    SchnittstellenGeraet = (data[2] & 8) ? 5 : 0;
    FirstRun = 1;  // no settings file
    MODEL = text(0);
    Modem_Name = text(1);
    FIRMWARE = text(2);
    ModemInitString = text(3);
    strOPS_ID = text(4);
    GDCONT_CID = text(5);
    GDIAL = text(6);
    OSBM = text(7);
    CTRY = text(8);
    GSM_Typ = text(9);
    Devices().mPhone = std::make_shared<klPhone>();
    Devices().mPhone->mModemID = 2900 + data[2] / 16;

    ProbeModem::Make_AT_ADD_INIT();
    if (AT_MI_OT.contains(u'\r') || AT_MI_OT.contains(u'\n'))
        std::abort();
    (void)DialupNetwork::F_SPK(text(0));
    (void)DialupNetwork::F_SCP_ForCVL(text(1));
    (void)build_protocol_string(text(2));
    return 0;
}
