// A temporary CORVILO_ROOT with a fresh live store and a recorded resolver for each test.
#pragma once

#include "QXNetCore/QXNetPrefs.h"
#include "QXNetCore/QXSystemConfiguration.h"

#include "corvilo/sysconfig/livestore.h"
#include "corvilo/sysconfig/preferences.h"
#include "corvilo/sysconfig/resolver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

// The root directory is new for each test, but the singleton and its live store are shared by the
// whole process. SetUp therefore resets what an earlier test may have left, and TearDown checks
// that the session depth and the lock are back at rest. sc is null until SetUp has run.
class NetCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ::setenv("CORVILO_ROOT", m_root.path().toLocal8Bit().constData(), 1);
        // The root is set first, so a singleton created by this very call already finds the
        // temporary directory.
        sc = QXSystemConfiguration::getInstance();
        // The handler goes before the store is cleared, so the changes made by the reset reach
        // nobody.
        sc->setNetEventsHandler(nullptr);
        sc->liveStore().clear();
        resolver = std::make_shared<corvilo::sysconfig::RecordedResolver>();
        sc->liveStore().setResolver(resolver);
        ASSERT_TRUE(sc->reloadSetup());
        // Delivers the changes made by the reset while no handler is set, so a test's first
        // dispatch reports only its own writes.
        sc->dispatchPendingChanges();
    }
    void TearDown() override
    {
        // Released while CORVILO_ROOT still names this test's directory, so the next test starts
        // with a new instance.
        QXNetPrefs::releaseInstance();
        sc->setNetEventsHandler(nullptr);
        EXPECT_EQ(sc->getOpenDepth(), 0);
        EXPECT_TRUE(lockIsFree());
        ::unsetenv("CORVILO_ROOT");
    }

    QString root() const { return m_root.path(); }

    // Another session could take the preferences lock right now.
    static bool lockIsFree()
    {
        // A separate object stands for the other session. The try must return at once, since the
        // holder may be this same thread and waiting would never end. A lock that was gained goes
        // away with p.
        corvilo::sysconfig::Preferences p;
        return p.lock(false);
    }
    static QVariantMap committed()
    {
        // Can be called while a session is open, as it does not need the lock; if nothing can be
        // read, the result is an empty map.
        auto c = corvilo::sysconfig::Preferences::readCommitted();
        return c ? *c : QVariantMap();
    }
    static QVariantMap storedService(const QString& id)
    {
        return committed().value("NetworkServices").toMap().value(id).toMap();
    }
    static QStringList committedOrder()
    {
        return committed().value("Sets").toMap().value("0").toMap().value("Network").toMap().value("Global").toMap()
            .value("IPv4").toMap().value("ServiceOrder").toStringList();
    }
    // /dev/<name> under the root: a link to a character device, as the modem simulator makes.
    void makeSerialDevice(const QString& name)
    {
        ASSERT_TRUE(QDir().mkpath(root() + "/dev"));
        ASSERT_TRUE(QFile::link("/dev/null", root() + "/dev/" + name));
    }
    // Writes preferences with the given services linked into the current set in that order.
    static void writeServices(const QList<QPair<QString, QVariantMap>>& services)
    {
        // Takes the lock itself, so no session may be open. A failed ASSERT here leaves only this
        // helper, not the calling test.
        corvilo::sysconfig::Preferences p;
        ASSERT_TRUE(p.lock());
        QVariantList order;
        for (const auto& [id, dict] : services) {
            ASSERT_TRUE(p.setValue("/NetworkServices/" + id, dict));
            ASSERT_TRUE(p.setLink("/Sets/0/Network/Service/" + id, "/NetworkServices/" + id));
            order.append(id);
        }
        ASSERT_TRUE(p.setValue("/Sets/0/Network/Global/IPv4", QVariantMap{{"ServiceOrder", order}}));
        ASSERT_TRUE(p.commit());
        // The commit changes only the file; this step carries the result into the live store,
        // where the service order is read from the Setup: keys.
        ASSERT_TRUE(p.apply(corvilo::sysconfig::LiveStore::instance()));
    }
    static QVariantMap modemService(const QString& device, bool inactive = false)
    {
        // There is no Modem section, and tests rely on that to show a write into a missing section
        // failing.
        QVariantMap d{{"UserDefinedName", "Stored modem"},
                      {"Interface", QVariantMap{{"DeviceName", device}, {"Type", "PPP"}, {"SubType", "PPPSerial"}}},
                      {"PPP", QVariantMap{{"CommRemoteAddress", "*99#"}}},
                      {"IPv4", QVariantMap{{"ConfigMethod", "PPP"}}},
                      {"DNS", QVariantMap()}};
        if (inactive)
            d.insert("__INACTIVE__", 1);
        return d;
    }

    QXSystemConfiguration* sc = nullptr;
    // Shared with the live store, so a test can change the recorded answers after SetUp.
    std::shared_ptr<corvilo::sysconfig::RecordedResolver> resolver;

private:
    QTemporaryDir m_root;
};
