// The system's resolver as the daemon runs it: the daemon's own signal set-up for the whole
// process (a parent that left SIGCHLD ignored, as the unit's start used to), a resolvconf
// stand-in with the real program's records and exit statuses, a daemon killed with its link up,
// and the boot step after a reboot.
#include "QXDaemonMain.h"

#include "corvilo/sysconfig/resolver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <testsupport/files.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using corvilo::sysconfig::ResolvConfFile;
using corvilo::sysconfig::SystemResolver;

namespace {

constexpr const char* kInstallThenWait = "CORVILO_TEST_INSTALL_THEN_WAIT";

SystemResolver::Options noResolved()
{
    return SystemResolver::Options{QDBusConnection(QStringLiteral("none")), std::nullopt, {}, {}};
}

// Every test runs under the daemon's signal set-up. Started with kInstallThenWait, the program
// is a daemon with a link up: it installs a server, says so and waits to be killed.
const bool g_daemonSignals = [] {
    std::signal(SIGCHLD, SIG_IGN);
    qxnetmgr::installSignalHandlers();
    if (const char* iface = std::getenv(kInstallThenWait)) {
        SystemResolver r(noResolved());
        const bool ok = r.setServers(QStringLiteral("S1"), QString::fromLatin1(iface), {QStringLiteral("10.64.0.1")});
        std::printf("%s\n", ok ? "installed" : qUtf8Printable(r.errorString()));
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
    return true;
}();

using testsupport::readFile;
using testsupport::writeFile;

class Root {
public:
    Root() { ::setenv("CORVILO_ROOT", QFile::encodeName(m_dir.path()).constData(), 1); }
    ~Root() { ::unsetenv("CORVILO_ROOT"); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// resolvconf as the daemon meets it: "-a <record>" keeps its input as the record
// run/resolvconf/interface/<record> and "-d <record>" removes it, status 0 for both (a record that
// is not there too); a usage it does not know is status 99. With a file "refuse" in its state
// folder it takes nothing and ends with status 1, as when its update scripts fail.
QString installResolvconf(const QString& root)
{
    const QString state = root + "/run/resolvconf";
    const QString program = root + "/usr/sbin/resolvconf";
    const QString script = QStringLiteral(
                               "#!/bin/sh\n"
                               "dir='%1/interface'\n"
                               "[ $# -eq 2 ] || { echo 'resolvconf: Error: Command not recognized' >&2; exit 99; }\n"
                               "case \"$2\" in ''|*/*|.*) echo 'resolvconf: Error: Invalid interface name' >&2; exit 99;; esac\n"
                               "[ -e '%1/refuse' ] && { echo 'resolvconf: Error: update failed' >&2; exit 1; }\n"
                               "case \"$1\" in\n"
                               "-a) mkdir -p \"$dir\" && cat > \"$dir/.$2\" && mv \"$dir/.$2\" \"$dir/$2\" ;;\n"
                               "-d) rm -f \"$dir/$2\" ;;\n"
                               "*) echo 'resolvconf: Error: Command not recognized' >&2; exit 99 ;;\n"
                               "esac\n")
                               .arg(state);
    if (!writeFile(program, script.toUtf8()))
        return {};
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(state);
    return program;
}

QString record(const QString& root, const QString& name)
{
    return root + "/run/resolvconf/interface/" + name;
}

}  // namespace

TEST(ResolvconfUnderTheDaemon, TheRecordIsTakenAndWithdrawnAtTheLinksEnd)
{
    ASSERT_TRUE(g_daemonSignals);
    Root root;
    ASSERT_FALSE(installResolvconf(root.path()).isEmpty());
    SystemResolver r(noResolved());
    ASSERT_EQ(r.choice(), "resolvconf");
    ASSERT_TRUE(r.setServers("S1", "ppp0", {"10.64.0.1", "2001:DB8:0:0::53"})) << r.errorString().toStdString();
    EXPECT_EQ(readFile(record(root.path(), "ppp0.corvilo")), "nameserver 10.64.0.1\nnameserver 2001:db8::53\n");
    ASSERT_TRUE(r.clearServers("S1", "ppp0")) << r.errorString().toStdString();
    EXPECT_FALSE(QFileInfo::exists(record(root.path(), "ppp0.corvilo")));
    EXPECT_FALSE(QFileInfo::exists(corvilo::sysconfig::ResolvconfResolver::defaultStateFile()));

    // A refusal is a failure, with resolvconf's status and words; nothing of the link stays.
    ASSERT_TRUE(writeFile(root.path() + "/run/resolvconf/refuse", {}));
    EXPECT_FALSE(r.setServers("S2", "ppp1", {"10.64.0.2"}));
    EXPECT_TRUE(r.errorString().contains("status 1")) << r.errorString().toStdString();
    EXPECT_TRUE(r.errorString().contains("update failed")) << r.errorString().toStdString();
    EXPECT_FALSE(QFileInfo::exists(record(root.path(), "ppp1.corvilo")));
}

// A daemon killed with its link up: the next one withdraws the record at its start.
TEST(ResolvconfUnderTheDaemon, ARestartedDaemonWithdrawsTheRecordOfAKilledOne)
{
    Root root;
    ASSERT_FALSE(installResolvconf(root.path()).isEmpty());
    QProcess killed;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kInstallThenWait, "ppp0");
    killed.setProcessEnvironment(env);
    killed.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")), {});
    ASSERT_TRUE(killed.waitForStarted(5000));
    ASSERT_TRUE(killed.waitForReadyRead(20000));
    EXPECT_EQ(killed.readLine().trimmed(), "installed");
    ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
    ASSERT_TRUE(killed.waitForFinished(5000));
    ASSERT_TRUE(QFileInfo::exists(record(root.path(), "ppp0.corvilo")));

    SystemResolver next(noResolved());
    bool undone = false;
    ASSERT_TRUE(next.recover(&undone)) << next.errorString().toStdString();
    EXPECT_TRUE(undone);
    EXPECT_FALSE(QFileInfo::exists(record(root.path(), "ppp0.corvilo")));
    ASSERT_TRUE(next.recover(&undone));
    EXPECT_FALSE(undone);
}

// A reboot while connected: the state outlives a fresh /run, and the boot step (the service
// build with --restore-resolver) puts the previous file back, unless something else wrote the
// file since, or the state is of a daemon of this boot.
TEST(ResolverFileAcrossAReboot, TheBootStepPutsThePreviousFileBack)
{
    const QByteArray desktop = "search home.lan\nnameserver 192.168.1.1\n";
    const auto bootStep = [] {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(QXNETMGRD_LAUNCHD_PATH), {QStringLiteral("--restore-resolver")});
        const bool ok = p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        return std::make_pair(ok, p.readAll().toStdString());
    };
    QTemporaryDir boots;
    const QString earlierBoot = boots.filePath("boot_id");
    ASSERT_TRUE(writeFile(earlierBoot, "0b1d0000-0000-4000-8000-000000000001\n"));
    struct Case {
        const char* name;
        bool thisBoot;
        QByteArray writtenAfter;  // empty: nothing else wrote the file
        bool restored;
    } cases[] = {
        {"the previous boot's link", false, {}, true},
        {"rewritten after the reboot", false, "nameserver 172.16.0.1\n", false},
        {"a link of this boot", true, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Root root;
        const QString conf = root.path() + "/etc/resolv.conf";
        ASSERT_TRUE(writeFile(conf, desktop));
        {
            ResolvConfFile daemon;
            if (!c.thisBoot)
                daemon.setBootIdFile(earlierBoot);
            ASSERT_TRUE(daemon.setServers("S1", "ppp0", {"10.64.0.1"})) << daemon.errorString().toStdString();
        }
        const QByteArray linkUp = readFile(conf);
        ASSERT_TRUE(linkUp.contains("nameserver 10.64.0.1\n"));
        // The reboot: /run starts empty.
        ASSERT_TRUE(QDir(root.path() + "/run").removeRecursively());
        if (!c.writtenAfter.isEmpty()) {
            ASSERT_TRUE(writeFile(conf, c.writtenAfter));
        }
        const auto [ok, output] = bootStep();
        ASSERT_TRUE(ok) << output;
        if (c.restored) {
            EXPECT_EQ(readFile(conf), desktop);
            EXPECT_NE(output.find("Restored the resolver file"), std::string::npos) << output;
        } else {
            EXPECT_EQ(readFile(conf), c.writtenAfter.isEmpty() ? linkUp : c.writtenAfter);
        }
        EXPECT_EQ(QFileInfo::exists(ResolvConfFile::defaultStateFile()), c.thisBoot);
    }
}
