/*
 * Copies the program's Qt messages to a log file while still passing them to the message handler
 * that was there before. installFileLog() makes the folder, sets an overlong file aside, checks
 * the file it opened and then installs handler(), which appends each message with time, name and
 * process id. g_lock guards the descriptor and the prefix, since messages can come from several
 * threads.
 */
#include "corvilo/filelog.h"

#include "corvilo/paths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvilo {
namespace {

QMutex g_lock;
int g_fd = -1;
QByteArray g_prefix;  // " name[pid]: "
QtMessageHandler g_previous = nullptr;

void handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    {
        QMutexLocker guard(&g_lock);
        if (g_fd >= 0) {
            // One write a line: lines of the program's threads never mix. A line end inside a
            // message stays within its line.
            QByteArray line = QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + g_prefix;
            line += QString(text).replace(u'\n', QStringLiteral("\n\t")).toUtf8();
            line += '\n';
            qsizetype done = 0;
            // A short write goes on where it stopped; any error but EINTR drops the rest of the
            // line.
            while (done < line.size()) {
                const ssize_t n = ::write(g_fd, line.constData() + done, size_t(line.size() - done));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                done += n;
            }
        }
    }
    // Called with g_lock released, so the earlier handler is free to log in turn.
    if (g_previous)
        g_previous(type, context, text);
}

}  // namespace

QString applicationLogFile() { return paths::userLogDir() + QStringLiteral("/corvilo.log"); }

bool installFileLog(const QString& path, const QString& name, qint64 keepBytes)
{
    const QString folder = QFileInfo(path).path();
    if (!paths::makeDirectory(folder, 0700)) {
        qWarning().noquote() << "The log folder cannot be made:" << folder;
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    struct stat st{};
    // Measured only here, so the file may outgrow keepBytes during a run. The rename replaces an
    // earlier ".1", which leaves one old file.
    if (::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > keepBytes)
        ::rename(native.constData(), QFile::encodeName(path + QStringLiteral(".1")).constData());
    // Never through a link: the file is the user's own.
    const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        qWarning().noquote() << "The log file cannot be opened:" << path << std::strerror(errno);
        return false;
    }
    // Checked on the descriptor, so the answer holds for the very file that will be written.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        qWarning().noquote() << "The log file is not the user's own, unused:" << path;
        return false;
    }
    QMutexLocker guard(&g_lock);
    if (g_fd >= 0)
        ::close(g_fd);
    g_fd = fd;
    g_prefix = ' ' + name.toUtf8() + '[' + QByteArray::number(::getpid()) + "]: ";
    guard.unlock();
    const QtMessageHandler previous = qInstallMessageHandler(handler);
    // On a second call the previous handler is this one; storing it would make handler() call
    // itself without end.
    if (previous != handler)
        g_previous = previous;
    return true;
}

}  // namespace corvilo
