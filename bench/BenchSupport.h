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

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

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

// Seconds gone since `start`.
inline double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Bytes the process holds in memory now (resident set).
inline double residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// A whole child process: its wall time from start to exit and its peak resident memory, as
// the kernel counts them for any program alike. Its output goes to /dev/null.
struct ChildRun {
    bool ok = false;
    double seconds = 0;
    double peakBytes = 0;
};

inline ChildRun runChild(const QStringList &arguments, const QStringList &extraEnvironment = {})
{
    std::vector<std::string> args, envs;
    for (const QString &a : arguments)
        args.push_back(a.toStdString());
    for (char **e = environ; *e; ++e)
        envs.emplace_back(*e);
    for (const QString &e : extraEnvironment)
        envs.push_back(e.toStdString());
    std::vector<char *> argv, envp;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : envs)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakBytes = double(usage.ru_maxrss) * 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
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
