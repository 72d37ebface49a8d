/*
 * Reads the machine's network interfaces from the kernel and gets or sets an interface's MTU.
 * read() folds the flat getifaddrs() list, where one interface can have several entries, into one
 * InterfaceInfo per name. The MTU calls each build a short-lived IfRequest, which checks the name
 * and opens a socket; a negative fd tells them to give up, with the reason left in errno.
 */
#include "corvilo/sysconfig/interfaces.h"

#include "corvilo/error.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_link.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvilo::sysconfig {
namespace {

// One request per call on its own datagram socket.
class IfRequest {
public:
    explicit IfRequest(const QByteArray& name)
    {
        std::memset(&req, 0, sizeof req);
        if (!isValidInterfaceName(name)) {
            errno = EINVAL;
            return;
        }
        // The name check keeps the length below IFNAMSIZ and the struct was zeroed, so the copied
        // name stays terminated.
        std::memcpy(req.ifr_name, name.constData(), static_cast<size_t>(name.size()));
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    ~IfRequest()
    {
        if (fd >= 0)
            ::close(fd);
    }
    IfRequest(const IfRequest&) = delete;
    IfRequest& operator=(const IfRequest&) = delete;
    ifreq req;
    int fd = -1;
};

}  // namespace

bool isValidInterfaceName(const QByteArray& name)
{
    // IFNAMSIZ is 16 with the terminating zero, so 15 bytes are the longest name that passes.
    if (name.isEmpty() || name.size() >= IFNAMSIZ || name == "." || name == "..")
        return false;
    for (const char c : name) {
        if (c == '/' || c == '\0' || c == ':' || static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            return false;
    }
    return true;
}

bool isEthernetLike(int linkType)
{
    return linkType == ARPHRD_ETHER || linkType == ARPHRD_EETHER || linkType == ARPHRD_IEEE802;
}

bool isFireWire(int linkType)
{
    return linkType == ARPHRD_IEEE1394;
}

std::vector<InterfaceInfo> KernelInterfaceSource::read()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        QX_THROW(std::string("Cannot read the interface list: ") + std::strerror(errno));
    std::vector<InterfaceInfo> out;
    // Finds or adds the record for a name. The reference holds only until the next push_back, so
    // it is fetched anew for each list entry.
    auto entry = [&out](const char* name) -> InterfaceInfo& {
        for (InterfaceInfo& i : out) {
            if (i.name == name)
                return i;
        }
        InterfaceInfo info;
        info.name = name;
        info.index = ::if_nametoindex(name);
        out.push_back(info);
        return out.back();
    };
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_name)
            continue;
        InterfaceInfo& info = entry(a->ifa_name);
        info.flags = a->ifa_flags;
        // The link's entry: a link without a hardware address (PPP, tun) comes without ifa_addr,
        // its counters are still there.
        const bool link = !a->ifa_addr || a->ifa_addr->sa_family == AF_PACKET;
        if (link && a->ifa_data) {
            // These counters are 32 bits wide and start again from zero after 4 GiB.
            const auto* st = static_cast<const rtnl_link_stats*>(a->ifa_data);
            info.hasCounters = true;
            info.bytesIn = st->rx_bytes;
            info.bytesOut = st->tx_bytes;
        }
        if (!a->ifa_addr)
            continue;
        if (a->ifa_addr->sa_family == AF_PACKET) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
            info.linkType = ll->sll_hatype;
            if (ll->sll_ifindex > 0)
                info.index = static_cast<unsigned>(ll->sll_ifindex);
        } else if (a->ifa_addr->sa_family == AF_INET) {
            info.address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr;
            // With several IPv4 addresses on one interface the last one in the list wins; the
            // resets keep the mask and peer of an earlier address from being paired with it.
            info.netmask.reset();
            info.peer.reset();
            if (a->ifa_netmask)
                info.netmask = reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr;
            // On a point-to-point link this is the far end, otherwise the broadcast address, so
            // the meaning of peer depends on the flags.
            const sockaddr* peer = (a->ifa_flags & IFF_POINTOPOINT) ? a->ifa_dstaddr : a->ifa_broadaddr;
            if (peer && peer->sa_family == AF_INET)
                info.peer = reinterpret_cast<const sockaddr_in*>(peer)->sin_addr;
        }
    }
    ::freeifaddrs(list);
    return out;
}

std::optional<int> interfaceMtu(const QByteArray& name)
{
    IfRequest r(name);
    if (r.fd < 0)
        return std::nullopt;
    if (::ioctl(r.fd, SIOCGIFMTU, &r.req) != 0)
        return std::nullopt;
    return r.req.ifr_mtu;
}

bool setInterfaceMtu(const QByteArray& name, unsigned mtu)
{
    IfRequest r(name);
    if (r.fd < 0)
        return false;
    // ifr_mtu is a signed int: 0x80000000 would turn negative in the cast below.
    if (mtu > 0x7fffffffU) {
        errno = EINVAL;
        return false;
    }
    r.req.ifr_mtu = static_cast<int>(mtu);
    return ::ioctl(r.fd, SIOCSIFMTU, &r.req) == 0;
}

}  // namespace corvilo::sysconfig
