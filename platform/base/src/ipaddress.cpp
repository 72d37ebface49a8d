/*
 * Turns address text or a socket address into bytes in network order with a length of 4 or 16, and
 * tells whether the address is a loopback one. A length of 0 marks a value without an address.
 * isLoopbackHost() judges the text alone and looks up no name.
 */
#include "corvilo/ipaddress.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace corvilo {

std::optional<IpAddress> IpAddress::fromText(const QString& text)
{
    // The whole text is the address: inet_pton stops at a NUL, and refuses a zone, a space, a
    // line break or any other character after the address.
    const QByteArray utf8 = text.toUtf8();
    if (utf8.contains('\0'))
        return std::nullopt;
    IpAddress a;
    if (::inet_pton(AF_INET, utf8.constData(), a.m_bytes.data()) == 1) {
        a.m_length = 4;
        return a;
    }
    if (::inet_pton(AF_INET6, utf8.constData(), a.m_bytes.data()) == 1) {
        a.m_length = 16;
        return a;
    }
    return std::nullopt;
}

std::optional<IpAddress> IpAddress::fromSockaddr(const sockaddr* address)
{
    if (!address)
        return std::nullopt;
    IpAddress a;
    if (address->sa_family == AF_INET) {
        sockaddr_in in{};
        // Copied into a struct of the right type, which avoids alignment trouble. The caller's
        // storage must be as large as its family's struct.
        std::memcpy(&in, address, sizeof in);
        std::memcpy(a.m_bytes.data(), &in.sin_addr, 4);
        a.m_length = 4;
        return a;
    }
    if (address->sa_family == AF_INET6) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, address, sizeof in6);
        std::memcpy(a.m_bytes.data(), &in6.sin6_addr, 16);
        a.m_length = 16;
        return a;
    }
    return std::nullopt;
}

bool IpAddress::isLoopback() const
{
    if (m_length == 4)
        return m_bytes[0] == 127;
    if (m_length != 16)
        return false;
    static constexpr std::uint8_t kV4Mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(m_bytes.data(), kV4Mapped, sizeof kV4Mapped) == 0)
        return m_bytes[12] == 127;
    for (int i = 0; i < 15; ++i)
        if (m_bytes[i] != 0)
            return false;
    // With fifteen zero bytes before it, a last byte of 1 makes ::1.
    return m_bytes[15] == 1;
}

QString IpAddress::toString() const
{
    if (m_length == 0)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (!::inet_ntop(m_length == 4 ? AF_INET : AF_INET6, m_bytes.data(), text, sizeof text))
        return {};
    return QString::fromLatin1(text);
}

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Any other host name fails to parse and so gives false.
    const std::optional<IpAddress> address = IpAddress::fromText(host);
    return address && address->isLoopback();
}

}  // namespace corvilo
