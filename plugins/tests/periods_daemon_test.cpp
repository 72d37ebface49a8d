// The billing-period plug-in against the real daemon (foreground, temporary root) over a
// statistics store holding sessions of two SIM cards: only the profile's SIM counts.
#include "plugin_harness.h"

#include "fake_daemon.h"
#include "fake_gsm_kit.h"

#include "QXConnectionManager/QXConnection.h"
#include "QXConnectionManager/QXConnectionManager.h"
#include "QXNetWorker/QXCVLPreferencesStorage.h"
#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"
#include "QXNetWorker/QXNetStatistics.h"

#include <gtest/gtest.h>

#include <testsupport/daemon_under_test.h>

#include <QFile>
#include <QProcess>
#include <QTimeZone>

#include <pwd.h>
#include <unistd.h>

using namespace harness;
using namespace qxcvlmanager;
using qxnetworker::QXCVLProfilesManager;

namespace {

double at(int y, int m, int d, int hour = 0)
{
    return corvilo::toAbsoluteTime(QDateTime(QDate(y, m, d), QTime(hour, 0), QTimeZone::utc()));
}

// The daemon's tables, as it makes them.
constexpr char kSchema[] =
    "CREATE TABLE SESSIONTABLE (SESSNAPNUM INTEGER PRIMARY KEY AUTOINCREMENT, STARTTIME REAL NOT NULL,"
    " STOPTIME REAL NOT NULL, HASH INTEGER (4) NOT NULL, TOTALBYTESIN INTEGER (8), TOTALBYTESOUT INTEGER (8),"
    " SPEEDIN REAL, SPEEDOUT REAL, PEAKIN REAL, PEAKOUT REAL, AVERAGESPEEDIN REAL, AVERAGESPEEDOUT REAL,"
    " INTERFACENAME TEXT (10) NOT NULL, INTERFACEDESCRIPTION TEXT (100) NOT NULL, SESSIONID TEXT (37) NOT NULL,"
    " CONNECTIONTYPEDESCRIPTION TEXT (100), ADDITIONALINFO TEXT (100), IPADDRESS TEXT (16) NOT NULL,"
    " DEVICENAME TEXT (100));"
    "CREATE TABLE CONNECTIONTABLE (HASH INTEGER (4) PRIMARY KEY NOT NULL, PREFSSNAPSHOT BLOB, PROFILEID INTEGER (4));"
    "CREATE TABLE COSTPROFILETABLE (PROFILEID INTEGER (4) PRIMARY KEY NOT NULL, PROFILENAME TEXT (50) NOT NULL,"
    " BILLINGISBASEON INTEGER (1) NOT NULL, FEEPERMONTH REAL, FEEPERDAY REAL, FEEPERCONNECTION REAL,"
    " FREETRAFFICPERMONTH INTEGER (4), PAY REAL NOT NULL, FORUNITS INTEGER (4) NOT NULL, CURRENCY TEXT (4) NOT NULL,"
    " TIMECREATE REAL NOT NULL);"
    "CREATE TABLE DISCOUNTTABLE (PROFILEID INTEGER (4) NOT NULL, DISCOUNTUNIT INTEGER (4) NOT NULL, PAY REAL NOT NULL,"
    " FORUNITS INTEGER (4) NOT NULL);";

}  // namespace

TEST(PeriodsWithTheDaemon, TotalsOfTheProfilesSimOnly)
{
    qputenv("XDG_DATA_HOME", "/data");
    qputenv("XDG_CONFIG_HOME", "/config");
    qunsetenv(QXCVLProfilesManager::kStoreKeyEnvironment);
    testing_support::TempRoot root;
    const std::string rootDir = qgetenv("CORVILO_ROOT").toStdString();

    // The caller's statistics store, made before the daemon starts, with sessions of two SIMs.
    // The daemon keeps the store of the login session's user (uid 1000 in the temporary root).
    const passwd* user = ::getpwuid(1000);
    ASSERT_TRUE(user);
    const QString store = QString::fromStdString(rootDir + "/var/lib/qxnetmgr/" + user->pw_name + "_1000.qxnetdb");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(store).path()));
    QString sql = QStringLiteral("BEGIN;") + QString::fromLatin1(kSchema);
    const auto addRow = [&](double start, double seconds, qint64 out, qint64 in, const char* imsi) {
        sql += QStringLiteral("INSERT INTO SESSIONTABLE (STARTTIME, STOPTIME, HASH, TOTALBYTESIN, TOTALBYTESOUT, "
                              "INTERFACENAME, INTERFACEDESCRIPTION, SESSIONID, ADDITIONALINFO, IPADDRESS, DEVICENAME) "
                              "VALUES (%1, %2, 1, %3, %4, 'ppp0', 'modem', 'S', 'imsi=%5;', '10.0.0.1', 'ttyUSB0');")
                   .arg(start, 0, 'f', 1).arg(start + seconds, 0, 'f', 1).arg(in).arg(out).arg(QLatin1String(imsi));
    };
    const char* mine = "001010123456789";
    const char* other = "999990000000001";
    addRow(at(2026, 1, 3), 600, 1024 * 1024, 0, mine);         // current period
    addRow(at(2026, 1, 10), 60, 512, 512, mine);               // current period
    addRow(at(2026, 1, 5), 3600, 50000000, 50000000, other);   // current period, other SIM
    addRow(at(2025, 12, 20), 7200, 2048, 0, mine);             // previous period
    addRow(at(2025, 12, 21), 7200, 90000000, 0, other);        // previous period, other SIM
    addRow(at(2025, 11, 20), 100, 1, 1, mine);                 // before both
    sql += QStringLiteral("COMMIT;");
    QProcess sqlite;
    sqlite.start(QStringLiteral("/usr/bin/sqlite3"), {store, sql});
    ASSERT_TRUE(sqlite.waitForFinished(10000));
    ASSERT_EQ(sqlite.exitCode(), 0) << sqlite.readAllStandardError().toStdString();
    ASSERT_TRUE(QFile::setPermissions(store, QFile::ReadOwner | QFile::WriteOwner));
    ASSERT_EQ(::chown(QFile::encodeName(store).constData(), 1000, user->pw_gid), 0);

    testsupport::DaemonUnderTest daemon(rootDir);
    ASSERT_TRUE(daemon.start({.args = {"-f", "-t", "0.05"}, .env = {{"CORVILO_CONSOLE_USER", ""}}})) << daemon.output();

    // The profile's SIM and a connection over it; monthly periods from the 1st, on 15 January.
    FakeGsmKit kit;
    {
        QXCVLProfilesManager* profiles = QXCVLProfilesManager::getInstance();
        qxnetworker::QXCVLProfileHolder p(profiles->open(QStringLiteral("Home")));
        p->setDeviceName(QStringLiteral("ttyUSB0"));
        p->setIMSINumber(QString::fromLatin1(mine));
        profiles->setDefault(p.get());
    }
    QXConnectionManager* manager = QXConnectionManager::getInstance(2, &kit);
    ASSERT_EQ(manager->init({}, nullptr), QXConnectionManager::DeviceReady);
    auto* prefs = qxnetworker::QXCVLPreferencesStorage::getInstance();
    prefs->load(QStringLiteral("periods-daemon-test.plist"));
    prefs->setValue(1, QStringLiteral("TypeOfPeriod"));
    prefs->setValue(1, QStringLiteral("DayOfMonth"));
    corvilo::FakeClock clock(QDateTime(QDate(2026, 1, 15), QTime(12, 0), QTimeZone::utc()));
    Plugin* periods = plugin("QXCVLPeriodsInfoPlugin");
    ASSERT_NE(periods, nullptr);
    harness::setClock(periods, &clock);

    periods->update();
    EXPECT_EQ(askList(periods, "bounds"), (QList<double>{at(2026, 1, 1), at(2026, 1, 16), at(2025, 12, 1), at(2026, 1, 1)}));
    EXPECT_EQ(text(periods, "currentPeriodTime"), QStringLiteral("00:11:00"));
    EXPECT_EQ(text(periods, "currentPeriodUp"), QStringLiteral("1.0MB"));
    EXPECT_EQ(text(periods, "currentPeriodDown"), QStringLiteral("512B"));
    EXPECT_EQ(text(periods, "currentPeriodTotal"), QStringLiteral("1.0MB"));
    EXPECT_EQ(text(periods, "lastPeriodTime"), QStringLiteral("02:00:00"));
    EXPECT_EQ(text(periods, "lastPeriodUp"), QStringLiteral("2.0KB"));
    EXPECT_EQ(text(periods, "lastPeriodDown"), QStringLiteral("0B"));
    EXPECT_EQ(text(periods, "lastPeriodTotal"), QStringLiteral("2.0KB"));
    screenshot(periods, QStringLiteral("cvl_periods_info-daemon"));
    // Each figure is one row: the previous period's value beside the current one, under "Previous".
    QWidget* view = periods->getMainView();
    view->adjustSize();
    const auto placeOf = [&](const char* name) {
        QWidget* w = view->findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w ? w->geometry() : QRect();
    };
    for (const char* what : {"Time", "Up", "Down", "Total"}) {
        const QRect current = placeOf(qPrintable(QStringLiteral("currentPeriod%1").arg(QLatin1String(what))));
        const QRect last = placeOf(qPrintable(QStringLiteral("lastPeriod%1").arg(QLatin1String(what))));
        EXPECT_EQ(last.center().y(), current.center().y()) << what;
        EXPECT_GE(last.left(), current.right()) << what;
        EXPECT_GT(last.center().x(), placeOf("currentTitle").right()) << what;
    }

    harness::setClock(periods, nullptr);
    QXConnectionManager::release(manager);
    QXCVLProfilesManager::release(QXCVLProfilesManager::getInstance());
    qxnetworker::QXCVLPreferencesStorage::releaseInstance();
    daemon.stop();
}
