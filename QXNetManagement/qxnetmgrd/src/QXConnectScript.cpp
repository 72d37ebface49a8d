#include "QXConnectScript.h"

#include "QXRequester.h"

#include "corvilo/sysconfig/pppscript.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qxnetmgr {

std::optional<QByteArray> readConnectScript(const QString& path, uid_t requester, QString* reason)
{
    const auto refuse = [reason](const QString& why) -> std::optional<QByteArray> {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    if (!path.startsWith(u'/'))
        return refuse(QStringLiteral("the path is not absolute"));
    const QByteArray native = QFile::encodeName(path);
    if (native.contains('\0'))
        return refuse(QStringLiteral("the path holds a NUL byte"));
    // Examined and opened with the requester's identity: nothing is opened that the requester
    // could not open alone. A missing, unreadable or special file gets one answer, so that the
    // refusal tells nothing of a file the requester may not see.
    const auto unreadable = [&] { return refuse(QStringLiteral("the script is missing or is not a readable regular file")); };
    QXRequesterIdentity as(requester);
    if (!as.ok())
        return unreadable();
    const int probe = ::open(native.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (probe < 0)
        return unreadable();
    struct stat first {};
    const bool regular = ::fstat(probe, &first) == 0 && S_ISREG(first.st_mode);
    ::close(probe);
    if (!regular)
        return unreadable();
    // O_NONBLOCK: should the file be swapped for a FIFO or device now, the open does not wait.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return unreadable();
    struct stat st {};
    std::optional<QByteArray> result;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != first.st_dev || st.st_ino != first.st_ino) {
        result = unreadable();
    } else if (st.st_uid != 0 && st.st_uid != requester) {
        result = refuse(QStringLiteral("the script belongs to another user"));
    } else if (st.st_mode & S_IWOTH) {
        result = refuse(QStringLiteral("the script is writable by others"));
    } else if (st.st_size > corvilo::sysconfig::ModemScript::kMaxSize) {
        result = refuse(QStringLiteral("the script is too large"));
    } else {
        QByteArray text(static_cast<qsizetype>(corvilo::sysconfig::ModemScript::kMaxSize + 1), '\0');
        qsizetype got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, static_cast<size_t>(text.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        text.truncate(got);
        QString why;
        if (got > corvilo::sysconfig::ModemScript::kMaxSize)
            result = refuse(QStringLiteral("the script is too large"));
        else if (!corvilo::sysconfig::ModemScript::parse(text, &why))
            result = refuse(QStringLiteral("the script is not a modem dialogue: ") + why);
        else
            result = text;
    }
    ::close(fd);
    return result;
}

}  // namespace qxnetmgr
