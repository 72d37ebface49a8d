// The signal-info plug-in loaded as the application loads it: its identity, the statuses it sends
// its host for each network-information update, what its view shows, and the mailbox icon.
#include "QXControls/QXLevelIndicator.h"
#include "QXNetWorker/QXCVLAbstractPlugin.h"
#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"
#include "QXNetWorker/QXCVLRepository.h"

#include "corvilo/QXNotificationCenter.h"
#include "corvilo/clock.h"

#include <testsupport/pump.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPluginLoader>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <thread>
#include <vector>

using qxnetworker::QXCVLProfilesManager;

namespace {

const QString kSim = QStringLiteral("001010123456789");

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
        ASSERT_TRUE(tmp.isValid());
        qputenv("CORVILO_ROOT", QFile::encodeName(tmp.path()));
        qputenv("XDG_DATA_HOME", "/data");
        qputenv("XDG_CONFIG_HOME", "/config");
        const QString share = tmp.path() + QStringLiteral("/share");
        qputenv("CORVILO_SHARE_DIR", QFile::encodeName(share));
        qunsetenv(QXCVLProfilesManager::kStoreKeyEnvironment);
        QDir().mkpath(share + QStringLiteral("/images"));
        QFile::copy(QStringLiteral(ROAMING_IMAGE), share + QStringLiteral("/images/roaming.png"));
        makeDefaultProfile(QStringLiteral("UMTS"));
        storeOperators(QStringLiteral("00101"), QStringLiteral("00101"));
        plugin = loadPlugin();
        ASSERT_NE(plugin, nullptr);
        plugin->setDelegate(&host);
        QMetaObject::invokeMethod(plugin, "setClock", Q_ARG(quintptr, reinterpret_cast<quintptr>(&clock)));
    }
    void TearDown() override
    {
        if (plugin) {
            post(QStringLiteral("MailBoxState"), {{"state", ""}});  // stops a flashing icon
            QMetaObject::invokeMethod(plugin, "setClock", Q_ARG(quintptr, quintptr(0)));
            plugin->setDelegate(nullptr);
        }
        QXCVLProfilesManager::release(QXCVLProfilesManager::getInstance());
    }

    static void makeDefaultProfile(const QString& protocol)
    {
        QXCVLProfilesManager* profiles = QXCVLProfilesManager::getInstance();
        qxnetworker::QXCVLProfileHolder p(profiles->open(QStringLiteral("Home")));
        p->setDeviceName(QStringLiteral("ttyUSB0"));
        p->setProtocol(protocol);
        profiles->setDefault(p.get());
    }

    static void storeOperators(const QString& home, const QString& current)
    {
        const auto repository = qxnetworker::QXCVLUserRepository::sharedUserRepository();
        ASSERT_TRUE(repository->beginSession());
        repository->setValue(home, QStringLiteral("/Application Info/GSM Network Info/HomeOperatorID"));
        repository->setValue(current, QStringLiteral("/Application Info/GSM Network Info/OperatorID"));
        repository->endSession();
    }

    static void post(const QString& name, const QVariantMap& info)
    {
        QXNotificationCenter::defaultCenter().post(name, nullptr, info);
        QCoreApplication::processEvents();
    }

    // Posts a network-information update and waits for its end (status 4) when one is expected.
    void update(const QVariantMap& info, bool expectEnd = true)
    {
        host = Host();
        post(QStringLiteral("NetworkInfoUpdatedNotification"), info);
        if (expectEnd)
            testsupport::pumpUntil([&] { return !host.did.empty() && host.did.back() == 4; }, 5000);
        QCoreApplication::processEvents();
    }

    template <typename T>
    T* field(const char* name)
    {
        T* w = plugin->getMainView()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString text(const char* name) { return field<QLabel>(name)->text(); }
    unsigned bars() { return field<QXLevelIndicator>("signalProgress")->getValue(); }
    bool roamingShown() { return !field<QLabel>("networkImage")->pixmap().isNull(); }
    bool mailShown()
    {
        QLabel* mail = field<QLabel>("mailImage");
        return !mail->isHidden() && !mail->pixmap().isNull();
    }

    QTemporaryDir tmp;
    corvilo::FakeClock clock;
    qxnetworker::QXCVLAbstractPlugin* plugin = nullptr;
    Host host;
};

QVariantMap registered(QVariantMap extra = {})
{
    QVariantMap info{{"SimNumber", kSim}, {"NetworkStatus", 1}, {"OperatorID", "00101"},
                     {"OperatorShortName", "Tele Nord Mobil"}, {"BeareType", 2}, {"SignalStrength", 60}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
        if (it.value().isValid())
            info.insert(it.key(), it.value());
        else
            info.remove(it.key());
    }
    return info;
}

}  // namespace

TEST_F(SignalInfoPlugin, IdentityAndService)
{
    EXPECT_STREQ(plugin->metaObject()->className(), "QXCVLSignalInfoPlugin");
    EXPECT_EQ(plugin->getUUID(), QUuid(QStringLiteral("F8094CEC-DC0D-4DD1-8CDE-FCB593EF5C54")));
    EXPECT_EQ(plugin->getServices(), QList<std::uint32_t>{3});
    EXPECT_EQ(plugin->getPluginVersion(), 0x2000u);
    ASSERT_NE(plugin->getMainView(), nullptr);
    EXPECT_GT(plugin->getMainView()->width(), 0);
    auto* level = field<QXLevelIndicator>("signalProgress");
    EXPECT_EQ(level->getMaxValue(), 5u);
    EXPECT_EQ(level->getStyle(), int(QXLevelIndicator::StyleRating));
    EXPECT_EQ(level->getScaleType(), int(QXLevelIndicator::ScaleStretch));
}

TEST_F(SignalInfoPlugin, StatusesPerUpdate)
{
    struct Row {
        const char* name;
        QVariantMap info;
        std::vector<std::uint32_t> expected;
    };
    const std::vector<Row> rows = {
        {"home with operator", {{"SimNumber", kSim}, {"NetworkStatus", 1}, {"OperatorID", "00101"}}, {3, 4}},
        {"roaming with operator", {{"SimNumber", kSim}, {"NetworkStatus", 5}, {"OperatorID", "00201"}}, {3, 4}},
        {"home without operator", {{"SimNumber", kSim}, {"NetworkStatus", 1}, {"OperatorID", ""}}, {4}},
        {"not registered", {{"SimNumber", kSim}, {"NetworkStatus", 2}, {"OperatorID", "00101"}}, {4}},
        {"no status", {{"SimNumber", kSim}, {"OperatorID", "00101"}}, {4}},
        {"no SIM number", {{"NetworkStatus", 1}, {"OperatorID", "00101"}}, {}},
        {"empty SIM number", {{"SimNumber", ""}, {"NetworkStatus", 1}, {"OperatorID", "00101"}}, {}},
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

TEST_F(SignalInfoPlugin, OperatorNameTechnologyAndBars)
{
    struct Row {
        const char* name;
        QVariantMap extra;
        QString provider, protocol;
        unsigned bars;
    };
    const QVariant drop;
    const std::vector<Row> rows = {
        {"three words lose the first", {}, "Nord Mobil", "3G", 3},
        {"one word stays whole", {{"OperatorShortName", "Nordtel"}}, "Nordtel", "3G", 3},
        {"no operator name", {{"OperatorShortName", drop}}, "", "3G", 3},
        {"EDGE cell", {{"BeareType", 0}, {"Opt2GCellType", 1}}, "Nord Mobil", "EDGE", 3},
        {"2G", {{"BeareType", 0}}, "Nord Mobil", "2G", 3},
        {"HSDPA on a profile without HSPA", {{"OptHSDPAProgr", 1}}, "Nord Mobil", "HSDPA", 3},
        {"other bearer", {{"BeareType", 7}}, "Nord Mobil", "no info", 3},
        {"no bearer", {{"BeareType", drop}}, "Nord Mobil", "no info", 3},
        {"19 %", {{"SignalStrength", 19}}, "Nord Mobil", "3G", 0},
        {"20 %", {{"SignalStrength", 20}}, "Nord Mobil", "3G", 1},
        {"99 %", {{"SignalStrength", 99}}, "Nord Mobil", "3G", 4},
        {"100 %", {{"SignalStrength", 100}}, "Nord Mobil", "3G", 5},
        {"below 0", {{"SignalStrength", -30}}, "Nord Mobil", "3G", 0},
        {"above 100", {{"SignalStrength", 250}}, "Nord Mobil", "3G", 5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        update(registered(r.extra));
        EXPECT_EQ(host.did, (std::vector<std::uint32_t>{3, 4}));
        EXPECT_EQ(text("providerTextField"), r.provider);
        EXPECT_EQ(field<QLabel>("providerTextField")->toolTip(),
                  registered(r.extra).value(QStringLiteral("OperatorShortName")).toString());
        EXPECT_EQ(text("protocolTextField"), r.protocol);
        EXPECT_EQ(field<QLabel>("protocolTextField")->toolTip(), r.protocol);
        EXPECT_EQ(bars(), r.bars);
        EXPECT_EQ(field<QXLevelIndicator>("signalProgress")->toolTip(),
                  QStringLiteral("Provider: %1\nProtocol: %2").arg(r.provider, r.protocol));
        EXPECT_TRUE(field<QLabel>("deviceImage")->isHidden());
    }
    // The provider field sits 1.5 of its heights above the content box's bottom.
    QLabel* provider = field<QLabel>("providerTextField");
    EXPECT_EQ(provider->x(), 0);
    EXPECT_EQ(provider->y(), int(field<QWidget>("contentBox")->height() - 1.5 * provider->height()));

    makeDefaultProfile(QStringLiteral("HSPA+"));
    update(registered({{"OptHSDPAProgr", 1}}));
    EXPECT_EQ(text("protocolTextField"), QStringLiteral("HSPA"));
    QWidget* view = plugin->getMainView();
    const QString dir = QStringLiteral(CORVILO_TEST_ARTIFACTS);
    QDir().mkpath(dir);
    EXPECT_TRUE(view->grab().save(dir + QStringLiteral("/cvlsignalinfo-registered.png")));
}

TEST_F(SignalInfoPlugin, AHostThatDeletesTheViewGetsAFreshOneOnTheNextUpdate)
{
    {
        // A host shows the main view in its own window and deletes it with that window.
        QWidget hostWindow;
        plugin->getMainView()->setParent(&hostWindow);
    }
    update(registered());
    EXPECT_EQ(host.did, (std::vector<std::uint32_t>{3, 4}));
    EXPECT_EQ(text("providerTextField"), QStringLiteral("Nord Mobil"));
    EXPECT_EQ(text("protocolTextField"), QStringLiteral("3G"));
    EXPECT_EQ(bars(), 3u);
}

TEST_F(SignalInfoPlugin, NoOperatorClearsTheViewAndStatusZeroToo)
{
    update(registered());
    ASSERT_EQ(bars(), 3u);
    update(registered({{"OperatorID", ""}}));
    EXPECT_EQ(host.did, std::vector<std::uint32_t>{4});
    EXPECT_EQ(text("providerTextField"), QString());
    EXPECT_EQ(text("protocolTextField"), QString());
    EXPECT_EQ(bars(), 0u);

    update(registered());
    host = Host();
    update({{"NetworkStatus", 1}}, false);  // no SIM number: nothing changes, nothing sent
    EXPECT_TRUE(host.did.empty());
    EXPECT_EQ(bars(), 3u);
    plugin->statusWillChange(1, nullptr);
    plugin->statusDidChange(1, nullptr);
    EXPECT_EQ(bars(), 3u);
    plugin->statusDidChange(0, nullptr);
    EXPECT_EQ(text("providerTextField"), QString());
    EXPECT_EQ(bars(), 0u);
}

TEST_F(SignalInfoPlugin, RoamingIconOnlyAbroad)
{
    struct Row {
        const char* name;
        int status;
        QString home, current;
        bool shown;
    };
    const std::vector<Row> rows = {
        {"roaming at home's country", 5, "00101", "00102", false},
        {"roaming abroad", 5, "00101", "00201", true},
        {"registered at home, other country stored", 1, "00101", "00201", false},
        {"home operator too short", 5, "0", "00201", false},
        {"no stored operators", 5, "", "", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        storeOperators(r.home, r.current);
        update(registered({{"NetworkStatus", r.status}, {"OperatorID", r.current.isEmpty() ? "00101" : r.current}}));
        EXPECT_EQ(host.did, (std::vector<std::uint32_t>{3, 4}));
        EXPECT_EQ(roamingShown(), r.shown);
    }
}

TEST_F(SignalInfoPlugin, FullMailboxFlashesUntilTheNextState)
{
    plugin->getMainView();
    post(QStringLiteral("MailBoxState"), {{"state", "full"}});
    testsupport::pumpUntil([&] { return mailShown(); }, 2000);
    EXPECT_TRUE(mailShown());
    EXPECT_EQ(clock.activeTimers(), 1);
    const std::vector<bool> phases = {false, true, false, true};
    for (bool shown : phases) {
        clock.advance(corvilo::Millis(750));
        EXPECT_EQ(mailShown(), shown);
    }
    post(QStringLiteral("MailBoxState"), {{"state", "new"}});
    testsupport::pumpUntil([&] { return mailShown(); }, 2000);
    EXPECT_EQ(clock.activeTimers(), 0);
    clock.advance(corvilo::Millis(3000));
    EXPECT_TRUE(mailShown());
    const QImage unread = field<QLabel>("mailImage")->pixmap().toImage();

    post(QStringLiteral("MailBoxState"), {{"state", "full"}});
    testsupport::pumpUntil([&] { return field<QLabel>("mailImage")->pixmap().toImage() != unread; }, 2000);
    EXPECT_TRUE(mailShown());
    post(QStringLiteral("MailBoxState"), {{"state", ""}});
    testsupport::pumpUntil([&] { return !mailShown(); }, 2000);
    EXPECT_FALSE(mailShown());
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST_F(SignalInfoPlugin, WithoutADefaultProfileTheViewShowsButNoStatusIsSent)
{
    QXCVLProfilesManager::release(QXCVLProfilesManager::getInstance());
    QTemporaryDir empty;
    qputenv("CORVILO_ROOT", QFile::encodeName(empty.path()));
    update(registered({{"OptHSDPAProgr", 1}}), false);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return text("providerTextField") == QStringLiteral("Nord Mobil"); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(text("protocolTextField"), QStringLiteral("HSDPA"));
    EXPECT_EQ(bars(), 3u);
    EXPECT_TRUE(host.did.empty());
}
