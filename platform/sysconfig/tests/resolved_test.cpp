// systemd-resolved's link calls, against a stand-in of its manager object on a private bus.
#include "corvilo/sysconfig/resolver.h"

#include "testroot.h"

#include <testsupport/private_bus.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>
#include <utility>
#include <net/if.h>
#include <sys/socket.h>

using namespace corvilo::sysconfig;

namespace {

// The manager object of org.freedesktop.resolve1: records each call with its signature, and
// refuses the method it is told to.
class FakeResolved final : public QDBusVirtualObject {
public:
    // The link is the first argument of the recorded calls. The two lists stay empty except for
    // the method that carries them.
    struct Call {
        QString method;
        QString signature;
        int link = 0;
        QList<ResolvedAddress> addresses;
        QList<ResolvedDomain> domains;
    };

    // An empty description is enough, because the callers here know the method names already.
    QString introspect(const QString&) const override { return {}; }

    // Runs on the fixture's thread and not the test's. Returning false for other interfaces tells
    // QtDBus that the message was not handled. A refused call is recorded like any other, so the
    // counts in the tests include it.
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& connection) override
    {
        if (m.interface() != QLatin1String("org.freedesktop.resolve1.Manager"))
            return false;
        Call c{m.member(), m.signature(), m.arguments().value(0).toInt(), {}, {}};
        if (c.method == QLatin1String("SetLinkDNS"))
            c.addresses = qdbus_cast<QList<ResolvedAddress>>(m.arguments().value(1));
        else if (c.method == QLatin1String("SetLinkDomains"))
            c.domains = qdbus_cast<QList<ResolvedDomain>>(m.arguments().value(1));
        bool refuse = false;
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(c);
            refuse = c.method == m_refuse;
        }
        // The decision was copied out under the mutex, so the reply goes out without holding it.
        connection.send(refuse ? m.createErrorReply(QStringLiteral("org.freedesktop.resolve1.LinkBusy"),
                                                    QStringLiteral("Link %1 is managed.").arg(c.link))
                               : m.createReply());
        return true;
    }

    // Taking the calls also empties the list, so each step of a test sees what happened since the
    // last one.
    std::vector<Call> takeCalls()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_calls, {});
    }
    // Holds one method at a time: a new name replaces the previous one, whose calls then succeed
    // again.
    void refuse(const QString& method)
    {
        std::lock_guard lock(m_mutex);
        m_refuse = method;
    }

private:
    // Guards the calls and the refused name, which the bus thread and the test thread both use.
    std::mutex m_mutex;
    std::vector<Call> m_calls;
    QString m_refuse;
};

// The fake answers from a thread of its own. The resolver's calls wait for their replies on the
// test thread, so a fake living there could not answer them.
class Resolved : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon could not be started";
        // The address and domain structures must be known to QtDBus before lists of them can be
        // sent or read back with qdbus_cast.
        registerResolvedTypes();
        thread.start();
        fake.moveToThread(&thread);
        service = bus.peer(QStringLiteral("fake-resolved"));
        client = bus.peer(QStringLiteral("client"));
        ASSERT_TRUE(service.isConnected() && client.isConnected());
        ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/resolve1"), &fake));
    }
    // The object leaves the bus before its thread ends, and the thread is waited for before the
    // members are destroyed, since a running QThread must not be.
    void TearDown() override
    {
        service.unregisterObject(QStringLiteral("/org/freedesktop/resolve1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-resolved"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        thread.quit();
        thread.wait();
    }
    // Kept out of SetUp so that a test can first look at a bus on which nobody holds the name.
    bool claimName() { return service.registerService(QStringLiteral("org.freedesktop.resolve1")); }

    // QCoreApplication keeps references to argc and argv, so these members stand before it:
    // members are built in the order of declaration and destroyed in reverse.
    int argc = 1;
    char name[16] = "resolved_test";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    testsupport::PrivateBus bus;
    QThread thread;
    FakeResolved fake;
    // QDBusConnection has no default constructor, so both start under a placeholder name until
    // SetUp assigns the real ones.
    QDBusConnection service{QStringLiteral("unset")};
    QDBusConnection client{QStringLiteral("unset")};
};

}  // namespace

TEST_F(Resolved, ServersAndTheWholeNameSpaceGoToTheLinkAndAreRevertedAfter)
{
    const int lo = static_cast<int>(::if_nametoindex("lo"));
    ASSERT_GT(lo, 0);
    ASSERT_TRUE(claimName());
    ResolvedResolver r(client);
    ASSERT_TRUE(r.setServers("S1", "lo", {"10.0.0.1", "2001:db8::53"})) << r.errorString().toStdString();
    auto calls = fake.takeCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, "SetLinkDNS");
    EXPECT_EQ(calls[0].signature, "ia(iay)");
    EXPECT_EQ(calls[0].link, lo);
    ASSERT_EQ(calls[0].addresses.size(), 2);
    EXPECT_EQ(calls[0].addresses[0].family, AF_INET);
    EXPECT_EQ(calls[0].addresses[0].address, QByteArray("\x0a\x00\x00\x01", 4));
    EXPECT_EQ(calls[0].addresses[1].family, AF_INET6);
    EXPECT_EQ(calls[0].addresses[1].address,
              QByteArray("\x20\x01\x0d\xb8\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x53", 16));
    EXPECT_EQ(calls[1].method, "SetLinkDomains");
    EXPECT_EQ(calls[1].signature, "ia(sb)");
    EXPECT_EQ(calls[1].link, lo);
    ASSERT_EQ(calls[1].domains.size(), 1);
    // The dot is the root of all names and the tilde marks a domain used for routing, so every
    // lookup is steered to this link without adding a search suffix.
    EXPECT_EQ(calls[1].domains[0].name, "~.");
    EXPECT_TRUE(calls[1].domains[0].routingOnly);

    ASSERT_TRUE(r.clearServers("S1", "lo"));
    calls = fake.takeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "RevertLink");
    EXPECT_EQ(calls[0].signature, "i");
    EXPECT_EQ(calls[0].link, lo);
    // Nothing installed: nothing to revert.
    ASSERT_TRUE(r.clearServers("S1", "lo"));
    EXPECT_TRUE(fake.takeCalls().empty());
}

TEST_F(Resolved, RefusalsAndMissingLinksAreFailures)
{
    // Not running: no name owner.
    EXPECT_FALSE(ResolvedResolver::runsOn(client));
    ASSERT_TRUE(claimName());
    EXPECT_TRUE(ResolvedResolver::runsOn(client));
    ResolvedResolver r(client);
    EXPECT_FALSE(r.setServers("S1", "cvlnothere0", {"10.0.0.1"}));
    // An interface without an index is refused before anything goes out on the bus.
    EXPECT_TRUE(fake.takeCalls().empty());

    fake.refuse("SetLinkDNS");
    EXPECT_FALSE(r.setServers("S1", "lo", {"10.0.0.1"}));
    EXPECT_TRUE(r.errorString().contains("is managed")) << r.errorString().toStdString();
    // A refused domain call leaves no half-made link behind.
    fake.refuse("SetLinkDomains");
    EXPECT_FALSE(r.setServers("S1", "lo", {"10.0.0.1"}));
    const auto calls = fake.takeCalls();
    // The first attempt left one call, the refused SetLinkDNS, with nothing to undo. The second
    // left three: SetLinkDNS, the refused SetLinkDomains, and the RevertLink that takes the
    // servers back.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls.back().method, "RevertLink");
}

// The system's choice follows the bus: systemd-resolved while it holds its name, and the resolver
// file is left to it.
TEST_F(Resolved, TheSystemResolverTakesItWhileItRuns)
{
    TestRoot root;
    const QString conf = root.path() + "/etc/resolv.conf";
    ASSERT_TRUE(QDir().mkpath(root.path() + "/etc"));
    // The link's target is not created; what counts is where it points and that it is still a link
    // at the end.
    ASSERT_TRUE(QFile::link(root.path() + "/run/systemd/resolve/stub-resolv.conf", conf));
    SystemResolver r(SystemResolver::Options{client, std::nullopt, {}, {}});
    // Nobody holds the bus name yet, so the choice falls on the file. The same object changes its
    // answer two lines on, so the choice is made afresh and not fixed at construction.
    EXPECT_EQ(r.choice(), conf);
    ASSERT_TRUE(claimName());
    EXPECT_EQ(r.choice(), "systemd-resolved");
    ASSERT_TRUE(r.setServers("S1", "lo", {"10.0.0.1"})) << r.errorString().toStdString();
    ASSERT_TRUE(r.clearServers("S1", "lo"));
    const auto calls = fake.takeCalls();
    // Two calls to set and one to revert.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].method, "SetLinkDNS");
    EXPECT_EQ(calls[2].method, "RevertLink");
    EXPECT_TRUE(QFileInfo(conf).isSymLink());
    // The file-based resolver would keep its state here; no such file means that it was not used.
    EXPECT_FALSE(QFile::exists(ResolvConfFile::defaultStateFile()));
}
