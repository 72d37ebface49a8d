// Arbitrary parameters of a statistics request: the live and the stored answers are built from
// them without faults, against a running session and a real store.
#include "QXCommandManager.h"
#include "QXIfSource.h"
#include "QXNetCommandsSrv.h"
#include "QXNetSessionMgrEnv.h"
#include "QXNetStorage.h"
#include "QXSessionsManager.h"

#include "QXNetCore/QXIfsNetContainer.h"
#include "corvilo/paths.h"
#include "corvilo/sysconfig/interfaces.h"
#include "qxnetmgr/QXNetMessages.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qxnetmgr;

namespace {

// One tunnel interface "tun0" of the service "S1".
class OneInterface final : public QXIfSource {
public:
    // m_list is declared before m_container and so exists when the container is built on it. Both
    // hold the same source, so the interface added here is seen at the next updateNetworkIfs().
    explicit OneInterface(corvilo::Clock& clock)
        : m_list(std::make_shared<corvilo::sysconfig::FixedInterfaceSource>()), m_container(m_list, &clock)
    {
        corvilo::sysconfig::InterfaceInfo i;
        i.name = "tun0";
        i.index = 3;
        i.flags = IFF_UP | IFF_RUNNING;
        i.linkType = 0xFFFE;
        // in_addr holds network byte order: on a little-endian machine the lowest byte of the
        // number is the first octet.
        i.address = in_addr{0x0201400a};
        i.netmask = in_addr{0xffffffff};
        i.hasCounters = true;
        i.bytesIn = 5000;
        i.bytesOut = 700;
        m_list->interfaces.push_back(i);
    }
    bool updateServices() override
    {
        m_container.updateNetworkIfs();
        return true;
    }
    QStringList serviceIds() override { return {QStringLiteral("S1")}; }
    // Any id but the one served gives null.
    QXIfNet* interfaceOf(const QString& id) override { return id == QLatin1String("S1") ? m_container["tun0"] : nullptr; }
    std::optional<corvilo::sysconfig::ConsoleUser> consoleUser() override
    {
        return corvilo::sysconfig::ConsoleUser{accountName(::getuid()), ::getuid(), ::getgid()};
    }

private:
    std::shared_ptr<corvilo::sysconfig::FixedInterfaceSource> m_list;
    QXIfsNetContainer m_container;
};

// The members depend on their order: source is built on clock, and sessions on both. manager comes
// last, because its constructor call needs the others and it has to be destroyed before them.
struct World {
    // The environment variable is set before the first path is asked for, and the manager is
    // attached and has its connection before the sessions start.
    World()
    {
        ::setenv("CORVILO_ROOT", root.path().toLocal8Bit().constData(), 1);
        corvilo::paths::makeDirectory(corvilo::paths::daemonDataDir(), 0755);
        manager = std::make_unique<QXCommandManager>(clock, sessions, core, reporter);
        sessions.attach(*manager);
        auto c = std::make_shared<QXNetConnection>();
        c->serviceId = QStringLiteral("S1");
        c->deviceName = QStringLiteral("ttyUSB0");
        // The peer of the socket pair is this same process, so the connection belongs to the user
        // who sends the requests.
        c->userId = ::getuid();
        c->timeLimit = 1e12;
        manager->addConnection(c);
        sessions.start();
        clock.advance(corvilo::Millis(30000));  // a few checks and stored rows
    }
    QTemporaryDir root;
    corvilo::FakeClock clock;
    OneInterface source{clock};
    QXNoNetCore core;
    QXNoCrashReporter reporter;
    QXSessionsManager sessions{clock, source};
    std::unique_ptr<QXCommandManager> manager;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QCoreApplication* app = [] {
        static int argc = 1;
        static char name[] = "qxnetmgrd_statistics_fuzz";
        static char* argv[] = {name, nullptr};
        return new QCoreApplication(argc, argv);
    }();
    (void)app;
    // Built once and kept for the whole run, as setting up the store for each input would be slow;
    // rows stored earlier stay in place.
    static World* world = new World();
    if (size > qxnetmgr_command::kQXNetMaxPayloadLength)
        return 0;

    // The input is the payload of a statistics request that asks for an answer.
    QByteArray message(20, '\0');
    auto* h = reinterpret_cast<uint8_t*>(message.data());
    qxnetmgr_command::writeLE16(h, 1);
    qxnetmgr_command::writeLE16(h + 2, qxnetmgr_command::QXNetMsgStatistics);
    // The payload length stands at offset 16, and header bytes not written here stay zero. An
    // input of 100 bytes gives a message of 120.
    qxnetmgr_command::writeLE32(h + 16, static_cast<uint32_t>(size));
    message.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return 0;
    int buffer = 1 << 20;
    ::setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    ::setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // Sent in one piece before the manager reads; a short or failed send skips the input, since a
    // cut message would get no answer.
    if (::send(sv[0], message.constData(), static_cast<size_t>(message.size()), MSG_NOSIGNAL) != message.size()) {
        ::close(sv[0]);
        ::close(sv[1]);
        return 0;
    }
    ::shutdown(sv[0], SHUT_WR);
    ::fcntl(sv[1], F_SETFL, ::fcntl(sv[1], F_GETFL) | O_NONBLOCK);
    // The manager owns sv[1] from here on and closes it when the client is dropped, so it is not
    // closed below.
    world->manager->newClient(sv[1]);
    for (int i = 0; i < 100000 && world->manager->clientCount() > 0; ++i)
        QCoreApplication::processEvents();
    uint8_t reply[20 + 20 + 656];
    ::fcntl(sv[0], F_SETFL, ::fcntl(sv[0], F_GETFL) | O_NONBLOCK);
    // The client is gone by now, so its answer is waiting in full: 20 bytes for a status or 20 +
    // 20 + 656 = 696 for a record. No answer reads as 0 or -1 and aborts below.
    const ssize_t got = ::read(sv[0], reply, sizeof reply);
    ::close(sv[0]);
    // Every statistics request is answered: a status, or one full record.
    if (got != 20 && got != static_cast<ssize_t>(sizeof reply))
        std::abort();
    return 0;
}
