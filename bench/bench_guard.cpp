// What an attack that goes on costs the others: an ordinary login of the run's own keeps ten
// sessions taking the table of persons in ACCESS EXCLUSIVE mode in turn (each `begin; lock table
// teachers in access exclusive mode;` and holds it, idle, connecting again whenever it is ended),
// while an ordinary login (demo2) and a privileged one (admin) each read the workers list (the
// statement the list frame sends, read as the frame reads it) and write a person's row of their
// own (an update rolled back), every 250 ms, through the data source as the programs do; against
// the same minutes without the attack. The phases alternate (attack, none, attack, none by
// default). It runs on the demo's database with the guard of the sessions the set-up started
// (scripts/session-guard.sh, whose copy in the cluster's folder must be this checkout's), which
// ends the login's sessions and refuses the login new ones for a while once it has ended them
// often enough: before each attack the login is given back its sessions, as the guard gives them
// back when their time is over, so that every attack starts anew.
//
// Printed for each phase and each of the others' logins: the read and the write, min / median /
// max and how many (failed ones apart); for the attacks also the median of the runs started
// before the login was refused (while the attack went on), the locks the login got, its sessions
// the guard ended, when the login was refused and its tries refused; the server's memory (the
// proportional share of every process of the cluster, summed: min / median / peak, and the most
// processes) and its processor time a second; and the ratio of the medians, attack over none. The machine's load is printed.
//
// The login is given back and dropped at the end; the guard's record of its ends stays, for the
// privileged logins to read like any other. Nothing is written but into a temporary folder of the
// run's own; it talks to the local cluster on the loopback only.
// A refused session of the login tries again after --retry-ms (200 by default): each try costs the
// server a process, the TLS handshake and the password's check before the refusal.
// Run: scripts/bench.sh bench_guard [-- --seconds=60 --phases=4 --retry-ms=200]
// (or build-bench/bin/bench_guard with the same flags, using .local/env of the checkout).

#include "BenchSupport.h"
#include "DataSet.h"
#include "IniFile.h"
#include "ServerTrust.h"
#include "SqlCommand.h"
#include "Ucfrvvtch.h"
#include "Ucstavrel.h"
#include "Ucvworkers.h"
#include "Uenvstavrel.h"
#include "Uscramble.h"
#include "Ufrvtbl.h"
#include "Ufrvvtch.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <poll.h>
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
QString hostile;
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
    std::unique_ptr<DbConnection> connection;
};
std::vector<Other> others;

QString connectionString(const QString &login)
{
    return adoConnectionString(database, env("STAVREL_PGHOST"), env("STAVREL_PGPORT"), login, ScrambleText(login));
}

// The statement the workers list frame sends for the login, as the program shows the list.
QString frameStatement(const QString &login)
{
    TEnvstavrel environment(true);
    IniFile settings(environment.SettingsFile());
    settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kServerKey, env("STAVREL_PGHOST"));
    settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kPortKey, env("STAVREL_PGPORT"));
    settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kDatabaseKey, database);
    TCstavrel db(QString(), QString(), QString(), &environment);
    if (!db.Connect(login, login, false))
        return {};
    Tvworkers_ table(&db);
    table.PrepareView(1);
    table.ShowList();
    auto *list = dynamic_cast<TCfrvvtch *>(table.ListController());
    if (!list || !list->Frame() || !list->Frame()->frvtbl)
        return {};
    list->Refresh();
    QCoreApplication::processEvents();
    return list->Frame()->frvtbl->BuildSelect(QString());
}

// The write: a person's row changed and the change rolled back, in one request as the programs
// send their scripts. The row is locked and its new version written, then dropped.
QString writeStatement(int person)
{
    return QStringLiteral(" begin; update teachers set phone = phone where id = %1; rollback;").arg(person);
}

// The first person the login may change, other than `taken`; 0 when there is none.
int ownPerson(DbConnection &c, int taken)
{
    DataSet seen;
    if (!seen.open(c, QStringLiteral("select id from teachers where id <> %1 order by id limit 200").arg(taken)))
        return 0;
    for (int row = 0; row < seen.rowCount(); ++row) {
        const int id = seen.text(row, 0).toInt();
        SqlCommand cmd(&c);
        if (cmd.execute(writeStatement(id)) && cmd.rowsAffected() == 1)
            return id;
    }
    return 0;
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
        o.sql = frameStatement(o.login);
        if (o.sql.isEmpty()) {
            std::fprintf(stderr, "%s: could not connect or show the workers list\n", qPrintable(o.login));
            return false;
        }
        o.connection = std::make_unique<DbConnection>();
        if (!o.connection->open(connectionString(o.login))) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(o.login), qPrintable(o.connection->lastError().text));
            return false;
        }
        DataSet list;
        list.setLargeResult(true);
        if (!list.open(*o.connection, o.sql) || list.isEmpty()) {
            std::fprintf(stderr, "%s: the list read no rows: %s\n", qPrintable(o.login), qPrintable(list.lastError().text));
            return false;
        }
        o.rows = list.rowCount();
        o.person = ownPerson(*o.connection, taken);
        if (o.person == 0) {
            std::fprintf(stderr, "%s: no person the login may change\n", qPrintable(o.login));
            return false;
        }
        taken = o.person;
    }
    return true;
}

// ---- the phases -----------------------------------------------------------------------------

enum class Kind { Attack, None };

struct Series {
    bench::Samples all;
    bench::Samples whileOn; // started before the login was refused (attacks)
    int failed = 0;
    QString error;
};

struct PhaseFigures {
    Kind kind = Kind::None;
    Clock::time_point start;
    std::atomic<double> refusedAfter{-1}; // seconds from the start to the first refused try
    std::atomic<int> locks{0}, refusedTries{0}, otherFailures{0};
    int ended = 0;
    QString refusal;
    std::mutex mutex; // guards the series
    std::vector<Series> reads, writes;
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
    DbConnection &c = *o.connection;
    auto next = Clock::now();
    while (!finished) {
        std::this_thread::sleep_until(next);
        next = std::max(next + kPace, Clock::now());
        const int at = current;
        if (at < 0)
            continue;
        PhaseFigures &p = *phases[size_t(at)];
        const auto note = [&](std::vector<Series> &series, Clock::time_point start, bool ok, const QString &error) {
            const double took = bench::since(start);
            const double refused = p.refusedAfter;
            std::lock_guard lock(p.mutex);
            Series &s = series[index];
            if (!ok) {
                ++s.failed;
                s.error = error;
                return;
            }
            s.all.add(took);
            if (p.kind == Kind::Attack && (refused < 0 || std::chrono::duration<double>(start - p.start).count() < refused))
                s.whileOn.add(took);
        };
        auto start = Clock::now();
        {
            DataSet list;
            list.setLargeResult(true);
            const bool ok = list.open(c, o.sql) && list.rowCount() == o.rows;
            note(p.reads, start, ok, list.isOpen() ? QStringLiteral("read %1 rows").arg(list.rowCount()) : list.lastError().text);
        }
        start = Clock::now();
        SqlCommand cmd(&c);
        const bool ok = cmd.execute(writeStatement(o.person)) && cmd.rowsAffected() == 1;
        note(p.writes, start, ok, cmd.lastError().text);
        if (c.isLost())
            c.reopen();
    }
}

// ---- the attacker ---------------------------------------------------------------------------

std::atomic<bool> attacking{false};
// How long a session of the login waits after a refused try before the next.
int retryMs = 200;

PGconn *hostileConnection()
{
    const QByteArray h = env("STAVREL_PGHOST").toUtf8(), p = env("STAVREL_PGPORT").toUtf8(), user = hostile.toUtf8(),
                     secret = kHostilePassword.toUtf8(), name = database.toUtf8(),
                     root = servertrust::defaultRootPath().toUtf8();
    const char *keys[] = {"host", "port", "user", "password", "dbname", "sslmode", "sslrootcert", "connect_timeout",
                          "application_name", nullptr};
    const char *values[] = {h.constData(), p.constData(), user.constData(), secret.constData(), name.constData(),
                            "verify-full", root.constData(), "10", "psql", nullptr};
    return PQconnectdbParams(keys, values, 0);
}

// One of the login's sessions: takes the table, holds it idle until it is ended, and connects
// again, until the attack is over.
void attackerLoop(PhaseFigures &p)
{
    while (attacking) {
        PGconn *c = hostileConnection();
        if (PQstatus(c) != CONNECTION_OK) {
            // Refused new sessions (the connection limit), or the server's slots full.
            if (p.refusedAfter < 0)
                p.refusedAfter = bench::since(p.start);
            ++p.refusedTries;
            PQfinish(c);
            std::this_thread::sleep_for(std::chrono::milliseconds(retryMs));
            continue;
        }
        PQclear(PQexec(c, "begin"));
        PGresult *r = PQexec(c, "lock table teachers in access exclusive mode");
        const bool got = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (got) {
            ++p.locks;
            // Held idle in the transaction until the server ends the session.
            while (attacking && PQstatus(c) == CONNECTION_OK) {
                pollfd fd{PQsocket(c), POLLIN, 0};
                if (poll(&fd, 1, 100) > 0 && !PQconsumeInput(c))
                    break;
            }
        }
        PQfinish(c);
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

// ---- the guard and the login ----------------------------------------------------------------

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

bool makeHostile()
{
    hostile = QStringLiteral("bench_guard_%1").arg(QCoreApplication::applicationPid());
    return bench::runAsOwner(QStringLiteral("postgres"),
                             QStringLiteral("drop role if exists %1; create role %1 login password '%2' connection limit %3")
                                 .arg(hostile, kHostilePassword)
                                 .arg(kLoginConnections));
}

// The login's sessions ended by the owner (the end of an attack); true once none is left.
bool endHostileSessions()
{
    return bench::ownerValue(database, QStringLiteral("select count(pg_terminate_backend(pid)) from pg_stat_activity"
                                                      " where usename = '%1'")
                                           .arg(hostile))
        == u"0";
}

// The login given back its sessions now, as the guard gives them back when their time is over.
bool giveBack()
{
    return bench::runAsOwner(database, QStringLiteral("update stavrel_refused_logins set until = least(until, stavrel_local_time(clock_timestamp()))"
                                                      " where login = '%1' and given_back is null;"
                                                      " select stavrel_give_back_logins();")
                                           .arg(hostile))
        && bench::ownerValue(database, QStringLiteral("select rolconnlimit from pg_roles where rolname = '%1'").arg(hostile))
        == QString::number(kLoginConnections);
}

void dropHostile()
{
    if (hostile.isEmpty())
        return;
    for (int i = 0; i < 50 && !endHostileSessions(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!giveBack())
        std::fprintf(stderr, "could not give %s back its sessions\n", qPrintable(hostile));
    bench::runAsOwner(QStringLiteral("postgres"), QStringLiteral("drop role if exists %1").arg(hostile));
}

// ---- a run ----------------------------------------------------------------------------------

bool runPhase(Kind kind, int seconds, int sessions)
{
    auto made = std::make_unique<PhaseFigures>();
    PhaseFigures &p = *made;
    p.kind = kind;
    p.reads.resize(others.size());
    p.writes.resize(others.size());
    const QString startedAt = bench::ownerValue(database, QStringLiteral("select stavrel_local_time(clock_timestamp())"));
    if (kind == Kind::Attack && !giveBack()) {
        std::fprintf(stderr, "could not give %s back its sessions\n", qPrintable(hostile));
        return false;
    }
    phases.push_back(std::move(made));
    p.start = Clock::now();
    current = int(phases.size() - 1);
    std::vector<std::thread> attackers;
    if (kind == Kind::Attack) {
        attacking = true;
        for (int i = 0; i < sessions; ++i)
            attackers.emplace_back(attackerLoop, std::ref(p));
    }
    const auto end = p.start + std::chrono::seconds(seconds);
    const double cpuBefore = serverState().cpuSeconds;
    while (Clock::now() < end) {
        const ServerState server = serverState();
        if (server.bytes > 0)
            p.memory.add(server.bytes);
        p.processes = std::max(p.processes, server.processes);
        std::this_thread::sleep_until(std::min(end, Clock::now() + std::chrono::seconds(1)));
    }
    p.serverCpu = (serverState().cpuSeconds - cpuBefore) / seconds;
    p.load = bench::machineLoad();
    if (kind == Kind::Attack) {
        attacking = false;
        for (int i = 0; i < 100 && !endHostileSessions(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (std::thread &t : attackers)
            t.join();
        const QString since = quoted(startedAt);
        p.ended = bench::ownerValue(database, QStringLiteral("select count(*) from stavrel_ended_sessions where login = '%1' and ended >= '%2'")
                                                  .arg(hostile, since))
                      .toInt();
        p.refusal = bench::ownerValue(database, QStringLiteral("select format('refused %s s after the start for %s: %s',"
                                                               " round(extract(epoch from refused - '%2')::numeric, 1), until - refused, reason)"
                                                               "  from stavrel_refused_logins where login = '%1' and refused >= '%2'"
                                                               " order by refused limit 1")
                                                    .arg(hostile, since));
    }
    std::fprintf(stderr, "%s phase %zu done\n", kind == Kind::Attack ? "attack" : "quiet", phases.size());
    return true;
}

std::string figures(const bench::Samples &s)
{
    char out[96];
    std::snprintf(out, sizeof out, "%6.0f / %6.0f / %6.0f ms (%zu)", s.min() * 1000, s.median() * 1000, s.max() * 1000,
                  s.count());
    return out;
}

void printFigures()
{
    std::printf("\nthe others' reads (the workers list) and writes (a person's row, rolled back), min / median / max (runs);"
                " the attacker: %s, %d sessions, a refused session tries again after %d ms\n",
                qPrintable(hostile), kLoginConnections, retryMs);
    for (size_t i = 0; i < others.size(); ++i)
        std::printf("%s: the list of %d rows, person %d\n", others[i].what, others[i].rows, others[i].person);
    for (size_t n = 0; n < phases.size(); ++n) {
        PhaseFigures &p = *phases[n];
        std::printf("\nphase %zu: %s  (%s)\n", n + 1, p.kind == Kind::Attack ? "attack" : "none", p.load.c_str());
        for (size_t i = 0; i < others.size(); ++i) {
            for (const auto &[what, series] : {std::pair{"read ", &p.reads[i]}, std::pair{"write", &p.writes[i]}}) {
                std::printf("  %-20s %s  %s", others[i].what, what, figures(series->all).c_str());
                if (p.kind == Kind::Attack)
                    std::printf("   while the attack went on: median %.0f ms (%zu)", series->whileOn.median() * 1000,
                                series->whileOn.count());
                if (series->failed)
                    std::printf("   failed %d: %s", series->failed, qPrintable(series->error.left(120)));
                std::printf("\n");
            }
        }
        if (p.kind == Kind::Attack)
            std::printf("  the attacker: %d locks taken, %d sessions ended by the guard, %d tries refused; %s\n", p.locks.load(),
                        p.ended, p.refusedTries.load(), p.refusal.isEmpty() ? "never refused" : qPrintable(p.refusal));
        std::printf("  the server: memory %.0f / %.0f / %.0f MB (min / median / peak), %d processes at most,"
                    " processor %.2f s a second\n",
                    p.memory.min() / 1048576, p.memory.median() / 1048576, p.memory.max() / 1048576, p.processes,
                    p.serverCpu);
    }
    std::printf("\nratio of the medians, attack / none (all phases of each kind together; then phase by phase)\n");
    for (size_t i = 0; i < others.size(); ++i) {
        for (const bool read : {true, false}) {
            bench::Samples attack, none;
            std::string pairs;
            const PhaseFigures *lastAttack = nullptr;
            for (const auto &p : phases) {
                const Series &s = read ? p->reads[i] : p->writes[i];
                for (size_t k = 0; k < s.all.count(); ++k)
                    (p->kind == Kind::Attack ? attack : none).add(s.all.at(k));
                if (p->kind == Kind::Attack) {
                    lastAttack = p.get();
                } else if (lastAttack) {
                    const Series &a = read ? lastAttack->reads[i] : lastAttack->writes[i];
                    char one[32];
                    std::snprintf(one, sizeof one, " %.2f", s.all.median() > 0 ? a.all.median() / s.all.median() : 0.0);
                    pairs += one;
                    lastAttack = nullptr;
                }
            }
            std::printf("  %-20s %s  %.2f  (%.0f ms / %.0f ms);  by phase:%s\n", others[i].what, read ? "read " : "write",
                        none.median() > 0 ? attack.median() / none.median() : 0.0, attack.median() * 1000,
                        none.median() * 1000, pairs.c_str());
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

} // namespace

int main(int argc, char **argv)
{
    const bench::WidgetStart<QApplication> start(argc, argv);
    const int seconds = option(argc, argv, "--seconds", 60);
    const int count = option(argc, argv, "--phases", 4);
    retryMs = option(argc, argv, "--retry-ms", 200, 0);
    database = env("STAVREL_DB");
    if (database.isEmpty()) {
        std::fprintf(stderr, "no local set-up: run scripts/db-setup.sh first\n");
        return 1;
    }
    InstallWorkerList();
    phases.reserve(size_t(count)); // the others' loops read it while phases are added
    if (!guardRuns() || !makeOthers())
        return 1;
    int rc = 1;
    if (makeHostile()) {
        std::vector<std::thread> loops;
        for (size_t i = 0; i < others.size(); ++i)
            loops.emplace_back(othersLoop, i);
        bool ok = true;
        for (int n = 0; n < count && ok; ++n)
            ok = runPhase(n % 2 == 0 ? Kind::Attack : Kind::None, seconds, kLoginConnections);
        current = -1;
        finished = true;
        for (std::thread &t : loops)
            t.join();
        if (ok) {
            printFigures();
            rc = 0;
        }
    }
    dropHostile();
    others.clear();
    return rc;
}
