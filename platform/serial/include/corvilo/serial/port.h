// The open serial port of a claim: line settings, writing, reading and hang-up detection.
//
// Opened with O_NOCTTY in raw mode (VMIN 1, so a read of 0 is a hang-up), TIOCEXCL and flock on
// the descriptor. A hang-up or unplug (read 0, EIO, ENXIO, ENODEV, EBADF, POLLHUP, POLLERR,
// POLLNVAL) closes the descriptor at once and answers every later call with Gone; the claim stays
// with its owner. Closing restores the settings found at open.
#pragma once

#include "corvilo/serial/lock.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>
#include <termios.h>

class QSocketNotifier;

namespace corvilo::serial {

enum class Parity { None, Even, Odd };

struct LineSettings {
    std::optional<int> bitsPerSecond;  // none: the speed stays as it is
    int dataBits = 8;
    Parity parity = Parity::None;
    int stopBits = 1;
    bool rtsCts = false;
    bool xonXoff = false;
    bool dtr = true;  // modem lines a pseudo-terminal refuses: not an error
    bool rts = true;
    bool readOnly = false;
};

enum class WriteResult { Written, TimedOut, Gone, Failed };
enum class ReadResult { Data, Nothing, Gone };
enum class Wait { Readable, Woken, TimedOut, Gone };

class Port {
public:
    // Opens the claim's tty. On failure nullptr, the error number in *error (EBUSY: another
    // holder, named in *busy when given).
    static std::unique_ptr<Port> open(PortClaim& claim, const LineSettings& settings, int* error,
                                      Holder* busy = nullptr);
    ~Port();
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    bool apply(const LineSettings& settings);
    bool setModemLines(bool dtr, bool rts);
    // Drops DTR by setting the line speed to 0 (B0), as a modem takes a hang-up; a pseudo-terminal
    // shows it in its settings. Closing restores the settings found at open.
    bool hangUp();

    // The whole of bytes, waiting up to roomWait each time the output queue is full.
    WriteResult write(QByteArrayView bytes, std::chrono::milliseconds roomWait = std::chrono::seconds(1));
    void drain();
    void discardInput();
    // Appends what the kernel holds: Data, Nothing (none waiting) or Gone.
    ReadResult read(QByteArray& into);
    // Waits for bytes; wakeFd (when given) readable ends the wait with Woken.
    Wait waitReadable(std::chrono::milliseconds timeout, int wakeFd = -1);

    bool isGone() const { return m_gone; }
    // The error that ended the port (0 for a hang-up), or of the last failed call.
    int lastError() const { return m_lastError; }
    // For PortReader only; -1 once gone.
    int descriptor() const { return m_fd; }
    const QString& tty() const { return m_tty; }

private:
    Port() = default;
    void markGone(int error);
    void closeDescriptor(bool restore);

    int m_fd = -1;
    bool m_gone = false;
    int m_lastError = 0;
    bool m_readOnly = false;
    termios m_saved{};
    QString m_tty;
    QString m_key;
};

// Tells the owner's thread (an event loop) that the port has bytes or has gone. A slot of
// readable() reads with Port::read; gone() comes once, after the read that found the port gone.
// The reader dies before its port.
class PortReader : public QObject {
    Q_OBJECT
public:
    explicit PortReader(Port& port, QObject* parent = nullptr);
    ~PortReader() override;
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }

Q_SIGNALS:
    void readable();
    void gone(int error);

private:
    void activated();
    Port& m_port;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_enabled = true;
    bool m_goneSent = false;
};

}  // namespace corvilo::serial
