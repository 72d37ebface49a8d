/*
 * Works out whether a host can be reached by asking the kernel for a route to its address, and
 * reports changes to a listener. A target is an address or a name; flagsWith resolves a name and
 * takes the first address that has a route. Both steps go through a replaceable backend, whose
 * gaps currentBackend fills with the system functions. ReachabilityListener rechecks on rtnetlink
 * notices and runs slow name lookups on a detached thread, whose answer comes back through an
 * eventfd. Flags are compared and the callback is run in take, after the first answer has set the
 * baseline.
 */
#include "QXNetWorker/QXReachability.h"

#include "ReachabilityListener.h"

#include <QRegularExpression>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <mutex>
#include <netdb.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qxnetworker {

namespace {

std::mutex g_backendMutex;
QXReachabilityBackend g_backend;

// Returns a copy taken under the lock, so lookups run without holding it and a backend set
// meanwhile does not disturb them. A missing function brings its companion flag along: the system
// resolver sets resolveInBackground, and the system route function sets watchKernel.
QXReachabilityBackend currentBackend()
{
    std::lock_guard lock(g_backendMutex);
    QXReachabilityBackend b = g_backend;
    const QXReachabilityBackend system = systemReachabilityBackend();
    if (!b.resolve) {
        b.resolve = system.resolve;
        b.resolveInBackground = system.resolveInBackground;
    }
    if (!b.route) {
        b.route = system.route;
        b.watchKernel = true;
    }
    return b;
}

// A failed lookup gives an empty list, which flagsWith then reports as 0.
QList<corvilo::IpAddress> resolveName(const QString& name)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo would list the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    QList<corvilo::IpAddress> addresses;
    if (::getaddrinfo(name.toUtf8().constData(), nullptr, &hints, &result) != 0)
        return addresses;
    for (addrinfo* ai = result; ai; ai = ai->ai_next) {
        if (const auto address = corvilo::IpAddress::fromSockaddr(ai->ai_addr))
            addresses.append(*address);
    }
    ::freeaddrinfo(result);
    return addresses;
}

// Asks the kernel which route it would take to the address (RTM_GETROUTE).
std::optional<QXRoute> kernelRoute(const corvilo::IpAddress& address)
{
    const bool v4 = address.isV4();
    const std::size_t rawLength = static_cast<std::size_t>(address.length());
    if (rawLength == 0)
        return std::nullopt;
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return std::nullopt;
    struct {
        nlmsghdr nh;
        rtmsg rt;
        char attrs[64];
    } req {};
    // The length first covers just the two headers, which is where the attribute must start. For a
    // 4-byte IPv4 address that is 16 + 12 = 28; the attribute adds 4 + 4, so the final length is
    // 36.
    req.nh.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    req.nh.nlmsg_type = RTM_GETROUTE;
    req.nh.nlmsg_flags = NLM_F_REQUEST;
    req.nh.nlmsg_seq = 1;
    req.rt.rtm_family = v4 ? AF_INET : AF_INET6;
    // The full prefix length asks for the route to this single host.
    req.rt.rtm_dst_len = v4 ? 32 : 128;
    auto* rta = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&req) + NLMSG_ALIGN(req.nh.nlmsg_len));
    rta->rta_type = RTA_DST;
    rta->rta_len = static_cast<unsigned short>(RTA_LENGTH(rawLength));
    std::memcpy(RTA_DATA(rta), address.bytes(), rawLength);
    req.nh.nlmsg_len = NLMSG_ALIGN(req.nh.nlmsg_len) + RTA_LENGTH(rawLength);

    std::optional<QXRoute> route;
    if (::send(fd, &req, req.nh.nlmsg_len, 0) >= 0) {
        alignas(nlmsghdr) char buffer[8192];
        ssize_t n;
        do {
            n = ::recv(fd, buffer, sizeof buffer, 0);
        } while (n < 0 && errno == EINTR);
        auto* nh = reinterpret_cast<nlmsghdr*>(buffer);
        int left = static_cast<int>(n);
        // The test n > 0 comes first because after a failed or empty recv the buffer holds nothing
        // to parse.
        for (; n > 0 && NLMSG_OK(nh, left); nh = NLMSG_NEXT(nh, left)) {
            if (nh->nlmsg_type != RTM_NEWROUTE)
                break;  // NLMSG_ERROR: no route
            const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(nh));
            // Other route types, such as unreachable or blackhole, are answers too but do not lead
            // to the host, so they count as no route.
            if (rt->rtm_type != RTN_UNICAST && rt->rtm_type != RTN_LOCAL)
                break;
            QXRoute r;
            r.local = rt->rtm_type == RTN_LOCAL;
            // Direct until a gateway attribute shows that the packets pass through a router.
            r.direct = true;
            int attrLeft = static_cast<int>(RTM_PAYLOAD(nh));
            for (auto* a = RTM_RTA(rt); RTA_OK(a, attrLeft); a = RTA_NEXT(a, attrLeft)) {
                if (a->rta_type == RTA_GATEWAY)
                    r.direct = false;
            }
            route = r;
            break;
        }
    }
    ::close(fd);
    return route;
}

}  // namespace

// An empty host stands for the default one. Text that reads as an address becomes an Address
// target and needs no lookup; other text becomes a Name.
std::optional<QXReachabilityTarget> makeReachabilityTarget(const QString& host)
{
    const QString text = host.isEmpty() ? defaultReachabilityHost() : host;
    if (text.isEmpty())
        return std::nullopt;
    if (const auto address = corvilo::IpAddress::fromText(text))
        return QXReachabilityTarget{QXReachabilityTarget::Kind::Address, {}, *address};
    static const QRegularExpression dotted(QStringLiteral("^[0-9]{1,3}(\\.[0-9]{1,3}){3}$"));
    if (dotted.match(text).hasMatch())
        return std::nullopt;
    return QXReachabilityTarget{QXReachabilityTarget::Kind::Name, text, {}};
}

QXReachabilityBackend systemReachabilityBackend()
{
    return QXReachabilityBackend{resolveName, kernelRoute, true, true};
}

// Listeners fetch the backend at each recheck, so existing ones use the new functions from then
// on. Whether they watch the kernel was settled when they were made.
void setReachabilityBackend(QXReachabilityBackend backend)
{
    std::lock_guard lock(g_backendMutex);
    g_backend = std::move(backend);
}

namespace {

// The first address with a route decides and later ones are not tried. A route that is local and
// has no gateway gives Reachable, IsLocalAddress and IsDirect together; no addresses or no routes
// give 0.
std::uint32_t flagsWith(const QXReachabilityBackend& backend, const QXReachabilityTarget& target)
{
    QList<corvilo::IpAddress> addresses;
    if (target.kind == QXReachabilityTarget::Kind::Address)
        addresses.append(target.address);
    else
        addresses = backend.resolve(target.name);
    for (const corvilo::IpAddress& address : addresses) {
        if (const auto route = backend.route(address)) {
            std::uint32_t flags = QXReachabilityReachable;
            if (route->local)
                flags |= QXReachabilityIsLocalAddress;
            if (route->direct)
                flags |= QXReachabilityIsDirect;
            return flags;
        }
    }
    return 0;
}

}  // namespace

std::uint32_t reachabilityFlags(const QXReachabilityTarget& target)
{
    return flagsWith(currentBackend(), target);
}

// ---- listener ----

bool reachabilityWatchesKernel()
{
    return currentBackend().watchKernel;
}

ReachabilityListener::ReachabilityListener(const QXReachabilityTarget& target, QXNetBaseListener* record,
                                           bool watchKernel)
    : m_target(target), m_record(record), m_alive(std::make_shared<Alive>())
{
    m_alive->listener = this;
    m_alive->fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_alive->fd >= 0) {
        m_answers = new QSocketNotifier(m_alive->fd, QSocketNotifier::Read, this);
        connect(m_answers, &QSocketNotifier::activated, this, &ReachabilityListener::answered);
    }
    // Must come after m_answers is set up, because recheck looks names up on the calling thread
    // when there is no notifier to bring the answer back.
    recheck();
    if (!watchKernel)
        return;
    m_netlink = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    sockaddr_nl addr {};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_IFADDR | RTMGRP_IPV6_ROUTE;
    if (m_netlink < 0 || ::bind(m_netlink, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // The socket, if it was opened, is left for the destructor to close; the creator checks
        // isValid and deletes the listener.
        m_valid = false;
        return;
    }
    m_notifier = new QSocketNotifier(m_netlink, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ReachabilityListener::kernelChanged);
}

// Runs when the last holder lets go, which may be a lookup thread that outlived the listener.
// Closing the descriptor here keeps that thread from writing to a number already reused.
ReachabilityListener::Alive::~Alive()
{
    if (fd >= 0)
        ::close(fd);
}

ReachabilityListener::~ReachabilityListener()
{
    {
        // After this block a running lookup finds no listener and drops its answer, so the
        // destructor need not wait for it.
        std::lock_guard lock(m_alive->mutex);
        m_alive->listener = nullptr;
    }
    // The notifiers go before their descriptors are closed, so Qt does not watch a closed
    // descriptor.
    delete m_answers;
    delete m_notifier;
    if (m_netlink >= 0)
        ::close(m_netlink);
}

void ReachabilityListener::kernelChanged()
{
    char buffer[8192];
    // The notices just say that something changed, so their content is thrown away. Reading until
    // the non-blocking socket is empty turns a burst into one recheck.
    while (::recv(m_netlink, buffer, sizeof buffer, 0) > 0) {
    }
    recheck();
}

void ReachabilityListener::recheck()
{
    const QXReachabilityBackend backend = currentBackend();
    if (m_target.kind == QXReachabilityTarget::Kind::Address || !backend.resolveInBackground || !m_answers) {
        take(flagsWith(backend, m_target));
        return;
    }
    // One lookup at a time; notices that come meanwhile make one more when it is done.
    if (m_looking) {
        m_lookAgain = true;
        return;
    }
    m_looking = true;
    // The thread gets copies and the shared Alive, not this, since the listener may be gone before
    // the lookup ends. The slow part runs before the mutex is taken, so the destructor is not held
    // up by it.
    std::thread([alive = m_alive, backend, target = m_target] {
        const std::uint32_t flags = flagsWith(backend, target);
        std::lock_guard lock(alive->mutex);
        if (alive->listener) {
            alive->flags = flags;
            const std::uint64_t one = 1;
            (void)!::write(alive->fd, &one, sizeof one);
        }
    }).detach();
}

void ReachabilityListener::answered()
{
    std::uint64_t count = 0;
    // Reading sets the eventfd count back to zero, so the notifier does not fire again for the
    // same answer.
    if (::read(m_alive->fd, &count, sizeof count) != sizeof count || !m_looking)
        return;
    std::uint32_t flags;
    {
        std::lock_guard lock(m_alive->mutex);
        flags = m_alive->flags;
    }
    // Cleared before take and recheck, so that a recheck from the callback or from below can start
    // a new lookup.
    m_looking = false;
    take(flags);
    if (m_lookAgain) {
        m_lookAgain = false;
        recheck();
    }
}

// With answers 0, 0, Reachable, the first is stored silently, the second is dropped as unchanged
// and the third runs the callback once. The status is written before the call because the callback
// receives just the record.
void ReachabilityListener::take(std::uint32_t flags)
{
    // The first answer is where changes are counted from.
    if (!m_known) {
        m_known = true;
        m_flags = flags;
        return;
    }
    if (flags == m_flags)
        return;
    m_flags = flags;
    m_record->status = static_cast<std::int32_t>(flags);
    if (m_record->callback)
        m_record->callback(m_record);
}

void recheckReachability(void* listenerHandle)
{
    if (listenerHandle)
        static_cast<ReachabilityListener*>(listenerHandle)->recheck();
}

}  // namespace qxnetworker
