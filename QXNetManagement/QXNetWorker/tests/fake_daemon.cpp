/*
 * Plays the server end of a Unix socket exchange and sets up the surroundings client tests run in.
 * The constructor binds and listens, serve() starts a thread that takes one connection, and
 * request() joins that thread and hands over what it read, for headerOf() and recordsOf() to
 * split. No lock guards m_request: the joins keep the two threads apart. TempRoot's changes are
 * process-wide, so it has to outlive the code that relies on them.
 */
#include "fake_daemon.h"

#include "QXNetWorker/QXLoginSession.h"

#include "corvilo/paths.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace qxnetmgr_command;

namespace testing_support {

FakeDaemon::FakeDaemon(const QString& socketPath)
{
    m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath);
    std::memcpy(addr.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    // Listening starts here, so a client can already connect before serve() is called.
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, 4) != 0)
        throw std::runtime_error(std::string("fake daemon: ") + std::strerror(errno));
}

FakeDaemon::~FakeDaemon()
{
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listen);
}

void FakeDaemon::serve(std::vector<Step> steps, bool readRequest)
{
    // Assigning to a thread that is still joinable would end the process, and the old thread may
    // still be writing m_request.
    if (m_thread.joinable())
        m_thread.join();
    m_request.clear();
    m_thread = std::thread([this, steps = std::move(steps), readRequest] {
        pollfd p{m_listen, POLLIN, 0};
        // Without a client the thread gives up after 10 seconds, so the joins return and request()
        // gives an empty array.
        if (::poll(&p, 1, 10000) != 1)
            return;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (readRequest) {
            QXNetMessageReader reader;
            char buffer[512];
            while (reader.state() == QXNetMessageReader::State::NeedHeader
                   || reader.state() == QXNetMessageReader::State::NeedPayload) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                reader.feed(reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(n));
            }
            if (reader.state() == QXNetMessageReader::State::Complete) {
                // The reader hands back a decoded header, so its 20 bytes are encoded again in
                // front of the payload. A request cut short leaves m_request empty, yet the steps
                // are still sent.
                QByteArray header(20, '\0');
                reader.header().encode(reinterpret_cast<std::uint8_t*>(header.data()));
                m_request = header + reader.payload();
            }
        }
        for (const Step& step : steps) {
            if (step.pauseMsBefore)
                std::this_thread::sleep_for(std::chrono::milliseconds(step.pauseMsBefore));
            // MSG_NOSIGNAL turns a client that has hung up into an error here, where SIGPIPE would
            // kill the test program.
            if (::send(fd, step.bytes.constData(), static_cast<std::size_t>(step.bytes.size()), MSG_NOSIGNAL) < 0)
                break;
        }
        ::close(fd);
    });
}

QByteArray FakeDaemon::request()
{
    if (m_thread.joinable())
        m_thread.join();
    return m_request;
}

TempRoot::TempRoot(bool withUser)
{
    ::setenv("CORVILO_ROOT", m_dir.path().toLocal8Bit().constData(), 1);
    QDir().mkpath(m_dir.path() + QStringLiteral("/var/run"));
    qxnetworker::QXLoginSession::setSource([withUser] {
        qxnetworker::QXLoginSessionInfo info;
        info.sessionId = 42;
        if (withUser)
            info.dictionary = QVariantMap{{qxnetworker::QXLoginSession::kUserIDKey, 1000},
                                          {qxnetworker::QXLoginSession::kUserNameKey, QStringLiteral("ann")},
                                          {qxnetworker::QXLoginSession::kOnConsoleKey, true}};
        return info;
    });
}

TempRoot::~TempRoot()
{
    qxnetworker::QXLoginSession::setSource({});
    ::unsetenv("CORVILO_ROOT");
}

QString TempRoot::socketPath() const
{
    return corvilo::paths::daemonSocket();
}

QXNetMsg headerOf(const QByteArray& message)
{
    return QXNetMsg::decode(reinterpret_cast<const std::uint8_t*>(message.constData()));
}

std::vector<Record> recordsOf(const QByteArray& message)
{
    std::vector<Record> records;
    const auto* p = reinterpret_cast<const std::uint8_t*>(message.constData()) + 20;
    std::size_t left = static_cast<std::size_t>(message.size()) - 20;
    while (left >= 20) {
        const QXNetParamHead h = QXNetParamHead::decode(p);
        // A record takes dataLength + 20 bytes with its data at offset 16, so four bytes follow
        // the data: "ttyUSB0" has length 7 and total 27, and the next record starts 27 bytes on.
        if (h.totalSize < 20 || h.totalSize > left || h.dataLength + 20u != h.totalSize)
            throw std::runtime_error("malformed request");
        records.push_back({h.id, h.number, QByteArray(reinterpret_cast<const char*>(p + 16), h.dataLength)});
        p += h.totalSize;
        left -= h.totalSize;
    }
    return records;
}

}  // namespace testing_support
