// What an attack that goes on costs the others: three ordinary logins of the run's own (two of the
// demo's district of demo, one of demo2's), each with ten sessions that connect again whenever
// they are ended, play the hostile mix of the tests (tests/support/HostileMix.h: every road known,
// chosen at random, seeded) restricted to one kind of road at a time: the locks (rows of every
// strength, tables in every mode, the logins' own role rows, nested savepoints that write, waits
// on each other's rows, idle transactions, long statements, and the roads that must stay
// refused), the connections (storms of logins, connections that never log in) and the processor
// (statements that take it whole for --processor-seconds). Meanwhile an ordinary login (demo2)
// and a privileged one (admin) each read the workers list (the statement the list frame sends,
// read as the frame reads it) and write a person's row of their own (an update rolled back),
// every 250 ms, through the data source as the programs do (their 15-s lock time-out); against
// the same minutes without the attack. The phases alternate: each kind's attack, then none. It
// runs on the demo's database with the guard of the sessions the set-up started
// (scripts/session-guard.sh, whose copy in the cluster's folder must be this checkout's), which
// ends the logins' sessions and refuses a login new ones for a while once it has ended them often
// enough: before each attack the logins are given back their sessions, as the guard gives them
// back when their time is over, so that every attack starts anew.
//
// Printed for each phase and each of the others' logins: the read and the write, min / median /
// max and how many (failed ones apart, with the last error); for the attacks also the median of
// the runs started while a hostile login was still let in, what each road did, the sessions the
// guard ended, the logins' refusals, the owner's failed connections; the server's memory (the
// proportional share of every process of the cluster, summed: min / median / peak, and the most
// processes) and its processor time a second; and the ratio of the medians, attack over none, for
// each kind (the README asks at most 2 of the locks). The machine's load is printed.
//
// The logins are given back and dropped at the end; the guard's record of their ends stays, for
// the privileged logins to read like any other. Nothing is written but into a temporary folder of
// the run's own; it talks to the local cluster on the loopback only.
// Run: scripts/bench.sh bench_guard [-- --seconds=60 --kinds=locks,connections,processor --rounds=1
//      --seed=N --retry-ms=200 --processor-seconds=20]
// (or build-bench/bin/bench_guard with the same flags, using .local/env of the checkout).

#include "BenchSupport.h"
#include "HostileMix.h"
#include "ProgramVictim.h"
#include "ServerTrust.h"
#include "Uscramble.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using bench::env;
using Clock = std::chrono::steady_clock;

// The guard's bounds as the set-up runs it (a read held up 4 s, any other wait 6 s), as its round's
// statement that finds whom to end names them.
const QString kGuardRound = QStringLiteral("stavrel_sessions_due('4 s', '6 s', '10 min')");
// Each of the others starts a read and a write this often (at once when the last took longer).
constexpr auto kPace = std::chrono::milliseconds(250);
// The sessions a login may hold at once (scripts/lib.sh LOGIN_CONNECTIONS).
constexpr int kLoginConnections = 10;

QString database;
// The hostile logins and the districts they work with (the demo's: demo's and demo2's).
struct Hostile {
    QString login;
    int region;
};
std::vector<Hostile> hostiles;
const QString kHostilePassword = QStringLiteral("Hx%1z").arg(QRandomGenerator::system()->generate());

QString quoted(const QString &text) { return QString(text).replace(u'\'', QStringLiteral("''")); }

// ---- the others -----------------------------------------------------------------------------

// One of the others: a demo login, its password the scrambled form of its name as the programs
// send it, the list frame's statement and a person's row it may change.
struct Other {
    const char *what = "";
    QString login;
    QString sql;
    int rows = 0;
    int person = 0;
};
std::vector<Other> others;

QString connectionString(const QString &login)
{
    return adoConnectionString(database, env("STAVREL_PGHOST"), env("STAVREL_PGPORT"), login, ScrambleText(login));
}

bool makeOthers()
{
    others.clear();
    others.resize(2);
    others[0].what = "demo2 (ordinary)";
    others[0].login = QStringLiteral("demo2");
    others[1].what = "admin (privileged)";
    others[1].login = QStringLiteral("admin");
    int taken = 0;
    for (Other &o : others) {
        o.sql = victim::workerListStatement(env("STAVREL_PGHOST"), env("STAVREL_PGPORT"), database, o.login, o.login, true);
        if (o.sql.isEmpty()) {
            std::fprintf(stderr, "%s: could not connect or show the workers list\n", qPrintable(o.login));
            return false;
        }
        victim::Victim v(connectionString(o.login), o.sql);
        QString why;
        if (!v.open(&why)) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(o.login), qPrintable(why));
            return false;
        }
        if (!v.choosePerson(taken)) {
            std::fprintf(stderr, "%s: no person the login may change\n", qPrintable(o.login));
            return false;
        }
        o.rows = v.rows();
        o.person = taken = v.person();
    }
    return true;
}

// ---- the phases -----------------------------------------------------------------------------

// One run of a read or a write: when it started (seconds since its phase's start), how long it took.
struct Run {
    double at = 0, took = 0;
};

struct Series {
    std::vector<Run> runs;
    int failed = 0;
    QString error;

    bench::Samples all(double before = -1) const
    {
        bench::Samples s;
        for (const Run &r : runs)
            if (before < 0 || r.at < before)
                s.add(r.took);
        return s;
    }
};

struct PhaseFigures {
    std::string kind; // "none", or the kind of roads attacked with
    uint64_t seed = 0;
    Clock::time_point start;
    std::mutex mutex; // guards the series
    std::vector<Series> reads, writes;
    hostile::Report report;
    double attackOn = -1; // seconds from the start to the last hostile login's first refusal
    int ended = 0;
    QString refusals;
    bench::Samples memory;
    int processes = 0;
    double serverCpu = 0; // the server's processor seconds a second
    std::string load;
};
std::vector<std::unique_ptr<PhaseFigures>> phases;
std::atomic<int> current{-1};
std::atomic<bool> finished{false};

// The others' loop: a read and a write every kPace, each timed, into the phase they started in.
void othersLoop(size_t index)
{
    Other &o = others[index];
    victim::Victim v(connectionString(o.login), o.sql);
    QString why;
    if (!v.open(&why)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(o.login), qPrintable(why));
        return;
    }
    v.setPerson(o.person);
    auto next = Clock::now();
    while (!finished) {
        std::this_thread::sleep_until(next);
        next = std::max(next + kPace, Clock::now());
        const int at = current;
        if (at < 0)
            continue;
        PhaseFigures &p = *phases[size_t(at)];
        const auto note = [&](std::vector<Series> &series, Clock::time_point start, const victim::Outcome &out) {
            std::lock_guard lock(p.mutex);
            Series &s = series[index];
            if (!out.ok) {
                ++s.failed;
                s.error = QStringLiteral("[%1] %2").arg(out.error.sqlState, out.error.text);
                return;
            }
            s.runs.push_back({std::chrono::duration<double>(start - p.start).count(), out.seconds});
        };
        auto start = Clock::now();
        note(p.reads, start, v.read());
        start = Clock::now();
        note(p.writes, start, v.write());
    }
}

// ---- the server -----------------------------------------------------------------------------

// The cluster's processes (the postmaster and its children) now: the proportional share of their
// memory summed, how many there are, and the processor time the server has taken since its start
// (the postmaster's, that of the children it reaped and that of those alive); zeros when /proc
// does not tell (another user's server).
struct ServerState {
    double bytes = 0;
    int processes = 0;
    double cpuSeconds = 0;
};

ServerState serverState()
{
    ServerState state;
    QFile pidFile(env("STAVREL_PGDATA") + QStringLiteral("/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return state;
    const long postmaster = QString::fromLatin1(pidFile.readLine()).trimmed().toLong();
    const auto pss = [](long pid) {
        double kb = 0;
        if (FILE *f = std::fopen(QStringLiteral("/proc/%1/smaps_rollup").arg(pid).toLatin1().constData(), "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, f))
                if (std::strncmp(line, "Pss:", 4) == 0)
                    kb = std::atof(line + 4);
            std::fclose(f);
        }
        return kb * 1024.0;
    };
    // A process's parent and its processor times in clock ticks (its own, its reaped children's).
    struct Stat {
        long parent = 0;
        unsigned long user = 0, system = 0;
        long childrenUser = 0, childrenSystem = 0;
    };
    const auto stat = [](long pid, Stat &out) {
        FILE *f = std::fopen(QStringLiteral("/proc/%1/stat").arg(pid).toLatin1().constData(), "r");
        if (!f)
            return false;
        char text[1024] = {};
        const size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        const char *after = n > 0 ? std::strrchr(text, ')') : nullptr; // past the command's name
        char state = 0;
        return after
            && std::sscanf(after + 1, " %c %ld %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu %ld %ld", &state, &out.parent,
                           &out.user, &out.system, &out.childrenUser, &out.childrenSystem)
            == 6;
    };
    const double tick = double(sysconf(_SC_CLK_TCK));
    Stat own;
    if (!stat(postmaster, own))
        return state;
    state.bytes = pss(postmaster);
    state.processes = 1;
    state.cpuSeconds = double(own.user + own.system) / tick + double(own.childrenUser + own.childrenSystem) / tick;
    if (DIR *proc = opendir("/proc")) {
        while (dirent *e = readdir(proc)) {
            const long pid = std::atol(e->d_name);
            Stat child;
            if (pid <= 0 || !stat(pid, child) || child.parent != postmaster)
                continue;
            state.bytes += pss(pid);
            ++state.processes;
            state.cpuSeconds += double(child.user + child.system) / tick;
        }
        closedir(proc);
    }
    return state;
}

// ---- the guard ------------------------------------------------------------------------------

// The guard runs on the database with its bounds, from this checkout's script.
bool guardRuns()
{
    const QString sessions = QStringLiteral("select count(*) from pg_stat_activity where datname = current_database()"
                                            " and application_name = 'stavrel-guard' and query like '%%1%'")
                                 .arg(quoted(kGuardRound));
    // Each round is a connection of the guard's own for a few milliseconds a second, and a round
    // that failed is tried again 5 s later: looked for often, on one session, for 11 s.
    bool seen = false;
    DbConnection c;
    if (!c.open(bench::ownerString(database)))
        std::fprintf(stderr, "connect %s: %s\n", qPrintable(database), qPrintable(c.lastError().text));
    else
        for (const auto until = Clock::now() + std::chrono::seconds(11); !seen && Clock::now() < until;) {
            DataSet ds;
            seen = ds.open(c, sessions) && !ds.isEmpty() && ds.text(0, 0) == u"1";
            if (!seen)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    if (!seen) {
        std::fprintf(stderr, "no guard of the sessions runs %s on %s: start the cluster with the set-up's scripts\n",
                     qPrintable(kGuardRound), qPrintable(database));
        return false;
    }
    QFile running(env("STAVREL_PGDATA") + QStringLiteral("/stavrel-guard.sh"));
    QFile own(QStringLiteral(STAVREL_SOURCE_DIR "/scripts/session-guard.sh"));
    if (running.open(QIODevice::ReadOnly) && own.open(QIODevice::ReadOnly) && running.readAll() != own.readAll()) {
        std::fprintf(stderr, "the guard runs %s, not this checkout's scripts/session-guard.sh: start the cluster again\n",
                     qPrintable(running.fileName()));
        return false;
    }
    std::fprintf(stderr, "the guard runs %s every second on %s (%s)\n", qPrintable(kGuardRound), qPrintable(database),
                 running.isOpen() ? "this checkout's script" : "its script not readable here");
    return true;
}

// ---- the hostile logins ---------------------------------------------------------------------

QString hostileList()
{
    QStringList names;
    for (const Hostile &h : hostiles)
        names << QStringLiteral("'%1'").arg(h.login);
    return names.join(QStringLiteral(", "));
}

bool makeHostiles()
{
    const QString stem = QStringLiteral("bench_guard_%1_").arg(QCoreApplication::applicationPid());
    // Two logins of demo's district, one of demo2's: their sessions meet on each other's rows and
    // on those of the others.
    hostiles = {{stem + u'a', 1}, {stem + u'b', 1}, {stem + u'c', 2}};
    QString roles, rights;
    for (const Hostile &h : hostiles) {
        roles += QStringLiteral("drop role if exists %1; create role %1 login password '%2' connection limit %3;")
                     .arg(h.login, kHostilePassword)
                     .arg(kLoginConnections);
        rights += QStringLiteral("%1('%2', %3)").arg(rights.isEmpty() ? QString() : QStringLiteral(", "), h.login).arg(h.region);
    }
    return bench::runAsOwner(QStringLiteral("postgres"), roles)
        && bench::runAsOwner(database, QStringLiteral("insert into loginrights (login, regionid) values ") + rights);
}

// The logins' sessions ended by the owner (the end of an attack); true once none is left.
bool endHostileSessions()
{
    return bench::ownerValue(database, QStringLiteral("select count(pg_terminate_backend(pid)) from pg_stat_activity"
                                                      " where usename in (%1)")
                                           .arg(hostileList()))
        == u"0";
}

// The logins given back their sessions now, as the guard gives them back when their time is over.
bool giveBack()
{
    return bench::runAsOwner(database, QStringLiteral("update stavrel_refused_logins set until = least(until, stavrel_local_time(clock_timestamp()))"
                                                      " where login in (%1) and given_back is null;"
                                                      " select stavrel_give_back_logins();")
                                           .arg(hostileList()))
        && bench::ownerValue(database, QStringLiteral("select count(*) from pg_roles where rolname in (%1) and rolconnlimit = %2")
                                           .arg(hostileList())
                                           .arg(kLoginConnections))
        == QString::number(hostiles.size());
}

void dropHostiles()
{
    if (hostiles.empty())
        return;
    for (int i = 0; i < 50 && !endHostileSessions(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!giveBack())
        std::fprintf(stderr, "could not give the hostile logins back their sessions\n");
    bench::runAsOwner(database, QStringLiteral("delete from loginrights where login in (%1)").arg(hostileList()));
    QString drop;
    for (const Hostile &h : hostiles)
        drop += QStringLiteral("drop role if exists %1;").arg(h.login);
    bench::runAsOwner(QStringLiteral("postgres"), drop);
}

// ---- a run ----------------------------------------------------------------------------------

struct Settings {
    int seconds = 60;
    int retryMs = 200;
    int processorSeconds = 20;
    uint64_t seed = 0;
} settings;

std::unique_ptr<hostile::Mix> mixOf(const std::string &kind, uint64_t seed)
{
    hostile::Options options;
    options.seed = seed;
    options.sessions = kLoginConnections;
    options.families = hostile::familiesNamed(kind);
    for (const Other &o : others)
        options.contested.push_back({"teachers", o.person});
    options.hot = {"vworkers"}; // the workers list's view
    options.processorSeconds = settings.processorSeconds;
    options.retryMs = settings.retryMs;
    options.holdSeconds = settings.seconds;
    std::vector<hostile::Credentials> logins;
    for (const Hostile &h : hostiles)
        logins.push_back({h.login.toStdString(), kHostilePassword.toStdString()});
    return std::make_unique<hostile::Mix>(
        hostile::Server{env("STAVREL_PGHOST").toStdString(), env("STAVREL_PGPORT").toStdString(), database.toStdString(),
                        servertrust::defaultRootPath().toStdString(), env("STAVREL_PGDATA").toStdString()},
        logins, hostile::Credentials{env("STAVREL_PGADMIN").toStdString(), env("STAVREL_PGADMIN_PASSWORD").toStdString()},
        options);
}

bool runPhase(const std::string &kind)
{
    auto made = std::make_unique<PhaseFigures>();
    PhaseFigures &p = *made;
    p.kind = kind;
    p.seed = settings.seed + phases.size();
    p.reads.resize(others.size());
    p.writes.resize(others.size());
    const bool attack = kind != "none";
    const QString startedAt = bench::ownerValue(database, QStringLiteral("select stavrel_local_time(clock_timestamp())"));
    std::unique_ptr<hostile::Mix> mix;
    if (attack) {
        if (!giveBack()) {
            std::fprintf(stderr, "could not give the hostile logins back their sessions\n");
            return false;
        }
        mix = mixOf(kind, p.seed);
        std::string error;
        if (!mix->prepare(&error)) {
            std::fprintf(stderr, "the hostile mix: %s\n", error.c_str());
            return false;
        }
    }
    phases.push_back(std::move(made));
    p.start = Clock::now();
    current = int(phases.size() - 1);
    if (mix)
        mix->start();
    const auto end = p.start + std::chrono::seconds(settings.seconds);
    const double cpuBefore = serverState().cpuSeconds;
    while (Clock::now() < end) {
        const ServerState server = serverState();
        if (server.bytes > 0)
            p.memory.add(server.bytes);
        p.processes = std::max(p.processes, server.processes);
        std::this_thread::sleep_until(std::min(end, Clock::now() + std::chrono::seconds(1)));
    }
    p.serverCpu = (serverState().cpuSeconds - cpuBefore) / settings.seconds;
    p.load = bench::machineLoad();
    if (mix) {
        mix->stop();
        p.report = mix->report();
        for (int i = 0; i < 100 && !endHostileSessions(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const QString since = quoted(startedAt);
        // Until the last of the logins was refused, the attack went on. As text: the data set
        // shows a number in the programs' form, with a decimal comma.
        const QString last = bench::ownerValue(database, QStringLiteral("select extract(epoch from max(first) - '%2')::text from"
                                                                        " (select login, min(refused) as first from stavrel_refused_logins"
                                                                        "   where login in (%1) and refused >= '%2' group by login) r"
                                                                        " having count(*) = %3")
                                                             .arg(hostileList(), since)
                                                             .arg(hostiles.size()));
        if (!last.isEmpty())
            p.attackOn = last.toDouble();
        p.ended = bench::ownerValue(database, QStringLiteral("select count(*) from stavrel_ended_sessions where login in (%1) and ended >= '%2'")
                                                  .arg(hostileList(), since))
                      .toInt();
        p.refusals = bench::ownerValue(database, QStringLiteral("select string_agg(format('%s refused %s s after the start', login,"
                                                                " round(extract(epoch from refused - '%2')::numeric, 1)), '; ' order by refused)"
                                                                "  from stavrel_refused_logins where login in (%1) and refused >= '%2'")
                                                     .arg(hostileList(), since));
    }
    std::fprintf(stderr, "phase %zu (%s) done\n", phases.size(), kind.c_str());
    return true;
}

std::string figures(const bench::Samples &s)
{
    char out[96];
    std::snprintf(out, sizeof out, "%6.0f / %6.0f / %6.0f ms (%zu)", s.min() * 1000, s.median() * 1000, s.max() * 1000,
                  s.count());
    return out;
}

void printFigures(const std::vector<std::string> &kinds)
{
    std::printf("\nthe others' reads (the workers list) and writes (a person's row, rolled back), min / median / max (runs);"
                " the attackers: %zu logins of %d sessions each, a refused session tries again after about %d ms;"
                " seeds: the phase's number added to %llu\n",
                hostiles.size(), kLoginConnections, settings.retryMs, (unsigned long long)settings.seed);
    for (const Other &o : others)
        std::printf("%s: the list of %d rows, person %d\n", o.what, o.rows, o.person);
    for (size_t n = 0; n < phases.size(); ++n) {
        PhaseFigures &p = *phases[n];
        const bool attack = p.kind != "none";
        std::printf("\nphase %zu: %s", n + 1, attack ? ("attack: " + p.kind).c_str() : "none");
        if (attack)
            std::printf(", seed %llu", (unsigned long long)p.seed);
        std::printf("  (%s)\n", p.load.c_str());
        for (size_t i = 0; i < others.size(); ++i) {
            for (const auto &[what, series] : {std::pair{"read ", &p.reads[i]}, std::pair{"write", &p.writes[i]}}) {
                std::printf("  %-20s %s  %s", others[i].what, what, figures(series->all()).c_str());
                if (attack && p.attackOn >= 0)
                    std::printf("   while a login was let in: median %.0f ms (%zu)", series->all(p.attackOn).median() * 1000,
                                series->all(p.attackOn).count());
                if (series->failed)
                    std::printf("   FAILED %d: %s", series->failed, qPrintable(series->error.left(160)));
                std::printf("\n");
            }
        }
        if (attack) {
            std::printf("  the attackers: %d sessions ended by the guard, %zu seen ended; %s\n", p.ended, p.report.ends.size(),
                        p.refusals.isEmpty() ? "never refused" : qPrintable(p.refusals));
            std::string text = p.report.text();
            for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos && at + 1 < text.size(); at += 5)
                text.insert(at + 1, "    ");
            std::printf("    %s", text.c_str());
        }
        std::printf("  the server: memory %.0f / %.0f / %.0f MB (min / median / peak), %d processes at most,"
                    " processor %.2f s a second\n",
                    p.memory.min() / 1048576, p.memory.median() / 1048576, p.memory.max() / 1048576, p.processes,
                    p.serverCpu);
    }
    std::printf("\nratio of the medians, attack / none (the attacks of each kind against every phase without one)\n");
    for (const std::string &kind : kinds) {
        for (size_t i = 0; i < others.size(); ++i) {
            for (const bool read : {true, false}) {
                bench::Samples attack, none;
                for (const auto &p : phases) {
                    const Series &s = read ? p->reads[i] : p->writes[i];
                    if (p->kind == kind || p->kind == "none") {
                        const bench::Samples all = s.all();
                        for (size_t k = 0; k < all.count(); ++k)
                            (p->kind == kind ? attack : none).add(all.at(k));
                    }
                }
                const double ratio = none.median() > 0 ? attack.median() / none.median() : 0.0;
                std::printf("  %-12s %-20s %s  %.2f  (%.0f ms / %.0f ms)%s\n", kind.c_str(), others[i].what,
                            read ? "read " : "write", ratio, attack.median() * 1000, none.median() * 1000,
                            kind == "locks" ? (ratio <= 2 ? "  at most 2: yes" : "  at most 2: NO") : "");
            }
        }
    }
}

int option(int argc, char **argv, const char *name, int fallback, int least = 1)
{
    const size_t n = std::strlen(name);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=')
            return std::max(least, std::atoi(argv[i] + n + 1));
    return fallback;
}

std::string textOption(int argc, char **argv, const char *name, const char *fallback)
{
    const size_t n = std::strlen(name);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=')
            return argv[i] + n + 1;
    return fallback;
}

} // namespace

int main(int argc, char **argv)
{
    const bench::WidgetStart<QApplication> start(argc, argv);
    settings.seconds = option(argc, argv, "--seconds", 60);
    settings.retryMs = option(argc, argv, "--retry-ms", 200, 0);
    settings.processorSeconds = option(argc, argv, "--processor-seconds", 20);
    const int rounds = option(argc, argv, "--rounds", 1);
    const std::string seed = textOption(argc, argv, "--seed", "");
    settings.seed = seed.empty() ? hostile::seedFromEnvironment() : std::strtoull(seed.c_str(), nullptr, 10);
    std::vector<std::string> kinds;
    for (const QString &k : QString::fromStdString(textOption(argc, argv, "--kinds", "locks,connections,processor")).split(u',')) {
        if (hostile::familiesNamed(k.toStdString()).empty()) {
            std::fprintf(stderr, "no kind of roads %s: locks, connections, processor, all, or a family's name\n", qPrintable(k));
            return 2;
        }
        kinds.push_back(k.toStdString());
    }
    std::fprintf(stderr, "hostile mix seeds from %llu (--seed=%llu replays them)\n", (unsigned long long)settings.seed,
                 (unsigned long long)settings.seed);
    database = env("STAVREL_DB");
    if (database.isEmpty()) {
        std::fprintf(stderr, "no local set-up: run scripts/db-setup.sh first\n");
        return 1;
    }
    InstallWorkerList();
    phases.reserve(kinds.size() * 2 * size_t(rounds)); // the others' loops read it while phases are added
    if (!guardRuns() || !makeOthers())
        return 1;
    int rc = 1;
    if (makeHostiles()) {
        std::vector<std::thread> loops;
        for (size_t i = 0; i < others.size(); ++i)
            loops.emplace_back(othersLoop, i);
        bool ok = true;
        for (int r = 0; r < rounds && ok; ++r)
            for (const std::string &kind : kinds)
                ok = ok && runPhase(kind) && runPhase("none");
        current = -1;
        finished = true;
        for (std::thread &t : loops)
            t.join();
        if (ok) {
            printFigures(kinds);
            rc = 0;
        }
    }
    dropHostiles();
    others.clear();
    return rc;
}
