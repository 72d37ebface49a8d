// Feeds arbitrary bytes to the NMEA parser, in two chunks, and builds the update dictionary
// from whatever it decoded.
#include "qxgps/NMEAParser.h"
#include "qxgps/QXGPSDataProvider.h"
#include "corvilo/QXNotificationCenter.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QXNotificationCenter center;
    static bool observed = [] {
        center.addObserver(&center, QStringLiteral("QXGPSRawData"), nullptr, [](const QXNotification& n) {
            if (!n.userInfo.value(QStringLiteral("QXGPSRawData")).toString().startsWith(u'$'))
                __builtin_trap();
        });
        return true;
    }();
    (void)observed;

    CNMEAParser parser(&center);
    const size_t half = size / 2;
    parser.ParseBuffer(data, half);
    parser.ParseBuffer(data + half, size - half);
    // No number that is not finite reaches a position.
    for (double v : {parser.m_dGGALatitude, parser.m_dGGALongitude, parser.m_dRMCLatitude, parser.m_dRMCLongitude,
                     parser.m_dRMBDestLatitude, parser.m_dRMBDestLongitude, parser.m_dGGAAltitude})
        if (!std::isfinite(v))
            __builtin_trap();
    const QVariantMap values = QXGPSDataProvider::updateDictionary(parser, QString());
    if (values.value(QStringLiteral("CommandCounnt")).toInt() != parser.m_dwCommandCount)
        __builtin_trap();
    return 0;
}
