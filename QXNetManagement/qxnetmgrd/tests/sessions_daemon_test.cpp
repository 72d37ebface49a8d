// The service build of the daemon answering statistics requests from a real socket, with its
// files in a temporary root.
#include <testsupport/daemon_client.h>
#include <testsupport/daemon_under_test.h>

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace testsupport::client;

// Three requests go to one running daemon, and each is expected to get a different status; only
// then does the test look at the file they left behind and at how the daemon ends.
TEST(SessionsDaemon, StatisticsRequestsReadTheCallersOwnStore)
{
    testsupport::DaemonUnderTest daemon;
    ASSERT_TRUE(daemon.valid());
    const std::string root = daemon.root();
    const std::string socketPath = daemon.socketPath();
    ASSERT_TRUE(daemon.start({.args = {"-f", "-t", "0.05"}, .env = {{"CORVILO_CONSOLE_USER", ""}}})) << daemon.output();

    auto simple = roundTrip(socketPath, request(1, 6, 0, {strParam(2, "ttyUSB0")}));
    ASSERT_TRUE(simple);
    EXPECT_EQ(simple->status, 13u);
    auto bySession = roundTrip(socketPath, request(1, 6, 0, {strParam(2, "ttyUSB0"),
                                                             strParam(8, "6F1B8D2C-0A4E-4B7D-9C33-5B0E6A1F2D44")}));
    ASSERT_TRUE(bySession);
    EXPECT_EQ(bySession->status, 20u);
    auto startOnly = roundTrip(socketPath, request(1, 6, 0, {strParam(2, "ttyUSB0"), numParam(19, 800000000)}));
    ASSERT_TRUE(startOnly);
    EXPECT_EQ(startOnly->status, 19u);

    // The caller's own file, made by the request, private to root.
    const passwd* me = ::getpwuid(::getuid());
    ASSERT_TRUE(me);
    // The store is named after the account and its uid, for example alice_1000.qxnetdb.
    const std::string file = root + "/var/lib/qxnetmgr/" + me->pw_name + "_" + std::to_string(static_cast<int>(::getuid())) +
                             ".qxnetdb";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    // The mask drops the file type but keeps the set-id and sticky bits, so any bit beyond owner
    // read and write fails.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    QProcess tool;
    // SQLite keeps its internal tables under names starting with sqlite_, so they are left out of
    // the count.
    tool.start(QStringLiteral(SQLITE3_TOOL),
               {QString::fromStdString(file), "SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%';"});
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_EQ(tool.readAllStandardOutput(), QByteArray("4\n"));

    ::kill(daemon.pid(), SIGHUP);
    // SIGHUP kills a process that leaves it at its default action, and WIFEXITED would then be
    // false; a normal exit with 0 shows that the daemon outlived it.
    const auto status = daemon.stopWithStatus(SIGTERM);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}
