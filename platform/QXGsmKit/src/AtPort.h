// The kit's own AT channel over a serial device: one command line at a time, reply lines read
// until the final result code, with a time-out, a cancel test and detection of a vanished port.
#pragma once

#include "QXGsmKit/AtParsers.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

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

    // Opens the node without becoming its controlling terminal, in raw mode with CLOCAL, keeping
    // its speed. On failure returns false with the error number in *error.
    bool open(const QString& node, int* error);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    void setTrace(Trace trace) { m_trace = std::move(trace); }

    // Writes "<command>\r" and reads the reply. `cancelled` is asked at least every 100 ms.
    Reply command(const QString& command, int timeoutMs, const std::function<bool()>& cancelled = {});

private:
    bool writeAll(const QByteArray& bytes);
    void discardInput();

    int m_fd = -1;
    QByteArray m_buf;
    Trace m_trace;
};

}  // namespace qxgsm
