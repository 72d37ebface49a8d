// Addresses from text, and HTTP transfers through the network module.
#include "corvilo/http.h"
#include "corvilo/ipaddress.h"

#include <testsupport/application.h>
#include <testsupport/mapped.h>
#include <testsupport/pump.h>

#include <gtest/gtest.h>

#include <optional>

// Accepted texts are compared in canonical form, which is then parsed again and must give an equal
// address. For example 0:0:0:0:0:0:0:1 becomes ::1, and ::1 reads back as the same value.
TEST(IpAddress, TextsAndLoopback)
{
    struct Row {
        const char* text;
        const char* canonical;  // nullptr: no address
        bool loopback;
    } rows[] = {
        {"192.0.2.7", "192.0.2.7", false},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.200.1.9", "127.200.1.9", true},
        {"::1", "::1", true},
        {"0:0:0:0:0:0:0:1", "::1", true},
        {"::ffff:127.0.0.1", "::ffff:127.0.0.1", true},
        {"2001:DB8::1", "2001:db8::1", false},
        {"::ffff:192.0.2.7", "::ffff:192.0.2.7", false},
        // The text is the address alone: no zone, no line break or other text after it.
        {"fe80::1%eth0", nullptr, false},
        {"fe80::1%", nullptr, false},
        {"fe80::1%x\noptions ndots:15\nsearch attacker.example", nullptr, false},
        {"192.0.2.7\nnameserver 203.0.113.9", nullptr, false},
        {"2001:db8::1\n", nullptr, false},
        {"192.0.2.7\r", nullptr, false},
        {"192.0.2.7\t", nullptr, false},
        {"192.0.2.7 ", nullptr, false},
        {"192.0.2.7#x", nullptr, false},
        {"2001:db8::1/64", nullptr, false},
        {"[2001:db8::1]", nullptr, false},
        {"127.1", nullptr, false},
        {"256.0.0.1", nullptr, false},
        {" 192.0.2.7", nullptr, false},
        {"localhost", nullptr, false},
        {"", nullptr, false},
    };
    for (const Row& row : rows) {
        // PrintToString escapes the line breaks in some rows, so the trace stays on one line.
        SCOPED_TRACE(testing::PrintToString(std::string(row.text)));
        const std::optional<corvilo::IpAddress> a = corvilo::IpAddress::fromText(QString::fromLatin1(row.text));
        // Ends the test on a mismatch, so inside the branch below row.canonical is not null.
        ASSERT_EQ(a.has_value(), row.canonical != nullptr);
        if (a) {
            EXPECT_EQ(a->toString(), QString::fromLatin1(row.canonical));
            EXPECT_EQ(a->isLoopback(), row.loopback);
            EXPECT_EQ(corvilo::IpAddress::fromText(a->toString()), a);
        }
    }
    // The explicit length carries the NUL and the text behind it into the QString. Without it the
    // conversion would stop at the NUL and leave a valid address.
    EXPECT_FALSE(corvilo::IpAddress::fromText(QString::fromLatin1("192.0.2.7\0\nsearch x", 18)));
    // A host counts as loopback by the name localhost in any case, or by a loopback address; a
    // longer name that merely begins with localhost does not.
    EXPECT_TRUE(corvilo::isLoopbackHost(QStringLiteral("LocalHost")));
    EXPECT_TRUE(corvilo::isLoopbackHost(QStringLiteral("::1")));
    EXPECT_FALSE(corvilo::isLoopbackHost(QStringLiteral("::1%lo")));
    EXPECT_FALSE(corvilo::isLoopbackHost(QStringLiteral("localhost.example.org")));
    EXPECT_FALSE(corvilo::isLoopbackHost(QStringLiteral("10.0.0.1")));
}

// Qt's network stack is loaded with the first transfer, not with the library.
TEST(Http, TheNetworkStackLoadsWithTheFirstTransfer)
{
    testsupport::ensureCoreApplication("net_test");
    // This has to come before start(), since a library once mapped would hide when it was loaded.
    EXPECT_FALSE(testsupport::isMapped("libQt6Network"));
    std::optional<corvilo::http::Outcome> outcome;
    QString error;
    // Nothing listens on port 1 of this machine.
    auto transfer = corvilo::http::start(
        corvilo::http::Request{QUrl(QStringLiteral("http://127.0.0.1:1/x")), {}, {}, {}},
        corvilo::http::Handlers{{}, [&](const corvilo::http::Outcome& o) { outcome = o; }}, &error);
    // start() succeeds even though the connection is bound to fail: the failure arrives later,
    // through the handler, while the event loop is pumped.
    ASSERT_TRUE(transfer) << error.toStdString();
    EXPECT_TRUE(testsupport::isMapped("libQt6Network"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(outcome->networkError);
    // No response came, so there is no HTTP status to report; networkError and errorText carry the
    // result.
    EXPECT_EQ(outcome->status, 0);
    EXPECT_FALSE(outcome->errorText.isEmpty());
}
