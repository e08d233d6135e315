// The workers list (each worker's places of work in his latest academic year, with the
// position) of a generated region, read by the worker list frame, against psql running the same
// select as the same login: an admin, who sees every worker, and an ordinary login working with
// one district. Equal work on both sides: the frame's reload runs its select and reads every row
// (the grid paints the visible ones); psql runs the very statement the frame ran and writes every
// row to /dev/null, timed by psql itself (\timing: its start, connection and login stay out). The
// two sides alternate run by run. Memory per row: what the frame holds resident over what the
// process held before it was made, and psql's peak over its peak for no rows. This on a region of
// 100,000 workers.
// Then what the rows' rules cost, the frame's statement (sorted as the frame sorts it) read
// through the driver's cursor as the frame reads it, on sessions set up as the programs' are,
// the two sides alternated: the district's list against the owner's (whom no rule concerns) with
// the district's institutions named in its condition, and the admin's list against the owner's,
// on 100,000 workers; and the same district's list on the region as it grows outside the district:
// 10,000 workers (100 schools), 100,000 (900 more schools) and 1,000,000 (9,000 more), against
// the list at 10,000.
// Run: bench_workers (uses .local/env of the checkout). It builds its own databases from
// db/schema, db/demo.sql and db/workers.sql (the region in under a minute, the grown copies in
// about two and ten minutes on a loaded machine; it prints how long each took), or uses the
// databases named by STAVREL_BENCH_WORKERS_DB, STAVREL_BENCH_WORKERS_100K_DB and
// STAVREL_BENCH_WORKERS_1M_DB as they stand (filled by scripts/generate-workers.sh, the grown
// ones with district 1 left out).

#include "BenchSupport.h"
#include "DataSet.h"
#include "IniFile.h"
#include "Ucfrvvtch.h"
#include "Ucstavrel.h"
#include "Ucvworkers.h"
#include "Uenvstavrel.h"
#include "Ufrvtbl.h"
#include "Ufrvvtch.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

namespace {

using bench::env;

// The region of 10,000 workers, and its copies grown outside the district to 100,000 and
// 1,000,000.
QString database;
bool ownDatabase = false;
QString database100k, database1m;
bool own100k = false, own1m = false;
// The district's institutions on the region of 100,000, named.
QString districtInstitutions;
const QString kPassword = QStringLiteral("Bw%1x").arg(QRandomGenerator::system()->generate());
// The district of the ordinary login: the first district of the home region.
const int kDistrict = 1;

struct Login {
    const char *what;
    QString name;
};
std::vector<Login> logins;

// One value as the login sees it, through psql (on the region of 100,000 unless named); empty when
// it failed.
QString psqlValue(const QString &login, const QString &sql, const QString &password = kPassword, const QString &on = QString())
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString &pair : bench::psqlEnvironment(password))
        e.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    p.setProcessEnvironment(e);
    const QStringList args = bench::psqlArguments(login, on.isEmpty() ? database100k : on);
    p.start(args.first(), args.mid(1) + QStringList{QStringLiteral("-t"), QStringLiteral("-c"), sql});
    p.waitForFinished(-1);
    return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()).trimmed() : QString();
}

// psql's peak memory for the select, as the kernel counts it for psql alone.
double psqlPeakBytes(const QString &login, const QString &select)
{
    const bench::ChildRun r = bench::psql(login, kPassword, database100k, {select});
    return r.ok ? r.peakBytes : -1;
}

// The region of 10,000 workers at 100 more schools, and its copies grown by 90,000 workers at 900
// more schools and then by 900,000 more at 9,000 more schools, none of them in the district of the
// ordinary login.
bool makeRegions()
{
    const QString base = QStringLiteral("bench_workers_%1").arg(QCoreApplication::applicationPid());
    const auto made = [](const char *what, std::chrono::steady_clock::time_point start, bool ok) {
        if (ok)
            std::fprintf(stderr, "%s made in %.0f s\n", what, bench::since(start));
        return ok;
    };
    if (database.isEmpty()) {
        database = base;
        ownDatabase = true;
        const auto start = std::chrono::steady_clock::now();
        if (!made("the region of 10,000 workers", start, bench::makeGeneratedRegion(database, 10000, 100)))
            return false;
    }
    if (database100k.isEmpty()) {
        database100k = base + QStringLiteral("_100k");
        own100k = true;
        const auto start = std::chrono::steady_clock::now();
        if (!made("the region grown to 100,000", start, bench::growRegion(database, database100k, 90000, 900, kDistrict)))
            return false;
    }
    if (database1m.isEmpty()) {
        database1m = base + QStringLiteral("_1m");
        own1m = true;
        const auto start = std::chrono::steady_clock::now();
        if (!made("the region grown to 1,000,000", start, bench::growRegion(database100k, database1m, 900000, 9000, kDistrict)))
            return false;
    }
    return true;
}

void dropRegions()
{
    for (const auto &[name, own] : {std::pair{database1m, own1m}, {database100k, own100k}, {database, ownDatabase}})
        if (own)
            bench::dropScratchDatabase(name);
}

bool makeLogins()
{
    const QString prefix = QStringLiteral("bench_wk_%1_").arg(QCoreApplication::applicationPid());
    logins = {{"admin", prefix + QStringLiteral("admin")}, {"ordinary", prefix + QStringLiteral("district")}};
    if (!bench::runAsOwner(QStringLiteral("postgres"),
                           QStringLiteral("create role %1 login password '%3'; grant stavrel_admins to %1;"
                                          " create role %2 login password '%3';")
                               .arg(logins[0].name, logins[1].name, kPassword)))
        return false;
    for (const QString &on : {database, database100k, database1m})
        if (!bench::runAsOwner(on, QStringLiteral("insert into loginrights (login, regionid) values ('%1', %2)")
                                       .arg(logins[1].name)
                                       .arg(kDistrict)))
            return false;
    districtInstitutions = psqlValue(env("STAVREL_PGADMIN"),
                                     QStringLiteral("select string_agg(id::text, ', ' order by id) from edinstitutes"
                                                    " where regionid = %1")
                                         .arg(kDistrict),
                                     env("STAVREL_PGADMIN_PASSWORD"));
    return !districtInstitutions.isEmpty();
}

void dropLogins()
{
    if (logins.empty())
        return;
    for (const auto &[on, own] : {std::pair{database, ownDatabase}, {database100k, own100k}, {database1m, own1m}})
        if (!own && !on.isEmpty())
            bench::runAsOwner(on, QStringLiteral("delete from loginrights where login='%1'").arg(logins[1].name));
    for (const Login &l : logins)
        bench::runAsOwner(QStringLiteral("postgres"), QStringLiteral("drop role if exists %1").arg(l.name));
}

// The program's objects connected as one login, with the workers table's list frame shown.
struct Setup {
    double empty = bench::residentBytes(); // before anything of this setup was made
    std::unique_ptr<TEnvstavrel> environment;
    std::unique_ptr<TCstavrel> db;
    std::unique_ptr<Tvworkers_> table;
    TCfrvvtch *list = nullptr;
    QString sql;

    bool Make(const QString &login)
    {
        environment = std::make_unique<TEnvstavrel>(false);
        IniFile settings(environment->SettingsFile());
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kServerKey, env("STAVREL_PGHOST"));
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kPortKey, env("STAVREL_PGPORT"));
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kDatabaseKey, database100k);
        db = std::make_unique<TCstavrel>(QString(), QString(), QString(), environment.get());
        if (!db->Connect(login, kPassword, false))
            return false;
        table = std::make_unique<Tvworkers_>(db.get());
        table->PrepareView(1);
        table->ShowList();
        list = dynamic_cast<TCfrvvtch *>(table->ListController());
        if (!list || !list->Frame() || !list->Frame()->frvtbl)
            return false;
        list->Frame()->resize(1200, 700);
        list->Frame()->show();
        list->Refresh();
        QCoreApplication::processEvents();
        sql = list->Frame()->frvtbl->BuildSelect(QString());
        return !sql.isEmpty();
    }
    int Rows() const { return list->Frame()->frvtbl->RecordCount(); }
};

std::map<int, std::unique_ptr<Setup>> setups;

Setup *setupFor(int login)
{
    auto &s = setups[login];
    if (!s) {
        s = std::make_unique<Setup>();
        if (!s->Make(logins[size_t(login)].name))
            s.reset();
    }
    return s.get();
}

struct Figures {
    int rows = 0;
    bench::Samples frame;
    bench::Samples psql;
    double frameBytesPerRow = 0, psqlBytesPerRow = 0;
    std::string load;
};
std::map<int, Figures> figures;

// Argument: the login (0 admin, 1 ordinary).
void BM_WorkersListAgainstPsql(benchmark::State &state)
{
    const int login = int(state.range(0));
    Setup *s = setupFor(login);
    if (!s) {
        state.SkipWithError("could not connect or show the list");
        return;
    }
    const QString &name = logins[size_t(login)].name;
    const int expected = psqlValue(name, QStringLiteral("select count(*) from (%1) x").arg(s->sql)).toInt();
    if (expected != s->Rows() || expected == 0) {
        state.SkipWithError("the frame and psql see different rows");
        return;
    }
    Figures &f = figures[login];
    double frameKept = 0;
    int turn = 0;
    const auto runFrame = [&] {
        const auto start = std::chrono::steady_clock::now();
        s->list->Refresh();
        QCoreApplication::processEvents(); // the grid paints its visible rows
        f.frame.add(bench::since(start));
        frameKept = std::max(frameKept, bench::residentBytes() - s->empty);
        return s->Rows() == expected;
    };
    const auto runPsql = [&] {
        const bench::ChildRun p = bench::psqlTimed(name, kPassword, database100k, s->sql);
        f.psql.add(p.seconds);
        return p.ok;
    };
    for (auto _ : state) {
        bool frameOk = false, psqlOk = false;
        if (turn++ % 2 == 0) {
            frameOk = runFrame();
            psqlOk = runPsql();
        } else {
            psqlOk = runPsql();
            frameOk = runFrame();
        }
        if (!frameOk || !psqlOk) {
            state.SkipWithError(!frameOk ? "the frame read other rows" : "psql failed");
            return;
        }
        state.SetIterationTime(f.frame.median());
    }
    const double psqlPeak = psqlPeakBytes(name, s->sql);
    const double psqlNone = psqlPeakBytes(name, QStringLiteral("select 1 where false"));
    f.rows = expected;
    f.frameBytesPerRow = frameKept / expected;
    f.psqlBytesPerRow = psqlPeak < 0 || psqlNone < 0 ? -1 : (psqlPeak - psqlNone) / expected;
    f.load = bench::machineLoad();
    state.counters["rows"] = expected;
    state.counters["psql_ms"] = f.psql.median() * 1000;
    state.counters["ratio"] = bench::pairedRatio(f.frame, f.psql);
}

BENCHMARK(BM_WorkersListAgainstPsql)->Arg(0)->Arg(1)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

// One side of a comparison: the statement as a login (or the owner) on a database, read through
// the driver's cursor on a session of the side's own, set up as the programs' are.
struct Side {
    QString login, password, on, sql;
    bench::CursorSession session;
    bench::Samples runs;
    int rows = -1;

    bool Open() { return session.open(on, login, password); }
    bool Run()
    {
        const double seconds = session.read(sql, &rows);
        runs.add(seconds);
        return seconds >= 0;
    }
};

struct Comparison {
    const char *what;
    std::unique_ptr<Side> a, b;
    int rows = 0;
};
std::vector<Comparison> comparisons;

// The comparisons of what the rules cost, on the frame's own statement.
bool makeComparisons()
{
    Setup *s = setupFor(1);
    // The frame's statement is its select wrapped and sorted: "select … from (select … where …)x
    // order by …". The owner's side names the district's institutions in the inner select's
    // condition, and keeps the sort; the latest years (vlatestyears, which gives the owner those
    // of the whole region) it takes of the persons with a place at those institutions.
    const qsizetype wrapped = s ? s->sql.lastIndexOf(QStringLiteral(")x ")) : -1;
    if (wrapped < 0) {
        std::fprintf(stderr, "the district's list is not of the frame's shape: %s\n", s ? qPrintable(s->sql) : "not shown");
        return false;
    }
    const QString owner = env("STAVREL_PGADMIN"), ownerPassword = env("STAVREL_PGADMIN_PASSWORD");
    const QString admin = logins[0].name, district = logins[1].name;
    QString named = QString(s->sql).insert(wrapped, QStringLiteral(" and vworkers.idei in (%1)").arg(districtInstitutions));
    const QString latest = QStringLiteral(" vlatestyears,");
    if (!named.contains(latest)) {
        std::fprintf(stderr, "the district's list reads no vlatestyears: %s\n", qPrintable(s->sql));
        return false;
    }
    named.replace(latest, QStringLiteral(" (select idteacher, max(acyb) as acyb from tacyear where idteacher in (select y.idteacher"
                                         " from tacyear y join workspaces w on w.idtacyear = y.id where w.scoollid in (%1))"
                                         " group by idteacher) vlatestyears,")
                              .arg(districtInstitutions));
    const auto side = [](const QString &login, const QString &password, const QString &on, const QString &sql) {
        auto made = std::make_unique<Side>();
        made->login = login;
        made->password = password;
        made->on = on;
        made->sql = sql;
        return made;
    };
    comparisons.clear();
    comparisons.push_back({"district / owner naming its schools", side(district, kPassword, database100k, s->sql),
                           side(owner, ownerPassword, database100k, named)});
    comparisons.push_back({"admin / owner", side(admin, kPassword, database100k, s->sql),
                           side(owner, ownerPassword, database100k, s->sql)});
    comparisons.push_back({"district at 100k / at 10k workers", side(district, kPassword, database100k, s->sql),
                           side(district, kPassword, database, s->sql)});
    comparisons.push_back({"district at 1M / at 10k workers", side(district, kPassword, database1m, s->sql),
                           side(district, kPassword, database, s->sql)});
    comparisons.push_back({"district at 1M / at 100k workers", side(district, kPassword, database1m, s->sql),
                           side(district, kPassword, database100k, s->sql)});
    // Each side read once: its session's first statement reads what no later one does again.
    for (Comparison &c : comparisons) {
        if (!c.a->Open() || !c.b->Open() || !c.a->Run() || !c.b->Run() || c.a->rows <= 0 || c.a->rows != c.b->rows) {
            std::fprintf(stderr, "%s: the sides read %d and %d rows\n", c.what, c.a->rows, c.b->rows);
            return false;
        }
        c.rows = c.a->rows;
        c.a->runs = {};
        c.b->runs = {};
    }
    return true;
}

// Argument: the comparison (makeComparisons). The sides take turns, each first every other time.
void BM_WhatTheRulesCost(benchmark::State &state)
{
    if (comparisons.empty() && !makeComparisons()) {
        state.SkipWithError("the sides of a comparison read different rows");
        return;
    }
    Comparison &c = comparisons[size_t(state.range(0))];
    int turn = 0;
    for (auto _ : state) {
        const bool ok = turn++ % 2 == 0 ? c.a->Run() && c.b->Run() : c.b->Run() && c.a->Run();
        if (!ok) {
            state.SkipWithError("a read failed");
            return;
        }
        state.SetIterationTime(c.a->runs.median());
    }
    state.counters["rows"] = c.rows;
    state.counters["ratio"] = bench::pairedRatio(c.a->runs, c.b->runs);
}

BENCHMARK(BM_WhatTheRulesCost)
    ->DenseRange(0, 4)
    ->Iterations(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void printFigures()
{
    std::printf("\nlogin      rows read   list frame min / median   psql min / median   ratio min, median, run for run   memory per "
                "row: frame, psql\n");
    for (const auto &[login, f] : figures)
        std::printf("%-9s  %9d   %-23s   %-17s   %-17s   %4.0f B, %4.0f B   (%s)\n", logins[size_t(login)].what, f.rows,
                    bench::msText(f.frame).c_str(), bench::msText(f.psql).c_str(),
                    bench::ratioText(f.frame, f.psql, true).c_str(), f.frameBytesPerRow, f.psqlBytesPerRow, f.load.c_str());
    if (comparisons.empty() || comparisons[0].a->runs.count() == 0)
        return;
    std::printf("\nwhat the rules cost (the driver's cursor)  rows read   first side min / median   second side min / median"
                "   ratio min, median, run for run   (%s)\n",
                bench::machineLoad().c_str());
    for (const Comparison &c : comparisons)
        std::printf("%-40s  %9d   %-23s   %-24s   %s\n", c.what, c.rows, bench::msText(c.a->runs).c_str(),
                    bench::msText(c.b->runs).c_str(), bench::ratioText(c.a->runs, c.b->runs, true).c_str());
}

} // namespace

int main(int argc, char **argv)
{
    const bench::WidgetStart<QApplication> start(argc, argv);
    benchmark::Initialize(&argc, argv);
    database = env("STAVREL_BENCH_WORKERS_DB");
    database100k = env("STAVREL_BENCH_WORKERS_100K_DB");
    database1m = env("STAVREL_BENCH_WORKERS_1M_DB");
    if (!makeRegions()) {
        dropRegions();
        return 1;
    }
    int rc = 1;
    if (makeLogins()) {
        InstallWorkerList();
        bench::RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        printFigures();
        comparisons.clear();
        setups.clear();
        rc = 0;
    }
    dropLogins();
    dropRegions();
    benchmark::Shutdown();
    return rc;
}
