// Many users at their caps against the real daemon, each user a forked process of its own uid:
// the daemon's shared budgets still answer root, the console user and, where the crowd sends
// nothing but headers, any other user.
#include <testsupport/daemon_client.h>
#include <testsupport/daemon_under_test.h>
#include <testsupport/other_user.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport::client;

namespace {

constexpr unsigned kFirstUid = 20000;  // users without an account: the daemon needs none
constexpr int kConnectionsPerUser = 64;
constexpr uint32_t kMaxPayload = 64 * 1024;
constexpr unsigned kConsole = testsupport::kNobody;  // CORVILO_CONSOLE_USER=nobody

// A request of the is-connected check whose payload (a device name) is `size` bytes long.
Bytes checkRequest(size_t size)
{
    return request(1, 7, 0, {strParam(2, std::string(size - 20, 'x'))});
}

// The header of a request that announces the largest payload, and `sent` bytes of it.
Bytes unfinished(size_t sent)
{
    Bytes b = request(1, 7);
    for (int i = 0; i < 4; ++i)
        b[16 + i] = static_cast<uint8_t>(kMaxPayload >> (8 * i));
    b.resize(20 + sent, 'x');
    return b;
}

// How many of the connections the peer closed, once a second has passed without another.
int closedOnceQuiet(const std::vector<int>& fds)
{
    std::vector<bool> closed(fds.size(), false);
    int n = 0;
    for (int quiet = 0; quiet < 10;) {
        ::poll(nullptr, 0, 100);
        bool more = false;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!closed[i] && peerClosed(fds[i], 0)) {
                closed[i] = true;
                more = true;
                ++n;
            }
        }
        quiet = more ? 0 : quiet + 1;
    }
    return n;
}

// One process for each of `users` uids, each opening kConnectionsPerUser connections and sending
// `bytes` on each; they hold what the daemon keeps open until the crowd is released.
class Crowd {
public:
    Crowd(const std::string& socket, int users, const Bytes& bytes)
    {
        int hold[2];
        if (::pipe(hold) != 0)
            return;
        m_hold = hold[1];
        for (int u = 0; u < users; ++u) {
            int ready[2];
            if (::pipe(ready) != 0)
                break;
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(ready[0]);
                ::close(hold[1]);
                const unsigned uid = kFirstUid + static_cast<unsigned>(u);
                int kept = -1;
                if (::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0) {
                    std::vector<int> fds;
                    for (int i = 0; i < kConnectionsPerUser; ++i) {
                        const int fd = connectTo(socket);
                        if (fd >= 0) {
                            sendAll(fd, bytes);
                            fds.push_back(fd);
                        }
                    }
                    kept = static_cast<int>(fds.size()) - closedOnceQuiet(fds);
                }
                (void)!::write(ready[1], &kept, sizeof kept);
                char byte;
                while (::read(hold[0], &byte, 1) < 0 && errno == EINTR) {
                }
                ::_exit(0);
            }
            ::close(ready[1]);
            if (pid < 0) {
                ::close(ready[0]);
                break;
            }
            m_pids.push_back(pid);
            m_ready.push_back(ready[0]);
        }
        ::close(hold[0]);
    }
    ~Crowd() { release(); }

    // Connections the daemon kept open, over all users; -1 when a user could not take part.
    int kept()
    {
        int sum = 0;
        for (int fd : m_ready) {
            int kept = -1;
            if (::read(fd, &kept, sizeof kept) != static_cast<ssize_t>(sizeof kept) || kept < 0)
                sum = -1;
            if (sum >= 0)
                sum += kept;
        }
        return sum;
    }
    size_t users() const { return m_pids.size(); }

    void release()
    {
        if (m_hold >= 0)
            ::close(m_hold);
        m_hold = -1;
        for (int fd : m_ready)
            ::close(fd);
        m_ready.clear();
        for (pid_t pid : m_pids)
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        m_pids.clear();
    }

private:
    int m_hold = -1;
    std::vector<pid_t> m_pids;
    std::vector<int> m_ready;
};

// Status of the reply to a request sent as the user, or -1 without a reply.
int statusAs(unsigned uid, const std::string& socket, const Bytes& req)
{
    return testsupport::asUser(uid, uid, [&] {
        auto r = roundTrip(socket, req, 10000);
        return r ? static_cast<int>(r->status) : -1;
    });
}

class Budgets : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::geteuid(), 0u) << "runs clients under other uids (the test command runs as root)";
        ASSERT_TRUE(daemon.valid());
        ::chmod(daemon.root().c_str(), 0755);
    }

    void start(rlim_t fileLimit)
    {
        ASSERT_TRUE(daemon.start({.env = {{"CORVILO_CONSOLE_USER", "nobody"}}, .fileLimit = fileLimit}))
            << daemon.output();
        ::chmod(daemon.socketPath().c_str(), 0666);
    }

    testsupport::DaemonUnderTest daemon;
};

}  // namespace

// 64 users, each with as many connections and as many bytes of unfinished messages as it may
// have: together they want more than the daemon has, of descriptors under the usual limit of 1024
// open files and of memory under a larger one. Root and the console user are still answered, also
// with long requests, and the console user may still open connections.
TEST_F(Budgets, SixtyFourUsersAtTheirCapsLeaveRootAndTheConsoleUserAnswered)
{
    struct Case {
        rlim_t fileLimit;
        const char* refusal;  // the log line of the budget the crowd runs into
    };
    // 64 connections of 16020 bytes each: just under a user's 1 MiB.
    constexpr size_t kPerConnection = 16020;
    for (const Case& c : {Case{1024, "Users other than root have "}, Case{8192, "take too much memory"}}) {
        SCOPED_TRACE(c.fileLimit);
        start(c.fileLimit);
        const std::string sock = daemon.socketPath();
        Crowd crowd(sock, 64, unfinished(kPerConnection - 20));
        ASSERT_EQ(crowd.users(), 64u);
        const int kept = crowd.kept();
        ASSERT_GE(kept, 0);
        std::printf("limit of %u open files: the crowd holds %d connections\n", static_cast<unsigned>(c.fileLimit), kept);
        // No more than the descriptors less those kept for root and the console user's share,
        // and no more than the memory less the console user's share.
        EXPECT_LE(static_cast<size_t>(kept), c.fileLimit - 128 - kConnectionsPerUser);
        EXPECT_LE(static_cast<size_t>(kept) * kPerConnection, size_t(31) * 1024 * 1024);
        EXPECT_GT(kept, 64 * 10);

        for (size_t size : {size_t(40), size_t(60000)}) {
            auto r = roundTrip(sock, checkRequest(size));
            ASSERT_TRUE(r) << "root, " << size << " bytes";
            EXPECT_EQ(r->status, 11u);
            EXPECT_EQ(statusAs(kConsole, sock, checkRequest(size)), 11) << "console user, " << size << " bytes";
        }
        const int consoleKept = testsupport::asUser(kConsole, kConsole, [&] {
            std::vector<int> fds;
            for (int i = 0; i < 16; ++i)
                fds.push_back(connectTo(sock));
            const int closed = countClosed(fds, 0, 300);
            sendAll(fds.back(), checkRequest(40));
            auto r = readReply(fds.back());
            for (int fd : fds)
                ::close(fd);
            return r && r->status == 11 ? 16 - closed : -1;
        });
        EXPECT_EQ(consoleKept, 16);
        crowd.release();
        EXPECT_TRUE(daemon.waitForLog(c.refusal)) << daemon.log();
        EXPECT_EQ(daemon.stop(), 0);
    }
}

// Bare headers announcing long messages take nothing of the memory budget: a crowd of them
// leaves every other user's long requests answered.
TEST_F(Budgets, HeadersWithoutTheirPayloadReserveNothing)
{
    start(0);
    const std::string sock = daemon.socketPath();
    Crowd crowd(sock, 40, unfinished(0));
    ASSERT_EQ(crowd.users(), 40u);
    EXPECT_EQ(crowd.kept(), 40 * kConnectionsPerUser);
    EXPECT_EQ(statusAs(kFirstUid + 100, sock, checkRequest(60000)), 11);
    crowd.release();
    EXPECT_EQ(daemon.log().find("take too much memory"), std::string::npos) << daemon.log();
    EXPECT_EQ(daemon.stop(), 0);
}
