/*
 * Checks the way of a settings file from bytes to a list of entries and back. Preferences reads
 * one entry per line, finds and changes entries in memory and writes the whole list with CR line
 * ends, passing it through RC4 when bcrypt is set. appPreferences reads when it is built and
 * writes when it is destroyed, so its tests put the object into an inner block and look at the
 * file after it. Several tests also check that writing leaves no other file in the folder.
 */
#include "cvl/modulutils.h"
#include "cvl/preferences.h"
#include "cvl/rc4.h"

#include "fixture.h"

#include <QFileInfo>


using namespace cvl;
using namespace cvl::testing;

using PrefsFile = CoreTest;

TEST_F(PrefsFile, LinesReadEditedAndWrittenBack)
{
    // The sample covers a value containing "=", a duplicate key, two lines without "=" and Mac
    // Roman bytes, where 8A is ä and 9F is ü.
    writeFile(specific("Talvera.ini"), "a=b=c\rName=x\rk=1\rk=2\r[Settings]\rnoequals\r\x8A=\x9F\r");
    Preferences p;
    p.read();
    ASSERT_EQ(p.data->size(), 7);
    EXPECT_EQ(p.getValue("a"), "b=c");
    EXPECT_EQ(p.getValue("name"), "x");
    EXPECT_EQ(p.getValue("K"), "1");
    EXPECT_EQ(p.getValue("missing"), "");
    EXPECT_EQ(p.getValue(QString::fromUtf8("Ä")), QString::fromUtf8("ü"));  // keys compare ignoring case
    // With duplicate keys the first entry is found and changed, so k=1 becomes 3 and k=2 stays. An
    // unknown key is appended, and add appends k=4 although k exists.
    p.changeItem("k", "3");
    p.changeItem("new", "v");
    p.add("k", "4", true);
    ASSERT_TRUE(p.write());
    // A line without "=" loses its text: "[Settings]" and "noequals" both come back as a bare "=".
    EXPECT_EQ(readFile(specific("Talvera.ini")), "a=b=c\rName=x\rk=3\rk=2\r=\r=\r\x8A=\x9F\rnew=v\rk=4\r");
    EXPECT_EQ(strayFiles(GlobalsAndUtils::Ordner_Specific, {"Talvera.ini"}), QStringList());
}

TEST_F(PrefsFile, EmptyAndMissingFiles)
{
    writeFile(specific("Talvera.ini"), "");
    Preferences p;
    p.read();
    // Splitting empty text yields one empty line, hence one entry without a name, which is written
    // as "=".
    ASSERT_EQ(p.data->size(), 1);
    EXPECT_TRUE(p.data->at(0).Variablename.isEmpty());
    ASSERT_TRUE(p.write());
    EXPECT_EQ(readFile(specific("Talvera.ini")), "=\r");

    Preferences q(QStringLiteral("none.ini"), GlobalsAndUtils::Ordner_Specific);
    q.add("x", "1", false);
    // A failed read must leave the entries already in memory untouched.
    EXPECT_FALSE(q.readIn());
    EXPECT_EQ(q.getValue("x"), "1");

    // Without an entry list: nothing found, an empty file written, add fails.
    Preferences r(QStringLiteral("r.ini"), GlobalsAndUtils::Ordner_Specific);
    r.data.reset();
    EXPECT_EQ(r.getItem("x"), nullptr);
    EXPECT_THROW(r.add("x", "1", false), NilObjectException);
    ASSERT_TRUE(r.write());
    EXPECT_EQ(readFile(specific("r.ini")), "");
}

TEST_F(PrefsFile, LineFeedsOfForeignFilesAreLineEnds)
{
    writeFile(specific("Talvera.ini"), "a=1\nb=2\r\nc=3");
    Preferences p;
    p.read();
    EXPECT_EQ(p.data->size(), 3);
    ASSERT_TRUE(p.write());
    EXPECT_EQ(readFile(specific("Talvera.ini")), "a=1\rb=2\rc=3\r");
}

TEST_F(PrefsFile, EncipheredFileRoundTripsWithNothingOnDisk)
{
    const QString key = QStringLiteral("branding key");
    writeFile(specific("dist.bin"), RC4(key.toLatin1()).crypt("a=b\rc=d\r"));
    Preferences p(QStringLiteral("dist.bin"), GlobalsAndUtils::Ordner_Specific);
    p.bcrypt = true;
    p.strKey = key;
    p.read();
    ASSERT_EQ(p.data->size(), 2);
    EXPECT_EQ(p.getValue("c"), "d");
    // The keystream starts afresh from the key at each write, so unchanged entries must give
    // identical bytes.
    const QByteArray before = readFile(specific("dist.bin"));
    ASSERT_TRUE(p.write());
    EXPECT_EQ(readFile(specific("dist.bin")), before);
    // No staging container, no plain text, no temporary file.
    EXPECT_EQ(strayFiles(GlobalsAndUtils::Ordner_Specific, {"dist.bin"}), QStringList());
    EXPECT_FALSE(QFileInfo::exists(specific("memdisk")));
}

TEST_F(PrefsFile, InterruptedWriteKeepsTheOldFile)
{
    writeFile(specific("Talvera.ini"), "keep=me\r");
    Preferences p;
    p.read();
    // This value takes the new content well past the 4096 bytes allowed below, so the write breaks
    // off partway.
    p.changeItem("big", QString(20000, u'x'));

    bool written = true;
    withFileSizeLimit(4096, [&] { written = p.write(); });

    EXPECT_FALSE(written);
    EXPECT_EQ(readFile(specific("Talvera.ini")), "keep=me\r");
    EXPECT_EQ(strayFiles(GlobalsAndUtils::Ordner_Specific, {"Talvera.ini"}), QStringList());
}

TEST_F(PrefsFile, AutoPinChoiceOfTheSettingsFile)
{
    {
        writeFile(specific("HSCSD Info.txt"), "[HSCSD]\rStatus2=17\r");
        appPreferences a;
        EXPECT_FALSE(a.GetSendPinAutomatically());
    }
    // The destructor has run: the section line became "=", Status2 was kept and the absent Autopin
    // was added as 0.
    EXPECT_EQ(readFile(specific("HSCSD Info.txt")), "=\rStatus2=17\rAutopin=0\r");
    {
        writeFile(specific("HSCSD Info.txt"), "Autopin=7\rStatus2=18\r");
        appPreferences a;
        EXPECT_TRUE(a.GetSendPinAutomatically());
        // A line written meanwhile by the settings writer is taken up at the end.
        writeFile(specific("HSCSD Info.txt"), "Autopin=7\rStatus2=19\r");
    }
    // Autopin=7 counted as true and is written as 1, while Status2 is the 19 from the file and not
    // the 18 read at the start.
    EXPECT_EQ(readFile(specific("HSCSD Info.txt")), "Autopin=1\rStatus2=19\r");
    // In Qt's permission flags, 0x0077 covers the bits of group and others.
    EXPECT_EQ(QFileInfo(specific("HSCSD Info.txt")).permissions() & 0x0077, 0) << "holds the PIN: owner only";
}

TEST_F(PrefsFile, MissingSettingsFileIsCreatedFromTheEntriesInMemory)
{
    {
        appPreferences a;
        a.add("Status2", "17", false);
        a.SetSendPinAutomatically(true);
        EXPECT_TRUE(hooks->checkBoxAutoPIN);
    }
    EXPECT_EQ(readFile(specific("HSCSD Info.txt")), "Status2=17\rAutopin=1\r");
}
