// Times the statistics store: filling one user's file with 100 000 rows (the first ones
// committed one by one, as the daemon writes them), then the statistics request of the whole
// file, of one month and of one session GUID as the daemon answers it (open the file, check its
// tables and indexes, the aggregate query, close), and the same work done by the sqlite3 tool
// on the same file with the store's own SQL, with the ratio of the two.
//
//   stats_bench [rows] [rows committed one by one]
#include "QXNetStorage.h"

#include "QXRegistrationCore/tessaro_db.h"
#include "corvilo/clock.h"
#include "corvilo/paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

using namespace qxnetmgr;

namespace {

constexpr int kRepeats = 21;
constexpr int kInRun = 20;  // queries in a row, for the store as for the tool

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QXNetIfSessionData makeRow(long n, double start, const QByteArray& guid)
{
    QXNetIfSessionData d = qxnetmgr_command::emptySessionData();
    d.startTime = start;
    d.stopTime = start + 300;
    d.totalBytesIn = static_cast<uint64_t>(1000 + n % 5000);
    d.totalBytesOut = static_cast<uint64_t>(100 + n % 700);
    d.peakIn = static_cast<float>(n % 9000);
    d.peakOut = static_cast<float>(n % 900);
    d.averageSpeedIn = static_cast<float>(d.totalBytesIn / 300.0);
    d.averageSpeedOut = static_cast<float>(d.totalBytesOut / 300.0);
    std::strcpy(d.interfaceName, "ppp0");
    std::strcpy(d.deviceName, n % 2 ? "ttyUSB0" : "ttyACM0");
    std::memcpy(d.sessionId, guid.constData(), 36);
    std::strcpy(d.additionalInfo, n % 3 ? "work" : "home");
    std::strcpy(d.ipAddress, "10.64.1.2");
    d.connectionType = 1;
    return d;
}

struct ToolRun {
    double queryMs = 0;  // one query, the tool's start and the file's opening left out
    double wallMs = 0;   // one run of the tool with one query, start included
    QByteArray output;
};

// Milliseconds of one run of the tool on the file with the script, and its last output line.
double toolWall(const QByteArray& script, QByteArray* lastLine)
{
    QProcess tool;
    QElapsedTimer t;
    t.start();
    tool.start(QStringLiteral(SQLITE3_TOOL), {QStringLiteral(":memory:")});
    tool.write(script);
    tool.closeWriteChannel();
    tool.waitForFinished(120000);
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    if (lastLine) {
        for (const QByteArray& line : tool.readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                *lastLine = line;
    }
    return ms;
}

// The tool's time for one request: a run with the request repeated, less a run with none (its
// start on an empty database), shared out.
double toolQuery(const QByteArray& request)
{
    QByteArray repeated;
    for (int i = 0; i < kInRun; ++i)
        repeated += request;
    const double empty = toolWall("SELECT 1;\n", nullptr);
    const double full = toolWall("SELECT 1;\n" + repeated, nullptr);
    return std::max(0.0, full - empty) / kInRun;
}

// What the daemon does for one statistics request, as the tool's commands: open the file, the
// store's check of its tables and indexes, the store's own statement (the first row and the
// sums, as it sends it, with the times written in where it binds them), close at the next open
// or the end.
QByteArray toolRequest(const QString& file, const QXNetStatisticsConditions& c)
{
    QByteArray sql = QByteArray::fromStdString(QXNetSQLiteStorageFactory::firstRowAndAggregateSql(c));
    sql.replace("?3", QByteArray::number(c.from, 'f', 3));
    sql.replace("?4", QByteArray::number(c.to, 'f', 3));
    QByteArray request = ".open '" + file.toLocal8Bit() + "'\n";
    request += "SELECT count(name) FROM sqlite_master WHERE type='table';\n";
    for (const char* index : QXNetSQLiteStorageFactory::kIndexes)
        request += QByteArray(index) + "\n";
    return request + sql + "\n";
}

// Rounds of the store's query and the tool's, interleaved, so that both see the same machine;
// each round times kInRun queries in a row of each.
void report(const char* title, const char* queryName, const std::function<void()>& query,
            const std::function<uint64_t()>& bytes, const QByteArray& toolSql)
{
    std::vector<double> ours, tool, wall;
    ToolRun r;
    for (int i = 0; i < kRepeats; ++i) {
        QElapsedTimer t;
        t.start();
        for (int k = 0; k < kInRun; ++k)
            query();
        ours.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6 / kInRun);
        tool.push_back(toolQuery(toolSql));
        if (i % 3 == 0)
            wall.push_back(toolWall(toolSql, &r.output));
    }
    r.queryMs = median(tool);
    r.wallMs = median(wall);
    const double store = median(ours);
    std::printf("%-16s %-12s daemon %9.3f ms | sqlite3 tool %9.3f ms a request (%9.3f ms with its start) | "
                "ratio daemon/tool %5.2f | bytes in %llu, tool row: %s\n",
                title, queryName, store, r.queryMs, r.wallMs, r.queryMs > 0 ? store / r.queryMs : 0.0,
                static_cast<unsigned long long>(bytes()), r.output.constData());
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const long rows = argc > 1 ? std::atol(argv[1]) : 100000;
    const long committedOneByOne = std::min(rows, argc > 2 ? std::atol(argv[2]) : 2000L);
    QTemporaryDir dir;
    ::setenv("CORVILO_ROOT", dir.path().toLocal8Bit().constData(), 1);
    corvilo::paths::makeDirectory(corvilo::paths::daemonDataDir(), 0755);
    const std::string path = QXNetStorageProvider::storagePath(QStringLiteral("alice"), 1000);

    // One row per five minutes from 1 January 2026 (local time), a new session every four hours.
    const double first = corvilo::toAbsoluteTime(QDateTime(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::systemTimeZone()));
    std::vector<QByteArray> guids;
    QByteArray middleGuid;
    auto guidOf = [&](long n) -> const QByteArray& {
        const size_t s = static_cast<size_t>(n / 48);
        while (guids.size() <= s)
            guids.push_back(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1());
        return guids[s];
    };

    QXNetSQLiteStorageFactory store(path);
    store.createStorage();
    QElapsedTimer t;
    t.start();
    for (long n = 0; n < committedOneByOne; ++n)
        store.insertSessionSnapshot(makeRow(n, first + n * 300.0, guidOf(n)));
    const double oneByOneMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    std::printf("stored %ld rows one by one (each its own transaction, as the daemon does): %.1f ms, %.3f ms per row\n",
                committedOneByOne, oneByOneMs, committedOneByOne ? oneByOneMs / committedOneByOne : 0.0);

    // The rest through the same statement in one transaction, so that the set-up stays short.
    {
        tessaro_db::SQLiteConnection c;
        c.open(path, std::string(), tessaro_db::SQLiteConnection::ReadWrite);
        t.restart();
        tessaro_db::Transaction tr(c);
        auto s = c.prepare(QXNetSQLiteStorageFactory::insertSessionSql());
        for (long n = committedOneByOne; n < rows; ++n) {
            const QXNetIfSessionData d = makeRow(n, first + n * 300.0, guidOf(n));
            s->setDouble(0, d.startTime);
            s->setDouble(1, d.stopTime);
            s->setInt32(2, 0);
            s->setInt64(3, static_cast<int64_t>(d.totalBytesIn));
            s->setInt64(4, static_cast<int64_t>(d.totalBytesOut));
            s->setDouble(5, 0);
            s->setDouble(6, 0);
            s->setDouble(7, d.peakIn);
            s->setDouble(8, d.peakOut);
            s->setDouble(9, d.averageSpeedIn);
            s->setDouble(10, d.averageSpeedOut);
            s->setString(11, d.interfaceName);
            s->setString(12, std::string());
            s->setString(13, std::string(d.sessionId, 36));
            s->setString(14, std::string());
            s->setString(15, d.additionalInfo);
            s->setString(16, d.ipAddress);
            s->setString(17, d.deviceName);
            s->executeNonQuery();
        }
        tr.commit();
        std::printf("stored %ld more rows in one transaction: %.1f ms\n", rows - committedOneByOne,
                    static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    middleGuid = guidOf(rows / 2);

    // March 2026 in local time, as a client asks for a billing month.
    const auto from = static_cast<uint32_t>(
        corvilo::toAbsoluteTime(QDateTime(QDate(2026, 3, 1), QTime(0, 0), QTimeZone::systemTimeZone())));
    const auto to = static_cast<uint32_t>(
        corvilo::toAbsoluteTime(QDateTime(QDate(2026, 4, 1), QTime(0, 0), QTimeZone::systemTimeZone())));
    const double defaultEnd = corvilo::Clock::system().absoluteNow() + 1000.0;
    QXNetStatisticsConditions whole;
    whole.to = defaultEnd;
    QXNetStatisticsConditions month;
    month.from = from;
    month.to = to;
    QXNetStatisticsConditions session;
    session.session = middleGuid.toStdString();
    session.bySession = true;
    session.to = defaultEnd;
    const QString file = QString::fromStdString(path);
    const QByteArray wholeSql = toolRequest(file, whole);
    const QByteArray monthSql = toolRequest(file, month);
    const QByteArray guidSql = toolRequest(file, session);
    uint64_t wholeBytes = 0;
    uint64_t monthBytes = 0;
    uint64_t guidBytes = 0;
    // One statistics request as the daemon answers it: its own store object, opened, checked,
    // queried and closed.
    auto request = [&](const std::function<void(QXNetAbstractStorageFactory&)>& conditions) {
        auto storage = QXNetStorageProvider::getDefaultStorage(path);
        storage->begin();
        if (!storage->isValid())
            storage->createStorage();
        conditions(*storage);
        auto d = storage->getStatisticsWithConditions();
        storage->finish();
        return d ? uint64_t(d->totalBytesIn) : uint64_t(0);
    };
    auto wholeQuery = [&] { wholeBytes = request([](QXNetAbstractStorageFactory&) {}); };
    auto monthQuery = [&] {
        monthBytes = request([&](QXNetAbstractStorageFactory& s) { s.addIntervalCondition(from, to); });
    };
    auto guidQuery = [&] {
        guidBytes = request([&](QXNetAbstractStorageFactory& s) { s.addSessionCondition(QString::fromLatin1(middleGuid)); });
    };

    for (const QByteArray& sql : {wholeSql, monthSql, guidSql}) {
        QProcess plan;
        plan.start(QStringLiteral(SQLITE3_TOOL), {file, "EXPLAIN QUERY PLAN " + QString::fromLatin1(sql.split('\n').at(4))});
        plan.waitForFinished(60000);
        std::printf("plan: %s\n", plan.readAllStandardOutput().simplified().constData());
    }

    const char* title = "per request";
    report(title, "whole file", wholeQuery, [&] { return wholeBytes; }, wholeSql);
    report(title, "one month", monthQuery, [&] { return monthBytes; }, monthSql);
    report(title, "one GUID", guidQuery, [&] { return guidBytes; }, guidSql);
    return 0;
}
