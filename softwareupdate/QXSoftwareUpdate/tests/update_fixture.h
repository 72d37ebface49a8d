// Shared set-up: a private root with the application's information and repository files, the
// test's own HTTP server, a recording update framework and captured log lines.
#pragma once

#include "QXSoftwareUpdate/QXSoftwareUpdater.h"

#include <corvilo/clock.h>
#include <corvilo/plist.h>
#include <testsupport/http_server.h>
#include <testsupport/pump.h>

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Stands in for the real framework and writes down each request as one string, so a test can
// compare a whole sequence of calls. Both start methods call the controller back at once, which
// means the updater's own work begins inside the start call.
struct FakeFramework : QXUpdateFramework {
    void resetToDefaults() override { calls << "reset"; }
    void setUpdateController(UpdateController* c) override { controller = c; }
    void startManualCheckForUpdates() override
    {
        // Recorded before the controller runs, because the controller may itself add "abandon"
        // before it returns.
        calls << "manual";
        if (controller)
            controller->checkForUpdatesTriggered();
    }
    void startAutomaticCheckForUpdates() override
    {
        calls << "automatic";
        if (controller)
            controller->checkForUpdatesTriggered();
    }
    bool updateInProgress() const override { return inProgress; }
    void abandonUpdateWithSWUploadFailedError() override { calls << "abandon"; }
    void continueCheckForUpdatesWithURL(const QUrl& url, int type, bool restart, const QString& folder,
                                        const QString& name) override
    {
        calls << QStringLiteral("continue %1 %2 %3 [%4] %5")
                     .arg(url.toString())
                     .arg(type)
                     .arg(restart ? "restart" : "no-restart", folder, name);
    }
    // Matches whole strings, so it suits "manual" or "abandon"; a "continue" entry carries its
    // arguments and needs a filter instead.
    int count(const QString& call) const { return static_cast<int>(calls.count(call)); }

    UpdateController* controller = nullptr;
    QStringList calls;
    bool inProgress = false;
};

// Both maps start as nullopt, which is how a device that reports nothing looks; a test fills in
// what it needs.
struct FakeDeviceManager : QXUpdateDeviceManager {
    std::optional<QVariantMap> getDeviceInfo() const override { return deviceInfo; }
    std::optional<QVariantMap> getNetInfo() const override { return netInfo; }
    std::optional<QVariantMap> deviceInfo, netInfo;
};

class UpdateFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        // The paths must be in the environment before the information and repository files are
        // written and before the updater looks anything up.
        qputenv("CORVILO_ROOT", m_root.path().toLocal8Bit());
        qputenv("CORVILO_SHARE_DIR", shareDir().toLocal8Bit());
        ASSERT_TRUE(QDir().mkpath(shareDir()));
        ASSERT_TRUE(m_server.listen());
        // Needs the server to be listening already, since its address goes into the file.
        writeInfo(m_server.hostAndPort(), QStringLiteral("/details"));
        writeRepository({});
        SDUploadAction::setLogSink([this](const QString& line, int) { m_log << line; });
        QXSoftwareUpdater::setSharedFramework(&m_framework, &m_application, &m_clock, &m_center);
    }
    void TearDown() override
    {
        // The updater goes first, while the framework, clock and notification centre it was given
        // still exist. The log sink is replaced because it captures this fixture.
        QXSoftwareUpdater::resetInstance();
        QXSoftwareUpdater::setSharedFramework(nullptr);
        SDUploadAction::setLogSink([](const QString&, int) {});
        qunsetenv("CORVILO_ROOT");
        qunsetenv("CORVILO_SHARE_DIR");
    }

    QString shareDir() const { return m_root.path() + QStringLiteral("/share"); }
    // Replaces the whole file. A null host or path leaves its key out, while an empty non-null
    // string would be written as an empty value. A failed ASSERT here ends the helper, not the
    // calling test.
    void writeInfo(const QString& host, const QString& path)
    {
        QVariantMap info{{"CFBundleName", "Corvilo"}, {"CFBundleShortVersionString", "1.2"},
                         {"CFBundleVersion", "1.2.3"}};
        if (!host.isNull())
            info.insert("QXUpdateScriptHost", host);
        if (!path.isNull())
            info.insert("QXUpdateScriptPath", path);
        ASSERT_TRUE(corvilo::plist::writeFile(shareDir() + QStringLiteral("/Info.plist"), info));
    }
    void writeRepository(const QVariantMap& values)
    {
        ASSERT_TRUE(corvilo::plist::writeFile(shareDir() + QStringLiteral("/app_repository.plist"), values));
    }
    QXSoftwareUpdater& updater()
    {
        QXSoftwareUpdater& u = QXSoftwareUpdater::getInstance();
        // Counts terminations in place of ending the test process.
        u.setTerminate([this] { ++m_terminated; });
        return u;
    }

    QTemporaryDir m_root;
    testsupport::HttpServer m_server;
    FakeFramework m_framework;
    corvilo::FakeClock m_clock;
    QXNotificationCenter m_center;
    // Only its address matters: it identifies the application as the sender of notifications.
    int m_application = 0;
    QStringList m_log;
    int m_terminated = 0;
};
