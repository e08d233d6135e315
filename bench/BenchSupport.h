#pragma once
// What the benchmarks share: statements run as the owner of the local cluster, a scratch
// database of the run's own, and a console reporter that keeps the real time of each run
// for the ratios printed at the end. The local set-up is read as the tests read it.

#include "AdoConnectionString.h"
#include "DbConnection.h"
#include "LocalEnvFile.h"
#include "SqlCommand.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {

inline QString env(const char *name) { return qEnvironmentVariable(name); }

// The owner's connection string for a database of the local cluster.
inline QString ownerString(const QString &database)
{
    return adoConnectionString(database, env("STAVREL_PGHOST"), env("STAVREL_PGPORT"), env("STAVREL_PGADMIN"),
                               env("STAVREL_PGADMIN_PASSWORD"));
}

// False, with the reason on the error output, when the connection or the statement fails.
inline bool runAsOwner(const QString &database, const QString &sql)
{
    DbConnection c;
    if (!c.open(ownerString(database))) {
        std::fprintf(stderr, "connect %s: %s\n", qPrintable(database), qPrintable(c.lastError().text));
        return false;
    }
    SqlCommand cmd(&c);
    if (!cmd.execute(sql)) {
        std::fprintf(stderr, "%s\n", qPrintable(cmd.lastError().text));
        return false;
    }
    return true;
}

// An empty UTF-8 database `name` (one left by a run that died goes first), filled by `fill`.
inline bool createScratchDatabase(const QString &name, const QString &fill)
{
    return runAsOwner(QStringLiteral("postgres"), QStringLiteral("drop database if exists %1").arg(name))
        && runAsOwner(QStringLiteral("postgres"),
                      QStringLiteral("create database %1 template template0 encoding 'UTF8'").arg(name))
        && runAsOwner(name, fill);
}

inline void dropScratchDatabase(const QString &name)
{
    runAsOwner(QStringLiteral("postgres"), QStringLiteral("drop database if exists %1 with (force)").arg(name));
}

// Keeps the real time of each run for the ratio printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter()
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular)
    {
    }
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred)
                ms[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> ms;
};

} // namespace bench
