#include "QXRegistrationCore/QXProcesses.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Starts /bin/sleep under the name of a link to it (as the given user, or as this one when uid is
// -1); returns once the child has executed the program. -1 when it could not be started.
pid_t startSleepingAs(const QByteArray& link, uid_t uid = uid_t(-1))
{
    // The pipe closes when the child has executed the program.
    int sync[2];
    if (pipe2(sync, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        if (uid != uid_t(-1) && (setgid(uid) != 0 || setuid(uid) != 0))
            _exit(126);
        execl(link.constData(), link.constData(), "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(sync[1]);
    char c;
    while (pid > 0 && read(sync[0], &c, 1) > 0) {
    }
    close(sync[0]);
    return pid;
}

// One process folder in a fixture process file system.
void addProcess(const QString& root, int pid, const QByteArray& comm, const QByteArray& cmdline, char state = 'S')
{
    const QString dir = root + u'/' + QString::number(pid);
    ASSERT_TRUE(QDir().mkpath(dir));
    auto put = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir + u'/' + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    put("comm", comm + '\n');
    put("cmdline", cmdline);
    put("stat", QByteArray::number(pid) + " (" + comm + ") " + state + " 1 1 1 0 -1");
}

}  // namespace

TEST(Processes, MatchesArgv0BaseNameWithCommPrefix)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.path();
    // A name longer than comm's 15 bytes, with a blank.
    addProcess(root, 120, "CVL Configurato", QByteArray("/opt/corvilo/CVL Configurator\0-psn\0", 35));
    // A root daemon whose executable we could not read.
    addProcess(root, 77, "qxnetmgrd", QByteArray("/usr/sbin/qxnetmgrd\0-d\0", 23));
    // A shell that only pretends to be the daemon through argv[0].
    addProcess(root, 50, "bash", QByteArray("qxnetmgrd\0", 10));
    // An ended, unreaped configurator.
    addProcess(root, 30, "CVL Configurato", QByteArray("CVL Configurator\0", 17), 'Z');
    // A kernel thread: no command line.
    addProcess(root, 2, "kthreadd", QByteArray());
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/self")));  // not a pid

    QXProcesses procs(root);
    EXPECT_EQ(procs.getPidProcessWithName(QStringLiteral("CVL Configurator")), 120);
    EXPECT_EQ(procs.getPidProcessWithName(QStringLiteral("qxnetmgrd")), 77);
    EXPECT_LT(procs.getPidProcessWithName(QStringLiteral("CVL Config")), 1);
    EXPECT_LT(procs.getPidProcessWithName(QStringLiteral("Corvilo")), 1);
    EXPECT_EQ(procs.getPidProcessWithName(QStringLiteral("kthreadd")), 2);

    EXPECT_EQ(procs.getPidProcessLikeName(QStringLiteral("Configur")), 120);
    EXPECT_EQ(procs.getPidProcessLikeName(QStringLiteral("netmgr")), 50);  // argv[0] is what counts
    EXPECT_EQ(procs.getPidProcessLikeName(QStringLiteral("nothing")), 0);

    EXPECT_EQ(procs.getNameProcessWithPid(120), QStringLiteral("CVL Configurator"));
    EXPECT_EQ(procs.getNameProcessWithPid(2), QStringLiteral("kthreadd"));
    EXPECT_TRUE(procs.getNameProcessWithPid(30).isNull());   // zombie
    EXPECT_TRUE(procs.getNameProcessWithPid(999).isNull());  // gone
}

TEST(Processes, FindsRealProcesses)
{
    QXProcesses procs;
    const QString self = procs.getNameProcessWithPid(getpid());
    EXPECT_EQ(self, QStringLiteral("QXRegistrationCore_tests"));  // longer than comm
    EXPECT_GT(procs.getPidProcessWithName(self), 0);

    // A program started under a long name with a blank, as the configurator is.
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString name = QStringLiteral("CVL Configurator %1").arg(getpid());
    const QByteArray link = QFile::encodeName(tmp.path() + u'/' + name);
    ASSERT_EQ(symlink("/bin/sleep", link.constData()), 0);
    const pid_t pid = startSleepingAs(link);
    ASSERT_GT(pid, 0);
    const QString seen = procs.getNameProcessWithPid(pid);
    EXPECT_EQ(seen, name);
    EXPECT_EQ(procs.getPidProcessWithName(name), pid);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(procs.getNameProcessWithPid(pid).isNull());
}

TEST(Processes, AnotherUsersProcessIsNotOneOfOurOwn)
{
    ASSERT_EQ(geteuid(), 0u) << "the tests run as root";
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ASSERT_TRUE(QFile::setPermissions(tmp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                      QFile::ReadOther | QFile::ExeOther));
    const QString name = QStringLiteral("CVL Configurator %1").arg(getpid());
    const QByteArray link = QFile::encodeName(tmp.path() + u'/' + name);
    ASSERT_EQ(symlink("/bin/sleep", link.constData()), 0);
    const pid_t pid = startSleepingAs(link, 65534);  // the user nobody
    ASSERT_GT(pid, 0);
    QXProcesses procs;
    EXPECT_EQ(procs.getPidProcessWithName(name), pid);
    EXPECT_LT(procs.getPidProcessWithName(name, getuid()), 1);
    EXPECT_EQ(procs.getPidProcessWithName(name, 65534), pid);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
}
