// A clean session record, application object and settings folder for each test.
#pragma once

#include "cvl/app.h"
#include "cvl/constants.h"
#include "cvl/session.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>

namespace cvl::testing {

// Records what the core tells the user instead of showing it.
class RecordingHooks : public CoreHooks {
public:
    void showMessage(const QString& text, cvl::MessageIcon) override { messages.append(text); }
    void quit(int) override { ++quits; }
    // Plays the user who picks language 1, so callers find a language set after the window has
    // run.
    void runLanguageWindow() override
    {
        ++languageWindowRuns;
        GlobalsAndUtils::Sprache = 1;
        App().setlanguage(1);
    }
    void closeMinimizeTriangle() override { triangleClosed = true; }
    void checkMinimized() override { ++checkMinimizedCalls; }
    void applyCustomSettingRecord(const QString& record, bool active) override
    {
        // One string holds record and state, as in "ab on".
        customRecords.append(record + (active ? QStringLiteral(" on") : QStringLiteral(" off")));
    }
    // A marker text by which tests recognise that the default record was taken.
    QString defaultCustomSettingRecord() override { return QStringLiteral("DEFAULT"); }

    QStringList messages;
    int quits = 0;
    int languageWindowRuns = 0;
    bool triangleClosed = false;
    int checkMinimizedCalls = 0;
    QStringList customRecords;
};

// Runs `body` while files may grow to `bytes` at most: a write beyond fails (EFBIG) as on a full disk.
inline void withFileSizeLimit(rlim_t bytes, const std::function<void()>& body)
{
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // The default action of SIGXFSZ would end the test process; when it is ignored, the write
    // returns EFBIG.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, because a process without privileges could not raise the
    // hard limit again.
    small.rlim_cur = bytes;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // body must return normally, since the limit and the signal handler are restored after it.
    body();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
}

// Each test gets its own temporary folder, and the globals and the App object are reset both
// before and after it, as they outlive a single test.
class CoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        qputenv("CORVILO_ROOT", dir.path().toLocal8Bit());
        GlobalsAndUtils::resetToStartValues();
        resetApp();
        DialupNetwork::Make_Shortcuts();
        GlobalsAndUtils::setFolders(resourcesDir());
        // Ends in a slash because specific() appends file names directly.
        GlobalsAndUtils::Ordner_Specific = dir.path() + QStringLiteral("/Specific/");
        QDir().mkpath(GlobalsAndUtils::Ordner_Specific);
        auto recording = std::make_unique<RecordingHooks>();
        // Taken before the move hands ownership to App; it is valid only while these hooks stay
        // installed.
        hooks = recording.get();
        App().setHooks(std::move(recording));
    }
    void TearDown() override
    {
        resetApp();
        GlobalsAndUtils::resetToStartValues();
    }

    static QString resourcesDir() { return QStringLiteral(CVL_RESOURCES_DIR); }
    static QString testData(const QString& name) { return QStringLiteral(CVL_TESTDATA_DIR) + u'/' + name; }

    QString specific(const QString& name) const { return GlobalsAndUtils::Ordner_Specific + name; }
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        // A file that cannot be opened and an empty one both give empty bytes, so check for that
        // where it matters.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A failed ASSERT only leaves this helper; the calling test runs on.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Names in a folder other than the given ones (temporary files left behind).
    static QStringList strayFiles(const QString& folder, const QStringList& expected)
    {
        QStringList extra;
        // Hidden files count too, since a temporary file may have a dot name.
        for (const QString& n : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            if (!expected.contains(n))
                extra.append(n);
        return extra;
    }

    QTemporaryDir dir;
    RecordingHooks* hooks = nullptr;
};

}  // namespace cvl::testing
