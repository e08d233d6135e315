// The exchange file of a generated region (500 schools in 25 districts, 30,000 workers with a
// place of work each in 2012-2013, 10,000 pupils with 20,000 participations, three in four
// with a mentor; STAVREL_BENCH_EXPORT_DIVISOR=n makes every count n times smaller), exported by
// the writer as the owner, against the very requests it sent, as the server's log shows them,
// replayed one exchange each by a plain ODBC program and over libpq (CardReplay.h).
//
// Twice: on the loopback, and through a TCP proxy of the benchmark's own that holds every piece of
// data 30 ms each way (STAVREL_BENCH_DELAY_MS), as between a district office and the region's
// server. Printed per endpoint: the statements of one export and the exchanges they took (in the
// server's log and as the proxy counted them), min and median of each side with the writer's
// ratios to both replays, the machine's load; then the writer's time through the proxy over its
// time on the loopback, the file's size and SHA-256 digest (one when every export wrote the same file)
// and the memory the export took at its peak.
// STAVREL_BENCH_EXPORT_RUNS=n: n runs a side on each endpoint (3 by default).
// Run: scripts/bench.sh bench_export (or build-bench/bin/bench_export, using .local/env of the
// checkout, like the tests).

#include "CardReplay.h"
#include "DataSet.h"
#include "Ucexportsls.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

namespace {

QString scratchDatabase;
const QString kYear = QStringLiteral("2012-2013");

const char *kRegion = R"(
insert into regions (id, region, idregionrf) select 100 + d, 'Район ' || d, 13 from generate_series(1, 25) d;
insert into kindsedinsts (id, kindedinst) values (901, 'Школа');
insert into typesedinsts (id, typeedinst) values (901, 'СОШ');
insert into edinstitutes (id, nameedinst, regionid, cityvillage, kindid, typeid)
  select 1000 + s, 'Школа ' || s, 101 + s % 25, 'Город', 901, 901 from generate_series(1, %1) s;
insert into od_concurs_levels (id, name) values (901, 'Районный');
insert into od_concurs_type (id, name) values (901, 'Олимпиада');
insert into od_diplomtype (id, name) values (901, 'Победитель'), (902, 'Призёр');
insert into od_predmet (id, name) select 900 + p, 'Предмет ' || p from generate_series(1, 10) p;
insert into od_concurses (id, name, level, type, date, predmet)
  select 900 + c, 'Олимпиада ' || c, 901, 901, date '2012-09-10' + c * 6, 901 + c % 10 from generate_series(1, 50) c;
insert into od_students (id, surname, name, fname, borndate, address)
  select 10000 + p, 'Фамилия ' || p, 'Имя', 'Отчество', date '2000-01-01' + p % 1500, '' from generate_series(1, %3) p;
insert into od_diplommanage (id, student, school, concurs, diplomtype, ingroup, clmng, idpredmet, note)
  select 20000 + 2 * p + k, 10000 + p, 1001 + p % %1, 901 + (p + 7 * k) % 50, 901 + k, null, 5 + p % 7,
         901 + (p + k) % 10, '' from generate_series(1, %3) p, generate_series(0, 1) k;
insert into educations (id, education) values (901, 'высшее');
insert into dolzhnosts (id, dolzhnost) values (901, 'учитель');
insert into qualcategories (id, qualcategory) values (901, 'первая');
insert into specialities (id, speciality) values (901, 'учитель'), (902, 'методист');
insert into teachers (id, surname, name, fname, sex, dtb, educationid)
  select 100000 + t, 'Работник ' || t, 'Имя', 'Отчество', 'жен.', date '1960-01-01' + t % 9000, 901
    from generate_series(1, %2) t;
insert into tacyear (id, idteacher, acyear, acyb, acye, exped, retstazh, retage)
  select 200000 + t, 100000 + t, '2012-2013', 2012, 2013, t % 30, false, false from generate_series(1, %2) t;
insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid, exedinst, exdolzhn, stavka)
  select 300000 + t, 200000 + t, 1001 + t % %1, 901, 901, t % 20, t % 10, 1 from generate_series(1, %2) t;
insert into teacherspecialnosts (id, teacherid, specialnostid)
  select 400000 + t, 100000 + t, 901 + t % 2 from generate_series(1, %2, 2) t;
-- Three participations in four have a mentor from their own school (same remainder by 500).
insert into od_teachermanage (id, diplom, idtws)
  select d.id, d.id, 300000 + (d.school - 1001) + %1 * (1 + d.id % 59) from od_diplommanage d where d.id % 4 <> 0;
analyze;
)";

cardbench::Endpoints endpoints;
cardbench::FigureTable figures;
std::unique_ptr<testdb::StatementLog> serverLog;
std::unique_ptr<DbConnection> owner;
cardbench::Who who;
std::unique_ptr<QTemporaryDir> folder; // in the run's own folders
qint64 fileBytes = 0;
double peakBytes = 0; // the export's, over the process before it
QSet<QString> fileDigests; // of every file an export wrote

// The list of the institutions of each endpoint's connection, as the window holds it.
std::map<int, std::unique_ptr<DataSet>> lists;

void BM_Export(benchmark::State &state)
{
    const int delayMs = int(state.range(0));
    cardbench::Sides *s = endpoints.At(delayMs, scratchDatabase, who);
    if (!s) {
        state.SkipWithError("could not connect");
        return;
    }
    std::unique_ptr<DataSet> &list = lists[delayMs];
    if (!list) {
        list.reset(s->db->NewQuery());
        list->setLargeResult(true); // the list frame's
        if (!s->db->OpenQuery(list.get(), QStringLiteral("select id, nameedinst, region from vedinst order by nameedinst"),
                              QStringLiteral("list"))) {
            state.SkipWithError("the list of institutions");
            return;
        }
    }
    cardbench::Measure(
        state, endpoints, *s, *serverLog, figures[{"export", delayMs}], "export", [] { return true; },
        [&] {
            const double before = bench::residentBytes();
            bench::resetPeak();
            TExportSls writer(s->db.get());
            const bool done = writer.ExportSls(list.get(), QStringLiteral("id"), QStringLiteral("nameedinst"),
                                               QStringLiteral("region"), kYear, folder->path());
            peakBytes = std::max(peakBytes, bench::statusBytes("VmHWM") - before);
            fileBytes = QFileInfo(writer.Path()).size();
            QFile file(writer.Path());
            if (file.open(QIODevice::ReadOnly)) {
                QCryptographicHash hash(QCryptographicHash::Sha256);
                hash.addData(&file);
                fileDigests.insert(QString::fromLatin1(hash.result().toHex()));
            }
            return done;
        });
}

} // namespace

int main(int argc, char **argv)
{
    testdb::readLocalEnvFile();
    bench::OwnFolders folders;
    QCoreApplication app(argc, argv);
    folder = std::make_unique<QTemporaryDir>();
    cardbench::sideNames[cardbench::Program] = "the writer";
    benchmark::Initialize(&argc, argv);
    const int delayMs = bench::DelayMs(30);
    // The runs a side on each endpoint (an export of the whole region takes minutes).
    const int runs = std::clamp(qEnvironmentVariableIntValue("STAVREL_BENCH_EXPORT_RUNS"), 0, 9);
    for (const int delay : {0, delayMs})
        benchmark::RegisterBenchmark("BM_Export", BM_Export)
            ->Arg(delay)
            ->Iterations(runs > 0 ? runs : 3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);

    const int divisor = std::clamp(qEnvironmentVariableIntValue("STAVREL_BENCH_EXPORT_DIVISOR"), 1, 100);
    std::printf("region: %d schools, %d workers, %d participations\n", 500 / divisor, 30000 / divisor,
                20000 / divisor);
    scratchDatabase = QStringLiteral("bench_export_%1").arg(QCoreApplication::applicationPid());
    const QString templateDb = qEnvironmentVariable("STAVREL_TEMPLATE_DB", QStringLiteral("stavrel_template"));
    who = {bench::env("STAVREL_PGADMIN"), bench::env("STAVREL_PGADMIN_PASSWORD")};
    owner = std::make_unique<DbConnection>();
    int status = 1;
    if (bench::runAsOwner(QStringLiteral("postgres"),
                          QStringLiteral("create database %1 template %2").arg(scratchDatabase, templateDb))
        && bench::runAsOwner(scratchDatabase, QString::fromUtf8(kRegion).arg(500 / divisor).arg(30000 / divisor)
                                                  .arg(10000 / divisor))
        && cardbench::RunLogged(*owner, scratchDatabase, serverLog, figures)) {
        const auto at = [](int delay) { return figures[{"export", delay}].seconds[cardbench::Program]; };
        std::printf("the writer through the proxy over the loopback, min / median: %s; file %lld bytes; "
                    "the export's peak memory over the process before it: %.0f MB\n",
                    bench::ratioText(at(delayMs), at(0)).c_str(), fileBytes, peakBytes / 1048576.0);
        // One digest when every export wrote the same file: the file of another version of the
        // writer compares with it byte for byte.
        for (const QString &digest : std::as_const(fileDigests))
            std::printf("file sha256 %s\n", qPrintable(digest));
        status = fileDigests.size() == 1 ? 0 : 1;
    }
    lists.clear();
    endpoints.Clear();
    serverLog.reset();
    owner.reset();
    bench::dropScratchDatabase(scratchDatabase);
    folder.reset();
    return status;
}
