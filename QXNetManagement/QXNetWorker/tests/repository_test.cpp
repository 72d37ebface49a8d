/*
 * Runs the application repositories, which answer key paths from a property list, and the user
 * repository, which keeps values in the store that also holds the connection profiles. Application
 * tests either copy the shipped plist into the share folder or write a resources folder holding a
 * single file, then build a repository on it and query paths. User repository tests first make a
 * profile, since that brings the store file into being, and then read and write between
 * beginSession and endSession. What one session writes is checked in the same session, in a later
 * one, or through a profile opened afterwards.
 */
#include "profile_fixture.h"

#include "QXNetWorker/QXCVLRepository.h"

#include "corvilo/plist.h"

using namespace qxnetworker;

namespace {

class RepositoryTest : public ProfileStoreTest {
protected:
    QString share() const { return tmp.path() + QStringLiteral("/share"); }

    // Puts the shipped plist where the repository looks when it is given no folder. QFile::copy
    // does not overwrite, so a second call within one test fails. ASSERT_TRUE leaves this helper
    // but not the calling test, which carries on after a failed copy.
    void shipEdition() const
    {
        ASSERT_TRUE(QFile::copy(QStringLiteral(QXNETWORKER_RESOURCES "/corvilo_app_repository.plist"),
                                share() + QStringLiteral("/corvilo_app_repository.plist")));
    }

    // A resources folder with one repository file.
    QString resources(const QString& file, const QByteArray& bytes) const
    {
        // The folder name comes from the file name: "app_repository.plist" lands in
        // "res-app_repository.plist". A second call with the same name therefore reuses the folder
        // and replaces the file.
        const QString dir = tmp.path() + QStringLiteral("/res-") + file;
        QDir().mkpath(dir);
        QFile f(dir + u'/' + file);
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and this
        // function has to return a QString.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // The destructor of f closes the file on return, so the bytes are on disk before the
        // caller builds a repository on the folder.
        return dir;
    }
};

// Carries two Hooks dictionaries with different keys, "tune" under corvilo and "top" at the root,
// so the keys that copyHooks returns tell which of the two was read. The single-configuration flag
// is the text YES, not a boolean.
QVariantMap edition()
{
    return {{QStringLiteral("corvilo"),
             QVariantMap{{QStringLiteral("Skin"),
                          QVariantMap{{QStringLiteral("Plugins"), QVariantMap{{QStringLiteral("FontSize"), 11}}}}},
                         {QStringLiteral("IsSingleKonfigurationEdition"), QStringLiteral("YES")},
                         {QStringLiteral("Hooks"), QVariantMap{{QStringLiteral("tune"), QVariantMap{}}}}}},
            {QStringLiteral("Hooks"), QVariantMap{{QStringLiteral("top"), QVariantMap{}}}}};
}

}  // namespace

TEST_F(RepositoryTest, ShippedEditionAnswersTheGetters)
{
    shipEdition();
    // No folder is passed here, so the file found must be the one that shipEdition placed in the
    // share folder.
    const auto repo = QXCVLAppRepository::repository();
    EXPECT_EQ(repo->repositoryPath(), share() + QStringLiteral("/corvilo_app_repository.plist"));
    EXPECT_EQ(repo->getAppType(), 1);
    EXPECT_EQ(repo->getConfiguratorAppName(), QStringLiteral("CVL Configurator"));
    EXPECT_EQ(repo->copyLocalizableTableName(), QStringLiteral("Localizable"));
    EXPECT_FALSE(repo->isSingleKonfigEdition());
    EXPECT_TRUE(repo->copyHooks().isEmpty());
    EXPECT_TRUE(repo->getHookNameAfterStartedConnect().isEmpty());
    EXPECT_TRUE(repo->getHookNameTuneConnectionProfile().isEmpty());
    // Key paths with and without the leading "/".
    const QVariant update = repo->getRepositoryValueForPath(QStringLiteral("corvilo/UpdateFeatureActivated"));
    // The type is checked rather than the value: a plist boolean has to arrive as a bool, not as a
    // number or text.
    EXPECT_EQ(update.typeId(), QMetaType::Bool);
    EXPECT_EQ(repo->getRepositoryValueForPath(QStringLiteral("/corvilo/Skin/MainWindow/Width")).toInt(), 440);
    EXPECT_EQ(repo->getRepositoryValueForPath(QStringLiteral("/corvilo/Web/OpenHomePage")).typeId(), QMetaType::Bool);
    EXPECT_EQ(repo->getRepositoryValueForPath(QStringLiteral("corvilo/NetworkTimeout")).toInt(), 120);
}

TEST_F(RepositoryTest, DottedPathFindsTheSlashedValue)
{
    const QString dir = resources(QStringLiteral("app_repository.plist"), corvilo::plist::toBinary(edition()));
    QXCVLAppRepository repo(dir);
    EXPECT_EQ(repo.repositoryPath(), dir + QStringLiteral("/app_repository.plist"));
    // Dots may stand for slashes: this walks corvilo, Skin and Plugins down to FontSize, which is
    // 11. The next line mixes both separators in one path.
    EXPECT_EQ(repo.getRepositoryValueForPath(QStringLiteral("corvilo.Skin.Plugins.FontSize")).toInt(), 11);
    EXPECT_EQ(repo.getRepositoryValueForPath(QStringLiteral("/corvilo/Skin.Plugins.FontSize")).toInt(), 11);
    // The copy variant takes the path as written, so the dotted form finds nothing here although
    // the getter above resolves it.
    EXPECT_FALSE(repo.copyRepositoryValueForPath(QStringLiteral("corvilo.Skin.Plugins.FontSize")).isValid());
    EXPECT_FALSE(repo.getRepositoryValueForPath(QStringLiteral("corvilo.Skin.Missing")).isValid());
    // Only a stored true makes a single-configuration edition.
    EXPECT_FALSE(repo.isSingleKonfigEdition());
    // The key "tune" shows that this class takes its hooks from the corvilo dictionary and not
    // from the root.
    EXPECT_EQ(repo.copyHooks().keys(), QStringList{QStringLiteral("tune")});
}

TEST_F(RepositoryTest, XmlGenericRepositoryAnswersFromItsDictionary)
{
    const QString dir = resources(QStringLiteral("app_repository.plist"), corvilo::plist::toXml(edition()));
    QXAppRepository repo(dir);
    EXPECT_EQ(repo.getRepositoryValueForPath(QStringLiteral("corvilo.Skin.Plugins.FontSize")).toInt(), 11);
    EXPECT_EQ(repo.getRepositoryValueForPath(QStringLiteral("/corvilo/Skin/Plugins/FontSize")).toInt(), 11);
    EXPECT_EQ(repo.copyRepositoryValueForPath(QStringLiteral("corvilo/Skin/Plugins/FontSize")).toInt(), 11);
    // Read from an XML file, the generic class takes the Hooks dictionary at the root, hence "top"
    // and not "tune".
    EXPECT_EQ(repo.copyHooks().keys(), QStringList{QStringLiteral("top")});

    // A binary file: the object reads through the store like its base class.
    const QString bin = resources(QStringLiteral("app_repository.plist"), corvilo::plist::toBinary(edition()));
    // bin names the same folder as dir, so the XML file has just been replaced by a binary one.
    // The repo object built on the XML is not queried after this point.
    QXAppRepository fromStore(bin);
    // The same content now gives "tune": the file format decides which Hooks dictionary answers.
    EXPECT_EQ(fromStore.copyHooks().keys(), QStringList{QStringLiteral("tune")});
}

TEST_F(RepositoryTest, MissingRepositoryOrBundleRaises)
{
    // This test does not call shipEdition, so the default lookup finds no file and the constructor
    // throws. The texts are compared letter for letter.
    EXPECT_EQ(thrownText([] { QXCVLAppRepository repo; }), "Fatal error! CVL app local repository not available");
    EXPECT_EQ(thrownText([&] { QXCVLAppRepository repo(tmp.path() + QStringLiteral("/nowhere")); }),
              "Fatal error! Ivalid bundle. CVL app local repository not available");
    EXPECT_EQ(thrownText([&] { QXAppRepository repo(tmp.path() + QStringLiteral("/nowhere")); }),
              "Fatal error! Ivalid bundle. Application repository not available");
    // The folder and the file exist, but the XML stops in the middle of a tag. The error is then
    // the one for a repository that is not available, not the bundle error that a missing folder
    // gives.
    const QString broken = resources(QStringLiteral("corvilo_app_repository.plist"), "<?xml version=\"1.0\"?><plist");
    EXPECT_EQ(thrownText([&] { QXCVLAppRepository repo(broken); }), "Fatal error! CVL app local repository not available");
}

TEST_F(RepositoryTest, UserRepositoryNeedsAStoreFileAndASession)
{
    QXCVLUserRepository repo;
    // No profile was made, so there is no store file to open. beginSession reports this by
    // returning false and no session is open for the calls below.
    EXPECT_FALSE(repo.beginSession());
    EXPECT_FALSE(repo.endSession());
    EXPECT_EQ(thrownText([&] { repo.valueForPath(QLatin1String(QXCVLUserRepository::kSimNumber)); }),
              "Failed to get value for path. Repository session not opened");
    EXPECT_EQ(thrownText([&] { repo.setValue(1, QStringLiteral("/Application Info/x")); }),
              "Failed to store value for path. Repository session not opened");
    EXPECT_EQ(thrownText([&] { repo.setDictionary({}, QStringLiteral("/Application Info/x")); }),
              "Failed to store value for path. Repository session not opened");
    // Unlike valueForPath, setValue and setDictionary, removal does not throw when no session is
    // open.
    repo.removeValueForPath(QStringLiteral("/Application Info/x"));  // nothing to do, no file made
    EXPECT_FALSE(manager->isRepositoryExists());
}

TEST_F(RepositoryTest, UserRepositorySessionReadsAndWritesBesideTheProfiles)
{
    // Making a profile creates the store file that beginSession needs. Its MTU of 1500 is also
    // read back at the end, to show that the repository's writes left the profile alone.
    makeProfile(QStringLiteral("A"), [](QXCVLProfile& p) { p.setMTU(1500); });
    auto repo = QXCVLUserRepository::sharedUserRepository();
    ASSERT_TRUE(repo->beginSession());
    // A whole dictionary is stored at one path. Its entries can then be read singly by adding the
    // key to that path, or together as a map of three.
    repo->setDictionary({{QStringLiteral("SimNumber"), QStringLiteral("262011234567890")},
                         {QStringLiteral("OperatorID"), QStringLiteral("26201")},
                         {QStringLiteral("NetworkStatus"), 1}},
                        QLatin1String(QXCVLUserRepository::kNetworkInfo));
    EXPECT_EQ(repo->valueForPath(QStringLiteral("Application Info/GSM Network Info/SimNumber")),
              QStringLiteral("262011234567890"));
    EXPECT_EQ(repo->valueForPath(QLatin1String(QXCVLUserRepository::kNetworkInfo)).toMap().size(), 3);
    // A path with nothing stored gives an invalid QVariant rather than an exception; the exception
    // is for a session that is not open.
    EXPECT_FALSE(repo->valueForPath(QStringLiteral("/Application Info/none")).isValid());
    EXPECT_TRUE(repo->endSession());
    EXPECT_FALSE(repo->isSessionOpen());

    // Removed in a session of its own.
    repo->removeValueForPath(QLatin1String(QXCVLUserRepository::kNetworkInfo));
    ASSERT_TRUE(repo->beginSession());
    // Taking out the parent dictionary took its SimNumber entry along.
    EXPECT_FALSE(repo->valueForPath(QLatin1String(QXCVLUserRepository::kSimNumber)).isValid());
    repo->endSession();
    QXCVLProfileHolder a(manager->open(QStringLiteral("A")));
    EXPECT_EQ(a->getMTU(), 1500u);
}

TEST_F(RepositoryTest, SessionGUIDsPerSimCard)
{
    QXCVLUserRepository repo;
    repo.updateCurrSessionGUID(QStringLiteral("g1"));  // no default profile: nothing
    EXPECT_FALSE(manager->isRepositoryExists());

    // The last argument makes this the default profile, which the session GUID calls work on. It
    // has no IMSI, so there is no key to look up and lastSessionGUID gives a null string.
    makeProfile(QStringLiteral("noimsi"), [](QXCVLProfile& p) { p.setMTU(1); }, true);
    ASSERT_TRUE(repo.beginSession());
    EXPECT_TRUE(repo.lastSessionGUID().isNull());
    repo.endSession();

    // A replaces "noimsi" as the default profile and brings an IMSI, which serves as the key for
    // the stored GUID.
    makeProfile(QStringLiteral("A"), [](QXCVLProfile& p) { p.setIMSINumber(QStringLiteral("26201999")); }, true);
    repo.updateCurrSessionGUID(QStringLiteral("g1"));
    {
        // At this stage g1 is the current GUID and the last one is still null. The inner block
        // ends the holder before the repository works on the profile again.
        QXCVLProfileHolder def(manager->open());
        EXPECT_EQ(def->getCurrConnectionSessionGUID(), QStringLiteral("g1"));
        EXPECT_TRUE(def->getLastConnectionSessionGUID().isNull());
    }
    // Carries the current GUID over to two places: the profile's last GUID, and the repository
    // value named after the IMSI, here /Application Info/26201999. It is called with no session
    // open.
    repo.updateLastSessionGUID();
    ASSERT_TRUE(repo.beginSession());
    EXPECT_EQ(repo.valueForPath(QStringLiteral("/Application Info/26201999")), QStringLiteral("g1"));
    EXPECT_EQ(repo.lastSessionGUID(), QStringLiteral("g1"));
    repo.endSession();
    QXCVLProfileHolder def(manager->open());
    EXPECT_EQ(def->getLastConnectionSessionGUID(), QStringLiteral("g1"));
}

TEST_F(RepositoryTest, RemovingTheSharedRepositoryDeletesTheStore)
{
    // With no store file there is nothing to remove, and the result is false.
    EXPECT_FALSE(QXCVLUserRepository::removeSharedUserRepository());
    makeProfile(QStringLiteral("A"), [](QXCVLProfile& p) { p.setMTU(1); }, true);
    // Profiles and user repository share one store, so removing the repository takes the default
    // profile with it.
    EXPECT_TRUE(QXCVLUserRepository::removeSharedUserRepository());
    EXPECT_FALSE(manager->isRepositoryExists());
    EXPECT_FALSE(manager->isProfileExists());
}
