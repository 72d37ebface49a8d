#include "QXRequester.h"

#include "corvilo/paths.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qxnetmgr {
namespace {

// The raw calls change this thread only (the C library's wrappers change every thread).
long threadSetGroups(size_t count, const gid_t* groups)
{
    return ::syscall(SYS_setgroups, count, groups);
}

bool isSerialMajor(unsigned major, unsigned minor)
{
    switch (major) {
    case 3:    // BSD pseudo-terminal slaves
    case 166:  // USB modems (ACM)
    case 188:  // USB serial converters
    case 204:  // low-density serial ports
    case 216:  // Bluetooth RFCOMM
        return true;
    case 4:    // serial ports; below 64 the virtual terminals
        return minor >= 64;
    default:
        // Pseudo-terminal slaves, and the dynamic majors of other serial drivers.
        return (major >= 136 && major <= 143) || (major >= 234 && major <= 254);
    }
}

}  // namespace

QXRequesterIdentity::QXRequesterIdentity(uid_t requester)
{
    if (::geteuid() != 0 || requester == 0)
        return;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    gid_t gid = static_cast<gid_t>(65534);
    std::vector<gid_t> groups;
    if (::getpwuid_r(requester, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        gid = found->pw_gid;
        int count = 64;
        groups.resize(static_cast<size_t>(count));
        if (::getgrouplist(found->pw_name, gid, groups.data(), &count) < 0) {
            groups.resize(static_cast<size_t>(count));
            if (::getgrouplist(found->pw_name, gid, groups.data(), &count) < 0)
                count = 0;
        }
        groups.resize(static_cast<size_t>(count));
    }
    const int saved = ::getgroups(0, nullptr);
    m_savedGroups.resize(saved > 0 ? static_cast<size_t>(saved) : 0);
    if (saved > 0 && ::getgroups(saved, m_savedGroups.data()) != saved)
        m_savedGroups.clear();
    m_savedGid = static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1)));
    m_switched = true;
    threadSetGroups(groups.size(), groups.data());
    ::setfsgid(gid);
    ::setfsuid(requester);
    // setfsuid answers the previous value: asking again tells whether the change took.
    m_ok = static_cast<uid_t>(::setfsuid(requester)) == requester &&
           static_cast<gid_t>(::setfsgid(gid)) == gid;
}

QXRequesterIdentity::~QXRequesterIdentity()
{
    if (!m_switched)
        return;
    ::setfsuid(0);
    ::setfsgid(m_savedGid);
    threadSetGroups(m_savedGroups.size(), m_savedGroups.data());
}

bool requesterMayUseTty(const QString& deviceName, uid_t requester, QString* reason)
{
    const auto refuse = [&] {
        if (reason)
            *reason = QStringLiteral("the device is missing or is not a serial line the user may open");
        return false;
    };
    const QString node = corvilo::paths::system(QStringLiteral("/dev/") + deviceName);
    const QByteArray path = QFile::encodeName(node);
    QXRequesterIdentity as(requester);
    if (!as.ok())
        return refuse();
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || !S_ISCHR(st.st_mode) || !isSerialMajor(major(st.st_rdev), minor(st.st_rdev)))
        return refuse();
    // The kernel's own access check with the requester's identity (AT_EACCESS keeps the
    // file-system ids set above); nothing is opened.
    const long allowed = ::syscall(SYS_faccessat2, AT_FDCWD, path.constData(), R_OK | W_OK, AT_EACCESS);
    if (allowed == 0)
        return true;
    if (errno != ENOSYS)
        return refuse();
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refuse();
    struct stat opened {};
    const bool same = ::fstat(fd, &opened) == 0 && opened.st_rdev == st.st_rdev && S_ISCHR(opened.st_mode);
    ::close(fd);
    return same || refuse();
}

}  // namespace qxnetmgr
