// The worker card's load and save of one large card (10 academic years x 2 places of work x 5
// workload entries with 2 textbooks each, 10 courses, attestations and awards), and its save as a
// new worker (all 361 records inserted), against the very requests the card sent, as the
// server's log shows them, replayed one exchange each by a plain ODBC program and over libpq
// (CardReplay.h). Every save writes: each run sets other hours for every workload entry and
// another rate for every place of work than the run before and the fixture.
//
// Twice: on the loopback, and through a TCP proxy of the benchmark's own that holds every piece of
// data 5 ms each way (STAVREL_BENCH_DELAY_MS), as between a district office and the region's
// server. Every side connects through the same endpoint; the three take turns going first, run by
// run. Printed per operation: the statements the card sent, the exchanges they took as the server
// logged them and as the proxy counted them (for the replays too), min and median of each side,
// the card's ratios to both replays, and the machine's load.
// Run: bench_workercard (uses .local/env of the checkout, like the tests); scripts/bench.sh
// bench_workercard builds and runs it on a fresh clone.

#include "CardReplay.h"
#include "DataSet.h"
#include "Ucedttch.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

using bench::env;
QString scratchDatabase;

// Who the card and both replays connect as: the owner, or with STAVREL_BENCH_AS=district an
// ordinary login with a right to the fixture's district, so that the row rules and the guards
// of the tables take part in every statement.
cardbench::Who who;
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
-- The sequences past the ids above, which the copy's records take theirs from.
select setval(t || '_id_seq', 100000) from unnest(array['teachers', 'tacyear', 'workspaces', 'nagruzka', 'confngrbks',
  'teachercurses', 'teacherattestations', 'teacherawards']) t;
)";

const QString kWorker = QStringLiteral("900");

// The owner's connection that reads the server's log.
std::unique_ptr<DbConnection> owner;
std::unique_ptr<testdb::StatementLog> serverLog;

using cardbench::sideNames;
constexpr cardbench::Side Card = cardbench::Program;

cardbench::Endpoints endpoints;
cardbench::FigureTable figures;
// The card of each endpoint.
std::map<int, std::unique_ptr<Tedttch>> cards;

struct Sides {
    cardbench::Sides *replays;
    Tedttch *card;
};

// The endpoint's connection, replays and card; null ones when it could not connect (the
// benchmark is then skipped).
Sides SidesAt(benchmark::State &state)
{
    const int delayMs = int(state.range(0));
    cardbench::Sides *s = endpoints.At(delayMs, scratchDatabase, who);
    if (!s) {
        state.SkipWithError("could not connect");
        return {nullptr, nullptr};
    }
    std::unique_ptr<Tedttch> &card = cards[delayMs];
    if (!card)
        card = std::make_unique<Tedttch>(s->db.get());
    return {s, card.get()};
}

// Every workload entry's hours and every place's rate changed: other values every run, none
// of them the fixture's.
void Edit(Tedttch &card, int turn)
{
    const pugi::xml_node worker = card.WorkerNode();
    for (pugi::xml_node year : worker.children("acyear"))
        for (pugi::xml_node place : year.children("ws")) {
            card.SetStavka(place, turn % 2 ? QStringLiteral("0,5") : QStringLiteral("0,75"));
            for (pugi::xml_node load : place.children("ng"))
                card.SetHours(load, QString::number(19 + turn % 2));
        }
}

void BM_Load(benchmark::State &state)
{
    const Sides s = SidesAt(state);
    if (!s.replays)
        return;
    cardbench::Measure(
        state, endpoints, *s.replays, *serverLog, figures[{"load", int(state.range(0))}], "load", [] { return true; },
        [&] { return s.card->LoadCard(kWorker, nullptr); });
}

// Each run loads the card and changes it; each replay sends the card's latest save, which
// writes the values the card loaded again.
void BM_Save(benchmark::State &state)
{
    const Sides s = SidesAt(state);
    if (!s.replays)
        return;
    static int turn = 0;
    cardbench::Measure(
        state, endpoints, *s.replays, *serverLog, figures[{"save", int(state.range(0))}], "save",
        [&] {
            if (!s.card->LoadCard(kWorker, nullptr))
                return false;
            Edit(*s.card, turn++);
            return true;
        },
        [&] { return s.card->SaveCard() && !s.card->IsModified(); });
}

// The card copied as a new worker and saved: every record of it inserted. Before every run of
// every side the copy stored by the run before is deleted, so that each side inserts the same.
void BM_SaveCopy(benchmark::State &state)
{
    const Sides s = SidesAt(state);
    if (!s.replays)
        return;
    cardbench::Measure(
        state, endpoints, *s.replays, *serverLog, figures[{"save as a new worker", int(state.range(0))}],
        "save as a new worker",
        [&] {
            if (!s.card->LoadCard(kWorker, nullptr))
                return false;
            s.card->CopyWorker(s.card->WorkerNode());
            return true;
        },
        [&] { return s.card->SaveCard() && !s.card->IsModified(); },
        [] { return bench::runAsOwner(scratchDatabase, QStringLiteral("delete from teachers where id <> 900")); });
}

} // namespace

int main(int argc, char **argv)
{
    testdb::readLocalEnvFile();
    bench::OwnFolders folders;
    QCoreApplication app(argc, argv);
    sideNames[Card] = "the card";
    benchmark::Initialize(&argc, argv);
    const int delayMs = bench::DelayMs(5);
    cardbench::Register("BM_Load", BM_Load, delayMs);
    cardbench::Register("BM_Save", BM_Save, delayMs);
    cardbench::Register("BM_SaveCopy", BM_SaveCopy, delayMs);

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
    if (ready && cardbench::RunLogged(*owner, scratchDatabase, serverLog, figures))
        status = 0;
    cards.clear();
    endpoints.Clear();
    serverLog.reset();
    owner.reset();
    bench::dropScratchDatabase(scratchDatabase);
    if (asDistrict())
        bench::runAsOwner(QStringLiteral("postgres"), QStringLiteral("drop role if exists %1").arg(who.login));
    return status;
}
