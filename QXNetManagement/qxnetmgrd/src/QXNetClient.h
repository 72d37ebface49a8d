// One accepted client socket and the message being read from it.
#pragma once

#include <QSocketNotifier>

#include "corvilo/clock.h"

#include <cstdint>
#include <memory>
#include <sys/types.h>
#include <vector>

namespace qxnetmgr {

class QXNetAbstractReturnCommandSrv;

struct QXNetClient {
    QXNetClient();
    ~QXNetClient();
    QXNetClient(const QXNetClient&) = delete;
    QXNetClient& operator=(const QXNetClient&) = delete;

    int descriptor = -1;
    uint64_t serial = 0;  // tells this client from a later one on the same descriptor
    std::unique_ptr<QSocketNotifier> notifier;
    std::vector<uint8_t> message;  // header + payload of the message being read
    uint32_t received = 0;
    uint32_t total = 0;  // 20 + payload length, once the header is complete
    uint8_t header[20] = {};
    std::vector<uint8_t> early;  // bytes read before the loop took the client, read first
    std::unique_ptr<QXNetAbstractReturnCommandSrv> reply;
    uid_t peerUid = static_cast<uid_t>(-1);
    pid_t peerPid = 0;
    corvilo::Millis lastProgress{0};   // when bytes last arrived (or the client was accepted)
    corvilo::Millis messageStart{0};   // when the first byte of the current message arrived
    size_t buffered = 0;               // bytes of the current message counted against the caps
};

}  // namespace qxnetmgr
