// Interfaces in a network namespace of the test's own: a veth pair between two namespaces,
// loopback and veth addresses only. Needs root; skips otherwise.
#include "QXNetCore/QXIfsNetContainer.h"
#include "QXNetCore/QXNetPrefs.h"

#include "corvilo/sysconfig/livestore.h"
#include "corvilo/sysconfig/netlinkfeed.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr char kPrefix[] = "cvlnc-";

// True only if the command ends by itself within ten seconds with exit code 0; a tool that cannot
// be started counts as a failure too. Both channels are merged so that output also carries the
// error text.
bool run(const QStringList& args, QString* output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ip"), args);
    const bool ok = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return ok;
}

// Namespaces left by test processes that died before cleaning up.
void removeStaleNamespaces()
{
    for (const QString& name : QDir("/run/netns").entryList(QDir::Files | QDir::System)) {
        if (!name.startsWith(kPrefix))
            continue;
        // The second field between dashes is the owner's process id: "cvlnc-4321-0a1b2c3d-a" gives
        // 4321. Text that is not a number gives 0.
        const pid_t pid = name.section(u'-', 1, 1).toInt();
        // Signal 0 only asks whether the process exists. Zero and negative ids would address
        // process groups, so they are skipped, and only ESRCH counts as dead, because a refused
        // signal means the process is still alive.
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
            run({"netns", "del", name});
    }
}

// Builds namespaces A and B, joined by a veth pair, and moves the test's thread into A. setns
// changes the calling thread only, so code under test has to open its sockets on this thread.
// TearDown also runs after a failed SetUp, and home, created and entered tell it how far SetUp
// got.
class NetnsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0) {
            GTEST_FAIL() << "network namespaces need root (the test command runs as root)";
        }
        ASSERT_FALSE(QStandardPaths::findExecutable("ip").isEmpty()) << "the ip tool (iproute2) is missing";
        removeStaleNamespaces();
        // The process id lets a later run recognise leftovers; the random part, eight hex digits
        // padded with zeros, keeps tests of one process apart.
        const QString tag = QStringLiteral("%1%2-%3").arg(kPrefix).arg(::getpid()).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        nsA = tag + "-a";
        nsB = tag + "-b";
        QString out;
        if (!run({"netns", "add", nsA}, &out)) {
            GTEST_FAIL() << "cannot create a network namespace: " << out.toStdString();
        }
        // Set as soon as A exists, so that a failure in the steps below still gets it deleted.
        // TearDown then tries B as well and ignores the result if it was never made.
        created = true;
        ASSERT_TRUE(run({"netns", "add", nsB}, &out)) << out.toStdString();
        // The peer is created directly inside B, so A never lists it.
        ASSERT_TRUE(run({"-n", nsA, "link", "add", ifA, "type", "veth", "peer", "name", ifB, "netns", nsB}, &out)) << out.toStdString();
        ASSERT_TRUE(run({"-n", nsA, "addr", "add", "10.201.0.1/32", "peer", "10.201.0.2/32", "dev", ifA}, &out)) << out.toStdString();
        ASSERT_TRUE(run({"-n", nsB, "addr", "add", "10.201.0.2/32", "peer", "10.201.0.1/32", "dev", ifB}, &out)) << out.toStdString();
        for (const auto& [ns, dev] : {std::pair{nsA, QString("lo")}, {nsA, ifA}, {nsB, QString("lo")}, {nsB, ifB}})
            ASSERT_TRUE(run({"-n", ns, "link", "set", dev, "up"}, &out)) << out.toStdString();

        // This thread moves into namespace A.
        home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        // This descriptor is the way back and must be opened before setns, because afterwards the
        // same path would name A. It goes through thread-self because the namespace belongs to the
        // thread.
        ASSERT_GE(home, 0);
        const int target = ::open(QFile::encodeName("/run/netns/" + nsA).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(target, 0);
        ASSERT_EQ(::setns(target, CLONE_NEWNET), 0) << std::strerror(errno);
        ::close(target);
        entered = true;

        // The veth's carrier comes up shortly after both ends are up.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Polls every 5 ms for at most ten seconds; the check after the loop decides, so a timeout
        // fails with a clear message.
        while (!running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(running()) << "the veth pair did not come up";
    }
    // Looks at the kernel's list as seen from the thread's current namespace. IFF_RUNNING follows
    // the carrier, whereas an interface can be set up and still have none. A missing interface
    // counts as not running.
    bool running() const
    {
        for (const auto& i : corvilo::sysconfig::KernelInterfaceSource().read()) {
            if (i.name == ifA.toUtf8())
                return (i.flags & IFF_RUNNING) != 0;
        }
        return false;
    }
    void TearDown() override
    {
        // The thread goes home before the namespaces are deleted, since a thread still inside A
        // would keep it alive after its name is gone.
        if (entered) {
            EXPECT_EQ(::setns(home, CLONE_NEWNET), 0);
        }
        if (home >= 0)
            ::close(home);
        if (created) {
            run({"netns", "del", nsA});
            run({"netns", "del", nsB});
        }
    }

    // Sends UDP datagrams from A to B (B has no listener and answers each with an ICMP error).
    static void sendTraffic(int datagrams, int size)
    {
        // The socket belongs to the namespace of the calling thread, so the datagrams leave
        // through A's end of the pair. Send results are not looked at; the caller judges by the
        // counters.
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(9);
        inet_pton(AF_INET, "10.201.0.2", &to.sin_addr);
        std::vector<char> payload(static_cast<size_t>(size), 'x');
        for (int i = 0; i < datagrams; ++i)
            ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ::close(fd);
    }

    QString nsA, nsB;
    const QString ifA = "veth-cvl0a";  // longer than four characters on purpose
    const QString ifB = "veth-cvl0b";
    int home = -1;
    bool created = false;
    bool entered = false;
};

}  // namespace

TEST_F(NetnsTest, InterfaceListShowsTheVethWithItsAddressAndPeer)
{
    QXIfsNetContainer c;
    // The container is filled by this call, not by its constructor.
    c.updateNetworkIfs();
    EXPECT_EQ(c.getIfCount(), 1);  // loopback is left out
    QXIfNet* va = c[ifA];
    ASSERT_NE(va, nullptr);
    EXPECT_EQ(va->getIfAddr(), "10.201.0.1");
    EXPECT_EQ(va->getIfDstAddr(), "10.201.0.2");
    EXPECT_EQ(va->getIfNetmask(), "255.255.255.255");
    EXPECT_TRUE(va->isUp());
    EXPECT_TRUE(va->isActive());
    EXPECT_FALSE(va->isPPPIf());
    EXPECT_TRUE(corvilo::sysconfig::isEthernetLike(va->getLinkType()));
    EXPECT_EQ(c[ifB], nullptr);  // the peer lives in the other namespace

    // The registry takes the veth for an Ethernet-like device by its link type, not its name.
    QTemporaryDir root;
    ::setenv("CORVILO_ROOT", root.path().toLocal8Bit().constData(), 1);
    // Fetched after CORVILO_ROOT is set and released before it is unset, so the registry works
    // only with the temporary root.
    QXNetPrefs* reg = QXNetPrefs::getInstance();
    reg->getIfsContainer()->updateNetworkIfs();
    EXPECT_EQ(reg->defineServiceInterfaceTypeForDevice(ifA), QXNetServiceInterfaceEthernet);
    // The peer is not in this namespace's list, so there is no link type to judge by and the
    // answer is Unknown, although its name resembles the other.
    EXPECT_EQ(reg->defineServiceInterfaceTypeForDevice(ifB), QXNetServiceInterfaceUnknown);
    QXNetPrefs::releaseInstance();
    ::unsetenv("CORVILO_ROOT");
}

TEST_F(NetnsTest, CountersGrowWithTraffic)
{
    QXIfsNetContainer c;
    c.updateNetworkIfs();
    QXIfNet* va = c[ifA];
    ASSERT_NE(va, nullptr);
    auto total = va->updateStat();
    ASSERT_TRUE(total);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        sendTraffic(20, 500);
        auto sample = va->updateStat();
        ASSERT_TRUE(sample);
        *total += *sample;
        // One round carries 20 * 500 = 10000 bytes of payload, and headers come on top. Incoming
        // bytes depend on replies from B, which may arrive after the sample was taken, so rounds
        // repeat until both conditions hold or the time is up.
        if (total->totalOut >= 20 * 500 && total->sumIn > 0)
            break;
    }
    EXPECT_GE(total->totalOut, 20u * 500u);
    EXPECT_GE(total->sumOut, 20.0 * 500.0);
    EXPECT_GT(total->sumIn, 0.0);  // address resolution and the ICMP errors come back
}

TEST_F(NetnsTest, MtuCanBeSetAndReadBack)
{
    QXIfsNetContainer c;
    c.updateNetworkIfs();
    QXIfNet* va = c[ifA];
    ASSERT_NE(va, nullptr);
    // 1500 is the usual Ethernet default, which a new veth also gets.
    EXPECT_EQ(va->getMTU(), 1500);
    ASSERT_TRUE(va->setMTU(1400));
    EXPECT_EQ(va->getMTU(), 1400);
    QString out;
    // Asking the ip tool as well shows that the kernel took the value, not just the object.
    ASSERT_TRUE(run({"-n", nsA, "link", "show", ifA}, &out));
    EXPECT_TRUE(out.contains("mtu 1400")) << out.toStdString();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(va->setMTU(10));  // below the minimum: refused and reported
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error set MTU value for the interface veth-cvl0a"), std::string::npos);
    // A refused value must not replace the last good one.
    EXPECT_EQ(va->getMTU(), 1400);
}

TEST_F(NetnsTest, NetlinkFeedFollowsAddressChanges)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    // The feed's later updates arrive through the event loop, which needs an application object.
    QCoreApplication app(argc, argv);
    corvilo::sysconfig::LiveStore store;
    corvilo::sysconfig::NetlinkFeed feed(store);
    ASSERT_TRUE(feed.start()) << feed.errorString().toStdString();
    const QString key = "State:/Network/Interface/" + ifA + "/IPv4";
    // No events have run yet, so start itself must have filled the store. The list holds the
    // interface's own address and not its peer's.
    EXPECT_EQ(store.value(key).toMap().value("Addresses").toList(), QVariantList{"10.201.0.1"});
    EXPECT_EQ(store.value("State:/Network/Interface/" + ifA + "/Link").toMap().value("Active"), true);

    ASSERT_TRUE(run({"-n", nsA, "link", "set", ifA, "down"}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Each turn waits at most 100 ms for events, so the deadline is still checked when nothing
    // arrives.
    while (store.value("State:/Network/Interface/" + ifA + "/Link").toMap().value("Active").toBool() &&
           std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    EXPECT_EQ(store.value("State:/Network/Interface/" + ifA + "/Link").toMap().value("Active"), false);
}
