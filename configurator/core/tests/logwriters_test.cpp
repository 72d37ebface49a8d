/*
 * Checks where log text ends up: the roaming log leaves nothing on disk, while a Logger sends an
 * entry to a file, to the shared window or nowhere, depending on its flags. File entries can be
 * enciphered with RC4 under the key from loggerKey(), which is driven here through an environment
 * variable and a key file. The last test covers the check helpers, which must return to their
 * caller even when a check fails.
 */
#include "cvl/logwriters.h"
#include "cvl/macroman.h"

#include "fixture.h"

#include <QApplication>
#include <QListWidget>

#include "corvilo/paths.h"

using namespace cvl;
using namespace cvl::testing;
namespace G = cvl::GlobalsAndUtils;

using LogWriters = CoreTest;

TEST_F(LogWriters, RoamingLogWritesNothingAndClearsItsFile)
{
    klLoger log;
    log.writeToLog(QStringLiteral("+COPS: 0,2,\"26201\""));
    EXPECT_TRUE(strayFiles(G::Ordner_Specific, {}).isEmpty());

    writeFile(specific("Talvera.log"), "x");
    writeFile(specific("other.log"), "y");
    // With no name set, clearing removes Talvera.log alone; other.log beside it must stay until
    // the log is given that name.
    log.clearLogfile();
    EXPECT_EQ(log.mLogfielename, "Talvera.log");
    EXPECT_EQ(strayFiles(G::Ordner_Specific, {}), QStringList{"other.log"});
    log.setLogFileName(QStringLiteral("other.log"));
    log.clearLogfile();
    log.clearLogfile();  // a missing file is no error
    EXPECT_TRUE(strayFiles(G::Ordner_Specific, {}).isEmpty());
}

TEST_F(LogWriters, PlainShowsControlCharacters)
{
    // Blanks and control characters appear as their decimal code in brackets: blank is 32, CR is
    // 13 and tab is 9.
    EXPECT_EQ(Logger::plain(QStringLiteral("a b\r")), "a[/32]b[/13]");
    EXPECT_EQ(Logger::plain(QStringLiteral("\t")), "[/9]");
    EXPECT_EQ(Logger::plain(QStringLiteral("AT+CSQ")), "AT+CSQ");
}

TEST_F(LogWriters, EncipheredFileEntriesShareOneKeystream)
{
    // A key in the environment of the test run would replace the built-in one, and the expected
    // bytes below would no longer match.
    qunsetenv("CVL_LOGGER_KEY");
    Logger logger(QStringLiteral("SetOps_ID"));
    EXPECT_EQ(logger.cName, "SetOps_ID: ");
    logger.writeToFile = true;
    logger.CryptEnabled = true;
    logger.extFileName = specific("Log.txt");
    logger.addEntry(QStringLiteral("26201"));
    logger.addEntry(QStringLiteral("26202"));
    // One RC4 object enciphers both entries in turn, because the logger continues its keystream
    // from entry to entry; starting again for the second would give other bytes. The CR after each
    // entry stays outside the cipher, and the file gets the entry without the cName prefix.
    RC4 expected(toMacRoman(kDefaultLoggerKey));
    const QByteArray a = expected.crypt("26201");
    const QByteArray b = expected.crypt("26202");
    EXPECT_EQ(readFile(specific("Log.txt")), a + '\r' + b + '\r');

    Logger plainLogger{QString()};  // an empty name still gives a working logger
    plainLogger.writeToFile = true;
    plainLogger.extFileName = specific("plain.txt");
    plainLogger.addEntry(QStringLiteral("x"));
    EXPECT_EQ(readFile(specific("plain.txt")), "x\r");

    // Neither the file nor the window flag is set, so the entry goes nowhere and no third file
    // appears.
    Logger silent(QStringLiteral("Check_ERROR"));
    silent.addEntry(QStringLiteral("nowhere"));
    EXPECT_EQ(strayFiles(G::Ordner_Specific, {}), (QStringList{"Log.txt", "plain.txt"}));
}

TEST_F(LogWriters, KeyComesFromTheSettingWithTheBuiltInDefault)
{
    qunsetenv("CVL_LOGGER_KEY");
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toLocal8Bit());
    EXPECT_EQ(loggerKey(), kDefaultLoggerKey);
    EXPECT_EQ(kDefaultLoggerKey.size(), 12);

    const QString keyFile = corvilo::paths::userConfigDir() + "/logger-key";
    QDir().mkpath(corvilo::paths::userConfigDir());
    // The line end is not part of the key, while the blank inside it is kept.
    writeFile(keyFile, "other Key\r");
    // The permissions are set explicitly because the umask may leave a new file readable by
    // others, and its key would then be ignored.
    QFile::setPermissions(keyFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(loggerKey(), "other Key");
    QFile::setPermissions(keyFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    EXPECT_EQ(loggerKey(), kDefaultLoggerKey) << "a key file others can read is ignored";
    qputenv("CVL_LOGGER_KEY", "env Key");
    EXPECT_EQ(loggerKey(), "env Key");
    qunsetenv("CVL_LOGGER_KEY");
}

TEST_F(LogWriters, WindowShowsEachEntryOnce)
{
    int argc = 1;
    char name[] = "logwriters_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    Logger logger(QStringLiteral("Check_ERROR"));
    logger.showInGui = true;
    // Enciphering concerns the file only; the window shows the entries readable and with their
    // prefix.
    logger.CryptEnabled = true;
    logger.addEntry(QStringLiteral("one"));
    logger.addEntry(QStringLiteral("two"));
    EXPECT_EQ(logger.Status, 1);
    LoggerWin* win = LoggerWin::instance();
    EXPECT_TRUE(win->isVisible());
    ASSERT_EQ(win->ListBox1->count(), 2);
    EXPECT_EQ(win->ListBox1->item(0)->text(), "Check_ERROR: one");
    EXPECT_EQ(win->ListBox1->item(1)->text(), "Check_ERROR: two");
    // The list box follows the window's width less 40 pixels, so 600 gives 560.
    win->resize(600, 400);
    EXPECT_EQ(win->ListBox1->width(), 560);
    // Deleted while app still exists, as a widget must not outlive its QApplication.
    delete win;
}

TEST(RbAssert, FailedChecksDoNotStopTheCaller)
{
    RbAssert::isNotEqual(1, 1);  // no debugger attached: no trap
    RbAssert::isNotEqual(QString(), QString());
    RbAssert::isNotNil(nullptr);
    SUCCEED();
}
