/*
 * Runs the daemon's process from start to exit. One entry point detaches itself under a pid lock
 * or stays in the foreground, another stays in the process that systemd started, and a short third
 * one only restores the resolver file at boot. The two daemon entries parse the options, prepare
 * the state folders, build the sessions, connections and command manager, and pass them to
 * runServer, which blocks until it is told to stop. Signals come in as flags on the shared
 * environment object, so createEnv comes first. Locking and forking come before the Qt objects are
 * built.
 */
#include "QXDaemonMain.h"

#include "QXCommandManager.h"
#include "QXConnections.h"
#include "QXCrashReporter.h"
#include "QXDaemonServices.h"
#include "QXIfSource.h"
#include "QXNetSessionMgrEnv.h"
#include "QXSessionsManager.h"
#include "QXStateFolders.h"

#include "QXNetCore/QXSystemConfiguration.h"

#include "corvilo/error.h"
#include "corvilo/paths.h"
#include "corvilo/sysconfig/livestore.h"
#include "corvilo/sysconfig/pppd.h"
#include "corvilo/sysconfig/resolver.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <systemd/sd-daemon.h>

namespace qxnetmgr {
namespace {

// Stays open for the life of the process, because closing the last descriptor would drop the
// flock. The lock belongs to the open file, so the child that daemon() forks keeps it when the
// parent exits.
int g_pidFd = -1;

// Only raises a flag, so no real work runs in signal context. A signal that arrives before the
// environment exists is dropped.
void onSignal(int signo)
{
    if (QXNetSessionMgrEnv* e = env())
        e->raiseSignalFlag(signo == SIGHUP ? kSigReconfigure : kSigTerminate);
}

QByteArray pidPath()
{
    return QFile::encodeName(corvilo::paths::pidFile(QStringLiteral("qxnetmgr")));
}

// Runs the server until a termination signal; 248 when it fails with a text.
int runServer(QXCommandManager& manager, QXSessionsManager& sessions)
{
    try {
        manager.setEnv(env());
        sessions.setEnv(env());
        sessions.attach(manager);
        // Network configuration changes rebuild the sessions.
        QXSystemConfiguration* sc = QXSystemConfiguration::getInstance();
        // The configuration object is reached through getInstance() and keeps this pointer, while
        // the sessions are a local of the caller. Both ways out of this function therefore set it
        // back to null.
        sc->setNetEventsHandler(&sessions);
        if (!sc->startKernelFeed())
            log(LOG_ERR, kLogError, "Can not watch the kernel's network interfaces");
        manager.start();
        sessions.start();
        // The socket listens: under systemd (Type=notify) the unit is now started.
        sd_notify(0, "READY=1");
        manager.run();
        // Sent before the sessions stop, so systemd knows that the shutdown has begun while they
        // finish. The first argument 0 in both calls leaves the notify socket in the environment,
        // without which this second message would have nowhere to go.
        sd_notify(0, "STOPPING=1");
        // Every session writes its last row.
        sessions.stop();
        sc->setNetEventsHandler(nullptr);
        return 0;
    } catch (const corvilo::QXException& e) {
        QXSystemConfiguration::getInstance()->setNetEventsHandler(nullptr);
        std::printf("Fatal system error. %s\n", e.text().c_str());
        logEx(LOG_ERR, kLogManager, "%s", e.text().c_str());
        return 248;
    }
}

// Root's state folders, made now and checked: the daemon does not run with a folder or a
// preferences file that is not its own.
void createDataDirectory()
{
    QString reason;
    QStringList notes;
    const bool ready = prepareRootStateFolders(&reason, &notes);
    // The notes are logged before the result is looked at, so they are on record even when the
    // daemon then refuses to run.
    for (const QString& note : std::as_const(notes))
        logEx(LOG_NOTICE, kLogDaemon, "%s", note.toUtf8().constData());
    if (!ready) {
        logEx(LOG_ERR, kLogDeath, "Refusing to run: %s", reason.toUtf8().constData());
        fatalExit(-8, "refusing to run: %s", reason.toUtf8().constData());
    }
}

// pppd's run folder; a pppd that an earlier daemon left running is ended.
void prepareStateFolders()
{
    // Unlike a failure with root's state folders, one here is only logged and the startup goes on.
    QString reason;
    QStringList ended;
    if (!corvilo::sysconfig::preparePppRunDir(&reason, &ended))
        logEx(LOG_ERR, kLogError, "Can not prepare the PPP run folder: %s", reason.toUtf8().constData());
    for (const QString& pppd : std::as_const(ended))
        logEx(LOG_NOTICE, kLogDaemon, "Ended the pppd that an earlier daemon left on %s", pppd.toUtf8().constData());
    // Those links are gone: the name servers that an earlier daemon installed for them go too.
    if (const auto resolver = corvilo::sysconfig::LiveStore::instance().resolver()) {
        // Tells a restore that did something from one that found nothing to do; both count as
        // success, but only the first is logged.
        bool undone = false;
        if (!resolver->recover(&undone))
            logEx(LOG_ERR, kLogError, "Can not restore the name servers that an earlier daemon replaced: %s",
                  resolver->errorString().toUtf8().constData());
        else if (undone)
            logEx(LOG_NOTICE, kLogDaemon, "Restored the name servers that an earlier daemon replaced");
    }
}

}  // namespace

void installSignalHandlers()
{
    // Children are waited for by whoever started them (pppd, resolvconf through QProcess), which
    // needs their exit status: SIGCHLD keeps its default action, even where the parent left it
    // ignored.
    std::signal(SIGCHLD, SIG_DFL);
    // With their default action these job control signals would stop the whole daemon, for
    // instance when it touches a terminal from the background.
    for (int s : {SIGTSTP, SIGTTOU, SIGTTIN})
        std::signal(s, SIG_IGN);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGHUP, &sa, nullptr) < 0)
        logEx(LOG_ERR, kLogDaemon, "Set handler for signal SIGHUP failed: %s", strerror(errno));
    if (sigaction(SIGTERM, &sa, nullptr) < 0)
        logEx(LOG_ERR, kLogDaemon, "Set handler for signal SIGTERM failed: %s", strerror(errno));
}

// Called twice when detaching. The first call opens and locks the file; the second finds g_pidFd
// set and only rewrites the number, since the fork gave the process a new pid.
void takePidLock()
{
    const QByteArray path = pidPath();
    if (g_pidFd < 0) {
        corvilo::paths::makeDirectory(QFileInfo(QFile::decodeName(path)).path(), 0755);
        // Opened without O_TRUNC: until the lock is held, the content may be the pid of a running
        // daemon, which the error message below reads.
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT, 0644);
        if (fd < 0) {
            const int err = errno;
            logEx(LOG_ERR, kLogDeath, "can't open or create %s: %s", path.constData(), strerror(err));
            fatalExit(-4, "can't open or create %s: %s", path.constData(), strerror(err));
        }
        // LOCK_NB makes a second daemon fail at once instead of waiting for the first to end.
        if (::flock(fd, LOCK_EX | LOCK_NB) < 0) {
            const int err = errno;
            char buffer[32] = {};
            // Reads at most 31 of the 32 zeroed bytes, so the text stays terminated for atoi. An
            // empty file gives 0.
            const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
            const int other = n > 0 ? std::atoi(buffer) : 0;
            ::close(fd);
            logEx(LOG_ERR, kLogDeath, "can't lock %s, otherpid may be %d: %s", path.constData(), other, strerror(err));
            fatalExit(-3, "can't lock %s, otherpid may be %d: %s", path.constData(), other, strerror(err));
        }
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        g_pidFd = fd;
    }
    char text[32];
    const int len = std::snprintf(text, sizeof text, "%d\n", static_cast<int>(::getpid()));
    // Writes first and cuts afterwards: "1234\n" over an old "98765\n" leaves six bytes until the
    // file is cut to five.
    if (::pwrite(g_pidFd, text, static_cast<size_t>(len), 0) == len && ::ftruncate(g_pidFd, len) != 0)
        logEx(LOG_ERR, kLogError, "can't truncate the pid file: %s", strerror(errno));
    ::fsync(g_pidFd);
}

// Lifts the soft limit to the hard one, so 1024 with a hard limit of 4096 becomes 4096. Equal
// limits are left alone, and a failure is only logged.
void raiseFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        const rlim_t old = limit.rlim_cur;
        limit.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &limit) < 0)
            logEx(LOG_ERR, kLogDaemon, "Can not raise the open files limit from %lu: %s",
                  static_cast<unsigned long>(old), strerror(errno));
    }
}

int qxnetmgrdMain(int argc, char** argv)
{
    QXNetSessionMgrEnv* e = createEnv(argv[0]);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    setvbuf(stderr, nullptr, _IOLBF, 0);
    // Writing to a connection that the peer has closed then fails with EPIPE instead of killing
    // the daemon.
    std::signal(SIGPIPE, SIG_IGN);
    if (parseOptions(*e, argc, argv) != ParseResult::Ok) {
        printUsage(stderr, e->programName.c_str());
        clearAll(-1);
        return -1;
    }
    openLog();

    if (!e->foreground()) {
        // The mask can only be read by setting it, hence the brief 0. Adding 022 keeps stricter
        // bits: 002 becomes 022, while 077 stays 077.
        const mode_t mask = ::umask(0);
        ::umask(mask | 022);
        // Taken before the fork, so a lock held by another daemon is reported while the caller's
        // terminal is still attached.
        takePidLock();
        if (::seteuid(0) < 0) {
            log(LOG_ERR, kLogDaemon, "Can not set root UID. Permission denied.");
            fatalExit(-5, "seteuid: %s", strerror(errno));
        }
        ::setenv("PATH", "/usr/bin:/bin", 1);
        // A fresh installation has no data folder yet; make it before entering it.
        createDataDirectory();
        const QByteArray dir = QFile::encodeName(corvilo::paths::daemonDataDir());
        if (::chdir(dir.constData()) < 0)
            fatalExit(-7, "cannot chdir(%s): %s", dir.constData(), strerror(errno));
        // The 1 keeps the folder just entered; the 0 sends the standard streams to /dev/null, so
        // later messages need the log. The fork must precede the crash reporter and the server,
        // since threads do not survive it.
        if (::daemon(1, 0) < 0) {
            log(LOG_ERR, kLogDaemon, "can't become daemon");
            clearAll(-6);
            std::exit(-6);
        }
        installSignalHandlers();
        takePidLock();
    } else {
        // In the foreground too SIGTERM ends the sessions and removes the socket, as in the
        // service build; the other signals keep their default actions.
        std::signal(SIGCHLD, SIG_DFL);
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        if (sigaction(SIGTERM, &sa, nullptr) < 0)
            logEx(LOG_ERR, kLogDaemon, "Set handler for signal SIGTERM failed: %s", strerror(errno));
    }
    raiseFileLimit();
    // Repeats the check for the detached daemon; in the foreground this is the first and only
    // call.
    createDataDirectory();
    prepareStateFolders();

    int code = 0;
    {
        // Qt sees only the program name, as the options are parsed already. QCoreApplication keeps
        // a reference to this variable, so it is declared first and outlives the application.
        int qargc = 1;
        QCoreApplication app(qargc, argv);
        QXCrashReporter crashReporter;
        QXNetPrefsIfSource interfaces;
        QXSessionsManager sessions(corvilo::Clock::system(), interfaces);
        QXConnections connections;
        crashReporter.start();
        auto manager = std::make_unique<QXCommandManager>(corvilo::Clock::system(), sessions, connections.hooks(),
                                                          crashReporter);
        connections.attach(*manager);
        connections.publish(QDBusConnection::systemBus());
        code = runServer(*manager, sessions);
        connections.shutdown();
        clearAll(code);
        crashReporter.stop();
        // Destroyed by hand while the sessions, connections and reporter it was built with still
        // exist.
        manager.reset();
    }
    return code;
}

// Needs neither environment nor log and reports on stderr. Returns 0 also when there was nothing
// to restore, and 1 only when the restore failed.
int restoreResolverAtBoot()
{
    corvilo::sysconfig::ResolvConfFile file;
    bool undone = false;
    if (!file.recoverAfterBoot(&undone)) {
        std::fprintf(stderr, "Can not restore the resolver file that the previous boot left: %s\n",
                     file.errorString().toUtf8().constData());
        return 1;
    }
    if (undone)
        std::fprintf(stderr, "Restored the resolver file that a connection of the previous boot replaced\n");
    return 0;
}

// Takes no pid lock and does not fork, change folder or set the umask: the process that systemd
// started is the one that serves.
int qxnetmgrdServiceMain(int argc, char** argv)
{
    QXNetSessionMgrEnv* e = createEnv(argv[0]);
    std::signal(SIGPIPE, SIG_IGN);
    if (parseOptions(*e, argc, argv) != ParseResult::Ok) {
        printUsage(stderr, e->programName.c_str());
        clearAll(-1);
        return -1;
    }
    openLog();
    installSignalHandlers();
    raiseFileLimit();
    createDataDirectory();
    prepareStateFolders();

    int qargc = 1;
    QCoreApplication app(qargc, argv);
    QXCrashReporter crashReporter;
    QXNetPrefsIfSource interfaces;
    QXSessionsManager sessions(corvilo::Clock::system(), interfaces);
    QXConnections connections;
    auto manager = std::make_unique<QXCommandManager>(corvilo::Clock::system(), sessions, connections.hooks(),
                                                      crashReporter);
    connections.attach(*manager);
    connections.publish(QDBusConnection::systemBus());
    // Started by systemd's socket, which outlives this process: after an upgrade the new program
    // takes over once no link runs.
    if (sd_listen_fds(0) > 0)
        connections.leaveWhenReplaced([] {
            // Leaves by the same way as SIGTERM, so runServer returns normally and the sessions
            // are stopped before the objects go.
            if (QXNetSessionMgrEnv* e = env())
                e->raiseSignalFlag(kSigTerminate);
        });
    crashReporter.start();
    const int code = runServer(*manager, sessions);
    connections.shutdown();
    crashReporter.stop();
    clearAll(code);
    manager.reset();
    return code;
}

}  // namespace qxnetmgr
