// An IPv4 or IPv6 address in network byte order, read from its text or a socket address.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

struct sockaddr;

namespace corvilo {

class IpAddress {
public:
    IpAddress() = default;
    // A dotted quad or an IPv6 text and nothing else (no "%zone", no space or other character
    // around it); nothing for anything else.
    static std::optional<IpAddress> fromText(const QString& text);
    // An AF_INET or AF_INET6 socket address; nothing for other families.
    static std::optional<IpAddress> fromSockaddr(const sockaddr* address);

    bool isV4() const { return m_length == 4; }
    // 4 or 16 bytes.
    const std::uint8_t* bytes() const { return m_bytes.data(); }
    int length() const { return m_length; }
    // 127.0.0.0/8, ::1, and an IPv4 loopback address mapped into IPv6.
    bool isLoopback() const;
    QString toString() const;

    bool operator==(const IpAddress& other) const
    {
        return m_length == other.m_length && m_bytes == other.m_bytes;
    }

private:
    std::array<std::uint8_t, 16> m_bytes{};
    int m_length = 0;
};

// Whether a host text names this machine: "localhost" or a loopback address.
bool isLoopbackHost(const QString& host);

}  // namespace corvilo
