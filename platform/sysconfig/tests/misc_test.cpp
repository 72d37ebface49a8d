/*
 * Checks who is reported as the console user, from logind or from an environment variable, and how
 * the fake PPP link source answers, refuses and fails.
 */
#include "corvilo/sysconfig/consoleuser.h"
#include "corvilo/sysconfig/ppplink.h"

#include "corvilo/error.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace corvilo::sysconfig;

TEST(ConsoleUser, NobodyWithoutASeatAndTheTestBackendFromTheEnvironment)
{
    // With a seat directory present somebody may be logged in at the console, so the result is
    // only fixed without one.
    if (!QFileInfo::exists("/run/systemd/seats")) {
        EXPECT_FALSE(LogindConsoleUser().consoleUser());
    }

    ::setenv("CORVILO_CONSOLE_USER", "root", 1);
    auto user = ConsoleUserSource::fromEnvironment()->consoleUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->name, "root");
    EXPECT_EQ(user->uid, 0u);
    ::setenv("CORVILO_CONSOLE_USER", "", 1);
    EXPECT_FALSE(ConsoleUserSource::fromEnvironment()->consoleUser());
    ::unsetenv("CORVILO_CONSOLE_USER");
}

TEST(PppLinkSource, FakeAnswersAndFails)
{
    FakePppLinkSource fake;
    PppLinkStatus st;
    st.status = PppLinkStatus::kRunning;
    st.bytesIn = 100;
    fake.setLink(7, {"S1", "ppp0", st});
    EXPECT_EQ(fake.linkForService("S1"), 7u);
    EXPECT_EQ(fake.linkForInterface("ppp0"), 7u);
    EXPECT_FALSE(fake.linkForInterface("ppp1"));
    ASSERT_TRUE(fake.linkStatus(7));
    EXPECT_EQ(fake.linkStatus(7)->bytesIn, 100u);
    fake.setRefusing(true);
    // A refusal gives an empty answer, whereas an unreachable source throws; callers have to
    // handle both.
    EXPECT_FALSE(fake.linkForService("S1"));
    fake.setUnreachable(true);
    EXPECT_THROW(fake.linkStatus(7), corvilo::QXException);

    auto shared = std::make_shared<FakePppLinkSource>();
    setPppLinkSource(shared);
    EXPECT_EQ(pppLinkSource(), shared);
    // The source is shared by the whole process, so it is reset for later tests.
    setPppLinkSource(nullptr);
    EXPECT_FALSE(pppLinkSource());
}
