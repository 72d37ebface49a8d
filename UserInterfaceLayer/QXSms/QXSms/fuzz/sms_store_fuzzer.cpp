// The mailbox store reader over arbitrary file contents.
#include "qxsms/QXMailbox.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString reason;
    const auto boxes = QXMailboxManager::decode(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), &reason);
    // The one-pass reader and the general one read the same mailboxes.
    const auto tree = QXMailboxManager::decodeThroughTree(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), &reason);
    if (bool(boxes) != bool(tree) || (boxes && QXMailboxManager::encode(*boxes) != QXMailboxManager::encode(*tree)))
        __builtin_trap();
    if (boxes) {
        // What was read writes and reads back alike.
        const QByteArray again = QXMailboxManager::encode(*boxes);
        if (!QXMailboxManager::decode(again, &reason))
            __builtin_trap();
    }
    return 0;
}
