// A network namespace of its own with one point-to-point interface, for a daemon whose PPP links
// are simulated: the simulated link is reported on that interface, which the daemon's interface
// sessions take for the PPP interface it stands for. Needs root (a new network namespace and
// /dev/net/tun); the machine's own interfaces are never touched.
//
//   QProcess daemon;
//   daemon.setChildProcessModifier([] { corvilo::demo::enterPrivateNetwork("ppp0"); });
//
// Runs in the child between fork and exec: system calls only. On failure it writes a line to
// standard error and ends the child with kPrivateNetworkFailed.
#pragma once

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvilo::demo {

inline constexpr int kPrivateNetworkFailed = 97;

inline void enterPrivateNetwork(const char* interfaceName)
{
    auto fail = [](const char* what) {
        const char* reason = std::strerror(errno);
        const char prefix[] = "private network: ";
        (void)!::write(2, prefix, sizeof prefix - 1);
        (void)!::write(2, what, std::strlen(what));
        (void)!::write(2, ": ", 2);
        (void)!::write(2, reason, std::strlen(reason));
        (void)!::write(2, "\n", 1);
        ::_exit(kPrivateNetworkFailed);
    };
    if (::unshare(CLONE_NEWNET) != 0)
        fail("unshare");
    const int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (tun < 0)
        fail("/dev/net/tun");
    ifreq req {};
    std::strncpy(req.ifr_name, interfaceName, IFNAMSIZ - 1);
    req.ifr_flags = IFF_TUN | IFF_NO_PI;
    // Persistent: the interface stays after this descriptor closes, until the namespace goes.
    if (::ioctl(tun, TUNSETIFF, &req) != 0 || ::ioctl(tun, TUNSETPERSIST, 1) != 0)
        fail("tun interface");
    ::close(tun);
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        fail("socket");
    ifreq flags {};
    std::strncpy(flags.ifr_name, interfaceName, IFNAMSIZ - 1);
    if (::ioctl(s, SIOCGIFFLAGS, &flags) != 0)
        fail("interface flags");
    flags.ifr_flags = static_cast<short>(flags.ifr_flags | IFF_UP);
    if (::ioctl(s, SIOCSIFFLAGS, &flags) != 0)
        fail("interface up");
    ::close(s);
}

}  // namespace corvilo::demo
