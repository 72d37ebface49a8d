/*
 * Keeps the network interface keys of a LiveStore in step with the kernel. start() subscribes to
 * link and IPv4 address changes on a netlink socket; each burst of messages ends in sync(), which
 * reads the full list from m_source, turns it into keys with stateKeys() and replaces the old
 * ones. Messages serve only as a wake-up, so lost ones are made up for by the next full read.
 * Failures leave their text in m_error.
 */
#include "corvilo/sysconfig/netlinkfeed.h"

#include "corvilo/sysconfig/keys.h"
#include "corvilo/sysconfig/livestore.h"

#include "corvilo/error.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvilo::sysconfig {
namespace {

QString dotted(const in_addr& a)
{
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

}  // namespace

NetlinkFeed::NetlinkFeed(LiveStore& store, std::shared_ptr<InterfaceSource> source, QObject* parent)
    : QObject(parent), m_store(store), m_source(source ? std::move(source) : std::make_shared<KernelInterfaceSource>())
{
}

NetlinkFeed::~NetlinkFeed()
{
    stop();
}

bool NetlinkFeed::start()
{
    if (m_fd >= 0)
        return true;
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) {
        m_error = QStringLiteral("cannot open a netlink socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        m_error = QStringLiteral("cannot subscribe to netlink: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { onReadable(); });
    // The first read follows the subscription, so a change in between leaves a message waiting
    // instead of being missed.
    sync();
    return true;
}

void NetlinkFeed::stop()
{
    // The notifier goes before the descriptor it watches is closed, so it does not poll a closed
    // or reused number.
    delete m_notifier;
    m_notifier = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void NetlinkFeed::onReadable()
{
    // The announcements only say that something changed; the list is read again as a whole.
    char buf[8192];
    bool any = false;
    // Empties the socket so that many queued messages cost one sync(). Messages longer than the
    // buffer are cut, which does not matter since their content is not read.
    for (;;) {
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == ENOBUFS) {  // announcements were lost: resync anyway
            any = true;
            continue;
        }
        break;
    }
    if (any)
        sync();
}

QVariantMap NetlinkFeed::stateKeys(const std::vector<InterfaceInfo>& interfaces)
{
    QVariantMap out;
    QVariantList names;
    for (const InterfaceInfo& i : interfaces) {
        if (!isValidInterfaceName(i.name))
            continue;
        const QString name = QString::fromUtf8(i.name);
        names.append(name);
        const QString base = QLatin1String(keys::StateInterfacePrefix) + name;
        // Up is the administrative setting, running the state of the link; a port without a cable
        // is up but not active.
        const bool active = (i.flags & IFF_UP) && (i.flags & IFF_RUNNING);
        out.insert(base + QStringLiteral("/Link"), QVariantMap{{QLatin1String(keys::Active), active}});
        if (i.address) {
            QVariantMap v{{QLatin1String(keys::Addresses), QVariantList{dotted(*i.address)}}};
            if (i.netmask)
                v.insert(QLatin1String(keys::SubnetMasks), QVariantList{dotted(*i.netmask)});
            if (i.peer)
                v.insert(QLatin1String(keys::DestAddresses), QVariantList{dotted(*i.peer)});
            out.insert(base + QStringLiteral("/IPv4"), v);
        }
    }
    out.insert(QLatin1String(keys::StateInterfaces), QVariantMap{{QLatin1String(keys::Interfaces), names}});
    return out;
}

void NetlinkFeed::sync()
{
    std::vector<InterfaceInfo> list;
    try {
        list = m_source->read();
    } catch (const QXException& e) {
        // The store keeps its last known keys when the list cannot be read.
        m_error = QString::fromStdString(e.text());
        return;
    }
    const QVariantMap now = stateKeys(list);
    QStringList stale;
    for (const QString& key : m_store.keys(QStringLiteral("State:/Network/Interface/*/Link")) +
                                  m_store.keys(QStringLiteral("State:/Network/Interface/*/IPv4"))) {
        if (!now.contains(key))
            stale.append(key);
    }
    m_store.update(now, stale);
}

}  // namespace corvilo::sysconfig
