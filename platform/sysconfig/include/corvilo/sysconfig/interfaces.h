// The kernel's network interfaces: names, indexes, flags, link types, IPv4 addresses and byte
// counters (getifaddrs, in the network namespace of the calling thread), and their MTU (ioctl).
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <netinet/in.h>

namespace corvilo::sysconfig {

struct InterfaceInfo {
    QByteArray name;
    unsigned index = 0;             // kernel interface index, 0 when unknown
    unsigned flags = 0;             // IFF_* flags
    int linkType = -1;              // ARPHRD_* link type, -1 when unknown
    std::optional<in_addr> address;     // IPv4 address (the last one when there are several)
    std::optional<in_addr> netmask;
    std::optional<in_addr> peer;        // point-to-point peer or broadcast address
    bool hasCounters = false;
    uint32_t bytesIn = 0;           // the kernel's 32-bit counters: they wrap
    uint32_t bytesOut = 0;
};

// A list of interfaces, the kernel's or a test's.
class InterfaceSource {
public:
    virtual ~InterfaceSource() = default;
    // The interfaces in the kernel's order. Throws corvilo::QXException when the list cannot
    // be read.
    virtual std::vector<InterfaceInfo> read() = 0;
};

class KernelInterfaceSource : public InterfaceSource {
public:
    std::vector<InterfaceInfo> read() override;
};

// Interfaces given by the caller (tests).
class FixedInterfaceSource : public InterfaceSource {
public:
    std::vector<InterfaceInfo> interfaces;
    std::vector<InterfaceInfo> read() override { return interfaces; }
};

// A kernel interface name: 1 to 15 bytes, no "/", no whitespace, no NUL, not "." or "..".
bool isValidInterfaceName(const QByteArray& name);

// ARPHRD_ETHER and the like: wired and wireless Ethernet, veth, bridges.
bool isEthernetLike(int linkType);
bool isFireWire(int linkType);

// The MTU of an interface, nullopt (and errno set) when the request fails.
std::optional<int> interfaceMtu(const QByteArray& name);
// Sets the MTU; false (errno set) when the request fails.
bool setInterfaceMtu(const QByteArray& name, unsigned mtu);

}  // namespace corvilo::sysconfig
