// The walks of the personnel program over many records, each as it ran a record at a time (the
// report of one worker after another; the assignment of one institution's form after another,
// each told and asked on its own) and as it runs now, its statements grouped a level of the walk
// a request: the report of all workers of a list ("Всех работников") and the assignment of a form
// to every institution of a list. Each on the loopback and through the benchmark's relay holding
// every piece of data 30 ms each way (STAVREL_BENCH_DELAY_MS), as between a district office and
// the region's server, in one run; the relay counts the exchanges of each side. The two sides take
// turns going first, run by run; min and median of each side, the ratio of the two and the
// process's resident memory after the runs are printed.
//
// Two regions: the export benchmark's (500 schools in 25 districts, 30,000 workers with an academic
// year, a place of work, a workload line and its textbook each, a speciality for every second),
// and the schema, demo and scripts/generate-workers.sh's 100,000 workers at 1,000 more schools
// (STAVREL_BENCH_WALKS_BIG=0 leaves it out). Lists: the workers of the school with the most of
// them, the first STAVREL_BENCH_WALKS_WORKERS (default 2,000) workers of that school's district by
// id, every institution of the region, and the institutions of one district. A record at a time
// through the relay is run only on the lists of one school and one district (it would take hours
// on the others: its exchanges on the loopback's relay of 0 ms are printed instead).
// First, on the export benchmark's region, the report of all workers of the first 100 and 1,000
// workers of a district against the very requests it sent, as the server logged them, replayed
// by a plain ODBC program on the loopback (CardReplay.h), the two taking turns: what the report
// adds to its exchanges, and a digest of its grid (every run must write the same; another
// version of the report is compared with it). STAVREL_BENCH_WALKS_REPLAY_ONLY=1 runs that alone.
// Run: bench_walks (uses .local/env of the checkout, like the tests).

#include "BenchProxy.h"
#include "BenchSupport.h"
#include "CardReplay.h"
#include "DataSet.h"
#include "IniFile.h"
#include "Ucardreport.h"
#include "Ucstavrel.h"
#include "Ucvformsxml.h"
#include "Uenvstavrel.h"
#include "Ufres.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QSet>
#include <QTableWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <tuple>

namespace {

using bench::env;

const char *kRegion = R"(
insert into regions (id, region, idregionrf) select 100 + d, 'Район ' || d, 13 from generate_series(1, 25) d;
insert into kindsedinsts (id, kindedinst) values (901, 'Школа');
insert into typesedinsts (id, typeedinst, groupname, addname) values (901, 'СОШ', 'Класс', 'Литера');
insert into edinstitutes (id, nameedinst, regionid, cityvillage, kindid, typeid)
  select 1000 + s, 'Школа ' || s, 101 + s % 25, 'Город', 901, 901 from generate_series(1, 500) s;
insert into educations (id, education) values (901, 'высшее');
insert into dolzhnosts (id, dolzhnost) values (901, 'учитель');
insert into qualcategories (id, qualcategory) values (901, 'первая');
insert into specialities (id, speciality) values (901, 'учитель'), (902, 'методист');
insert into predmets (id, predmet) values (901, 'Математика');
insert into books (id, namebook, predmetid) values (901, 'Алгебра', 901);
insert into teachers (id, surname, name, fname, sex, dtb, educationid)
  select 100000 + t, 'Работник ' || t, 'Имя', 'Отчество', 'жен.', date '1960-01-01' + t % 9000, 901
    from generate_series(1, 30000) t;
insert into tacyear (id, idteacher, acyear, acyb, acye, exped, retstazh, retage)
  select 200000 + t, 100000 + t, '2012-2013', 2012, 2013, t % 30, false, false from generate_series(1, 30000) t;
insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid, exedinst, exdolzhn, stavka)
  select 300000 + t, 200000 + t, 1001 + t % 500, 901, 901, t % 20, t % 10, 1 from generate_series(1, 30000) t;
insert into nagruzka (id, workspaceid, predmetid, namegroup, addinf, booksinf, hours)
  select 500000 + t, 300000 + t, 901, '5а', '', 'Алгебра', 18 from generate_series(1, 30000) t;
insert into confngrbks (id, ngrid, bookid) select 600000 + t, 500000 + t, 901 from generate_series(1, 30000) t;
insert into teacherspecialnosts (id, teacherid, specialnostid)
  select 400000 + t, 100000 + t, 901 + t % 2 from generate_series(1, 30000, 2) t;
insert into shablonsxls (id, nameshablon, filename) values (990, 'Кадры', 'kadry.xls');
analyze;
)";

const QString kTemplate = QStringLiteral("990");

// The program's objects on one endpoint: the cluster, or the relay of a delay.
struct Program {
    std::unique_ptr<bench::DelayProxy> relay;
    std::unique_ptr<TEnvstavrel> environment;
    std::unique_ptr<TCstavrel> db;
    std::unique_ptr<TCardReport> report;
    std::unique_ptr<Tvformsxml> forms;

    bool Make(const QString &database, int delayMs, bool relayed)
    {
        QString host = env("STAVREL_PGHOST");
        int port = env("STAVREL_PGPORT").toInt();
        if (relayed) {
            relay = std::make_unique<bench::DelayProxy>(host, port, std::chrono::milliseconds(delayMs));
            if (!relay->start())
                return false;
            host = QStringLiteral("127.0.0.1");
            port = relay->port();
        }
        environment = std::make_unique<TEnvstavrel>(false);
        IniFile settings(environment->SettingsFile());
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kServerKey, host);
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kPortKey, QString::number(port));
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kDatabaseKey, database);
        db = std::make_unique<TCstavrel>(QString(), QString(), QString(), environment.get());
        if (!db->Connect(env("STAVREL_PGADMIN"), env("STAVREL_PGADMIN_PASSWORD"), false))
            return false;
        report = std::make_unique<TCardReport>(db.get());
        forms = std::make_unique<Tvformsxml>(db.get());
        return true;
    }
    long Exchanges() const { return relay ? relay->exchanges() : 0; }
};

// One walk on one list: the two sides, a record at a time ("before") and grouped ("now").
struct Walk {
    const char *name;
    QString listSql;                        // the list's select: its column "id"
    bool beforeThroughDelay;                // whether "before" runs at the delay too
    std::function<bool(Program &, DataSet &)> before, now;
    std::function<bool(const QString &)> reset; // before every run, as the owner
};

struct Side {
    bench::Samples seconds;
    long exchanges = -1;
};

bool Timed(Side &side, Program &p, DataSet &list, const std::function<bool(Program &, DataSet &)> &run)
{
    const long before = p.Exchanges();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = run(p, list);
    side.seconds.add(bench::since(start));
    if (p.relay)
        side.exchanges = p.Exchanges() - before;
    return ok;
}

// Into one grid, as the report of a list wrote them a worker at a time (less the two empty rows
// between workers).
bool ReportOneByOne(Program &p, DataSet &list)
{
    list.first();
    p.report->WriteWorker(list.fieldText(QStringLiteral("id")), QStringLiteral("1900-5000"), TReportGroups());
    for (list.next(); !list.eof(); list.next())
        p.report->ExportWorkerCard(list.fieldText(QStringLiteral("id")));
    return true;
}

bool ReportGrouped(Program &p, DataSet &list)
{
    p.report->Write(&list, QStringLiteral("id"), true, QStringLiteral("1900-5000"), TReportGroups());
    return true;
}

bool AssignOneByOne(Program &p, DataSet &list)
{
    for (list.first(); !list.eof(); list.next())
        if (!p.forms->Assign(kTemplate, list.fieldText(QStringLiteral("id"))))
            return false;
    return true;
}

// As the main window's command walks its list.
bool AssignGrouped(Program &p, DataSet &list)
{
    QStringList ids;
    for (list.first(); !list.eof(); list.next())
        ids << list.fieldText(QStringLiteral("id"));
    for (qsizetype i = 0; i < ids.size();) {
        i += p.forms->AssignTogether(kTemplate, ids.mid(i, Tvformsxml::kFormsAhead));
        if (i < ids.size() && !p.forms->Assign(kTemplate, ids[i++]))
            return false;
    }
    return true;
}

bool NoForms(const QString &database)
{
    return bench::runAsOwner(database, QStringLiteral("delete from formsxml where idshablon = %1").arg(kTemplate));
}

std::string Ms(const bench::Samples &s) { return bench::msText(s); }

// Runs a walk's two sides on the loopback (runs each) and through the relay, and prints them.
bool Measure(const QString &database, const Walk &walk, std::map<int, std::unique_ptr<Program>> &programs, int delayMs,
             int runs)
{
    Program &loopback = *programs[0];
    Program &counter = *programs[-1];
    Program &relayed = *programs[delayMs];
    std::unique_ptr<DataSet> list(loopback.db->NewQuery());
    if (!loopback.db->OpenQuery(list.get(), walk.listSql, QStringLiteral("list")))
        return false;
    const auto listOn = [&](Program &p) {
        std::unique_ptr<DataSet> l(p.db->NewQuery());
        return p.db->OpenQuery(l.get(), walk.listSql, QStringLiteral("list")) ? std::move(l) : nullptr;
    };
    Side before, now, beforeCounted, nowCounted, beforeDelayed, nowDelayed;
    bool ok = true;
    for (int run = 0; run < runs && ok; ++run) {
        const bool beforeFirst = run % 2 == 0;
        for (int turn = 0; turn < 2 && ok; ++turn) {
            const bool isBefore = (turn == 0) == beforeFirst;
            ok = walk.reset(database)
                && Timed(isBefore ? before : now, loopback, *list, isBefore ? walk.before : walk.now);
        }
    }
    // The exchanges of each side, counted by a relay that holds nothing.
    if (auto l = listOn(counter); ok && l)
        ok = walk.reset(database) && Timed(beforeCounted, counter, *l, walk.before) && walk.reset(database)
            && Timed(nowCounted, counter, *l, walk.now);
    if (auto l = listOn(relayed); ok && l) {
        if (walk.beforeThroughDelay)
            ok = walk.reset(database) && Timed(beforeDelayed, relayed, *l, walk.before);
        ok = ok && walk.reset(database) && Timed(nowDelayed, relayed, *l, walk.now);
    }
    std::printf("\n%s (%d records)\n", walk.name, list->rowCount());
    std::printf("  exchanges: a record at a time %ld, now %ld\n", beforeCounted.exchanges, nowCounted.exchanges);
    std::printf("  loopback, min / median: a record at a time %s, now %s; before / now %s\n", Ms(before.seconds).c_str(),
                Ms(now.seconds).c_str(), bench::ratioText(before.seconds, now.seconds, true).c_str());
    if (walk.beforeThroughDelay)
        std::printf("  %d ms each way: a record at a time %s, now %s\n", delayMs, Ms(beforeDelayed.seconds).c_str(),
                    Ms(nowDelayed.seconds).c_str());
    else
        std::printf("  %d ms each way: now %s (a record at a time would wait %ld round trips: about %.0f s)\n", delayMs,
                    Ms(nowDelayed.seconds).c_str(), beforeCounted.exchanges,
                    double(beforeCounted.exchanges) * 2 * delayMs / 1000.0);
    std::printf("  now at %d ms / now on the loopback (medians): %.2f; resident %.0f MB (%s)\n", delayMs,
                now.seconds.median() > 0 ? nowDelayed.seconds.median() / now.seconds.median() : 0.0,
                bench::residentBytes() / 1e6, bench::machineLoad().c_str());
    std::fflush(stdout);
    if (!ok)
        std::fprintf(stderr, "%s failed\n", walk.name);
    return ok;
}

// The school with the most workers, and its district.
QString BiggestSchool()
{
    return QStringLiteral("(select scoollid from workspaces group by scoollid order by count(*) desc, scoollid limit 1)");
}
QString DistrictOf(const QString &school)
{
    return QStringLiteral("(select regionid from edinstitutes where id = %1)").arg(school);
}
// The workers with a place of work that meets the condition, by id.
QString WorkersWhere(const QString &condition)
{
    return QStringLiteral("select distinct t.id from teachers t join tacyear y on y.idteacher = t.id "
                          "join workspaces w on w.idtacyear = y.id join edinstitutes e on e.id = w.scoollid "
                          "where %1 order by t.id")
        .arg(condition);
}

// Every cell of the report's grid, the fixed row and column among them, as one digest: the
// grid of another version of the report compares with it cell for cell.
QString GridDigest(const QTableWidget *grid)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (int r = 0; r < GridRowCount(grid); ++r) {
        for (int c = 0; c < GridColCount(grid); ++c)
            hash.addData((GridCell(grid, r, c) + u'\t').toUtf8());
        hash.addData(QByteArrayView("\n"));
    }
    return QString::fromLatin1(hash.result().toHex());
}

// The report of all workers of the first 100 and 1,000 workers of a district against the very
// requests it sent, as the server logged them, replayed by a plain ODBC program (CardReplay.h)
// on the loopback: what the report adds to its exchanges. The two sides take turns going first,
// run by run; a first run of the report, not counted, gives the replay its requests.
bool MeasureAgainstReplay(const QString &database, const QString &districtWorkers, int runs)
{
    DbConnection owner;
    if (!owner.open(bench::ownerString(database))) {
        std::fprintf(stderr, "connect %s: %s\n", qPrintable(database), qPrintable(owner.lastError().text));
        return false;
    }
    testdb::StatementLog log(owner, database);
    if (!log.logEverything()) {
        std::fprintf(stderr, "the server's log: %s\n", qPrintable(log.error()));
        return false;
    }
    cardbench::Sides sides;
    if (!sides.Make(env("STAVREL_PGHOST"), env("STAVREL_PGPORT").toInt(), database,
                    {env("STAVREL_PGADMIN"), env("STAVREL_PGADMIN_PASSWORD")})) {
        std::fprintf(stderr, "could not connect\n");
        return false;
    }
    TCardReport report(sides.db.get());
    bool ok = true;
    for (const int workers : {100, 1000}) {
        std::unique_ptr<DataSet> list(sides.db->NewQuery());
        if (!sides.db->OpenQuery(list.get(), districtWorkers + QStringLiteral(" limit %1").arg(workers),
                                 QStringLiteral("list")))
            return false;
        cardbench::Figures f;
        QList<QByteArray> requests;
        QSet<QString> digests;
        double peak = 0;
        const auto program = [&](bool counted) {
            if (!log.mark())
                return false;
            const double before = bench::residentBytes();
            bench::resetPeak();
            const auto start = std::chrono::steady_clock::now();
            report.Write(list.get(), QStringLiteral("id"), true, QStringLiteral("1900-5000"), TReportGroups());
            if (counted)
                f.seconds[cardbench::Program].add(bench::since(start));
            peak = std::max(peak, bench::statusBytes("VmHWM") - before);
            digests.insert(GridDigest(report.ResultWindow()->sgrid));
            requests = cardbench::Logged(log, sides.programPid, f);
            return !requests.isEmpty();
        };
        const auto replay = [&] {
            const auto start = std::chrono::steady_clock::now();
            const bool done = sides.Replay(cardbench::Odbc, requests);
            f.seconds[cardbench::Odbc].add(bench::since(start));
            return done;
        };
        ok = program(false);
        for (int run = 0; run < runs && ok; ++run)
            ok = run % 2 == 0 ? program(true) && replay() : replay() && program(true);
        const bench::Samples &mine = f.seconds[cardbench::Program], &theirs = f.seconds[cardbench::Odbc];
        std::printf("\nthe report of all workers against its requests replayed (%d workers, %d runs a side)\n",
                    list->rowCount(), runs);
        std::printf("  statements sent %zu, exchanges in the server's log %zu\n", f.statements, f.logged);
        std::printf("  min / median: the report %s, the ODBC replay %s; report / replay (min, median, run for run) "
                    "%s\n",
                    Ms(mine).c_str(), Ms(theirs).c_str(), bench::ratioText(mine, theirs, true).c_str());
        std::printf("  the report's peak memory over the process before it %.0f MB, resident %.0f MB; grid rows %d, "
                    "sha256 %s (%s)\n",
                    peak / 1e6, bench::residentBytes() / 1e6, GridRowCount(report.ResultWindow()->sgrid),
                    qPrintable(QStringList(digests.begin(), digests.end()).join(u' ')), bench::machineLoad().c_str());
        std::fflush(stdout);
        // Every run wrote the same grid.
        ok = ok && digests.size() == 1;
    }
    if (!ok)
        std::fprintf(stderr, "the report against its replay failed\n");
    return ok;
}

// The schema, the demo and the generated workers; the template of the walks' forms.
bool MakeBigRegion(const QString &database)
{
    const auto start = std::chrono::steady_clock::now();
    std::fprintf(stderr, "making the region of 100,000 generated workers in %s\n", qPrintable(database));
    if (!bench::makeGeneratedRegion(database, 100000, 1000,
                                    QStringLiteral("insert into shablonsxls (id, nameshablon, filename) values "
                                                   "(990, 'Кадры', 'kadry.xls')")))
        return false;
    std::fprintf(stderr, "made in %.0f s\n", bench::since(start));
    return true;
}

bool MeasureRegion(const QString &database, const char *regionName, int delayMs, int runs)
{
    std::printf("\n== %s\n", regionName);
    std::map<int, std::unique_ptr<Program>> programs;
    for (const auto &[key, delay, relayed] : {std::tuple{0, 0, false}, std::tuple{-1, 0, true}, std::tuple{delayMs, delayMs, true}}) {
        programs[key] = std::make_unique<Program>();
        if (!programs[key]->Make(database, delay, relayed)) {
            std::fprintf(stderr, "could not connect\n");
            return false;
        }
    }
    const int workers = std::max(1, qEnvironmentVariableIntValue("STAVREL_BENCH_WALKS_WORKERS") > 0
                                         ? qEnvironmentVariableIntValue("STAVREL_BENCH_WALKS_WORKERS")
                                         : 2000);
    const QString school = BiggestSchool(), district = DistrictOf(school);
    const auto noReset = [](const QString &) { return true; };
    const Walk walks[] = {
        {"the report of all workers: one school's", WorkersWhere(QStringLiteral("w.scoollid = ") + school), true,
         ReportOneByOne, ReportGrouped, noReset},
        {"the report of all workers: a district's",
         WorkersWhere(QStringLiteral("e.regionid = ") + district) + QStringLiteral(" limit %1").arg(workers), false,
         ReportOneByOne, ReportGrouped, noReset},
        {"the assignment of a form: one district's institutions",
         QStringLiteral("select id from edinstitutes where regionid = %1 order by id").arg(district), true,
         AssignOneByOne, AssignGrouped, NoForms},
        {"the assignment of a form: every institution", QStringLiteral("select id from edinstitutes order by id"),
         false, AssignOneByOne, AssignGrouped, NoForms},
    };
    bool ok = true;
    for (const Walk &walk : walks)
        ok = Measure(database, walk, programs, delayMs, runs) && ok;
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    testdb::readLocalEnvFile();
    bench::OwnFolders folders;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int delayMs = bench::DelayMs(30);
    const int runs = 3;
    const QString scratch = QStringLiteral("bench_walks_%1").arg(QCoreApplication::applicationPid());
    const QString templateDb = qEnvironmentVariable("STAVREL_TEMPLATE_DB", QStringLiteral("stavrel_template"));
    bool ok = bench::runAsOwner(QStringLiteral("postgres"),
                                QStringLiteral("create database %1 template %2").arg(scratch, templateDb))
        && bench::runAsOwner(scratch, QString::fromUtf8(kRegion));
    if (ok) {
        std::printf("\n== the export benchmark's region: the report against its requests replayed\n");
        ok = MeasureAgainstReplay(scratch, WorkersWhere(QStringLiteral("e.regionid = ") + DistrictOf(BiggestSchool())), 5);
    }
    // STAVREL_BENCH_WALKS_REPLAY_ONLY=1: the report against its replay alone.
    const bool replayOnly = qEnvironmentVariable("STAVREL_BENCH_WALKS_REPLAY_ONLY") == QLatin1String("1");
    ok = ok && (replayOnly
                || MeasureRegion(scratch, "the export benchmark's region: 500 schools, 30,000 workers", delayMs, runs));
    bench::dropScratchDatabase(scratch);
    if (!replayOnly && qEnvironmentVariable("STAVREL_BENCH_WALKS_BIG") != QLatin1String("0")) {
        const QString big = scratch + QStringLiteral("_big");
        ok = MakeBigRegion(big) && MeasureRegion(big, "the demo with 100,000 generated workers at 1,000 more schools",
                                                 delayMs, runs) && ok;
        bench::dropScratchDatabase(big);
    }
    return ok ? 0 : 1;
}
