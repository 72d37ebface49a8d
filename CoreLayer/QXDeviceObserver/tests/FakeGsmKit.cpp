/*
 * Sends AT commands to a terminal device and builds a scripted GSM kit on top of that.
 * Identification is real and synchronous: createCmd hands out a command that looks up the mapped
 * path of a port, asks it for its model and turns a reply line into an id. The other operations
 * record the call, start a thread and feed the listener fixed events from it. Ports, calls and
 * threads are shared under one mutex, and the destructor joins the threads.
 */
#include "FakeGsmKit.h"

#include <QElapsedTimer>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace qxgsm;

// Splits the input at line feeds and drops blank lines and the command's echo, so
// "\r\nE220\r\n\r\nOK\r\n" gives {"E220", "OK"}. The final result stays as the last entry, which
// lets the caller tell OK from an error. A failed open or a short write also gives nullopt.
std::optional<QStringList> atExchange(const QString& path, const QByteArray& command, int timeoutMs)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        t.c_cflag |= CLOCAL;
        ::tcsetattr(fd, TCSANOW, &t);
    }
    const QByteArray line = command + "\r";
    if (::write(fd, line.constData(), line.size()) != line.size()) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray buffer;
    QStringList lines;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeoutMs - timer.elapsed())) <= 0)
            continue;
        char chunk[256];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0)
            continue;
        buffer.append(chunk, n);
        qsizetype end;
        while ((end = buffer.indexOf('\n')) >= 0) {
            const QString l = QString::fromLatin1(buffer.left(end)).trimmed();
            // Bytes after the last line feed stay in the buffer, so a line split across two reads
            // is joined before it is examined.
            buffer.remove(0, end + 1);
            if (l.isEmpty() || l == QString::fromLatin1(command))
                continue;
            if (l == QLatin1String("OK") || l.startsWith(QLatin1String("ERROR")) || l.startsWith(QLatin1String("+CME ERROR"))) {
                lines.append(l);
                ::close(fd);
                return lines;
            }
            lines.append(l);
        }
    }
    ::close(fd);
    return std::nullopt;
}

namespace {

class IdentifyCommand : public QXGsmCommand {
public:
    explicit IdentifyCommand(FakeGsmKit& kit) : m_kit(kit) {}
    void executeCommand(const QString& port, int, const QVariant&) override
    {
        m_kit.record(QStringLiteral("identify ") + port);
        const auto reply = atExchange(m_kit.path(port), "AT+CGMM", 400);
        if (!reply || reply->isEmpty() || reply->last() != QLatin1String("OK"))
            return;
        for (const QString& l : *reply) {
            if (m_kit.modelId(l) != 0) {
                m_id = m_kit.modelId(l);
                m_error = 0;
                return;
            }
        }
    }
    int error() const override { return m_error; }
    int getDeviceId() const override { return m_id; }

private:
    FakeGsmKit& m_kit;
    // Stays nonzero until a reply line maps to a known model, so a silent port, an error reply and
    // an unknown model all leave the command failed with id 0.
    int m_error = 1;
    int m_id = 0;
};

}  // namespace

FakeGsmKit::~FakeGsmKit()
{
    joinAll();
}

void FakeGsmKit::joinAll()
{
    // The list is swapped out under the lock and joined without it: a listener on one of these
    // threads may call back into calls(), path() or record(), which need m_mutex and would
    // deadlock against a join that held it.
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        threads.swap(m_threads);
    }
    for (auto& t : threads)
        t.join();
}

void FakeGsmKit::mapPort(const QString& name, const QString& path)
{
    std::lock_guard lock(m_mutex);
    m_ports.insert(name, path);
}

QString FakeGsmKit::path(const QString& device) const
{
    std::lock_guard lock(m_mutex);
    return m_ports.value(device);
}

void FakeGsmKit::record(const QString& call)
{
    std::lock_guard lock(m_mutex);
    m_calls.append(call);
}

QStringList FakeGsmKit::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void FakeGsmKit::run(std::function<void()> work)
{
    std::lock_guard lock(m_mutex);
    m_threads.emplace_back(std::move(work));
}

std::unique_ptr<QXGsmCommand> FakeGsmKit::createCmd(int kind)
{
    if (kind != QXGsmCommandIdentifyDevice)
        return nullptr;
    return std::make_unique<IdentifyCommand>(*this);
}

bool FakeGsmKit::startGroundInitEx(int deviceId, const QString& device, const QString&, QXGsmListener listener,
                                   void* context)
{
    record(QStringLiteral("groundInit %1 %2").arg(deviceId).arg(device));
    // Listener and context are captured by value because this method can return before the thread
    // has finished. Only the first event carries an argument, the operation id 1.
    run([listener, context] {
        for (QXGsmStatusEvents e : {QXGsmEventOperationStarted, QXGsmEventInitializing, QXGsmEventAccessingSim,
                                    QXGsmEventAntennaOn, QXGsmEventSearching, QXGsmEventHome, QXGsmEventFinished})
            listener(e, context, e == QXGsmEventOperationStarted ? QVariantList{QVariant::fromValue<QXGsmOperationId>(1)}
                                                                  : QVariantList{});
    });
    return true;
}

bool FakeGsmKit::startGetNetworkInfoEx(int deviceId, const QString& device, QXGsmListener listener, void* context)
{
    record(QStringLiteral("netInfo %1 %2").arg(deviceId).arg(device));
    run([listener, context] { listener(QXGsmEventFinished, context, {QVariantMap{}}); });
    return true;
}

bool FakeGsmKit::getTheDeviceInfo(int deviceId, const QString& device, QXGsmListener listener, void* context)
{
    record(QStringLiteral("deviceInfo %1 %2").arg(deviceId).arg(device));
    run([listener, context] {
        listener(QXGsmEventFinished, context, {QVariantMap{{devinfo::FirmwareVersion, QStringLiteral("11.117")}}});
    });
    return true;
}
