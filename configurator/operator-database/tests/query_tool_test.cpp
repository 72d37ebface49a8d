// cvl-operator-query on the shipped file and on a missing one.
#include "cvl/dbsettings.h"
#include "cvl/realsqldb.h"
#include "cvl/tokenizer.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

using namespace cvl;

namespace {

// The code stays -1 if the tool did not finish, which is none of the exit codes 0, 1 and 2 that
// the tests expect.
struct ToolRun {
    int code = -1;
    QList<QJsonObject> lines;
    QString error;
};

// Runs the tool to its end and collects both output channels. After a timeout of 60 seconds, or if
// the program cannot be started, the result keeps its initial values, so the check of the exit
// code fails first.
ToolRun query(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(CVL_OPERATOR_QUERY), args);
    ToolRun r;
    if (!p.waitForFinished(60000))
        return r;
    r.code = p.exitCode();
    // Output that ends with a line break leaves an empty last piece after the split, which is
    // skipped. A line that is not valid JSON becomes an empty object and still counts, so the
    // checks on the number of lines notice it.
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            r.lines << QJsonDocument::fromJson(line).object();
    r.error = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The tool is given the folder and looks for cvlDB.db in it, so the file name is cut off here.
QString specific() { return QFileInfo(QStringLiteral(CVL_OPERATOR_DB)).path(); }

TEST(OperatorQueryTool, AnswersEachCommandWithOneJsonLine)
{
    // Six commands in one run, answered in the order given, so `lines[0]` to `lines[5]` match them
    // one by one. The unknown code at the end yields a null operator but does not change the exit
    // code.
    const ToolRun r = query({QStringLiteral("--specific"), specific(), QStringLiteral("--language"), QStringLiteral("DE"),
                         QStringLiteral("countries"), QStringLiteral("mcc"), QStringLiteral("234"), QStringLiteral("ops"),
                         QStringLiteral("26202"), QStringLiteral("mvnos"), QStringLiteral("26202"), QStringLiteral("imsi"),
                         QStringLiteral("262021234567890"), QStringLiteral("ops"), QStringLiteral("99999")});
    ASSERT_EQ(r.code, 0) << r.error.toStdString();
    ASSERT_EQ(r.lines.size(), 6);

    const QJsonArray countries = r.lines[0][QStringLiteral("countries")].toArray();
    ASSERT_EQ(countries.size(), 152);
    EXPECT_EQ(countries[0][QStringLiteral("short")].toString(), QStringLiteral("AD"));
    QJsonObject germany;
    // If no country has the number 276, `germany` stays empty and the checks after the loop fail.
    for (const auto& c : countries)
        if (c[QStringLiteral("number")].toInt() == 276)
            germany = c.toObject();
    EXPECT_EQ(germany[QStringLiteral("long")].toString(), QStringLiteral("Deutschland"));
    EXPECT_EQ(germany[QStringLiteral("mnc_length")].toInt(), 2);
    EXPECT_EQ(germany[QStringLiteral("mccs")].toArray(), QJsonArray{262});

    QStringList shared;
    for (const auto& c : r.lines[1][QStringLiteral("countries")].toArray())
        shared << c[QStringLiteral("short")].toString();
    EXPECT_EQ(shared, (QStringList{"GB", "GG", "IM", "JE"}));

    // Against the file itself.
    RealSQLDB db(QStringLiteral(CVL_OPERATOR_DB), QStringLiteral("test"), OperatorDatabaseSettings::userName(),
                 OperatorDatabaseSettings::password());
    db.connect();
    // A row comes back as one string with its fields separated by "#", and dbField counts them
    // from 1: here 1 is N13 and 2 is N14. Without a match, value(0) gives an empty string.
    const QString row = db.getLinesFromTable(QStringLiteral("SELECT N13, N14 FROM networks WHERE N8=262 AND N9=2;")).value(0);
    const QJsonObject op = r.lines[2][QStringLiteral("operator")].toObject();
    EXPECT_EQ(op[QStringLiteral("id")].toInt(), dbField(row, QStringLiteral("#"), 1).toInt());
    EXPECT_EQ(op[QStringLiteral("name")].toString(), dbField(row, QStringLiteral("#"), 2));
    EXPECT_EQ(op[QStringLiteral("type")].toString(), QStringLiteral("real"));
    EXPECT_EQ(op[QStringLiteral("country")].toString(), QStringLiteral("DE"));
    EXPECT_EQ(op[QStringLiteral("mcc")].toInt(), 262);
    // The database holds the number 2. The tool pads it to the country's MNC length of 2, which
    // gives "02", and the same padding makes the id 26202.
    EXPECT_EQ(op[QStringLiteral("mnc")].toString(), QStringLiteral("02"));
    EXPECT_EQ(op[QStringLiteral("listbox")].toString(),
              QStringLiteral("DE ") + dbField(row, QStringLiteral("#"), 2) + QStringLiteral(" * [ID: 26202]"));

    const int mvnoRows = static_cast<int>(
        db.getLinesFromTable(QStringLiteral("SELECT N11 FROM mvnos WHERE N17=") + dbField(row, QStringLiteral("#"), 1) + u';')
            .size());
    const QJsonArray mvnos = r.lines[3][QStringLiteral("operators")].toArray();
    EXPECT_EQ(mvnos.size(), mvnoRows);
    for (const auto& m : mvnos) {
        EXPECT_EQ(m[QStringLiteral("type")].toString(), QStringLiteral("mvno"));
    }

    // The IMSI starts with 262 and 02, so its home network is 26202.
    EXPECT_EQ(r.lines[4][QStringLiteral("home")].toString(), QStringLiteral("26202"));
    EXPECT_TRUE(r.lines[5][QStringLiteral("operator")].isNull());
}

TEST(OperatorQueryTool, SettingsOfAnOperatorAndTheWholeList)
{
    const ToolRun r = query({QStringLiteral("--specific"), specific(), QStringLiteral("settings"), QStringLiteral("26202"),
                             QStringLiteral("settings"), QStringLiteral("99999"), QStringLiteral("list")});
    ASSERT_EQ(r.code, 0) << r.error.toStdString();
    ASSERT_EQ(r.lines.size(), 3);

    RealSQLDB db(QStringLiteral(CVL_OPERATOR_DB), QStringLiteral("test"), OperatorDatabaseSettings::userName(),
                 OperatorDatabaseSettings::password());
    db.connect();
    const QString id = QString::number(r.lines[0][QStringLiteral("operator")][QStringLiteral("id")].toInt());
    // Repeats the selection expected of the tool: only gprs settings of this real operator, in the
    // order of N20. The order counts, since the ids are compared position by position.
    const QStringList rows = db.getLinesFromTable(
        QStringLiteral("SELECT N21, N2, N24, N18, N4, N5 FROM settings WHERE N8=262 AND N9=2 AND N13=") + id +
        QStringLiteral(" AND N15='real' AND N23='gprs' ORDER BY N20;"));
    const QJsonArray configs = r.lines[0][QStringLiteral("configs")].toArray();
    ASSERT_FALSE(rows.isEmpty());
    ASSERT_EQ(configs.size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        EXPECT_EQ(configs[i][QStringLiteral("id")].toInt(), dbField(rows[i], QStringLiteral("#"), 1).toInt());
    EXPECT_EQ(r.lines[0][QStringLiteral("chosen")].toInt(), 0);
    const QJsonObject dial = r.lines[0][QStringLiteral("dial")].toObject();
    const QStringList fields = {"apn", "username", "password", "dns1", "dns2"};
    // Field 1 of a row is the id, so the dial data start at field 2: f = 0 compares "apn" with
    // field 2, f = 4 compares "dns2" with field 6. The first row is used because `chosen` is 0.
    for (int f = 0; f < fields.size(); ++f)
        EXPECT_EQ(dial[fields[f]].toString(), dbField(rows.first(), QStringLiteral("#"), f + 2)) << fields[f].toStdString();

    EXPECT_TRUE(r.lines[1][QStringLiteral("operator")].isNull());

    EXPECT_TRUE(r.lines[2][QStringLiteral("complete")].toBool());
    const int listed = r.lines[2][QStringLiteral("list")].toInt();
    EXPECT_GT(listed, 0);
    // The exact length depends on the provider data the build was made with, so it is checked only
    // for the one version it is known for. With other data the list just has to be non-empty.
    if (QByteArray(CVL_PROVIDERS_VERSION).startsWith("20230416")) {
        EXPECT_EQ(listed, 2339);
    }
    EXPECT_TRUE(r.lines[2][QStringLiteral("first")][0].toString().startsWith(QStringLiteral("AD ")));
}

TEST(OperatorQueryTool, DatabaseAndCommandLineErrors)
{
    QTemporaryDir dir;
    // The temporary folder is empty, so opening fails with SQLite's code 14. The tool then reports
    // on the error channel only, writes no JSON and ends with 1.
    const ToolRun missing = query({QStringLiteral("--specific"), dir.path(), QStringLiteral("countries")});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.lines.isEmpty());
    EXPECT_EQ(missing.error, QStringLiteral("Database error: 14 unable to open database file ") + dir.path() +
                                 QStringLiteral("/cvlDB.db\nThe programm will quit now\n"));

    // In turn: no command, two commands without their argument, an unknown command, an option
    // without its value and an unknown option.
    for (const QStringList& args : {QStringList{}, QStringList{"mcc"}, QStringList{"settings"}, QStringList{"frobnicate"},
                                    QStringList{"--specific"}, QStringList{"--colour", "red", "countries"}}) {
        // The valid folder comes first in each call, so a missing database cannot be the cause:
        // exit code 2 stands for a wrong command line, 1 for a database error.
        const ToolRun bad = query(QStringList{QStringLiteral("--specific"), specific()} + args);
        EXPECT_EQ(bad.code, 2) << args.join(u' ').toStdString();
        EXPECT_TRUE(bad.error.contains(QStringLiteral("usage:"))) << bad.error.toStdString();
    }
}

}  // namespace
