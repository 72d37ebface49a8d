// Writes statistics rows to a store as fast as it can, printing the number of rows committed
// after each one, until it is killed (the crash-safety test kills it).
#include "QXNetStorage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    qxnetmgr::QXNetSQLiteStorageFactory store(argv[1]);
    store.begin();
    if (!store.isValid())
        store.createStorage();
    auto row = qxnetmgr_command::emptySessionData();
    std::strcpy(row.interfaceName, "ppp0");
    std::strcpy(row.deviceName, "ttyUSB0");
    std::strcpy(row.sessionId, "6F1B8D2C-0A4E-4B7D-9C33-5B0E6A1F2D44");
    std::strcpy(row.additionalInfo, "ttyUSB0");
    std::strcpy(row.ipAddress, "10.64.1.2");
    for (long n = 1; n < 10000000; ++n) {
        row.startTime = 800000000.0 + n * 10.0;
        row.stopTime = row.startTime + 10.0;
        row.totalBytesIn = 1;
        row.totalBytesOut = static_cast<uint64_t>(n);
        store.insertSessionSnapshot(row);
        std::printf("%ld\n", n);
        std::fflush(stdout);
    }
    store.finish();
    return 0;
}
