// Reading a 100,000-row list of eight columns through DataSet, every field as text,
// against psql fetching the same select into /dev/null on the same machine.
// Run: bench_dataset (uses .local/env of the checkout; the password reaches psql through
// its environment only).

#include "BenchSupport.h"
#include "DataSet.h"
#include "DbConnection.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

const QString kSelect = QStringLiteral("select * from benchrows");
QString scratchDatabase;

using bench::env;
using bench::ownerString;

bool createScratchDatabase()
{
    scratchDatabase = QStringLiteral("bench_dataset_%1").arg(QCoreApplication::applicationPid());
    return bench::createScratchDatabase(
        scratchDatabase, QStringLiteral("create table benchrows as select i as id, 'Фамилия' || i as surname, "
                                        "'Имя ' || (i % 300) as name, 'Отчество ' || (i % 200) as patronymic, "
                                        "'ул. Ленина, д. ' || (i % 90) || ', кв. ' || (i % 400) as address, "
                                        "date '1960-01-01' + (i * 7) % 20000 as born, "
                                        "round((i * 37 % 100000) / 7.0, 2)::numeric(12,2) as salary, "
                                        "'school-' || (i % 1000) as code "
                                        "from generate_series(1, 100000) i; analyze benchrows"));
}

void BM_DataSetReadAllAsText(benchmark::State &state)
{
    DbConnection conn;
    if (!conn.open(ownerString(scratchDatabase))) {
        state.SkipWithError(qPrintable(conn.lastError().text));
        return;
    }
    qint64 chars = 0;
    for (auto _ : state) {
        DataSet ds;
        if (!ds.open(conn, kSelect)) {
            state.SkipWithError(qPrintable(ds.lastError().text));
            return;
        }
        for (ds.first(); !ds.eof(); ds.next())
            for (int c = 0; c < ds.fieldCount(); ++c)
                chars += ds.fieldText(c).size();
        if (ds.rowCount() != 100000) {
            state.SkipWithError("wrong row count");
            return;
        }
    }
    benchmark::DoNotOptimize(chars);
    state.SetItemsProcessed(state.iterations() * 100000);
}

void BM_DataSetFetchOnly(benchmark::State &state)
{
    DbConnection conn;
    if (!conn.open(ownerString(scratchDatabase))) {
        state.SkipWithError(qPrintable(conn.lastError().text));
        return;
    }
    for (auto _ : state) {
        DataSet ds;
        if (!ds.open(conn, kSelect)) {
            state.SkipWithError(qPrintable(ds.lastError().text));
            return;
        }
        benchmark::DoNotOptimize(ds.rowCount());
    }
}

// psql as a whole: start, TLS connection, the select, formatting into /dev/null.
// Argument: 0 aligned output (psql's default), 1 unaligned, 2 only "select 1" (the start).
void BM_Psql(benchmark::State &state)
{
    QString psql = QStandardPaths::findExecutable(QStringLiteral("psql"));
    if (psql.isEmpty())
        psql = QStringLiteral("/usr/lib/postgresql/15/bin/psql");
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    pe.insert(QStringLiteral("PGPASSWORD"), env("STAVREL_PGADMIN_PASSWORD"));
    pe.insert(QStringLiteral("PGSSLMODE"), QStringLiteral("require"));
    QStringList args = {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-h"), env("STAVREL_PGHOST"),
                        QStringLiteral("-p"), env("STAVREL_PGPORT"), QStringLiteral("-U"), env("STAVREL_PGADMIN"),
                        QStringLiteral("-d"), scratchDatabase, QStringLiteral("-o"), QStringLiteral("/dev/null")};
    if (state.range(0) == 1)
        args << QStringLiteral("-A");
    args << QStringLiteral("-c") << (state.range(0) == 2 ? QStringLiteral("select 1") : kSelect);
    for (auto _ : state) {
        QProcess p;
        p.setProcessEnvironment(pe);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(psql, args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            state.SkipWithError("psql failed");
            return;
        }
    }
}

BENCHMARK(BM_DataSetReadAllAsText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DataSetFetchOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Psql)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testdb::readLocalEnvFile();
    benchmark::Initialize(&argc, argv);
    if (!createScratchDatabase())
        return 1;
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::dropScratchDatabase(scratchDatabase);

    const auto find = [&](const char *name) {
        const auto it = reporter.ms.find(name);
        return it == reporter.ms.end() ? 0.0 : it->second;
    };
    const double ours = find("BM_DataSetReadAllAsText/iterations:5/real_time");
    const double aligned = find("BM_Psql/0/iterations:5/real_time");
    const double unaligned = find("BM_Psql/1/iterations:5/real_time");
    const double start = find("BM_Psql/2/iterations:5/real_time");
    if (ours > 0 && aligned > 0 && unaligned > 0) {
        std::printf("\nDataSet, all fields as text: %.0f ms\n", ours);
        std::printf("ratio to psql (aligned, its default):  %.2f\n", ours / aligned);
        std::printf("ratio to psql -A (unaligned):          %.2f\n", ours / unaligned);
        if (start > 0 && unaligned > start)
            std::printf("ratio to psql -A less its start (%.0f ms): %.2f\n", start, ours / (unaligned - start));
    }
    benchmark::Shutdown();
    return 0;
}
