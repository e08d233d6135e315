// A login's right granted and taken back (an institution added to loginrights and deleted from it,
// each statement on its own, as the owner) on a region of 10,000 generated workers against the
// same on a region of 1,000,000, side by side: the two regions take turns, statement by
// statement, so that a host whose speed drifts slows both alike. The login stored 20 persons of
// each region (their creator), whose keys the right changes; what else the statements cost (the
// login's keyring, the institution's stamp) is the same on both. Printed: each side's min and
// median, and the median of the big region's times over the small one's, round by round.
// Run: scripts/bench.sh bench_rights [-- --small=10000 --big=1000000 --rounds=15]
// (or build-bench/bin/bench_rights with the same flags, using .local/env of the checkout). It
// builds its own two databases (the big one in about five minutes on a loaded machine; it prints
// how long each took) and drops them at the end.

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <chrono>
#include <cstdio>

namespace {

struct Options {
    int small = 10000;
    int big = 1000000;
    int rounds = 15;
};

bool ParseOptions(int argc, char **argv, Options &o)
{
    return bench::ParseNumberFlags(argc, argv, {{"--small=", &o.small, 1}, {"--big=", &o.big, 1}, {"--rounds=", &o.rounds, 1}},
                                   "bench_rights [--small=10000] [--big=1000000] [--rounds=15]");
}

// The login whose right changes: no role is needed for its rows.
const QString kLogin = QStringLiteral("bench_rt_%1").arg(QRandomGenerator::system()->generate());

struct Region {
    QString database;
    int institution = 0; // granted and taken back
    DbConnection connection;
    bench::Samples grant, revoke;
};

// The region of `workers` workers (a school for each hundred), 20 of them stored by the login.
bool Make(Region &r, int workers)
{
    const auto start = std::chrono::steady_clock::now();
    std::fprintf(stderr, "making the region of %d workers in %s\n", workers, qPrintable(r.database));
    if (!bench::makeGeneratedRegion(r.database, workers, std::max(1, workers / 100),
                                    QStringLiteral("update teachers set creator = '%1' where id in"
                                                   " (select id from teachers order by id desc limit 20)")
                                        .arg(kLogin)))
        return false;
    r.institution = bench::ownerValue(r.database, QStringLiteral("select max(id) from edinstitutes")).toInt();
    std::fprintf(stderr, "made in %.0f s\n", bench::since(start));
    return r.institution > 0 && r.connection.open(bench::ownerString(r.database));
}

// One statement's time in seconds; negative when it failed.
double Timed(Region &r, const QString &sql)
{
    SqlCommand cmd(&r.connection);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = cmd.execute(sql);
    const double seconds = bench::since(start);
    if (!ok)
        std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(cmd.lastError().text));
    return ok ? seconds : -1;
}

bool Round(Region &r)
{
    const double grant = Timed(r, QStringLiteral("insert into loginrights (login, idei) values ('%1', %2)")
                                      .arg(kLogin)
                                      .arg(r.institution));
    const double revoke = Timed(r, QStringLiteral("delete from loginrights where login = '%1'").arg(kLogin));
    if (grant < 0 || revoke < 0)
        return false;
    r.grant.add(grant);
    r.revoke.add(revoke);
    return true;
}

void Print(const char *what, const bench::Samples &a, const bench::Samples &b, int smallWorkers, int bigWorkers)
{
    std::printf("%-7s %9d workers: min %7.1f ms, median %7.1f ms | %9d workers: min %7.1f ms, median %7.1f ms | "
                "ratio %.2f\n",
                what, smallWorkers, a.min() * 1000, a.median() * 1000, bigWorkers, b.min() * 1000,
                b.median() * 1000, bench::pairedRatio(b, a));
}

} // namespace

int main(int argc, char **argv)
{
    testdb::readLocalEnvFile();
    QCoreApplication app(argc, argv);
    Options o;
    if (!ParseOptions(argc, argv, o))
        return 2;
    const QString prefix = QStringLiteral("bench_rights_%1").arg(QCoreApplication::applicationPid());
    Region small, big;
    small.database = prefix + QStringLiteral("_small");
    big.database = prefix + QStringLiteral("_big");
    int status = 1;
    if (Make(small, o.small) && Make(big, o.big)) {
        status = 0;
        // A first round each, not counted: the sessions' plans and caches.
        Round(small);
        Round(big);
        small.grant = small.revoke = big.grant = big.revoke = bench::Samples();
        for (int i = 0; i < o.rounds && status == 0; ++i) {
            const bool smallFirst = i % 2 == 0;
            if (!Round(smallFirst ? small : big) || !Round(smallFirst ? big : small))
                status = 1;
        }
        std::printf("a right granted and taken back, %d rounds (%s)\n", o.rounds, bench::machineLoad().c_str());
        Print("grant", small.grant, big.grant, o.small, o.big);
        Print("revoke", small.revoke, big.revoke, o.small, o.big);
        std::printf("(ratio: the median of the big region's time over the small one's, round by round)\n");
    }
    small.connection.close();
    big.connection.close();
    bench::dropScratchDatabase(small.database);
    bench::dropScratchDatabase(big.database);
    return status;
}
