// The worker card's load and save of one large card (10 academic years x 2 places of work x 5
// workload entries with 2 textbooks each, 10 courses, attestations and awards) against the
// very statements they send, run bare through the database object: the list selects through
// LoadDistinctValues, the reads through OpenQuery (every field read as text), the updates
// through ExecCommand. The statements are taken from the card's own run through its record
// tables, so both sides send the same texts. The save changes the hours of every workload
// entry and the rate of every place of work (alternating values, so every update writes).
// The two sides take turns going first, run by run, on one connection; min and median of each
// are printed.
// Run: bench_workercard (uses .local/env of the checkout, like the tests).

#include "BenchSupport.h"
#include "DataSet.h"
#include "IniFile.h"
#include "Ucedttch.h"
#include "Ucstavrel.h"
#include "Uenvstavrel.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

namespace {

using bench::env;
QString scratchDatabase;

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

// One statement as the card sent it.
struct Step {
    enum Kind { List, Read, Exec } kind;
    QString sql;
};

// The real record tables, writing down each statement they send.
class Capturing : public TCardRecords {
public:
    explicit Capturing(TCstavrel *db) : tables(db) {}
    std::vector<Step> steps;

    TRCmd Read(TCardKind k, const QString &id, bool e) override
    {
        const TRCmd r = tables.Read(k, id, e);
        if (!r.sql.isEmpty()) {
            steps.push_back({Step::Read, r.sql});
            reads[{int(k), id}] = r.sql;
        }
        return r;
    }
    QString CurrentId(TCardKind k) override { return tables.CurrentId(k); }
    QString Current(TCardKind k, int c) override { return tables.Current(k, c); }
    void Set(TCardKind k, int c, const QString &v) override { tables.Set(k, c, v); }
    void SetRecordId(TCardKind k, const QString &id) override { tables.SetRecordId(k, id); }
    TRCmd Update(TCardKind k) override
    {
        const TRCmd r = tables.Update(k);
        // An update that wrote reads its row back.
        if (!r.sql.isEmpty()) {
            steps.push_back({Step::Exec, r.sql});
            steps.push_back({Step::Read, reads[{int(k), r.value}]});
        }
        return r;
    }
    // Not used by this card's load and save.
    TRCmd Insert(TCardKind k) override { return tables.Insert(k); }
    TRCmd Save(TCardKind k) override { return tables.Save(k); }
    TRCmd Identify(TCardKind k) override { return tables.Identify(k); }
    TRCmd Delete(TCardKind k, const QString &id) override { return tables.Delete(k, id); }
    QStringList ListIds(const QString &sql) override
    {
        steps.push_back({Step::List, sql});
        return tables.ListIds(sql);
    }
    bool FirstRow(const QString &sql, const QStringList &c, const QString &caption, QStringList &v) override
    {
        return tables.FirstRow(sql, c, caption, v);
    }
    // The save's transaction and its locking selects are the card's own cost: not replayed.
    bool AllRows(const QString &sql, const QStringList &c, const QString &caption, QList<QStringList> &r) override
    {
        return tables.AllRows(sql, c, caption, r);
    }
    bool Begin(const QString &caption) override { return tables.Begin(caption); }
    bool Commit(const QString &caption) override { return tables.Commit(caption); }
    void Rollback() override { tables.Rollback(); }
    bool Lost() const override { return tables.Lost(); }
    QString SettingsFile() const override { return tables.SettingsFile(); }
    QString TmpFolder() const override { return tables.TmpFolder(); }

private:
    TCardTables tables;
    std::map<std::pair<int, QString>, QString> reads;
};

struct Setup {
    std::unique_ptr<TEnvstavrel> environment;
    std::unique_ptr<TCstavrel> db;
    std::unique_ptr<Tedttch> card;
    Capturing *capture = nullptr;

    bool Make()
    {
        environment = std::make_unique<TEnvstavrel>(false);
        IniFile settings(environment->SettingsFile());
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kServerKey, env("STAVREL_PGHOST"));
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kPortKey, env("STAVREL_PGPORT"));
        settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kDatabaseKey, scratchDatabase);
        db = std::make_unique<TCstavrel>(QString(), QString(), QString(), environment.get());
        if (!db->Connect(env("STAVREL_PGADMIN"), env("STAVREL_PGADMIN_PASSWORD"), false))
            return false;
        auto records = std::make_unique<Capturing>(db.get());
        capture = records.get();
        card = std::make_unique<Tedttch>(std::move(records));
        return true;
    }

    // The statements bare: false when one failed.
    bool Replay(const std::vector<Step> &steps)
    {
        DataSet q;
        q.setConnection(db->Connection());
        for (const Step &s : steps) {
            switch (s.kind) {
            case Step::List: {
                QStringList ids;
                db->LoadDistinctValues(s.sql, QStringLiteral("id"), ids, 0);
                break;
            }
            case Step::Read:
                if (!db->OpenQuery(&q, s.sql, QStringLiteral("read")))
                    return false;
                for (int c = 0; c < q.fieldCount(); ++c)
                    (void)q.fieldText(c);
                q.close();
                break;
            case Step::Exec:
                if (!db->ExecCommand(s.sql, QStringLiteral("exec")))
                    return false;
                break;
            }
        }
        return true;
    }

    // Every workload entry's hours and every place's rate changed.
    void Edit(int turn)
    {
        const pugi::xml_node worker = card->WorkerNode();
        for (pugi::xml_node year : worker.children("acyear"))
            for (pugi::xml_node place : year.children("ws")) {
                card->SetStavka(place, turn % 2 ? QStringLiteral("0,5") : QStringLiteral("1"));
                for (pugi::xml_node load : place.children("ng"))
                    card->SetHours(load, QString::number(18 + turn % 2));
            }
    }
};

std::unique_ptr<Setup> setup;

struct Figures {
    bench::Samples card, bare;
    size_t statements = 0;
};
std::map<std::string, Figures> figures;

// Runs a side and adds its time to its samples; false when a statement failed.
template <typename Side>
bool timed(bench::Samples &into, Side side)
{
    const auto start = std::chrono::steady_clock::now();
    const bool ok = side();
    into.add(bench::since(start));
    return ok;
}

void BM_LoadAgainstBare(benchmark::State &state)
{
    Figures &f = figures["load"];
    int runs = 0;
    std::vector<Step> last;
    for (auto _ : state) {
        setup->capture->steps.clear();
        const auto card = [&] { return setup->card->LoadCard(QStringLiteral("900"), nullptr); };
        // The bare side needs the card's statements: the card goes first every other run, else
        // the statements of its previous load (the same texts) go first.
        bool ok;
        if (runs % 2 == 0 || last.empty()) {
            ok = timed(f.card, card);
            last = setup->capture->steps;
            ok = ok && timed(f.bare, [&] { return setup->Replay(last); });
        } else {
            ok = timed(f.bare, [&] { return setup->Replay(last); }) && timed(f.card, card);
        }
        if (!ok) {
            state.SkipWithError("a statement failed");
            return;
        }
        f.statements = last.size();
        ++runs;
        state.SetIterationTime(f.card.median());
    }
}
BENCHMARK(BM_LoadAgainstBare)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SaveAgainstBare(benchmark::State &state)
{
    Figures &f = figures["save"];
    int runs = 0;
    std::vector<Step> previous;
    for (auto _ : state) {
        if (!setup->card->LoadCard(QStringLiteral("900"), nullptr)) {
            state.SkipWithError("load failed");
            return;
        }
        setup->Edit(runs);
        setup->capture->steps.clear();
        const auto card = [&] { return setup->card->SaveCard(); };
        // The card writes the other of two values every run. Every other run its bare side goes
        // first, sending the statements of the save before (their texts write the values the
        // card has just loaded); otherwise it follows, sending this save's own.
        bool ok;
        if (runs % 2 == 0 || previous.empty()) {
            ok = timed(f.card, card);
            const std::vector<Step> steps = setup->capture->steps;
            ok = ok && timed(f.bare, [&] { return setup->Replay(steps); });
        } else {
            ok = timed(f.bare, [&] { return setup->Replay(previous); }) && timed(f.card, card);
        }
        if (!ok) {
            state.SkipWithError("a statement failed");
            return;
        }
        previous = setup->capture->steps;
        f.statements = previous.size();
        ++runs;
        state.SetIterationTime(f.card.median());
    }
}
BENCHMARK(BM_SaveAgainstBare)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    testdb::readLocalEnvFile();
    bench::OwnFolders folders;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    scratchDatabase = QStringLiteral("bench_workercard_%1").arg(QCoreApplication::applicationPid());
    const QString templateDb = qEnvironmentVariable("STAVREL_TEMPLATE_DB", QStringLiteral("stavrel_template"));
    if (!bench::runAsOwner(QStringLiteral("postgres"),
                           QStringLiteral("create database %1 template %2").arg(scratchDatabase, templateDb))
        || !bench::runAsOwner(scratchDatabase, QString::fromUtf8(kCard))) {
        bench::dropScratchDatabase(scratchDatabase);
        return 1;
    }
    setup = std::make_unique<Setup>();
    if (setup->Make()) {
        bench::RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        std::printf("\n      statements   card min / median      bare min / median      ratio min, median   (%s)\n",
                    bench::machineLoad().c_str());
        for (const auto &[name, f] : figures)
            std::printf("%-5s %10zu   %-20s   %-20s   %s\n", name.c_str(), f.statements, bench::msText(f.card).c_str(),
                        bench::msText(f.bare).c_str(), bench::ratioText(f.card, f.bare).c_str());
    }
    setup.reset();
    bench::dropScratchDatabase(scratchDatabase);
    return 0;
}
