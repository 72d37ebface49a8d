/*
 * Checks how stored preferences are laid over defaults and how they get to disk and back. A
 * storage object has to load a file before it can store, since loading is what gives it the file
 * to write. A lookup returns the stored value first, then the default, and otherwise an invalid
 * value; the edition's repository file can add one more default. A reset is held back until the
 * next store, so the tests depend on the order of setting, removing, restoring and storing.
 */
#include "profile_fixture.h"

#include "QXNetWorker/QXCVLPreferencesStorage.h"
#include "QXNetWorker/QXCVLRepository.h"

#include "corvilo/plist.h"

#include <sys/stat.h>

using namespace qxnetworker;

namespace {

constexpr const char* kFile = QXCVLPreferencesStorage::kSharedPreferencesFile;

class PreferencesTest : public ProfileStoreTest {
protected:
    QString prefsFile() const { return corvilo::paths::userConfigDir() + u'/' + QLatin1String(kFile); }

    // The defaults depend on this file, so it is written before the storage object is used. A
    // failed assertion here leaves only this helper, and the calling test goes on.
    void writeEdition(const QVariantMap& corvilo) const
    {
        ASSERT_TRUE(corvilo::plist::writeFile(tmp.path() + QStringLiteral("/share/corvilo_app_repository.plist"),
                                              QVariantMap{{QStringLiteral("corvilo"), corvilo}}));
    }
};

}  // namespace

TEST_F(PreferencesTest, FreshUserReadsTheDefaults)
{
    writeEdition({{QStringLiteral("Web"), QVariantMap{{QStringLiteral("OpenHomePage"), true}}}});
    QXCVLPreferencesStorage* prefs = QXCVLPreferencesStorage::getInstance();
    prefs->load(QLatin1String(kFile));
    EXPECT_EQ(prefs->fileUrl(), prefsFile());
    const struct {
        const char* name;
        QVariant value;
    } rows[] = {
        {"AppStartsWhenPCCardIsInserted", true}, {"AppStartsWhenPCCardInAndSystemAwakes", false},
        {"AlphaValueForMainWindow", 0.6},         {"InactiveTimeOutSeconds", 3},
        {"ConnectionIdleTime", 1},                {"PromptConnectionPeriod", 10},
        {"NumberOfDays", 1},                      {"WarnWhenConnectingInRoaming", true},
        {"Connection.BearerType", 1},             {"Connection.Settings.APN", QStringLiteral("")},
        {"Connection.Mode.Automatic", true},      {"UpdateCheckInterval", 2592000},
        {"OpenHomePageAutomatically", true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(prefs->getValueForPreference(QLatin1String(row.name)), row.value) << row.name;
    // The edition's Web/OpenHomePage entry shows up only as the default of
    // OpenHomePageAutomatically, not under its own name.
    EXPECT_FALSE(prefs->getValueForPreference(QStringLiteral("OpenHomePage")).isValid());
    EXPECT_FALSE(prefs->getValueForPreference(QStringLiteral("NoSuchPreference")).isValid());
}

TEST_F(PreferencesTest, EditionWithoutHomePageHasNoDefaultForIt)
{
    writeEdition({{QStringLiteral("ApplicationType"), 1}});
    QXCVLPreferencesStorage prefs;
    prefs.load(QLatin1String(kFile));
    EXPECT_FALSE(prefs.getValueForPreference(QStringLiteral("OpenHomePageAutomatically")).isValid());
    EXPECT_EQ(prefs.getValueForPreference(QStringLiteral("ShowMainWinWhenAppStarts")), true);
    // The count is without OpenHomePageAutomatically, so it has to be changed whenever a default
    // is added or dropped.
    EXPECT_EQ(prefs.defaults().size(), 36);

    // No repository at all: the same.
    QFile::remove(tmp.path() + QStringLiteral("/share/corvilo_app_repository.plist"));
    // Nothing is loaded here: the defaults are available without a preferences file.
    QXCVLPreferencesStorage bare;
    EXPECT_FALSE(bare.defaults().contains(QStringLiteral("OpenHomePageAutomatically")));
}

TEST_F(PreferencesTest, StoreWritesAPrivateXmlFileThatLoadsBack)
{
    QXCVLPreferencesStorage prefs;
    EXPECT_EQ(thrownText([&] { prefs.store(); }), "Invalid preferences URL");
    prefs.load(QLatin1String(kFile));
    // setValue takes the value first and the name second; with two strings, swapping them still
    // compiles.
    prefs.setValue(QStringLiteral("secret"), QStringLiteral("Connection.Settings.Password"));
    prefs.setValue(false, QStringLiteral("AppStartsWhenPCCardIsInserted"));
    prefs.store();

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(prefsFile()).constData(), &st), 0);
    // The file can hold a connection password, so only its owner may read it. The mask leaves just
    // the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QFile f(prefsFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("<?xml"));

    QXCVLPreferencesStorage other;
    other.load(QLatin1String(kFile));
    EXPECT_EQ(other.getValueForPreference(QStringLiteral("AppStartsWhenPCCardIsInserted")), false);
    // An invalid value removes the stored false, and the default true shows through again.
    other.setValue(QVariant(), QStringLiteral("AppStartsWhenPCCardIsInserted"));
    EXPECT_EQ(other.getValueForPreference(QStringLiteral("AppStartsWhenPCCardIsInserted")), true);

    // An unreadable file loads as no values.
    ASSERT_TRUE(corvilo::plist::writeFile(prefsFile(), QVariantList{1, 2}));
    other.load(QLatin1String(kFile));
    // The file now holds a list instead of a map, so the password stored earlier is gone and the
    // default is returned.
    EXPECT_EQ(other.getValueForPreference(QStringLiteral("Connection.Settings.Password")), QStringLiteral(""));

    // A failed write raises and leaves the file.
    ASSERT_EQ(::chmod(QFile::encodeName(corvilo::paths::userConfigDir()).constData(), 0500), 0);
    // Root may write in spite of the directory's mode 0500, so the failure can be expected only
    // for other users.
    if (::geteuid() != 0) {
        EXPECT_EQ(thrownText([&] { prefs.store(); }), "Error store preferences to URL");
    }
    ::chmod(QFile::encodeName(corvilo::paths::userConfigDir()).constData(), 0700);
}

TEST_F(PreferencesTest, ResetKeepsNumberOfDaysAndCanBeUndoneUntilStore)
{
    QXCVLPreferencesStorage prefs;
    prefs.load(QLatin1String(kFile));
    prefs.setValue(7, QStringLiteral("NumberOfDays"));
    prefs.setValue(30, QStringLiteral("PromptConnectionPeriod"));
    prefs.setValue(QStringLiteral("http://example.org/"), QStringLiteral("OpenHomePage"));
    prefs.setValue(QStringLiteral("kept"), QStringLiteral("NotDefaulted"));

    // NumberOfDays keeps its 7 though its default is 1, and NotDefaulted stays because it is not
    // among the entries a reset removes. PromptConnectionPeriod falls from 30 to its default 10,
    // and OpenHomePage, with no default, becomes invalid.
    prefs.removeAllPreferences();
    EXPECT_EQ(prefs.getValueForPreference(QStringLiteral("NumberOfDays")), 7);
    EXPECT_EQ(prefs.getValueForPreference(QStringLiteral("PromptConnectionPeriod")).toInt(), 10);
    EXPECT_FALSE(prefs.getValueForPreference(QStringLiteral("OpenHomePage")).isValid());
    EXPECT_EQ(prefs.getValueForPreference(QStringLiteral("NotDefaulted")), QStringLiteral("kept"));

    // Restore before store brings every removed entry back.
    prefs.restoreRemovedPreferences();
    EXPECT_EQ(prefs.getValueForPreference(QStringLiteral("PromptConnectionPeriod")), 30);
    EXPECT_EQ(prefs.getValueForPreference(QStringLiteral("OpenHomePage")), QStringLiteral("http://example.org/"));

    // After a store the reset is final.
    prefs.removeAllPreferences();
    prefs.store();
    // The store has dropped the removed entries, so there is nothing left to bring back and 30
    // does not return.
    prefs.restoreRemovedPreferences();
    EXPECT_EQ(prefs.getValueForPreference(QStringLiteral("PromptConnectionPeriod")).toInt(), 10);
    EXPECT_FALSE(prefs.getValueForPreference(QStringLiteral("OpenHomePage")).isValid());
    // Read again from disk, to show that the kept 7 and the reset were both written and not just
    // held in memory.
    prefs.load(QLatin1String(kFile));
    EXPECT_EQ(prefs.getValueForPreference(QStringLiteral("NumberOfDays")), 7);
    EXPECT_EQ(prefs.getValueForPreference(QStringLiteral("PromptConnectionPeriod")).toInt(), 10);
}
