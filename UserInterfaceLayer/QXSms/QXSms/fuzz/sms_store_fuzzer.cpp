// The mailbox store reader over arbitrary file contents.
#include "qxsms/QXMailbox.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString reason;
    const auto boxes = QXMailboxManager::decode(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), &reason);
    if (boxes) {
        // What was read writes and reads back alike.
        const QByteArray again = QXMailboxManager::encode(*boxes);
        if (!QXMailboxManager::decode(again, &reason))
            __builtin_trap();
    }
    return 0;
}
