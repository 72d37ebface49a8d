// A temporary root for one test of the application: the user's folders, the share folder with the
// edition's repository, a plug-in folder, a stand-in launcher for privileged runs and a private
// session bus.
#pragma once

#include "windows/QXAnimation.h"
#include "app/QXCVLManager.h"
#include "windows/QXCVLMenuManager.h"
#include "core/QXCVLStrings.h"

#include "QXNetWorker/QXCVLPreferencesStorage.h"
#include "QXNetWorker/QXNetMgrStarter.h"

#include <testsupport/private_bus.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <sys/stat.h>

#include <vector>

namespace apptest {

// Records what the menus were told.
struct RecordingMenus : cvl::QXCVLMenuManager {
    std::vector<std::pair<bool, std::uint32_t>> calls;  // (started, operation)
    void changeMenuStatusForStartedOperation(std::uint32_t op, int) override { calls.push_back({true, op}); }
    void changeMenuStatusForTerminatedOperation(std::uint32_t op, int) override { calls.push_back({false, op}); }
};

inline void saveArtifact(QWidget* w, const QString& name)
{
    const QString dir = QStringLiteral(CORVILO_ARTIFACTS_DIR);
    QDir().mkpath(dir);
    w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Whether text reads as a strings-table key ("Roaming_Title", "labelCharCount", "kQXGsmEventAtHome")
// or still holds a placeholder ("%@", "%d") rather than a text for the user.
inline bool looksLikeKey(const QString& text)
{
    static const QRegularExpression key(QStringLiteral("^(k[A-Z]\\w*|\\w+_\\w+|[a-z]+[A-Z]\\w*)$"));
    static const QRegularExpression placeholder(QStringLiteral("%(@|\\d*[dis]|\\d+\\$)"));
    const QString t = text.trimmed();
    return key.match(t).hasMatch() || placeholder.match(t).hasMatch();
}

// The texts that w and its children show and that read as keys or unfilled placeholders.
inline QStringList rawTexts(QWidget* w)
{
    QStringList found;
    auto check = [&found](const QString& where, const QString& text) {
        if (looksLikeKey(text))
            found << where + QStringLiteral(": ") + text;
    };
    QList<QWidget*> widgets = w->findChildren<QWidget*>();
    widgets.prepend(w);
    for (QWidget* c : widgets) {
        if (!c->isVisibleTo(w) && c != w)
            continue;
        if (c->isWindow())
            check(c->objectName() + QStringLiteral(" title"), c->windowTitle());
        if (auto* l = qobject_cast<QLabel*>(c))
            check(c->objectName(), l->text());
        else if (auto* b = qobject_cast<QAbstractButton*>(c))
            check(c->objectName(), b->text());
        else if (auto* g = qobject_cast<QGroupBox*>(c))
            check(c->objectName(), g->title());
        if (auto* m = qobject_cast<QMessageBox*>(c)) {
            check(c->objectName(), m->text());
            check(c->objectName(), m->informativeText());
        }
        check(c->objectName() + QStringLiteral(" tool tip"), c->toolTip());
        for (QAction* a : c->actions()) {
            check(a->objectName(), a->text());
            check(a->objectName() + QStringLiteral(" tool tip"), a->toolTip());
        }
    }
    return found;
}

inline ::testing::AssertionResult showsNoRawKey(QWidget* w)
{
    const QStringList raw = rawTexts(w);
    if (raw.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "shows " << raw.join(QStringLiteral("; ")).toStdString();
}

// Puts the application's strings tables into share as the package installs them.
inline void installStrings(const QString& share)
{
    const QString from = QStringLiteral(CORVILO_SOURCE_DIR "/UserInterfaceLayer/Corvilo/resources/strings");
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString to = share + QStringLiteral("/strings/") + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(to).path());
        QFile::copy(file, to);
    }
    cvl::QXCVLStrings::reset();
}

inline QStringList& pluginLog()
{
    static QStringList none;
    none = QCoreApplication::instance()->property("pluginLog").toStringList();
    return none;
}
inline void clearPluginLog() { QCoreApplication::instance()->setProperty("pluginLog", QStringList()); }

class AppRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path() + QStringLiteral("/root");
        share = tmp.path() + QStringLiteral("/share");
        plugins = tmp.path() + QStringLiteral("/plugins");
        QDir().mkpath(root);
        QDir().mkpath(share);
        QDir().mkpath(plugins);
        QFile::copy(QStringLiteral(APP_REPOSITORY_FILE), share + QStringLiteral("/corvilo_app_repository.plist"));
        installStrings(share);
        setEnv("CORVILO_ROOT", root);
        setEnv("XDG_DATA_HOME", QStringLiteral("/home/ann/.local/share"));
        setEnv("XDG_CONFIG_HOME", QStringLiteral("/home/ann/.config"));
        setEnv("CORVILO_SHARE_DIR", share);
        setEnv("CORVILO_PLUGIN_DIR", plugins);
        useLauncher(0);
        qxnetworker::QXCVLPreferencesStorage::releaseInstance();
        cvl::QXCVLMenuManager::setInstance(&menus);
        cvl::QXAnimation::setSleeper([this](cvl::QXAnimation::TimePoint) { ++sleeps; });
        clearPluginLog();
    }
    void TearDown() override
    {
        cvl::QXAnimation::setSleeper(nullptr);
        cvl::QXCVLMenuManager::setInstance(nullptr);
        qxnetworker::QXCVLPreferencesStorage::releaseInstance();
        for (const char* name : {"CORVILO_ROOT", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "CORVILO_SHARE_DIR",
                                 "CORVILO_PLUGIN_DIR", qxnetworker::QXNetMgrStarter::kLauncherEnvironment})
            qunsetenv(name);
        cvl::QXCVLStrings::reset();
    }

    void setEnv(const char* name, const QString& value)
    {
        qputenv(name, QFile::encodeName(value));
        env.insert(QLatin1String(name), value);
    }

    // A launcher that logs its arguments and ends with status (without running anything).
    void useLauncher(int status)
    {
        const QString path = tmp.path() + QStringLiteral("/launcher");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\nexit %2\n").arg(launcherLog()).arg(status).toUtf8());
        f.close();
        ::chmod(QFile::encodeName(path).constData(), 0755);
        setEnv(qxnetworker::QXNetMgrStarter::kLauncherEnvironment, path);
    }
    QString launcherLog() const { return tmp.path() + QStringLiteral("/launcher.log"); }

    // Puts the signal-info plug-in into the plug-in folder (or a sub-folder).
    void addSignalInfo(const QString& folder = QString())
    {
        const QString dir = folder.isEmpty() ? plugins : plugins + QLatin1Char('/') + folder;
        QDir().mkpath(dir);
        QFile::copy(QStringLiteral(SIGNALINFO_PLUGIN_PATH), dir + QStringLiteral("/signalinfo.so"));
    }
    // Puts a test plug-in (see test_plugin.cpp) under that file name.
    QString addTestPlugin(const QString& relativePath)
    {
        const QString path = plugins + QLatin1Char('/') + relativePath;
        QDir().mkpath(QFileInfo(path).path());
        QFile::copy(QStringLiteral(TEST_PLUGIN_PATH), path);
        return path;
    }

    QTemporaryDir tmp;
    QString root, share, plugins;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    RecordingMenus menus;
    int sleeps = 0;
};

// The core's environment on a test bus and clock: processes looked up in "/proc"; exiting,
// replying to a quit request and asking to quit do nothing (tests put in their own).
inline cvl::QXCVLManagerEnvironment testEnvironment(const QDBusConnection& bus, corvilo::Clock* clock)
{
    cvl::QXCVLManagerEnvironment environment;
    environment.bus = bus;
    environment.clock = clock;
    environment.procRoot = QStringLiteral("/proc");
    environment.exitProcess = [](int) {};
    environment.replyToApplicationShouldTerminate = [](bool) {};
    environment.terminateApplication = [] {};
    return environment;
}

}  // namespace apptest
