// The service build of the daemon answering statistics requests from a real socket, with its
// files in a temporary root.
#include "test_client.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace qxtest;
using namespace std::chrono_literals;

TEST(SessionsDaemon, StatisticsRequestsReadTheCallersOwnStore)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    const std::string socketPath = root + "/var/run/qxnetmgr";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("CORVILO_ROOT", root.c_str(), 1);
        ::setenv("CORVILO_CONSOLE_USER", "", 1);
        const std::string out = root + "/output";
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::execl(QXNETMGRD_SERVICE_PATH, QXNETMGRD_SERVICE_PATH, "-f", "-t", "0.05", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + 20s;
    int probe = -1;
    while ((probe = connectTo(socketPath)) < 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    ASSERT_GE(probe, 0);
    ::close(probe);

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
    const std::string file = root + "/var/lib/qxnetmgr/" + me->pw_name + "_" + std::to_string(static_cast<int>(::getuid())) +
                             ".qxnetdb";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    QProcess tool;
    tool.start(QStringLiteral(SQLITE3_TOOL),
               {QString::fromStdString(file), "SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%';"});
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_EQ(tool.readAllStandardOutput(), QByteArray("4\n"));

    ::kill(pid, SIGHUP);
    ::kill(pid, SIGTERM);
    int status = 0;
    const auto stopBy = std::chrono::steady_clock::now() + 20s;
    while (::waitpid(pid, &status, WNOHANG) != pid && std::chrono::steady_clock::now() < stopBy)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
