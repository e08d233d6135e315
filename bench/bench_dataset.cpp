// Reading a list of eight columns through DataSet, every field as text, against `psql -A`
// fetching the same select into /dev/null, at 100,000 and 1,000,000 rows. Two ratios, each of
// equal work, the two sides alternating run by run:
//  - whole processes: this program started again as a child that starts, connects, logs in,
//    reads and exits, against psql doing the same; wall time and peak memory as the kernel
//    counts them for both;
//  - the read alone: DataSet on an open connection against what a second run of the select
//    in the same psql session adds (psql's start, connection and login cancel out).
// Memory per row: the peak of the whole process less that of the same process reading no
// rows; for the data set also what it keeps after the read.
// Run: bench_dataset (uses .local/env of the checkout; the password reaches psql through
// its environment only).

#include "BenchSupport.h"
#include "DataSet.h"
#include "DbConnection.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

QString scratchDatabase;

using bench::env;
using bench::ownerString;

QString tableOf(int64_t rows) { return QStringLiteral("benchrows_%1").arg(rows); }
QString selectOf(int64_t rows) { return QStringLiteral("select * from ") + tableOf(rows); }
// The same columns and no rows: the baseline of memory.
QString emptySelectOf(int64_t rows) { return selectOf(rows) + QStringLiteral(" where false"); }

bool createScratchDatabase()
{
    scratchDatabase = QStringLiteral("bench_dataset_%1").arg(QCoreApplication::applicationPid());
    QString fill;
    for (int rows : {100000, 1000000})
        fill += QStringLiteral("create table %1 as select i as id, 'Фамилия' || i as surname, "
                               "'Имя ' || (i % 300) as name, 'Отчество ' || (i % 200) as patronymic, "
                               "'ул. Ленина, д. ' || (i % 90) || ', кв. ' || (i % 400) as address, "
                               "date '1960-01-01' + (i * 7) % 20000 as born, "
                               "round((i * 37 % 100000) / 7.0, 2)::numeric(12,2) as salary, "
                               "'school-' || (i % 1000) as code "
                               "from generate_series(1, %2) i; analyze %1;")
                    .arg(tableOf(rows))
                    .arg(rows);
    return bench::createScratchDatabase(scratchDatabase, fill);
}

// Opens the select and reads every field as text, as a list shown whole would; the number of
// characters read, or -1 on failure.
qint64 readAll(DbConnection &conn, const QString &sql, DataSet &ds)
{
    if (!ds.open(conn, sql)) {
        std::fprintf(stderr, "%s\n", qPrintable(ds.lastError().text));
        return -1;
    }
    qint64 chars = 0;
    for (ds.first(); !ds.eof(); ds.next())
        for (int c = 0; c < ds.fieldCount(); ++c)
            chars += ds.fieldText(c).size();
    return chars;
}

// The child: bench_dataset --read <database> <select>.
int childRead(const QString &database, const QString &sql)
{
    DbConnection conn;
    if (!conn.open(ownerString(database))) {
        std::fprintf(stderr, "connect: %s\n", qPrintable(conn.lastError().text));
        return 1;
    }
    DataSet ds;
    const qint64 chars = readAll(conn, sql, ds);
    std::printf("%lld\n", static_cast<long long>(chars));
    return chars < 0 ? 1 : 0;
}

QString selfPath;

bench::ChildRun ours(const QString &sql)
{
    return bench::runChild({selfPath, QStringLiteral("--read"), scratchDatabase, sql});
}

bench::ChildRun psql(const QStringList &selects)
{
    QString program = QStandardPaths::findExecutable(QStringLiteral("psql"));
    if (program.isEmpty())
        program = QStringLiteral("/usr/lib/postgresql/15/bin/psql");
    QStringList args = {program, QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"),
                        QStringLiteral("-h"), env("STAVREL_PGHOST"), QStringLiteral("-p"), env("STAVREL_PGPORT"),
                        QStringLiteral("-U"), env("STAVREL_PGADMIN"), QStringLiteral("-d"), scratchDatabase,
                        QStringLiteral("-o"), QStringLiteral("/dev/null")};
    for (const QString &s : selects)
        args << QStringLiteral("-c") << s;
    return bench::runChild(args, {QStringLiteral("PGPASSWORD=") + env("STAVREL_PGADMIN_PASSWORD"),
                                  QStringLiteral("PGSSLMODE=require")});
}

struct Totals {
    double seconds = 0;
    double peak = 0;
    int runs = 0;
    void add(const bench::ChildRun &r)
    {
        seconds += r.seconds;
        peak = std::max(peak, r.peakBytes);
        ++runs;
    }
    double mean() const { return runs ? seconds / runs : 0; }
};

struct Figures {
    double oursProcess = 0, psqlProcess = 0;
    double oursBytesPerRow = 0, psqlBytesPerRow = 0;
    double oursRead = 0, psqlRead = 0;
    double keptBytesPerRow = 0;
};
std::map<int64_t, Figures> figures;

// Whole processes, including start, connection and login on both sides.
void BM_WholeProcess(benchmark::State &state)
{
    const int64_t rows = state.range(0);
    const QString sql = selectOf(rows);
    Totals a, b;
    int turn = 0;
    for (auto _ : state) {
        bench::ChildRun x, y;
        if (turn++ % 2 == 0) {
            x = ours(sql);
            y = psql({sql});
        } else {
            y = psql({sql});
            x = ours(sql);
        }
        if (!x.ok || !y.ok) {
            state.SkipWithError(!x.ok ? "the data set's child failed" : "psql failed");
            return;
        }
        a.add(x);
        b.add(y);
        state.SetIterationTime(x.seconds);
    }
    const bench::ChildRun a0 = ours(emptySelectOf(rows));
    const bench::ChildRun b0 = psql({emptySelectOf(rows)});
    Figures &f = figures[rows];
    f.oursProcess = a.mean();
    f.psqlProcess = b.mean();
    f.oursBytesPerRow = (a.peak - a0.peakBytes) / double(rows);
    f.psqlBytesPerRow = (b.peak - b0.peakBytes) / double(rows);
    state.counters["psql_ms"] = f.psqlProcess * 1000;
    state.counters["ratio"] = f.oursProcess / f.psqlProcess;
    state.counters["B/row"] = f.oursBytesPerRow;
    state.counters["psql_B/row"] = f.psqlBytesPerRow;
}

// The read alone: start, connection and login left out on both sides.
void BM_ReadAlone(benchmark::State &state)
{
    const int64_t rows = state.range(0);
    const QString sql = selectOf(rows);
    DbConnection conn;
    if (!conn.open(ownerString(scratchDatabase))) {
        state.SkipWithError(qPrintable(conn.lastError().text));
        return;
    }
    double oursSeconds = 0, once = 0, twice = 0, kept = 0;
    int runs = 0;
    for (auto _ : state) {
        const bench::ChildRun p1 = psql({sql});
        const double before = bench::residentBytes();
        const auto start = std::chrono::steady_clock::now();
        qint64 chars = 0;
        {
            DataSet ds;
            chars = readAll(conn, sql, ds);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            oursSeconds += seconds;
            kept = std::max(kept, bench::residentBytes() - before);
            state.SetIterationTime(seconds);
            if (ds.rowCount() != rows)
                chars = -1;
        }
        const bench::ChildRun p2 = psql({sql, sql});
        if (chars < 0 || !p1.ok || !p2.ok) {
            state.SkipWithError(chars < 0 ? "the data set failed" : "psql failed");
            return;
        }
        once += p1.seconds;
        twice += p2.seconds;
        ++runs;
    }
    Figures &f = figures[rows];
    f.oursRead = oursSeconds / runs;
    f.psqlRead = (twice - once) / runs;
    f.keptBytesPerRow = kept / double(rows);
    state.counters["psql_ms"] = f.psqlRead * 1000;
    state.counters["ratio"] = f.oursRead / f.psqlRead;
    state.counters["kept_B/row"] = f.keptBytesPerRow;
}

BENCHMARK(BM_WholeProcess)->Arg(100000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeProcess)->Arg(1000000)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAlone)->Arg(100000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAlone)->Arg(1000000)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testdb::readLocalEnvFile();
    if (argc == 4 && std::strcmp(argv[1], "--read") == 0)
        return childRead(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    selfPath = QCoreApplication::applicationFilePath();
    benchmark::Initialize(&argc, argv);
    if (!createScratchDatabase())
        return 1;
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::dropScratchDatabase(scratchDatabase);

    std::printf("\nrows       whole process: ours / psql -A = ratio   read alone: ours / psql -A = ratio"
                "   memory per row: ours peak / psql peak, ours kept\n");
    for (const auto &[rows, f] : figures)
        std::printf("%-9lld  %6.0f / %6.0f ms = %.2f            %6.0f / %6.0f ms = %.2f        %4.0f / %4.0f B, %4.0f B\n",
                    static_cast<long long>(rows), f.oursProcess * 1000, f.psqlProcess * 1000,
                    f.psqlProcess > 0 ? f.oursProcess / f.psqlProcess : 0.0, f.oursRead * 1000, f.psqlRead * 1000,
                    f.psqlRead > 0 ? f.oursRead / f.psqlRead : 0.0, f.oursBytesPerRow, f.psqlBytesPerRow,
                    f.keptBytesPerRow);
    benchmark::Shutdown();
    return 0;
}
