// The two daemon programs started for real in a temporary root.
#include <testsupport/daemon_client.h>
#include <testsupport/daemon_under_test.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <sstream>
#include <vector>

using namespace testsupport::client;
using namespace std::chrono_literals;

namespace {

// A file that cannot be opened reads as an empty string, so searches in it fail the test instead
// of stopping it with an error.
std::string readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// Each start in the test's root, with its output in files and the leak check on.
class Daemon : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here keeps the test body from running without a usable root.
        ASSERT_TRUE(daemon.valid());
        root = daemon.root();
        socketPath = daemon.socketPath();
        dir = QString::fromStdString(root);
    }

    // In a build with AddressSanitizer, a leak found at exit turns the status non-zero, so the
    // tests that expect 0 catch it too.
    static testsupport::DaemonUnderTest::Options options(const char* program, std::vector<std::string> args,
                                                         rlim_t fileLimit = 0)
    {
        return {.program = program, .args = std::move(args), .env = {{"ASAN_OPTIONS", "detect_leaks=1"}},
                .separateErrors = true, .fileLimit = fileLimit};
    }

    // A start that is to end by itself: its wait status, waiting at most 20 s.
    std::optional<int> runToExit(const char* program, std::vector<std::string> args)
    {
        // A failed start gives nullopt, which callers must rule out before they decode the status.
        if (!daemon.spawn(options(program, std::move(args))))
            return std::nullopt;
        return daemon.waitForExit();
    }

    std::string stdoutText() { return daemon.output(); }
    std::string stderrText() { return daemon.errors(); }

    testsupport::DaemonUnderTest daemon;
    QString dir;
    std::string root;
    std::string socketPath;
};

}  // namespace

TEST_F(Daemon, BadOptionsPrintUsageAndExit255)
{
    const std::vector<std::vector<std::string>> cases = {{"-x"}, {"-t", "0"}, {"-t", "abc"}, {"-T", "0"}};
    // Both programs must refuse the same arguments. An exit status keeps eight bits, so 255 is how
    // -1 arrives here.
    for (const char* program : {testsupport::DaemonUnderTest::selfDaemonisingPath(), testsupport::DaemonUnderTest::servicePath()}) {
        for (const auto& args : cases) {
            const auto status = runToExit(program, args);
            ASSERT_TRUE(status);
            ASSERT_TRUE(WIFEXITED(*status));
            EXPECT_EQ(WEXITSTATUS(*status), 255) << program << " " << args[0];
            EXPECT_NE(stderrText().find("Usage: "), std::string::npos);
        }
    }
}

TEST_F(Daemon, HeldPidLockEndsASecondDaemon)
{
    ASSERT_TRUE(QDir().mkpath(dir + "/var/run"));
    const std::string pidPath = root + "/var/run/qxnetmgr.pid";
    const int fd = ::open(pidPath.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // The lock belongs to this open of the file, so the daemon's own open of the same path
    // conflicts with it. The descriptor must stay open until the daemon has ended, because closing
    // it releases the lock.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    // The daemon can learn the holder's pid only from the file's text, so the test writes its own:
    // with pid 4321 the message must say "otherpid may be 4321:".
    const std::string self = std::to_string(::getpid()) + "\n";
    ASSERT_EQ(::write(fd, self.data(), self.size()), static_cast<ssize_t>(self.size()));

    const auto status = runToExit(testsupport::DaemonUnderTest::selfDaemonisingPath(), {});
    ::close(fd);
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 253);  // -3
    const std::string expected = "can't lock " + pidPath + ", otherpid may be " + std::to_string(::getpid()) + ":";
    EXPECT_NE(stderrText().find(expected), std::string::npos) << stderrText();
    // The same reason must reach the log file under the DEATH title, since standard error may not
    // be kept when a daemon starts.
    EXPECT_NE(readFile(dir + "/var/log/qxnetmgr.log").find("[DEATH] -> " + expected), std::string::npos);
}

TEST_F(Daemon, ForegroundWritesNoPidFileAndEndsCleanlyOnSigterm)
{
    ASSERT_TRUE(daemon.start(options(testsupport::DaemonUnderTest::selfDaemonisingPath(), {"-f", "-t", "0.05"})))
        << stdoutText() << stderrText();
    // A reply with status 11 serves throughout these tests as the sign that the daemon read a
    // request and answered it.
    auto r = roundTrip(socketPath, request(1, 7, 0, {strParam(2, "ttyUSB0")}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 11u);
    // Checked while the daemon still runs, so a pid file removed at exit could not pass for one
    // that was never written.
    EXPECT_FALSE(QFile::exists(dir + "/var/run/qxnetmgr.pid"));
    const auto status = daemon.stopWithStatus(SIGTERM);
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(socketPath)));
}

TEST_F(Daemon, ServiceBuildHandlesSighupAndEndsOnSigterm)
{
    ASSERT_TRUE(daemon.start(options(testsupport::DaemonUnderTest::servicePath(), {"-f", "-M", "-t", "0.05"})))
        << stdoutText() << stderrText();
    ::kill(daemon.pid(), SIGHUP);
    // The log file is written line by line (standard output may be buffered).
    daemon.waitForLog("Reconfigure session manager...");
    // The result of the wait above is not used; this search is what fails the test if the line
    // never came.
    EXPECT_NE(daemon.log().find("(Ver: 1.6.0) [QXNETMGR] -> Reconfigure session manager..."), std::string::npos);
    const auto status = daemon.stopWithStatus(SIGTERM);
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    // Standard output is searched after the exit, when whatever the daemon had buffered has been
    // flushed.
    EXPECT_NE(stdoutText().find("(Ver: 1.6.0) [EXIT] -> Daemon finished with code = 0"), std::string::npos);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(socketPath)));
}

TEST_F(Daemon, TheServiceBuildServesTheSocketSystemdPassesAndLeavesItsFile)
{
    // The socket as systemd makes it for the socket unit: bound, listening, passed as fd 3.
    const std::string path = root + "/run-qxnetmgr";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // From here a client can connect and wait in the backlog before anything accepts. The test can
    // close its own copy after the spawn because the child holds another, which keeps the socket
    // listening.
    ASSERT_EQ(::listen(listener, 8), 0);
    ASSERT_TRUE(daemon.spawn({.program = testsupport::DaemonUnderTest::servicePath(), .args = {"-f", "-M"},
                              .listenFd = listener}));
    ::close(listener);
    // The first client connects before the daemon runs, as under socket activation.
    const auto reply = roundTrip(path, request(1, 7, 0, {strParam(2, "ttyUSB0")}), 20000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 11u);
    // No socket of its own.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(socketPath)));
    const auto status = daemon.stopWithStatus(SIGTERM);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    // The test bound this path in systemd's place, so the file has to outlast the daemon. A socket
    // the daemon makes itself is expected to be gone at exit, as the other tests check.
    EXPECT_TRUE(QFile::exists(QString::fromStdString(path)));
    EXPECT_NE(stdoutText().find("Listening on the socket from systemd"), std::string::npos) << stdoutText();
}

TEST_F(Daemon, SelfDaemonisingStartAndStop)
{
    // The process started here is the parent, which ends with 0 once the daemon is detached. The
    // daemon has another pid, so the rest of the test finds it through the pid file.
    const auto parent = runToExit(testsupport::DaemonUnderTest::selfDaemonisingPath(), {"-t", "0.05"});
    ASSERT_TRUE(parent);
    ASSERT_TRUE(WIFEXITED(*parent));
    EXPECT_EQ(WEXITSTATUS(*parent), 0);
    // The daemon it left runs on; its socket answers.
    ASSERT_TRUE(waitUntilAccepting(socketPath));
    const pid_t daemonPid = std::atoi(readFile(dir + "/var/run/qxnetmgr.pid").c_str());
    // A missing or empty pid file makes atoi return 0, and a signal sent to pid 0 would hit the
    // test's own process group.
    ASSERT_GT(daemonPid, 0);
    EXPECT_EQ(readFile(dir + "/var/run/qxnetmgr.pid"), std::to_string(daemonPid) + "\n");
    auto r = roundTrip(socketPath, request(1, 7));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 11u);

    ::kill(daemonPid, SIGTERM);
    // The detached daemon is not a child whose exit status the test can collect, so its last log
    // line stands as proof that it ended.
    daemon.waitForLog("Daemon finished with code = 0", 20s);
    EXPECT_NE(daemon.log().find("[EXIT] -> Daemon finished with code = 0"), std::string::npos);
}

TEST_F(Daemon, HostileClientsDoNotStopTheService)
{
    rlimit l{};
    ::getrlimit(RLIMIT_NOFILE, &l);
    // The test alone holds 200 hostile and 1000 crowd connections at once. The limit is raised
    // before the start because a child process inherits it; without the right to raise the hard
    // limit, the test fails at the assertion below.
    if (l.rlim_max < 2200)
        l.rlim_max = 2200;  // root may raise it
    l.rlim_cur = l.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &l), 0) << "needs room for 2000 descriptors";

    ASSERT_TRUE(daemon.start(options(testsupport::DaemonUnderTest::servicePath(), {"-f", "-t", "0.05"})))
        << stdoutText() << stderrText();
    const Bytes good = request(1, 7, 0, {strParam(2, "ttyUSB0")});
    int answered = 0;
    // Counts good answers instead of asserting, so one miss does not cut the test short. It is
    // called four times, after each kind of load and once at the end, hence the 4 expected below.
    const auto check = [&] {
        auto r = roundTrip(socketPath, good);
        if (r && r->status == 11)
            ++answered;
    };

    std::vector<int> hostile;
    // Clients that never finish their header, and silent ones.
    for (int i = 0; i < 200; ++i) {
        const int fd = connectTo(socketPath);
        ASSERT_GE(fd, 0);
        // Odd clients send 1 to 19 bytes, always short of the 20-byte header: client 19 sends 1
        // byte and client 37 sends 19. Even clients send nothing. All stay open until the end, so
        // every later check runs beside them.
        if (i % 2)
            sendAll(fd, Bytes(good.begin(), good.begin() + 1 + i % 19));
        hostile.push_back(fd);
    }
    check();
    // Oversized lengths are dropped.
    for (uint32_t length : {0x10001u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        const int fd = connectTo(socketPath);
        // Keeps the first 16 bytes of a good request and replaces the length that follows. 0x10001
        // is 65537, one more than 64 KiB. The daemon must close the connection on the header
        // alone, as no payload is sent.
        Bytes h(good.begin(), good.begin() + 16);
        put32(h, length);
        sendAll(fd, h);
        EXPECT_TRUE(peerClosed(fd, 10000));
        ::close(fd);
    }
    check();
    // Garbage records: the request is handled with the records before them.
    for (int i = 0; i < 50; ++i) {
        Bytes payload;
        // The bytes come from a formula, not a random source, so a failure reported for some i can
        // be repeated. For i = 1 they start 131, 148, 165.
        for (int k = 0; k < 40; ++k)
            payload.push_back(static_cast<uint8_t>((i * 131 + k * 17) & 0xff));
        Bytes req = request(1, 7);
        // The length field starts at byte 16, low byte first, and is zero in a request without
        // parameters, so one byte is enough to store 40.
        req[16] = static_cast<uint8_t>(payload.size());
        req.insert(req.end(), payload.begin(), payload.end());
        auto r = roundTrip(socketPath, req);
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(r->status, 11u);
    }
    // 1000 clients connect at once; each then asks and is answered.
    std::vector<int> crowd;
    // Every client connects before the first of them sends, so the daemon has to cope with all the
    // connections together and not one after another.
    for (int i = 0; i < 1000; ++i) {
        const int fd = connectTo(socketPath);
        ASSERT_GE(fd, 0) << i;
        crowd.push_back(fd);
    }
    check();
    for (int fd : crowd)
        ASSERT_TRUE(sendAll(fd, good));
    int crowdAnswered = 0;
    // Replies are read after all the requests are out, so an answer must wait in its socket until
    // its turn comes.
    for (int fd : crowd) {
        auto r = readReply(fd);
        if (r && r->status == 11)
            ++crowdAnswered;
        ::close(fd);
    }
    EXPECT_EQ(crowdAnswered, 1000);
    check();
    EXPECT_EQ(answered, 4);
    for (int fd : hostile)
        ::close(fd);
    const auto status = daemon.stopWithStatus(SIGTERM);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST_F(Daemon, FullDescriptorTableNeitherSpinsNorStopsService)
{
    // A hard limit of 64 descriptors: the daemon runs out with a few dozen clients.
    ASSERT_TRUE(daemon.start(options(testsupport::DaemonUnderTest::servicePath(), {"-f", "-t", "0.05"}, 64)))
        << stdoutText() << stderrText();
    const pid_t pid = daemon.pid();
    std::vector<int> idle;
    for (int i = 0; i < 100; ++i) {
        // Non-blocking, so that a full backlog makes connect fail at once instead of hanging the
        // test.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
            ::close(fd);
            break;  // backlog full
        }
        idle.push_back(fd);
    }
    // With more than 64 connected, the daemon cannot have accepted them all, so some are still
    // waiting in the backlog.
    ASSERT_GT(idle.size(), 64u);
    // CPU time over half a second while the table stays full.
    const auto cpu = [&] {
        std::string stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        // The command name in field 2 is in parentheses and may itself contain spaces or a
        // parenthesis, so counting starts after the last one, at field 3. Fields 14 and 15 are
        // user and system time in clock ticks.
        const auto close = stat.rfind(')');
        std::istringstream in(stat.substr(close + 2));
        std::string field;
        long ticks = 0;
        for (int i = 3; i <= 15 && in >> field; ++i)
            if (i == 14 || i == 15)
                ticks += std::stol(field);
        return ticks;
    };
    // Lets the daemon finish accepting what it can, so that this work is not counted as spinning.
    std::this_thread::sleep_for(100ms);
    const long before = cpu();
    std::this_thread::sleep_for(500ms);
    // At the usual 100 ticks a second, a loop that spins for the whole half second would use about
    // 50, twice the limit.
    EXPECT_LT(cpu() - before, 25) << "ticks spent while the descriptor table is full";
    EXPECT_NE(readFile(dir + "/var/log/qxnetmgr.log").find("Error accept connection: Too many open files"),
              std::string::npos) << readFile(dir + "/var/log/qxnetmgr.log") << stderrText();
    // Once clients leave, those still waiting in the backlog are accepted and served.
    ASSERT_GE(idle.size(), 100u);
    for (size_t i = 0; i < 50; ++i)
        ::close(idle[i]);
    // The oldest clients left, and the backlog is served in order, so their descriptors go to
    // those still waiting. At least 36 of the 100 could not fit in a table of 64.
    idle.erase(idle.begin(), idle.begin() + 50);
    for (int fd : idle) {
        // Back to blocking mode, so that sending and reading wait for the daemon instead of
        // failing at once.
        const int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        sendAll(fd, request(1, 7));
    }
    int answered = 0;
    for (int fd : idle) {
        auto r = readReply(fd, 5000);
        if (r && r->status == 11)
            ++answered;
    }
    EXPECT_EQ(answered, 50);
    for (int fd : idle)
        ::close(fd);
    // Asks only that the daemon ends after SIGTERM; the exit code is not compared.
    EXPECT_TRUE(daemon.stopWithStatus(SIGTERM).has_value());
}

TEST_F(Daemon, ASocketThatCannotBeMadeEndsStartUpWith248)
{
    // A non-empty folder where the socket belongs cannot be replaced by the socket.
    ASSERT_TRUE(QDir().mkpath(dir + "/var/run/qxnetmgr/occupied"));
    const auto status = runToExit(testsupport::DaemonUnderTest::servicePath(), {"-f"});
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status));
    // 248 is -8 kept in eight bits (256 - 8), as 253 is -3 for the held pid lock.
    EXPECT_EQ(WEXITSTATUS(*status), 248);
    EXPECT_NE(stdoutText().find("Fatal system error. Error assign a name to an unnamed socket: "), std::string::npos)
        << stdoutText();
    // A failed start must still go through the normal closing message, with the same code as the
    // exit status.
    EXPECT_NE(stdoutText().find("Daemon finished with code = 248"), std::string::npos);
}
