/*
 * Decides who holds a serial port, first by a registry in this process, then by a lock file that
 * other programs read. tryClaim looks the port up under the registry's mutex and, when it has no
 * entry, calls takeFile, which judges an existing file with inspect and puts ours in place. The
 * entry counts claims and open ports; the last release removes it and our file. Lending removes
 * the file but keeps the entry, and takeBack or portOpening writes the file again. The mutex stays
 * locked while files are taken or dropped, so threads here do not race for one.
 */
#include "corvilo/serial/lock.h"

#include "registry.h"

#include "corvilo/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <endian.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <map>
#include <pwd.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <cstdlib>
#include <vector>

namespace corvilo::serial {

namespace {

// The state of one claimed port, shared by the claims its owner has on it; read and changed under
// Registry::mutex.
struct Entry {
    PortOwner* owner = nullptr;
    // Claims alive on this port; the entry is erased when it falls to 0.
    int count = 0;
    // Not empty while the port is lent; fileOurs is then false and openPorts 0.
    QString lentTo;
    QString node;           // the device node, whose access rights judge others' lock files
    // Also false when the port is held without a file, so that release leaves whatever has that
    // name alone.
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
        // The arguments are separated by NUL bytes and only the first is wanted.
        const qsizetype nul = argv0.indexOf('\0');
        if (nul >= 0)
            argv0.truncate(nul);
        const QString name = QFileInfo(QFile::decodeName(argv0)).fileName();
        if (!name.isEmpty())
            return name;
    }
    // Reached when cmdline is empty, as for a kernel thread or a zombie; comm ends in a newline,
    // which trimmed() takes off.
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (comm.open(QIODevice::ReadOnly))
        return QString::fromLocal8Bit(comm.read(64)).trimmed();
    return {};
}

// Signal 0 delivers nothing and only tests for the process. EPERM means that it exists but we may
// not signal it.
bool processAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Empty or not a number: it may be being written in place for this long.
constexpr std::chrono::seconds kUnwrittenGrace{5};

// The groups of a user as the user database lists them (the primary one first).
std::vector<gid_t> groupsOf(uid_t uid)
{
    // sysconf may give -1 for no fixed limit; the first try then has 16384 bytes, and the loop
    // below doubles them on ERANGE.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    struct passwd pw {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (!found)
        return {};
    std::vector<gid_t> groups(32);
    // getgrouplist returns -1 when the array is too small and sets count to the size it needs:
    // with 40 groups the pass with 32 fails and the next one fits. A count that did not grow, or
    // one above 65536, ends the loop with the primary group alone.
    for (;;) {
        int count = int(groups.size());
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) >= 0) {
            groups.resize(size_t(count));
            return groups;
        }
        if (count <= int(groups.size()) || count > 65536)
            return {found->pw_gid};
        groups.resize(size_t(count));
    }
}

// The access ACL of a node (tag, permissions, id), empty when it has none beyond its mode.
struct AclEntry {
    unsigned tag;
    unsigned perm;
    unsigned id;
};

std::vector<AclEntry> accessAcl(const QByteArray& node)
{
    char buffer[4096];
    // A failed call, as on a node without an ACL, gives -1 and so an empty result; mayOpen then
    // goes by the mode bits.
    const ssize_t n = ::getxattr(node.constData(), "system.posix_acl_access", buffer, sizeof buffer);
    if (n < ssize_t(sizeof(posix_acl_xattr_header)))
        return {};
    posix_acl_xattr_header header;
    std::memcpy(&header, buffer, sizeof header);
    if (le32toh(header.a_version) != POSIX_ACL_XATTR_VERSION)
        return {};
    std::vector<AclEntry> entries;
    // Entries follow the header in little-endian order. They are copied out because the buffer
    // need not be aligned for them, and a last piece shorter than an entry is not read.
    for (size_t at = sizeof header; at + sizeof(posix_acl_xattr_entry) <= size_t(n); at += sizeof(posix_acl_xattr_entry)) {
        posix_acl_xattr_entry e;
        std::memcpy(&e, buffer + at, sizeof e);
        entries.push_back({le16toh(e.e_tag), le16toh(e.e_perm), le32toh(e.e_id)});
    }
    return entries;
}

// Whether a user may open the device node for reading and writing: root, its owner by the owner
// bits, then (as the kernel decides) a named user of its ACL, its group or a group of its ACL,
// the others' bits.
bool mayOpen(uid_t uid, const QString& device)
{
    if (uid == 0)
        return true;
    const QByteArray node = native(device);
    struct stat st {};
    if (device.isEmpty() || ::stat(node.constData(), &st) != 0)
        return false;
    // Both bits are needed: mode 0640 gives the group 4, and 4 & 6 is 4, not 6, so a group member
    // is refused.
    constexpr unsigned rw = 06;
    // The owner is judged by the owner bits alone, even when the group or the others would be
    // granted more.
    if (uid == st.st_uid)
        return ((st.st_mode >> 6) & rw) == rw;
    const std::vector<gid_t> groups = groupsOf(uid);
    const auto member = [&](gid_t gid) { return std::find(groups.begin(), groups.end(), gid) != groups.end(); };
    const std::vector<AclEntry> acl = accessAcl(node);
    if (acl.empty()) {
        // A member of the group does not fall through to the others' bits: with mode 0606 members
        // are refused while strangers are let in.
        if (member(st.st_gid))
            return ((st.st_mode >> 3) & rw) == rw;
        return (st.st_mode & rw) == rw;
    }
    // The mask limits named users and groups. An entry of 6 under a mask of 4 leaves 4, which is
    // no write access; without a mask entry 07 leaves the bits as they are.
    unsigned mask = 07;
    for (const AclEntry& e : acl)
        if (e.tag == ACL_MASK)
            mask = e.perm;
    for (const AclEntry& e : acl)
        if (e.tag == ACL_USER && e.id == uid)
            return (e.perm & mask & rw) == rw;
    // One matching group that grants both bits is enough. When groups match but none grants them,
    // the user is refused here and the others' entry is not asked.
    bool inGroupClass = false;
    for (const AclEntry& e : acl) {
        const bool matches = (e.tag == ACL_GROUP_OBJ && member(st.st_gid)) || (e.tag == ACL_GROUP && member(gid_t(e.id)));
        if (!matches)
            continue;
        if ((e.perm & mask & rw) == rw)
            return true;
        inGroupClass = true;
    }
    if (inGroupClass)
        return false;
    // The mask does not apply to the others' entry.
    for (const AclEntry& e : acl)
        if (e.tag == ACL_OTHER)
            return (e.perm & rw) == rw;
    return false;
}

// The window is open on both sides of now, so a file dated an hour ahead gets no grace until that
// hour has passed.
bool recentlyWritten(const struct stat& st)
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The nanosecond part may be negative and corrects the seconds: from 8.9 s to 10.1 s it is
    // 2000 - 800 = 1200 ms.
    const long long age = (now.tv_sec - st.st_mtim.tv_sec) * 1000LL + (now.tv_nsec - st.st_mtim.tv_nsec) / 1000000;
    const long long grace = std::chrono::milliseconds(kUnwrittenGrace).count();
    return age > -grace && age < grace;
}

// What an existing lock file says.
enum class Found { None, Busy, Stale, OursOld };

// The verdict on a lock file. st identifies the file that was judged, so that replaceStale and
// takeFile can tell whether the name still leads to it; holder says more than the tty only for
// Busy.
struct Inspection {
    Found found = Found::None;
    struct stat st {};
    Holder holder;
};

// A lock file counts only when a user could not have planted it to block others (see lock.h).
Inspection inspect(const QString& path, const QString& tty, const QString& device)
{
    Inspection r;
    r.holder.tty = tty;
    const QByteArray name = native(path);
    if (::lstat(name.constData(), &r.st) != 0) {
        if (errno != ENOENT) {
            r.found = Found::Busy;  // the folder hides it from us: not ours to judge
            r.holder.lockFile = path;
        }
        return r;
    }
    // From here on a plain return means stale; the checks below change the verdict where the file
    // counts or has gone.
    r.found = Found::Stale;
    if (!S_ISREG(r.st.st_mode))
        return r;  // a link, a FIFO, a folder
    // The name may have changed hands since the lstat: O_NOFOLLOW makes the open fail on a link,
    // and O_NONBLOCK keeps it from waiting on a FIFO.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            r.found = Found::None;
        return r;  // unreadable, or replaced by a link since
    }
    char text[64] = {};
    ssize_t n = -1;
    struct stat st {};
    // Type, owner and time are taken again from the descriptor, so that they belong to the same
    // file as the text that is read.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        r.st = st;
        n = ::read(fd, text, sizeof text - 1);
    }
    ::close(fd);
    // The owner is judged before the content, so a fresh empty file gets its few seconds only when
    // its owner may open the port.
    if (n < 0 || !mayOpen(r.st.st_uid, device))
        return r;
    bool number = false;
    const long long value = QByteArray(text, n).trimmed().toLongLong(&number);
    // kill takes 0 and negative numbers as process groups, and a huge value could be cut to
    // another pid by the cast. Such numbers are treated like no number at all.
    if (!number || value <= 0 || value > 0x3fffffff) {
        if (recentlyWritten(r.st)) {
            r.found = Found::Busy;
            r.holder.lockFile = path;
        }
        return r;
    }
    const pid_t pid = pid_t(value);
    // takeFile runs only while the registry has no file of ours for this port, so our own pid here
    // is a leftover, for instance of an earlier process that had the same pid.
    if (pid == ::getpid()) {
        r.found = Found::OursOld;
        return r;
    }
    if (!processAlive(pid))
        return r;
    // A user's file naming a process of another user (root aside) is squatting.
    struct stat proc {};
    // A file of user 1000 that names a process of user 1001 is stale; one that names a process of
    // root counts. When /proc has no answer the file counts too.
    if (r.st.st_uid != 0 && ::stat(QByteArray("/proc/" + QByteArray::number(pid)).constData(), &proc) == 0
        && proc.st_uid != r.st.st_uid && proc.st_uid != 0)
        return r;
    r.found = Found::Busy;
    r.holder.pid = pid;
    r.holder.program = programOf(pid);
    return r;
}

// WithoutFile is a success as well: the registry holds the port, and fileOurs stays false.
enum class Taken { Ours, WithoutFile, Busy };

// Our lock text under a fresh temporary name in the folder; empty when it cannot be written.
QByteArray writeTemporary(const QString& dir, int* error)
{
    // Shared by all calls, so that threads working on different names do not meet: LTMP.4711.0,
    // then LTMP.4711.1.
    static std::atomic<int> serial{0};
    for (int name = 0; name < 8; ++name) {  // a name someone else took is skipped
        const QByteArray tmp = native(dir) + "/LTMP." + QByteArray::number(::getpid()) + '.' + QByteArray::number(serial++);
        const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            break;
        // Pid 4711 becomes six spaces, the four digits and a newline, eleven bytes in all.
        const QByteArray text = QByteArray::number(::getpid()).rightJustified(10, ' ') + '\n';
        // The umask may have cut the mode given to open, and other programs must be able to read
        // the pid, so the mode is set again.
        const bool written = ::fchmod(fd, 0644) == 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
        *error = errno;
        ::close(fd);
        if (written)
            return tmp;
        ::unlink(tmp.constData());
        return {};
    }
    *error = errno;
    return {};
}

// Inode numbers are unique only within a device, so both are compared.
bool sameFile(const struct stat& a, const struct stat& b) { return a.st_ino == b.st_ino && a.st_dev == b.st_dev; }

// For every result but Yes our file is still at the temporary name, and the caller has to link or
// remove it.
enum class Replaced { Yes, Busy, Gone, NotAllowed, Unsupported };

// Puts our file (at tmp) in the place of a stale one in one step, so that the name is never free
// for a user to plant another file in between. What was there is judged again when it is not the
// file found stale, and put back when it counts.
Replaced replaceStale(const QByteArray& tmp, const QString& path, const Inspection& stale, const QString& tty,
                      const QString& device, Holder* busy)
{
    const QByteArray name = native(path);
    // After the exchange our file has the lock's name and tmp leads to what was there before,
    // which can then be examined without leaving the name free.
    if (::renameat2(AT_FDCWD, tmp.constData(), AT_FDCWD, name.constData(), RENAME_EXCHANGE) != 0) {
        if (errno == ENOENT)
            return Replaced::Gone;
        // In a sticky folder a file can be moved only by its owner, the folder's owner or a
        // privileged process.
        if (errno == EPERM || errno == EACCES)
            return Replaced::NotAllowed;
        // For instance a file system that cannot exchange two names; takeFile then unlinks the
        // stale file and links ours.
        return Replaced::Unsupported;
    }
    struct stat was {};
    // Another inode means that someone put a new file there after inspect. It is judged by the
    // same rules under its temporary name, and removed below unless it counts.
    if (::lstat(tmp.constData(), &was) == 0 && !sameFile(was, stale.st)) {
        const Inspection other = inspect(QFile::decodeName(tmp), tty, device);
        if (other.found == Found::Busy) {
            if (::renameat2(AT_FDCWD, tmp.constData(), AT_FDCWD, name.constData(), RENAME_EXCHANGE) != 0)
                return Replaced::Yes;  // theirs stays under the temporary name rather than go
            if (busy) {
                *busy = other.holder;
                // inspect saw the file under the temporary name; the holder has to name the path
                // where it is again.
                if (!busy->lockFile.isEmpty())
                    busy->lockFile = path;
            }
            return Replaced::Busy;  // ours is back at tmp, removed by the caller
        }
    }
    ::unlink(tmp.constData());
    return Replaced::Yes;
}

// Puts our lock file in place: written under a temporary name and linked (or exchanged with a
// stale one), so that no one reads it half-written.
Taken takeFile(const QString& tty, const QString& device, Holder* busy)
{
    const QString dir = paths::uucpLockDir();
    // Only a folder made here gets its mode set; one that exists keeps its own.
    if (!QFileInfo::exists(dir) && paths::makeDirectory(dir, 01777))
        ::chmod(native(dir).constData(), 01777);  // as the system makes it
    const QString path = PortLock::lockFile(tty);
    const QByteArray name = native(path);
    // A round is repeated only when link finds the name taken again after inspect had judged it.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const Inspection found = inspect(path, tty, device);
        if (found.found == Found::Busy) {
            if (busy)
                *busy = found.holder;
            return Taken::Busy;
        }
        int error = 0;
        const QByteArray tmp = writeTemporary(dir, &error);
        if (tmp.isEmpty()) {
            qWarning("serial: cannot write to %s (%s); %s is held without a lock file", qPrintable(dir),
                     qPrintable(errorText(error)), qPrintable(tty));
            return Taken::WithoutFile;
        }
        // With Found::None there is nothing to replace, and the link below is the first step that
        // touches the name.
        if (found.found == Found::Stale || found.found == Found::OursOld) {
            switch (replaceStale(tmp, path, found, tty, device, busy)) {
            case Replaced::Yes:
                return Taken::Ours;
            case Replaced::Busy:
                ::unlink(tmp.constData());
                return Taken::Busy;
            case Replaced::Gone:
                break;  // linked below
            case Replaced::NotAllowed:
                ::unlink(tmp.constData());
                qWarning("serial: cannot remove the stale lock %s (%s); %s is held without it", qPrintable(path),
                         qPrintable(errorText(EPERM)), qPrintable(tty));
                return Taken::WithoutFile;
            case Replaced::Unsupported: {
                // Removed only while it is still the file we read.
                struct stat now {};
                // When the name leads to another file by now, that file stays; the link below
                // fails with EEXIST and the next round judges it.
                if (::lstat(name.constData(), &now) == 0 && sameFile(now, found.st) && ::unlink(name.constData()) != 0
                    && errno != ENOENT) {
                    // Kept before the next unlink, which may change errno.
                    const int unlinkError = errno;
                    ::unlink(tmp.constData());
                    qWarning("serial: cannot remove the stale lock %s (%s); %s is held without it",
                             qPrintable(path), qPrintable(errorText(unlinkError)), qPrintable(tty));
                    return Taken::WithoutFile;
                }
                break;
            }
            }
        }
        // link fails when the name exists instead of replacing it, so of two programs that come at
        // the same moment only one gets the name. The text is complete before the name appears.
        const bool linked = ::link(tmp.constData(), name.constData()) == 0;
        const int linkError = errno;
        ::unlink(tmp.constData());
        if (linked)
            return Taken::Ours;
        if (linkError == EEXIST)
            continue;  // someone came first: read theirs
        qWarning("serial: cannot write the lock %s (%s); %s is held without it", qPrintable(path),
                 qPrintable(errorText(linkError)), qPrintable(tty));
        return Taken::WithoutFile;
    }
    // Each round lost the name to someone else, so the port is refused and only the file can be
    // named.
    if (busy) {
        *busy = Holder{};
        busy->tty = tty;
        busy->lockFile = path;
    }
    return Taken::Busy;
}

// Removes our lock file when it still names us; never follows a link nor waits on a FIFO.
void dropFile(const QString& tty)
{
    const QByteArray path = native(PortLock::lockFile(tty));
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    char text[64];
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        n = ::read(fd, text, sizeof text);
    ::close(fd);
    bool number = false;
    // The file is removed only when it holds our pid; one that another program has put there since
    // keeps its place.
    const long long pid = n > 0 ? QByteArray(text, n).trimmed().toLongLong(&number) : 0;
    struct stat now {};
    // The name is looked up once more and must still lead to the file that was read.
    if (number && pid == ::getpid() && ::lstat(path.constData(), &now) == 0 && sameFile(now, st))
        ::unlink(path.constData());
}

}  // namespace

// Holds one entry per lock key ("pts_7") for the whole process. It is PortClaim's friend because
// only it builds valid claims, through make.
struct Registry {
    std::mutex mutex;
    std::map<QString, Entry> entries;

    static Registry& get()
    {
        // A local static is initialised once even when several threads arrive together, so the
        // exit handler is registered once.
        static Registry* r = [] {
            auto* made = new Registry;  // outlives every static claim
            std::atexit(&Registry::dropFilesAtExit);
            return made;
        }();
        return *r;
    }
    // A process that ends by exit() with claims still held leaves none of its lock files behind.
    static void dropFilesAtExit()
    {
        Registry& r = get();
        // Waiting for the mutex could hang the exit, so it is only tried.
        std::unique_lock<std::mutex> g(r.mutex, std::try_to_lock);
        if (!g.owns_lock())
            return;  // another thread is in the middle of a claim: its files are left as stale ones
        // The key serves as the tty here: "pts_7" has no slash left to replace, so lockFile gives
        // the same path as for "pts/7".
        for (auto& [key, entry] : r.entries) {
            if (entry.fileOurs)
                dropFile(key);
            // A static claim that is released after this handler then leaves the file name alone.
            entry.fileOurs = false;
        }
    }
    static QString nodeOf(const QString& tty, const QString& device)
    {
        // A path is kept as given, so a link elsewhere is the node that gets judged; a bare name
        // goes through the path helper.
        return device.startsWith(u'/') ? device : paths::deviceNode(tty);
    }
    // The caller must have counted the claim in the entry already, because its release lowers the
    // count.
    static PortClaim make(const QString& tty, const QString& device, PortOwner& owner)
    {
        return PortClaim(tty, nodeOf(tty, device), &owner);
    }
    // Needs the mutex held and reads the name through the owner's pointer, so a PortOwner must
    // outlive its claims.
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

// The first field that is set decides the sentence, the lent claim before the owner. A holder with
// nothing but a tty gets the general sentence at the end.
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
    // Without an owner the source is invalid, so its destructor does not lower the count a second
    // time.
    other.m_owner = nullptr;
}

PortClaim& PortClaim::operator=(PortClaim&& other) noexcept
{
    if (this != &other) {
        // The port held so far is given back before the other is taken over; the test above keeps
        // a self-assignment from releasing its own port.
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
    // Cleared first, so a second release does nothing.
    m_owner = nullptr;
    Registry& r = Registry::get();
    std::lock_guard<std::mutex> g(r.mutex);
    auto it = r.entries.find(detail::lockKey(m_tty));
    // With two claims of one owner the first release takes the count from 2 to 1 and leaves file
    // and entry; the second reaches 0 and removes both.
    if (it == r.entries.end() || --it->second.count > 0)
        return;
    // A lent entry has no file of ours, so the borrower's lock file stays.
    if (it->second.fileOurs)
        dropFile(m_tty);
    r.entries.erase(it);
}

// The mark is set on the entry, so the owner's other claims on this port are lent with it. An
// empty name is refused because an empty lentTo means not lent.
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

// A claim that is not lent answers true without a look at the file. When another process holds the
// file the entry stays lent, so the caller can try again.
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
    const Taken taken = takeFile(m_tty, it->second.node, busy);
    if (taken == Taken::Busy)
        return false;
    it->second.lentTo.clear();
    it->second.fileOurs = taken == Taken::Ours;
    return true;
}

namespace detail {

// Makes a single path component, "pts/7" to "pts_7", so that the lock file stays inside the lock
// folder. An absolute path or a ".." component gives an empty key, which tryClaim refuses; "a..b"
// passes, since whole components are compared.
QString lockKey(const QString& tty)
{
    if (tty.isEmpty() || tty.startsWith(u'/') || tty.split(u'/').contains(QStringLiteral("..")))
        return {};
    QString key = tty;
    key.replace(u'/', u'_');
    return key;
}

// Each true result raises openPorts and needs one portClosed, or lend stays refused. False leaves
// the count as it was; *busy is filled only when a lent port could not be taken back, not when
// there is no entry.
bool portOpening(const QString& tty, Holder* busy)
{
    Registry& r = Registry::get();
    std::lock_guard<std::mutex> g(r.mutex);
    auto it = r.entries.find(lockKey(tty));
    if (it == r.entries.end())
        return false;
    if (!it->second.lentTo.isEmpty()) {
        const Taken taken = takeFile(tty, it->second.node, busy);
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
    // The claim may have been released before its port closed; the entry is then gone and there is
    // nothing to count down.
    if (it != r.entries.end() && it->second.openPorts > 0)
        --it->second.openPorts;
}

}  // namespace detail

// ---------------------------------------------------------------- the lock

namespace PortLock {

// Cuts after the last "/dev/", so "/dev/pts/7" keeps its folder. Another absolute path gives its
// last component, and a bare name such as "pts/7" stays whole.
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

// The mutex is held from the lookup to the new entry, so two threads cannot both find the port
// free.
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
        // Owners are compared by address, so two with the same name are strangers. A repeated
        // claim only raises the count, even while the port is lent; the lock file is not looked at
        // again.
        if (it->second.owner == &owner) {
            ++it->second.count;
            return Registry::make(tty, device, owner);
        }
        if (busy)
            *busy = r.holderOf(tty, it->second);
        return {};
    }
    const QString node = Registry::nodeOf(tty, device);
    const Taken taken = takeFile(tty, node, busy);
    // No entry has been made yet, so a refusal leaves nothing to undo.
    if (taken == Taken::Busy)
        return {};
    Entry e;
    e.node = node;
    e.owner = &owner;
    e.count = 1;
    e.fileOurs = taken == Taken::Ours;
    r.entries[key] = e;
    return Registry::make(tty, device, owner);
}

// The deadline is checked after a try, so a wait of 0 still tries once. The mutex is free during
// the sleep. After a success *busy may still name the holder seen by an earlier try.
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
        // The mutex covers only the registry lookup. The file is read without it, so the answer is
        // a snapshot and no promise that a later claim succeeds.
        std::lock_guard<std::mutex> g(r.mutex);
        auto it = r.entries.find(key);
        if (it != r.entries.end())
            return r.holderOf(tty, it->second);
    }
    const Inspection found = inspect(lockFile(tty), tty, Registry::nodeOf(tty, device));
    if (found.found == Found::Busy)
        return found.holder;
    return std::nullopt;
}

}  // namespace PortLock

}  // namespace corvilo::serial
