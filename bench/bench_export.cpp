// The exchange file of a generated region (500 schools in 25 districts, 30,000 workers with a
// place of work each in 2012-2013, 10,000 pupils with 20,000 participations, three in four
// with a mentor; STAVREL_BENCH_EXPORT_DIVISOR=n makes every count n times smaller) against the very statements the export sends, run bare through the database
// object (every field read as text), each as the export reads it: its lists of pupils, events and
// workers through the driver's cursor, its one-row lookups in one exchange. The bare statement list
// is gathered once beforehand by walking the region as the export does, its mentor lookups taken
// from the mentor table's own statements. The two sides take turns going first, run by run, on one connection, as the owner;
// min and median of each are printed.
// Run: bench_export (uses .local/env of the checkout, like the tests).

#include "BenchSupport.h"
#include "DataSet.h"
#include "IniFile.h"
#include "Ucexportsls.h"
#include "Ucod_tmanage.h"
#include "Ucstavrel.h"
#include "Uenvstavrel.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <string>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using bench::env;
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

struct Setup {
    std::unique_ptr<TEnvstavrel> environment;
    std::unique_ptr<TCstavrel> db;
    std::unique_ptr<DataSet> list;
    QTemporaryDir folder;
    QStringList statements;
    QList<bool> large; // whether each statement is read as a large result

    bool Make()
    {
        environment = std::make_unique<TEnvstavrel>(false);
        IniFile settings(environment->SettingsFile());
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kServerKey, env("STAVREL_PGHOST"));
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kPortKey, env("STAVREL_PGPORT"));
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kDatabaseKey, scratchDatabase);
        db = std::make_unique<TCstavrel>(QString(), QString(), QString(), environment.get());
        if (!db->Connect(env("STAVREL_PGADMIN"), env("STAVREL_PGADMIN_PASSWORD"), false))
            return false;
        list.reset(db->NewQuery());
        list->setLargeResult(true); // the list frame's
        return db->OpenQuery(list.get(), QStringLiteral("select id, nameedinst, region from vedinst order by nameedinst"),
                             QStringLiteral("list")) &&
               Gather();
    }

    // Runs one statement of the gathering; its rows stay in q.
    bool Run(DataSet &q, const QString &sql)
    {
        statements << sql;
        large << q.largeResult();
        return db->OpenQuery(&q, sql, QStringLiteral("gather"));
    }

    bool Worker(DataSet &q, const QString &workplace)
    {
        if (!Run(q, TExportSls::WorkerSql(workplace)))
            return false;
        if (!q.isEmpty() && !Run(q, TExportSls::SpecialitiesSql(q.fieldText(QStringLiteral("tid")))))
            return false;
        return true;
    }

    // The statements of one export, in the order it sends them.
    bool Gather()
    {
        const QString from = QStringLiteral("2012-09-01"), to = QStringLiteral("2013-08-31");
        DataSet pupils, events, q;
        for (DataSet *d : {&pupils, &events, &q})
            d->setConnection(db->Connection());
        pupils.setLargeResult(true);
        events.setLargeResult(true);
        Tod_tmanage mentors(db.get());
        for (list->first(); !list->eof(); list->next()) {
            const QString id = list->fieldText(QStringLiteral("id"));
            if (!Run(pupils, TExportSls::PupilsSql(id, from, to)))
                return false;
            if (pupils.isEmpty())
                continue;
            QStringList mentorList;
            for (pupils.first(); !pupils.eof(); pupils.next()) {
                if (!Run(events, TExportSls::EventsSql(pupils.fieldText(QStringLiteral("id")), id, from, to)))
                    return false;
                for (events.first(); !events.eof(); events.next()) {
                    const QString dm = events.fieldText(QStringLiteral("iddm"));
                    if (!Run(q, TExportSls::GroupSql(dm)) || !Run(q, TExportSls::MentorTestSql(dm)))
                        return false;
                    if (q.fieldText(QStringLiteral("nst")).isEmpty())
                        continue;
                    mentors.SetDiplom(dm);
                    const TRCmd found = mentors.IdentifyRecord(QString());
                    const TRCmd read = mentors.ReadRecord(found.value, true);
                    for (const QString &sql : {found.sql, read.sql})
                        if (!sql.isEmpty()) {
                            statements << sql;
                            large << false;
                        }
                    const QString workplace = mentors.GetIdtws(2);
                    if (!mentorList.contains(workplace))
                        mentorList << workplace;
                    if (!Worker(q, workplace))
                        return false;
                }
            }
            for (const QString &workplace : std::as_const(mentorList))
                if (!Worker(q, workplace))
                    return false;
            DataSet workers;
            workers.setConnection(db->Connection());
            workers.setLargeResult(true);
            if (!Run(workers, TExportSls::WorkersSql(id, kYear)))
                return false;
            for (workers.first(); !workers.eof(); workers.next())
                if (!mentorList.contains(workers.fieldText(QStringLiteral("id"))) &&
                    !Worker(q, workers.fieldText(QStringLiteral("id"))))
                    return false;
        }
        return true;
    }

    bool Bare()
    {
        DataSet q;
        q.setConnection(db->Connection());
        for (qsizetype i = 0; i < statements.size(); ++i) {
            q.setLargeResult(large[i]);
            if (!db->OpenQuery(&q, statements[i], QStringLiteral("bare")))
                return false;
            for (q.first(); !q.eof(); q.next())
                for (int c = 0; c < q.fieldCount(); ++c)
                    (void)q.fieldText(c);
        }
        return true;
    }

    bool Export()
    {
        TExportSls writer(db.get());
        return writer.ExportSls(list.get(), QStringLiteral("id"), QStringLiteral("nameedinst"),
                                QStringLiteral("region"), kYear, folder.path());
    }
};

std::unique_ptr<Setup> setup;
bench::Samples exportSeconds, bareSeconds;
qint64 fileBytes = 0;
std::string load;

// The two sides take turns going first, run by run.
void BM_ExportAgainstBare(benchmark::State &state)
{
    int runs = 0;
    const auto timed = [](bench::Samples &into, bool (Setup::*side)()) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = ((*setup).*side)();
        into.add(bench::since(start));
        return ok;
    };
    for (auto _ : state) {
        const bool ok = runs++ % 2 == 0
            ? timed(exportSeconds, &Setup::Export) && timed(bareSeconds, &Setup::Bare)
            : timed(bareSeconds, &Setup::Bare) && timed(exportSeconds, &Setup::Export);
        if (!ok) {
            state.SkipWithError("the export or the bare statements failed");
            return;
        }
        state.SetIterationTime(exportSeconds.median());
    }
    fileBytes = QFileInfo(setup->folder.filePath(TExportSls::kFileName)).size();
    load = bench::machineLoad();
    state.counters["statements"] = double(setup->statements.size());
    state.counters["bare_ms"] = bareSeconds.median() * 1000;
}
BENCHMARK(BM_ExportAgainstBare)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    testdb::readLocalEnvFile();
    bench::OwnFolders folders;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int divisor = std::clamp(qEnvironmentVariableIntValue("STAVREL_BENCH_EXPORT_DIVISOR"), 1, 100);
    std::printf("region: %d schools, %d workers, %d participations\n", 500 / divisor, 30000 / divisor,
                20000 / divisor);
    scratchDatabase = QStringLiteral("bench_export_%1").arg(QCoreApplication::applicationPid());
    const QString templateDb = qEnvironmentVariable("STAVREL_TEMPLATE_DB", QStringLiteral("stavrel_template"));
    if (!bench::runAsOwner(QStringLiteral("postgres"),
                           QStringLiteral("create database %1 template %2").arg(scratchDatabase, templateDb))
        || !bench::runAsOwner(scratchDatabase, QString::fromUtf8(kRegion).arg(500 / divisor).arg(30000 / divisor)
                                                   .arg(10000 / divisor))) {
        bench::dropScratchDatabase(scratchDatabase);
        return 1;
    }
    setup = std::make_unique<Setup>();
    if (setup->Make()) {
        std::printf("statements of one export: %lld\n", qlonglong(setup->statements.size()));
        bench::RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        std::printf("\nexport / bare statements, min / median: %s / %s = %s; file %lld bytes (%s)\n",
                    bench::msText(exportSeconds).c_str(), bench::msText(bareSeconds).c_str(),
                    bench::ratioText(exportSeconds, bareSeconds).c_str(), fileBytes, load.c_str());
    } else {
        std::fprintf(stderr, "set-up failed\n");
    }
    setup.reset();
    bench::dropScratchDatabase(scratchDatabase);
    return 0;
}
