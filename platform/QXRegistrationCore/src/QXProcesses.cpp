/*
 * Finds processes by name, and optionally by owner and environment entry, from the text files
 * under a proc directory. findFirst lists the numeric directories, sorts them and gives a pid to a
 * predicate in two steps: mayMatch reads a file or two to rule it out cheaply, then readInfo
 * gathers the full Info for the final test. The public searches just choose the predicate. Nothing
 * is cached, and a process that ends between the two steps is skipped. A pid of 0 means none was
 * found.
 */
#include "QXRegistrationCore/QXProcesses.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Up to 64 KiB of a file of the process file system; empty when it cannot be read.
QByteArray readSmallFile(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    constexpr qsizetype kMax = 64 * 1024;
    // Files here often report a size of 0, so the length is found by reading: the buffer doubles
    // from 4096 bytes up to kMax.
    QByteArray data(4096, Qt::Uninitialized);
    qsizetype got = 0;
    for (;;) {
        if (got == data.size()) {
            if (got == kMax)
                break;
            data.resize(std::min(kMax, 2 * data.size()));
        }
        const ssize_t n = ::read(fd, data.data() + got, static_cast<size_t>(data.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    data.truncate(got);
    return data;
}

QByteArray baseName(const QByteArray& path)
{
    // "/usr/bin/foo" gives "foo"; a path without a slash is returned whole, and one that ends in a
    // slash gives an empty name.
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QByteArray commOf(const QByteArray& dir)
{
    QByteArray comm = readSmallFile(dir + "/comm");
    if (comm.endsWith('\n'))
        comm.chop(1);
    return comm;
}

// The name from argv[0], or comm when there is no command line.
QByteArray nameOf(const QByteArray& dir, const QByteArray& comm)
{
    // Arguments are separated by NUL bytes; kernel threads have an empty command line and fall
    // back to comm.
    const QByteArray cmdline = readSmallFile(dir + "/cmdline");
    const qsizetype nul = cmdline.indexOf('\0');
    const QByteArray argv0 = nul < 0 ? cmdline : cmdline.left(nul);
    return argv0.isEmpty() ? comm : baseName(argv0);
}

}  // namespace

QXProcesses::QXProcesses(const QString& procRoot) : m_root(procRoot) {}

bool QXProcesses::readInfo(pid_t pid, Info* info) const
{
    const QByteArray dir = QFile::encodeName(m_root) + '/' + QByteArray::number(pid);
    // Third field of "stat" after the parenthesised comm is the state.
    const QByteArray stat = readSmallFile(dir + "/stat");
    // comm may itself contain parentheses, as in "12 (a) b) S 1", so the last one is searched for;
    // the state follows it and a space.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0 || close + 2 >= stat.size())
        return false;
    const char state = stat.at(close + 2);
    if (state == 'Z' || state == 'X' || state == 'x')
        return false;
    info->comm = commOf(dir);
    // uid_t(-1) marks an owner not found yet; it decides whether the directory's owner is used
    // below.
    info->owner = uid_t(-1);
    for (const QByteArray& line : readSmallFile(dir + "/status").split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        bool ok = false;
        // Several ids follow "Uid:"; "1000 1000 1000 1000" after simplified() gives 1000, the real
        // uid.
        const uint uid = line.mid(4).simplified().split(' ').value(0).toUInt(&ok);
        if (ok)
            info->owner = uid_t(uid);
        break;
    }
    struct stat st {};
    if (info->owner == uid_t(-1) && ::stat(dir.constData(), &st) == 0)
        info->owner = st.st_uid;
    info->name = nameOf(dir, info->comm);
    return !info->name.isEmpty();
}

// The live processes in pid order whose cheap look (a part of what readInfo reads) may match,
// then read whole: the first that matches.
template <typename Pred> pid_t QXProcesses::findFirst(Pred pred) const
{
    std::vector<pid_t> pids;
    const QByteArray root = QFile::encodeName(m_root);
    if (DIR* d = ::opendir(root.constData())) {
        while (const dirent* e = ::readdir(d)) {
            long pid = 0;
            const char* c = e->d_name;
            // The loop ends once pid passes 0x7fffffff, and the test below then refuses the name,
            // as it does "self" or "12a".
            for (; *c >= '0' && *c <= '9' && pid <= 0x7fffffff; ++c)
                pid = pid * 10 + (*c - '0');
            if (*c != '\0' || c == e->d_name || pid <= 0 || pid > 0x7fffffff)
                continue;
            // Some file systems give no entry type, and a link may lead to a directory, so those
            // two cases are settled by stat.
            if (e->d_type != DT_DIR) {
                struct stat st {};
                if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK)
                    continue;
                if (::stat((root + '/' + e->d_name).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
                    continue;
            }
            pids.push_back(static_cast<pid_t>(pid));
        }
        ::closedir(d);
    }
    // readdir gives no fixed order; sorting makes the lowest matching pid the answer.
    std::sort(pids.begin(), pids.end());
    for (pid_t pid : pids) {
        if (!pred.mayMatch(root + '/' + QByteArray::number(pid)))
            continue;
        Info info;
        if (readInfo(pid, &info) && pred(info))
            return pid;
    }
    return 0;
}

namespace {

// Exactly the name: comm must be its first 15 bytes, so comm alone rules most processes out.
struct ExactName {
    QByteArray wanted;
    // For "averylongprocessname", comm is "averylongproces".
    bool mayMatch(const QByteArray& dir) const { return commOf(dir) == wanted.left(15); }
    template <typename I> bool operator()(const I& info) const
    {
        // comm is tested again because the process may have started another program since
        // mayMatch.
        return info.name == wanted && info.comm == wanted.left(15);
    }
};

struct ExactNameOwnedBy {
    ExactName name;
    uid_t owner;
    bool mayMatch(const QByteArray& dir) const { return name.mayMatch(dir); }
    template <typename I> bool operator()(const I& info) const { return info.owner == owner && name(info); }
};

// Text found anywhere in the name. mayMatch must choose between argv[0] and comm as nameOf does,
// or it would drop processes that the full test accepts.
struct NameContains {
    QByteArray wanted;
    bool mayMatch(const QByteArray& dir) const
    {
        const QByteArray cmdline = readSmallFile(dir + "/cmdline");
        const qsizetype nul = cmdline.indexOf('\0');
        if (nul != 0 && !cmdline.isEmpty())
            return baseName(nul < 0 ? cmdline : cmdline.left(nul)).contains(wanted);
        return commOf(dir).contains(wanted);
    }
    template <typename I> bool operator()(const I& info) const { return info.name.contains(wanted); }
};

// A name that contains the text, of one user's processes that carry one environment entry.
struct NameContainsOwnedBy {
    NameContains name;
    uid_t owner;
    QByteArray entry;  // "NAME=value"; empty: any environment
    bool mayMatch(const QByteArray& dir) const
    {
        if (!name.mayMatch(dir))
            return false;
        if (entry.isEmpty())
            return true;
        // NUL bytes on both sides make the entry match as a whole: "A=1" fits neither "A=12" nor
        // "BA=1". An environ that cannot be read matches no entry.
        const QByteArray environ = '\0' + readSmallFile(dir + "/environ");
        return environ.contains('\0' + entry + '\0');
    }
    // The environment was checked in mayMatch and is not looked at again, so this test alone is
    // not enough.
    template <typename I> bool operator()(const I& info) const { return info.owner == owner && name(info); }
};

}  // namespace

pid_t QXProcesses::getPidProcessWithName(const QString& name) const
{
    const QByteArray wanted = name.toUtf8();
    if (wanted.isEmpty())
        return 0;
    return findFirst(ExactName{wanted});
}

pid_t QXProcesses::getPidProcessWithName(const QString& name, uid_t owner) const
{
    const QByteArray wanted = name.toUtf8();
    if (wanted.isEmpty())
        return 0;
    return findFirst(ExactNameOwnedBy{{wanted}, owner});
}

pid_t QXProcesses::getPidProcessLikeName(const QString& text) const
{
    const QByteArray wanted = text.toUtf8();
    // An empty text is contained in every name and would match the first process at hand.
    if (wanted.isEmpty())
        return 0;
    return findFirst(NameContains{wanted});
}

pid_t QXProcesses::getPidProcessLikeName(const QString& text, uid_t owner, const QByteArray& environmentEntry) const
{
    const QByteArray wanted = text.toUtf8();
    if (wanted.isEmpty())
        return 0;
    return findFirst(NameContainsOwnedBy{{wanted}, owner, environmentEntry});
}

QString QXProcesses::getNameProcessWithPid(pid_t pid) const
{
    Info info;
    if (pid <= 0 || !readInfo(pid, &info))
        return QString();
    return QString::fromUtf8(info.name);
}
