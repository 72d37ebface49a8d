#include "AtPort.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace qxgsm {

namespace {

using SteadyClock = std::chrono::steady_clock;

bool gone(int err)
{
    return err == EIO || err == ENXIO || err == ENODEV || err == EBADF;
}

}  // namespace

AtPort::~AtPort() { close(); }

bool AtPort::open(const QString& node, int* error)
{
    close();
    const int fd = ::open(QFile::encodeName(node).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        *error = errno;
        ::close(fd);
        return false;
    }
    ::cfmakeraw(&t);  // keeps the line speed
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        *error = errno;
        ::close(fd);
        return false;
    }
    // Raise DTR and RTS; a pseudo-terminal refuses modem control, which is not an error.
    int bits = TIOCM_DTR | TIOCM_RTS;
    (void)::ioctl(fd, TIOCMBIS, &bits);
    m_fd = fd;
    m_buf.clear();
    return true;
}

void AtPort::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_buf.clear();
}

void AtPort::discardInput()
{
    char chunk[1024];
    while (m_fd >= 0) {
        const ssize_t n = ::read(m_fd, chunk, sizeof(chunk));
        if (n <= 0)
            break;
    }
    m_buf.clear();
}

bool AtPort::writeAll(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{m_fd, POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
                return false;
            continue;
        }
        return false;
    }
    return true;
}

AtPort::Reply AtPort::command(const QString& command, int timeoutMs, const std::function<bool()>& cancelled)
{
    Reply reply;
    if (m_fd < 0) {
        reply.status = Status::Gone;
        return reply;
    }
    discardInput();
    const QByteArray line = command.toLatin1() + '\r';
    if (m_trace)
        m_trace(">>>", command);
    if (!writeAll(line)) {
        reply.status = gone(errno) || errno == EAGAIN ? Status::Gone : Status::Error;
        return reply;
    }
    const QString echo = command.trimmed();
    bool echoSeen = false;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Complete lines first.
        for (;;) {
            qsizetype end = -1;
            for (qsizetype i = 0; i < m_buf.size(); ++i) {
                if (m_buf[i] == '\r' || m_buf[i] == '\n') {
                    end = i;
                    break;
                }
            }
            if (end < 0)
                break;
            const QString text = QString::fromLatin1(m_buf.left(end)).trimmed();
            m_buf.remove(0, end + 1);
            if (text.isEmpty())
                continue;
            if (m_trace)
                m_trace("<<<", text);
            if (!echoSeen && text.compare(echo, Qt::CaseInsensitive) == 0) {
                echoSeen = true;
                continue;
            }
            const at::Final f = at::finalResult(text);
            if (f == at::Final::None) {
                reply.lines << text;
                continue;
            }
            reply.final = text;
            reply.status = f == at::Final::Ok ? Status::Ok : Status::Error;
            if (f == at::Final::CmeError)
                reply.cmeError = at::cmeErrorCode(text);
            return reply;
        }
        if (cancelled && cancelled()) {
            reply.status = Status::Cancelled;
            return reply;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        if (left <= 0) {
            reply.status = Status::Timeout;
            return reply;
        }
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, int(std::min<long long>(left, 100)));
        if (r < 0 && errno != EINTR) {
            reply.status = Status::Gone;
            return reply;
        }
        if (r <= 0)
            continue;
        if (p.revents & POLLIN) {
            char chunk[4096];
            const ssize_t n = ::read(m_fd, chunk, sizeof(chunk));
            if (n > 0) {
                m_buf.append(chunk, n);
                if (m_buf.size() > (1 << 20))
                    m_buf.clear();  // no line end in a megabyte: not a modem talking
                continue;
            }
            if (n == 0 || (n < 0 && gone(errno))) {
                reply.status = Status::Gone;
                return reply;
            }
            continue;
        }
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            reply.status = Status::Gone;
            return reply;
        }
    }
}

}  // namespace qxgsm
