/*
 * Checks whether the network daemon runs and whether the shared folder and the user's repository
 * file are usable, and repairs what is not. The checks work with the caller's own rights; a
 * launcher that can raise them comes in when a check has failed. authorization selects that
 * launcher and has to precede runPrivileged, which starts it and waits for the result. Ordinary
 * failures return false, while an unusable launcher or a refused authentication goes through
 * QX_THROW.
 */
#include "QXNetWorker/QXNetMgrStarter.h"

#include "QXRegistrationCore/QXProcesses.h"
#include "corvilo/error.h"
#include "corvilo/paths.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qxnetworker {
namespace {

// Absolute paths keep the caller's PATH from deciding which programs run with raised rights.
constexpr char kChmod[] = "/bin/chmod";
constexpr char kMkdir[] = "/bin/mkdir";
constexpr char kChown[] = "/bin/chown";
// pkexec's statuses for a refused or dismissed authentication.
constexpr int kLauncherNotAuthorized = 127;
constexpr int kLauncherDismissed = 126;

// Follows symbolic links. The contents of st count when the result is true.
bool statOf(const QString& path, struct stat* st)
{
    return ::stat(QFile::encodeName(path).constData(), st) == 0;
}

bool writable(const QString& path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

// Octal digits, as chmod and mkdir -m read them: 0777 becomes "777", not "511".
QString modeText(unsigned mode)
{
    return QString::number(mode, 8);
}

}  // namespace

QXNetMgrStarter::QXNetMgrStarter(const QString& procRoot) : m_processes(std::make_unique<QXProcesses>(procRoot)) {}

QXNetMgrStarter::~QXNetMgrStarter() = default;

std::unique_ptr<QXNetMgrStarter> QXNetMgrStarter::defaultStarter() { return std::make_unique<QXNetMgrStarter>(); }

bool QXNetMgrStarter::isValid() const
{
    // A daemon that takes connections on its socket runs: no need to read every process. One
    // that does not listen yet (just started) is still found by its name.
    return daemonAnswers() || m_processes->getPidProcessWithName(QLatin1String(kDaemonName)) > 0
        || m_processes->getPidProcessWithName(QLatin1String(kServiceDaemonName)) > 0;
}

// Probes by connecting and hanging up without sending anything. A socket file that no process
// listens on refuses the connection and gives false.
bool QXNetMgrStarter::daemonAnswers()
{
    const QByteArray path = QFile::encodeName(corvilo::paths::daemonSocket());
    sockaddr_un address {};
    if (path.size() >= static_cast<qsizetype>(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    // Non-blocking, so a full backlog returns EAGAIN at once instead of holding the caller.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // A full backlog (EAGAIN) is a daemon that runs and is busy.
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
                         errno == EAGAIN;
    ::close(fd);
    return answers;
}

// True means that a daemon was found or that the start script ended with 0; the socket is not
// probed again afterwards.
bool QXNetMgrStarter::start()
{
    // Where systemd listens on the daemon's socket, the connection itself starts the daemon.
    if (isValid())
        return true;
    qWarning("WARNING!!! Corvilo network manager(server) not running");
    authorization();
    return runPrivileged(corvilo::paths::daemonStartScript(), {QStringLiteral("start")});
}

void QXNetMgrStarter::stop()
{
    QX_THROW("Possibility to stop qxnetmgr not implemented");
}

// Settles which launcher to use and asks the user nothing yet; the prompt comes with
// runPrivileged. The accepted path is kept, so later calls return at once.
void QXNetMgrStarter::authorization()
{
    if (!m_launcher.isEmpty())
        return;
    QString launcher = qEnvironmentVariable(kLauncherEnvironment);
    if (launcher.isEmpty())
        launcher = QLatin1String(kDefaultLauncher);
    const QFileInfo fi(launcher);
    // A bare name such as "pkexec" is rejected, because it would have to be searched for.
    if (!fi.isAbsolute() || !fi.isFile() || !fi.isExecutable())
        QX_THROW("Fatal error. Imposible to create authorization reference");
    m_launcher = launcher;
}

bool QXNetMgrStarter::copyAuthorization() const
{
    // pkexec sets PKEXEC_UID for the program it starts, so together with an effective uid of 0
    // this recognises a process launched that way.
    return ::geteuid() == 0 && qEnvironmentVariableIsSet("PKEXEC_UID");
}

bool QXNetMgrStarter::runPrivileged(const QString& program, const QStringList& arguments)
{
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    // The arguments go over as a list without a shell, so paths with spaces need no quoting.
    run.start(m_launcher, QStringList{program} + arguments);
    // The launcher asks the user for a password: no time limit.
    if (!run.waitForStarted(-1) || !run.waitForFinished(-1) || run.exitStatus() != QProcess::NormalExit) {
        QX_REPORT_ERROR(QStringLiteral("Privileged run of %1 failed").arg(program).toStdString());
        return false;
    }
    const int code = run.exitCode();
    // Thrown rather than returned as false, so a repair of several steps stops at the refusal
    // instead of prompting again for the next step.
    if (code == kLauncherNotAuthorized || code == kLauncherDismissed)
        QX_THROW("Fatal error. Imposible to copy authorization rights");
    if (code != 0)
        QX_REPORT_ERROR(QStringLiteral("Privileged run of %1 ended with status %2").arg(program).arg(code).toStdString());
    return code == 0;
}

bool QXNetMgrStarter::checkPermissions() const
{
    struct stat st {};
    // Bits above the nine permission bits are ignored: 01777 passes, 0755 does not.
    return statOf(corvilo::paths::sharedSupportDir(), &st) && S_ISDIR(st.st_mode) && (st.st_mode & 0777) == 0777;
}

bool QXNetMgrStarter::repairPermissions()
{
    if (checkPermissions())
        return true;
    const QString folder = corvilo::paths::sharedSupportDir();
    struct stat st {};
    const bool exists = statOf(folder, &st) && S_ISDIR(st.st_mode);
    // Tried first because a caller who owns the folder can change its mode without a password
    // prompt.
    if (exists && ::chmod(QFile::encodeName(folder).constData(), kSharedFolderMode) == 0)
        return true;
    authorization();
    const bool made = exists ? runPrivileged(QLatin1String(kChmod), {modeText(kSharedFolderMode), folder})
                             : runPrivileged(QLatin1String(kMkdir),
                                             {QStringLiteral("-p"), QStringLiteral("-m"), modeText(kSharedFolderMode), folder});
    // Runs even if the step before returned false; success needs both.
    const bool owned = runPrivileged(QLatin1String(kChown), {QStringLiteral("0:0"), folder});
    return made && owned;
}

bool QXNetMgrStarter::checkPermissionsForUser() const
{
    const QString file = corvilo::paths::userRepositoryFile();
    const QString folder = QFileInfo(file).absolutePath();
    // A folder that does not exist yet counts as fine, and so does a missing file in a writable
    // folder: there is nothing to repair.
    if (!QFileInfo::exists(folder))
        return true;
    if (!writable(folder))
        return false;
    if (QFileInfo::exists(file))
        return writable(file);
    return true;
}

bool QXNetMgrStarter::repairPermissionsForUser()
{
    if (checkPermissionsForUser())
        return true;
    const QString file = corvilo::paths::userRepositoryFile();
    const QString folder = QFileInfo(file).absolutePath();
    // A uid without a group makes chown change the owner and leave the group as it is.
    const QString uid = QString::number(::getuid());
    authorization();
    // -h: a link put in place of the folder or the file is not followed.
    bool ok = runPrivileged(QLatin1String(kChown), {QStringLiteral("-h"), uid, folder});
    // exists follows links and is false for a dangling one, so isSymLink is asked as well.
    if (QFileInfo(file).exists() || QFileInfo(file).isSymLink())
        ok = runPrivileged(QLatin1String(kChown), {QStringLiteral("-h"), uid, file}) && ok;
    return ok;
}

}  // namespace qxnetworker
