// The after-Quit check: programs of an installation are found by the file they run, whatever
// their argv[0] says.
#include "leftovers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A program that waits, copied to `path`.
bool install(const QString& path)
{
    // QFile::copy() neither creates directories nor replaces an existing file, so the parents are
    // made first and `path` must be new.
    QDir().mkpath(QFileInfo(path).path());
    return QFile::copy(QStringLiteral("/bin/sleep"), path);
}

// Runs `program` with `arg0` as its argv[0]; its pid.
pid_t run(const QString& program, const char* arg0)
{
    // Encoded before fork(), so the child has nothing left to do but execv() or _exit().
    const QByteArray path = QFile::encodeName(program);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // argv[0] is only what the caller claims; the file run is the one given to execv(). The
        // sleep of 60 seconds ends by itself if the test stops before its kill loop.
        char* const argv[] = {const_cast<char*>(arg0), const_cast<char*>("60"), nullptr};
        ::execv(path.constData(), argv);
        ::_exit(127);
    }
    return pid;
}

// Until the child runs its program (not this test's any more).
bool started(pid_t pid, const QString& program)
{
    // fork() returns before the child's execv(), and until then the child still runs the test
    // binary. Polls up to 1000 times, 5 ms apart, so it gives up after about 5 seconds.
    for (int i = 0; i < 1000; ++i) {
        // Compared with the canonical path, so that a /bin/sleep reached through a symbolic link
        // still matches.
        if (demo::processProgram(QStringLiteral("/proc"), pid) == QFileInfo(program).canonicalFilePath())
            return true;
        ::usleep(5000);
    }
    return false;
}

}  // namespace

TEST(Leftovers, ProgramsOfTheInstallationAreFoundWhateverTheirArgv0)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString watch = root.path() + QStringLiteral("/usr/libexec/corvilo/qxcrashwatch");
    const QString daemon = root.path() + QStringLiteral("/usr/sbin/qxnetmgrd");
    // This path begins with the daemon's own path; the table below expects both to be left out
    // when only `daemon` is passed.
    const QString launchdDaemon = daemon + QStringLiteral("_launchd");
    for (const QString& p : {watch, daemon, launchdDaemon})
        ASSERT_TRUE(install(p)) << p.toStdString();
    const std::string claimed = (root.path() + QStringLiteral("/usr/bin/Corvilo")).toStdString();
    struct Case {
        const char* what;
        QString program;
        std::string arg0;
        bool found;
    } cases[] = {
        {"a bare argv[0]", watch, "qxcrashwatch", true},
        {"its path as argv[0]", watch, watch.toStdString(), true},
        {"the daemon", daemon, "qxnetmgrd", false},
        {"the daemon's other build", launchdDaemon, launchdDaemon.toStdString(), false},
        {"a program outside with a bare argv[0]", QStringLiteral("/bin/sleep"), "sleep", false},
        {"a program outside that names one of the installation", QStringLiteral("/bin/sleep"), claimed, true},
    };
    std::vector<pid_t> pids;
    for (const Case& c : cases) {
        const pid_t pid = run(c.program, c.arg0.c_str());
        ASSERT_GT(pid, 0);
        pids.push_back(pid);
        // Without this wait a lookup could still see the test binary in place of the case's
        // program.
        ASSERT_TRUE(started(pid, c.program)) << c.what;
    }
    for (size_t i = 0; i < pids.size(); ++i) {
        // One pid at a time, so a failure names its case.
        const QStringList found = demo::installationProcesses(QStringLiteral("/proc"), {pids[i]}, root.path(), daemon);
        EXPECT_EQ(found.size(), cases[i].found ? 1 : 0) << cases[i].what << ": " << found.join(u' ').toStdString();
    }
    // All pids together: the result keeps their order and holds cases 0, 1 and 5, the ones marked
    // found. The last is listed as Corvilo, the name its argv[0] claims, although the file it runs
    // is sleep.
    EXPECT_EQ(demo::installationProcesses(QStringLiteral("/proc"), pids, root.path(), daemon),
              (QStringList{QStringLiteral("qxcrashwatch (%1)").arg(pids[0]), QStringLiteral("qxcrashwatch (%1)").arg(pids[1]),
                           QStringLiteral("Corvilo (%1)").arg(pids[5])}));
    // waitpid() matters as much as the kill: an unreaped child stays in /proc as a zombie, and the
    // last check needs the entries gone.
    for (pid_t pid : pids) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    // Gone processes are not found.
    EXPECT_TRUE(demo::installationProcesses(QStringLiteral("/proc"), pids, root.path(), daemon).isEmpty());
}
