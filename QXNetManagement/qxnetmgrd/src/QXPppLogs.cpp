/*
 * Keeps one pppd log per user id in a closed folder under the daemon's data directory and answers
 * client requests for its tail. preparePppLog clears the way for a new log and returns its path;
 * handOutPppLog picks whose log to read, gets the text from readPppLog and leaves a reply object
 * in the client. Both sides derive the path from pppLogFile, so they agree on it.
 */
#include "QXPppLogs.h"

#include "QXNetClient.h"
#include "QXNetCommandsSrv.h"
#include "QXNetSessionMgrEnv.h"

#include "corvilo/paths.h"
#include "qxnetmgr/QXNetMessages.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace qxnetmgr {

using namespace qxnetmgr_command;

namespace {

class PppLogReply final : public QXNetAbstractReturnCommandSrv {
public:
    PppLogReply(int descriptor, QByteArray lines) : QXNetAbstractReturnCommandSrv(descriptor), m_lines(std::move(lines)) {}
    using QXNetAbstractReturnCommandSrv::addParam;
    int exec() override
    {
        sendResponse(buildPppLogReply(m_lines));
        return 0;
    }

private:
    QByteArray m_lines;
};

}  // namespace

QString pppLogFolder()
{
    return corvilo::paths::daemonDataDir() + QStringLiteral("/ppp");
}

QString pppLogFile(uid_t owner)
{
    return pppLogFolder() + QStringLiteral("/ppp-%1.log").arg(owner);
}

// Returns the log's path with no file there yet, or an empty string with the cause in reason,
// which must not be null.
QString preparePppLog(uid_t owner, QString* reason)
{
    const QString folder = pppLogFolder();
    if (!corvilo::paths::makeOwnedClosedDirectory(folder, 0700, reason))
        return {};
    // Closed to reads too: each user sees only his own log, through the daemon.
    if (::chmod(QFile::encodeName(folder).constData(), 0700) != 0) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }
    const QString file = pppLogFile(owner);
    // Removes the previous log; one that never existed is no failure. Unlinking a symlink drops
    // the link and leaves its target alone.
    if (::unlink(QFile::encodeName(file).constData()) != 0 && errno != ENOENT) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }
    return file;
}

std::optional<QByteArray> readPppLog(uid_t owner, size_t maxBytes)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO, since the file type is only checked
    // afterwards; O_NOFOLLOW refuses a symlink as the last path component.
    const int fd = ::open(QFile::encodeName(pppLogFile(owner)).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    const off_t size = st.st_size;
    // One byte before the tail tells whether it starts a line.
    const off_t from = size > off_t(maxBytes) ? size - off_t(maxBytes) - 1 : 0;
    // With size 100 and maxBytes 40, from is 59 and 41 bytes are read. If byte 59 is a newline,
    // all 40 after it are kept; otherwise the cut first line is dropped.
    QByteArray bytes(qsizetype(size - from), '\0');
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, size_t(bytes.size() - got), from + got);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file or an error keeps what was read so far, so a log that shrank meanwhile comes
        // back shorter.
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    bytes.truncate(got);
    if (from > 0) {
        const qsizetype start = bytes.indexOf('\n') + 1;
        // A tail without any newline gives an empty result, not a partial line.
        bytes = start <= 0 ? QByteArray() : bytes.mid(start);
    }
    return bytes;
}

void handOutPppLog(QXNetClient& client)
{
    QXNetReadParamsCommandSrv params;
    params.addParam(client);
    uid_t owner = client.peerUid;
    // Only a root peer may name another user; from others the parameter is ignored and they get
    // their own log.
    if (const auto uid = params.getNumberParam(QXNetParamUserID); uid && client.peerUid == 0)
        owner = static_cast<uid_t>(static_cast<uint32_t>(*uid));
    const auto lines = readPppLog(owner, kQXNetMaxPppLogLength);
    logEx(LOG_INFO, kLogManager, "pppd's log of user %u asked by user %u: %s", static_cast<unsigned>(owner),
          static_cast<unsigned>(client.peerUid), lines ? "handed out" : "there is none");
    // An empty log still goes out as a log reply; only an absent or unreadable one gets the
    // status.
    if (!lines) {
        client.reply = std::make_unique<QXNetReturnStatusCommandSrv>(client.descriptor, QXNetMsgReturnStatus,
                                                                     QXNetStatusNoSessionData, 0);
        return;
    }
    client.reply = std::make_unique<PppLogReply>(client.descriptor, *lines);
}

}  // namespace qxnetmgr
