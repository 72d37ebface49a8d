/*
 * Tests the settings file from reading through applying to writing, plus the separate rewrite of
 * its Status2 line. Read_INI takes the lines into globals, Make_INIsettings derives the working
 * settings from them and calls the hooks, and write_ini_core or Write_INI puts the globals back
 * into the file. The tests prepare globals or file bytes, run the steps they need in that order,
 * and look at globals, recorded hook calls and the resulting bytes. State lives in process-wide
 * globals, so a case that needs a fresh start has to reset them.
 */
#include "cvl/cryptutils.h"
#include "cvl/inifiles.h"
#include "cvl/macroman.h"
#include "cvl/preferences.h"
#include "cvl/resourcemanager.h"
#include "cvl/status2.h"

#include "fixture.h"

#include <QFileInfo>

#include <functional>

using namespace cvl;
using namespace cvl::testing;
namespace G = cvl::GlobalsAndUtils;

namespace {

QString settingsFile()
{
    return IniFiles::settingsFilePath();
}

}  // namespace

class SettingsFile : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // LANGUAGE, LC_ALL and LC_MESSAGES take precedence over LANG, so they are removed;
        // otherwise the language of the test machine could decide the results.
        qputenv("LANG", "en_US.UTF-8");
        qunsetenv("LANGUAGE");
        qunsetenv("LC_ALL");
        qunsetenv("LC_MESSAGES");
    }
    // Reads a file made of these lines (each ended by CR) and derives the settings.
    void readLines(const QByteArray& lines)
    {
        writeFile(settingsFile(), lines);
        // Make_INIsettings works on what Read_INI stored, so it must not run after a failed read.
        ASSERT_TRUE(IniFiles::Read_INI());
        IniFiles::Make_INIsettings();
    }
    // Writing needs this object: without it write_ini_core throws. Reading does not, so tests that
    // only read leave it out.
    void makeSettingsObject()
    {
        App().appPreferences = std::make_unique<appPreferences>();
    }
};

TEST_F(SettingsFile, GoldenFileReadAppliedAndWrittenBack)
{
    // Replaces the English locale of SetUp; the expected Sprache 1 and "DE" below depend on it.
    qputenv("LANG", "de_DE.UTF-8");
    App().mResourceManager = std::make_unique<klResourceManager>();
    const QByteArray golden = readFile(testData("HSCSD Info.txt"));
    ASSERT_FALSE(golden.isEmpty());
    writeFile(settingsFile(), golden);

    makeSettingsObject();
    ASSERT_TRUE(IniFiles::Read_INI());
    IniFiles::Make_INIsettings();
    G::PinNr = CryptUtils::F_DecryptString(G::ReadStatus1);  // what the PIN phase does

    EXPECT_EQ(G::PinNr, "1234");
    EXPECT_EQ(G::EinstellungHSCSDUebertragungsart, 18);
    EXPECT_EQ(G::EinstellungModemAutomatischInitialisieren, 1);
    EXPECT_EQ(G::EinstellungAutoClose, 0);
    EXPECT_EQ(G::Sichernsettings, 1);
    EXPECT_EQ(G::ReadSMSServiceCenterNummer, QString::fromUtf8("+49 Ä€ ß"));
    EXPECT_EQ(G::Modemscripts_Info, QString::fromUtf8("1,Skript ü"));
    EXPECT_EQ(G::OPS_ID_Info, "1,26201;T=D1;x=y;");
    EXPECT_TRUE(G::OPS_Manually);
    EXPECT_TRUE(G::VPN);
    EXPECT_EQ(G::VPN_CID, "1");
    EXPECT_EQ(G::VPN_Info, fromMacRoman("\xa7\xb6rec;ord;"));
    EXPECT_EQ(G::Minimized_info, "1");
    EXPECT_TRUE(G::Minimized_Store);
    EXPECT_EQ(G::Update_Info, "1");
    EXPECT_EQ(G::Sprache, 1);
    EXPECT_EQ(App().Language, "DE");
    EXPECT_TRUE(App().appPreferences->GetSendPinAutomatically());
    EXPECT_TRUE(hooks->triangleClosed);
    EXPECT_TRUE(hooks->checkBoxOPS_Manually);
    EXPECT_TRUE(hooks->checkBoxVPN);
    EXPECT_TRUE(hooks->checkBoxVPN_initialized);
    EXPECT_TRUE(hooks->checkBoxOPS_Manually_Initialized);
    EXPECT_EQ(hooks->customRecords, QStringList{G::VPN_Info + " on"});
    EXPECT_EQ(hooks->languageWindowRuns, 0);

    IniFiles::write_ini_core();
    const QByteArray written = readFile(settingsFile());
    const QList<QByteArray> in = golden.split('\r');
    const QList<QByteArray> out = written.split('\r');
    ASSERT_EQ(out.size(), in.size());
    for (int i = 0; i < in.size(); ++i) {
        // Two lines may differ from the file read. Version names the running program, and Status1
        // depends on the second of encoding, so its text is decoded after skipping the 8
        // characters of "Status1=".
        if (in[i].startsWith("Version="))
            EXPECT_EQ(out[i], "Version=" + App().getProgrammVersion().toLatin1());
        else if (in[i].startsWith("Status1="))
            EXPECT_EQ(CryptUtils::F_DecryptString(fromMacRoman(out[i].mid(8))), "1234");
        else
            EXPECT_EQ(out[i], in[i]) << "line " << i;
    }
    EXPECT_FALSE(written.contains('\n'));
    // 0x0077 covers the group and other bits of the QFileDevice permissions, so only the owner may
    // have access.
    EXPECT_EQ(QFileInfo(settingsFile()).permissions() & 0x0077, 0);
    EXPECT_EQ(strayFiles(G::Ordner_Specific, {"HSCSD Info.txt"}), QStringList());
}

TEST_F(SettingsFile, ReadCases)
{
    // One case: a name for the failure trace, the bytes of the file, and a check that receives
    // this row's own hooks.
    struct Row {
        const char* name;
        QByteArray lines;
        std::function<void(RecordingHooks&)> check;
    };
    const Row rows[] = {
        {"only section lines", "[HSCSD]\r[Settings]\r=\r",
         [](RecordingHooks& h) {
             // With no usable key the mode falls back to 17 and the switches to 1.
             EXPECT_EQ(G::EinstellungHSCSDUebertragungsart, 17);
             EXPECT_EQ(G::EinstellungModemAutomatischInitialisieren, 1);
             EXPECT_EQ(G::EinstellungAutosave, 1);
             EXPECT_EQ(G::EinstellungAutoClose, 1);
             EXPECT_EQ(G::Sichernsettings, 1);
             EXPECT_EQ(h.languageWindowRuns, 1);  // no "Language=" line
             EXPECT_TRUE(h.checkBoxOPS_Manually_Initialized);
             EXPECT_TRUE(h.checkBoxVPN_initialized);
         }},
        {"capital key taken", "AUTOINIT=0\rAUTOSAVE=0\r",
         [](RecordingHooks&) {
             EXPECT_EQ(G::EinstellungModemAutomatischInitialisieren, 0);
             EXPECT_EQ(G::EinstellungAutosave, 0);
             // Autosave also drives Sichernsettings, and Write_INI refuses to write when that is
             // 0.
             EXPECT_EQ(G::Sichernsettings, 0);
         }},
        {"leading blank skipped", " Autoinit=0\r",
         [](RecordingHooks&) {
             // The blank counts as part of the key, so the line is not recognised and the fallback
             // 1 applies.
             EXPECT_EQ(G::ReadAutoinit, "");
             EXPECT_EQ(G::EinstellungModemAutomatischInitialisieren, 1);
         }},
        {"written Autoclose matches AutoClose", "Autoclose=0\r", [](RecordingHooks&) { EXPECT_EQ(G::EinstellungAutoClose, 0); }},
        {"OPS_ID keeps its further =", "OPS_ID=1,a=b\r", [](RecordingHooks&) { EXPECT_EQ(G::OPS_ID_Info, "1,a=b"); }},
        {"OPS_ID not beginning with 1 empties", "OPS_ID=0,a\r", [](RecordingHooks&) { EXPECT_EQ(G::OPS_ID_Info, ""); }},
        {"bare OPS_ID empties", "OPS_ID=\r", [](RecordingHooks&) { EXPECT_EQ(G::OPS_ID_Info, ""); }},
        {"VPN flag and comma only: default record", "VPN=1,\r",
         [](RecordingHooks& h) {
             // "1," has 2 characters; below 4 the value holds no usable record, so the default is
             // taken and VPN stays off in spite of the flag 1.
             EXPECT_EQ(G::VPN_Info, "DEFAULT");
             EXPECT_FALSE(G::VPN);
             EXPECT_TRUE(h.customRecords.isEmpty());
             EXPECT_EQ(G::Update_Info, "1");
             // The own-setting box is live: ticking it later switches the own setting on.
             EXPECT_TRUE(h.checkBoxVPN_initialized);
             EXPECT_TRUE(h.checkBoxOPS_Manually_Initialized);
         }},
        {"VPN of 3 characters: default record", "VPN=1,a\r", [](RecordingHooks&) { EXPECT_EQ(G::VPN_Info, "DEFAULT"); }},
        {"VPN of 4 characters: record of 2", "VPN=1,ab\r",
         [](RecordingHooks& h) {
             // Of the 4 characters "1,ab" the first is the flag, kept in VPN_CID, and the part
             // after the comma is the record.
             EXPECT_EQ(G::VPN_Info, "ab");
             EXPECT_TRUE(G::VPN);
             EXPECT_EQ(G::VPN_CID, "1");
             EXPECT_EQ(h.customRecords, QStringList{"ab on"});
             EXPECT_TRUE(h.checkBoxVPN);
             EXPECT_TRUE(h.checkBoxVPN_initialized);
         }},
        {"VPN switched off", "VPN=0,ab\r",
         [](RecordingHooks& h) {
             EXPECT_FALSE(G::VPN);
             // The record is handed on even when switched off, marked as inactive.
             EXPECT_EQ(h.customRecords, QStringList{"ab off"});
         }},
        {"last line of a key wins", "Status2=18\rStatus2=19\r", [](RecordingHooks&) { EXPECT_EQ(G::EinstellungHSCSDUebertragungsart, 19); }},
        {"mode that is no number", "Status2=GPRS\r", [](RecordingHooks&) { EXPECT_EQ(G::EinstellungHSCSDUebertragungsart, 0); }},
        {"compact window", "Minimized=1\r",
         [](RecordingHooks& h) {
             EXPECT_EQ(G::Minimized_info, "1");
             EXPECT_TRUE(G::Minimized_Store);
             EXPECT_TRUE(h.triangleClosed);
             EXPECT_EQ(h.checkMinimizedCalls, 1);
         }},
        {"full window", "Minimized=0\r",
         [](RecordingHooks& h) {
             // 0 is stored as empty text, not as "0", and checkMinimized is called all the same.
             EXPECT_EQ(G::Minimized_info, "");
             EXPECT_FALSE(h.triangleClosed);
             EXPECT_EQ(h.checkMinimizedCalls, 1);
         }},
        {"manual operator on", "OPS_Manually=1\r",
         [](RecordingHooks& h) {
             EXPECT_TRUE(G::OPS_Manually);
             EXPECT_EQ(G::OPS_Manually_Info, "1");
             EXPECT_TRUE(h.checkBoxOPS_Manually);
         }},
        {"line feeds as line ends", "Status2=19\nAutoinit=0\n",
         [](RecordingHooks&) {
             // The reader accepts LF as well as CR, unlike rewriteStatus2, which splits at CR
             // only.
             EXPECT_EQ(G::EinstellungHSCSDUebertragungsart, 19);
             EXPECT_EQ(G::EinstellungModemAutomatischInitialisieren, 0);
         }},
        {"language line decides from the system", "Language=48\r",
         [](RecordingHooks& h) {
             // The language follows the English locale set in SetUp; the golden file test gets 1
             // under a German one.
             EXPECT_EQ(G::Sprache, 2);
             EXPECT_EQ(h.languageWindowRuns, 0);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Repeats the steps of SetUp, since the previous row has left its values in the globals.
        G::resetToStartValues();
        DialupNetwork::Make_Shortcuts();
        G::setFolders(resourcesDir());
        G::Ordner_Specific = dir.path() + QStringLiteral("/Specific/");
        // A non-empty value shows that a bad OPS_ID line empties the field and does not merely
        // leave it alone.
        G::OPS_ID_Info = QStringLiteral("old");
        // New hooks start with zero counters and empty lists. The fixture's own pointer refers to
        // the replaced object, so the checks use h.
        auto fresh = std::make_unique<RecordingHooks>();
        RecordingHooks& h = *fresh;
        App().setHooks(std::move(fresh));
        readLines(row.lines);
        row.check(h);
    }
}

TEST_F(SettingsFile, ManualOperatorOffKeepsTheFlag)
{
    // Both are set by hand first, because reading 0 clears the text but leaves the flag as it was.
    G::OPS_Manually = true;
    G::OPS_Manually_Info = QStringLiteral("1");
    readLines("OPS_Manually=0\r");
    EXPECT_TRUE(G::OPS_Manually);
    EXPECT_EQ(G::OPS_Manually_Info, "");
    EXPECT_FALSE(hooks->checkBoxOPS_Manually);
}

TEST_F(SettingsFile, MissingFileOrFolderEndsTheProgram)
{
    // SetUp creates the folder but no settings file.
    EXPECT_FALSE(IniFiles::Read_INI());
    ASSERT_EQ(hooks->messages.size(), 1);
    EXPECT_TRUE(hooks->messages[0].startsWith("StepCheckFolder1Warning: The following file or folder is missing:\r\r["));
    EXPECT_TRUE(hooks->messages[0].endsWith("Please reinstall Talvera for MacOS.\r\r\rProgram will quit now!"));
    // The recording quit only counts, so execution goes on and the second case can follow.
    EXPECT_EQ(hooks->quits, 1);

    G::Ordner_Specific = dir.path() + QStringLiteral("/no/such/");
    EXPECT_FALSE(IniFiles::Read_INI());
    EXPECT_TRUE(hooks->messages[1].contains("[" + dir.path() + "/no/such/HSCSD Info.txt]\r\r Please reinstall"));
    EXPECT_EQ(hooks->quits, 2);
}

TEST_F(SettingsFile, WriterLines)
{
    makeSettingsObject();
    struct Row {
        QString pin;
        bool leer;
    };
    // An empty PIN and "LEER" in upper or lower case are written as "LEER"; a real PIN is
    // scrambled.
    for (const Row& r : {Row{"", true}, Row{"LEER", true}, Row{"leer", true}, Row{"0815", false}}) {
        G::PinNr = r.pin;
        const QList<QByteArray> lines = IniFiles::buildContent().split('\r');
        if (r.leer) {
            EXPECT_EQ(lines[2], "Status1=LEER");
        } else {
            // 8 characters of "Status1=" and the 19 of the scrambled PIN.
            EXPECT_EQ(lines[2].size(), 8 + 19);
            EXPECT_EQ(CryptUtils::F_DecryptString(fromMacRoman(lines[2].mid(8))), r.pin);
        }
    }
    G::PinNr.clear();
    // Set while OPS_Manually is off, so the expected OPS_ID line stays empty; the record appears
    // further down, once the flag is on.
    G::OPS_ID_Info = QStringLiteral("1,rec");
    // Nothing has been read here, so the switches show their start value 0, not the 1 that reading
    // a file without keys would give.
    const QByteArray expected = "[HSCSD]\rVersion=" + App().getProgrammVersion().toLatin1() +
                                "\rStatus1=LEER\rStatus2=17\r[Settings]\rAutoinit=0\rAutopin=0\rAutosave=0\rAutoclose=0\r"
                                "SMSCNR=\rLanguage=48\rModemscripts=\rOPS_ID=\rHSCSD_ETSI=0\rOPS_Manually=0\rMinimized=0\r"
                                "VPN=0,\rUpdate=0\r";
    EXPECT_EQ(IniFiles::buildContent(), expected);
    G::OPS_Manually = true;
    G::Minimized_info = QStringLiteral("7");
    G::VPN = true;
    G::VPN_Info = QStringLiteral("r;");
    const QByteArray content = IniFiles::buildContent();
    EXPECT_TRUE(content.contains("\rOPS_ID=1,rec\r"));
    EXPECT_TRUE(content.contains("\rMinimized=0\r"));
    EXPECT_TRUE(content.contains("\rVPN=1,r;\r"));
}

TEST_F(SettingsFile, WritePermissionMatrix)
{
    makeSettingsObject();
    struct Row {
        int sichern;
        int firstRun;
        const char* pin;
        int phase;
        bool writes;
    };
    // Sichernsettings must be exactly 1. With FirstRun 0 the PIN and the phase do not matter; with
    // FirstRun 1 the PIN must be "LEER" in upper or lower case and the phase 2. So {1, 1, "LEER",
    // 3} is refused, while {1, 1, "leer", 2} writes.
    const Row rows[] = {
        {0, 0, "1234", 0, false}, {0, 0, "LEER", 2, false}, {0, 1, "LEER", 2, false},
        {1, 0, "1234", 0, true},  {1, 0, "", 5, true},      {1, 0, "LEER", 1, true},
        {1, 1, "1234", 2, false}, {1, 1, "", 2, false},     {1, 1, "LEER", 1, false},
        {1, 1, "LEER", 3, false}, {1, 1, "LEER", 2, true},  {1, 1, "leer", 2, true},
        {2, 0, "1234", 0, false},
    };
    for (const Row& r : rows) {
        // Without this the file of an earlier row would count as written.
        QFile::remove(settingsFile());
        G::Sichernsettings = r.sichern;
        G::FirstRun = r.firstRun;
        G::PinNr = QString::fromLatin1(r.pin);
        Communication::Befehl = r.phase;
        EXPECT_EQ(IniFiles::Write_INI(), r.writes) << r.sichern << r.firstRun << r.pin << r.phase;
        EXPECT_EQ(QFileInfo::exists(settingsFile()), r.writes) << r.sichern << r.firstRun << r.pin << r.phase;
    }
    // A refusal by these rules is silent, unlike a failed write.
    EXPECT_TRUE(hooks->messages.isEmpty());
}

TEST_F(SettingsFile, FailedWriteIsReportedAndKeepsTheOldFile)
{
    G::Sichernsettings = 1;
    G::FirstRun = 0;
    // Without the application settings object nothing is written.
    writeFile(settingsFile(), "Status2=19\r");
    // Write_INI turns the failure into false and a message, while write_ini_core, called directly
    // below, throws.
    EXPECT_FALSE(IniFiles::Write_INI());
    EXPECT_EQ(hooks->messages, QStringList{"Write_init failed"});
    EXPECT_EQ(readFile(settingsFile()), "Status2=19\r");
    EXPECT_THROW(IniFiles::write_ini_core(), SettingsWriteError);

    makeSettingsObject();
    const QString good = G::Ordner_Specific;
    G::Ordner_Specific = dir.path() + QStringLiteral("/missing/folder/");
    EXPECT_FALSE(IniFiles::Write_INI());
    EXPECT_EQ(hooks->messages.size(), 2);
    G::Ordner_Specific = good;
}

TEST_F(SettingsFile, InterruptedWriteKeepsTheOldFile)
{
    makeSettingsObject();
    G::Sichernsettings = 1;
    G::FirstRun = 0;
    writeFile(settingsFile(), "Status2=19\r");
    G::Modemscripts_Info = QStringLiteral("1") + QString(20000, u'x');
    // Starts as true, so that the check fails if the limit could not be set and the write never
    // ran.
    bool written = true;
    withFileSizeLimit(4096, [&] { written = IniFiles::Write_INI(); });
    EXPECT_FALSE(written);
    EXPECT_EQ(hooks->messages, QStringList{"Write_init failed"});
    EXPECT_EQ(readFile(settingsFile()), "Status2=19\r");
    EXPECT_EQ(strayFiles(G::Ordner_Specific, {"HSCSD Info.txt"}), QStringList());
}

TEST_F(SettingsFile, MainApplicationsStatus2RewriteThenRead)
{
    makeSettingsObject();
    G::PinNr = QStringLiteral("4711");
    // High MacRoman bytes must survive both the write and the bytewise rewrite.
    G::ReadSMSServiceCenterNummer = fromMacRoman("+49\xDB\xF0");
    IniFiles::write_ini_core();
    const QByteArray before = readFile(settingsFile());

    QString error;
    ASSERT_TRUE(rewriteStatus2File(status2ModeForTechnology("EDGE/GPRS"), settingsFile(), &error)) << error.toStdString();
    const QByteArray after = readFile(settingsFile());
    QByteArray expected = before;
    // "EDGE/GPRS" names GPRS without UMTS, which gives 19; nothing else in the file may change.
    expected.replace("Status2=17", "Status2=19");
    EXPECT_EQ(after, expected);
    EXPECT_EQ(QFileInfo(settingsFile()).permissions() & 0x0077, 0);

    // Wipes the globals, so the values checked below can only come from the file.
    G::resetToStartValues();
    DialupNetwork::Make_Shortcuts();
    G::Ordner_Specific = dir.path() + QStringLiteral("/Specific/");
    ASSERT_TRUE(IniFiles::Read_INI());
    IniFiles::Make_INIsettings();
    EXPECT_EQ(G::EinstellungHSCSDUebertragungsart, 19);
    EXPECT_EQ(CryptUtils::F_DecryptString(G::ReadStatus1), "4711");
    EXPECT_EQ(G::ReadSMSServiceCenterNummer, fromMacRoman("+49\xDB\xF0"));
}

TEST(Status2Rewrite, Rules)
{
    EXPECT_EQ(status2ModeForTechnology("HSDPA/UMTS/EDGE/GPRS"), 17);
    EXPECT_EQ(status2ModeForTechnology("UMTS"), 18);
    EXPECT_EQ(status2ModeForTechnology("EDGE/GPRS"), 19);
    EXPECT_EQ(status2ModeForTechnology(""), 17);
    EXPECT_EQ(rewriteStatus2("a=1\rb=2\r", 18), "a=1\rb=2\r");
    // Only the first matching line changes; "xStatus2" would match too, as the name may stand
    // anywhere in the line.
    EXPECT_EQ(rewriteStatus2("Status2=17\rxStatus2=1\r", 18), "Status2=18\rxStatus2=1\r");
    // The search respects case, so the lower-case line is passed over.
    EXPECT_EQ(rewriteStatus2("status2=17\rStatus2=17\r", 19), "status2=17\rStatus2=19\r");
    EXPECT_EQ(rewriteStatus2("Status1=\xE9\rStatus2=17\r\x80\r", 18), "Status1=\xE9\rStatus2=18\r\x80\r");
    // Line feeds: the whole text is one piece.
    EXPECT_EQ(rewriteStatus2("a=1\nStatus2=17\nb=2\n", 18), "Status2=18");
    QString error;
    EXPECT_FALSE(rewriteStatus2File(18, QStringLiteral("/nonexistent/HSCSD Info.txt"), &error));
    EXPECT_TRUE(error.startsWith("cannot read"));
}
