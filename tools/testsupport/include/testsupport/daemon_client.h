// A raw socket client of the daemon's protocol (the request and answer framing), for the tests
// and the benchmarks: no Qt, no library of the product.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace testsupport::client {

using Bytes = std::vector<uint8_t>;

inline void put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void put16(Bytes& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline uint32_t get32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline Bytes strParam(uint32_t id, const std::string& text)
{
    Bytes b;
    put32(b, id);
    put32(b, static_cast<uint32_t>(text.size()));
    put32(b, 0);
    put32(b, static_cast<uint32_t>(text.size() + 20));
    b.insert(b.end(), text.begin(), text.end());
    put32(b, 0);
    return b;
}

inline Bytes numParam(uint32_t id, uint32_t value)
{
    Bytes b;
    put32(b, id);
    put32(b, 0);
    put32(b, value);
    put32(b, 20);
    put32(b, 0);
    return b;
}

inline Bytes request(uint16_t properties, uint16_t type, uint32_t extended = 0,
                     const std::vector<Bytes>& params = {})
{
    Bytes payload;
    for (const Bytes& p : params)
        payload.insert(payload.end(), p.begin(), p.end());
    Bytes b;
    put16(b, properties);
    put16(b, type);
    put32(b, 0);
    put32(b, extended);
    put32(b, 0);
    put32(b, static_cast<uint32_t>(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

struct Reply {
    uint16_t properties = 0;
    uint16_t type = 0;
    uint32_t status = 0;
    uint32_t extended = 0;
    uint32_t paramId = 0;
    std::string paramData;
    size_t size = 0;
};

inline int connectTo(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits until the socket takes a connection (its server listens), at most timeoutMs.
inline bool waitUntilAccepting(const std::string& path, int timeoutMs = 20000)
{
    for (int waited = 0;; waited += 5) {
        const int fd = connectTo(path);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (waited >= timeoutMs)
            return false;
        ::poll(nullptr, 0, 5);
    }
}

inline bool sendAll(int fd, const Bytes& b)
{
    size_t done = 0;
    while (done < b.size()) {
        const ssize_t n = ::send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly n bytes, waiting at most timeoutMs in all; false on time-out or end of stream.
inline bool readExact(int fd, uint8_t* out, size_t n, int timeoutMs)
{
    size_t done = 0;
    while (done < n) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        const ssize_t got = ::read(fd, out + done, n - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

inline std::optional<Reply> readReply(int fd, int timeoutMs = 10000)
{
    uint8_t h[20];
    if (!readExact(fd, h, 20, timeoutMs))
        return std::nullopt;
    Reply r;
    r.properties = static_cast<uint16_t>(h[0] | (h[1] << 8));
    r.type = static_cast<uint16_t>(h[2] | (h[3] << 8));
    r.status = get32(h + 4);
    r.extended = get32(h + 8);
    const uint32_t length = get32(h + 16);
    r.size = 20 + length;
    if (length > 0) {
        Bytes payload(length);
        if (!readExact(fd, payload.data(), length, timeoutMs))
            return std::nullopt;
        if (length >= 20) {
            r.paramId = get32(payload.data());
            const uint32_t dl = get32(payload.data() + 4);
            if (dl <= length - 20)
                r.paramData.assign(reinterpret_cast<const char*>(payload.data() + 16), dl);
        }
    }
    return r;
}

// True when the peer closed the connection within timeoutMs (no more data).
inline bool peerClosed(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return false;
    uint8_t b;
    // A close with unread data on the peer's side resets the connection.
    const ssize_t n = ::recv(fd, &b, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

// How many of the connections the peer has closed, waiting until at least atLeast are (or the
// time is over), then a short while more for any further ones.
inline int countClosed(const std::vector<int>& fds, int atLeast, int timeoutMs)
{
    std::vector<bool> closed(fds.size(), false);
    int n = 0;
    const auto sweep = [&] {
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!closed[i] && peerClosed(fds[i], 0)) {
                closed[i] = true;
                ++n;
            }
        }
    };
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        sweep();
        if (n >= atLeast)
            break;
        ::poll(nullptr, 0, 10);
    }
    ::poll(nullptr, 0, 100);
    sweep();
    return n;
}

// One request on a new connection; the reply, or nothing.
inline std::optional<Reply> roundTrip(const std::string& path, const Bytes& req, int timeoutMs = 10000)
{
    const int fd = connectTo(path);
    if (fd < 0)
        return std::nullopt;
    std::optional<Reply> r;
    if (sendAll(fd, req))
        r = readReply(fd, timeoutMs);
    ::close(fd);
    return r;
}

}  // namespace testsupport::client
