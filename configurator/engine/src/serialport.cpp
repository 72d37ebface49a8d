#include "cvl/serialport.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace cvl {
namespace {

speed_t speedFor(int code)
{
    switch (code) {
    case 0: return B300;
    case 1: return B1200;
    case 2: return B1800;
    case 3: return B2400;
    case 5: return B4800;
    case 8: return B9600;
    case 10: return B19200;
    case 12: return B38400;
    case 13: return B57600;
    case 14: return B115200;
    case 15: return B230400;
    default: return B0;
    }
}

// A modem-control request that a pseudo-terminal (or a USB bridge without the line) refuses.
bool harmlessControlFailure(int error)
{
    return error == ENOTTY || error == EINVAL || error == ENOTSUP || error == EIO;
}

}  // namespace

SerialPort::SerialPort() = default;

SerialPort::~SerialPort()
{
    Close();
}

int SerialPort::bitsPerSecond(int code)
{
    static const int table[][2] = {{0, 300},     {1, 1200},    {2, 1800},     {3, 2400},     {5, 4800},    {8, 9600},
                                   {10, 19200}, {12, 38400}, {13, 57600}, {14, 115200}, {15, 230400}};
    for (const auto& row : table)
        if (row[0] == code)
            return row[1];
    return 0;
}

void SerialPort::setBaud(int code)
{
    m_baud = code;
    if (isOpen())
        applySettings();
}

void SerialPort::setBits(int bits)
{
    m_bits = bits;
    if (isOpen())
        applySettings();
}

void SerialPort::setParity(int parity)
{
    m_parity = parity;
    if (isOpen())
        applySettings();
}

void SerialPort::setStop(int stop)
{
    m_stop = stop;
    if (isOpen())
        applySettings();
}

void SerialPort::setXON(bool on)
{
    m_xon = on;
    if (isOpen())
        applySettings();
}

void SerialPort::setCTS(bool on)
{
    m_cts = on;
    if (isOpen())
        applySettings();
}

void SerialPort::setDTR(bool on)
{
    m_dtr = on;
    if (isOpen())
        applyDtr();
}

QString SerialPort::LastErrorText() const
{
    return m_lastError ? QString::fromLocal8Bit(std::strerror(m_lastError)) : QString();
}

bool SerialPort::Open()
{
    if (isOpen())
        return true;
    if (m_path.isEmpty()) {
        m_lastError = ENOENT;
        return false;
    }
    const int fd = ::open(m_path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_lastError = errno;
        return false;
    }
    m_fd = fd;
    if (!applySettings()) {
        const int error = m_lastError;
        Close();
        m_lastError = error;
        return false;
    }
    applyDtr();
    m_lastError = 0;
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { onReadable(); });
    return true;
}

void SerialPort::Close()
{
    m_notifier.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool SerialPort::applySettings()
{
    termios t {};
    if (::tcgetattr(m_fd, &t) != 0) {
        m_lastError = errno;
        return false;
    }
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    switch (m_bits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
    }
    if (m_parity == 1)
        t.c_cflag |= PARENB | PARODD;
    else if (m_parity == 2)
        t.c_cflag |= PARENB;
    if (m_stop == 2)
        t.c_cflag |= CSTOPB;
    if (m_cts)
        t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (m_xon)
        t.c_iflag |= IXON | IXOFF;
    // With O_NONBLOCK this makes an empty read fail with EAGAIN, so that 0 means the end.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    const speed_t speed = speedFor(m_baud);
    if (speed != B0) {
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
    }
    if (::tcsetattr(m_fd, TCSANOW, &t) != 0) {
        m_lastError = errno;
        return false;
    }
    return true;
}

void SerialPort::applyDtr()
{
    int bits = TIOCM_DTR;
    if (::ioctl(m_fd, m_dtr ? TIOCMBIS : TIOCMBIC, &bits) != 0 && !harmlessControlFailure(errno))
        m_lastError = errno;
}

bool SerialPort::Write(const QString& text)
{
    return writeBytes(text.toLatin1());
}

bool SerialPort::writeBytes(const QByteArray& bytes)
{
    if (!isOpen()) {
        m_lastError = EBADF;
        return false;
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p {m_fd, POLLOUT, 0};
            if (::poll(&p, 1, 5000) > 0)
                continue;
        }
        m_lastError = n < 0 ? errno : EIO;
        return false;
    }
    return true;
}

void SerialPort::XmitWait()
{
    if (isOpen())
        ::tcdrain(m_fd);
}

qsizetype SerialPort::pull()
{
    if (!isOpen())
        return 0;
    qsizetype added = 0;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n > 0) {
            m_buffer.append(chunk, n);
            added += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            // The other end went away: stop watching until the port is opened again.
            m_lastError = n == 0 ? EIO : errno;
            if (m_notifier)
                m_notifier->setEnabled(false);
        }
        break;
    }
    return added;
}

void SerialPort::onReadable()
{
    if (pull() > 0)
        DataAvailable();
}

QByteArray SerialPort::readAllBytes()
{
    pull();
    QByteArray out;
    out.swap(m_buffer);
    return out;
}

QString SerialPort::ReadAll()
{
    return QString::fromLatin1(readAllBytes());
}

qsizetype SerialPort::BytesAvailable()
{
    pull();
    return m_buffer.size();
}

}  // namespace cvl
