/*
 * Keeps the settings of a serial line and, while it is open, moves incoming bytes into a buffer.
 * Settings can be stored at any time: on a closed port they wait for Open(), on an open one they
 * are applied at once. Open() takes the claim on the path first, then the port, then the reader,
 * and Close() undoes these in the opposite order. Notifications, size queries and reads all go
 * through pull() into m_buffer. Failures leave an errno value in m_lastError.
 */
#include "cvl/serialport.h"

#include <cerrno>
#include <cstring>

namespace cvl {

namespace serial = corvilo::serial;

SerialPort::SerialPort() = default;

SerialPort::~SerialPort()
{
    Close();
}

// Looks a baud code up, for example 12 gives 38400. The codes have gaps (4, 6, 7, 9, 11), so the
// table is searched, not indexed; 0 means the code is unknown.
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
    if (m_lastError == EBUSY && !m_holder.isEmpty())
        return m_holder;
    return m_lastError ? QString::fromLocal8Bit(std::strerror(m_lastError)) : QString();
}

serial::LineSettings SerialPort::lineSettings() const
{
    serial::LineSettings s;
    if (const int bps = bitsPerSecond(m_baud))
        s.bitsPerSecond = bps;  // an unknown code keeps the speed
    // Values outside the handled ones fall back: 7 stays 7, but 9 or 0 becomes 8 data bits.
    s.dataBits = m_bits >= 5 && m_bits <= 7 ? m_bits : 8;
    s.parity = m_parity == 1 ? serial::Parity::Odd : m_parity == 2 ? serial::Parity::Even : serial::Parity::None;
    s.stopBits = m_stop == 2 ? 2 : 1;
    s.rtsCts = m_cts;
    s.xonXoff = m_xon;
    s.dtr = m_dtr;
    return s;
}

bool SerialPort::Open()
{
    // A port whose device is gone does not count as open; it is closed below and opened anew.
    if (m_port && !m_port->isGone())
        return true;
    Close();
    if (m_path.isEmpty()) {
        m_lastError = ENOENT;
        return false;
    }
    serial::Holder busy;
    m_claim = serial::PortLock::tryClaim(m_path, m_owner, &busy);
    // Preset because a refused claim never gets to Port::open, which would set the error
    // otherwise.
    int error = EBUSY;
    if (m_claim)
        m_port = serial::Port::open(m_claim, lineSettings(), &error, &busy);
    if (!m_port) {
        m_claim.release();
        m_lastError = error;
        m_holder = error == EBUSY && !busy.tty.isEmpty() ? busy.text() : QString();
        return false;
    }
    m_lastError = 0;
    m_holder.clear();
    m_reader = std::make_unique<serial::PortReader>(*m_port);
    QObject::connect(m_reader.get(), &serial::PortReader::readable, [this] { onReadable(); });
    return true;
}

void SerialPort::Close()
{
    // The reader was built on *m_port, so it must go before the port. The claim is held until the
    // port is closed.
    m_reader.reset();
    m_port.reset();  // the settings found at open come back
    m_claim.release();
}

bool SerialPort::applySettings()
{
    if (!m_port || m_port->isGone()) {
        m_lastError = EIO;
        return false;
    }
    if (!m_port->apply(lineSettings())) {
        m_lastError = m_port->lastError();
        return false;
    }
    return true;
}

void SerialPort::applyDtr()
{
    // A port without modem lines (a pseudo-terminal) is not an error.
    if (m_port && !m_port->setModemLines(m_dtr, true))
        m_lastError = EIO;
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
    switch (m_port->write(bytes, std::chrono::seconds(5))) {
    case serial::WriteResult::Written: return true;
    case serial::WriteResult::TimedOut: m_lastError = EAGAIN; return false;
    case serial::WriteResult::Gone:
    case serial::WriteResult::Failed: m_lastError = m_port->lastError() ? m_port->lastError() : EIO; return false;
    }
    return false;
}

void SerialPort::XmitWait()
{
    if (isOpen())
        m_port->drain();
}

// Returns how much the buffer grew, so bytes already waiting in it are not counted.
qsizetype SerialPort::pull()
{
    if (!isOpen())
        return 0;
    const qsizetype before = m_buffer.size();
    if (m_port->read(m_buffer) == serial::ReadResult::Gone)
        m_lastError = m_port->lastError() ? m_port->lastError() : EIO;  // the other end went away
    return m_buffer.size() - before;
}

// Announces new bytes only: those that BytesAvailable() has already moved into m_buffer cause no
// later call of DataAvailable().
void SerialPort::onReadable()
{
    if (pull() > 0)
        DataAvailable();
}

QByteArray SerialPort::readAllBytes()
{
    pull();
    QByteArray out;
    // The swap hands over the bytes and leaves the buffer empty, so no byte is delivered twice.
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
