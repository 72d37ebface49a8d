#include "corvilo/serial/lock.h"

#include "registry.h"

#include "corvilo/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace corvilo::serial {

namespace {

struct Entry {
    PortOwner* owner = nullptr;
    int count = 0;
    QString lentTo;
    bool fileOurs = false;  // our LCK.. file is in place
    int openPorts = 0;
};

QByteArray native(const QString& path) { return QFile::encodeName(path); }

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The program of a pid: the base name of argv[0], or its comm.
QString programOf(pid_t pid)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (cmdline.open(QIODevice::ReadOnly)) {
        QByteArray argv0 = cmdline.read(4096);
        const qsizetype nul = argv0.indexOf('\0');
        if (nul >= 0)
            argv0.truncate(nul);
        const QString name = QFileInfo(QFile::decodeName(argv0)).fileName();
        if (!name.isEmpty())
            return name;
    }
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (comm.open(QIODevice::ReadOnly))
        return QString::fromLocal8Bit(comm.read(64)).trimmed();
    return {};
}

bool processAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// What an existing lock file says.
enum class Found { None, Busy, Stale, OursOld };

struct Inspection {
    Found found = Found::None;
    struct stat st {};
    Holder holder;
};

Inspection inspect(const QString& path, const QString& tty)
{
    Inspection r;
    r.holder.tty = tty;
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return r;
        r.found = Found::Busy;  // a link or a file we cannot read: not ours to judge
        r.holder.lockFile = path;
        return r;
    }
    char text[64] = {};
    ssize_t n = -1;
    if (::fstat(fd, &r.st) == 0 && S_ISREG(r.st.st_mode))
        n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    bool number = false;
    const long long value = QByteArray(text, n > 0 ? n : 0).trimmed().toLongLong(&number);
    if (!number || value <= 0 || value > 0x3fffffff) {
        // Empty or not a number: it may be being written in place.
        r.found = Found::Busy;
        r.holder.lockFile = path;
        return r;
    }
    const pid_t pid = pid_t(value);
    if (pid == ::getpid()) {
        r.found = Found::OursOld;
        return r;
    }
    if (!processAlive(pid)) {
        r.found = Found::Stale;
        return r;
    }
    // A file owned neither by root nor by the user of the pid it names is squatting.
    struct stat proc {};
    if (r.st.st_uid != 0 && ::stat(QByteArray("/proc/" + QByteArray::number(pid)).constData(), &proc) == 0
        && proc.st_uid != r.st.st_uid) {
        r.found = Found::Stale;
        return r;
    }
    r.found = Found::Busy;
    r.holder.pid = pid;
    r.holder.program = programOf(pid);
    return r;
}

enum class Taken { Ours, WithoutFile, Busy };

// Puts our lock file in place: written under a temporary name and linked, so that no one reads
// it half-written.
Taken takeFile(const QString& tty, Holder* busy)
{
    const QString dir = paths::uucpLockDir();
    if (!QFileInfo::exists(dir) && paths::makeDirectory(dir, 01777))
        ::chmod(native(dir).constData(), 01777);  // as the system makes it
    const QString path = PortLock::lockFile(tty);
    static std::atomic<int> serial{0};
    for (int attempt = 0; attempt < 4; ++attempt) {
        const Inspection found = inspect(path, tty);
        if (found.found == Found::Busy) {
            if (busy)
                *busy = found.holder;
            return Taken::Busy;
        }
        if (found.found == Found::Stale || found.found == Found::OursOld) {
            // Removed only while it is still the file we read.
            struct stat now {};
            if (::lstat(native(path).constData(), &now) == 0 && now.st_ino == found.st.st_ino
                && now.st_dev == found.st.st_dev && ::unlink(native(path).constData()) != 0 && errno != ENOENT) {
                qWarning("serial: cannot remove the stale lock %s (%s); %s is held without it",
                         qPrintable(path), qPrintable(errorText(errno)), qPrintable(tty));
                return Taken::WithoutFile;
            }
            continue;
        }
        QByteArray tmp;
        int fd = -1;
        for (int name = 0; fd < 0 && name < 8; ++name) {  // a name someone else took is skipped
            tmp = native(dir) + "/LTMP." + QByteArray::number(::getpid()) + '.' + QByteArray::number(serial++);
            fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd < 0) {
            qWarning("serial: cannot write to %s (%s); %s is held without a lock file", qPrintable(dir),
                     qPrintable(errorText(errno)), qPrintable(tty));
            return Taken::WithoutFile;
        }
        const QByteArray text = QByteArray::number(::getpid()).rightJustified(10, ' ') + '\n';
        const bool written = ::fchmod(fd, 0644) == 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
        ::close(fd);
        const bool linked = written && ::link(tmp.constData(), native(path).constData()) == 0;
        const int linkError = errno;
        ::unlink(tmp.constData());
        if (linked)
            return Taken::Ours;
        if (written && linkError == EEXIST)
            continue;  // someone came first: read theirs
        qWarning("serial: cannot write the lock %s (%s); %s is held without it", qPrintable(path),
                 qPrintable(errorText(written ? linkError : EIO)), qPrintable(tty));
        return Taken::WithoutFile;
    }
    if (busy) {
        *busy = Holder{};
        busy->tty = tty;
        busy->lockFile = path;
    }
    return Taken::Busy;
}

// Removes our lock file when it still names us.
void dropFile(const QString& tty)
{
    const QString path = PortLock::lockFile(tty);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    bool number = false;
    const long long pid = f.read(64).trimmed().toLongLong(&number);
    f.close();
    if (number && pid == ::getpid())
        ::unlink(native(path).constData());
}

}  // namespace

struct Registry {
    std::mutex mutex;
    std::map<QString, Entry> entries;

    static Registry& get()
    {
        static Registry* r = new Registry;  // outlives every static claim
        return *r;
    }
    static PortClaim make(const QString& tty, const QString& device, PortOwner& owner)
    {
        return PortClaim(tty, device.startsWith(u'/') ? device : paths::deviceNode(tty), &owner);
    }
    Holder holderOf(const QString& tty, const Entry& e) const
    {
        Holder h;
        h.tty = tty;
        if (e.lentTo.isEmpty())
            h.owner = e.owner->name();
        else
            h.lentTo = e.lentTo;
        return h;
    }
};

QString Holder::text() const
{
    if (!lentTo.isEmpty())
        return QStringLiteral("%1 is lent to the %2").arg(tty, lentTo);
    if (!owner.isEmpty())
        return QStringLiteral("%1 is in use by %2").arg(tty, owner);
    if (pid > 0 && !program.isEmpty())
        return QStringLiteral("%1 is in use by %2 (pid %3)").arg(tty, program).arg(pid);
    if (pid > 0)
        return QStringLiteral("%1 is in use by process %2").arg(tty).arg(pid);
    if (exclusiveOpen)
        return QStringLiteral("%1 is opened exclusively by another program").arg(tty);
    if (!lockFile.isEmpty())
        return QStringLiteral("%1 is locked by %2").arg(tty, lockFile);
    return QStringLiteral("%1 is in use by another program").arg(tty);
}

// ---------------------------------------------------------------- claims

PortClaim::~PortClaim() { release(); }

PortClaim::PortClaim(PortClaim&& other) noexcept
    : m_tty(std::move(other.m_tty)), m_node(std::move(other.m_node)), m_owner(other.m_owner)
{
    other.m_owner = nullptr;
}

PortClaim& PortClaim::operator=(PortClaim&& other) noexcept
{
    if (this != &other) {
        release();
        m_tty = std::move(other.m_tty);
        m_node = std::move(other.m_node);
        m_owner = other.m_owner;
        other.m_owner = nullptr;
    }
    return *this;
}

void PortClaim::release()
{
    if (!m_owner)
        return;
    m_owner = nullptr;
    Registry& r = Registry::get();
    std::lock_guard<std::mutex> g(r.mutex);
    auto it = r.entries.find(detail::lockKey(m_tty));
    if (it == r.entries.end() || --it->second.count > 0)
        return;
    if (it->second.fileOurs)
        dropFile(m_tty);
    r.entries.erase(it);
}

bool PortClaim::lend(const QString& to)
{
    if (!m_owner || to.isEmpty())
        return false;
    Registry& r = Registry::get();
    std::lock_guard<std::mutex> g(r.mutex);
    auto it = r.entries.find(detail::lockKey(m_tty));
    if (it == r.entries.end() || it->second.openPorts > 0)
        return false;
    if (it->second.fileOurs)
        dropFile(m_tty);
    it->second.fileOurs = false;
    it->second.lentTo = to;
    return true;
}

bool PortClaim::isLent() const
{
    if (!m_owner)
        return false;
    Registry& r = Registry::get();
    std::lock_guard<std::mutex> g(r.mutex);
    auto it = r.entries.find(detail::lockKey(m_tty));
    return it != r.entries.end() && !it->second.lentTo.isEmpty();
}

bool PortClaim::takeBack(Holder* busy)
{
    if (!m_owner)
        return false;
    Registry& r = Registry::get();
    std::lock_guard<std::mutex> g(r.mutex);
    auto it = r.entries.find(detail::lockKey(m_tty));
    if (it == r.entries.end())
        return false;
    if (it->second.lentTo.isEmpty())
        return true;
    const Taken taken = takeFile(m_tty, busy);
    if (taken == Taken::Busy)
        return false;
    it->second.lentTo.clear();
    it->second.fileOurs = taken == Taken::Ours;
    return true;
}

namespace detail {

QString lockKey(const QString& tty)
{
    if (tty.isEmpty() || tty.startsWith(u'/') || tty.split(u'/').contains(QStringLiteral("..")))
        return {};
    QString key = tty;
    key.replace(u'/', u'_');
    return key;
}

bool portOpening(const QString& tty, Holder* busy)
{
    Registry& r = Registry::get();
    std::lock_guard<std::mutex> g(r.mutex);
    auto it = r.entries.find(lockKey(tty));
    if (it == r.entries.end())
        return false;
    if (!it->second.lentTo.isEmpty()) {
        const Taken taken = takeFile(tty, busy);
        if (taken == Taken::Busy)
            return false;
        it->second.lentTo.clear();
        it->second.fileOurs = taken == Taken::Ours;
    }
    ++it->second.openPorts;
    return true;
}

void portClosed(const QString& tty)
{
    Registry& r = Registry::get();
    std::lock_guard<std::mutex> g(r.mutex);
    auto it = r.entries.find(lockKey(tty));
    if (it != r.entries.end() && it->second.openPorts > 0)
        --it->second.openPorts;
}

}  // namespace detail

// ---------------------------------------------------------------- the lock

namespace PortLock {

QString ttyName(const QString& device)
{
    const qsizetype at = device.lastIndexOf(QLatin1String("/dev/"));
    if (at >= 0)
        return device.mid(at + 5);
    return device.startsWith(u'/') ? device.section(u'/', -1) : device;
}

QString lockFile(const QString& tty)
{
    return paths::uucpLockDir() + QStringLiteral("/LCK..") + detail::lockKey(ttyName(tty));
}

PortClaim tryClaim(const QString& device, PortOwner& owner, Holder* busy)
{
    const QString tty = ttyName(device);
    const QString key = detail::lockKey(tty);
    if (key.isEmpty()) {
        if (busy) {
            *busy = Holder{};
            busy->tty = tty;
        }
        return {};
    }
    Registry& r = Registry::get();
    std::lock_guard<std::mutex> g(r.mutex);
    auto it = r.entries.find(key);
    if (it != r.entries.end()) {
        if (it->second.owner == &owner) {
            ++it->second.count;
            return Registry::make(tty, device, owner);
        }
        if (busy)
            *busy = r.holderOf(tty, it->second);
        return {};
    }
    const Taken taken = takeFile(tty, busy);
    if (taken == Taken::Busy)
        return {};
    Entry e;
    e.owner = &owner;
    e.count = 1;
    e.fileOurs = taken == Taken::Ours;
    r.entries[key] = e;
    return Registry::make(tty, device, owner);
}

PortClaim claim(const QString& tty, PortOwner& owner, std::chrono::milliseconds wait, Holder* busy)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        PortClaim c = tryClaim(tty, owner, busy);
        if (c || std::chrono::steady_clock::now() >= deadline)
            return c;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::optional<Holder> holder(const QString& device)
{
    const QString tty = ttyName(device);
    const QString key = detail::lockKey(tty);
    if (key.isEmpty())
        return std::nullopt;
    Registry& r = Registry::get();
    {
        std::lock_guard<std::mutex> g(r.mutex);
        auto it = r.entries.find(key);
        if (it != r.entries.end())
            return r.holderOf(tty, it->second);
    }
    const Inspection found = inspect(lockFile(tty), tty);
    if (found.found == Found::Busy)
        return found.holder;
    return std::nullopt;
}

}  // namespace PortLock

}  // namespace corvilo::serial
