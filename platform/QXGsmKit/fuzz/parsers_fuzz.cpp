// Init strings, command lines and IMSIs through the kit's own helpers.
#include "QXGsmKit/AtParsers.h"

#include <QRegularExpression>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qxgsm::at;
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)splitCommands(text);
    (void)redactSecrets(text);
    for (const QString& l : text.split(QRegularExpression(QStringLiteral("[\r\n]"))))
        (void)homeOperatorId(l, l.left(5));
    return 0;
}
