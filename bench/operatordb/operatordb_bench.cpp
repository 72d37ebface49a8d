// The configurator's reads of the shipped operator database: the start-up load (every country
// with operators and its MCC list, sorted) and the real operators of every country, each beside
// the sqlite3 tool running the same statements on the same file in one process.
#include "cvl/dbcommunicator.h"
#include "cvl/dbopening.h"
#include "cvl/dbsettings.h"
#include "cvl/differfunktions.h"

#include <QProcess>

#include <benchmark/benchmark.h>

using namespace cvl;

namespace {

const QString kFile = QStringLiteral(CVL_OPERATOR_DB);

// Keeps every statement the query object runs, through either reader.
class RecordingDB : public RealSQLDB {
public:
    RecordingDB()
        : RealSQLDB(kFile, QStringLiteral("test"), OperatorDatabaseSettings::userName(), OperatorDatabaseSettings::password())
    {
    }
    QStringList getLinesFromTable(const QString& statement) override
    {
        statements << statement;
        return RealSQLDB::getLinesFromTable(statement);
    }
    QStringList selectQuery(const QString& statement) override
    {
        statements << statement + u';';
        return RealSQLDB::selectQuery(statement);
    }
    QStringList statements;
};

std::shared_ptr<RecordingDB> openRecorded()
{
    auto db = std::make_shared<RecordingDB>();
    db->connect();
    GlobalDBProperties::dbComm = std::make_shared<DBCommunicator>(db);
    return db;
}

void loadCountries()
{
    GlobalDBProperties::allCountries = GlobalDBProperties::dbComm->getAllCountriesWithNotEmptyOperators();
    differFunktions::SortCountryArray(GlobalDBProperties::allCountries);
}

void runTool(benchmark::State& state, const QStringList& statements)
{
    const QByteArray script = statements.join(u'\n').toUtf8() + '\n';
    for (auto _ : state) {
        QProcess tool;
        tool.start(QStringLiteral(SQLITE3_TOOL), {QStringLiteral("-readonly"), kFile});
        tool.write(script);
        tool.closeWriteChannel();
        if (!tool.waitForFinished(60000) || tool.exitCode() != 0) {
            state.SkipWithError("sqlite3 failed");
            return;
        }
        benchmark::DoNotOptimize(tool.readAllStandardOutput());
    }
    state.counters["statements"] = static_cast<double>(statements.size());
}

void BM_StartupLoad(benchmark::State& state)
{
    for (auto _ : state) {
        GlobalDBProperties::dbComm.reset();
        DatabaseOpening::openOperatorDatabase(kFile);
        benchmark::DoNotOptimize(GlobalDBProperties::allCountries.size());
    }
    state.counters["countries"] = static_cast<double>(GlobalDBProperties::allCountries.size());
}

void BM_StartupLoad_Sqlite3Tool(benchmark::State& state)
{
    auto db = openRecorded();
    db->statements.clear();
    loadCountries();
    runTool(state, db->statements);
}

void BM_EveryCountrysRealOperators(benchmark::State& state)
{
    openRecorded();
    loadCountries();
    qsizetype operators = 0;
    for (auto _ : state) {
        operators = 0;
        for (const auto& country : GlobalDBProperties::allCountries)
            operators += GlobalDBProperties::dbComm->getRealOperators(country).size();
        benchmark::DoNotOptimize(operators);
    }
    state.counters["operators"] = static_cast<double>(operators);
}

void BM_EveryCountrysRealOperators_Sqlite3Tool(benchmark::State& state)
{
    auto db = openRecorded();
    loadCountries();
    db->statements.clear();
    for (const auto& country : GlobalDBProperties::allCountries)
        GlobalDBProperties::dbComm->getRealOperators(country);
    runTool(state, db->statements);
}

BENCHMARK(BM_StartupLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupLoad_Sqlite3Tool)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EveryCountrysRealOperators)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EveryCountrysRealOperators_Sqlite3Tool)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
