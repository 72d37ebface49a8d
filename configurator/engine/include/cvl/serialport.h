// The configurator's serial port on the serial-port core (claimed as "configurator"), with the
// buffer of the configurator's old class library: received bytes stay in a user-space buffer until
// read, DataAvailable() runs only when new bytes entered it, and a read always takes up what the
// kernel holds first, so a read after a blocking wait sees everything that arrived during the wait.
#pragma once

#include "corvilo/serial/port.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace cvl {

class SerialPort {
public:
    SerialPort();
    virtual ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // The device ("/dev/ttyUSB0"); takes effect at the next Open().
    void setDevicePath(const QString& path) { m_path = path; }
    QString devicePath() const { return m_path; }

    // Line settings. Baud is the class library's code (8 = 9600, 10 = 19200, 12 = 38400,
    // 13 = 57600, 14 = 115200, 15 = 230400); an open port takes every change at once.
    int Baud() const { return m_baud; }
    void setBaud(int code);
    int Bits() const { return m_bits; }
    void setBits(int bits);
    int Parity() const { return m_parity; }    // 0 none, 1 odd, 2 even
    void setParity(int parity);
    int Stop() const { return m_stop; }        // 1 or 2 stop bits
    void setStop(int stop);
    bool XON() const { return m_xon; }
    void setXON(bool on);
    bool CTS() const { return m_cts; }
    void setCTS(bool on);
    bool DTR() const { return m_dtr; }
    void setDTR(bool on);

    // Claims and opens the device in raw mode with the settings; true at once when it is open
    // already (a port that has gone is opened anew). EBUSY: another holder, named by LastErrorText.
    bool Open();
    void Close();
    bool isOpen() const { return m_port != nullptr; }
    // errno of the last failed operation (0 when none), and its text.
    int LastErrorCode() const { return m_lastError; }
    QString LastErrorText() const;

    // Writes the text byte for byte (one byte per character); false when the port is closed or
    // the write failed.
    bool Write(const QString& text);
    bool writeBytes(const QByteArray& bytes);
    // Waits until the output has been transmitted.
    void XmitWait();

    // Everything buffered (one character per byte); the buffer is empty afterwards.
    QString ReadAll();
    QByteArray readAllBytes();
    // Bytes waiting in the buffer, after taking up what the kernel holds.
    qsizetype BytesAvailable();

    // The baud rate in bits per second for a class-library code; 0 for an unknown code.
    static int bitsPerSecond(int code);

protected:
    // New bytes entered the buffer (on the event loop).
    virtual void DataAvailable() {}

private:
    bool applySettings();
    void applyDtr();
    corvilo::serial::LineSettings lineSettings() const;
    qsizetype pull();
    void onReadable();

    QString m_path;
    corvilo::serial::PortOwner m_owner{QStringLiteral("configurator")};
    corvilo::serial::PortClaim m_claim;
    std::unique_ptr<corvilo::serial::Port> m_port;
    std::unique_ptr<corvilo::serial::PortReader> m_reader;
    QString m_holder;  // who held the port when it was refused
    int m_baud = 13;
    int m_bits = 8;
    int m_parity = 0;
    int m_stop = 1;
    bool m_xon = false;
    bool m_cts = false;
    bool m_dtr = true;
    int m_lastError = 0;
    QByteArray m_buffer;
};

}  // namespace cvl
