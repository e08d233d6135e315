// Reading a list of eight columns (integer, texts, date, numeric), every field as text, at
// 100,000 and 1,000,000 rows: the data set (marked large, as a list's) against psql -A of the
// cluster's own version writing the rows to /dev/null, a plain libpq program reading the result
// into memory (bench_libpq_read), and the floor of the stack the system requires: a plain C
// program through the same driver manager, driver, data source and attribute list, reading every
// field as text into row-wise bound buffers through the driver's cursor as the data set does
// (bench_odbc_read, bench/odbc_floor.c). Two measures, each of equal work, the sides taking turns
// in an order that rotates run by run:
//  - whole processes: each side a process that starts, connects over TLS, logs in, reads and
//    exits; wall time and peak memory as the kernel counts them for any program;
//  - the read alone, on an open connection: the data set, libpq and the ODBC floor in this
//    process, psql as the time it measures itself for the select (\timing: its start and login
//    stay out).
// Then a select of one row, 2,000 times on an open connection: the data set (one exchange)
// against the ODBC floor's one exchange and libpq.
// Printed: min and median of every side, the ratios at the min, at the median and round by
// round (their median), memory per row (the peak of the whole process less that of the same
// process reading no rows; for the data set and libpq also what they keep after the read), the
// data set's read alone split into its open and its texts, and the machine's load.
// Run: bench_dataset (uses .local/env of the checkout; passwords reach the children through
// their environment only).

#include "BenchSupport.h"
#include "DataSet.h"
#include "DbConnection.h"
#include "OdbcQuirks.h"
#include "odbc_floor.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

QString scratchDatabase;

using bench::env;
using bench::ownerString;
using bench::Samples;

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
                               "from generate_series(1, %2) i; alter table %1 add primary key (id); analyze %1;")
                    .arg(tableOf(rows))
                    .arg(rows);
    return bench::createScratchDatabase(scratchDatabase, fill);
}

// ---- the data set ---------------------------------------------------------------------------

// Opens the select and reads every field as text, as a list shown whole would; the number of
// characters read, or -1 on failure. The seconds the texts took after the open, when asked.
qint64 readAll(DbConnection &conn, const QString &sql, DataSet &ds, double *textSeconds = nullptr)
{
    ds.setLargeResult(true);
    if (!ds.open(conn, sql)) {
        std::fprintf(stderr, "%s\n", qPrintable(ds.lastError().text));
        return -1;
    }
    const auto start = std::chrono::steady_clock::now();
    qint64 chars = 0;
    for (ds.first(); !ds.eof(); ds.next())
        for (int c = 0; c < ds.fieldCount(); ++c)
            chars += ds.fieldText(c).size();
    if (textSeconds)
        *textSeconds = bench::since(start);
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

// ---- plain libpq ------------------------------------------------------------------------------

PGconn *libpqConnect(const QString &database)
{
    const QByteArray host = env("STAVREL_PGHOST").toUtf8(), port = env("STAVREL_PGPORT").toUtf8(),
                     user = env("STAVREL_PGADMIN").toUtf8(), password = env("STAVREL_PGADMIN_PASSWORD").toUtf8(),
                     db = database.toUtf8(), root = servertrust::defaultRootPath().toUtf8();
    const char *keys[] = {"host", "port", "user", "password", "dbname", "sslmode", "sslrootcert", nullptr};
    const char *values[] = {host.constData(), port.constData(), user.constData(), password.constData(),
                            db.constData(), "verify-full", root.constData(), nullptr};
    PGconn *conn = PQconnectdbParams(keys, values, 0);
    if (PQstatus(conn) != CONNECTION_OK) {
        std::fprintf(stderr, "libpq: %s", PQerrorMessage(conn));
        PQfinish(conn);
        return nullptr;
    }
    return conn;
}

// The select's rows in memory, every value touched; the bytes of the values, or -1 on failure.
qint64 libpqRead(PGconn *conn, const QString &sql, PGresult **kept = nullptr)
{
    PGresult *r = PQexec(conn, sql.toUtf8().constData());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "libpq: %s", PQresultErrorMessage(r));
        PQclear(r);
        return -1;
    }
    qint64 bytes = 0;
    const int rows = PQntuples(r), columns = PQnfields(r);
    for (int i = 0; i < rows; ++i)
        for (int c = 0; c < columns; ++c)
            bytes += PQgetisnull(r, i, c) ? 0 : qint64(std::strlen(PQgetvalue(r, i, c)));
    if (kept)
        *kept = r;
    else
        PQclear(r);
    return bytes;
}

// ---- the sides ------------------------------------------------------------------------------

enum Side { Ours, Psql, Libpq, Odbc, kSides };
const char *const kSideNames[kSides] = {"data set", "psql -A", "libpq", "ODBC floor"};

QString selfPath;

// ---- the ODBC floor -----------------------------------------------------------------------------

// The programs' attribute list for the scratch database, as the owner.
QByteArray odbcAttributes()
{
    QString problem;
    return OdbcQuirks::odbcAttributeList(ownerString(scratchDatabase), &problem).toUtf8();
}

odbc_floor *odbcConnect()
{
    char error[1024] = "";
    odbc_floor *f = odbc_floor_connect(odbcAttributes().constData(), error, sizeof error);
    if (!f || odbc_floor_run(f, OdbcQuirks::sessionSetupStatement().toUtf8().constData(), 0) < 0) {
        std::fprintf(stderr, "ODBC: %s%s\n", error, f ? odbc_floor_error(f) : "");
        odbc_floor_close(f);
        return nullptr;
    }
    return f;
}

bench::ChildRun wholeProcess(Side side, const QString &sql)
{
    switch (side) {
    case Ours:
        return bench::runChild({selfPath, QStringLiteral("--read"), scratchDatabase, sql});
    case Libpq:
        return bench::runChild({QStringLiteral(BENCH_LIBPQ_READ_PATH), scratchDatabase, sql});
    case Odbc:
        // The attribute list holds the password: it goes through the environment.
        return bench::runChild({QStringLiteral(BENCH_ODBC_READ_PATH), sql, QString::number(OdbcQuirks::kFetchRows)},
                               {QStringLiteral("BENCH_ODBC_ATTRIBUTES=") + QString::fromUtf8(odbcAttributes()),
                                QStringLiteral("BENCH_ODBC_SETUP=") + OdbcQuirks::sessionSetupStatement()});
    default:
        return bench::psql(env("STAVREL_PGADMIN"), env("STAVREL_PGADMIN_PASSWORD"), scratchDatabase, {sql});
    }
}

struct Figures {
    Samples process[kSides];
    double bytesPerRow[kSides] = {};
    Samples read[kSides]; // the data set, libpq and the ODBC floor
    Samples texts;        // of the data set's read, the texts made from the rows it keeps
    Samples psqlRead;
    double keptBytesPerRow[kSides] = {};
    std::string load;
};
std::map<int64_t, Figures> figures;

// Whole processes, including start, connection and login on every side.
void BM_WholeProcess(benchmark::State &state)
{
    const int64_t rows = state.range(0);
    const QString sql = selectOf(rows);
    Figures &f = figures[rows];
    double peak[kSides] = {};
    int turn = 0;
    for (auto _ : state) {
        for (int k = 0; k < kSides; ++k) {
            const Side side = Side((turn + k) % kSides);
            const bench::ChildRun r = wholeProcess(side, sql);
            if (!r.ok) {
                state.SkipWithError(kSideNames[side]);
                return;
            }
            f.process[side].add(r.seconds);
            peak[side] = std::max(peak[side], r.peakBytes);
            if (side == Ours)
                state.SetIterationTime(r.seconds);
        }
        ++turn;
    }
    for (int side = 0; side < kSides; ++side)
        f.bytesPerRow[side] = (peak[side] - wholeProcess(Side(side), emptySelectOf(rows)).peakBytes) / double(rows);
    f.load = bench::machineLoad();
    state.counters["psql_ms"] = f.process[Psql].median() * 1000;
    state.counters["libpq_ms"] = f.process[Libpq].median() * 1000;
    state.counters["odbc_ms"] = f.process[Odbc].median() * 1000;
    state.counters["B/row"] = f.bytesPerRow[Ours];
}

// The read alone: start, connection and login left out on every side.
void BM_ReadAlone(benchmark::State &state)
{
    const int64_t rows = state.range(0);
    const QString sql = selectOf(rows);
    DbConnection conn;
    if (!conn.open(ownerString(scratchDatabase))) {
        state.SkipWithError(qPrintable(conn.lastError().text));
        return;
    }
    PGconn *pq = libpqConnect(scratchDatabase);
    odbc_floor *odbc = odbcConnect();
    if (!pq || !odbc) {
        state.SkipWithError("libpq or ODBC could not connect");
        PQfinish(pq);
        odbc_floor_close(odbc);
        return;
    }
    Figures &f = figures[rows];
    double kept[kSides] = {};
    const QString owner = env("STAVREL_PGADMIN"), password = env("STAVREL_PGADMIN_PASSWORD");
    const auto runSide = [&](Side side) -> bool {
        if (side == Psql) {
            const bench::ChildRun run = bench::psqlTimed(owner, password, scratchDatabase, sql);
            f.psqlRead.add(run.seconds);
            return run.ok;
        }
        const double before = bench::residentBytes();
        const auto start = std::chrono::steady_clock::now();
        bool ok = false;
        if (side == Ours) {
            DataSet ds;
            double texts = 0;
            ok = readAll(conn, sql, ds, &texts) >= 0 && ds.rowCount() == rows;
            f.read[Ours].add(bench::since(start));
            f.texts.add(texts);
            kept[Ours] = std::max(kept[Ours], bench::residentBytes() - before);
        } else if (side == Odbc) {
            ok = odbc_floor_run(odbc, sql.toUtf8().constData(), OdbcQuirks::kFetchRows) >= 0
                && odbc_floor_rows(odbc) == rows;
            f.read[Odbc].add(bench::since(start));
            kept[Odbc] = std::max(kept[Odbc], bench::residentBytes() - before);
        } else {
            PGresult *result = nullptr;
            ok = libpqRead(pq, sql, &result) >= 0 && PQntuples(result) == rows;
            f.read[Libpq].add(bench::since(start));
            kept[Libpq] = std::max(kept[Libpq], bench::residentBytes() - before);
            PQclear(result);
        }
        return ok;
    };
    int turn = 0;
    for (auto _ : state) {
        for (int k = 0; k < kSides; ++k) {
            const Side side = Side((turn + k) % kSides);
            if (!runSide(side)) {
                state.SkipWithError(kSideNames[side]);
                PQfinish(pq);
                odbc_floor_close(odbc);
                return;
            }
        }
        ++turn;
        state.SetIterationTime(f.read[Ours].median());
    }
    PQfinish(pq);
    odbc_floor_close(odbc);
    for (int side = 0; side < kSides; ++side)
        f.keptBytesPerRow[side] = kept[side] / double(rows);
    state.counters["psql_ms"] = f.psqlRead.median() * 1000;
    state.counters["libpq_ms"] = f.read[Libpq].median() * 1000;
    state.counters["odbc_ms"] = f.read[Odbc].median() * 1000;
}

// A select of one row, many times on an open connection: what a record read, a lookup or an
// identification costs. The data set as such reads go (one exchange), the ODBC floor's one
// exchange, libpq.
constexpr int kOneRowSelects = 2000;
enum OneRowSide { OneRowOurs, OneRowOdbc, OneRowLibpq, kOneRowSides };
const char *const kOneRowNames[kOneRowSides] = {"data set", "ODBC floor", "libpq"};
Samples oneRow[kOneRowSides]; // seconds a select
std::string oneRowLoad;

QByteArray oneRowSelect(int i)
{
    return QByteArrayLiteral("select * from benchrows_100000 where id = ") + QByteArray::number(1 + i * 37 % 100000);
}

void BM_OneRowSelect(benchmark::State &state)
{
    DbConnection conn;
    PGconn *pq = libpqConnect(scratchDatabase);
    odbc_floor *odbc = odbcConnect();
    if (!conn.open(ownerString(scratchDatabase)) || !pq || !odbc) {
        state.SkipWithError("could not connect");
        PQfinish(pq);
        odbc_floor_close(odbc);
        return;
    }
    const auto runSide = [&](OneRowSide side) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kOneRowSelects; ++i) {
            const QByteArray sql = oneRowSelect(i);
            bool ok;
            if (side == OneRowOurs) {
                DataSet ds;
                ok = ds.open(conn, QString::fromLatin1(sql)) && ds.rowCount() == 1;
                for (int c = 0; ok && c < ds.fieldCount(); ++c)
                    benchmark::DoNotOptimize(ds.fieldText(c));
            } else if (side == OneRowOdbc) {
                ok = odbc_floor_run(odbc, sql.constData(), 0) >= 0 && odbc_floor_rows(odbc) == 1;
            } else {
                ok = libpqRead(pq, QString::fromLatin1(sql)) >= 0;
            }
            if (!ok)
                return false;
        }
        oneRow[side].add(bench::since(start) / kOneRowSelects);
        return true;
    };
    int turn = 0;
    for (auto _ : state) {
        for (int k = 0; k < kOneRowSides; ++k) {
            const OneRowSide side = OneRowSide((turn + k) % kOneRowSides);
            if (!runSide(side)) {
                state.SkipWithError(kOneRowNames[side]);
                break;
            }
        }
        ++turn;
        state.SetIterationTime(oneRow[OneRowOurs].median() * kOneRowSelects);
    }
    PQfinish(pq);
    odbc_floor_close(odbc);
    oneRowLoad = bench::machineLoad();
}

// Nine rounds at 100,000 rows, seven at 1,000,000; nine rounds of one-row selects.
BENCHMARK(BM_WholeProcess)->Arg(100000)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeProcess)->Arg(1000000)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAlone)->Arg(100000)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAlone)->Arg(1000000)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneRowSelect)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

void printFigures()
{
    for (const auto &[rows, f] : figures) {
        std::printf("\n%lld rows (%s)\n", static_cast<long long>(rows), f.load.c_str());
        std::printf("  %-10s  whole process min / median   ratio min, median, paired   memory per row   "
                    "read alone min / median   ratio min, median, paired   kept per row\n", "side");
        for (int side = 0; side < kSides; ++side) {
            const bool measured = f.process[side].count() > 0;
            std::string read = "-", readRatio;
            if (side == Psql && f.psqlRead.count() > 0) {
                read = bench::msText(f.psqlRead);
                readRatio = bench::ratioText(f.read[Ours], f.psqlRead, true);
            } else if (side != Psql && f.read[side].count() > 0) {
                read = bench::msText(f.read[side]);
                if (side != Ours)
                    readRatio = bench::ratioText(f.read[Ours], f.read[side], true);
            }
            std::printf("  %-10s  %-27s  %-25s  %6.0f B         %-23s  %-25s  %s\n", kSideNames[side],
                        measured ? bench::msText(f.process[side]).c_str() : "-",
                        measured && side != Ours ? bench::ratioText(f.process[Ours], f.process[side], true).c_str() : "",
                        f.bytesPerRow[side], read.c_str(), readRatio.c_str(),
                        side == Psql ? "" : QByteArray::number(f.keptBytesPerRow[side], 'f', 0).append(" B").constData());
        }
        if (f.texts.count() > 0) {
            // The floor hands over the driver's buffers; the data set's read alone is its open
            // (the rows fetched and kept) and then the fields' texts.
            Samples opens;
            for (size_t i = 0; i < f.texts.count(); ++i)
                opens.add(f.read[Ours].at(i) - f.texts.at(i));
            std::printf("  the data set's read alone: open %s (%s the ODBC floor), texts %s\n",
                        bench::msText(opens).c_str(), bench::ratioText(opens, f.read[Odbc], true).c_str(),
                        bench::msText(f.texts).c_str());
        }
    }
    if (oneRow[OneRowOurs].count() > 0) {
        std::printf("\none-row select, %d a run (%s)\n  %-10s  min / median a select   the data set's ratio "
                    "(min, median, paired)\n", kOneRowSelects, oneRowLoad.c_str(), "side");
        for (int side = 0; side < kOneRowSides; ++side)
            std::printf("  %-10s  %5.0f / %5.0f us          %s\n", kOneRowNames[side], oneRow[side].min() * 1e6,
                        oneRow[side].median() * 1e6,
                        side == OneRowOurs ? "" : bench::ratioText(oneRow[OneRowOurs], oneRow[side], true).c_str());
    }
    std::printf("\n(ratio: the data set's time over that side's, at the min, at the median, and the median of\n"
                " the rounds' own ratios, both sides' runs of one round side by side)\n");
}

} // namespace

int main(int argc, char **argv)
{
    testdb::readLocalEnvFile();
    // The child takes the environment as this process left it.
    if (argc == 4 && std::strcmp(argv[1], "--read") == 0) {
        QCoreApplication app(argc, argv);
        return childRead(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    bench::OwnFolders folders;
    QCoreApplication app(argc, argv);
    selfPath = QCoreApplication::applicationFilePath();
    benchmark::Initialize(&argc, argv);
    if (!createScratchDatabase())
        return 1;
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::dropScratchDatabase(scratchDatabase);
    printFigures();
    benchmark::Shutdown();
    return 0;
}
