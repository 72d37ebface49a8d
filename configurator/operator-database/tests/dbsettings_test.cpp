/*
 * Checks where the database user name, password and cipher key come from: built-in defaults, then
 * a file in the user's configuration folder, and for the user name an environment variable above
 * both. SetUp points XDG_CONFIG_HOME at a temporary folder and clears the variables, so settings
 * of the account running the test cannot change the result.
 */
#include "cvl/dbsettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

using namespace cvl;

namespace {

class OperatorDbSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        saved = qgetenv("XDG_CONFIG_HOME");
        ::setenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()).constData(), 1);
        ::unsetenv("CORVILO_ROOT");
        for (const char* name : {"CVL_DB_USER", "CVL_DB_PASSWORD", "CVL_DB_CIPHER_KEY"})
            ::unsetenv(name);
        QDir().mkpath(dir.filePath(QStringLiteral("corvilo")));
        file = dir.filePath(QStringLiteral("corvilo/operator-database"));
    }
    void TearDown() override
    {
        ::setenv("XDG_CONFIG_HOME", saved.constData(), 1);
        ::unsetenv("CVL_DB_USER");
    }

    void write(const QByteArray& content, QFile::Permissions permissions)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        // The permissions are set explicitly, because those of a newly created file depend on the
        // umask of the process.
        ASSERT_TRUE(f.setPermissions(permissions));
    }

    QTemporaryDir dir;
    QByteArray saved;
    QString file;
};

TEST_F(OperatorDbSettings, DefaultsFileAndEnvironment)
{
    EXPECT_EQ(OperatorDatabaseSettings::userName(), QStringLiteral("qx"));
    EXPECT_EQ(OperatorDatabaseSettings::password(), QStringLiteral("jz"));
    EXPECT_EQ(OperatorDatabaseSettings::cipherKey(), QStringLiteral("hetrumpalodsikev"));

    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    // Spaces around an entry are trimmed, so " password=secret " gives "secret". An entry without
    // a value leaves the default in force.
    write("user=someone\n password=secret \ncipher-key=\n", ownerOnly);
    EXPECT_EQ(OperatorDatabaseSettings::userName(), QStringLiteral("someone"));
    EXPECT_EQ(OperatorDatabaseSettings::password(), QStringLiteral("secret"));
    EXPECT_EQ(OperatorDatabaseSettings::cipherKey(), QStringLiteral("hetrumpalodsikev")) << "an empty entry";

    ::setenv("CVL_DB_USER", "fromenv", 1);
    // The file still names "someone" here, so this shows the variable winning over the file.
    EXPECT_EQ(OperatorDatabaseSettings::userName(), QStringLiteral("fromenv"));
    ::unsetenv("CVL_DB_USER");

    // A file others can read is not trusted.
    write("user=someone\n", ownerOnly | QFile::ReadGroup | QFile::ReadOther);
    EXPECT_EQ(OperatorDatabaseSettings::userName(), QStringLiteral("qx"));
}

}  // namespace
