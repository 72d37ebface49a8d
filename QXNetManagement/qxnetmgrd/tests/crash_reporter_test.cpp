// The daemon's record of registered clients, in the test process, with real helper processes.
#include "QXCrashReporter.h"

#include "crash_test_util.h"

#include "corvilo/clock.h"

#include <testsupport/application.h>

#include <QCoreApplication>


using namespace crashtest;
using qxnetmgr::QXCrashReporter;

namespace {

class CrashReporter : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testsupport::ensureCoreApplication("crash_reporter_test");
    }

    void SetUp() override
    {
        if (!isRoot())
            GTEST_FAIL() << "the registrations of another user need root (the test command runs as root)";
        reporter = std::make_unique<QXCrashReporter>(clock, QXCrashReporter::Options{root.toolPath, false});
        reporter->start();
    }

    // Runs the event loop until the condition holds or the limit passes.
    template <typename F>
    bool pumpUntil(F condition, std::chrono::milliseconds limit = 10s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!condition() && std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return condition();
    }

    ToolRoot root;
    corvilo::FakeClock clock;
    std::unique_ptr<QXCrashReporter> reporter;
};


}  // namespace

TEST_F(CrashReporter, ASecondRegistrationKeepsTheFirstAndStopForgetsAll)
{
    auto helper = startHelper("wait");
    ASSERT_TRUE(helper && helper->pid > 0);
    reporter->addClient(helper->pid);
    reporter->addClient(helper->pid);
    EXPECT_EQ(reporter->clientCount(), 1);
    reporter->stop();
    EXPECT_EQ(reporter->clientCount(), 0);
    EXPECT_TRUE(root.calls().empty());
}

TEST_F(CrashReporter, AClientThatEndsIsForgottenOnItsEnd)
{
    auto helper = startHelper("exit");
    ASSERT_TRUE(helper && helper->pid > 0);
    const pid_t pid = helper->pid;
    reporter->addClient(pid);
    ASSERT_TRUE(reporter->isRegistered(pid));
    helper->go();
    EXPECT_EQ(helper->nextEvent(), "exited 5");
    helper->pid = 0;
    EXPECT_TRUE(pumpUntil([&] { return !reporter->isRegistered(pid); }));
    EXPECT_TRUE(root.calls().empty());
}

TEST_F(CrashReporter, TheCleanerForgetsEndedClientsEverySixtySeconds)
{
    auto stays = startHelper("wait");
    auto ends = startHelper("exit");
    ASSERT_TRUE(stays && stays->pid > 0 && ends && ends->pid > 0);
    reporter->addClient(stays->pid);
    reporter->addClient(ends->pid);
    ASSERT_EQ(reporter->clientCount(), 2);
    ends->go();
    EXPECT_EQ(ends->nextEvent(), "exited 5");
    // No event loop runs here: only the cleaner can notice.
    clock.advance(std::chrono::seconds(59));
    EXPECT_TRUE(reporter->isRegistered(ends->pid));
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(reporter->isRegistered(ends->pid));
    EXPECT_TRUE(reporter->isRegistered(stays->pid));
    ends->pid = 0;
}

TEST_F(CrashReporter, RegistrationsOfAUserAreCheckedThroughThePidfdAndCapped)
{
    const auto helperWithUids = [](const char* ids, const char* mode = "wait") {
        auto h = startHelper(mode, 0, {std::string("QXCRASH_UIDS=") + ids});
        return h && h->pid > 0 && h->readyLine.rfind("ready ", 0) == 0 ? std::move(h) : nullptr;
    };
    // Another user's process, and a set-uid one (real uid the user's, effective and saved root).
    auto roots = helperWithUids("0 0 0");
    auto setuid = helperWithUids("65534 0 0");
    auto saved = helperWithUids("65534 65534 0");
    ASSERT_TRUE(roots && setuid && saved);
    for (pid_t pid : {roots->pid, setuid->pid, saved->pid}) {
        EXPECT_FALSE(reporter->registerClient(pid, kNobody)) << pid;
        EXPECT_FALSE(reporter->isRegistered(pid));
    }
    // The user's own processes, up to the cap.
    std::vector<std::unique_ptr<Helper>> own;
    for (size_t i = 0; i <= QXCrashReporter::kMaxClientsPerUser; ++i) {
        own.push_back(helperWithUids("65534 65534 65534", "segv"));
        ASSERT_TRUE(own.back());
    }
    for (size_t i = 0; i < QXCrashReporter::kMaxClientsPerUser; ++i)
        EXPECT_TRUE(reporter->registerClient(own[i]->pid, kNobody)) << i;
    EXPECT_FALSE(reporter->registerClient(own.back()->pid, kNobody));
    EXPECT_EQ(reporter->clientCount(), static_cast<int>(QXCrashReporter::kMaxClientsPerUser));
    // Root is not held to the user's cap.
    EXPECT_TRUE(reporter->registerClient(roots->pid, 0));
    // A registration's answer follows on the event loop.
    bool answered = false;
    auto more = helperWithUids("0 0 0");
    ASSERT_TRUE(more);
    EXPECT_TRUE(reporter->registerClient(more->pid, 0, [&](bool ok) { answered = ok; }));
    EXPECT_TRUE(pumpUntil([&] { return answered; }));
}
