// The sessions manager with a command server, fake interfaces and a fake clock.
#pragma once

#include "QXCommandManager.h"
#include "QXIfSession.h"
#include "QXNetClient.h"
#include "QXNetCommandsSrv.h"
#include "QXNetConnection.h"
#include "QXNetSessionMgrEnv.h"
#include "QXSessionsManager.h"
#include "sessions_fixture.h"

#include <testsupport/application.h>

#include <QCoreApplication>

namespace qxtest {

using namespace qxnetmgr;
using corvilo::Millis;

constexpr int kNoLink = 0xFFFE;  // ARPHRD_NONE: a tunnel, neither PPP nor Ethernet

// Joins a real sessions manager and a real command manager to fake surroundings. SetUp() does not
// start the sessions: a test first adds its interfaces and connections, then calls
// sessions.start() and moves time with advance().
class SessionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The command server's socket notifiers need an application object.
        testsupport::ensureCoreApplication("qxnetmgrd_sessions_tests");
        // The command manager takes the sessions manager in its constructor, so the link back can
        // only be made here, once both exist.
        sessions.attach(manager);
        sessions.setEnv(&env);
        manager.setEnv(&env);
        source.console = corvilo::sysconfig::ConsoleUser{"alice", 1000, 1000};
        // The command server's stop request, as the connections area will serve it.
        manager.setHandler(QXNetMsgStopConnection, [this](QXNetClient& c) {
            QXNetReadParamsCommandSrv p;
            p.addParam(c);
            p.exec();
            // A request without a service ID is recorded as an empty string, so stops and
            // stopTimes grow together and the same index in both means the same request.
            stops.push_back(p.getServiceId().value_or(QString()));
            stopTimes.push_back(clock.absoluteNow());
            c.reply = std::make_unique<QXNetReturnStatusCommandSrv>(c.descriptor, QXNetMsgReturnStatus, 0, 0);
        });
    }
    void TearDown() override
    {
        sessions.stop();
        // The link source is global to the process; clearing it keeps one test's fake links out of
        // the next.
        corvilo::sysconfig::setPppLinkSource(nullptr);
    }

    void addTunnel(const QString& serviceId, const char* name, unsigned index)
    {
        source.list->interfaces.push_back(liveInterface(name, index, kNoLink));
        source.services[serviceId] = {QString::fromLatin1(name), QString()};
    }
    // The connection is shared with the manager, so a test can go on filling in its fields through
    // the returned pointer.
    std::shared_ptr<QXNetConnection> addConnection(const QString& serviceId, uid_t uid)
    {
        auto c = std::make_shared<QXNetConnection>();
        c->serviceId = serviceId;
        c->userId = uid;
        manager.addConnection(c);
        return c;
    }
    // Whole milliseconds only: 0.25 becomes 250, and anything below 0.001 is cut to 0.
    void advance(double seconds) { clock.advance(Millis(static_cast<int64_t>(seconds * 1000))); }
    std::string console() const { return userStore("alice", 1000); }

    // Declared first, so the temporary root is in place before the other members are built and is
    // removed after they are gone. The clock likewise comes before the members that hold a
    // reference to it.
    TempRoot root;
    corvilo::FakeClock clock{QDateTime(QDate(2026, 3, 10), QTime(12, 0, 3), Qt::UTC)};
    FakeIfSource source{clock};
    QXNoNetCore core;
    QXNoCrashReporter crash;
    QXSessionsManager sessions{clock, source};
    QXCommandManager manager{clock, sessions, core, crash};
    QXNetSessionMgrEnv env;
    std::vector<QString> stops;
    std::vector<double> stopTimes;
};

}  // namespace qxtest
