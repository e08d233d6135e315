#pragma once
// What the benchmarks of the worker card share: the program's own connection and two replays of
// the requests it sent, as the server's log (log_statement = all on the scratch database) shows
// them, one request each: a plain ODBC program (bench/odbc_floor.c: the same driver manager,
// driver, data source and attribute list, row-wise binding, every result of a request read) and
// libpq (every result read). All three connect through one endpoint: the cluster itself or a
// TCP proxy of the benchmark's own that holds every piece of data a fixed delay each way
// (BenchProxy.h). Also the figures of one operation and how they are printed.

#include "AdoConnectionString.h"
#include "BenchProxy.h"
#include "BenchSupport.h"
#include "IniFile.h"
#include "OdbcQuirks.h"
#include "StatementLog.h"
#include "Ucstavrel.h"
#include "Uenvstavrel.h"
#include "Uscramble.h"
#include "odbc_floor.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace cardbench {

// Who the program and both replays connect as. A login the programs made holds the scrambled
// form of its password, which the program sends as the programs do and the replays send as it
// is stored.
struct Who {
    QString login, password;
    bool scrambled = false;
};

enum Side { Program, Odbc, Libpq, kSides };
// The program's side is named by the benchmark ("the card", "the window").
inline const char *sideNames[kSides] = {"the program", "ODBC replay", "libpq replay"};

// The program's connection and both replays on one endpoint.
class Sides {
public:
    ~Sides()
    {
        db.reset();
        environment.reset();
        odbc_floor_close(odbc);
        if (pq)
            PQfinish(pq);
    }

    bool Make(const QString &host, int port, const QString &database, const Who &who)
    {
        environment = std::make_unique<TEnvstavrel>(who.scrambled);
        IniFile settings(environment->SettingsFile());
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kServerKey, host);
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kPortKey, QString::number(port));
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kDatabaseKey, database);
        db = std::make_unique<TCstavrel>(QString(), QString(), QString(), environment.get());
        if (!db->Connect(who.login, who.password, false))
            return false;
        programPid = testdb::StatementLog::backendPid(*db->Connection());
        const QString password = who.scrambled ? ScrambleText(who.password) : who.password;

        // The plain ODBC program: the programs' attribute list and session, nothing else.
        QString problem;
        const QByteArray attributes =
            OdbcQuirks::odbcAttributeList(
                adoConnectionString(database, host, QString::number(port), who.login, password), &problem)
                .toUtf8();
        char error[1024] = "";
        odbc = odbc_floor_connect(attributes.constData(), error, sizeof error);
        if (!odbc || odbc_floor_run(odbc, OdbcQuirks::sessionSetupStatement().toUtf8().constData(), 0) < 0) {
            std::fprintf(stderr, "ODBC: %s%s\n", error, odbc ? odbc_floor_error(odbc) : "");
            return false;
        }

        const QByteArray h = host.toUtf8(), p = QByteArray::number(port), user = who.login.toUtf8(),
                         secret = password.toUtf8(), name = database.toUtf8(),
                         root = servertrust::defaultRootPath().toUtf8();
        const char *keys[] = {"host", "port", "user", "password", "dbname", "sslmode", "sslrootcert", nullptr};
        const char *values[] = {h.constData(), p.constData(), user.constData(), secret.constData(), name.constData(),
                                "verify-full", root.constData(), nullptr};
        pq = PQconnectdbParams(keys, values, 0);
        if (PQstatus(pq) != CONNECTION_OK || !pqRun(OdbcQuirks::sessionSetupStatement().toUtf8())) {
            std::fprintf(stderr, "libpq: %s", PQerrorMessage(pq));
            return false;
        }
        return true;
    }

    // The requests one by one, every value of every result's rows read as text; false when one
    // failed.
    bool Replay(Side side, const QList<QByteArray> &requests)
    {
        for (const QByteArray &sql : requests) {
            if (side == Odbc ? odbc_floor_run(odbc, sql.constData(), 0) < 0 : !pqRun(sql)) {
                std::fprintf(stderr, "%s: %s\n%s\n", sideNames[side],
                             side == Odbc ? odbc_floor_error(odbc) : PQerrorMessage(pq), sql.constData());
                return false;
            }
        }
        return true;
    }

    std::unique_ptr<TEnvstavrel> environment;
    std::unique_ptr<TCstavrel> db;
    qint64 programPid = 0;

private:
    bool pqRun(const QByteArray &sql)
    {
        if (!PQsendQuery(pq, sql.constData()))
            return false;
        bool ok = true;
        while (PGresult *r = PQgetResult(pq)) {
            const ExecStatusType status = PQresultStatus(r);
            if (status == PGRES_TUPLES_OK) {
                size_t bytes = 0;
                for (int i = 0; i < PQntuples(r); ++i)
                    for (int c = 0; c < PQnfields(r); ++c)
                        bytes += std::strlen(PQgetvalue(r, i, c));
                benchmark::DoNotOptimize(bytes);
            }
            ok = ok && (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK);
            PQclear(r);
        }
        return ok;
    }

    odbc_floor *odbc = nullptr;
    PGconn *pq = nullptr;
};

// The endpoints by delay: 0 the cluster itself, otherwise the proxy with that many
// milliseconds each way.
class Endpoints {
public:
    Sides *At(int delayMs, const QString &database, const Who &who)
    {
        Endpoint &e = m_endpoints[delayMs];
        if (e.sides)
            return e.sides.get();
        QString host = bench::env("STAVREL_PGHOST");
        int port = bench::env("STAVREL_PGPORT").toInt();
        if (delayMs > 0) {
            e.proxy = std::make_unique<bench::DelayProxy>(host, port, std::chrono::milliseconds(delayMs));
            if (!e.proxy->start())
                return nullptr;
            host = QStringLiteral("127.0.0.1");
            port = e.proxy->port();
        }
        auto sides = std::make_unique<Sides>();
        if (!sides->Make(host, port, database, who))
            return nullptr;
        e.sides = std::move(sides);
        return e.sides.get();
    }
    // The exchanges the proxy of that delay has counted so far.
    long RoundTrips(int delayMs) const
    {
        const auto e = m_endpoints.find(delayMs);
        return e != m_endpoints.end() && e->second.proxy ? e->second.proxy->exchanges() : 0;
    }
    void Clear() { m_endpoints.clear(); }

private:
    struct Endpoint {
        std::unique_ptr<bench::DelayProxy> proxy;
        std::unique_ptr<Sides> sides;
    };
    std::map<int, Endpoint> m_endpoints;
};

// What one operation of the program sent and what it cost.
struct Figures {
    bench::Samples seconds[kSides];
    size_t statements = 0;        // sent by the program, however grouped
    size_t logged = 0;            // exchanges as the server logged them
    long roundTrips[kSides] = {}; // as the proxy counted them
    std::string load;
};
using FigureTable = std::map<std::pair<std::string, int>, Figures>;

// The statements of a request: its parts between semicolons outside quotes that hold more than
// blanks.
inline size_t StatementsIn(const QString &request)
{
    size_t statements = 0;
    bool quoted = false, text = false;
    for (const QChar c : request) {
        if (c == u'\'')
            quoted = !quoted;
        if (c == u';' && !quoted) {
            statements += text;
            text = false;
        } else if (!c.isSpace()) {
            text = true;
        }
    }
    return statements + text;
}

// The program's requests as the server got them since the log's mark; counts them as sent (a
// cursor's fetches and close are the driver's work, not statements) and as exchanges.
inline QList<QByteArray> Logged(testdb::StatementLog &log, qint64 pid, Figures &f)
{
    QList<QByteArray> requests;
    f.statements = 0;
    const QList<testdb::LoggedStatement> entries = log.entries(pid);
    for (const testdb::LoggedStatement &e : entries) {
        if (!testdb::StatementLog::isCursorWork(e) || e.text.contains(QLatin1String("declare")))
            f.statements += StatementsIn(e.text);
        requests << e.text.toUtf8();
    }
    f.logged = size_t(entries.size());
    return requests;
}

// A measure on the loopback (9 runs) and through the proxy (7 runs).
inline void Register(const char *name, void (*run)(benchmark::State &), int delayMs)
{
    benchmark::RegisterBenchmark(name, run)->Arg(0)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(name, run)->Arg(delayMs)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// Runs a side, timed; the proxy's exchanges of it are kept.
template <typename Run>
bool Timed(const Endpoints &endpoints, Figures &f, Side side, int delayMs, Run run)
{
    const long before = endpoints.RoundTrips(delayMs);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = run();
    f.seconds[side].add(bench::since(start));
    f.roundTrips[side] = endpoints.RoundTrips(delayMs) - before;
    return ok;
}

inline void PrintFigures(const FigureTable &figures)
{
    const char *program = sideNames[Program];
    for (const auto &[key, f] : figures) {
        const auto &[operation, delayMs] = key;
        if (delayMs > 0)
            std::printf("\n%s through the proxy, %d ms each way (%s)\n", operation.c_str(), delayMs, f.load.c_str());
        else
            std::printf("\n%s on the loopback (%s)\n", operation.c_str(), f.load.c_str());
        std::printf("  statements %s sent: %zu; exchanges in the server's log: %zu", program, f.statements, f.logged);
        if (delayMs > 0)
            std::printf("; counted by the proxy: %s %ld, ODBC replay %ld, libpq replay %ld", program,
                        f.roundTrips[Program], f.roundTrips[Odbc], f.roundTrips[Libpq]);
        std::printf("\n  %-13s  %-20s  %s\n", "side", "min / median", "the program's ratio (min, median)");
        for (int side = 0; side < kSides; ++side)
            std::printf("  %-13s  %-20s  %s\n", sideNames[side], bench::msText(f.seconds[side]).c_str(),
                        side == Program ? "" : bench::ratioText(f.seconds[Program], f.seconds[side]).c_str());
    }
    std::printf("\n(runs: %zu a side; ratio: %s's time over the replay's, at the min and at the median; resident "
                "memory at the end: %.0f MB)\n",
                figures.empty() ? size_t(0) : figures.begin()->second.seconds[Program].count(), program,
                bench::residentBytes() / 1048576.0);
}

// One operation measured run by run, the three sides taking turns: `prepare` readies a run of
// the program (not timed), `program` runs it (timed; the server's log is marked before it), a
// replay sends the requests the program sent in its latest run. A first run of the program, not
// counted, gives the replays their requests whoever goes first. STAVREL_BENCH_SHOW_REQUESTS=1
// prints the requests of the last run. `reset`, when given, readies the database before every
// run of every side (not timed): what the latest run stored is gone again.
template <typename Prepare, typename Run>
void Measure(benchmark::State &state, const Endpoints &endpoints, Sides &s, testdb::StatementLog &log, Figures &f,
             const char *operation, Prepare prepare, Run program, const std::function<bool()> &reset = {})
{
    const int delayMs = int(state.range(0));
    QList<QByteArray> requests;
    const auto run = [&] {
        if ((reset && !reset()) || !prepare() || !log.mark())
            return false;
        const bool ok = Timed(endpoints, f, Program, delayMs, program);
        requests = Logged(log, s.programPid, f);
        return ok;
    };
    if (!run()) {
        state.SkipWithError("the first run failed");
        return;
    }
    f.seconds[Program] = {};
    int turn = 0;
    for (auto _ : state) {
        for (int k = 0; k < kSides; ++k) {
            const Side side = Side((turn + k) % kSides);
            const bool ok = side == Program
                ? run()
                : (!reset || reset()) && Timed(endpoints, f, side, delayMs, [&] { return s.Replay(side, requests); });
            if (!ok) {
                state.SkipWithError(sideNames[side]);
                return;
            }
        }
        ++turn;
        state.SetIterationTime(f.seconds[Program].median());
    }
    f.load = bench::machineLoad();
    if (qEnvironmentVariableIsSet("STAVREL_BENCH_SHOW_REQUESTS"))
        for (const QByteArray &request : std::as_const(requests))
            std::printf("%s %d ms: %s\n", operation, delayMs, request.constData());
}

// Runs the benchmarks registered with every statement of the scratch database logged (read
// through `owner`, kept in `log` for the measures) and prints their figures; false when the log
// could not be set.
inline bool RunLogged(DbConnection &owner, const QString &database, std::unique_ptr<testdb::StatementLog> &log,
                      const FigureTable &figures)
{
    if (!owner.open(bench::ownerString(database)))
        return false;
    log = std::make_unique<testdb::StatementLog>(owner, database);
    if (!log->logEverything()) {
        std::fprintf(stderr, "the server's log: %s\n", qPrintable(log->error()));
        return false;
    }
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintFigures(figures);
    return true;
}

} // namespace cardbench
