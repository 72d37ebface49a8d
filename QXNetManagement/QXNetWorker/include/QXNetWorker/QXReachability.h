// Reachability of a host: whether a route leads to its address, from the name resolver and the
// kernel's routing table (rtnetlink), with change notices from rtnetlink.
#pragma once

#include "QXNetWorker/QXNetWorkerExport.h"

#include <corvilo/ipaddress.h>

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace qxnetworker {

// What the reachability functions test: a host name or an address.
struct QXReachabilityTarget {
    enum class Kind { Name, Address };
    Kind kind = Kind::Name;
    QString name;
    corvilo::IpAddress address;
};

// The target for a host text (empty: the default host). An IPv4 or IPv6 address gives an address
// target; a text of dotted-quad shape that is no address (a part above 255) gives none; any
// other text a name target.
QXNETWORKER_EXPORT std::optional<QXReachabilityTarget> makeReachabilityTarget(const QString& host);

// The route the kernel would use for an address.
struct QXRoute {
    bool local = false;  // the address is one of this machine's
    bool direct = false; // on a link of this machine (no gateway)
};

// Where names and routes come from. The system backend resolves with getaddrinfo and asks the
// kernel for the route over rtnetlink; tests give their own and set watchKernel false.
struct QXReachabilityBackend {
    std::function<QList<corvilo::IpAddress>(const QString& name)> resolve;
    std::function<std::optional<QXRoute>(const corvilo::IpAddress& address)> route;
    bool watchKernel = true; // follow rtnetlink's change notices
    // Listeners of a name look it up on a thread of their own and take the result on their own
    // thread later: a resolver that does not answer (a name server out of reach while the
    // computer is offline) must not hold up the thread that listens. The system's resolver does.
    bool resolveInBackground = false;
};

QXNETWORKER_EXPORT QXReachabilityBackend systemReachabilityBackend();
// Replaces the backend of this process (an empty resolve or route selects the system's).
QXNETWORKER_EXPORT void setReachabilityBackend(QXReachabilityBackend backend);

// The reachability flags of a target now.
QXNETWORKER_EXPORT std::uint32_t reachabilityFlags(const QXReachabilityTarget& target);

// Makes an installed reachability listener look again (as on a change notice) and call its
// callback when the flags changed (later, when its backend resolves names in the background).
QXNETWORKER_EXPORT void recheckReachability(void* listenerHandle);

}  // namespace qxnetworker
