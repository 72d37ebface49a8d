#include "AtPort.h"

#include <chrono>

namespace qxgsm {

namespace serial = corvilo::serial;

namespace {

using SteadyClock = std::chrono::steady_clock;

}  // namespace

AtPort::~AtPort() { close(); }

bool AtPort::open(serial::PortClaim& claim, int* error, serial::Holder* busy)
{
    close();
    m_port = serial::Port::open(claim, serial::LineSettings{}, error, busy);
    return m_port != nullptr;
}

void AtPort::close()
{
    m_port.reset();
    m_framer.clear();
    m_lines.clear();
}

void AtPort::discardInput()
{
    if (m_port) {
        QByteArray dropped;
        m_port->read(dropped);  // also notices a port that has gone
    }
    m_framer.clear();
    m_lines.clear();
}

AtPort::Reply AtPort::command(const QString& command, int timeoutMs, const std::function<bool()>& cancelled)
{
    Reply reply;
    if (!m_port || m_port->isGone()) {
        reply.status = Status::Gone;
        return reply;
    }
    discardInput();
    if (m_trace)
        m_trace(">>>", command);
    switch (m_port->write(command.toLatin1() + '\r')) {
    case serial::WriteResult::Written: break;
    case serial::WriteResult::Failed: reply.status = Status::Error; return reply;
    case serial::WriteResult::TimedOut:
    case serial::WriteResult::Gone: reply.status = Status::Gone; return reply;
    }
    bool echoSeen = false;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Complete lines first.
        while (!m_lines.isEmpty()) {
            const QString text = QString::fromLatin1(m_lines.takeFirst()).trimmed();
            if (text.isEmpty())
                continue;
            if (m_trace)
                m_trace("<<<", text);
            if (!echoSeen && at::isEcho(text, command)) {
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
        const serial::Wait w = m_port->waitReadable(std::chrono::milliseconds(std::min<long long>(left, 100)));
        if (w == serial::Wait::Gone) {
            reply.status = Status::Gone;
            return reply;
        }
        if (w != serial::Wait::Readable)
            continue;
        QByteArray bytes;
        if (m_port->read(bytes) == serial::ReadResult::Gone) {
            reply.status = Status::Gone;
            return reply;
        }
        m_lines += m_framer.feed(bytes);
    }
}

}  // namespace qxgsm
