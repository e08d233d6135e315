// What a login's recognitions cost it. Logins with the right to district 1 of a generated region,
// seeing the same rows: one with no recognised person, and for each of three layouts of the
// persons recognised (all of other districts, the rows "GetIdTeacher" leaves in
// identifiedteachers) one login with 1,000 and one with 10,000: the persons with the lowest ids;
// every n-th person of the region; equal shares, every n-th person of each, in every other
// district of the home region. Measured for each, on sessions of the program's own: the workers
// list (the list frame's statement, read through the driver's cursor as the frame reads it); the
// worker card's load of the district's worker with the most places of work (every page of it, by
// the program's card model); and the personnel window's courses, attestations and awards pages at
// their widest (the window's own statements, read as its frames read them). A layout's three
// logins (none, 1,000, 10,000) take turns, each round in another order (the card ten times a
// round), so that a host whose speed drifts slows them alike; the layouts follow one another.
// Printed for each layout, count and page: min and median, and the median of its times over the
// login's without recognitions of the same layout, round for round; the process's resident memory
// after; the machine's load.
// The region: 100,000 workers at 1,000 schools, grown by 900,000 more at 9,000 schools outside
// district 1 with the home region given districts up to 51 (--grow=0 leaves that out), made in
// about fifteen minutes on a loaded machine (it prints how long), or the database named by
// STAVREL_BENCH_RECOGNITIONS_DB as it stands (made the same way: scripts/generate-workers.sh, the
// growth with district 1 left out).
// Run: scripts/bench.sh bench_recognitions [-- --grow=900000 --rounds=9 --layouts=lowest,nth,districts]

#include "BenchSupport.h"
#include "DialogsRecorder.h"
#include "IniFile.h"
#include "Ucedttch.h"
#include "Ucfrvvtch.h"
#include "Ucstavrel.h"
#include "Ucvworkers.h"
#include "Uenvstavrel.h"
#include "Ufrvtbl.h"
#include "Ufrvvtch.h"
#include "Uloginprompt.h"
#include "Uscramble.h"
#include "Ustavrel.h"

#include <QApplication>
#include <QRandomGenerator>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using bench::env;

struct Options {
    int grow = 900000;
    int rounds = 9;
    QStringList layouts = {QStringLiteral("lowest"), QStringLiteral("nth"), QStringLiteral("districts")};
};

bool ParseOptions(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        bool ok = false;
        const QString value = arg.section(u'=', 1);
        const int number = value.toInt(&ok);
        if (arg.startsWith(QStringLiteral("--grow=")) && ok && number >= 0)
            o.grow = number;
        else if (arg.startsWith(QStringLiteral("--rounds=")) && ok && number > 0)
            o.rounds = number;
        else if (arg.startsWith(QStringLiteral("--layouts=")) && !value.isEmpty())
            o.layouts = value.split(u',');
        else {
            std::fprintf(stderr, "usage: bench_recognitions [--grow=900000] [--rounds=9] [--layouts=lowest,nth,districts]\n");
            return false;
        }
    }
    for (const QString &l : o.layouts)
        if (l != u"lowest" && l != u"nth" && l != u"districts") {
            std::fprintf(stderr, "no layout %s\n", qPrintable(l));
            return false;
        }
    return true;
}

// The password the logins type; the server holds its scrambled form, which the programs send.
const QString kPassword = QStringLiteral("Br%1x").arg(QRandomGenerator::system()->generate());
const int kDistrict = 1;
// The home region's districts after the growth.
const int kDistricts = 51;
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
    const QString base = database + QStringLiteral("_base");
    if (!bench::makeGeneratedRegion(grow > 0 ? base : database, 100000, 1000))
        return false;
    if (grow > 0) {
        const bool grown = bench::growRegion(base, database, grow, std::max(1, grow / 100), kDistrict, kDistricts);
        bench::dropScratchDatabase(base);
        if (!grown)
            return false;
    }
    std::fprintf(stderr, "made in %.0f s\n", bench::since(start));
    return true;
}

// The pages measured.
enum Page { List, Card, Courses, Attestations, Awards, kPages };
const char *const kPageNames[kPages] = {"workers list", "worker card", "courses page", "attestations page", "awards page"};

struct Login {
    QString layout; // empty: the login without recognitions
    int recognitions = 0;
    QString name;
    std::unique_ptr<TEnvstavrel> environment;
    std::unique_ptr<TCstavrel> db;
    std::unique_ptr<Tedttch> card;
    // Per layout measured (the login without recognitions is measured with each).
    std::vector<std::array<bench::Samples, kPages>> samples;
    double resident = 0;
};
std::vector<Login> logins;

// The recognitions of a layout's login, as the owner adds them: the persons outside the district
// (those whose keys hold no key of it), numbered by id over all of them ("lowest", "nth") or
// within each other district of the home region ("districts"), every n-th taken.
QString RecognitionRows(const Login &l)
{
    const QString outside = QStringLiteral(
        "select t.id, (select substr(k, 2)::integer from unnest(t.vis) k where k like 'r%' limit 1) as district"
        " from teachers t where not t.vis && array['r%1']").arg(kDistrict);
    if (l.layout == u"lowest")
        return QStringLiteral("insert into identifiedteachers (login, teacherid) select '%1', o.id from (%2) o"
                              " order by o.id limit %3;")
            .arg(l.name, outside)
            .arg(l.recognitions);
    if (l.layout == u"nth")
        return QStringLiteral("insert into identifiedteachers (login, teacherid) select '%1', o.id"
                              " from (select o.id, row_number() over (order by o.id) n, count(*) over () c from (%2) o) o"
                              " where o.n % greatest(1, o.c / %3) = 0 and o.n / greatest(1, o.c / %3) <= %3;")
            .arg(l.name, outside)
            .arg(l.recognitions);
    return QStringLiteral("insert into identifiedteachers (login, teacherid) select '%1', o.id"
                          " from (select o.id, row_number() over (partition by o.district order by o.id) n,"
                          " count(*) over (partition by o.district) c, s.share"
                          " from (%2) o, (select %3 / count(*) as share from regions where idregionrf = 13 and id <> %4) s"
                          " where o.district in (select id from regions where idregionrf = 13 and id <> %4)) o"
                          " where o.n % greatest(1, o.c / o.share) = 0 and o.n / greatest(1, o.c / o.share) <= o.share;")
        .arg(l.name, outside)
        .arg(l.recognitions)
        .arg(kDistrict);
}

// The login without recognitions, and 1,000 and 10,000 for each layout.
bool MakeLogins(const QStringList &layouts)
{
    const QString prefix = QStringLiteral("bench_rc_%1_").arg(QCoreApplication::applicationPid());
    logins.clear();
    logins.emplace_back();
    logins.back().name = prefix + QStringLiteral("none");
    for (const QString &layout : layouts)
        for (int count : {1000, 10000}) {
            logins.emplace_back();
            logins.back().layout = layout;
            logins.back().recognitions = count;
            logins.back().name = prefix + layout + u'_' + QString::number(count);
        }
    QString roles, rows;
    for (Login &l : logins) {
        l.samples.resize(size_t(layouts.size()));
        roles += QStringLiteral("create role %1 login password '%2';").arg(l.name, ScrambleText(kPassword, QString()));
        rows += QStringLiteral("insert into loginrights (login, regionid) values ('%1', %2);").arg(l.name).arg(kDistrict);
        if (l.recognitions > 0)
            rows += RecognitionRows(l);
    }
    if (!bench::runAsOwner(QStringLiteral("postgres"), roles) || !bench::runAsOwner(database, rows + QStringLiteral("analyze identifiedteachers")))
        return false;
    for (const Login &l : logins) {
        const QString n = bench::ownerValue(database, QStringLiteral("select count(*) from identifiedteachers where login = '%1'").arg(l.name));
        if (n != QString::number(l.recognitions)) {
            std::fprintf(stderr, "%s recognised %s persons, not %d\n", qPrintable(l.name), qPrintable(n), l.recognitions);
            return false;
        }
    }
    return true;
}

void DropLogins()
{
    for (const Login &l : logins) {
        if (!ownDatabase)
            bench::runAsOwner(database, QStringLiteral("delete from identifiedteachers where login = '%1';"
                                                       "delete from loginrights where login = '%1'")
                                            .arg(l.name));
        bench::runAsOwner(QStringLiteral("postgres"), QStringLiteral("drop role if exists %1").arg(l.name));
    }
}

// The settings file of the programs: the database, and the personnel window's pages at their
// widest (every academic year, the records of every listed worker).
void WriteSettings()
{
    IniFile settings(TEnvstavrel(false).SettingsFile());
    settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kServerKey, env("STAVREL_PGHOST"));
    settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kPortKey, env("STAVREL_PGPORT"));
    settings.writeString(TDatabaseSettings::kSection, TDatabaseSettings::kDatabaseKey, database);
    for (const char *key : {"fmain_cmbxfltwr_itemindex", "fmain_cmbxfltcrs_itemindex", "fmain_cmbxfltatt_itemindex",
                            "fmain_cmbxfltaw_itemindex"})
        settings.writeInteger(Tfmain::kPositions, QString::fromLatin1(key), 0);
    settings.writeString(Tfmain::kPositions, QStringLiteral("fmain_edtfwrya_text"), QStringLiteral("0-10000"));
}

// The program's objects connected as the login.
bool Connect(Login &l)
{
    l.environment = std::make_unique<TEnvstavrel>(true);
    l.db = std::make_unique<TCstavrel>(QString(), QString(), QString(), l.environment.get());
    if (!l.db->Connect(l.name, kPassword, false))
        return false;
    l.card = std::make_unique<Tedttch>(l.db.get());
    return true;
}

// The workers list's statement as the frame builds it, shown as the login.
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

// The personnel window's courses, attestations and awards statements, as its frames build them
// once it has shown its pages to the login.
struct AnsweringPrompt final : TLoginPrompt {
    QString login;
    bool Ask(bool, QString &l, QString &p) override
    {
        l = login;
        p = kPassword;
        return true;
    }
};
bool RecordStatements(const QString &login, std::array<QString, kPages> &statements)
{
    dialogs::Recorder boxes;
    AnsweringPrompt prompt;
    prompt.login = login;
    TLoginPrompt *before = InstallLoginPrompt(&prompt);
    bool ok = false;
    {
        auto form = std::make_unique<Tfmain>();
        if (form->IsConnected()) {
            statements[Courses] = form->frvcrs->BuildSelect(QString());
            statements[Attestations] = form->frvatt->BuildSelect(QString());
            statements[Awards] = form->frvaw->BuildSelect(QString());
            ok = !statements[Courses].isEmpty() && !statements[Attestations].isEmpty() && !statements[Awards].isEmpty();
        }
        if (!boxes.errors().isEmpty())
            std::fprintf(stderr, "the window said: %s\n", qPrintable(boxes.errors().join(u'\n')));
    }
    InstallLoginPrompt(before);
    return ok;
}

// The page read once as the login: seconds, -1 when it failed; `rows` its rows (the card: 1).
double Read(Login &l, Page page, const std::array<QString, kPages> &statements, const QString &worker, int *rows)
{
    if (page == Card) {
        const auto start = std::chrono::steady_clock::now();
        if (!l.card->LoadCard(worker, nullptr))
            return -1;
        *rows = 1;
        return bench::since(start);
    }
    DataSet ds;
    ds.setLargeResult(true); // as the frames read their lists
    const auto start = std::chrono::steady_clock::now();
    if (!ds.open(*l.db->Connection(), statements[page])) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(l.name), qPrintable(ds.lastError().text));
        return -1;
    }
    *rows = ds.rowCount();
    return bench::since(start);
}

void PrintLayout(size_t layout, const QString &name, const std::array<int, kPages> &rows, int rounds)
{
    std::printf("\nLayout \"%s\": a login of district 1 without recognitions, and with 1,000 and 10,000 (%d rounds; %s)\n",
                qPrintable(name), rounds, bench::machineLoad().c_str());
    const Login &none = logins[0];
    for (int p = 0; p < kPages; ++p) {
        std::printf("  %-18s %6d rows:", kPageNames[p], rows[size_t(p)]);
        for (const Login &l : logins) {
            if (!(l.layout.isEmpty() || l.layout == name))
                continue;
            const bench::Samples &s = l.samples[layout][size_t(p)];
            std::printf("  %5d: %7.1f / %7.1f ms", l.recognitions, s.min() * 1000, s.median() * 1000);
            if (l.recognitions > 0)
                std::printf(" (%.2f)", bench::pairedRatio(s, none.samples[layout][size_t(p)]));
        }
        std::printf("\n");
    }
}

bool Measure(const Options &o)
{
    WriteSettings();
    std::array<QString, kPages> statements;
    if (!RecordStatements(logins[0].name, statements)) {
        std::fprintf(stderr, "the personnel window did not show its pages\n");
        return false;
    }
    for (Login &l : logins)
        if (!Connect(l)) {
            std::fprintf(stderr, "%s could not connect\n", qPrintable(l.name));
            return false;
        }
    statements[List] = ListStatement(logins[0]);
    // The district's worker with the most places of work, as the owner finds him.
    const QString worker = bench::ownerValue(
        database, QStringLiteral("select y.idteacher from tacyear y join workspaces w on w.idtacyear = y.id"
                                 " join edinstitutes e on e.id = w.scoollid where e.regionid = %1"
                                 " group by y.idteacher order by count(*) desc, y.idteacher limit 1")
                      .arg(kDistrict));
    if (statements[List].isEmpty() || worker.isEmpty()) {
        std::fprintf(stderr, "no list statement or no worker\n");
        return false;
    }
    std::fprintf(stderr, "the card: worker %s\n", qPrintable(worker));
    for (qsizetype layout = 0; layout < o.layouts.size(); ++layout) {
        std::vector<Login *> group;
        for (Login &l : logins)
            if (l.layout.isEmpty() || l.layout == o.layouts[layout])
                group.push_back(&l);
        // Every login reads the same rows of every page, once before the rounds: a session's first
        // reading of a page reads what no later one does again.
        std::array<int, kPages> rows{};
        for (int p = 0; p < kPages; ++p)
            for (Login *l : group) {
                int n = -1;
                if (Read(*l, Page(p), statements, worker, &n) < 0 || (l != group[0] && n != rows[size_t(p)])) {
                    std::fprintf(stderr, "%s reads %d rows of the %s (the login without recognitions %d)\n", qPrintable(l->name), n,
                                 kPageNames[p], rows[size_t(p)]);
                    return false;
                }
                rows[size_t(p)] = n;
            }
        for (int round = 0; round < o.rounds; ++round)
            for (int p = 0; p < kPages; ++p)
                for (int c = 0; c < (p == Card ? kCards : 1); ++c)
                    for (size_t k = 0; k < group.size(); ++k) {
                        Login &l = *group[(k + size_t(round + c)) % group.size()];
                        int n = 0;
                        const double seconds = Read(l, Page(p), statements, worker, &n);
                        if (seconds < 0) {
                            std::fprintf(stderr, "%s: the %s failed\n", qPrintable(l.name), kPageNames[p]);
                            return false;
                        }
                        l.samples[size_t(layout)][size_t(p)].add(seconds);
                        l.resident = std::max(l.resident, bench::residentBytes());
                    }
        PrintLayout(size_t(layout), o.layouts[layout], rows, o.rounds);
        std::fflush(stdout);
    }
    std::printf("\nthe process's resident memory after the rounds: %.0f MB\n", bench::residentBytes() / 1e6);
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
    const bool ok = MakeLogins(o.layouts) && Measure(o);
    for (Login &l : logins) {
        l.card.reset();
        l.db.reset();
    }
    DropLogins();
    if (ownDatabase)
        bench::dropScratchDatabase(database);
    return ok ? 0 : 1;
}
