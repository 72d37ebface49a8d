// Hooks: the do-nothing hook for unconfigured points, the errors of a bad table, and the TR310
// hook on a real profile store.
#include "core/QXCVLException.h"
#include "QXCVLHalvikTR310TuneConnProfile.h"
#include "QXCVLHooksFactory.h"

#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace cvl;

namespace {

// Returns the text of a QXException thrown by the call, or an empty string if it returns normally,
// so a missing throw shows up as a mismatch with the expected message. Other exception types pass
// through and fail the test.
std::string thrownText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const corvilo::QXException& e) {
        return e.text();
    }
    return {};
}

}  // namespace

TEST(AppHooks, TableRules)
{
    QXCVLHooksFactory& factory = QXCVLHooksFactory::getInstance();
    // The factory is shared, so this table stays in place until the next installHooks(). The bad
    // entries must not throw here; their errors are expected from hookByName().
    factory.installHooks({
        {"Tune", QVariantMap{{"ClassName", "QXCVLHalvikTR310TuneConnProfile"}}},
        {"Nothing", QVariantMap{{"ClassName", "QXCVLAbstractHook"}, {"InitWithParams", QVariantMap{{"a", 1}}}}},
        {"NoClass", QVariantMap{{"InitWithParams", 1}}},
        {"Unknown", QVariantMap{{"ClassName", "QXCVLNoSuchHook"}}},
    });
    // An unconfigured point (missing or empty key) runs the do-nothing hook.
    auto none = factory.hookByName(QString());
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->exec(QVariant()).isValid());

    auto nothing = factory.hookByName(QStringLiteral("Nothing"));
    // Must be an ASSERT: the static_cast on the next line is valid only if this check holds.
    ASSERT_NE(dynamic_cast<QXCVLAbstractHook*>(nothing.get()), nullptr);
    EXPECT_EQ(static_cast<QXCVLAbstractHook*>(nothing.get())->params().toMap().value("a"), 1);
    EXPECT_NE(dynamic_cast<QXCVLHalvikTR310TuneConnProfile*>(factory.hookByName(QStringLiteral("Tune")).get()), nullptr);

    // A non-empty key that is not in the table is an error, unlike the empty key above.
    EXPECT_EQ(thrownText([&] { factory.hookByName(QStringLiteral("Absent")); }), "Corrupted hook info.");
    EXPECT_EQ(thrownText([&] { factory.hookByName(QStringLiteral("NoClass")); }),
              "Corrupted hook info. Invalid hook class name.");
    EXPECT_EQ(thrownText([&] { factory.hookByName(QStringLiteral("Unknown")); }),
              "Error create hook with class 'QXCVLNoSuchHook'. No class by that name is currently loaded.");

    // Without a table every configured name is corrupted; unconfigured points keep working.
    factory.installHooks({});
    // "Tune" resolved earlier, so this also shows that installing a table replaces the old entries
    // instead of merging with them.
    EXPECT_EQ(thrownText([&] { factory.hookByName(QStringLiteral("Tune")); }), "Corrupted hook info.");
    EXPECT_NE(factory.hookByName(QString()), nullptr);
}

TEST(AppHooks, TR310HookChangesOnlyTheMtu)
{
    QTemporaryDir tmp;
    qputenv("CORVILO_ROOT", QFile::encodeName(tmp.path()));
    qputenv("XDG_DATA_HOME", "/data");
    using qxnetworker::QXCVLProfilesManager;
    QXCVLProfilesManager* manager = QXCVLProfilesManager::getInstance();
    // Leaves out the MTU, the one value the hook should change. A profile field not listed here is
    // not compared.
    auto fields = [](const qxnetworker::QXCVLProfile& p) {
        return QStringList{p.getNetwork(), p.getDialNumber(), p.getDeviceName(), p.getPinNumber(),
                           p.getDNSAddrs().join(QLatin1Char(',')), QString::number(p.getDeviceId())};
    };
    QStringList before;
    {
        qxnetworker::QXCVLProfileHolder p(manager->open(QStringLiteral("Card")));
        // Starts away from the expected 1498, so the final check cannot pass on an untouched
        // profile.
        p->setMTU(1500);
        p->setNetwork(QStringLiteral("Operator"));
        p->setDialNumber(QStringLiteral("*99#"));
        p->setDeviceName(QStringLiteral("ttyUSB0"));
        p->setPinNumber(QStringLiteral("0123"));
        p->setDNSAddrs({QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2")});
        p->setDeviceId(5106);
        // The hook gets no profile name, and open() below has none either; both depend on this
        // default.
        manager->setDefault(p.get());
        before = fields(*p);
    }
    QXCVLHalvikTR310TuneConnProfile hook;
    EXPECT_FALSE(hook.exec(QVariant()).isValid());
    {
        qxnetworker::QXCVLProfileHolder p(manager->open());
        EXPECT_EQ(p->getMTU(), 1498u);
        EXPECT_EQ(fields(*p), before);
    }
    // Both holders have gone out of scope by now, and the environment stays set until the manager
    // is released.
    QXCVLProfilesManager::release(manager);
    qunsetenv("CORVILO_ROOT");
    qunsetenv("XDG_DATA_HOME");
}
