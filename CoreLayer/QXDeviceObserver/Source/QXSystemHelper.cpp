/*
 * Starts outside programs, reads the mount table and signals processes found through /proc. The
 * unmount and eject functions only build command lines, program first and arguments after it, for
 * a QXCommandRunner to start. mounts() reads the table afresh on each call, and both the volume
 * name lookup and the umount fallback rely on it. A table that cannot be opened counts as empty,
 * so those callers then find nothing.
 */
#include "QXSystemHelper.h"

#include "DeviceRecognitionLog.h"

#include <corvilo/paths.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

class SystemRunner final : public QXCommandRunner {
public:
    bool start(const QString& program, const QStringList& arguments) override
    {
        // Tells only whether the program could be started; its exit status is not seen here.
        const bool ok = QProcess::startDetached(program, arguments);
        if (!ok)
            qxRecognitionLog(QStringLiteral("ERROR: could not start %1 %2").arg(program, arguments.join(' ')));
        return ok;
    }
};

// Decodes the octal escapes (\040 blank, \011 tab, \012 newline, \134 backslash) of mountinfo.
QString unescape(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // A backslash without three octal digits after it is copied as it is. For "\040" the
        // digits give 32, a blank, and i moves past all four characters together with the loop's
        // own step.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray oct = field.mid(i + 1, 3);
            bool ok = oct.size() == 3;
            for (char c : oct)
                ok = ok && c >= '0' && c <= '7';
            if (ok) {
                out.append(static_cast<char>(oct.toInt(nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

// Names are matched exactly and without the "SIG" prefix: "TERM" is found, while "SIGTERM" and
// "term" give -1.
int signalNumber(const QString& name)
{
    static const QList<QPair<QString, int>> names{{"HUP", SIGHUP},   {"INT", SIGINT},   {"QUIT", SIGQUIT},
                                                  {"KILL", SIGKILL}, {"TERM", SIGTERM}, {"USR1", SIGUSR1},
                                                  {"USR2", SIGUSR2}, {"CONT", SIGCONT}, {"STOP", SIGSTOP}};
    for (const auto& [n, number] : names) {
        if (n == name)
            return number;
    }
    return -1;
}

}  // namespace

QXCommandRunner& QXCommandRunner::system()
{
    static SystemRunner runner;
    return runner;
}

QList<QXMountEntry> QXSystemHelper::parseMountInfo(const QByteArray& text)
{
    // id parent major:minor root mount-point options [optional...] - fstype source super-options
    QList<QXMountEntry> out;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf(QByteArray("-"));
        // Six fields come before the optional ones, so the dash is at index 6 or later. In "36 35
        // 8:17 / /media/stick rw - vfat /dev/sdb1 rw" it is at 6, the source at 8 and the mount
        // point at 4.
        if (dash < 6 || dash + 2 >= fields.size())
            continue;
        out.append({unescape(fields[dash + 2]), unescape(fields[4])});
    }
    return out;
}

QList<QXMountEntry> QXSystemHelper::mounts()
{
    QFile file(corvilo::paths::system(QStringLiteral("/proc/self/mountinfo")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parseMountInfo(file.readAll());
}

QString volumeNameForBSD(const QString& bsdName)
{
    if (bsdName.isEmpty())
        return {};
    const QString prefix = QStringLiteral("/dev/") + bsdName;
    for (const QXMountEntry& m : QXSystemHelper::mounts()) {
        if (m.source.startsWith(prefix)) {
            const QString name = QFileInfo(m.mountPoint).fileName();
            // The mount point "/" has no last component, so the whole path is returned instead.
            return name.isEmpty() ? m.mountPoint : name;
        }
    }
    return {};
}

int QXSystemHelper::sendSignalToProcess(const QString& signalName, const QString& processName)
{
    const int sig = signalNumber(signalName);
    if (sig < 0 || processName.isEmpty())
        return -1;
    const QDir proc(corvilo::paths::system(QStringLiteral("/proc")));
    int count = 0;
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const pid_t pid = entry.toInt(&ok);
        // Entries that are not process numbers are skipped, and so is this process, which must not
        // signal itself.
        if (!ok || pid <= 0 || pid == ::getpid())
            continue;
        QFile cmdline(proc.filePath(entry + QStringLiteral("/cmdline")));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        // Arguments are separated by NUL bytes. Kernel threads have an empty command line and so
        // never match.
        const QByteArray argv0 = cmdline.readAll().split('\0').value(0);
        if (QFileInfo(QString::fromLocal8Bit(argv0)).fileName() != processName)
            continue;
        // The kernel's short name must agree (a 15-character prefix).
        QFile comm(proc.filePath(entry + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly)) {
            const QString c = QString::fromLocal8Bit(comm.readAll().trimmed());
            // For "modem-manager-daemon" the kernel keeps "modem-manager-d", which is a prefix and
            // passes. When the file cannot be opened, this test is skipped.
            if (!processName.startsWith(c.left(15)))
                continue;
        }
        // Only a successful call counts; a process that has ended meanwhile or may not be
        // signalled is left out.
        if (::kill(pid, sig) == 0)
            ++count;
    }
    return count;
}

QList<QStringList> QXSystemHelper::unmountDiskCommands(const QString& bsdName, bool force)
{
    const QString device = QStringLiteral("/dev/") + bsdName;
    const QString udisksctl = corvilo::paths::system(QStringLiteral("/usr/bin/udisksctl"));
    // With udisksctl there is one command, naming the device itself, and the mount table is not
    // read.
    if (QFileInfo(udisksctl).isExecutable()) {
        QStringList cmd{udisksctl, QStringLiteral("unmount"), QStringLiteral("--no-user-interaction")};
        if (force)
            cmd << QStringLiteral("--force");
        cmd << QStringLiteral("--block-device") << device;
        return {cmd};
    }
    // Every mounted volume of the disk.
    QList<QStringList> out;
    const QString umount = corvilo::paths::system(QStringLiteral("/usr/bin/umount"));
    for (const QXMountEntry& m : mounts()) {
        if (!m.source.startsWith(device))
            continue;
        QStringList cmd{umount};
        if (force)
            cmd << QStringLiteral("--force");
        cmd << QStringLiteral("--") << m.mountPoint;
        out.append(cmd);
    }
    // Empty when nothing of the disk is mounted, so a caller looping over the result starts no
    // program.
    return out;
}

QStringList QXSystemHelper::ejectDiskCommand(const QString& bsdName)
{
    return {corvilo::paths::system(QStringLiteral("/usr/bin/eject")), QStringLiteral("--"),
            QStringLiteral("/dev/") + bsdName};
}
