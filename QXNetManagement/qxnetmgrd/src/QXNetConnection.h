// A connection started by the daemon, as the command server keeps it.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <sys/types.h>
#include <vector>

namespace corvilo::sysconfig {
class PppConnection;
}

namespace qxnetmgr {

struct QXNetClient;
class QXNetPostConfigCommandSrv;

class QXNetConnection {
public:
    // Low 16 bits: properties of the start request or of the latest set-property request;
    // high 16 bits: message type.
    uint32_t requestWord = 0;
    uint32_t bytesLimit = 0;
    double timeLimit = 0;  // seconds, 0 for none
    double idleLimit = 0;  // seconds, 0 for none
    QXNetClient* waitingClient = nullptr;  // not owned
    std::vector<QXNetClient*> moreWaitingClients;  // a stop that waits while a start still waits
    QString deviceName;
    QString serviceId;
    uint32_t loginSessionId = 0;
    uid_t userId = 0;
    uid_t ownerUid = 0;  // who started it: the peer, or the user a root peer acted for
    QString userName;
    QString additionalInfo;
    std::shared_ptr<corvilo::sysconfig::PppConnection> link;      // the PPP controller's handle
    std::shared_ptr<QXNetPostConfigCommandSrv> postConfig;         // DNS and MTU once connected

    uint16_t properties() const { return static_cast<uint16_t>(requestWord & 0xffff); }
    void setProperties(uint16_t p) { requestWord = (requestWord & 0xffff0000u) | p; }
};

}  // namespace qxnetmgr
