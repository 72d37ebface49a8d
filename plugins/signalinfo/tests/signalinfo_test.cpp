// The signal-info plug-in loaded as the application loads it: its identity and service, and the
// statuses it sends its host for each network-information update.
#include "QXNetWorker/QXCVLAbstractPlugin.h"

#include "corvilo/QXNotificationCenter.h"

#include <testsupport/pump.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPluginLoader>
#include <QThread>
#include <QWidget>

#include <thread>
#include <vector>

namespace {

struct Host : QXCVLCommProtocol {
    std::vector<std::uint32_t> did;
    std::vector<QObject*> senders;
    std::vector<bool> onMainThread;
    void statusWillChange(std::uint32_t, QObject*) override {}
    void statusDidChange(std::uint32_t type, QObject* sender) override
    {
        did.push_back(type);
        senders.push_back(sender);
        onMainThread.push_back(QThread::currentThread() == qApp->thread());
    }
};

qxnetworker::QXCVLAbstractPlugin* loadPlugin()
{
    static QPluginLoader loader(QStringLiteral(SIGNALINFO_PLUGIN_PATH));
    return qobject_cast<qxnetworker::QXCVLAbstractPlugin*>(loader.instance());
}

class SignalInfoPlugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        plugin = loadPlugin();
        ASSERT_NE(plugin, nullptr);
        plugin->setDelegate(&host);
    }
    void TearDown() override
    {
        if (plugin)
            plugin->setDelegate(nullptr);
    }
    qxnetworker::QXCVLAbstractPlugin* plugin = nullptr;
    Host host;
};

}  // namespace

TEST_F(SignalInfoPlugin, IdentityAndService)
{
    EXPECT_STREQ(plugin->metaObject()->className(), "QXCVLSignalInfoPlugin");
    EXPECT_EQ(plugin->getUUID(), QUuid(QStringLiteral("F8094CEC-DC0D-4DD1-8CDE-FCB593EF5C54")));
    EXPECT_EQ(plugin->getServices(), QList<std::uint32_t>{3});
    ASSERT_NE(plugin->getMainView(), nullptr);
    EXPECT_GT(plugin->getMainView()->width(), 0);
}

TEST_F(SignalInfoPlugin, StatusesPerUpdate)
{
    struct Row {
        const char* name;
        QVariantMap info;
        std::vector<std::uint32_t> expected;
    };
    const QString sim = QStringLiteral("001010123456789");
    const std::vector<Row> rows = {
        {"home with operator", {{"SimNumber", sim}, {"NetworkStatus", 1}, {"OperatorID", "00101"}}, {3, 4}},
        {"roaming with operator", {{"SimNumber", sim}, {"NetworkStatus", 5}, {"OperatorID", "00201"}}, {3, 4}},
        {"home without operator", {{"SimNumber", sim}, {"NetworkStatus", 1}, {"OperatorID", ""}}, {4}},
        {"not registered", {{"SimNumber", sim}, {"NetworkStatus", 2}, {"OperatorID", "00101"}}, {4}},
        {"no status", {{"SimNumber", sim}, {"OperatorID", "00101"}}, {4}},
        {"no SIM number", {{"NetworkStatus", 1}, {"OperatorID", "00101"}}, {}},
        {"empty (a failed read)", {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host = Host();
        QXNotificationCenter::defaultCenter().post(QStringLiteral("NetworkInfoUpdatedNotification"), nullptr, row.info);
        EXPECT_TRUE(host.did.empty());  // asynchronous, on the main thread
        QCoreApplication::processEvents();
        testsupport::pumpUntil([&] { return host.did.size() >= row.expected.size(); }, 2000);
        QCoreApplication::processEvents();
        EXPECT_EQ(host.did, row.expected);
        for (QObject* s : host.senders)
            EXPECT_EQ(s, plugin);
    }
}

TEST_F(SignalInfoPlugin, UpdateFromAnotherThreadReachesTheHostOnTheMainThread)
{
    std::thread poster([] {
        QXNotificationCenter::defaultCenter().post(
            QStringLiteral("NetworkInfoUpdatedNotification"), nullptr,
            {{"SimNumber", "001010123456789"}, {"NetworkStatus", 1}, {"OperatorID", "00101"}});
    });
    poster.join();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return host.did.size() == 2; }, 5000));
    EXPECT_EQ(host.onMainThread, (std::vector<bool>{true, true}));
}
