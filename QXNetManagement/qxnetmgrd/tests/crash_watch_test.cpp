// The crash watch program, started by real helper processes beside themselves (as a client
// does) or run on one directly, watching it with ptrace as the helper's own user.
#include "crash_test_util.h"

#include "QXCrashWatch.h"

#include <QProcess>
#include <QRegularExpression>

#include <sys/syscall.h>

using namespace crashtest;

namespace {

// Helper environment: the watch started by the helper itself, with the stand-in tool.
std::vector<std::string> watchedEnv(const ToolRoot& root, std::vector<std::string> more = {})
{
    // The list is taken by value, so these two entries go onto a copy and the caller's list stays
    // as it was.
    more.push_back("QXCRASH_WATCHER=" + watcherPath());
    more.push_back("QXCRASH_TOOL=" + root.toolPath.toStdString());
    return more;
}

// The defaults stand for a watch that did not end in time: -1 matches none of the exit codes the
// tests expect (0, 1 or 2), so a hang fails the check that follows.
struct WatchRun {
    int exitCode = -1;
    std::string errors;
};

// Runs the watch program on a process, as a user, until it ends.
WatchRun runWatch(pid_t pid, const QString& tool, uid_t uid = 0)
{
    QProcess watch;
    if (uid != 0)
        watch.setChildProcessModifier([uid] {
            // This runs in the child before the program is loaded. The group goes first, because a
            // process that has given up root can no longer change its group. Ending with 126 keeps
            // a failed switch apart from the watch's own codes.
            if (::setgid(uid) < 0 || ::setuid(uid) < 0)
                ::_exit(126);
        });
    watch.start(QString::fromStdString(watcherPath()), {QString::number(pid), tool});
    WatchRun run;
    // After 20 s the defaults are returned, and the QProcess destructor kills a watch that still
    // runs.
    if (!watch.waitForFinished(20000))
        return run;
    run.exitCode = watch.exitCode();
    run.errors = watch.readAllStandardError().toStdString();
    return run;
}

}  // namespace

TEST(CrashWatch, FaultsStartTheToolAsTheClientsUserInItsSessionAndTheClientDiesByItsSignal)
{
    ASSERT_TRUE(isRoot()) << "the test runs the clients as another user (the test command runs as root)";
    ToolRoot root;
    struct Case {
        const char* mode;
        int signo;
    };
    for (const Case& c : {Case{"segv", SIGSEGV}, Case{"abort", SIGABRT}, Case{"fpe", SIGFPE}, Case{"ill", SIGILL},
                          Case{"bus", SIGBUS}, Case{"segv-thread", SIGSEGV}, Case{"segv-thread-late", SIGSEGV}}) {
        SCOPED_TRACE(c.mode);
        // The calls file grows over all cases, so the count is taken before each one. The third
        // case starts at 2 and needs exactly 3: a tool that never started and one started twice
        // both fail.
        const size_t before = root.calls().size();
        auto helper = startHelper(c.mode, kNobody, watchedEnv(root, {"DISPLAY=:7", "XDG_RUNTIME_DIR=/run/user/65534"}));
        ASSERT_TRUE(helper && helper->pid > 0);
        EXPECT_EQ(helper->readyLine, "ready " + std::to_string(helper->pid) + " 0");
        helper->go();
        // The wait status must name the original signal. A client that was killed in another way
        // or that exited would give a different text.
        EXPECT_EQ(helper->nextEvent(), "signaled " + std::to_string(c.signo));
        // The tool is a process of its own, so its line may appear after the client's death has
        // been seen.
        const auto calls = root.waitForCalls(before + 1);
        ASSERT_EQ(calls.size(), before + 1);
        const std::string& call = calls.back();
        // Searching backwards from position 0 can match at the start only, so this is a prefix
        // test. For client 4321 the line must begin "args=qxcrashdump 4321 uid=65534 gid=65534 ".
        EXPECT_EQ(call.rfind("args=qxcrashdump " + std::to_string(helper->pid) + " uid=65534 gid=65534 ", 0), 0u) << call;
        EXPECT_NE(call.find("DISPLAY=:7;"), std::string::npos) << call;
        EXPECT_NE(call.find("XDG_RUNTIME_DIR=/run/user/65534;"), std::string::npos) << call;
        // The client has ended and its number may go to another process, so the helper object must
        // not keep it.
        helper->pid = 0;
    }
}

TEST(CrashWatch, SignalsThatAreNoFaultAndGroupStopsBehaveAsWithoutTracer)
{
    ToolRoot root;
    // SIGTRAP that the client handles itself, and a SIGSEGV sent with kill() that it handles.
    for (const auto& [mode, code] : {std::pair{"trap", 7}, std::pair{"kill-segv", 8}}) {
        SCOPED_TRACE(mode);
        auto helper = startHelper(mode, 0, watchedEnv(root));
        ASSERT_TRUE(helper && helper->pid > 0);
        EXPECT_EQ(helper->readyLine, "ready " + std::to_string(helper->pid) + " 0");
        helper->go();
        EXPECT_EQ(helper->nextEvent(), "exited " + std::to_string(code));
        helper->pid = 0;
    }
    auto helper = startHelper("wait", 0, watchedEnv(root));
    ASSERT_TRUE(helper && helper->pid > 0);
    EXPECT_EQ(helper->readyLine, "ready " + std::to_string(helper->pid) + " 0");
    helper->go();
    for (int stopSignal : {SIGSTOP, SIGTSTP}) {
        ::kill(helper->pid, stopSignal);
        // The stop is awaited before SIGCONT is sent, because SIGCONT discards a stop signal that
        // is still pending. Under ptrace the tracer hears of such a stop first and has to leave
        // the process stopped.
        EXPECT_EQ(helper->nextEvent(), "stopped " + std::to_string(stopSignal));
        // Still stopped a moment later: nothing continued it behind the user's back.
        EXPECT_EQ(helper->nextEvent(50ms), "none");
        ::kill(helper->pid, SIGCONT);
        // Collected before the next round, since a new stop signal would in turn discard a pending
        // SIGCONT.
        EXPECT_EQ(helper->nextEvent(), "continued");
    }
    ::kill(helper->pid, SIGTERM);
    EXPECT_EQ(helper->nextEvent(), "signaled 15");
    helper->pid = 0;
    // Covers all three clients above: neither the handled signals, the stops nor the final SIGTERM
    // may start the tool.
    EXPECT_TRUE(root.calls().empty());
}

TEST(CrashWatch, TheWatchEndsWithItsClientAndRefusesWhatItCannotWatch)
{
    ASSERT_TRUE(isRoot()) << "the test runs the watch as another user (the test command runs as root)";
    ToolRoot root;
    // Watched to its end.
    auto ends = startHelper("exit");
    ASSERT_TRUE(ends && ends->pid > 0);
    // A copy, because the helper's own number is cleared once it ends, while the messages and the
    // check of a gone process below still need it.
    const pid_t pid = ends->pid;
    WatchRun run;
    // runWatch blocks until the watch ends, so it needs a thread while this one releases the
    // client. The result is written there and may be read only after the join.
    std::thread watching([&] { run = runWatch(pid, root.toolPath); });
    const auto traced = [](pid_t p) {
        QFile status(QStringLiteral("/proc/%1/status").arg(p));
        return status.open(QIODevice::ReadOnly) && !status.readAll().contains("TracerPid:\t0\n");
    };
    // Waits up to 2000 times 5 ms, about 10 s, for the watch to attach. Released earlier, the
    // client could be gone before there was anything to watch.
    for (int i = 0; i < 2000 && !traced(pid); ++i)
        std::this_thread::sleep_for(5ms);
    ends->go();
    EXPECT_EQ(ends->nextEvent(), "exited 5");
    ends->pid = 0;
    watching.join();
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.errors.find("*QXCrashReporter: Client terminated: " + std::to_string(pid)), std::string::npos) << run.errors;
    // Its lines carry the version of the build.
    EXPECT_NE(run.errors.find("(Ver: " QXCRASH_BUILD_VERSION ") [DAEMON] -> *QXCrashReporter: Client terminated"),
              std::string::npos)
        << run.errors;

    // Another user's process; one under a debugger; a gone one; bad arguments.
    auto roots = startHelper("wait");
    ASSERT_TRUE(roots && roots->pid > 0);
    run = runWatch(roots->pid, root.toolPath, kNobody);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("is not watched: it is not the user's own"), std::string::npos) << run.errors;
    // Linux allows a process one tracer at a time, so the watch cannot attach while this one holds
    // the client.
    const pid_t debugger = startDebugger(roots->pid);
    ASSERT_GT(debugger, 0);
    run = runWatch(roots->pid, root.toolPath);
    stopDebugger(debugger);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("*QXCrashReporter: Process " + std::to_string(roots->pid) + " is traced by process " +
                              std::to_string(debugger) + " already. It is not watched"),
              std::string::npos)
        << run.errors;
    // This client ended above, so its number should name no process. Exit code 1 means the process
    // cannot be watched, 2 that the arguments are wrong.
    EXPECT_EQ(runWatch(pid, root.toolPath).exitCode, 1);
    EXPECT_EQ(runWatch(0, root.toolPath).exitCode, 2);
    // The process is alive and no longer traced here, which leaves the relative tool path as the
    // only reason to refuse.
    EXPECT_EQ(runWatch(roots->pid, QStringLiteral("relative/tool")).exitCode, 2);
    EXPECT_TRUE(root.calls().empty());
}

TEST(CrashWatch, TheWatchAClientStartsEndsWithTheClient)
{
    ToolRoot root;
    struct Case {
        const char* mode;
        bool kill;
        const char* end;
    };
    for (const Case& c : {Case{"exit", false, "exited 5"}, Case{"exit-threads", false, "exited 5"},
                          Case{"wait", true, "signaled 9"}}) {
        SCOPED_TRACE(c.mode);
        auto helper = startHelper(c.mode, 0, watchedEnv(root));
        ASSERT_TRUE(helper && helper->pid > 0);
        ASSERT_EQ(helper->readyLine, "ready " + std::to_string(helper->pid) + " 0");
        // The watch is the process of the helper's tracer (one of its threads).
        const auto field = [](pid_t pid, const char* name) {
            QFile status(QStringLiteral("/proc/%1/status").arg(pid));
            if (status.open(QIODevice::ReadOnly))
                for (const QByteArray& line : status.readAll().split('\n'))
                    if (line.startsWith(name))
                        return static_cast<pid_t>(line.mid(static_cast<qsizetype>(std::strlen(name))).trimmed().toInt());
            return pid_t(0);
        };
        const pid_t tracer = field(helper->pid, "TracerPid:");
        ASSERT_GT(tracer, 0);
        // TracerPid names the thread that attached, which need not be the main one. Tgid gives its
        // process, the number pidfd_open needs.
        const pid_t watch = field(tracer, "Tgid:");
        ASSERT_GT(watch, 0);
        // The client started the watch, so this test cannot wait for it as a child. The descriptor
        // is opened while the watch still runs and stays bound to that process even if its number
        // is used again.
        const int watchFd = static_cast<int>(::syscall(SYS_pidfd_open, watch, 0));
        ASSERT_GE(watchFd, 0);
        if (c.kill)
            ::kill(helper->pid, SIGKILL);
        else
            helper->go();
        EXPECT_EQ(helper->nextEvent(), c.end);
        helper->pid = 0;
        pollfd p{watchFd, POLLIN, 0};
        // A pidfd becomes readable when its process ends, so 1 means the watch has ended and 0
        // that 10 s went by.
        EXPECT_EQ(::poll(&p, 1, 10000), 1) << "the watch " << watch << " runs on";
        ::close(watchFd);
    }
    EXPECT_TRUE(root.calls().empty());
}

TEST(CrashWatch, TheCrashIsLoggedAndAMissingToolTooAndTheClientStillDies)
{
    ToolRoot root;
    // Without the file, starting the tool fails with error 2, the number in the last log line
    // expected below.
    ASSERT_TRUE(QFile::remove(root.toolPath));
    auto helper = startHelper("abort");
    ASSERT_TRUE(helper && helper->pid > 0);
    const pid_t pid = helper->pid;
    WatchRun run;
    std::thread watching([&] { run = runWatch(pid, root.toolPath); });
    for (int i = 0; i < 2000; ++i) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (status.open(QIODevice::ReadOnly) && !status.readAll().contains("TracerPid:\t0\n"))
            break;
        std::this_thread::sleep_for(5ms);
    }
    helper->go();
    EXPECT_EQ(helper->nextEvent(), "signaled 6");
    helper->pid = 0;
    watching.join();
    // A tool that cannot be started is logged but does not change the watch's exit code.
    EXPECT_EQ(run.exitCode, 0);
    for (const std::string& line : {std::string("[DAEMON] -> *QXCrashReporter: New client is registered: ") + std::to_string(pid),
                                    std::string("[DAEMON] -> *QXCrashReporter: Exception(crash) report..."),
                                    std::string("[DAEMON] -> *QXCrashReporter: qxcrash_helper crashed"),
                                    std::string("[DAEMON] -> *QXCrashReporter: [EXC_SOFTWARE] Software generated exception."),
                                    std::string("[DEBUG] -> *QXCrashReporter: Start qxcrashdump utility..."),
                                    std::string("[DAEMON] -> Error exec qxcrashdump utility. Fatal system error: 2. No such file or directory")})
        EXPECT_NE(run.errors.find(line), std::string::npos) << line << "\n" << run.errors;
}

TEST(CrashWatch, TheCrashIsRecordedInTheUsersCrashFolderBeforeTheToolStarts)
{
    ToolRoot root;
    // With no tool to run, a record found below must come from the watch itself.
    ASSERT_TRUE(QFile::remove(root.toolPath));
    QTemporaryDir user;
    // The watch inherits this process's environment, so the variables are set before the thread
    // starts it and put back only after the join.
    qputenv("CORVILO_ROOT", QFile::encodeName(user.path()));
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/data");
    auto helper = startHelper("segv");
    ASSERT_TRUE(helper && helper->pid > 0);
    const pid_t pid = helper->pid;
    WatchRun run;
    std::thread watching([&] { run = runWatch(pid, root.toolPath); });
    for (int i = 0; i < 2000; ++i) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (status.open(QIODevice::ReadOnly) && !status.readAll().contains("TracerPid:\t0\n"))
            break;
        std::this_thread::sleep_for(5ms);
    }
    helper->go();
    EXPECT_EQ(helper->nextEvent(), "signaled 11");
    helper->pid = 0;
    watching.join();
    qunsetenv("CORVILO_ROOT");
    // A null value means the variable was not set at all, which differs from set but empty, so it
    // is removed rather than restored.
    if (dataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", dataHome);
    // The data home is taken below the root: "/data" is appended to the temporary folder instead
    // of being used as it stands.
    const QString folder = user.path() + "/data/corvilo/logs/CrashReporter";
    const QStringList records = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(records.size(), 1) << folder.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^qxcrash_helper_\\d{4}-\\d\\d-\\d\\d-\\d{6}-\\d{3}_%1\\.crash\\.log$").arg(pid))
                    .match(records[0])
                    .hasMatch())
        << records[0].toStdString();
    QFile record(folder + '/' + records[0]);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QByteArray text = record.readAll();
    EXPECT_TRUE(text.contains("Process:         qxcrash_helper [" + QByteArray::number(pid) + "]")) << text.constData();
    EXPECT_TRUE(text.contains("*QXCrashReporter: qxcrash_helper crashed\n"));
    EXPECT_TRUE(text.contains("[EXC_BAD_ACCESS]"));
    // Nobody but the owner may read or write the record, as the mask leaves out the owner's own
    // bits.
    EXPECT_EQ(record.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup), 0);
}

TEST(CrashWatch, AProgramsNewestTenCrashRecordsAreKept)
{
    QTemporaryDir folder;
    QStringList written;
    for (int i = 1; i <= 12; ++i) {
        written << QFileInfo(qxnetmgr::writeCrashLog(folder.path(), QStringLiteral("QXCVLDeviceObserver"), 100 + i,
                                                     100 + i, SIGSEGV, QStringLiteral("/proc")))
                       .fileName();
        // The record names carry milliseconds, so the pause gives each one a later stamp and name
        // order equals writing order.
        std::this_thread::sleep_for(2ms);
    }
    // This program's name begins with the other's name and an underscore. Matching records by that
    // prefix alone would count this one among the other's ten.
    qxnetmgr::writeCrashLog(folder.path(), QStringLiteral("QXCVLDeviceObserver_2"), 7, 7, SIGABRT, QStringLiteral("/proc"));
    QStringList left = QDir(folder.path()).entryList(QDir::Files, QDir::Name);
    // Ten of the twelve records stay, plus the one of the second program.
    EXPECT_EQ(left.size(), 11);
    left.removeAll(left.filter(QStringLiteral("QXCVLDeviceObserver_2_")).value(0));
    // Twelve written less ten kept drops the first two, so the records for 103 to 112 remain,
    // oldest first.
    EXPECT_EQ(left, written.mid(2));
}
