// The private copy of the resources and the write test in it.
#include "app_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

namespace cvl::testing {
namespace {

using EnvironmentTest = AppTest;

unsigned modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST_F(EnvironmentTest, FirstStartCopiesTheWholeTreeAndWorksFromTheCopy)
{
    GlobalsAndUtils::setFolders();
    EXPECT_TRUE(ConfiguratorApp::checkAppEnviroment(GlobalsAndUtils::Ordner_Resources));

    EXPECT_EQ(modeOf(supportDir() + QStringLiteral("/.Configurator")), 0700u);
    QStringList shippedFiles;
    QDirIterator it(shipped(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        shippedFiles.append(it.next().mid(shipped().size()));
    ASSERT_TRUE(shippedFiles.contains(QStringLiteral("/Specific/HSCSD Info.txt")));
    ASSERT_TRUE(shippedFiles.contains(QStringLiteral("/English.lproj/Talvera.res")));
    for (const QString& file : shippedFiles)
        EXPECT_EQ(readFile(copy() + file), readFile(shipped() + file)) << file.toStdString();

    EXPECT_EQ(GlobalsAndUtils::Ordner_Specific, copy() + QStringLiteral("/Specific/"));
    EXPECT_EQ(GlobalsAndUtils::Ordner_Resources, shipped() + u'/');  // the texts stay shipped
    EXPECT_EQ(readFile(copy() + QStringLiteral("/TLVRPhonebook.ini")), QByteArray());
    EXPECT_FALSE(QFile::exists(shipped() + QStringLiteral("/TLVRPhonebook.ini")));
    EXPECT_EQ(App().quit_immediately, 0);
    EXPECT_EQ(messages(), QString());
}

TEST_F(EnvironmentTest, AFirstRunMakesTheUsersFolder)
{
    QDir(root + QStringLiteral("/data")).removeRecursively();
    GlobalsAndUtils::setFolders();
    EXPECT_TRUE(ConfiguratorApp::checkAppEnviroment(GlobalsAndUtils::Ordner_Resources));
    EXPECT_EQ(modeOf(supportDir()), 0700u);
    EXPECT_EQ(readFile(copy() + QStringLiteral("/Specific/HSCSD Info.txt")), readFile(shipped() + QStringLiteral("/Specific/HSCSD Info.txt")));
    EXPECT_EQ(App().quit_immediately, 0);
    EXPECT_EQ(messages(), QString());
}

TEST_F(EnvironmentTest, LaterStartsKeepWrittenFilesAndTakeNewShippedData)
{
    writeFile(shipped() + QStringLiteral("/Specific/nddb.rsd"), "old data");
    GlobalsAndUtils::setFolders();
    ASSERT_TRUE(ConfiguratorApp::checkAppEnviroment(GlobalsAndUtils::Ordner_Resources));

    writeFile(copy() + QStringLiteral("/Specific/HSCSD Info.txt"), "changed by the programs\r");
    writeFile(copy() + QStringLiteral("/TLVRPhonebook.ini"), "left over");
    writeFile(shipped() + QStringLiteral("/Specific/nddb.rsd"), "new data");
    writeFile(shipped() + QStringLiteral("/Specific/cvlDB.db"), "new database");
    writeFile(shipped() + QStringLiteral("/Added/new.txt"), "added");
    QFile::remove(copy() + QStringLiteral("/Specific/Talvera.ini"));

    ASSERT_TRUE(ConfiguratorApp::checkAppEnviroment(GlobalsAndUtils::Ordner_Resources));
    EXPECT_EQ(readFile(copy() + QStringLiteral("/Specific/HSCSD Info.txt")), "changed by the programs\r");
    EXPECT_EQ(readFile(copy() + QStringLiteral("/Specific/nddb.rsd")), "new data");
    EXPECT_EQ(readFile(copy() + QStringLiteral("/Specific/cvlDB.db")), "new database");
    EXPECT_EQ(readFile(copy() + QStringLiteral("/Added/new.txt")), "added");
    EXPECT_EQ(readFile(copy() + QStringLiteral("/Specific/Talvera.ini")), readFile(shipped() + QStringLiteral("/Specific/Talvera.ini")));
    EXPECT_EQ(readFile(copy() + QStringLiteral("/TLVRPhonebook.ini")), QByteArray());
}

TEST_F(EnvironmentTest, NoUsableCopyPlaceEndsTheStartWithM2)
{
    const QString configurator = supportDir() + QStringLiteral("/.Configurator");
    const QString elsewhere = dir.path() + QStringLiteral("/elsewhere");
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"a file in the copy's place", [&] { writeFile(configurator, "file"); }},
        {"a link in the copy's place",
         [&] {
             QDir().mkpath(elsewhere);
             QFile::link(elsewhere, configurator);
         }},
        {"a file in the corvilo folder's place",
         [&] {
             QDir(supportDir()).removeRecursively();
             writeFile(supportDir(), "file");
         }},
        {"another user's corvilo folder",
         [&] {
             ASSERT_EQ(::geteuid(), 0u) << "the tests run as root";
             ASSERT_EQ(::chown(QFile::encodeName(supportDir()).constData(), 65534, 65534), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(supportDir());
        QDir(supportDir()).removeRecursively();
        QFile::remove(configurator);
        QDir().mkpath(supportDir());
        QFile(messageLog).remove();
        App().quit_immediately = 0;
        c.arrange();
        GlobalsAndUtils::setFolders();

        EXPECT_FALSE(ConfiguratorApp::checkAppEnviroment(GlobalsAndUtils::Ordner_Resources));
        EXPECT_EQ(App().quit_immediately, -100);
        QString m2 = ConfiguratorApp::messageM2();
        EXPECT_EQ(messages(), m2.replace(u'\r', u'\n') + QStringLiteral("\n\n"));
        EXPECT_EQ(GlobalsAndUtils::Ordner_Specific, shipped() + QStringLiteral("/Specific/"));
        EXPECT_TRUE(QDir(elsewhere).isEmpty());
    }
}

TEST_F(EnvironmentTest, AWriteTestThatCannotBeMadeGivesM1)
{
    QDir().mkpath(copy() + QStringLiteral("/TLVRPhonebook.ini"));  // a folder in the test file's place
    GlobalsAndUtils::setFolders();
    EXPECT_FALSE(ConfiguratorApp::checkAppEnviroment(GlobalsAndUtils::Ordner_Resources));
    EXPECT_EQ(App().quit_immediately, -100);
    QString m1 = ConfiguratorApp::messageM1();
    EXPECT_EQ(messages(), m1.replace(u'\r', u'\n') + QStringLiteral("\n\n"));
}

}  // namespace
}  // namespace cvl::testing
