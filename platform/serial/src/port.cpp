/*
 * Opens a claimed serial tty, puts its line into raw mode and moves bytes through a non-blocking
 * descriptor, with a Qt notifier on top. Port::open() registers with the registry before it opens
 * the node, and closeDescriptor() ends both together, so the two stay in step. A hang-up found by
 * write(), read() or waitReadable() goes to markGone(), after which the Port stays closed.
 * PortReader just signals that bytes wait: the slot has to call Port::read(), and the Port must
 * outlive the reader, which keeps a reference to it.
 */
#include "corvilo/serial/port.h"

#include "registry.h"


#include <QFile>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace corvilo::serial {

namespace {

bool goneError(int error) { return error == EIO || error == ENXIO || error == ENODEV || error == EBADF; }

// A speed_t is a code and need not equal the rate, so the rate is looked up. One outside the
// table, such as 14400, gives nullopt, and apply() refuses it with EINVAL.
std::optional<speed_t> speedCode(int bitsPerSecond)
{
    switch (bitsPerSecond) {
    case 300: return B300;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return std::nullopt;
    }
}

// poll() takes a negative timeout as forever, so a passed deadline must give 0. The cap of 1 << 30
// ms, about 12 days, keeps a long wait within int.
int remainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return int(std::max<long long>(0, std::min<long long>(left.count(), 1 << 30)));
}

}  // namespace

std::unique_ptr<Port> Port::open(PortClaim& claim, const LineSettings& settings, int* error, Holder* busy)
{
    int dummy = 0;
    int& err = error ? *error : dummy;
    if (!claim) {
        err = EINVAL;
        return nullptr;
    }
    const QString node = claim.node();
    if (node.isEmpty()) {
        err = ENOENT;
        return nullptr;
    }
    // A lent claim is taken back first; the registry counts the open port (no lending meanwhile).
    if (!detail::portOpening(claim.tty(), busy)) {
        err = EBUSY;
        return nullptr;
    }
    std::unique_ptr<Port> port(new Port);
    port->m_tty = claim.tty();
    port->m_readOnly = settings.readOnly;
    // O_NONBLOCK keeps open() from waiting for a carrier and gives read() and write() the EAGAIN
    // they rely on. O_CLOEXEC keeps the descriptor, and the flock tied to it, out of programs
    // started later.
    const int fd = ::open(QFile::encodeName(node).constData(),
                          (settings.readOnly ? O_RDONLY : O_RDWR) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        if (err == EBUSY && busy) {
            *busy = Holder{};
            busy->tty = claim.tty();
            busy->exclusiveOpen = true;
        }
        // m_fd is still -1, so the destructor will not call portClosed(); the registration made by
        // portOpening() has to be undone here.
        detail::portClosed(claim.tty());
        return nullptr;
    }
    port->m_fd = fd;
    // flock catches another name for the same device.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        err = errno == EWOULDBLOCK ? EBUSY : errno;
        if (busy) {
            *busy = Holder{};
            busy->tty = claim.tty();
        }
        // m_saved is not filled yet, so nothing may be restored from it.
        port->closeDescriptor(false);
        return nullptr;
    }
    if (::tcgetattr(fd, &port->m_saved) != 0) {
        err = errno;
        port->closeDescriptor(false);
        return nullptr;
    }
    (void)::ioctl(fd, TIOCEXCL);
    if (!port->apply(settings)) {
        err = port->m_lastError ? port->m_lastError : EINVAL;
        // By now the exclusive mark is requested and m_saved is valid, so both are put back.
        port->closeDescriptor(true);
        return nullptr;
    }
    err = 0;
    return port;
}

Port::~Port() { closeDescriptor(true); }

// The m_fd check makes a second call do nothing: the destructor can follow markGone(), and
// portClosed() still runs once for an opened descriptor.
void Port::closeDescriptor(bool restore)
{
    if (m_fd < 0)
        return;
    // The settings and the exclusive mark belong to the tty and could outlast this descriptor, so
    // they are reset while it is still open.
    if (restore) {
        (void)::ioctl(m_fd, TIOCNXCL);
        (void)::tcsetattr(m_fd, TCSANOW, &m_saved);
    }
    ::close(m_fd);  // drops the flock
    m_fd = -1;
    detail::portClosed(m_tty);
}

void Port::markGone(int error)
{
    if (m_gone)
        return;
    m_gone = true;
    m_lastError = error;
    closeDescriptor(false);
}

bool Port::hangUp()
{
    if (m_fd < 0)
        return false;
    termios t{};
    if (::tcgetattr(m_fd, &t) != 0) {
        m_lastError = errno;
        return false;
    }
    ::cfsetospeed(&t, B0);
    ::cfsetispeed(&t, B0);
    if (::tcsetattr(m_fd, TCSANOW, &t) != 0) {
        m_lastError = errno;
        return false;
    }
    return true;
}

// Edits a copy of the current attributes and hands it over in one tcsetattr(), so a bad speed or
// data size returns false with the line unchanged. Without bitsPerSecond the tty keeps its speed.
bool Port::apply(const LineSettings& s)
{
    if (m_fd < 0)
        return false;
    termios t{};
    if (::tcgetattr(m_fd, &t) != 0) {
        m_lastError = errno;
        return false;
    }
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // With VMIN 0 an idle line could make ::read() return 0, which Port::read() takes for a
    // hang-up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (s.bitsPerSecond) {
        const std::optional<speed_t> code = speedCode(*s.bitsPerSecond);
        if (!code) {
            m_lastError = EINVAL;
            return false;
        }
        ::cfsetispeed(&t, *code);
        ::cfsetospeed(&t, *code);
    }
    t.c_cflag &= ~tcflag_t(CSIZE);
    switch (s.dataBits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    case 8: t.c_cflag |= CS8; break;
    default: m_lastError = EINVAL; return false;
    }
    t.c_cflag &= ~tcflag_t(PARENB | PARODD);
    if (s.parity != Parity::None)
        t.c_cflag |= PARENB | (s.parity == Parity::Odd ? PARODD : 0);
    if (s.stopBits == 2)
        t.c_cflag |= CSTOPB;
    else
        t.c_cflag &= ~tcflag_t(CSTOPB);
    if (s.rtsCts)
        t.c_cflag |= CRTSCTS;
    else
        t.c_cflag &= ~tcflag_t(CRTSCTS);
    if (s.xonXoff)
        t.c_iflag |= IXON | IXOFF;
    else
        t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    if (::tcsetattr(m_fd, TCSANOW, &t) != 0) {
        m_lastError = errno;
        return false;
    }
    if (!s.readOnly)
        setModemLines(s.dtr, s.rts);
    return true;
}

bool Port::setModemLines(bool dtr, bool rts)
{
    if (m_fd < 0)
        return false;
    // Each line lands in exactly one mask: dtr true and rts false give up = DTR and down = RTS.
    int up = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    int down = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
    // A pseudo-terminal has no modem lines: not an error.
    bool ok = true;
    if (up && ::ioctl(m_fd, TIOCMBIS, &up) != 0 && errno != ENOTTY && errno != EINVAL)
        ok = false;
    if (down && ::ioctl(m_fd, TIOCMBIC, &down) != 0 && errno != ENOTTY && errno != EINVAL)
        ok = false;
    return ok;
}

// Written means the kernel took all the bytes, not that they have been sent; drain() waits for
// that. After TimedOut or Failed a first part may already be queued, and its length is not
// reported.
WriteResult Port::write(QByteArrayView bytes, std::chrono::milliseconds roomWait)
{
    if (m_gone)
        return WriteResult::Gone;
    if (m_fd < 0 || m_readOnly) {
        m_lastError = EBADF;
        return WriteResult::Failed;
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // The deadline is set anew whenever the buffer is full, so roomWait bounds one wait
            // for room and not the whole write.
            const auto deadline = std::chrono::steady_clock::now() + roomWait;
            pollfd p{m_fd, POLLOUT, 0};
            int r;
            do {
                r = ::poll(&p, 1, remainingMs(deadline));
            } while (r < 0 && errno == EINTR);
            if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
                markGone(p.revents & POLLNVAL ? EBADF : EIO);
                return WriteResult::Gone;
            }
            if (r <= 0) {
                m_lastError = EAGAIN;
                return WriteResult::TimedOut;
            }
            continue;
        }
        const int e = n == 0 ? EIO : errno;
        if (goneError(e)) {
            markGone(e);
            return WriteResult::Gone;
        }
        m_lastError = e;
        return WriteResult::Failed;
    }
    return WriteResult::Written;
}

void Port::drain()
{
    if (m_fd >= 0)
        (void)::tcdrain(m_fd);
}

void Port::discardInput()
{
    if (m_fd >= 0)
        (void)::tcflush(m_fd, TCIFLUSH);
}

ReadResult Port::read(QByteArray& into)
{
    if (m_gone || m_fd < 0)
        return ReadResult::Gone;
    bool got = false;
    char chunk[4096];
    // One call takes at most 256 chunks of 4096 bytes, 1 MiB, so a steady sender cannot hold the
    // caller here; the rest waits for the next call.
    for (int rounds = 0; rounds < 256; ++rounds) {
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n > 0) {
            into.append(chunk, n);
            got = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // End of file sets no errno, so this kind of hang-up is recorded with error 0.
        const int e = n == 0 ? 0 : errno;
        if (n == 0 || goneError(e)) {
            // What came before the hang-up is handed over first; the next read reports it.
            if (got)
                return ReadResult::Data;
            markGone(e);
            return ReadResult::Gone;
        }
        m_lastError = e;
        break;
    }
    return got ? ReadResult::Data : ReadResult::Nothing;
}

// wakeFd is polled but not read, so the caller has to empty it or the next wait can end at once; a
// negative one is left out. When both are ready, the port wins.
Wait Port::waitReadable(std::chrono::milliseconds timeout, int wakeFd)
{
    if (m_gone || m_fd < 0)
        return Wait::Gone;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        pollfd p[2] = {{m_fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int r = ::poll(p, wakeFd >= 0 ? 2 : 1, remainingMs(deadline));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            markGone(errno);
            return Wait::Gone;
        }
        if (r == 0)
            return Wait::TimedOut;
        if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // Bytes that came before a hang-up are read first.
            int waiting = 0;
            // POLLIN can be set on a hung-up tty with nothing left to read, so the byte count
            // decides.
            if ((p[0].revents & POLLIN) && ::ioctl(m_fd, FIONREAD, &waiting) == 0 && waiting > 0)
                return Wait::Readable;
            markGone(p[0].revents & POLLNVAL ? EBADF : EIO);
            return Wait::Gone;
        }
        if (p[0].revents & POLLIN)
            return Wait::Readable;
        if (wakeFd >= 0 && p[1].revents)
            return Wait::Woken;
    }
}

// ---------------------------------------------------------------- reader

PortReader::PortReader(Port& port, QObject* parent)
    : QObject(parent), m_port(port)
{
    if (port.descriptor() < 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(port.descriptor(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { activated(); });
}

PortReader::~PortReader() = default;

// activated() switches the notifier off while its slot runs and looks at m_enabled afterwards, so
// a slot that calls setEnabled(false) is obeyed.
void PortReader::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (m_notifier)
        m_notifier->setEnabled(enabled);
}

void PortReader::activated()
{
    // A slot may delete this reader, so after the signal this pointer is checked before any member
    // is touched.
    QPointer<PortReader> self(this);
    // Off during the signal, so an event loop run by the slot does not come in here again for the
    // same bytes.
    m_notifier->setEnabled(false);
    if (!m_port.isGone())
        Q_EMIT readable();
    if (!self)
        return;  // the owner let go in its slot
    if (m_port.isGone()) {
        m_notifier.reset();  // its descriptor is closed
        if (!m_goneSent) {
            m_goneSent = true;
            Q_EMIT gone(m_port.lastError());
        }
        return;
    }
    if (m_notifier && m_enabled)
        m_notifier->setEnabled(true);
}

}  // namespace corvilo::serial
