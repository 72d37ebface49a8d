// The configurator's reads of the shipped operator database: the start-up load (every country
// with operators and its MCC list, sorted) and the real operators of every country, each beside
// the sqlite3 tool running the same statements on the same file in one process; then each query
// on its own (the largest country's operators, one operator's settings ...) beside the tool's time
// for the same statements with its start and the file's opening left out.
#include "cvl/dbcommunicator.h"
#include "cvl/dbopening.h"
#include "cvl/dbsettings.h"
#include "cvl/differfunktions.h"

#include <QElapsedTimer>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

using namespace cvl;

namespace {

// Times the configurator's database queries through DBCommunicator and through the sqlite3 tool. A
// RecordingDB under the communicator notes the SQL that a query sends, and that text becomes the
// tool's script. The functions share the state in GlobalDBProperties: openRecorded() must set
// dbComm before loadCountries() fills allCountries, and queries() needs both. The benchmarks for
// single queries are registered during static initialisation, the others by macro, and main() runs
// them before the interleaved comparison.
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
        // The tool takes a statement as complete only at a semicolon, so the recorded copy gets
        // one; the base class receives the text unchanged.
        statements << statement + u';';
        return RealSQLDB::selectQuery(statement);
    }
    // Grows with each recorded query until it is cleared, so callers clear it right before the
    // work whose statements they want.
    QStringList statements;
};

// Replaces the global communicator with one on a new connection. The returned pointer shares the
// database object with that communicator, which lets the caller read and clear what later queries
// record.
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

// Each iteration starts a new process, so the time includes the tool's start and the opening of
// the file. The script is put together once, outside the timed loop.
void runTool(benchmark::State& state, const QStringList& statements)
{
    const QByteArray script = statements.join(u'\n').toUtf8() + '\n';
    for (auto _ : state) {
        QProcess tool;
        tool.start(QStringLiteral(SQLITE3_TOOL), {QStringLiteral("-readonly"), kFile});
        tool.write(script);
        // End of input is what makes the tool exit; with the channel left open waitForFinished()
        // would run into its 60 s limit.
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
        // The communicator from the iteration before is dropped, so each opening begins without
        // one.
        GlobalDBProperties::dbComm.reset();
        DatabaseOpening::openOperatorDatabase(kFile);
        benchmark::DoNotOptimize(GlobalDBProperties::allCountries.size());
    }
    state.counters["countries"] = static_cast<double>(GlobalDBProperties::allCountries.size());
}

void BM_StartupLoad_Sqlite3Tool(benchmark::State& state)
{
    auto db = openRecorded();
    // Cleared before the load, so the script holds the statements of the country load and nothing
    // from the connection.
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
        // Set back for each pass, so the counter shows the operators of one pass and not a sum
        // that grows with the iterations.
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
    // Cleared after the load here, because only the operator queries below belong in the script.
    db->statements.clear();
    for (const auto& country : GlobalDBProperties::allCountries)
        GlobalDBProperties::dbComm->getRealOperators(country);
    runTool(state, db->statements);
}

// One run of the tool on the script: milliseconds, start included.
double toolRun(const QByteArray& script)
{
    QProcess tool;
    QElapsedTimer t;
    // The clock starts before the process does, so the result covers start, statements, exit and
    // the reading of the output.
    t.start();
    tool.start(QStringLiteral(SQLITE3_TOOL), {QStringLiteral("-readonly"), kFile});
    tool.write(script);
    tool.closeWriteChannel();
    tool.waitForFinished(60000);
    tool.readAllStandardOutput();
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// The tool's time for the statements: a run with them 50 times less a run without, shared out.
void runToolPerQuery(benchmark::State& state, const QStringList& statements)
{
    constexpr int kInRun = 50;
    const QByteArray once = statements.join(u'\n').toUtf8() + '\n';
    // The same small statement opens the full script and makes up the empty one, so its cost
    // cancels out in the subtraction along with the tool's start.
    QByteArray repeated = "SELECT 1;\n";
    for (int i = 0; i < kInRun; ++i)
        repeated += once;
    for (auto _ : state) {
        const double empty = toolRun("SELECT 1;\n");
        const double full = toolRun(repeated);
        // SetIterationTime() takes seconds and toolRun() gives milliseconds: with 4 ms empty and
        // 29 ms full, 25 / 50 is 0.5 ms, and / 1e3 makes 0.0005 s. Noise can make the full run the
        // shorter one, so the difference is held at 0 or above.
        state.SetIterationTime(std::max(0.0, full - empty) / kInRun / 1e3);
    }
    state.counters["statements"] = static_cast<double>(statements.size());
}

// The queries of the configurator, each on the record with the most rows for it.
struct Query {
    const char* name;
    std::function<qsizetype()> run;
};

std::vector<Query> queries()
{
    // Looks up the global communicator at each call. openRecorded() replaces it, and a pointer
    // kept from an earlier call would send the queries to a database whose statements nobody
    // reads.
    auto comm = [] { return GlobalDBProperties::dbComm; };
    auto largest = [] {
        std::shared_ptr<Country> best;
        // Starting at -1 lets a country without operators win over none at all, so best stays null
        // only for an empty list. On a tie the first wins: counts of 3, 7 and 7 give the second
        // country.
        qsizetype most = -1;
        for (const auto& c : GlobalDBProperties::allCountries) {
            const qsizetype n = GlobalDBProperties::dbComm->getRealOperators(c).size();
            if (n > most) {
                most = n;
                best = c;
            }
        }
        return best;
    };
    // Chosen on the first call and kept for the whole process, so that each benchmark, and the
    // tool beside it, works on the same records. The choice queries the settings and virtual
    // operators of every real operator, which is too slow to repeat.
    static std::shared_ptr<Country> country;
    static std::shared_ptr<NetworkOperator> op;     // the operator with the most settings
    static std::shared_ptr<REALNO> withMvnos;       // the real network with the most virtual operators
    if (!country) {
        country = largest();
        qsizetype most = -1, mostMvnos = -1;
        for (const auto& c : GlobalDBProperties::allCountries) {
            for (const auto& real : GlobalDBProperties::dbComm->getRealOperators(c)) {
                const qsizetype n = GlobalDBProperties::dbComm->getConfigs(real, QString(), QString()).size();
                if (n > most) {
                    most = n;
                    op = real;
                }
                const qsizetype m = GlobalDBProperties::dbComm->getMvnoOperators(real).size();
                if (m > mostMvnos) {
                    mostMvnos = m;
                    withMvnos = real;
                }
            }
        }
    }
    // Must come after the choice above, since it reads op. It is also worked out just once, and is
    // 0 when the operator has no such setting.
    static const int settingId = [] {
        const auto configs = GlobalDBProperties::dbComm->getConfigs(op, QStringLiteral("gprs"), QString());
        return configs.isEmpty() ? 0 : configs.first()->id();
    }();
    // Each entry returns a row count; lookups of a single record return 1 when found and 0 when
    // not. The static records are not captured by [=] but read when the entry runs. Benchmarks
    // pick entries by index, so the order must be the same at each call.
    return {
        {"getRealOperators(largest country)", [=] { return comm()->getRealOperators(country).size(); }},
        {"getConfigs(operator, gprs)", [=] { return comm()->getConfigs(op, QStringLiteral("gprs"), QString()).size(); }},
        {"getConfigs(operator, any)", [=] { return comm()->getConfigs(op, QString(), QString()).size(); }},
        {"getMvnoOperators(network)", [=] { return comm()->getMvnoOperators(withMvnos).size(); }},
        {"getOperatorFromDB(id, real)", [=] { return qsizetype(comm()->getOperatorFromDB(op->id(), QStringLiteral("real")) != nullptr); }},
        {"getCountryFromDB(largest)", [=] { return qsizetype(comm()->getCountryFromDB(country->isoNumber()) != nullptr); }},
        {"getConfigFromDB(id, gprs)",
         [=] { return qsizetype(comm()->getConfigFromDB(settingId, QStringLiteral("gprs")) != nullptr); }},
        {"getNumberOfConfigs(operator, gprs)", [=] { return qsizetype(comm()->getNumberOfConfigs(*op, QStringLiteral("gprs"))); }},
        {"getRealOperator(mcc, mnc)", [=] { return qsizetype(comm()->getRealOperator(op->mcc(), op->mnc()) != nullptr); }},
    };
}

void BM_Query(benchmark::State& state, size_t index)
{
    openRecorded();
    loadCountries();
    const Query q = queries().at(index);
    qsizetype rows = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(rows = q.run());
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_Query_Sqlite3Tool(benchmark::State& state, size_t index)
{
    auto db = openRecorded();
    loadCountries();
    const Query q = queries().at(index);
    q.run();  // the one-time choices
    // Drops the statements of the load, of the choices in queries() and of the first run, so the
    // script is what one repeated call sends.
    db->statements.clear();
    q.run();
    runToolPerQuery(state, db->statements);
}

// The initialiser is run for its effect: it registers two benchmarks per query before main()
// starts. The database is therefore opened and searched at every start, even when a filter leaves
// these benchmarks out. kFile is defined above it and so is ready by then.
[[maybe_unused]] const bool registered = [] {
    openRecorded();
    loadCountries();
    const auto list = queries();
    for (size_t i = 0; i < list.size(); ++i) {
        benchmark::RegisterBenchmark((std::string("BM_Query/") + list[i].name).c_str(), BM_Query, i)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("BM_Query/") + list[i].name + "/sqlite3 tool").c_str(),
                                     BM_Query_Sqlite3Tool, i)
            ->Unit(benchmark::kMicrosecond)
            ->UseManualTime()
            ->Iterations(15);
    }
    return true;
}();

BENCHMARK(BM_StartupLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupLoad_Sqlite3Tool)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EveryCountrysRealOperators)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EveryCountrysRealOperators_Sqlite3Tool)->Unit(benchmark::kMillisecond);

// Takes a copy, so sorting leaves the caller's samples in order. The list must not be empty. For
// an even count the upper middle value is returned: 1, 2, 3, 4 gives 3.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Each query beside the tool in interleaved rounds, so that both see the machine in the same
// state: a round times the query 50 times in a row, then the tool's run with its statements 50
// times less its run without them.
void compareInterleaved(int rounds)
{
    constexpr int kInRun = 50;
    auto db = openRecorded();
    loadCountries();
    std::printf("\nmedians of %d interleaved rounds, %d queries in a row each\n", rounds, kInRun);
    for (const Query& q : queries()) {
        q.run();  // the one-time choices
        // The statements of the choices and the first run go, so the tool's script matches a
        // repeated call of q.
        db->statements.clear();
        q.run();
        const QByteArray once = db->statements.join(u'\n').toUtf8() + '\n';
        QByteArray repeated = "SELECT 1;\n";
        for (int i = 0; i < kInRun; ++i)
            repeated += once;
        std::vector<double> ours, tool;
        for (int round = 0; round < rounds; ++round) {
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < kInRun; ++i)
                benchmark::DoNotOptimize(q.run());
            // Nanoseconds to microseconds, then per query: 1 000 000 ns for the 50 calls gives 20
            // us.
            ours.push_back(static_cast<double>(t.nsecsElapsed()) / 1e3 / kInRun);
            const double empty = toolRun("SELECT 1;\n");
            // Milliseconds to microseconds per repetition: a difference of 5 ms gives 5 * 1e3 / 50
            // = 100 us.
            tool.push_back(std::max(0.0, toolRun(repeated) - empty) * 1e3 / kInRun);
        }
        const double a = median(ours), b = median(tool);
        // A ratio below 1 means that our query is the faster one; 0.00 is printed when the tool's
        // median came out as 0.
        std::printf("%-36s ours %8.1f us | sqlite3 tool %8.1f us | ratio %5.2f\n", q.name, a, b, b > 0 ? a / b : 0.0);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Removes the library's own flags from argv, so the loop below sees the remaining arguments
    // and can reject unknown ones.
    benchmark::Initialize(&argc, argv);
    int rounds = 15;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) != 0) {
            std::fprintf(stderr, "%s: unknown argument %s\n", argv[0], argv[i]);
            return 1;
        }
        // The 9 skips "--rounds=". Text that is not a number gives 0, and 0 or less leaves out the
        // comparison, which also keeps median() from getting an empty list.
        rounds = std::atoi(argv[i] + 9);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (rounds > 0)
        compareInterleaved(rounds);
    return 0;
}
