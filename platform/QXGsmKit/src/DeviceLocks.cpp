#include "DeviceLocks.h"

#include "corvilo/paths.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace qxgsm {

namespace {

constexpr auto kRetry = std::chrono::milliseconds(20);

int openLockFile(const QString& path)
{
    // The folder is shared by every user (sticky, like /run/lock); the file is only flocked.
    // A folder that another ordinary user made first is refused, not shared with them.
    if (!corvilo::paths::makeDirectory(corvilo::paths::lockDir(), 01777) ||
        !corvilo::paths::isTrustedSharedDirectory(corvilo::paths::lockDir())) {
        errno = EACCES;
        return -1;
    }
    // Open an existing file without O_CREAT: the kernel refuses O_CREAT on another user's file in
    // a sticky folder (protected_regular).
    const QByteArray p = QFile::encodeName(path);
    for (int tries = 0; tries < 3; ++tries) {
        int fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        fd = ::open(p.constData(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

}  // namespace

DeviceLocks::~DeviceLocks()
{
    for (auto& [key, held] : m_held)
        ::close(held.fd);
}

QString DeviceLocks::lockFile(const QString& kind, const QString& name)
{
    QString safe;
    for (QChar c : name)
        safe += (c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_') && c.unicode() < 128 ? c : QChar(u'_');
    if (safe.startsWith(u'.'))
        safe.prepend(u'_');
    return corvilo::paths::lockDir() + u'/' + kind + u'-' + safe + QStringLiteral(".lock");
}

bool DeviceLocks::acquire(const QString& kind, const QString& name, double timeoutSeconds)
{
    if (name.isEmpty())
        return false;
    const QString path = lockFile(kind, name);
    {
        std::lock_guard<std::mutex> g(m_mutex);
        auto it = m_held.find(path);
        if (it != m_held.end()) {
            ++it->second.count;
            return true;
        }
    }
    const int fd = openLockFile(path);
    if (fd < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::microseconds(static_cast<long long>(std::max(0.0, timeoutSeconds) * 1e6));
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ::close(fd);
            return false;
        }
        {
            // Another thread of this process may have taken it meanwhile: share it.
            std::lock_guard<std::mutex> g(m_mutex);
            auto it = m_held.find(path);
            if (it != m_held.end()) {
                ++it->second.count;
                ::close(fd);
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return false;
        }
        std::this_thread::sleep_for(kRetry);
    }
    std::lock_guard<std::mutex> g(m_mutex);
    auto it = m_held.find(path);
    if (it != m_held.end()) {
        // Cannot happen with flock on one file, but never hold two descriptors for one lock.
        ++it->second.count;
        ::close(fd);
        return true;
    }
    m_held[path] = Held{fd, 1};
    return true;
}

bool DeviceLocks::release(const QString& kind, const QString& name)
{
    std::lock_guard<std::mutex> g(m_mutex);
    auto it = m_held.find(lockFile(kind, name));
    if (it == m_held.end())
        return false;
    if (--it->second.count == 0) {
        ::flock(it->second.fd, LOCK_UN);
        ::close(it->second.fd);
        m_held.erase(it);
    }
    return true;
}

bool DeviceLocks::isLocked(const QString& kind, const QString& name)
{
    const QString path = lockFile(kind, name);
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_held.count(path))
            return true;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // closing drops a lock taken just now
    return busy;
}

}  // namespace qxgsm
