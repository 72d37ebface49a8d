/*
 * Hands the DNS servers of network services to whichever mechanism the machine uses:
 * systemd-resolved over D-Bus, the resolvconf program, or the resolver file itself. SystemResolver
 * picks one of these at each setting and remembers which backend holds each service, so that a
 * clear reaches the same one. The resolvconf and file backends save what they are about to change
 * before changing it, and their recover() undoes it after a crash. RecordedResolver changes no
 * resolver and notes the calls instead. Failing methods return false and leave the reason in
 * m_error.
 */
#include "corvilo/sysconfig/resolver.h"

#include "corvilo/sysconfig/interfaces.h"

#include "corvilo/ipaddress.h"
#include "corvilo/paths.h"
#include "corvilo/plist.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <net/if.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvilo::sysconfig {

namespace {

// A name that can stand as a program argument.
bool usableName(const QString& name)
{
    // A leading dash is refused because these names are passed on a command line, where resolvconf
    // would take "-x" for an option.
    return isValidInterfaceName(name.toUtf8()) && !name.startsWith(u'-');
}

QString errnoText(const QString& what, int err)
{
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(err)));
}

// A text as it can stand in one log line: control characters and quotes escaped.
QString escaped(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'"')
            out += u'\\' + QString(c);
        else if (u == u'\n')
            out += QStringLiteral("\\n");
        else if (u == u'\r')
            out += QStringLiteral("\\r");
        else if (u == u'\t')
            out += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7f || c.category() == QChar::Other_Format || c.isSurrogate())
            out += QStringLiteral("\\u%1").arg(static_cast<uint>(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// The servers in their canonical text, or false with the reason logged.
bool canonical(const QStringList& servers, QStringList* out, QString* error)
{
    // The error pointer must not be null here, since the log line reads it back. On refusal, out
    // keeps its old content.
    const auto c = ResolverBackend::canonicalServers(servers, error);
    if (!c) {
        qWarning("Refused name servers: %s", qUtf8Printable(*error));
        return false;
    }
    *out = *c;
    return true;
}

}  // namespace

// Only the exact value "recorded" selects the recording backend; an unset variable or another text
// gives the system's resolver.
std::shared_ptr<ResolverBackend> ResolverBackend::fromEnvironment()
{
    if (qEnvironmentVariable("CORVILO_RESOLVER") == QLatin1String("recorded"))
        return std::make_shared<RecordedResolver>(RecordedResolver::defaultFile());
    return std::make_shared<SystemResolver>();
}

bool ResolverBackend::validServers(const QStringList& servers)
{
    return canonicalServers(servers).has_value();
}

// One bad entry refuses the whole list, so a caller never applies part of it. An empty list passes
// and comes back empty, which is different from nullopt: the setServers() methods that act on the
// system take it as a request to clear.
std::optional<QStringList> ResolverBackend::canonicalServers(const QStringList& servers, QString* error)
{
    QStringList out;
    for (const QString& s : servers) {
        const std::optional<IpAddress> a = IpAddress::fromText(s);
        if (!a) {
            if (error)
                *error = QStringLiteral("\"%1\" is not an IPv4 or IPv6 address alone (no zone, control character "
                                        "or other text may come with it); nothing was written").arg(escaped(s));
            return std::nullopt;
        }
        out.append(a->toString());
    }
    return out;
}

// ---- systemd-resolved ----

QDBusArgument& operator<<(QDBusArgument& arg, const ResolvedAddress& a)
{
    // The fields go out in the order the D-Bus structure has them. The reading operator must take
    // them in the same order, and any change here has to be made in both.
    arg.beginStructure();
    arg << a.family << a.address;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, ResolvedAddress& a)
{
    arg.beginStructure();
    arg >> a.family >> a.address;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const ResolvedDomain& d)
{
    arg.beginStructure();
    arg << d.name << d.routingOnly;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, ResolvedDomain& d)
{
    arg.beginStructure();
    arg >> d.name >> d.routingOnly;
    arg.endStructure();
    return arg;
}

// Qt can only marshal these structures inside a QVariant once they are registered, and the list
// types need their own registration besides the element types. It must therefore run before the
// first call with such arguments, which is why the ResolvedResolver constructor does it; call_once
// makes repeats harmless.
void registerResolvedTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<ResolvedAddress>();
        qDBusRegisterMetaType<QList<ResolvedAddress>>();
        qDBusRegisterMetaType<ResolvedDomain>();
        qDBusRegisterMetaType<QList<ResolvedDomain>>();
    });
}

namespace {

const QString kResolvedService = QStringLiteral("org.freedesktop.resolve1");
const QString kResolvedPath = QStringLiteral("/org/freedesktop/resolve1");
const QString kResolvedManager = QStringLiteral("org.freedesktop.resolve1.Manager");
constexpr int kBusTimeoutMs = 10000;

}  // namespace

ResolvedResolver::ResolvedResolver(QDBusConnection bus) : m_bus(std::move(bus))
{
    registerResolvedTypes();
}

// The question goes to the bus daemon and not to systemd-resolved, because NameHasOwner only
// reports whether the name is owned now and does not start the service. A missing connection, an
// error reply or a timeout counts as "not running", so the choice moves on to the next backend.
bool ResolvedResolver::runsOn(const QDBusConnection& bus)
{
    if (!bus.isConnected())
        return false;
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("NameHasOwner"));
    ask << kResolvedService;
    const QDBusMessage reply = bus.call(ask, QDBus::Block, kBusTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().toBool();
}

// Blocks the calling thread for up to kBusTimeoutMs, 10 seconds. Anything but a proper reply, a
// timeout included, is a failure and overwrites m_error, so a caller that makes a clean-up call
// after a failure must save the first text.
bool ResolvedResolver::call(const QString& method, const QVariantList& args)
{
    QDBusMessage m = QDBusMessage::createMethodCall(kResolvedService, kResolvedPath, kResolvedManager, method);
    m.setArguments(args);
    const QDBusMessage reply = m_bus.call(m, QDBus::Block, kBusTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    m_error = QStringLiteral("systemd-resolved refused %1: %2").arg(method, reply.errorMessage());
    return false;
}

bool ResolvedResolver::setServers(const QString& serviceId, const QString& interfaceName, const QStringList& servers)
{
    QStringList given;
    if (!canonical(servers, &given, &m_error))
        return false;
    if (!usableName(interfaceName)) {
        m_error = QStringLiteral("invalid interface name");
        return false;
    }
    if (servers.isEmpty())
        return clearServers(serviceId, interfaceName);
    // The bus methods name a link by its kernel index, not by its name. Index 0 is never a real
    // interface; it is how if_nametoindex() reports failure.
    const unsigned index = ::if_nametoindex(interfaceName.toUtf8().constData());
    if (index == 0) {
        m_error = errnoText(QStringLiteral("no interface %1").arg(interfaceName), errno);
        return false;
    }
    QList<ResolvedAddress> addresses;
    for (const QString& s : std::as_const(given)) {
        // The optional is dereferenced without a check, which relies on given holding only text
        // that IpAddress itself produced in canonical().
        const IpAddress a = *IpAddress::fromText(s);
        addresses.append({a.isV4() ? AF_INET : AF_INET6,
                          QByteArray(reinterpret_cast<const char*>(a.bytes()), a.length())});
    }
    const QList<ResolvedDomain> everyName{{QStringLiteral("~."), true}};
    const int link = static_cast<int>(index);
    if (!call(QStringLiteral("SetLinkDNS"), {link, QVariant::fromValue(addresses)}))
        return false;
    // The servers are already set on the link at this point, so a refusal here reverts the link
    // instead of leaving half of the settings. The first error is kept because the revert can fail
    // as well and would replace the reason.
    if (!call(QStringLiteral("SetLinkDomains"), {link, QVariant::fromValue(everyName)})) {
        const QString error = m_error;
        call(QStringLiteral("RevertLink"), {link});
        m_error = error;
        return false;
    }
    // Recorded only after both calls succeeded. The index, not just the name, is stored so that
    // clearServers() can tell whether the name still means the same link.
    m_links.insert(serviceId, index);
    return true;
}

bool ResolvedResolver::clearServers(const QString& serviceId, const QString& interfaceName)
{
    // A service this object has not set up counts as cleared, and the bus is not touched, so
    // settings that others made on a link are not reverted. With index 3 stored for eth0 and eth0
    // since recreated as index 7, the comparison below fails and no call is sent.
    const auto it = m_links.find(serviceId);
    if (it == m_links.end())
        return true;
    const unsigned index = it.value();
    m_links.erase(it);
    // A link that went away took its settings with it (and its index may be another's now).
    if (!usableName(interfaceName) || ::if_nametoindex(interfaceName.toUtf8().constData()) != index)
        return true;
    return call(QStringLiteral("RevertLink"), {static_cast<int>(index)});
}

// ---- resolvconf ----

ResolvconfResolver::ResolvconfResolver(QString program, QString stateFile)
    : m_program(std::move(program)), m_stateFile(std::move(stateFile))
{
}

QString ResolvconfResolver::defaultStateFile()
{
    return paths::system(QStringLiteral("/run/corvilo/resolvconf.state"));
}

// Runs the program to its end and gives it input on standard input. It can block for about 16
// seconds in the worst case: 5 to start, 10 to finish and 1 after the kill. Success means a normal
// exit with status 0.
bool ResolvconfResolver::run(const QStringList& args, const QByteArray& input)
{
    QProcess p;
    // Standard error is merged into the output so that readAll() below can put the program's own
    // message into m_error.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(m_program, args);
    if (!p.waitForStarted(5000)) {
        m_error = QStringLiteral("cannot start %1").arg(m_program);
        return false;
    }
    if (!input.isEmpty())
        p.write(input);
    // Closing the channel gives the program its end of input; without it a program that reads
    // standard input to the end would wait until the timeout. Data already written is still
    // delivered first.
    p.closeWriteChannel();
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(1000);
        m_error = QStringLiteral("%1 did not finish").arg(m_program);
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        const QString out = QString::fromLocal8Bit(p.readAll()).trimmed();
        m_error = p.exitStatus() != QProcess::NormalExit
                      ? QStringLiteral("%1 %2 ended abnormally: %3").arg(m_program, args.join(u' '), out)
                      : QStringLiteral("%1 %2 failed with status %3: %4").arg(m_program, args.join(u' ')).arg(p.exitCode()).arg(out);
        return false;
    }
    return true;
}

// A missing file and one that cannot be parsed both give an empty list. The suffix ".corvilo" is 8
// characters, so "eth0.corvilo" is cut to "eth0" and that part is checked as an interface name;
// entries that do not pass are dropped silently.
QStringList ResolvconfResolver::records() const
{
    if (!QFileInfo::exists(m_stateFile))
        return {};
    const auto value = plist::readFile(m_stateFile);
    QStringList out;
    if (value) {
        // Only names this backend makes go back to the program.
        for (const QString& r : value->toMap().value(QStringLiteral("Records")).toStringList()) {
            if (r.endsWith(QLatin1String(".corvilo")) && usableName(r.chopped(8)))
                out.append(r);
        }
    }
    return out;
}

bool ResolvconfResolver::saveRecords(const QStringList& records)
{
    // An empty list is stored as no file at all, which is what SystemResolver::recover() looks at
    // to decide whether there is anything to withdraw. A file that is already gone counts as
    // removed.
    if (records.isEmpty()) {
        if (::unlink(QFile::encodeName(m_stateFile).constData()) != 0 && errno != ENOENT) {
            m_error = errnoText(m_stateFile, errno);
            return false;
        }
        return true;
    }
    QString reason;
    const QString dir = QFileInfo(m_stateFile).path();
    if (paths::ensureOwnedDirectory(dir, 0755, &reason) == paths::OwnedDirectory::Failed) {
        m_error = QStringLiteral("cannot prepare %1: %2").arg(dir, reason);
        return false;
    }
    if (!plist::writeFile(m_stateFile, QVariantMap{{QStringLiteral("Records"), records}}, 0600, &reason)) {
        m_error = QStringLiteral("cannot save %1: %2").arg(m_stateFile, reason);
        return false;
    }
    return true;
}

bool ResolvconfResolver::setServers(const QString& serviceId, const QString& interfaceName, const QStringList& servers)
{
    QStringList given;
    if (!canonical(servers, &given, &m_error))
        return false;
    if (!usableName(interfaceName)) {
        m_error = QStringLiteral("invalid interface name");
        return false;
    }
    if (given.isEmpty())
        return clearServers(serviceId, interfaceName);
    QByteArray conf;
    for (const QString& s : std::as_const(given))
        conf += "nameserver " + s.toLatin1() + '\n';
    const QString record = interfaceName + QStringLiteral(".corvilo");
    // Listed first: a crash while the program runs leaves a record that recover() withdraws.
    QStringList listed = records();
    // Whether the record was listed before decides what a failure does. A record from an earlier
    // success stays listed, so it can still be withdrawn; only a record that this call added is
    // taken back.
    const bool known = listed.contains(record);
    if (!known) {
        listed.append(record);
        if (!saveRecords(listed))
            return false;
    }
    if (run({QStringLiteral("-a"), record}, conf))
        return true;
    if (!known) {
        // Nothing of this link stays behind.
        const QString error = m_error;
        // The record leaves the list only if the program confirmed the withdrawal. Otherwise it
        // stays listed and recover() tries again. The error reported is that of the failed "-a",
        // not of this clean-up.
        if (run({QStringLiteral("-d"), record}, {})) {
            listed.removeAll(record);
            saveRecords(listed);
        }
        m_error = error;
    }
    return false;
}

bool ResolvconfResolver::clearServers(const QString& serviceId, const QString& interfaceName)
{
    Q_UNUSED(serviceId);
    if (!usableName(interfaceName)) {
        m_error = QStringLiteral("invalid interface name");
        return false;
    }
    const QString record = interfaceName + QStringLiteral(".corvilo");
    // The program comes first and the list second, the reverse of setting: if the withdrawal fails
    // or the process dies in between, the record is still listed for recover(). It runs even for a
    // record that is not listed.
    if (!run({QStringLiteral("-d"), record}, {}))
        return false;
    QStringList listed = records();
    if (listed.removeAll(record) > 0)
        return saveRecords(listed);
    return true;
}

// Tries every listed record even after one fails, and writes back just the failures. With two
// records of which the second fails, undone is true, the file keeps the second one, and the result
// is false with that record's error. If several fail, the last error is the one reported.
bool ResolvconfResolver::recover(bool* undone)
{
    if (undone)
        *undone = false;
    const QStringList listed = records();
    QStringList left;
    QString error;
    for (const QString& record : listed) {
        if (run({QStringLiteral("-d"), record}, {})) {
            if (undone)
                *undone = true;
        } else {
            left.append(record);
            error = m_error;
        }
    }
    if (!saveRecords(left))
        return false;
    if (!left.isEmpty()) {
        m_error = error;
        return false;
    }
    return true;
}

// ---- the resolver file ----

namespace {

constexpr qint64 kMaxResolverFile = 1024 * 1024;

const char kHeader[] = "# Written by qxnetmgrd for its connections; the previous file returns when they end.\n";

enum class FileKind { Missing, Link, Regular, Unreadable };

// The bytes are only meaningful when kind is Regular, since a read that fails halfway leaves what
// it had gathered. The error is an errno value.
struct FileRead {
    FileKind kind = FileKind::Missing;
    QByteArray bytes;
    int error = 0;
};

// The file as it stands, read without following a link or waiting on a writer.
FileRead readResolverFile(const QString& path)
{
    FileRead r;
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) {
        r.error = errno;
        r.kind = r.error == ENOENT ? FileKind::Missing : FileKind::Unreadable;
        return r;
    }
    if (S_ISLNK(st.st_mode)) {
        r.kind = FileKind::Link;
        return r;
    }
    // The file can be swapped between lstat() and open(), so the open guards itself: O_NOFOLLOW
    // turns a link into ELOOP, reported as Link, and O_NONBLOCK keeps a FIFO from blocking the
    // daemon until a writer appears.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        r.error = errno;
        r.kind = r.error == ELOOP ? FileKind::Link : r.error == ENOENT ? FileKind::Missing : FileKind::Unreadable;
        return r;
    }
    // Checks the object that was really opened, not the one lstat() saw. Devices, pipes and files
    // over 1 MiB are all reported as Unreadable with EINVAL; a file of exactly 1048576 bytes still
    // passes.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxResolverFile) {
        r.error = EINVAL;
        r.kind = FileKind::Unreadable;
        ::close(fd);
        return r;
    }
    r.kind = FileKind::Regular;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            r.error = errno;
            r.kind = FileKind::Unreadable;
            break;
        }
        if (n == 0)
            break;
        r.bytes.append(buffer, n);
        // The limit is checked again while reading because the file can grow after fstat().
        if (r.bytes.size() > kMaxResolverFile) {
            r.error = EFBIG;
            r.kind = FileKind::Unreadable;
            break;
        }
    }
    ::close(fd);
    return r;
}

// Writes from offset 0 whatever the descriptor's position is, and resumes after a short write: if
// 60 of 100 bytes go out, the next round writes 40 bytes at offset 60. It does not shorten a
// longer file; the caller has to truncate.
bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Errors that mean the folder (or the name) cannot be replaced here, though the file itself may
// still be writable: a read-only folder or a file mounted on its own.
bool folderClosed(int err)
{
    return err == EROFS || err == EACCES || err == EPERM || err == EBUSY || err == EXDEV;
}

}  // namespace

// What is needed to undo the writing of the resolver file, kept on disk between calls. previous
// counts only when hadPrevious is true; hadPrevious false means there was no file, and undoing
// then removes it. written is the exact text last installed and is compared byte for byte to tell
// whether the file is still ours; null means nothing has been installed yet. The order of services
// is the order of their servers in the file.
struct ResolvConfFile::State {
    struct Entry {
        QString serviceId;
        QString interfaceName;
        QStringList servers;
    };
    bool hadPrevious = false;
    QByteArray previous;
    QByteArray written;
    QByteArray bootId;  // of the boot that wrote it
    std::vector<Entry> services;
};

ResolvConfFile::ResolvConfFile(QString file, QString stateFile)
    : m_file(std::move(file)), m_stateFile(std::move(stateFile))
{
}

QString ResolvConfFile::defaultFile()
{
    return paths::system(QStringLiteral("/etc/resolv.conf"));
}

QString ResolvConfFile::defaultStateFile()
{
    // Kept across a reboot: the boot step puts the previous file back.
    return paths::daemonDataDir() + QStringLiteral("/resolv.conf.state");
}

// A second place that recover() looks in, and only when the default state file is in use.
QString ResolvConfFile::olderStateFile()
{
    return paths::system(QStringLiteral("/run/corvilo/resolv.conf.state"));
}

// Empty when the file cannot be read. recoverFrom() treats a state saved with an empty id as one
// from another boot.
QByteArray ResolvConfFile::bootId() const
{
    QFile f(m_bootIdFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(256).trimmed();
}

QByteArray ResolvConfFile::render(const QStringList& servers, const QByteArray& previous)
{
    QByteArray text = kHeader;
    QStringList seen;
    for (const QString& s : servers) {
        if (seen.contains(s))
            continue;
        seen.append(s);
        text += "nameserver " + s.toLatin1() + '\n';
    }
    // The local search list and the resolver's options stay while the link is up.
    for (const QByteArray& line : previous.split('\n')) {
        // simplified() lets an indented or tab-separated keyword match, while the line itself is
        // copied unchanged. An empty line gives one empty word, so constFirst() always has an
        // element.
        const QByteArray word = line.simplified().split(' ').constFirst();
        if (word == "search" || word == "domain" || word == "options")
            text += line + '\n';
    }
    return text;
}

// Returns a descriptor that holds an exclusive lock, or -1 with m_error set; the caller releases
// the lock by closing it. It covers the whole cycle of loading the state, writing the file and
// saving, so two processes cannot overwrite each other's services. The lock has its own file
// because removeState() unlinks the state file, and a lock on an unlinked file would not stop a
// process that opens a new one.
int ResolvConfFile::lock()
{
    const QString dir = QFileInfo(m_stateFile).path();
    QString reason;
    if (paths::ensureOwnedDirectory(dir, 0755, &reason) == paths::OwnedDirectory::Failed) {
        m_error = QStringLiteral("cannot prepare %1: %2").arg(dir, reason);
        return -1;
    }
    const QByteArray name = QFile::encodeName(m_stateFile + QStringLiteral(".lock"));
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error = errnoText(QFile::decodeName(name), errno);
        return -1;
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            m_error = errnoText(QFile::decodeName(name), errno);
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

// Gives nullopt both for a missing state and for one that cannot be read; recoverFrom() tells them
// apart by checking whether the file exists. Call it with the lock held.
std::optional<ResolvConfFile::State> ResolvConfFile::loadState()
{
    if (!QFileInfo::exists(m_stateFile))
        return std::nullopt;
    const auto value = plist::readFile(m_stateFile);
    if (!value)
        return std::nullopt;
    const QVariantMap map = value->toMap();
    State s;
    s.hadPrevious = map.value(QStringLiteral("HadPrevious")).toBool();
    s.previous = map.value(QStringLiteral("Previous")).toByteArray();
    s.written = map.value(QStringLiteral("Written")).toByteArray();
    s.bootId = map.value(QStringLiteral("BootID")).toByteArray();
    for (const QVariant& v : map.value(QStringLiteral("Services")).toList()) {
        const QVariantMap e = v.toMap();
        s.services.push_back({e.value(QStringLiteral("ServiceID")).toString(),
                              e.value(QStringLiteral("Interface")).toString(),
                              e.value(QStringLiteral("Servers")).toStringList()});
    }
    return s;
}

bool ResolvConfFile::saveState(const State& s)
{
    QVariantList services;
    for (const State::Entry& e : s.services) {
        services.append(QVariantMap{{QStringLiteral("ServiceID"), e.serviceId},
                                    {QStringLiteral("Interface"), e.interfaceName},
                                    {QStringLiteral("Servers"), e.servers}});
    }
    QVariantMap map{{QStringLiteral("HadPrevious"), s.hadPrevious},
                    {QStringLiteral("Written"), s.written},
                    {QStringLiteral("BootID"), s.bootId},
                    {QStringLiteral("Services"), services}};
    // Without a previous file the key is left out, and loadState() then yields empty bytes beside
    // hadPrevious false.
    if (s.hadPrevious)
        map.insert(QStringLiteral("Previous"), s.previous);
    QString error;
    if (!plist::writeFile(m_stateFile, map, 0600, &error)) {
        m_error = QStringLiteral("cannot save %1: %2").arg(m_stateFile, error);
        return false;
    }
    return true;
}

bool ResolvConfFile::removeState()
{
    if (::unlink(QFile::encodeName(m_stateFile).constData()) != 0 && errno != ENOENT) {
        m_error = errnoText(m_stateFile, errno);
        return false;
    }
    return true;
}

// Replaces the resolver file, first by renaming a temporary file over it and, only where the
// folder does not permit that, by rewriting it in place. Apart from the in-place way, a failure
// leaves the old file as it was.
bool ResolvConfFile::writeResolver(const QByteArray& text)
{
    const QByteArray name = QFile::encodeName(m_file);
    struct stat st {};
    // rename() would replace the link itself and not the file it points to, so a link has to be
    // caught before anything is written.
    if (::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        m_error = QStringLiteral("%1 is a link: a resolver manages it").arg(m_file);
        return false;
    }
    // Readers see the old file or the new one: a new file renamed over the old.
    QByteArray temp = QFile::encodeName(QFileInfo(m_file).path()) + "/.resolv.conf.qxnetmgrd-XXXXXX";
    const int tfd = ::mkostemp(temp.data(), O_CLOEXEC);
    int err = tfd < 0 ? errno : 0;
    if (tfd >= 0) {
        // mkostemp() creates the file readable by its owner only, and every program that resolves
        // names must be able to read it, hence 0644. The fsync() comes before the rename so that
        // the name does not lead to an empty or partial file after a power loss.
        const bool written = ::fchmod(tfd, 0644) == 0 && writeAll(tfd, text) && ::fsync(tfd) == 0;
        err = written ? 0 : errno;
        ::close(tfd);
        if (written && ::rename(temp.constData(), name.constData()) == 0)
            return true;
        if (written)
            err = errno;
        ::unlink(temp.constData());
        // A failure while filling the temporary file ends here. On a full disk, for example, going
        // on to the in-place way would put the live file at the same risk.
        if (!written) {
            m_error = errnoText(m_file, err);
            return false;
        }
    }
    // EBUSY from renaming over a file that is a mount point goes on to the in-place way; ENOSPC
    // from creating the temporary file stops here.
    if (!folderClosed(err)) {
        m_error = errnoText(m_file, err);
        return false;
    }
    // Only the file itself is open to this process: rewritten in place, the new text first and
    // the old tail cut off after it.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EROFS) {
        // A sandbox that opened the file it found at the start loses it when another program
        // renames a new one over it.
        m_error = QStringLiteral("%1 is read-only here: the service may not write it, or another program has "
                                 "replaced the file since this one started").arg(m_file);
        return false;
    }
    if (fd < 0) {
        m_error = errnoText(m_file, errno);
        return false;
    }
    // If the old text had 300 bytes and the new one has 120, bytes 0 to 119 are overwritten and
    // the file is then cut to 120. O_TRUNC is not used at the open, so the file is not emptied
    // before the new text arrives.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && writeAll(fd, text)
                    && ::ftruncate(fd, text.size()) == 0 && ::fsync(fd) == 0;
    // Saved at once, because close() may change errno.
    err = errno;
    ::close(fd);
    if (!ok) {
        m_error = errnoText(m_file, err);
        return false;
    }
    return true;
}

// Puts the previous file back, when the file still holds what this backend wrote; a file that
// someone else has rewritten since is theirs and stays.
bool ResolvConfFile::restore(const State& s)
{
    const FileRead now = readResolverFile(m_file);
    // A file that has been deleted or turned into a link since also counts as someone else's
    // doing, and the result is success, so the caller goes on to drop the state.
    if (now.kind != FileKind::Regular || now.bytes != s.written)
        return true;
    if (s.hadPrevious)
        return writeResolver(s.previous);
    const int r = ::unlink(QFile::encodeName(m_file).constData());
    if (r == 0 || errno == ENOENT)
        return true;
    // Mounted on its own: an empty file reads as none.
    if (folderClosed(errno))
        return writeResolver({});
    m_error = errnoText(m_file, errno);
    return false;
}

// Writes the servers of every service in the state. A file that someone else rewrote since the
// last write becomes the one to put back.
bool ResolvConfFile::install(State& s)
{
    const FileRead now = readResolverFile(m_file);
    if (now.kind == FileKind::Link) {
        m_error = QStringLiteral("%1 is a link: a resolver manages it").arg(m_file);
        return false;
    }
    if (now.kind == FileKind::Unreadable) {
        m_error = errnoText(m_file, now.error);
        return false;
    }
    // Decides whether the file on disk is a foreign one to remember. Say the file held A and the
    // first service wrote W1: when a second service comes, the file equals W1, so previous stays A
    // and only written moves on to W2. Without the comparison W1 would become the previous file,
    // and A would be lost.
    if (s.written.isNull() || now.kind == FileKind::Missing || now.bytes != s.written) {
        s.hadPrevious = now.kind == FileKind::Regular;
        s.previous = now.bytes;
    }
    QStringList servers;
    // Servers follow the order in which the services were added, so the oldest service's servers
    // come first in the file.
    for (const State::Entry& e : s.services)
        servers += e.servers;
    // The search and options lines are taken from the remembered previous file, not from our own
    // last text, so they stay the same however often the file is rewritten.
    s.written = render(servers, s.hadPrevious ? s.previous : QByteArray());
    s.bootId = bootId();
    // The state first: a crash between the two leaves a file that recover() knows as its own or
    // as the previous one.
    return saveState(s) && writeResolver(s.written);
}

bool ResolvConfFile::setServers(const QString& serviceId, const QString& interfaceName, const QStringList& given)
{
    QStringList servers;
    if (!canonical(given, &servers, &m_error))
        return false;
    // An empty interface name is accepted here, unlike in the other system backends: the name is
    // only stored in the state and never given to a program or looked up.
    if (!interfaceName.isEmpty() && !isValidInterfaceName(interfaceName.toUtf8())) {
        m_error = QStringLiteral("invalid interface name");
        return false;
    }
    if (servers.isEmpty())
        return clearServers(serviceId, interfaceName);
    const int fd = lock();
    if (fd < 0)
        return false;
    State s = loadState().value_or(State{});
    const State before = s;
    auto it = std::find_if(s.services.begin(), s.services.end(),
                           [&](const State::Entry& e) { return e.serviceId == serviceId; });
    // A known service is replaced in its place, so changing its servers does not alter its rank
    // among the others.
    if (it != s.services.end())
        *it = {serviceId, interfaceName, servers};
    else
        s.services.push_back({serviceId, interfaceName, servers});
    bool ok = install(s);
    // install() may already have saved the new state, so the state from before the call is put
    // back, or removed if it had no services. The error is kept aside because these steps can set
    // m_error too.
    if (!ok) {
        const QString error = m_error;
        // Nothing of this service stays behind.
        if (before.services.empty())
            removeState();
        else
            saveState(before);
        m_error = error;
    }
    ::close(fd);
    return ok;
}

bool ResolvConfFile::clearServers(const QString& serviceId, const QString& interfaceName)
{
    Q_UNUSED(interfaceName);
    const int fd = lock();
    if (fd < 0)
        return false;
    auto s = loadState();
    bool ok = true;
    if (s) {
        auto it = std::find_if(s->services.begin(), s->services.end(),
                               [&](const State::Entry& e) { return e.serviceId == serviceId; });
        // With no state, or a service it does not list, there is nothing to do and the result is
        // true. Otherwise the remaining services are written again, or, after the last one, the
        // previous file returns. removeState() runs only if restore() succeeded; after a failure
        // the state on disk still lists the service, since the erase was in memory only, and a
        // later call can try again.
        if (it != s->services.end()) {
            s->services.erase(it);
            if (s->services.empty())
                ok = restore(*s) && removeState();
            else
                ok = install(*s);
        }
    }
    ::close(fd);
    return ok;
}

// Undoes whatever the state describes, including a state from the current boot, so it must not run
// while services rely on the file. The older location is looked at only with the default state
// file, which keeps an instance with its own paths away from the system's one, and only if the
// first recovery succeeded.
bool ResolvConfFile::recover(bool* undone)
{
    if (undone)
        *undone = false;
    bool any = false;
    bool ok = recoverFrom(m_stateFile, true, &any);
    if (ok && m_stateFile == defaultStateFile() && QFileInfo::exists(olderStateFile())) {
        bool older = false;
        ok = recoverFrom(olderStateFile(), true, &older);
        any = any || older;
    }
    if (undone)
        *undone = any;
    return ok;
}

// Leaves a state written during the current boot alone, since its connections may still be up.
bool ResolvConfFile::recoverAfterBoot(bool* undone)
{
    return recoverFrom(m_stateFile, false, undone);
}

bool ResolvConfFile::recoverFrom(const QString& stateFile, bool anyBoot, bool* undone)
{
    if (undone)
        *undone = false;
    const QString own = m_stateFile;
    // lock(), loadState() and removeState() all work on m_stateFile, so it is pointed at the
    // requested file for the duration. There must be no early return before it is set back at the
    // end.
    m_stateFile = stateFile;
    const int fd = lock();
    bool ok = fd >= 0;
    if (ok) {
        if (const auto s = loadState()) {
            // With anyBoot false, a state saved under the id that the machine still has is
            // skipped; a different id, or none, is restored. The state is removed only after
            // restore() succeeded, so a failed attempt can be repeated.
            if (anyBoot || s->bootId.isEmpty() || s->bootId != bootId()) {
                ok = restore(*s) && removeState();
                if (undone)
                    *undone = true;
            }
        } else if (QFileInfo::exists(m_stateFile)) {
            // Unreadable: nothing can be put back from it.
            ok = removeState();
        }
        ::close(fd);
    }
    m_stateFile = own;
    return ok;
}

// ---- the system's choice ----

SystemResolver::SystemResolver() : SystemResolver(Options{}) {}

SystemResolver::SystemResolver(Options options) : m_options(std::move(options))
{
    // Built in every case, even when another backend ends up in use, because recover() needs it
    // for what an earlier run may have written. The bus is not connected here but on the first
    // choose().
    m_file = std::make_shared<ResolvConfFile>(
        m_options.file.isEmpty() ? ResolvConfFile::defaultFile() : m_options.file,
        m_options.stateFile.isEmpty() ? ResolvConfFile::defaultStateFile() : m_options.stateFile);
}

QString SystemResolver::resolvconfProgram() const
{
    // A list given in the options replaces the two default paths, and an empty list turns
    // resolvconf off.
    const QStringList candidates = m_options.resolvconf.value_or(
        QStringList{paths::system(QStringLiteral("/usr/sbin/resolvconf")), paths::system(QStringLiteral("/sbin/resolvconf"))});
    for (const QString& program : candidates) {
        const QFileInfo info(program);
        if (info.isFile() && info.isExecutable())
            return program;
    }
    return {};
}

// Looks afresh at each call, in fixed order: a running systemd-resolved, then an installed
// resolvconf, then the file. The answer can therefore change while the daemon runs. The name
// pointer must not be null.
std::shared_ptr<ResolverBackend> SystemResolver::choose(QString* name)
{
    if (!m_options.bus)
        m_options.bus = QDBusConnection::systemBus();
    if (ResolvedResolver::runsOn(*m_options.bus)) {
        *name = QStringLiteral("systemd-resolved");
        // The backend objects are kept between calls. The systemd-resolved one remembers in memory
        // which links it set, and a new object would not revert them; setServers() also compares
        // these pointers to see whether a service has moved.
        if (!m_resolved)
            m_resolved = std::make_shared<ResolvedResolver>(*m_options.bus);
        return m_resolved;
    }
    if (const QString program = resolvconfProgram(); !program.isEmpty()) {
        *name = QStringLiteral("resolvconf");
        if (!m_resolvconf || m_resolvconfProgram != program) {
            m_resolvconf = std::make_shared<ResolvconfResolver>(program);
            m_resolvconfProgram = program;
        }
        return m_resolvconf;
    }
    *name = m_options.file.isEmpty() ? ResolvConfFile::defaultFile() : m_options.file;
    return m_file;
}

// Tells which backend would be used now, not which one holds the services set so far. It asks the
// bus again and may block for that time.
QString SystemResolver::choice()
{
    QString name;
    choose(&name);
    return name;
}

bool SystemResolver::setServers(const QString& serviceId, const QString& interfaceName, const QStringList& given)
{
    QStringList servers;
    if (!canonical(given, &servers, &m_error))
        return false;
    if (servers.isEmpty())
        return clearServers(serviceId, interfaceName);
    QString name;
    std::shared_ptr<ResolverBackend> backend = choose(&name);
    // A service that moves to another backend leaves the one it was in.
    const auto earlier = m_used.value(serviceId);
    // If systemd-resolved starts while a service is in the file, earlier is the file backend and
    // the chosen one is not. The service is cleared from the file first and then set in
    // systemd-resolved, so it does not stay in both.
    if (earlier && earlier != backend) {
        earlier->clearServers(serviceId, interfaceName);
        m_used.remove(serviceId);
    }
    if (!backend->setServers(serviceId, interfaceName, servers)) {
        m_error = QStringLiteral("%1: %2").arg(name, backend->errorString());
        return false;
    }
    m_used.insert(serviceId, backend);
    return true;
}

bool SystemResolver::clearServers(const QString& serviceId, const QString& interfaceName)
{
    // Uses the remembered backend and not choose(), as the system's choice may have changed since.
    // The entry stays after a failure so that a later call reaches the same backend. m_used lives
    // in memory only; what a former process left behind is for recover().
    const auto backend = m_used.value(serviceId);
    if (!backend)
        return true;
    if (!backend->clearServers(serviceId, interfaceName)) {
        m_error = backend->errorString();
        return false;
    }
    m_used.remove(serviceId);
    return true;
}

// Cleans up after both backends that keep a state on disk, whichever one would be chosen now,
// because the earlier run may have chosen differently. A failure in one does not stop the other.
bool SystemResolver::recover(bool* undone)
{
    bool file = false;
    bool withdrawn = false;
    bool ok = m_file->recover(&file);
    if (!ok)
        m_error = m_file->errorString();
    if (const QString records = ResolvconfResolver::defaultStateFile(); QFileInfo::exists(records)) {
        const QString program = resolvconfProgram();
        if (program.isEmpty()) {
            // resolvconf is gone, and its records with it.
            ::unlink(QFile::encodeName(records).constData());
        } else {
            ResolvconfResolver earlier(program);
            if (!earlier.recover(&withdrawn)) {
                // If both fail, the texts are joined, as in "A; resolvconf: B", so that the file's
                // error is not lost.
                m_error = ok ? QStringLiteral("resolvconf: %1").arg(earlier.errorString())
                             : m_error + QStringLiteral("; resolvconf: %1").arg(earlier.errorString());
                ok = false;
            }
        }
    }
    if (undone)
        *undone = file || withdrawn;
    return ok;
}

// ---- recorded ----

RecordedResolver::RecordedResolver(QString file) : m_file(std::move(file)) {}

QString RecordedResolver::defaultFile()
{
    return paths::sysconfigDir() + QStringLiteral("/resolver-recorded.plist");
}

// Keeps the servers as given, without canonical text. An empty list is accepted and stored as an
// empty entry, where the system backends would clear the service instead. With m_failing set, this
// method and clearServers() refuse and record nothing.
bool RecordedResolver::setServers(const QString& serviceId, const QString& interfaceName, const QStringList& servers)
{
    if (m_failing || !validServers(servers)) {
        m_error = QStringLiteral("servers refused");
        return false;
    }
    m_calls.push_back({true, serviceId, interfaceName, servers});
    m_current.insert(serviceId, servers);
    save();
    return true;
}

bool RecordedResolver::clearServers(const QString& serviceId, const QString& interfaceName)
{
    if (m_failing) {
        m_error = QStringLiteral("servers refused");
        return false;
    }
    m_calls.push_back({false, serviceId, interfaceName, {}});
    m_current.remove(serviceId);
    save();
    return true;
}

void RecordedResolver::save()
{
    // An empty path keeps the record in memory only. Otherwise the whole map of current servers by
    // service id is written again after each change; the list of calls is not saved.
    if (m_file.isEmpty())
        return;
    QVariantMap map;
    for (auto it = m_current.cbegin(); it != m_current.cend(); ++it)
        map.insert(it.key(), it.value());
    paths::makeDirectory(QFileInfo(m_file).path());
    plist::writeFile(m_file, map, 0644);
}

}  // namespace corvilo::sysconfig
