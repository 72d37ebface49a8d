// The simulated PPP backend: the modem dialogue on the tty, then the line held in data mode.
#include "corvilo/sysconfig/pppcontroller.h"

#include "corvilo/sysconfig/devices.h"
#include "corvilo/sysconfig/keys.h"
#include "corvilo/sysconfig/pppscript.h"

#include "corvilo/paths.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <termios.h>
#include <unistd.h>

namespace corvilo::sysconfig {

namespace {

std::mutex g_settingsMutex;
std::optional<SimPppSettings> g_settings;

qint64 nowMs()
{
    return QDeadlineTimer::current().deadline();
}

QVariantMap section(const QVariantMap& options, const char* name)
{
    return options.value(QString::fromLatin1(name)).toMap();
}

}  // namespace

SimPppSettings simPppSettings()
{
    std::lock_guard lock(g_settingsMutex);
    if (!g_settings) {
        SimPppSettings s;
        s.interfaceName = qEnvironmentVariable("CORVILO_PPP_SIM_INTERFACE", QStringLiteral("ppp0"));
        const QString dns = qEnvironmentVariable("CORVILO_PPP_SIM_PEER_DNS");
        if (!dns.isEmpty())
            s.peerDns = dns.split(u',', Qt::SkipEmptyParts);
        g_settings = s;
    }
    return *g_settings;
}

void setSimPppSettings(const SimPppSettings& settings)
{
    std::lock_guard lock(g_settingsMutex);
    g_settings = settings;
}

int openModemPort(const QVariantMap& options, QString* error, corvilo::serial::PortOwner& owner,
                  corvilo::serial::PortClaim* claim)
{
    const QString device = section(options, keys::Interface).value(QString::fromLatin1(keys::DeviceName)).toString();
    if (!isValidDeviceName(device)) {
        if (error)
            *error = QStringLiteral("invalid device name");
        errno = EINVAL;
        return -1;
    }
    // The port's lock, as pppd takes it (the user's kit has lent its own to the dial-up link).
    corvilo::serial::Holder busy;
    *claim = corvilo::serial::PortLock::tryClaim(device, owner, &busy);
    if (!*claim) {
        if (error)
            *error = QStringLiteral("cannot open /dev/%1: %2").arg(device, busy.text());
        errno = EBUSY;
        return -1;
    }
    const QByteArray path = QFile::encodeName(paths::system(QStringLiteral("/dev/") + device));
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        claim->release();
        if (error)
            *error = QStringLiteral("cannot open /dev/%1: %2").arg(device, QString::fromLocal8Bit(strerror(err)));
        errno = err;
        return -1;
    }
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        ::cfsetispeed(&t, B115200);
        ::cfsetospeed(&t, B115200);
        ::tcsetattr(fd, TCSANOW, &t);  // a pseudo-terminal may refuse parts of this: not an error
    }
    return fd;
}

std::optional<QString> dialNumberOf(const QVariantMap& options)
{
    const QString number = section(options, keys::PPP).value(QString::fromLatin1(keys::CommRemoteAddress)).toString();
    if (number.isEmpty())
        return QStringLiteral("*99#");
    if (!isValidDialNumber(number))
        return std::nullopt;
    return number;
}

namespace {

class SimLink final : public QObject, public PppLinkBackend {
public:
    SimLink(PppController& controller, QString serviceId)
        : m_controller(controller), m_serviceId(std::move(serviceId))
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { onTimer(); });
    }
    ~SimLink() override { closePort(); }

    bool start(const PppStartRequest& request, QString* error) override
    {
        std::optional<ModemScript> script = request.connectScript.isEmpty()
                                                ? std::optional<ModemScript>(ModemScript::defaultScript())
                                                : ModemScript::parse(request.connectScript, error);
        if (!script)
            return false;
        const auto number = dialNumberOf(request.options);
        if (!number) {
            *error = QStringLiteral("invalid dial number");
            return false;
        }
        m_fd = openModemPort(request.options, error, m_owner, &m_claim);
        if (m_fd < 0)
            return false;
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { onReadable(); });
        m_dialogue = std::make_unique<ModemDialogue>(std::move(*script), number->toLatin1());
        m_controller.reportPhase(m_serviceId, kPppConnecting, kPhaseConnectingLink);
        write(m_dialogue->begin(nowMs()));
        afterDialogueStep();
        return true;
    }

    void stop(bool forced) override
    {
        Q_UNUSED(forced);
        if (m_stopping || m_fd < 0)
            return;
        m_stopping = true;
        if (m_state != State::Data) {
            finish(PppCause::Stopped);
            return;
        }
        // Dropping the speed to B0 drops DTR: the modem hangs up and says NO CARRIER.
        termios t{};
        if (::tcgetattr(m_fd, &t) == 0) {
            ::cfsetospeed(&t, B0);
            ::cfsetispeed(&t, B0);
            ::tcsetattr(m_fd, TCSANOW, &t);
        }
        m_timer.start(simPppSettings().stopTimeoutMs);
    }

private:
    enum class State { Dialing, Data, Done };

    void write(const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (m_fd >= 0 && done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
    }

    void afterDialogueStep()
    {
        switch (m_dialogue->result()) {
        case ModemDialogue::Result::Running: {
            const qint64 d = m_dialogue->deadline();
            if (d >= 0)
                m_timer.start(static_cast<int>(std::max<qint64>(0, d - nowMs())));
            break;
        }
        case ModemDialogue::Result::Connected: {
            m_timer.stop();
            m_state = State::Data;
            m_controller.reportPhase(m_serviceId, kPppConnecting, kPhaseNegotiatingLink);
            const SimPppSettings s = simPppSettings();
            m_controller.reportUp(m_serviceId, s.interfaceName, s.localAddress, s.remoteAddress, s.peerDns);
            break;
        }
        case ModemDialogue::Result::Failed:
            finish(m_dialogue->cause());
            break;
        }
    }

    void onReadable()
    {
        char buffer[512];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0) {
                const QByteArray bytes(buffer, static_cast<qsizetype>(n));
                if (m_state == State::Dialing) {
                    write(m_dialogue->feed(bytes, nowMs()));
                    afterDialogueStep();
                    if (m_state == State::Done)
                        return;
                } else if (m_state == State::Data) {
                    m_dataLine += bytes;
                    if (m_dataLine.contains("NO CARRIER")) {
                        finish(m_stopping ? PppCause::Stopped : PppCause::NoCarrier);
                        return;
                    }
                    if (m_dataLine.size() > 64)
                        m_dataLine = m_dataLine.right(16);
                }
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            // End of file or an error: the port went away.
            finish(m_stopping ? PppCause::Stopped : PppCause::LineLost);
            return;
        }
    }

    void onTimer()
    {
        if (m_stopping && m_state == State::Data) {
            finish(PppCause::Stopped);
            return;
        }
        if (m_state == State::Dialing) {
            m_dialogue->tick(nowMs());
            afterDialogueStep();
        }
    }

    void finish(PppCause cause)
    {
        if (m_state == State::Done)
            return;
        m_state = State::Done;
        m_timer.stop();
        closePort();
        m_controller.reportDown(m_serviceId, cause);
    }

    void closePort()
    {
        // The notifier may be the one whose signal is running.
        if (m_notifier) {
            m_notifier->setEnabled(false);
            m_notifier.release()->deleteLater();
        }
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        m_claim.release();
    }

    PppController& m_controller;
    QString m_serviceId;
    corvilo::serial::PortOwner m_owner{QStringLiteral("dial-up link")};
    corvilo::serial::PortClaim m_claim;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<ModemDialogue> m_dialogue;
    QTimer m_timer;
    State m_state = State::Dialing;
    bool m_stopping = false;
    QByteArray m_dataLine;
};

class SimFactory final : public PppBackendFactory {
public:
    std::unique_ptr<PppLinkBackend> create(PppController& controller, const QString& serviceId) override
    {
        return std::make_unique<SimLink>(controller, serviceId);
    }
    QString name() const override { return QStringLiteral("sim"); }
};

}  // namespace

std::unique_ptr<PppBackendFactory> makeSimFactory()
{
    return std::make_unique<SimFactory>();
}

}  // namespace corvilo::sysconfig
