// The worker card's load and save of one large card (10 academic years x 2 places of work x 5
// workload entries with 2 textbooks each, 10 courses, attestations and awards) against the very
// statements the card sent, as the server's log (log_statement = all on the scratch database)
// shows them, replayed one exchange each by a plain ODBC program (bench/odbc_floor.c: the same
// driver manager, driver, data source and attribute list, row-wise binding) and over libpq. Every
// save writes: each run sets other hours for every workload entry and another rate for every place
// of work than the run before and the fixture.
//
// Twice: on the loopback, and through a TCP proxy of the benchmark's own that holds every piece of
// data 5 ms each way (STAVREL_BENCH_DELAY_MS), as between a district office and the region's
// server. Every side connects through the same endpoint; the three take turns going first, run by
// run. Printed per operation: the statements the card sent, the exchanges they took as the server
// logged them and as the proxy counted them (for the replays too), min and median of each side,
// the card's ratios to both replays, and the machine's load.
// Run: bench_workercard (uses .local/env of the checkout, like the tests); scripts/bench.sh
// bench_workercard builds and runs it on a fresh clone.

#include "AdoConnectionString.h"
#include "BenchProxy.h"
#include "BenchSupport.h"
#include "DataSet.h"
#include "IniFile.h"
#include "OdbcQuirks.h"
#include "StatementLog.h"
#include "Ucedttch.h"
#include "Ucstavrel.h"
#include "Uenvstavrel.h"
#include "odbc_floor.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace {

using bench::env;
QString scratchDatabase;

// Who the card and both replays connect as: the owner, or with STAVREL_BENCH_AS=district an
// ordinary login with a right to the fixture's district, so that the row rules and the guards
// of the tables take part in every statement.
struct Who {
    QString login, password;
};
Who who;
bool asDistrict() { return qEnvironmentVariable("STAVREL_BENCH_AS") == QLatin1String("district"); }

const char *kCard = R"(
insert into regions (id, region, idregionrf) values (901, 'Район', 13);
insert into kindsedinsts (id, kindedinst) values (901, 'Школы');
insert into typesedinsts (id, typeedinst, groupname, addname) values (901, 'СОШ', 'Класс', 'Литера');
insert into edinstitutes (id, nameedinst, regionid, cityvillage, kindid, typeid) values
  (9001, 'Школа 1', 901, 'Город', 901, 901), (9002, 'Школа 2', 901, 'Город', 901, 901);
insert into educations (id, education) values (901, 'высшее');
insert into predmets (id, predmet) select 900 + g, 'Предмет ' || g from generate_series(1, 5) g;
insert into books (id, namebook, predmetid) values (901, 'Книга 1', 901), (902, 'Книга 2', 902);
insert into dolzhnosts (id, dolzhnost) values (901, 'учитель');
insert into qualcategories (id, qualcategory) values (901, 'первая');
insert into spacecurses (id, spacecurse) values (901, 'Институт');
insert into awards (id, award) values (901, 'Грамота');
insert into teachers (id, surname, name, fname, sex, dtb, educationid) values
  (900, 'Петрова', 'Анна', 'Ивановна', 'жен.', '1980-03-02', 901);
insert into tacyear (id, idteacher, acyear, acyb, acye, exped, retstazh, retage)
  select 1000 + y, 900, (2010 + y) || '-' || (2011 + y), 2010 + y, 2011 + y, y, false, false from generate_series(1, 10) y;
insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid, exedinst, exdolzhn, stavka)
  select 2000 + y * 10 + p, 1000 + y, 9000 + p, 901, 901, y, y, 1 from generate_series(1, 10) y, generate_series(1, 2) p;
insert into nagruzka (id, workspaceid, predmetid, namegroup, addinf, booksinf, hours)
  select 3000 + (y * 10 + p) * 10 + s, 2000 + y * 10 + p, 900 + s, s || 'а', '', 'Книга', 18
    from generate_series(1, 10) y, generate_series(1, 2) p, generate_series(1, 5) s;
insert into confngrbks (id, ngrid, bookid) select 5000 + n.id * 2 + b - 901, n.id, b from nagruzka n, generate_series(901, 902) b;
insert into teachercurses (id, teacherid, spacecurseid, nmproblem, dtbc, dtec)
  select 6000 + g, 900, 901, 'Тема ' || g, date '2010-01-01' + g * 30, date '2010-01-05' + g * 30 from generate_series(1, 10) g;
insert into teacherattestations (id, teacherid, categid, dtatt)
  select 7000 + g, 900, 901, date '2010-06-01' + g * 365 from generate_series(1, 10) g;
insert into teacherawards (id, teacherid, awardid, yearaw) select 8000 + g, 900, 901, 2010 + g from generate_series(1, 10) g;
)";

const QString kWorker = QStringLiteral("900");

// The owner's connection that reads the server's log.
std::unique_ptr<DbConnection> owner;
std::unique_ptr<testdb::StatementLog> serverLog;

enum Side { Card, Odbc, Libpq, kSides };
const char *const kSideNames[kSides] = {"the card", "ODBC replay", "libpq replay"};

// The card and both replays on one endpoint: the cluster itself or the proxy in front of it.
class Sides {
public:
    ~Sides()
    {
        card.reset();
        db.reset();
        environment.reset();
        odbc_floor_close(odbc);
        if (pq)
            PQfinish(pq);
    }

    bool Make(const QString &host, int port)
    {
        environment = std::make_unique<TEnvstavrel>(false);
        IniFile settings(environment->SettingsFile());
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kServerKey, host);
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kPortKey, QString::number(port));
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kDatabaseKey, scratchDatabase);
        db = std::make_unique<TCstavrel>(QString(), QString(), QString(), environment.get());
        if (!db->Connect(who.login, who.password, false))
            return false;
        cardPid = testdb::StatementLog::backendPid(*db->Connection());
        card = std::make_unique<Tedttch>(db.get());

        // The plain ODBC program: the programs' attribute list and session, nothing else.
        QString problem;
        const QByteArray attributes =
            OdbcQuirks::odbcAttributeList(adoConnectionString(scratchDatabase, host, QString::number(port),
                                                              who.login, who.password),
                                          &problem)
                .toUtf8();
        char error[1024] = "";
        odbc = odbc_floor_connect(attributes.constData(), error, sizeof error);
        if (!odbc || odbc_floor_run(odbc, OdbcQuirks::sessionSetupStatement().toUtf8().constData(), 0) < 0) {
            std::fprintf(stderr, "ODBC: %s%s\n", error, odbc ? odbc_floor_error(odbc) : "");
            return false;
        }

        const QByteArray h = host.toUtf8(), p = QByteArray::number(port), user = who.login.toUtf8(),
                         password = who.password.toUtf8(), name = scratchDatabase.toUtf8();
        const char *keys[] = {"host", "port", "user", "password", "dbname", "sslmode", nullptr};
        const char *values[] = {h.constData(), p.constData(), user.constData(), password.constData(), name.constData(),
                                "require", nullptr};
        pq = PQconnectdbParams(keys, values, 0);
        if (PQstatus(pq) != CONNECTION_OK || !pqRun(OdbcQuirks::sessionSetupStatement().toUtf8())) {
            std::fprintf(stderr, "libpq: %s", PQerrorMessage(pq));
            return false;
        }
        return true;
    }

    // The statements one by one, every value of their rows read as text; false when one failed.
    bool Replay(Side side, const QList<QByteArray> &statements)
    {
        for (const QByteArray &sql : statements) {
            if (side == Odbc ? odbc_floor_run(odbc, sql.constData(), 0) < 0 : !pqRun(sql)) {
                std::fprintf(stderr, "%s: %s\n%s\n", kSideNames[side],
                             side == Odbc ? odbc_floor_error(odbc) : PQerrorMessage(pq), sql.constData());
                return false;
            }
        }
        return true;
    }

    // Every workload entry's hours and every place's rate changed: other values every run, none
    // of them the fixture's.
    void Edit(int turn)
    {
        const pugi::xml_node worker = card->WorkerNode();
        for (pugi::xml_node year : worker.children("acyear"))
            for (pugi::xml_node place : year.children("ws")) {
                card->SetStavka(place, turn % 2 ? QStringLiteral("0,5") : QStringLiteral("0,75"));
                for (pugi::xml_node load : place.children("ng"))
                    card->SetHours(load, QString::number(19 + turn % 2));
            }
    }

    std::unique_ptr<TEnvstavrel> environment;
    std::unique_ptr<TCstavrel> db;
    std::unique_ptr<Tedttch> card;
    qint64 cardPid = 0;

private:
    bool pqRun(const QByteArray &sql)
    {
        PGresult *r = PQexec(pq, sql.constData());
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_TUPLES_OK) {
            size_t bytes = 0;
            for (int i = 0; i < PQntuples(r); ++i)
                for (int c = 0; c < PQnfields(r); ++c)
                    bytes += std::strlen(PQgetvalue(r, i, c));
            benchmark::DoNotOptimize(bytes);
        }
        PQclear(r);
        return status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
    }

    odbc_floor *odbc = nullptr;
    PGconn *pq = nullptr;
};

// The endpoints: 0 the cluster itself, otherwise the proxy with that many milliseconds each way.
struct Endpoint {
    std::unique_ptr<bench::DelayProxy> proxy;
    std::unique_ptr<Sides> sides;
};
std::map<int, Endpoint> endpoints;

Sides *SidesAt(int delayMs)
{
    Endpoint &e = endpoints[delayMs];
    if (e.sides)
        return e.sides.get();
    QString host = env("STAVREL_PGHOST");
    int port = env("STAVREL_PGPORT").toInt();
    if (delayMs > 0) {
        e.proxy = std::make_unique<bench::DelayProxy>(host, port, std::chrono::milliseconds(delayMs));
        if (!e.proxy->start())
            return nullptr;
        host = QStringLiteral("127.0.0.1");
        port = e.proxy->port();
    }
    auto sides = std::make_unique<Sides>();
    if (!sides->Make(host, port))
        return nullptr;
    e.sides = std::move(sides);
    return e.sides.get();
}

long RoundTrips(int delayMs)
{
    const Endpoint &e = endpoints[delayMs];
    return e.proxy ? e.proxy->exchanges() : 0;
}

// What one operation of the card sent and what it cost.
struct Figures {
    bench::Samples seconds[kSides];
    size_t statements = 0;     // sent by the card
    size_t logged = 0;         // exchanges as the server logged them
    long roundTrips[kSides] = {}; // as the proxy counted them
    std::string load;
};
std::map<std::pair<std::string, int>, Figures> figures;

// The card's statements as the server got them since the mark; counts them as sent (a cursor's
// fetches and close are the driver's work, not statements) and as exchanges.
QList<QByteArray> Logged(Sides &s, Figures &f)
{
    QList<QByteArray> statements;
    size_t cursorWork = 0;
    const QList<testdb::LoggedStatement> entries = serverLog->entries(s.cardPid);
    for (const testdb::LoggedStatement &e : entries) {
        if (testdb::StatementLog::isCursorWork(e) && !e.text.contains(QLatin1String("declare")))
            ++cursorWork;
        statements << e.text.toUtf8();
    }
    f.logged = size_t(entries.size());
    f.statements = f.logged - cursorWork;
    return statements;
}

// Runs a side, timed; the proxy's exchanges of it are kept.
template <typename Run>
bool Timed(Figures &f, Side side, int delayMs, Run run)
{
    const long before = RoundTrips(delayMs);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = run();
    f.seconds[side].add(bench::since(start));
    f.roundTrips[side] = RoundTrips(delayMs) - before;
    return ok;
}

void BM_Load(benchmark::State &state)
{
    const int delayMs = int(state.range(0));
    Sides *s = SidesAt(delayMs);
    if (!s) {
        state.SkipWithError("could not connect");
        return;
    }
    Figures &f = figures[{"load", delayMs}];
    // The statements of a load before the first run: the replays need them whoever goes first.
    if (!serverLog->mark() || !s->card->LoadCard(kWorker, nullptr)) {
        state.SkipWithError("load failed");
        return;
    }
    QList<QByteArray> statements = Logged(*s, f);
    int turn = 0;
    for (auto _ : state) {
        for (int k = 0; k < kSides; ++k) {
            const Side side = Side((turn + k) % kSides);
            bool ok;
            if (side == Card) {
                serverLog->mark();
                ok = Timed(f, Card, delayMs, [&] { return s->card->LoadCard(kWorker, nullptr); });
                statements = Logged(*s, f);
            } else {
                ok = Timed(f, side, delayMs, [&] { return s->Replay(side, statements); });
            }
            if (!ok) {
                state.SkipWithError(kSideNames[side]);
                return;
            }
        }
        ++turn;
        state.SetIterationTime(f.seconds[Card].median());
    }
    f.load = bench::machineLoad();
}

void BM_Save(benchmark::State &state)
{
    const int delayMs = int(state.range(0));
    Sides *s = SidesAt(delayMs);
    if (!s) {
        state.SkipWithError("could not connect");
        return;
    }
    Figures &f = figures[{"save", delayMs}];
    // One save before the runs gives the replays statements that write; each replay then sends the
    // card's latest save, which writes the values the card loaded again.
    static int turn = 0;
    const auto loadAndEdit = [&] {
        if (!s->card->LoadCard(kWorker, nullptr))
            return false;
        s->Edit(turn++);
        return true;
    };
    if (!loadAndEdit() || !serverLog->mark() || !s->card->SaveCard()) {
        state.SkipWithError("first save failed");
        return;
    }
    QList<QByteArray> statements = Logged(*s, f);
    int run = 0;
    for (auto _ : state) {
        if (!loadAndEdit()) {
            state.SkipWithError("load failed");
            return;
        }
        for (int k = 0; k < kSides; ++k) {
            const Side side = Side((run + k) % kSides);
            bool ok;
            if (side == Card) {
                serverLog->mark();
                ok = Timed(f, Card, delayMs, [&] { return s->card->SaveCard(); });
                statements = Logged(*s, f);
                ok = ok && !s->card->IsModified();
            } else {
                ok = Timed(f, side, delayMs, [&] { return s->Replay(side, statements); });
            }
            if (!ok) {
                state.SkipWithError(kSideNames[side]);
                return;
            }
        }
        ++run;
        state.SetIterationTime(f.seconds[Card].median());
    }
    f.load = bench::machineLoad();
}

int DelayMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("STAVREL_BENCH_DELAY_MS", &ok);
    return ok && ms > 0 ? ms : 5;
}

void PrintFigures()
{
    for (const auto &[key, f] : figures) {
        const auto &[operation, delayMs] = key;
        if (delayMs > 0)
            std::printf("\n%s through the proxy, %d ms each way (%s)\n", operation.c_str(), delayMs, f.load.c_str());
        else
            std::printf("\n%s on the loopback (%s)\n", operation.c_str(), f.load.c_str());
        std::printf("  statements the card sent: %zu; exchanges in the server's log: %zu", f.statements, f.logged);
        if (delayMs > 0)
            std::printf("; counted by the proxy: the card %ld, ODBC replay %ld, libpq replay %ld", f.roundTrips[Card],
                        f.roundTrips[Odbc], f.roundTrips[Libpq]);
        std::printf("\n  %-13s  %-20s  %s\n", "side", "min / median", "the card's ratio (min, median)");
        for (int side = 0; side < kSides; ++side)
            std::printf("  %-13s  %-20s  %s\n", kSideNames[side], bench::msText(f.seconds[side]).c_str(),
                        side == Card ? "" : bench::ratioText(f.seconds[Card], f.seconds[side]).c_str());
    }
    std::printf("\n(runs: %zu a side; ratio: the card's time over the replay's, at the min and at the median)\n",
                figures.empty() ? size_t(0) : figures.begin()->second.seconds[Card].count());
}

} // namespace

int main(int argc, char **argv)
{
    testdb::readLocalEnvFile();
    bench::OwnFolders folders;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int delayMs = DelayMs();
    benchmark::RegisterBenchmark("BM_Load", BM_Load)->Arg(0)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Load", BM_Load)->Arg(delayMs)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Save", BM_Save)->Arg(0)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Save", BM_Save)->Arg(delayMs)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

    scratchDatabase = QStringLiteral("bench_workercard_%1").arg(QCoreApplication::applicationPid());
    const QString templateDb = qEnvironmentVariable("STAVREL_TEMPLATE_DB", QStringLiteral("stavrel_template"));
    int status = 1;
    owner = std::make_unique<DbConnection>();
    who = {env("STAVREL_PGADMIN"), env("STAVREL_PGADMIN_PASSWORD")};
    bool ready = bench::runAsOwner(QStringLiteral("postgres"),
                                   QStringLiteral("create database %1 template %2").arg(scratchDatabase, templateDb))
        && bench::runAsOwner(scratchDatabase, QString::fromUtf8(kCard));
    if (ready && asDistrict()) {
        who = {scratchDatabase + QStringLiteral("_district"),
               QString::fromLatin1(QByteArray::number(QRandomGenerator::system()->generate64(), 36))};
        ready = bench::runAsOwner(QStringLiteral("postgres"), QStringLiteral("create role %1 login password '%2'")
                                                                  .arg(who.login, who.password))
            && bench::runAsOwner(scratchDatabase,
                                 QStringLiteral("insert into loginrights (login, regionid) values ('%1', 901)").arg(who.login));
        std::printf("the card and the replays connect as %s, a login of the fixture's district\n", qPrintable(who.login));
    }
    if (ready && owner->open(bench::ownerString(scratchDatabase))) {
        serverLog = std::make_unique<testdb::StatementLog>(*owner, scratchDatabase);
        if (serverLog->logEverything()) {
            bench::RatioReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            PrintFigures();
            status = 0;
        } else {
            std::fprintf(stderr, "the server's log: %s\n", qPrintable(serverLog->error()));
        }
    }
    endpoints.clear();
    serverLog.reset();
    owner.reset();
    bench::dropScratchDatabase(scratchDatabase);
    if (asDistrict())
        bench::runAsOwner(QStringLiteral("postgres"), QStringLiteral("drop role if exists %1").arg(who.login));
    return status;
}
