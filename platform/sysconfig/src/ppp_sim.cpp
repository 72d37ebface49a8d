// The simulated PPP backend: the modem dialogue on the tty, then the line held in data mode.
#include "corvilo/sysconfig/pppcontroller.h"

#include "corvilo/sysconfig/devices.h"
#include "corvilo/sysconfig/keys.h"
#include "corvilo/sysconfig/pppscript.h"

#include "corvilo/paths.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/ethtool.h>
#include <linux/if_ether.h>
#include <linux/sockios.h>
#include <linux/if_packet.h>
#include <linux/if_tun.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace corvilo::sysconfig {

namespace {

// Guards g_settings, which stays empty until the first read or set.
std::mutex g_settingsMutex;
std::optional<SimPppSettings> g_settings;

// Milliseconds of a monotonic clock, so a change of the system time neither cuts short nor
// stretches a modem timeout.
qint64 nowMs()
{
    return QDeadlineTimer::current().deadline();
}

QVariantMap section(const QVariantMap& options, const char* name)
{
    return options.value(QString::fromLatin1(name)).toMap();
}

// The link's lines in pppd's log file "/var/log/ppp.log", as pppd's "logfile" writes them, with
// the time and pppd's name in front as the system log has them.
void pppLog(const QString& text)
{
    const QString path = paths::system(QStringLiteral("/var/log/ppp.log"));
    // O_APPEND puts each line at the end even when several processes log. If the path is a
    // symbolic link the open fails and the line is dropped, as logging must not stop the link.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return;
    const QByteArray line = QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + " pppd["
                            + QByteArray::number(::getpid()) + "]: " + text.toUtf8() + '\n';
    ssize_t n;
    do {
        n = ::write(fd, line.constData(), size_t(line.size()));
    } while (n < 0 && errno == EINTR);
    ::close(fd);
}

}  // namespace

// The environment is read once, on the first call, and the result is kept; callers get a copy, so
// they may use it without the lock.
SimPppSettings simPppSettings()
{
    std::lock_guard lock(g_settingsMutex);
    if (!g_settings) {
        SimPppSettings s;
        s.interfaceName = qEnvironmentVariable("CORVILO_PPP_SIM_INTERFACE", QStringLiteral("ppp0"));
        const QString dns = qEnvironmentVariable("CORVILO_PPP_SIM_PEER_DNS");
        if (!dns.isEmpty())
            s.peerDns = dns.split(u',', Qt::SkipEmptyParts);
        const QStringList traffic = qEnvironmentVariable("CORVILO_PPP_SIM_TRAFFIC").split(u',');
        bool inOk = false, outOk = false;
        const qint64 in = traffic.value(0).toLongLong(&inOk);
        const qint64 out = traffic.value(1).toLongLong(&outOk);
        // Both rates are taken or neither: "1000,500" sets them, while "1000", "1000,-1" and
        // "1,2,3" leave the defaults.
        if (traffic.size() == 2 && inOk && outOk && in >= 0 && out >= 0) {
            s.bytesInPerSecond = in;
            s.bytesOutPerSecond = out;
        }
        g_settings = s;
    }
    return *g_settings;
}

// Replaces the kept settings as a whole. If called before the first read, the environment is not
// consulted. Traffic that is already running keeps the addresses and rates it was attached with.
void setSimPppSettings(const SimPppSettings& settings)
{
    std::lock_guard lock(g_settingsMutex);
    g_settings = settings;
}

// On success the caller holds both the port and its claim, and should close the port before it
// releases the claim. On failure it gets nullptr, a text if error is given, and errno. The claim
// pointer must not be null.
std::unique_ptr<corvilo::serial::Port> openModemPort(const QVariantMap& options, QString* error,
                                                     corvilo::serial::PortOwner& owner, corvilo::serial::PortClaim* claim)
{
    const QString device = section(options, keys::Interface).value(QString::fromLatin1(keys::DeviceName)).toString();
    if (!isValidDeviceName(device)) {
        if (error)
            *error = QStringLiteral("invalid device name");
        // Set after the message is built, since formatting the text may itself change errno.
        errno = EINVAL;
        return nullptr;
    }
    // The port's lock, as pppd takes it (the user's kit has lent its own to the dial-up link).
    corvilo::serial::Holder busy;
    *claim = corvilo::serial::PortLock::tryClaim(device, owner, &busy);
    if (!*claim) {
        if (error)
            *error = QStringLiteral("cannot open /dev/%1: %2").arg(device, busy.text());
        errno = EBUSY;
        return nullptr;
    }
    corvilo::serial::LineSettings settings;
    settings.bitsPerSecond = 115200;
    int err = 0;
    std::unique_ptr<corvilo::serial::Port> port = corvilo::serial::Port::open(*claim, settings, &err);
    if (!port) {
        // Without this the device would stay locked for other users although the caller received
        // no port.
        claim->release();
        if (error)
            *error = QStringLiteral("cannot open /dev/%1: %2").arg(device, QString::fromLocal8Bit(strerror(err)));
        errno = err;
        return nullptr;
    }
    return port;
}

// A missing number and a bad one are kept apart: the first falls back to "*99#", the second gives
// nullopt so that the caller can refuse to dial.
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

// Both directions of the simulated link's traffic over a tun interface: packets from the peer
// written into it (counted as received) and packets to the peer sent out of it through a packet
// socket, which the interface hands to this reader (counted as sent once read).
class SimTraffic {
public:
    static constexpr int kTickMs = 100;

    // Attaches to the interface; nullptr (and the reason) when it is no tun interface here or
    // cannot be used. Never creates an interface.
    static std::unique_ptr<SimTraffic> attach(const SimPppSettings& s, QString* why)
    {
        const QByteArray name = s.interfaceName.toLatin1();
        static const QRegularExpression valid(QStringLiteral("\\A[A-Za-z0-9_.-]{1,15}\\z"));
        // At most 15 characters leaves room for the closing zero in ifr_name, which the plain
        // memcpy into a zeroed ifreq relies on, here and in isTun().
        if (!valid.match(s.interfaceName).hasMatch()) {
            *why = QStringLiteral("no valid interface name");
            return nullptr;
        }
        in_addr local{}, remote{};
        if (::inet_pton(AF_INET, s.localAddress.toLatin1().constData(), &local) != 1 ||
            ::inet_pton(AF_INET, s.remoteAddress.toLatin1().constData(), &remote) != 1) {
            *why = QStringLiteral("no IPv4 addresses");
            return nullptr;
        }
        const unsigned index = ::if_nametoindex(name.constData());
        // These checks must come before TUNSETIFF, which creates a new interface when the name
        // does not exist yet.
        if (index == 0 || !isTun(name)) {
            *why = QStringLiteral("%1 is no tun interface").arg(s.interfaceName);
            return nullptr;
        }
        // The constructor is private, so make_unique cannot call it. From here on an early return
        // destroys the object, and its destructor closes whatever was opened.
        auto t = std::unique_ptr<SimTraffic>(new SimTraffic);
        t->m_index = index;
        t->m_local = local;
        t->m_remote = remote;
        t->m_inRate = s.bytesInPerSecond;
        t->m_outRate = s.bytesOutPerSecond;
        t->m_tun = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (t->m_tun < 0) {
            *why = QStringLiteral("/dev/net/tun: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            return nullptr;
        }
        ifreq req{};
        std::memcpy(req.ifr_name, name.constData(), size_t(name.size()));
        // IFF_NO_PI leaves out the extra header in front of each packet, so the bytes from
        // packet() can be written as they are.
        req.ifr_flags = IFF_TUN | IFF_NO_PI;
        if (::ioctl(t->m_tun, TUNSETIFF, &req) != 0) {
            *why = QStringLiteral("%1: %2").arg(s.interfaceName, QString::fromLocal8Bit(strerror(errno)));
            return nullptr;
        }
        // Protocol 0 means that the socket receives nothing; it serves for sending alone. With
        // SOCK_DGRAM the kernel adds any link-layer header itself.
        t->m_packets = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (t->m_packets < 0) {
            *why = QStringLiteral("packet socket: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            return nullptr;
        }
        // The first tick pays out from this moment, not from the zero the field starts with.
        t->m_lastMs = nowMs();
        return t;
    }

    ~SimTraffic()
    {
        if (m_packets >= 0)
            ::close(m_packets);
        if (m_tun >= 0)
            ::close(m_tun);
    }

    // Sends what the rates give for the time since the last tick, then reads what the interface
    // sent. False when a write or send fails for another reason than a full queue.
    bool tick(QString* why)
    {
        const qint64 now = nowMs();
        // After a stall at most one second of traffic is made up, which avoids a long burst; a
        // negative difference counts as zero.
        const qint64 elapsed = std::clamp<qint64>(now - m_lastMs, 0, 10 * kTickMs);
        m_lastMs = now;
        m_inBudget += m_inRate * elapsed / 1000;
        m_outBudget += m_outRate * elapsed / 1000;
        bool ok = true;
        // At 16000 bytes a second, a tick of 100 ms adds 1600 to the budget, which goes out as one
        // packet of 1400 and one of 200. A rest below kMinPacket waits for the next tick.
        while (ok && m_inBudget >= kMinPacket) {
            const int size = int(std::min<qint64>(m_inBudget, kMaxPacket));
            const QByteArray p = packet(m_remote, m_local, size);
            const ssize_t n = ::write(m_tun, p.constData(), size_t(p.size()));
            if (n < 0 && errno != EAGAIN && errno != ENOBUFS && errno != EINTR) {
                *why = QStringLiteral("write: %1").arg(QString::fromLocal8Bit(strerror(errno)));
                ok = false;
            }
            // Deducted even when a full queue refused the packet. Otherwise the loop would spin on
            // the same budget until the queue drained.
            m_inBudget -= size;
        }
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_protocol = htons(ETH_P_IP);
        // The index alone picks the interface, so the packet leaves through it whatever the
        // routing table says.
        to.sll_ifindex = int(m_index);
        while (ok && m_outBudget >= kMinPacket) {
            const int size = int(std::min<qint64>(m_outBudget, kMaxPacket));
            const QByteArray p = packet(m_local, m_remote, size);
            const ssize_t n = ::sendto(m_packets, p.constData(), size_t(p.size()), 0,
                                       reinterpret_cast<const sockaddr*>(&to), sizeof to);
            if (n < 0 && errno != EAGAIN && errno != ENOBUFS && errno != EINTR) {
                *why = QStringLiteral("send: %1").arg(QString::fromLocal8Bit(strerror(errno)));
                ok = false;
            }
            m_outBudget -= size;
        }
        char buffer[2048];
        // Takes out the packets that the interface hands over, the ones just sent among them, and
        // drops their content. The descriptor does not block, so the loop ends once the queue is
        // empty.
        while (::read(m_tun, buffer, sizeof buffer) > 0) {
        }
        return ok;
    }

private:
    // Must not go below 28, the length of the IPv4 and UDP headers, because packet() writes its
    // header bytes without checking the size.
    static constexpr int kMinPacket = 64;
    static constexpr int kMaxPacket = 1400;

    SimTraffic() = default;

    // The interface's driver, as this network namespace sees it.
    static bool isTun(const QByteArray& name)
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        ethtool_drvinfo info{};
        info.cmd = ETHTOOL_GDRVINFO;
        ifreq req{};
        std::memcpy(req.ifr_name, name.constData(), size_t(name.size()));
        req.ifr_data = reinterpret_cast<char*>(&info);
        // The length of the whole driver field makes this an exact match including the closing
        // zero, so a driver named "tunnel" would not pass.
        const bool tun = ::ioctl(fd, SIOCETHTOOL, &req) == 0 && std::strncmp(info.driver, "tun", sizeof info.driver) == 0;
        ::close(fd);
        return tun;
    }

    // An IPv4 UDP datagram of `size` bytes to the discard port.
    static QByteArray packet(in_addr from, in_addr to, int size)
    {
        // Zero filling also sets the fields not written below. A UDP checksum of zero means "none"
        // in IPv4, so the payload needs no sum.
        QByteArray p(size, '\0');
        auto* b = reinterpret_cast<unsigned char*>(p.data());
        b[0] = 0x45;
        // Lengths go out high byte first: 1400 is 0x0578, giving 0x05 and 0x78. The UDP length
        // further down leaves out the 20 header bytes: 1380, or 0x0564.
        b[2] = static_cast<unsigned char>(size >> 8);
        b[3] = static_cast<unsigned char>(size);
        b[8] = 64;  // time to live
        b[9] = IPPROTO_UDP;
        std::memcpy(b + 12, &from, 4);
        std::memcpy(b + 16, &to, 4);
        // The sum needs every other header field in place and its own two bytes still zero.
        // Carries are folded back in: 0x1a2b3 becomes 0xa2b4, and the complement 0x5d4b is stored.
        uint32_t sum = 0;
        for (int i = 0; i < 20; i += 2)
            sum += uint32_t(b[i] << 8 | b[i + 1]);
        while (sum >> 16)
            sum = (sum & 0xffff) + (sum >> 16);
        b[10] = static_cast<unsigned char>(~sum >> 8);
        b[11] = static_cast<unsigned char>(~sum);
        b[20] = 0x27;  // source port 9999
        b[21] = 0x0f;
        b[23] = 9;  // discard
        b[24] = static_cast<unsigned char>((size - 20) >> 8);
        b[25] = static_cast<unsigned char>(size - 20);
        return p;
    }

    int m_tun = -1;
    int m_packets = -1;
    unsigned m_index = 0;
    in_addr m_local{};
    in_addr m_remote{};
    qint64 m_inRate = 0;
    qint64 m_outRate = 0;
    // Bytes that the rates have earned but no packet has used yet. They carry over between ticks.
    qint64 m_inBudget = 0;
    qint64 m_outBudget = 0;
    qint64 m_lastMs = 0;
};

// One dial-up attempt, which moves from Dialing to Data to Done, or straight from Dialing to Done.
// Once start() has returned true, a modem failure, a hangup, a lost port and a stop all end in
// finish(), which reports the link down once. A start() that returns false reports through its
// error text instead. The controller is held by reference and must outlive the link.
class SimLink final : public QObject, public PppLinkBackend {
public:
    SimLink(PppController& controller, QString serviceId)
        : m_controller(controller), m_serviceId(std::move(serviceId))
    {
        // One timer serves two purposes: the deadline of the current expect while dialing, and the
        // wait for the hangup after stop() in data mode.
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { onTimer(); });
        QObject::connect(&m_trafficTimer, &QTimer::timeout, this, [this] { onTraffic(); });
    }
    // Closes the port without a report to the controller.
    ~SimLink() override { closePort(); }

    bool start(const PppStartRequest& request, QString* error) override
    {
        // The script and the number are checked before the port is opened, so a bad request
        // neither locks the device nor writes to the log.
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
        m_device = section(request.options, keys::Interface).value(QString::fromLatin1(keys::DeviceName)).toString();
        pppLog(QStringLiteral("pppd (simulated link) started on /dev/%1").arg(m_device));
        m_port = openModemPort(request.options, error, m_owner, &m_claim);
        if (!m_port) {
            pppLog(QStringLiteral("Failed to open /dev/%1: %2").arg(m_device, *error));
            pppLog(QStringLiteral("Exit."));
            return false;
        }
        m_reader = std::make_unique<corvilo::serial::PortReader>(*m_port);
        QObject::connect(m_reader.get(), &corvilo::serial::PortReader::readable, this, [this] { onReadable(); });
        QObject::connect(m_reader.get(), &corvilo::serial::PortReader::gone, this, [this] { onGone(); });
        m_dialogue = std::make_unique<ModemDialogue>(std::move(*script), number->toLatin1());
        m_controller.reportPhase(m_serviceId, kPppConnecting, kPhaseConnectingLink);
        write(m_dialogue->begin(nowMs()));
        // Arms the timer for the first expect. A script without any expect is already connected
        // here, so reportUp() can reach the controller before start() returns.
        afterDialogueStep();
        return true;
    }

    // While dialing, the link ends at once. In data mode it ends on the first of NO CARRIER, the
    // loss of the port or the stop timeout, and m_stopping makes each of these count as Stopped. A
    // second call does nothing.
    void stop(bool forced) override
    {
        Q_UNUSED(forced);
        if (m_stopping || !m_port)
            return;
        m_stopping = true;
        if (m_state != State::Data) {
            finish(PppCause::Stopped);
            return;
        }
        // Dropping DTR: the modem hangs up and says NO CARRIER.
        m_port->hangUp();
        m_timer.start(simPppSettings().stopTimeoutMs);
    }

private:
    enum class State { Dialing, Data, Done };

    void write(const QByteArray& bytes)
    {
        if (m_port && !bytes.isEmpty())
            m_port->write(bytes);
    }

    // Has to follow each begin(), feed() and tick(), as it turns the dialogue's result into timer,
    // state and reports.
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
            // The last expect's deadline must not run on into data mode, where the same timer
            // measures the stop.
            m_timer.stop();
            m_state = State::Data;
            m_controller.reportPhase(m_serviceId, kPppConnecting, kPhaseNegotiatingLink);
            const SimPppSettings s = simPppSettings();
            pppLog(QStringLiteral("Serial connection established."));
            pppLog(QStringLiteral("Using interface %1").arg(s.interfaceName));
            pppLog(QStringLiteral("Connect: %1 <--> /dev/%2").arg(s.interfaceName, m_device));
            pppLog(QStringLiteral("local  IP address %1").arg(s.localAddress));
            pppLog(QStringLiteral("remote IP address %1").arg(s.remoteAddress));
            // At most two servers are logged, while reportUp() passes on the full list.
            for (int i = 0; i < s.peerDns.size() && i < 2; ++i)
                pppLog(QStringLiteral("%1 DNS address %2").arg(i == 0 ? QStringLiteral("primary  ") : QStringLiteral("secondary"),
                                                               s.peerDns[i]));
            startTraffic(s);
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
        if (!m_port)
            return;
        QByteArray bytes;
        const corvilo::serial::ReadResult r = m_port->read(bytes);
        // Bytes are handled before the Gone result, so a NO CARRIER that arrives along with the
        // end of the port is reported as NoCarrier, not as LineLost.
        if (!bytes.isEmpty()) {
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
                // The tail kept is longer than "NO CARRIER", so the words are still found when "NO
                // CAR" and "RIER" come in separate reads.
                if (m_dataLine.size() > 64)
                    m_dataLine = m_dataLine.right(16);
            }
        }
        if (r == corvilo::serial::ReadResult::Gone)
            onGone();
    }

    // End of file or an error: the port went away.
    void onGone()
    {
        if (m_state == State::Done)
            return;
        finish(m_stopping ? PppCause::Stopped : PppCause::LineLost);
    }

    void onTimer()
    {
        if (m_stopping && m_state == State::Data) {
            finish(PppCause::Stopped);
            return;
        }
        if (m_state == State::Dialing) {
            // If the timer fires slightly early, tick() changes nothing and the next line arms it
            // again for the rest.
            m_dialogue->tick(nowMs());
            afterDialogueStep();
        }
    }

    // Traffic is an extra: with both rates zero, or when the interface cannot be used, the link
    // still comes up without it.
    void startTraffic(const SimPppSettings& s)
    {
        if (s.bytesInPerSecond == 0 && s.bytesOutPerSecond == 0)
            return;
        QString why;
        m_traffic = SimTraffic::attach(s, &why);
        if (!m_traffic) {
            qInfo().noquote() << QStringLiteral("simulated link: no traffic: %1").arg(why);
            return;
        }
        m_trafficTimer.start(SimTraffic::kTickMs);
    }

    // A failed write or send ends the traffic but leaves the link up.
    void onTraffic()
    {
        QString why;
        if (m_traffic && !m_traffic->tick(&why)) {
            qWarning().noquote() << QStringLiteral("simulated link: traffic stopped: %1").arg(why);
            m_trafficTimer.stop();
            m_traffic.reset();
        }
    }

    // The state changes first, so a further call returns at once and the link is reported down a
    // single time. A carrier lost in data mode logs "Modem hangup", "Connection terminated." and
    // "Exit."; a stop while dialing logs "Terminating on signal 15" and "Exit.".
    void finish(PppCause cause)
    {
        if (m_state == State::Done)
            return;
        const bool wasUp = m_state == State::Data;
        m_state = State::Done;
        if (cause == PppCause::Stopped)
            pppLog(QStringLiteral("Terminating on signal 15"));
        else if (wasUp)
            pppLog(QStringLiteral("Modem hangup"));
        else
            pppLog(QStringLiteral("Connect script failed: %1").arg(QString::fromLatin1(pppCauseText(cause))));
        if (wasUp)
            pppLog(QStringLiteral("Connection terminated."));
        pppLog(QStringLiteral("Exit."));
        m_timer.stop();
        m_trafficTimer.stop();
        m_traffic.reset();
        closePort();
        // Comes last, so the port and its lock are already free when the controller hears of it.
        m_controller.reportDown(m_serviceId, cause);
    }

    void closePort()
    {
        // The reader may be the one whose signal is running; it goes before its port.
        if (m_reader) {
            m_reader->setEnabled(false);
            m_reader->disconnect(this);
            m_reader.reset();
        }
        // The port closes before the claim is released, so nobody else can claim the device while
        // it is still open here.
        m_port.reset();
        m_claim.release();
    }

    PppController& m_controller;
    QString m_serviceId;
    QString m_device;
    corvilo::serial::PortOwner m_owner{QStringLiteral("dial-up link")};
    corvilo::serial::PortClaim m_claim;
    std::unique_ptr<corvilo::serial::Port> m_port;
    std::unique_ptr<corvilo::serial::PortReader> m_reader;
    std::unique_ptr<ModemDialogue> m_dialogue;
    QTimer m_timer;
    QTimer m_trafficTimer;
    std::unique_ptr<SimTraffic> m_traffic;
    State m_state = State::Dialing;
    bool m_stopping = false;
    // The latest bytes received in data mode, kept to find NO CARRIER across reads.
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
