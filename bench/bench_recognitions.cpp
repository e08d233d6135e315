// What a login's recognitions cost it: three logins with the right to district 1 of a generated
// region, seeing the same rows, one with no recognised person, one with 1,000 and one with 10,000
// (persons of other districts, the rows "GetIdTeacher" leaves in identifiedteachers). Measured for
// each: the workers list (the frame's own statement, through psql, which times it itself and
// writes every row to /dev/null) and the worker card's load of the district's worker with the most
// places of work (every page of it: years, places, workload, textbooks, specialities, courses,
// attestations, awards), by the program's card model connected as the login. The three take
// turns, each round in another order (the card ten times a round), so that a host whose speed drifts slows them alike.
// Printed: each login's min and median, and the median of its times over the login's without
// recognitions, round by round; psql's peak memory for the list and the card's resident memory.
// The region: 100,000 workers at 1,000 schools, grown by 900,000 more at 9,000 schools outside
// district 1 (--grow=0 leaves that out), made in about six minutes on a loaded machine (it prints
// how long), or the database named by STAVREL_BENCH_RECOGNITIONS_DB as it stands (made the same
// way: scripts/generate-workers.sh, the growth with district 1 left out).
// Run: scripts/bench.sh bench_recognitions [-- --grow=900000 --rounds=9]

#include "BenchSupport.h"
#include "DataSet.h"
#include "IniFile.h"
#include "Ucedttch.h"
#include "Ucfrvvtch.h"
#include "Ucstavrel.h"
#include "Ucvworkers.h"
#include "Uenvstavrel.h"
#include "Ufrvtbl.h"
#include "Ufrvvtch.h"

#include <QApplication>
#include <QRandomGenerator>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using bench::env;

struct Options {
    int grow = 900000;
    int rounds = 9;
};

bool ParseOptions(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        bool ok = false;
        const int value = arg.section(u'=', 1).toInt(&ok);
        if (arg.startsWith(QStringLiteral("--grow=")) && ok && value >= 0)
            o.grow = value;
        else if (arg.startsWith(QStringLiteral("--rounds=")) && ok && value > 0)
            o.rounds = value;
        else {
            std::fprintf(stderr, "usage: bench_recognitions [--grow=900000] [--rounds=9]\n");
            return false;
        }
    }
    return true;
}

const QString kPassword = QStringLiteral("Br%1x").arg(QRandomGenerator::system()->generate());
const int kDistrict = 1;
// The card's loads a login in a round: one takes a few milliseconds.
const int kCards = 10;
QString database;
bool ownDatabase = false;

// The region of 100,000 workers, grown by `grow` more outside the district.
bool MakeRegion(int grow)
{
    const auto start = std::chrono::steady_clock::now();
    database = QStringLiteral("bench_recognitions_%1").arg(QCoreApplication::applicationPid());
    ownDatabase = true;
    std::fprintf(stderr, "making the region of 100,000 workers grown by %d in %s\n", grow, qPrintable(database));
    if (!bench::makeGeneratedRegion(database, 100000, 1000))
        return false;
    if (grow > 0) {
        const QStringList args{QStringLiteral("-f"), QStringLiteral(STAVREL_SOURCE_DIR "/db/workers.sql"), QStringLiteral("-c"),
                               QStringLiteral("select pg_temp.stavrel_make_workers(%1, %2, 2023, %3)")
                                   .arg(grow)
                                   .arg(std::max(1, grow / 100))
                                   .arg(kDistrict)};
        if (!bench::runOwnerPsql(database, args) || !bench::runAsOwner(database, QStringLiteral("vacuum analyze")))
            return false;
    }
    std::fprintf(stderr, "made in %.0f s\n", bench::since(start));
    return true;
}

struct Login {
    int recognitions = 0;
    QString name;
    std::unique_ptr<TEnvstavrel> environment;
    std::unique_ptr<TCstavrel> db;
    std::unique_ptr<Tedttch> card;
    bench::Samples list, cardLoad;
    double listPeak = 0, cardResident = 0;
};
std::array<Login, 3> logins;

// The logins, their right to the district, and their recognitions: the persons of other
// districts with the lowest ids, each login's its own.
bool MakeLogins()
{
    const QString prefix = QStringLiteral("bench_rc_%1_").arg(QCoreApplication::applicationPid());
    const int counts[] = {0, 1000, 10000};
    QString roles, rows;
    for (size_t i = 0; i < logins.size(); ++i) {
        Login &l = logins[i];
        l.recognitions = counts[i];
        l.name = prefix + QString::number(l.recognitions);
        roles += QStringLiteral("create role %1 login password '%2';").arg(l.name, kPassword);
        rows += QStringLiteral("insert into loginrights (login, regionid) values ('%1', %2);"
                               "insert into identifiedteachers (login, teacherid) select '%1', t.id from teachers t"
                               " where not t.vis && array['r%2'] order by t.id limit %3;")
                    .arg(l.name)
                    .arg(kDistrict)
                    .arg(l.recognitions);
    }
    return bench::runAsOwner(QStringLiteral("postgres"), roles)
        && bench::runAsOwner(database, rows + QStringLiteral("analyze identifiedteachers"));
}

void DropLogins()
{
    for (const Login &l : logins) {
        if (l.name.isEmpty())
            continue;
        if (!ownDatabase)
            bench::runAsOwner(database, QStringLiteral("delete from identifiedteachers where login = '%1';"
                                                       "delete from loginrights where login = '%1'")
                                            .arg(l.name));
        bench::runAsOwner(QStringLiteral("postgres"), QStringLiteral("drop role if exists %1").arg(l.name));
    }
}

// The program's objects connected as the login.
bool Connect(Login &l)
{
    l.environment = std::make_unique<TEnvstavrel>(false);
    IniFile settings(l.environment->SettingsFile());
    settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kServerKey, env("STAVREL_PGHOST"));
    settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kPortKey, env("STAVREL_PGPORT"));
    settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kDatabaseKey, database);
    l.db = std::make_unique<TCstavrel>(QString(), QString(), QString(), l.environment.get());
    if (!l.db->Connect(l.name, kPassword, false))
        return false;
    l.card = std::make_unique<Tedttch>(l.db.get());
    return true;
}

// The workers list's statement as the frame builds it, shown once as the first login.
QString ListStatement(Login &l)
{
    Tvworkers_ table(l.db.get());
    table.PrepareView(1);
    table.ShowList();
    auto *list = dynamic_cast<TCfrvvtch *>(table.ListController());
    if (!list || !list->Frame() || !list->Frame()->frvtbl)
        return {};
    return list->Frame()->frvtbl->BuildSelect(QString());
}

// The first field of the first row `sql` gives as the login; "" when it failed.
QString Value(const Login &l, const QString &sql)
{
    std::unique_ptr<DataSet> ds(l.db->NewQuery());
    return l.db->OpenQuery(ds.get(), sql, QStringLiteral("bench")) && !ds->isEmpty() ? ds->text(0, 0) : QString();
}

void Print(const char *what, bench::Samples Login::*samples, double Login::*memory, const char *memoryWhat)
{
    std::printf("\n%s\n", what);
    for (const Login &l : logins)
        std::printf("  %6d recognitions: min %8.1f ms, median %8.1f ms; over none, run for run %.2f; %s %.0f MB\n",
                    l.recognitions, (l.*samples).min() * 1000, (l.*samples).median() * 1000,
                    bench::pairedRatio(l.*samples, logins[0].*samples), memoryWhat, l.*memory / 1e6);
}

bool Measure(int rounds)
{
    for (Login &l : logins)
        if (!Connect(l)) {
            std::fprintf(stderr, "%s could not connect\n", qPrintable(l.name));
            return false;
        }
    const QString sql = ListStatement(logins[0]);
    // The district's worker with the most places of work, as the owner finds him.
    const QString worker = bench::ownerValue(
        database, QStringLiteral("select y.idteacher from tacyear y join workspaces w on w.idtacyear = y.id"
                                 " join edinstitutes e on e.id = w.scoollid where e.regionid = %1"
                                 " group by y.idteacher order by count(*) desc, y.idteacher limit 1")
                      .arg(kDistrict));
    if (sql.isEmpty() || worker.isEmpty()) {
        std::fprintf(stderr, "no list statement or no worker\n");
        return false;
    }
    // Every login reads the same rows of the list and the same card.
    QString rows;
    for (Login &l : logins) {
        const QString n = Value(l, QStringLiteral("select count(*) from (%1) x").arg(sql));
        if (n.isEmpty() || (!rows.isEmpty() && n != rows) || !l.card->LoadCard(worker, nullptr)) {
            std::fprintf(stderr, "%s reads %s rows of the list (others %s) or not the card\n", qPrintable(l.name),
                         qPrintable(n), qPrintable(rows));
            return false;
        }
        rows = n;
    }
    std::fprintf(stderr, "the list: %s rows; the card: worker %s\n", qPrintable(rows), qPrintable(worker));
    // A round: the list once a login, then the card kCards times a login, the logins taking turns.
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < logins.size(); ++k) {
            Login &l = logins[(k + size_t(round)) % logins.size()];
            const bench::ChildRun p = bench::psqlTimed(l.name, kPassword, database, sql);
            if (!p.ok) {
                std::fprintf(stderr, "%s: the list failed\n", qPrintable(l.name));
                return false;
            }
            l.list.add(p.seconds);
        }
        for (int c = 0; c < kCards; ++c)
            for (size_t k = 0; k < logins.size(); ++k) {
                Login &l = logins[(k + size_t(round + c)) % logins.size()];
                const auto start = std::chrono::steady_clock::now();
                if (!l.card->LoadCard(worker, nullptr)) {
                    std::fprintf(stderr, "%s: the card failed\n", qPrintable(l.name));
                    return false;
                }
                l.cardLoad.add(bench::since(start));
                l.cardResident = std::max(l.cardResident, bench::residentBytes());
            }
    }
    for (Login &l : logins) {
        const bench::ChildRun peak = bench::psql(l.name, kPassword, database, {sql});
        l.listPeak = peak.ok ? peak.peakBytes : -1;
    }
    std::printf("\nA login of district 1 with 0, 1,000 and 10,000 recognised persons of other districts (%s rows in the"
                " list; %d rounds; %s)\n",
                qPrintable(rows), rounds, bench::machineLoad().c_str());
    Print("the workers list (the frame's statement, psql)", &Login::list, &Login::listPeak, "psql's peak");
    Print("the worker card's load (every page)", &Login::cardLoad, &Login::cardResident, "resident");
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const bench::WidgetStart<QApplication> start(argc, argv);
    Options o;
    if (!ParseOptions(argc, argv, o))
        return 2;
    database = env("STAVREL_BENCH_RECOGNITIONS_DB");
    if (database.isEmpty() && !MakeRegion(o.grow)) {
        bench::dropScratchDatabase(database);
        return 1;
    }
    InstallWorkerList();
    const bool ok = MakeLogins() && Measure(o.rounds);
    for (Login &l : logins) {
        l.card.reset();
        l.db.reset();
    }
    DropLogins();
    if (ownDatabase)
        bench::dropScratchDatabase(database);
    return ok ? 0 : 1;
}
