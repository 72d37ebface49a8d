// The shipped database as the build generated it: its invariants, and the configurator's
// statements run on it through the row reader.
#include "cvl/constants.h"
#include "cvl/dbcommunicator.h"
#include "cvl/dbsettings.h"
#include "cvl/realsqldb.h"
#include "cvl/session.h"
#include "cvl/tokenizer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>

#include <cstdlib>
#include <iostream>

using namespace cvl;

namespace {

// The provider list whose figures the checks below pin.
constexpr const char* kPinnedVersion = "20230416";

// Takes one column out of a row that the reader has joined with '#'. Columns count from 1 in the
// order of the SELECT list, so changing a statement's columns means changing the numbers used on
// its rows.
QString field(const QString& line, int n) { return dbField(line, QStringLiteral("#"), n); }
// toInt gives 0 for a text that is not a number, so a value that could not be read shows up as 0.
int number(const QString& line, int n) { return field(line, n).toInt(); }

// Opens the generated database once for the whole suite and shares that connection between the
// tests. The statements they run on it only read, so the tests do not depend on their order.
class GeneratedDatabase : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db = std::make_shared<RealSQLDB>(QStringLiteral(CVL_OPERATOR_DB), QStringLiteral("test"),
                                         OperatorDatabaseSettings::userName(), OperatorDatabaseSettings::password());
        db->connect();
    }
    static void TearDownTestSuite() { db.reset(); }

    static QStringList lines(const QString& statement) { return db->getLinesFromTable(statement); }
    // Exact figures hold for one version of the provider list only. With another version the tests
    // stop after the general rules instead of failing on changed counts.
    static bool pinned() { return QByteArray(CVL_PROVIDERS_VERSION) == kPinnedVersion; }
    // Returns the lines of the build's report that begin with the prefix, in file order and with
    // the prefix still on them. A report that cannot be opened fails the test and gives an empty
    // list.
    static QStringList reportLines(const QString& prefix)
    {
        QFile f(QStringLiteral(CVL_OPERATOR_DB_REPORT));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QStringList result;
        for (const QByteArray& l : f.readAll().split('\n'))
            if (l.startsWith(prefix.toUtf8()))
                result << QString::fromUtf8(l);
        return result;
    }

    static std::shared_ptr<RealSQLDB> db;
};
std::shared_ptr<RealSQLDB> GeneratedDatabase::db;

TEST_F(GeneratedDatabase, IsStagedAsAPlainFile)
{
    // Where the configurator looks for it when the build's share folder stands in for the installed one.
    const QString staged = QStringLiteral(CVL_OPERATOR_DB);
    // Cuts the path back to the share folder: "/x/share/configurator/Resources/Specific/a.db"
    // gives "/x/share". The environment variable below needs this part alone, as setFolders has to
    // arrive at the remainder by itself.
    const QString share = staged.left(staged.indexOf(QStringLiteral("/configurator/Resources/Specific/")));
    const QByteArray saved = qgetenv("CORVILO_SHARE_DIR");
    ::setenv("CORVILO_SHARE_DIR", QFile::encodeName(share).constData(), 1);
    // The folders are worked out from the environment, so this must run after the variable is set
    // and before it is put back. The file name is appended directly in the next check, which
    // therefore also requires Ordner_Specific to end in a slash.
    GlobalsAndUtils::setFolders();
    EXPECT_EQ(GlobalsAndUtils::Ordner_Specific + OperatorDatabaseSettings::kFileName, staged);
    ::setenv("CORVILO_SHARE_DIR", saved.constData(), 1);
    EXPECT_TRUE(QFile::exists(QFileInfo(staged).path() + QStringLiteral("/cvlDB-sources.txt")));

    DBCommunicator comm(db);
    EXPECT_FALSE(comm.databaseCrypted);
    // The journal mode WAL is recorded in the database file itself and makes SQLite use extra
    // files beside it. A shipped file in a folder without write access should not depend on those,
    // so the mode has to be "delete".
    EXPECT_EQ(lines(QStringLiteral("PRAGMA journal_mode;")), QStringList{"delete"});
}

TEST_F(GeneratedDatabase, HoldsTheFiguresOfThePinnedProviderList)
{
    // value(0) gives an empty text instead of failing when the statement returns no line, so a
    // missing answer ends as a wrong count.
    const int countries = number(lines(QStringLiteral("SELECT count(*) FROM isocountries;")).value(0), 1);
    const int networks = number(lines(QStringLiteral("SELECT count(*) FROM networks;")).value(0), 1);
    const int mvnos = number(lines(QStringLiteral("SELECT count(*) FROM mvnos;")).value(0), 1);
    const int settings = number(lines(QStringLiteral("SELECT count(*) FROM settings;")).value(0), 1);
    const int gprs = number(lines(QStringLiteral("SELECT count(*) FROM settings WHERE N23=\"gprs\";")).value(0), 1);
    std::cout << "cvlDB.db from mobile-broadband-provider-info " << CVL_PROVIDERS_VERSION << ": " << countries
              << " countries, " << networks << " networks, " << mvnos << " virtual operators, " << settings
              << " settings (" << gprs << " gprs)\n";
    // These two hold for any provider list; the exact counts further down are compared for the
    // pinned one only.
    EXPECT_GT(networks, 0);
    EXPECT_GT(gprs, 0);
    if (!pinned())
        return;
    EXPECT_EQ(countries, 152);
    EXPECT_EQ(networks, 818);
    EXPECT_EQ(mvnos, 131);
    EXPECT_EQ(settings, 2339);
    EXPECT_EQ(gprs, 1717);
}

// Most statements here count the rows that break a rule, so the answer "0" means that it holds.
// The priority check compares the lowest and highest value of a group with its size: 1, 2, 3 gives
// lo 1, hi 3 and n 3 and passes, while 1, 2, 4 gives hi 4 with n 3 and is counted.
TEST_F(GeneratedDatabase, KeysAndReferencesHold)
{
    // Operator ids of networks and virtual operators never meet: settings are counted by id alone.
    EXPECT_EQ(lines(QStringLiteral("SELECT count(*) FROM networks, mvnos WHERE N13 = N11;")), QStringList{"0"});

    // Every virtual operator's parent exists, and its codes are the parent's.
    EXPECT_EQ(lines(QStringLiteral("SELECT count(*) FROM mvnos m WHERE NOT EXISTS (SELECT 1 FROM networks n WHERE "
                                   "n.N13 = m.N17 AND n.N7 = m.N7 AND n.N8 = m.N8 AND n.N9 = m.N9);")),
              QStringList{"0"});

    // Every setting's owner exists with its kind and its (parent) network's codes.
    EXPECT_EQ(lines(QStringLiteral("SELECT count(*) FROM settings s WHERE NOT ("
                                   "(s.N15 = 'real' AND EXISTS (SELECT 1 FROM networks n WHERE n.N13 = s.N13 AND "
                                   "n.N7 = s.N7 AND n.N8 = s.N8 AND n.N9 = s.N9)) OR "
                                   "(s.N15 = 'mvno' AND EXISTS (SELECT 1 FROM mvnos m WHERE m.N11 = s.N13 AND "
                                   "m.N7 = s.N7 AND m.N8 = s.N8 AND m.N9 = s.N9)));")),
              QStringList{"0"});

    // Every MCC of a country has its MNC length; every network's MCC belongs to its country.
    EXPECT_EQ(lines(QStringLiteral("SELECT count(*) FROM iso2mcc WHERE N8 NOT IN (SELECT N8 FROM mnc_info);")),
              QStringList{"0"});
    // Compares N7 and N8 as a pair. It is not enough that the network's MCC is listed somewhere;
    // it must be listed for the network's own country.
    EXPECT_EQ(lines(QStringLiteral("SELECT count(*) FROM networks n WHERE NOT EXISTS (SELECT 1 FROM iso2mcc c WHERE "
                                   "c.N7 = n.N7 AND c.N8 = n.N8);")),
              QStringList{"0"});
    EXPECT_EQ(lines(QStringLiteral("SELECT count(*) FROM networks WHERE N7 NOT IN (SELECT N7 FROM isocountries);")),
              QStringList{"0"});

    // No MCC in two countries, but the one Great Britain shares with its Crown Dependencies.
    EXPECT_EQ(lines(QStringLiteral("SELECT N8 FROM iso2mcc GROUP BY N8 HAVING count(*) > 1;")), QStringList{"234"});

    // Priorities run 1, 2 ... per owner and type.
    EXPECT_EQ(lines(QStringLiteral("SELECT count(*) FROM (SELECT N13, N15, N23, min(N20) AS lo, max(N20) AS hi, "
                                   "count(*) AS n FROM settings GROUP BY N13, N15, N23) WHERE lo <> 1 OR hi <> n;")),
              QStringList{"0"});
}

// The row reader joins the columns with '#' and the tests take them apart by position. A '#'
// inside a value would shift every column after it.
TEST_F(GeneratedDatabase, NoValueHoldsTheRowSeparatorNorNull)
{
    // Each entry is a table name, a colon and the text columns to check in it.
    const QStringList columns{"isocountries:N1,N3,N27,N28", "networks:N14,N26", "mvnos:N12",
                              "settings:N15,N23,N22,N2,N25,N24,N19,N18,N4,N5,N6", "magic:magicWord"};
    for (const QString& entry : columns) {
        const QString table = entry.section(u':', 0, 0);
        for (const QString& column : entry.section(u':', 1).split(u',')) {
            // LIKE on a NULL gives NULL and not true, so NULL needs a condition of its own. The
            // typeof test is there because SQLite can hold a number in a column meant for text.
            const QString where = column + QStringLiteral(" LIKE '%#%' OR ") + column + QStringLiteral(" IS NULL OR typeof(") +
                                  column + QStringLiteral(") <> 'text'");
            EXPECT_EQ(lines(QStringLiteral("SELECT count(*) FROM ") + table + QStringLiteral(" WHERE ") + where),
                      QStringList{"0"})
                << table.toStdString() << "." << column.toStdString();
        }
    }
    EXPECT_EQ(lines(QStringLiteral("SELECT count(*) FROM settings WHERE N25 NOT IN ('true', 'false') OR N19 NOT IN "
                                   "('true', 'false') OR N23 NOT IN ('gprs', 'mms', 'wap');")),
              QStringList{"0"});
}

TEST_F(GeneratedDatabase, ReportsWhatTheRulesLeaveToFileOrder)
{
    const QStringList ties = reportLines(QStringLiteral("tie: "));
    const QStringList mixed = reportLines(QStringLiteral("mixed MNC lengths: "));
    const QStringList noGprs = reportLines(QStringLiteral("no gprs setting: "));
    for (const QStringList* list : {&ties, &mixed, &noGprs})
        for (const QString& l : *list)
            std::cout << l.toStdString() << "\n";

    // The networks without a "gprs" setting, seen from the file itself.
    const QStringList withoutGprs = lines(QStringLiteral(
        "SELECT N13 FROM networks n WHERE NOT EXISTS (SELECT 1 FROM settings s WHERE s.N13 = n.N13 AND s.N15 = 'real' "
        "AND s.N23 = 'gprs');"));
    // The report and the file must agree: the build wrote one line for each network without a
    // "gprs" setting, and the SQL above finds those networks independently.
    EXPECT_EQ(withoutGprs.size(), noGprs.size());
    if (!pinned())
        return;
    // The prefix "mixed MNC lengths:" takes up words 0 to 2 of a line, one more word follows, and
    // word 4 is the MCC. Sorting makes the comparison independent of the report's order; as text
    // this equals numeric order because all the codes have three digits.
    QStringList mcc;
    for (const QString& l : mixed)
        mcc << l.section(u' ', 4, 4);
    mcc.sort();
    EXPECT_EQ(mcc, (QStringList{"208", "364", "405", "722"}));
    EXPECT_FALSE(ties.isEmpty());
}

// The statements of the configurator's queries, run on the shipped file as they stand.
TEST_F(GeneratedDatabase, ConfiguratorStatementsReadIt)
{
    // All countries with operators (German names).
    const QStringList countries = lines(QStringLiteral(
        "SELECT i.N7, N1, N27, N10 FROM isocountries i, iso2mcc, mnc_info, networks n WHERE iso2mcc.N8 = mnc_info.N8 "
        "AND iso2mcc.N7 = i.N7 AND n.N7 = i.N7 GROUP BY i.N7"));
    // The joins drop a country that lacks an MCC, an MNC length or a network, and GROUP BY leaves
    // one row for each that remains. Equal counts therefore mean that no country lacks any of the
    // three.
    EXPECT_EQ(countries.size(), number(lines(QStringLiteral("SELECT count(*) FROM isocountries;")).value(0), 1));
    EXPECT_TRUE(countries.contains(QStringLiteral("276#DE#Deutschland#2")));
    EXPECT_TRUE(countries.contains(QStringLiteral("250#FR#Frankreich#2")));

    // One country, French names; its MCCs.
    EXPECT_EQ(lines(QStringLiteral("SELECT isocountries.N7, N1, N28, N10 FROM isocountries, iso2mcc, mnc_info WHERE "
                                   "iso2mcc.N8 = mnc_info.N8 AND iso2mcc.N7 = isocountries.N7 AND isocountries.N7 = "
                                   "276")),
              QStringList{"276#DE#Allemagne#2"});
    // Asks for the values of N8 in the iso2mcc rows whose N7 is 276.
    EXPECT_EQ(db->getValuesFromTable(QStringLiteral("iso2mcc"), QStringLiteral("N8"), QStringLiteral("N7"),
                                     QStringLiteral("276")),
              QStringList{"262"});

    // The real operators of a country, and one of them by id.
    const QStringList german = lines(QStringLiteral("SELECT N13, N8, N9, N14, N26 FROM networks WHERE N7=276;"));
    // Finds the row by its codes: column 2 is N8, the MCC, and column 3 is N9, the MNC. MNC 02 is
    // stored as the number 2.
    QString vodafone;
    for (const QString& l : german)
        if (number(l, 2) == 262 && number(l, 3) == 2)
            vodafone = l;
    ASSERT_FALSE(vodafone.isEmpty());
    EXPECT_EQ(field(vodafone, 4), QStringLiteral("Vodafone"));
    // The id is read from the row and not written out, so the statements below hold however the
    // build numbers the networks.
    const int id = number(vodafone, 1);
    EXPECT_EQ(lines(QStringLiteral("SELECT N8, N9, N7, N14, N26 FROM networks WHERE N13=%1;").arg(id)),
              QStringList{QStringLiteral("262#2#276#Vodafone#") + field(vodafone, 5)});

    // Its settings, best first, and one of them by id and type.
    const QStringList configs = lines(QStringLiteral(
        "SELECT N13, N22, N21, N23, N2, N20, N25, N24, N19, N18, N4, N5, N6, N15 FROM settings WHERE N8=262 AND N9=2 "
        "AND N7=276 ORDER BY N20;"));
    // The statement selects by network codes, and settings of virtual operators carry their
    // parent's codes, so they are in the result too. Column 1, the owner's id, and column 14, its
    // kind, single out the network's own settings.
    QStringList own;
    for (const QString& l : configs)
        if (number(l, 1) == id && field(l, 14) == QStringLiteral("real") && field(l, 4) == QStringLiteral("gprs"))
            own << l;
    ASSERT_FALSE(own.isEmpty());
    // The rows come ordered by N20, so the first one kept must be the setting with priority 1.
    EXPECT_EQ(number(own.first(), 6), 1);
    EXPECT_EQ(field(own.first(), 5), QStringLiteral("web.vodafone.de"));
    // Fourteen columns were selected, so fourteen fields must come back, or the positions used on
    // these rows would be wrong.
    EXPECT_EQ(dbFieldCount(own.first(), QStringLiteral("#")), 14);
    // N21 identifies a setting; the next statement uses it together with the type to read the same
    // row again, where N2 is now the second column.
    const int settingId = number(own.first(), 3);
    EXPECT_EQ(field(lines(QStringLiteral("SELECT N22, N2, N20, N25, N24, N19, N18, N4, N5, N6 FROM settings WHERE "
                                         "N21=%1 AND N23=\"gprs\";")
                              .arg(settingId))
                        .value(0),
                    2),
              QStringLiteral("web.vodafone.de"));
    EXPECT_GE(number(lines(QStringLiteral("SELECT count(*) FROM settings WHERE N13=%1 AND N23=\"gprs\";").arg(id))
                         .value(0),
                     1),
              1);

    // Its virtual operators, one of them by id with its settings under the parent's codes.
    const QStringList mvnos = lines(QStringLiteral("SELECT N11, N12, N17 FROM mvnos WHERE N17=%1;").arg(id));
    ASSERT_FALSE(mvnos.isEmpty());
    const int mvnoId = number(mvnos.first(), 1);
    // Ids of virtual operators start at 100001, which keeps them clear of the networks' ids as
    // long as those stay below.
    EXPECT_GE(mvnoId, 100001);
    EXPECT_EQ(lines(QStringLiteral("SELECT N8, N9, N7, N12, N17 FROM mvnos WHERE N11=%1;").arg(mvnoId)),
              QStringList{QStringLiteral("262#2#276#%1#%2").arg(field(mvnos.first(), 2)).arg(id)});
    // One matching row is enough. It has to come from the result selected by the parent's codes,
    // which is how the virtual operator's settings are reached.
    bool mvnoSetting = false;
    for (const QString& l : configs)
        mvnoSetting |= number(l, 1) == mvnoId && field(l, 14) == QStringLiteral("mvno");
    EXPECT_TRUE(mvnoSetting);

    // The marker.
    EXPECT_EQ(lines(QStringLiteral("SELECT magicWord FROM magic WHERE magicWordID=1;")), QStringList{"abrakadabra"});
}

}  // namespace
