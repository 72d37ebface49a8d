// The pppd backend: /usr/sbin/pppd on the modem's tty, our dialer as its connect step, and the
// link state from pppd's ip-up/ip-down notifications and its exit code.
#include "corvilo/sysconfig/pppd.h"

#include "corvilo/sysconfig/devices.h"
#include "corvilo/sysconfig/interfaces.h"
#include "corvilo/sysconfig/keys.h"
#include "corvilo/sysconfig/pppscript.h"
#include "corvilo/sysconfig/resolver.h"

#include "corvilo/paths.h"
#include "corvilo/serial/lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include "corvilo/error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <csignal>
#include <map>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#ifndef CORVILO_LIBEXEC_DIR
// Used when the build does not set the folder itself. It must stay a string literal, because the
// helper paths below are joined to it at compile time.
#define CORVILO_LIBEXEC_DIR "/usr/libexec/corvilo"
#endif

namespace corvilo::sysconfig {

QString pppdProgram()
{
    return paths::system(QStringLiteral("/usr/sbin/pppd"));
}

QString pppRunDir()
{
    return paths::system(QStringLiteral("/run/corvilo/ppp"));
}

// The notification helpers send to this path and PppdFactory binds it, so both sides must get it
// from here. With its closing zero byte it has to fit in sockaddr_un::sun_path.
QString pppEventSocket()
{
    return pppRunDir() + QStringLiteral("/events");
}

QString pppDialerProgram()
{
    return QStringLiteral(CORVILO_LIBEXEC_DIR "/corvilo-dialer");
}

QString pppUpProgram()
{
    return QStringLiteral(CORVILO_LIBEXEC_DIR "/corvilo-ppp-up");
}

QString pppDownProgram()
{
    return QStringLiteral(CORVILO_LIBEXEC_DIR "/corvilo-ppp-down");
}

// Makes one double-quoted word for a pppd options file. Quotes and backslashes get a backslash,
// control bytes become octal: a"b gives "a\"b", and a newline gives \012, so a value cannot end
// its line early.
QByteArray pppdQuote(const QByteArray& word)
{
    QByteArray out = "\"";
    for (const char c : word) {
        // Plain char may be signed. Without the cast, the bytes of a non-ASCII UTF-8 letter would
        // be negative and be taken for control characters.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7f) {
            // Room for a backslash, three digits and the closing zero. The fixed three digits keep
            // a digit that follows in the word from being read as part of the escape.
            char octal[5];
            std::snprintf(octal, sizeof octal, "\\%03o", u);
            out += octal;
        } else {
            out += c;
        }
    }
    return out + '"';
}

namespace {

// A missing section, or one that is not a map, comes back as an empty map, so callers can look up
// keys without checking first.
QVariantMap section(const QVariantMap& options, const char* name)
{
    return options.value(QString::fromLatin1(name)).toMap();
}

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// Passes on a configured speed only if it is in the list: 115200 is kept, while 12345, a missing
// value or text that is no number gives 460800.
int speedOf(const QVariantMap& options)
{
    static const int kSpeeds[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
    bool ok = false;
    const int s = section(options, keys::Modem).value(QStringLiteral("Speed")).toInt(&ok);
    if (ok) {
        for (int v : kSpeeds) {
            if (v == s)
                return s;
        }
    }
    return 460800;
}

}  // namespace

// Linux allows 15 characters in an interface name, so after the prefix at most 12 ASCII letters
// and digits of the device are kept: ttyUSB0 gives cvlttyUSB0, and a slash or dash is dropped.
QString pppInterfaceName(const QString& device)
{
    QString name = QStringLiteral("cvl");
    for (const QChar c : device) {
        if (name.size() >= 15)
            break;
        if (c.unicode() < 0x80 && c.isLetterOrNumber())
            name += c;
    }
    return name;
}

// Checks the request and builds arguments, environment and secrets text without touching the
// system. secretsPath is merely named in the arguments; PppdLink::start() writes the file before
// it runs pppd.
std::optional<PppdCommand> buildPppdCommand(const PppStartRequest& request, const QString& secretsPath,
                                            QString* error)
{
    const QVariantMap iface = section(request.options, keys::Interface);
    const QVariantMap ppp = section(request.options, keys::PPP);
    const QString device = iface.value(QString::fromLatin1(keys::DeviceName)).toString();
    if (!isValidDeviceName(device)) {
        fail(error, QStringLiteral("invalid device name"));
        return std::nullopt;
    }
    if (!PppController::isValidServiceId(request.serviceId)) {
        fail(error, QStringLiteral("invalid service id"));
        return std::nullopt;
    }
    const auto number = dialNumberOf(request.options);
    if (!number) {
        fail(error, QStringLiteral("invalid dial number"));
        return std::nullopt;
    }
    // Parsed here just to refuse a bad script before the line is touched; the result is dropped,
    // and the dialer parses the text again. An empty script is let through, since the dialer then
    // takes its default.
    if (!request.connectScript.isEmpty() && !ModemScript::parse(request.connectScript, error))
        return std::nullopt;

    PppdCommand c;
    // The tty is the real device path: pppd opens it itself. The daemon holds the line's lock
    // file for pppd's whole life; pppd's own lock (Debian's options ask for it) would take that
    // file, which names pppd's parent, for another program's.
    c.arguments << QStringLiteral("/dev/") + device << QString::number(speedOf(request.options))
                << QStringLiteral("nolock");
    // nodetach keeps pppd as our direct child, so its exit code reaches QProcess. ipparam hands
    // the service id to the ip-up and ip-down scripts, which is how an event finds its link again.
    // usepeerdns makes pppd ask the peer for name servers and export them as DNS1 and DNS2.
    c.arguments << QStringLiteral("usepeerdns") << QStringLiteral("noipdefault") << QStringLiteral("defaultroute")
                << QStringLiteral("noauth") << QStringLiteral("ipparam") << request.serviceId
                << QStringLiteral("nodetach") << QStringLiteral("connect") << pppDialerProgram()
                << QStringLiteral("ip-up-script") << pppUpProgram() << QStringLiteral("ip-down-script")
                << pppDownProgram() << QStringLiteral("ifname") << pppInterfaceName(device) << QStringLiteral("file")
                << secretsPath;
    // A log of its own beside the system log, which the user may not be allowed to read.
    if (!request.logFile.isEmpty())
        c.arguments << QStringLiteral("logfile") << request.logFile;
    const QByteArray password = ppp.value(QString::fromLatin1(keys::AuthPassword)).toByteArray();
    // The comment line means the file has content even with no account set, so the "file" option
    // can be passed in every case.
    c.secretsFile = "# written for one link; removed when it ends\n";
    // The account name stays off the command line that every local user can read.
    const QByteArray user = ppp.value(QString::fromLatin1(keys::AuthName)).toString().toUtf8();
    if (!user.isEmpty())
        c.secretsFile += "user " + pppdQuote(user) + '\n';
    if (!password.isEmpty())
        c.secretsFile += "password " + pppdQuote(password) + '\n';
    // The dialer reads these two from its environment, which it inherits through pppd. start()
    // splits each pair at the first equals sign, so a script may contain more of them.
    c.environment << QStringLiteral("CORVILO_DIAL_NUMBER=") + *number
                  << QStringLiteral("CORVILO_CONNECT_SCRIPT=") + QString::fromLatin1(request.connectScript);
    return c;
}

// Reads the name=value lines that formatPppdEvent() writes, in any order. Unknown names are
// skipped and a repeated name overwrites the earlier value, except for the name servers, which add
// up. Nothing is returned unless the whole event passes the checks at the end.
std::optional<PppdEvent> parsePppdEvent(const QByteArray& datagram, QString* error)
{
    if (datagram.size() > 4096) {
        fail(error, QStringLiteral("event too large"));
        return std::nullopt;
    }
    PppdEvent e;
    QString kind;
    for (const QByteArray& line : datagram.split('\n')) {
        if (line.isEmpty())
            continue;
        // Split at the first equals sign, so "ipparam=a=b" gives the value "a=b". A line without
        // the sign, or with nothing before it, rejects the whole datagram.
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0) {
            fail(error, QStringLiteral("malformed line"));
            return std::nullopt;
        }
        const QByteArray name = line.left(eq);
        const QString value = QString::fromUtf8(line.mid(eq + 1));
        if (name == "event")
            kind = value;
        else if (name == "interface")
            e.interfaceName = value;
        else if (name == "tty")
            e.tty = value;
        else if (name == "local")
            e.localAddress = value;
        else if (name == "remote")
            e.remoteAddress = value;
        else if (name == "ipparam")
            e.serviceId = value;
        else if ((name == "dns1" || name == "dns2") && !value.isEmpty())
            e.dns << value;
    }
    // A datagram without an event line leaves kind empty and is refused here too.
    if (kind != QLatin1String("ip-up") && kind != QLatin1String("ip-down")) {
        fail(error, QStringLiteral("unknown event"));
        return std::nullopt;
    }
    e.up = kind == QLatin1String("ip-up");
    if (!PppController::isValidServiceId(e.serviceId) || !isValidInterfaceName(e.interfaceName.toUtf8()) ||
        !ResolverBackend::validServers(e.dns)) {
        fail(error, QStringLiteral("invalid service id, interface or server"));
        return std::nullopt;
    }
    // Either address may be empty, but one that is given must pass the same check as a name
    // server; each is wrapped in a list of one for that.
    for (const QString& a : {e.localAddress, e.remoteAddress}) {
        if (!a.isEmpty() && !ResolverBackend::validServers({a})) {
            fail(error, QStringLiteral("invalid address"));
            return std::nullopt;
        }
    }
    return e;
}

// The counterpart of parsePppdEvent(), used by the notification helpers. At most two name servers
// are written, as dns1 and dns2, because the parser knows no further names.
QByteArray formatPppdEvent(const PppdEvent& e)
{
    QByteArray out = "event=" + QByteArray(e.up ? "ip-up" : "ip-down") + '\n';
    out += "interface=" + e.interfaceName.toUtf8() + '\n';
    out += "tty=" + e.tty.toUtf8() + '\n';
    out += "local=" + e.localAddress.toUtf8() + '\n';
    out += "remote=" + e.remoteAddress.toUtf8() + '\n';
    out += "ipparam=" + e.serviceId.toUtf8() + '\n';
    for (int i = 0; i < e.dns.size() && i < 2; ++i)
        out += "dns" + QByteArray::number(i + 1) + '=' + e.dns[i].toUtf8() + '\n';
    return out;
}

PppCause pppdExitCause(int exitCode, bool stopped)
{
    // A requested stop outranks the exit code: a pppd that ends with 16 after stop() counts as
    // stopped, not as a lost line.
    if (stopped)
        return PppCause::Stopped;
    switch (exitCode) {
    case 0:
    case 5:   // ended by a signal
        return PppCause::Stopped;
    // pppd reports 8 for any failing connect program, so the dialer's own exit codes 1, 2 and 3
    // all end up here.
    case 8:   // the connect step failed
        return PppCause::ModemError;
    case 15:  // the peer is not responding
    case 16:  // the modem hung up
        return PppCause::LineLost;
    case 10:  // negotiation failed
    case 11:  // the peer refused to authenticate
    case 19:  // authentication failed
        return PppCause::PeerFailed;
    default:
        return PppCause::StartFailed;
    }
}

// ---- run folder and pid files ----

namespace {

// A device name may contain a slash, which would point into a subfolder, so it becomes an
// underscore: a/b gives tty-a_b.pid.
QString pidFileOf(const QString& device)
{
    QString safe = device;
    safe.replace(u'/', u'_');
    return pppRunDir() + QStringLiteral("/tty-") + safe + QStringLiteral(".pid");
}

// Returns an empty array when the process is gone or the file cannot be read, which then fails the
// name comparison in isPppdOn(). The read is capped at 64 KiB.
QByteArray readProcFile(pid_t pid, const char* name)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(64 * 1024);
}

// A pppd on that device, run by this daemon's user: found by the basename of argv[0] from its
// command line, with comm as a prefix check; the pid in a pid file may since have been reused.
bool isPppdOn(pid_t pid, const QString& device)
{
    struct stat st {};
    if (::stat(QByteArray("/proc/" + QByteArray::number(pid)).constData(), &st) != 0 || st.st_uid != ::geteuid())
        return false;
    // The kernel separates the arguments in cmdline with zero bytes, so the split gives back argv.
    const QList<QByteArray> args = readProcFile(pid, "cmdline").split('\0');
    const QByteArray name = QFile::encodeName(QFileInfo(pppdProgram()).fileName());
    const QByteArray argv0 = args.value(0);
    // The kernel cuts comm to 15 characters and ends it with a newline, hence the trim and the
    // shortened name.
    if (argv0.mid(argv0.lastIndexOf('/') + 1) != name || readProcFile(pid, "comm").trimmed() != name.left(15))
        return false;
    // Compares whole arguments, in the form buildPppdCommand() writes them, so a pppd on
    // /dev/ttyUSB10 is not taken for one on /dev/ttyUSB1.
    return args.contains(QFile::encodeName(QStringLiteral("/dev/") + device));
}

// Reads a file of the run folder: a regular file, never followed.
QByteArray readRunFile(const QString& path)
{
    // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps it from hanging on a
    // named pipe.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st {};
    QByteArray text;
    // Type and owner are asked of the open descriptor, not the path, so the file checked is the
    // file read.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            text = QByteArray(buffer, n);
    }
    ::close(fd);
    return text;
}

}  // namespace

// Must run before this daemon starts any link: it does not tell pid and secrets files of running
// links from leftovers. A pppd that will not end is noted in ended, but the result is false only
// when the folder cannot be prepared.
bool preparePppRunDir(QString* reason, QStringList* ended)
{
    if (paths::ensureOwnedDirectory(pppRunDir(), 0700, reason) == paths::OwnedDirectory::Failed)
        return false;
    QDir dir(pppRunDir());
    const QDir::Filters files = QDir::Files | QDir::System | QDir::Hidden;
    // pppds that an earlier daemon left running: nothing controls their links any more.
    for (const QString& name : dir.entryList({QStringLiteral("tty-*.pid")}, files)) {
        // Cuts the four characters of "tty-" and the four of ".pid": tty-ttyUSB0.pid has 15, so 7
        // remain from position 4, ttyUSB0.
        const QString device = name.mid(4, name.size() - 8);
        // Asked before the cleanup, because endStalePppd() deletes the pid file on success and the
        // number would be lost for the report.
        const pid_t pid = stalePppd(device);
        const bool gone = endStalePppd(device);
        if (ended && pid > 0)
            ended->append(QStringLiteral("%1 (pid %2)%3").arg(device).arg(pid).arg(gone ? QString() : QStringLiteral(": still running")));
    }
    // Secrets files of links that ended with an earlier daemon.
    for (const QString& name : dir.entryList({QStringLiteral("*.options")}, files))
        ::unlink(QFile::encodeName(dir.filePath(name)).constData());
    return true;
}

// Returns the pid from the device's pid file if that process is still a pppd on this device,
// otherwise 0. The name is checked first because a path is built from it.
pid_t stalePppd(const QString& device)
{
    if (!isValidDeviceName(device))
        return 0;
    bool ok = false;
    const pid_t pid = static_cast<pid_t>(readRunFile(pidFileOf(device)).trimmed().toInt(&ok));
    // Refuses zero and negative numbers, which signal calls treat as process groups, as well as
    // init and this daemon itself.
    if (!ok || pid <= 1 || pid == ::getpid())
        return 0;
    return isPppdOn(pid, device) ? pid : 0;
}

// True when no recorded pppd is left on the device, including when there was none. It blocks the
// caller for up to five seconds: three after SIGTERM, two more after SIGKILL.
bool endStalePppd(const QString& device)
{
    const pid_t pid = stalePppd(device);
    if (pid > 0) {
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        // Checked again once the descriptor holds the process: its number cannot be taken
        // again in between.
        if (fd >= 0 && stalePppd(device) != pid) {
            ::close(fd);
        } else if (fd >= 0) {
            // pppd hangs up on SIGTERM; one that does not end in time is killed.
            ::syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0);
            // A process descriptor becomes readable when its process ends, so poll() can wait for
            // a process that is not our child.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 3000) <= 0)
                ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
            p.revents = 0;
            const bool gone = ::poll(&p, 1, 2000) > 0;
            ::close(fd);
            // The pid file stays in place, so a later call can find this process and try again.
            if (!gone)
                return false;
        }
    }
    ::unlink(QFile::encodeName(pidFileOf(device)).constData());
    return true;
}

// ---- links ----

namespace {

class PppdLink;

}  // namespace

// raw maps a service id to its live link without owning it; links add and remove themselves. They
// keep a reference to this object, so the factory must outlive its links. fd stays -1 until the
// event socket is bound.
struct PppdFactory::Impl {
    std::map<QString, PppdLink*> raw;
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;

    void openSocket();
    void onReadable(PppdFactory& f);
};

namespace {

// One pppd run for one service. The object owns the process, the claim on the line, the secrets
// file and the pid file, and gives them back in ended() or the destructor. Progress comes from two
// sides: event() for ip-up and ip-down, ended() for the process exit.
class PppdLink final : public QObject, public PppLinkBackend {
public:
    PppdLink(PppController& controller, QString serviceId, PppdFactory::Impl& owner)
        : m_controller(controller), m_serviceId(std::move(serviceId)), m_owner(owner)
    {
        m_owner.raw[m_serviceId] = this;
    }
    ~PppdLink() override
    {
        auto it = m_owner.raw.find(m_serviceId);
        // A newer link with the same service id may have replaced this entry; then it belongs to
        // that link and must stay.
        if (it != m_owner.raw.end() && it->second == this)
            m_owner.raw.erase(it);
        if (m_process) {
            // Disconnected before the kill, so that the exit does not call ended() and report to
            // the controller from a half-destroyed link.
            m_process->disconnect(this);
            if (m_process->state() != QProcess::NotRunning) {
                m_process->kill();
                m_process->waitForFinished(2000);
            }
        }
        removeSecrets();
    }

    // The order matters: a stale pppd is ended and the line claimed before secrets are written or
    // a process runs, and each later failure undoes the earlier steps. error must not be null,
    // since it is written without a check.
    bool start(const PppStartRequest& request, QString* error) override
    {
        if (paths::ensureOwnedDirectory(pppRunDir(), 0700, error) == paths::OwnedDirectory::Failed)
            return false;
        m_secrets = pppRunDir() + u'/' + m_serviceId + QStringLiteral(".options");
        const auto command = buildPppdCommand(request, m_secrets, error);
        if (!command)
            return false;
        m_device = section(request.options, keys::Interface).value(QString::fromLatin1(keys::DeviceName)).toString();
        // A pppd left by an earlier daemon would fight the new one for the line.
        if (!endStalePppd(m_device)) {
            *error = QStringLiteral("a stale pppd holds the device");
            return false;
        }
        // The line's lock, judged as root: a file another user planted counts for nothing, one
        // of a live holder refuses the dial.
        serial::Holder busy;
        m_lock = serial::PortLock::tryClaim(paths::deviceNode(m_device), m_lockOwner, &busy);
        if (!m_lock) {
            *error = busy.text();
            return false;
        }
        if (!writeSecrets(command->secretsFile)) {
            m_lock.release();
            *error = QStringLiteral("cannot write the secrets file");
            return false;
        }
        m_process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The second call takes everything after the first equals sign, so "A=b=c" sets A to "b=c"
        // and an empty script sets an empty variable.
        for (const QString& pair : command->environment)
            env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
        m_process->setProcessEnvironment(env);
        m_process->setProcessChannelMode(QProcess::ForwardedChannels);
        // Taken before the fork. If the daemon dies before the child has called prctl(), no death
        // signal would come; the child then sees another parent than this pid and exits.
        const pid_t daemon = ::getpid();
        m_process->setChildProcessModifier([daemon] {
            // pppd ends with the daemon, even when the daemon is killed.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != daemon)
                ::_exit(127);
        });
        m_process->start(pppdProgram(), command->arguments);
        if (!m_process->waitForStarted(5000)) {
            *error = QStringLiteral("cannot start pppd: ") + m_process->errorString();
            // The process object goes first, so the line is not released while a child could still
            // hold it.
            m_process.reset();
            removeSecrets();
            m_lock.release();
            return false;
        }
        // Lets a later daemon find this pppd through stalePppd(). Failing to write it does not
        // stop the link.
        writePidFile(static_cast<pid_t>(m_process->processId()));
        // Its end arrives through the event loop, never inside start().
        QObject::connect(m_process.get(), &QProcess::finished, this,
                         [this](int code, QProcess::ExitStatus) { ended(code); });
        m_controller.reportPhase(m_serviceId, kPppConnecting, kPhaseConnectingLink);
        return true;
    }

    // Only asks pppd to end; the result comes later through ended(). Without forced, the wait has
    // no limit; with it, pppd is killed after five seconds.
    void stop(bool forced) override
    {
        if (!m_process || m_process->state() == QProcess::NotRunning)
            return;
        // Set before the signal, so that ended() reports a stop whatever exit code pppd gives.
        m_stopping = true;
        m_process->terminate();
        if (forced)
            QTimer::singleShot(5000, this, [this] {
                // The state is checked again because pppd may have ended meanwhile. The timer is
                // tied to this object and does not fire once the link is destroyed.
                if (m_process && m_process->state() != QProcess::NotRunning)
                    m_process->kill();
            });
    }

    void event(const PppdEvent& e)
    {
        if (e.up) {
            m_controller.reportUp(m_serviceId, e.interfaceName, e.localAddress, e.remoteAddress, e.dns);
        } else {
            // Just a phase: the link counts as down when pppd itself exits, which ended() reports.
            m_controller.reportPhase(m_serviceId, kPppDisconnecting, kPhaseTerminating);
        }
    }

private:
    bool writeSecrets(const QByteArray& text)
    {
        const QByteArray path = QFile::encodeName(m_secrets);
        ::unlink(path.constData());
        // With the old file removed, O_EXCL insists on a new one, so mode 0600 applies from the
        // start and no existing file is reused.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        // A short write counts as a failure, since pppd would otherwise read a cut-off options
        // file.
        const bool ok = ::write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size();
        ::close(fd);
        return ok;
    }
    // Removes the pid file as well, but only one this link wrote. When start() gives up because of
    // a stale pppd, that one's pid file therefore survives. Calling it repeatedly does no harm.
    void removeSecrets()
    {
        if (!m_secrets.isEmpty())
            ::unlink(QFile::encodeName(m_secrets).constData());
        if (m_pidWritten) {
            ::unlink(QFile::encodeName(pidFileOf(m_device)).constData());
            m_pidWritten = false;
        }
    }
    void writePidFile(pid_t pid)
    {
        const QByteArray path = QFile::encodeName(pidFileOf(m_device));
        ::unlink(path.constData());
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        const QByteArray text = QByteArray::number(pid) + '\n';
        // Set only after a complete write, as it decides whether removeSecrets() may delete the
        // file.
        m_pidWritten = ::write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size();
        ::close(fd);
    }
    void ended(int code)
    {
        if (m_ended)
            return;
        m_ended = true;
        // Files and line are given back before the controller hears of the end, so a redial from
        // within reportDown() finds the line free.
        removeSecrets();
        m_lock.release();
        m_controller.reportDown(m_serviceId, pppdExitCause(code, m_stopping));
    }

    PppController& m_controller;
    QString m_serviceId;
    PppdFactory::Impl& m_owner;
    serial::PortOwner m_lockOwner{QStringLiteral("dial-up link")};
    serial::PortClaim m_lock;  // after the owner: released first
    std::unique_ptr<QProcess> m_process;
    QString m_secrets;
    QString m_device;
    bool m_pidWritten = false;
    bool m_stopping = false;
    bool m_ended = false;
};

}  // namespace

// On any failure fd stays -1, and create() tries again for the next link. A link can start without
// the socket, but its ip-up and ip-down events do not arrive.
void PppdFactory::Impl::openSocket()
{
    if (fd >= 0)
        return;
    QDir().mkpath(pppRunDir());
    ::chmod(QFile::encodeName(pppRunDir()).constData(), 0700);
    const QByteArray path = QFile::encodeName(pppEventSocket());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // An equal length is refused too, leaving room for the closing zero that the zeroed structure
    // supplies.
    if (static_cast<size_t>(path.size()) >= sizeof addr.sun_path)
        return;
    std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0)
        return;
    ::unlink(path.constData());
    // The unlink before it matters: bind() fails if a socket file from an earlier run still
    // exists.
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
        ::close(s);
        return;
    }
    fd = s;
}

// Takes datagrams until the non-blocking socket has none left. A malformed one is reported and
// skipped, so it does not hold up those behind it.
void PppdFactory::Impl::onReadable(PppdFactory& f)
{
    // One byte more than parsePppdEvent() accepts: a longer datagram is cut to 4097 bytes and
    // refused as too large instead of passing as a complete event.
    char buffer[4097];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        QString why;
        if (auto e = parsePppdEvent(QByteArray(buffer, static_cast<qsizetype>(n)), &why))
            f.deliver(*e);
        else
            QX_REPORT_ERROR(("Ignored PPP event: " + why).toStdString());
    }
}

PppdFactory::PppdFactory() : d(std::make_unique<Impl>()) {}

PppdFactory::~PppdFactory()
{
    // The notifier watches the descriptor, so it has to go before the descriptor is closed.
    d->notifier.reset();
    if (d->fd >= 0) {
        ::close(d->fd);
        ::unlink(QFile::encodeName(pppEventSocket()).constData());
    }
}

// The first call opens the event socket, so it is listening before the new link can start pppd.
// The caller owns the link; the factory keeps just the pointer that the link registers.
std::unique_ptr<PppLinkBackend> PppdFactory::create(PppController& controller, const QString& serviceId)
{
    if (d->fd < 0) {
        d->openSocket();
        if (d->fd >= 0) {
            d->notifier = std::make_unique<QSocketNotifier>(d->fd, QSocketNotifier::Read);
            QObject::connect(d->notifier.get(), &QSocketNotifier::activated, [this] { d->onReadable(*this); });
        }
    }
    return std::make_unique<PppdLink>(controller, serviceId, *d);
}

void PppdFactory::deliver(const PppdEvent& event)
{
    // An event may arrive after its link is gone, such as a late ip-down; it is dropped.
    auto it = d->raw.find(event.serviceId);
    if (it == d->raw.end())
        return;
    static_cast<PppdLink*>(it->second)->event(event);
}

std::unique_ptr<PppBackendFactory> makePppdFactory()
{
    return std::make_unique<PppdFactory>();
}

}  // namespace corvilo::sysconfig
