#include "QXRegistrationCore/QXProcesses.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <vector>

#include <sys/stat.h>

namespace {

QByteArray readSmallFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return f.read(64 * 1024);
}

QByteArray baseName(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? path : path.mid(slash + 1);
}

}  // namespace

QXProcesses::QXProcesses(const QString& procRoot) : m_root(procRoot) {}

bool QXProcesses::readInfo(pid_t pid, Info* info) const
{
    const QString dir = m_root + u'/' + QString::number(pid);
    // Third field of "stat" after the parenthesised comm is the state.
    const QByteArray stat = readSmallFile(dir + QStringLiteral("/stat"));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0 || close + 2 >= stat.size())
        return false;
    const char state = stat.at(close + 2);
    if (state == 'Z' || state == 'X' || state == 'x')
        return false;

    QByteArray comm = readSmallFile(dir + QStringLiteral("/comm"));
    if (comm.endsWith('\n'))
        comm.chop(1);
    info->comm = comm;

    info->owner = uid_t(-1);
    for (const QByteArray& line : readSmallFile(dir + QStringLiteral("/status")).split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        bool ok = false;
        const uint uid = line.mid(4).simplified().split(' ').value(0).toUInt(&ok);
        if (ok)
            info->owner = uid_t(uid);
        break;
    }
    struct stat st {};
    if (info->owner == uid_t(-1) && ::stat(QFile::encodeName(dir).constData(), &st) == 0)
        info->owner = st.st_uid;

    const QByteArray cmdline = readSmallFile(dir + QStringLiteral("/cmdline"));
    const qsizetype nul = cmdline.indexOf('\0');
    const QByteArray argv0 = nul < 0 ? cmdline : cmdline.left(nul);
    info->name = argv0.isEmpty() ? comm : baseName(argv0);
    return !info->name.isEmpty();
}

template <typename Pred> pid_t QXProcesses::findFirst(Pred pred) const
{
    std::vector<pid_t> pids;
    const QStringList entries = QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        bool ok = false;
        const int pid = e.toInt(&ok);
        if (ok && pid > 0)
            pids.push_back(static_cast<pid_t>(pid));
    }
    std::sort(pids.begin(), pids.end());
    for (pid_t pid : pids) {
        Info info;
        if (readInfo(pid, &info) && pred(info))
            return pid;
    }
    return 0;
}

pid_t QXProcesses::getPidProcessWithName(const QString& name) const
{
    const QByteArray wanted = name.toUtf8();
    if (wanted.isEmpty())
        return 0;
    return findFirst([&wanted](const Info& info) {
        return info.name == wanted && info.comm == wanted.left(15);
    });
}

pid_t QXProcesses::getPidProcessWithName(const QString& name, uid_t owner) const
{
    const QByteArray wanted = name.toUtf8();
    if (wanted.isEmpty())
        return 0;
    return findFirst([&wanted, owner](const Info& info) {
        return info.owner == owner && info.name == wanted && info.comm == wanted.left(15);
    });
}

pid_t QXProcesses::getPidProcessLikeName(const QString& text) const
{
    const QByteArray wanted = text.toUtf8();
    if (wanted.isEmpty())
        return 0;
    return findFirst([&wanted](const Info& info) { return info.name.contains(wanted); });
}

QString QXProcesses::getNameProcessWithPid(pid_t pid) const
{
    Info info;
    if (pid <= 0 || !readInfo(pid, &info))
        return QString();
    return QString::fromUtf8(info.name);
}
