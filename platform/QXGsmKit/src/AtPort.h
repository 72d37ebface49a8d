// The kit's own AT channel over a serial port of the core: one command line at a time, reply
// lines read until the final result code, with a time-out, a cancel test and detection of a
// vanished port.
#pragma once

#include "QXGsmKit/AtParsers.h"
#include "corvilo/serial/framer.h"
#include "corvilo/serial/port.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace qxgsm {

class AtPort {
public:
    enum class Status { Ok, Error, Timeout, Gone, Cancelled };
    struct Reply {
        Status status = Status::Error;
        QStringList lines;  // information lines, the echo left out
        QString final;      // the final result line
        int cmeError = -1;
    };
    // Sent and received text for the AT trace (">>>" / "<<<").
    using Trace = std::function<void(const char* direction, const QString& text)>;

    AtPort() = default;
    ~AtPort();
    AtPort(const AtPort&) = delete;
    AtPort& operator=(const AtPort&) = delete;

    // Opens the claim's tty raw, keeping its speed, DTR and RTS up. On failure returns false with
    // the error number in *error (EBUSY: another holder, named in *busy when given).
    bool open(corvilo::serial::PortClaim& claim, int* error, corvilo::serial::Holder* busy = nullptr);
    void close();
    bool isOpen() const { return m_port != nullptr; }

    void setTrace(Trace trace) { m_trace = std::move(trace); }

    // Writes "<command>\r" and reads the reply. `cancelled` is asked at least every 100 ms.
    Reply command(const QString& command, int timeoutMs, const std::function<bool()>& cancelled = {});

private:
    void discardInput();

    std::unique_ptr<corvilo::serial::Port> m_port;
    corvilo::serial::LineFramer m_framer;
    QList<QByteArray> m_lines;  // complete lines not looked at yet
    Trace m_trace;
};

}  // namespace qxgsm
