// Test helper: writes <count> keys "/<prefix>/k<i>" = i into a store, opening and closing the
// store around every write as the programs do. The key text comes from QXREGISTRY_TEST_KEY.
#include "QXRegistrationCore/QXRegistry.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <store> <prefix> <count>\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QString prefix = QString::fromLocal8Bit(argv[2]);
    const int count = std::atoi(argv[3]);
    const QByteArray key = qgetenv("QXREGISTRY_TEST_KEY");
    for (int i = 0; i < count; ++i) {
        QXRegistryRef h = qxRegistryCreateWithAbsolutePath(path, [key] { return key; });
        if (!h) {
            std::fprintf(stderr, "open failed: %s\n", qPrintable(qxRegistryErrorStr(nullptr)));
            return 1;
        }
        if (!qxRegistrySetIntValue(h, QStringLiteral("/%1/k%2").arg(prefix).arg(i), i)) {
            std::fprintf(stderr, "write failed: %s\n", qPrintable(qxRegistryErrorStr(h)));
            return 1;
        }
        if (qxRegistryClose(h) != 0)
            return 1;
    }
    return 0;
}
