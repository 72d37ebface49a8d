// A private root for the user's store, preferences and the shipped resources of one test.
#pragma once

#include "QXNetWorker/QXCVLPreferencesStorage.h"
#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"

#include "corvilo/paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

// Googletest builds a new object for each test, so each one works in its own temporary root. SetUp
// must finish before a test touches the store, because the environment decides where the store
// lies.
class ProfileStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        qputenv("CORVILO_ROOT", QFile::encodeName(tmp.path()));
        qputenv("XDG_DATA_HOME", "/data");
        qputenv("XDG_CONFIG_HOME", "/config");
        qputenv("CORVILO_SHARE_DIR", QFile::encodeName(tmp.path() + QStringLiteral("/share")));
        // A key inherited from the caller's environment would encipher the store differently from
        // what the tests expect.
        qunsetenv(qxnetworker::QXCVLProfilesManager::kStoreKeyEnvironment);
        QDir().mkpath(tmp.path() + QStringLiteral("/share"));
        manager = qxnetworker::QXCVLProfilesManager::getInstance();
    }

    void TearDown() override
    {
        // Asks for the instance anew, because the member is stale when a test stops at a failed
        // ASSERT after releasing it.
        qxnetworker::QXCVLProfilesManager::release(qxnetworker::QXCVLProfilesManager::getInstance());
        qxnetworker::QXCVLPreferencesStorage::releaseInstance();
    }

    QString storeFile() const { return corvilo::paths::userRepositoryFile(); }

    // A file that cannot be opened gives the same empty array as an empty file.
    QByteArray storeBytes() const
    {
        QFile f(storeFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Opens, fills through fill and closes a profile; makes it the default when asked.
    void makeProfile(const QString& name, const std::function<void(qxnetworker::QXCVLProfile&)>& fill,
                     bool makeDefault = false)
    {
        qxnetworker::QXCVLProfileHolder p(manager->open(name));
        fill(*p);
        if (makeDefault)
            manager->setDefault(p.get());
    }

    // The integer code a call throws, or -1 when it throws none.
    static int thrownCode(const std::function<void()>& call)
    {
        // Catches int alone; another exception type passes through and fails the test.
        try {
            call();
        } catch (int code) {
            return code;
        }
        return -1;
    }

    // Gives the what() text, or an empty string when nothing is thrown; int codes pass through.
    static std::string thrownText(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    QTemporaryDir tmp;
    qxnetworker::QXCVLProfilesManager* manager = nullptr;
};
