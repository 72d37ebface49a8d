// Modem reply bytes through every reader of the kit.
#include "QXGsmKit/AtParsers.h"

#include <QRegularExpression>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qxgsm::at;
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("[\r\n]")));
    (void)registrationStat(lines);
    (void)operatorInfo(lines);
    (void)signalQuality(lines);
    (void)pinState(lines);
    (void)imsi(lines);
    (void)identity(lines);
    (void)splitCommands(text);
    (void)redactSecrets(text);
    for (const QString& l : lines) {
        (void)finalResult(l);
        (void)cmeErrorCode(l);
        (void)splitFields(l);
        (void)homeOperatorId(l, l.left(5));
    }
    return 0;
}
