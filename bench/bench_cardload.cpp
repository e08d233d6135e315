// The worker card under load: N sessions at once (20, 50 and 100 by default), each a user of a
// district office with a program of its own (its own program folder, database object and
// connection through the data source, as the program's card has), over the ten districts of the
// home region, one ordinary login per district. Each session replays the card's work on persons
// shared by two districts (places of work at institutions of both): it reads the card of such a
// worker, changes his phone and the rate of his place of work at one of its own institutions
// (--places=N: of up to N of them, those of his latest years), saves with the card's own save and
// reads the card again. Meanwhile a privileged login keeps moving places of work of those persons
// to another institution of their two districts and back (`update workspaces set scoollid=…`)
// and, every tenth move, an institution holding them to a district of neither and back
// (`update edinstitutes set regionid=…`), each statement on its own.
//
// The sessions log in four at a time (a login is tried three times), then all start together.
// Printed for each N: load-and-save pairs per second, the time of a pair (read, change, save, read
// again: min, p50, p99, max) and of the save alone, the saves written and refused, the messages the
// card showed (through a recorder of the dialogs service, per session: no box is shown) by kind:
// deadlock, serialization failure, lock time-out, the card's refusals of a changed or vanished
// record ("Карточка не сохранена: …", "Запись не изменена: …"), other; the privileged login's
// statements and failures; the deadlocks the server found in the run's database (pg_stat_database:
// 0 when every lock is taken in one order); the resident memory of the process while the sessions
// ran (min, median, peak) and what the sessions took over the process before them.
//
// Each run is bounded: --seconds (default 60) or --pairs a session (default 100000), whichever
// comes first; a statement still waiting 30 s after the end is cancelled, one still there 30 s
// later ended. It writes into its own database (made from the tests' template with db/demo.sql and
// db/workers.sql: by default 5000 workers at 100 new schools, 10 a district; 20 persons per pair of
// neighbouring districts shared, 200 in all, each with a second place in every one of his three
// years) and logins of its own, both dropped at the end, and into a temporary folder of its own;
// it talks to the local cluster on the loopback only.
// Run: scripts/bench.sh bench_cardload [-- --sessions=20,50,100 --seconds=60 --pairs=100000
//      --move-ms=10 --workers=5000 --institutions=100 --shared=20 --places=1]
// (or build-bench/bin/bench_cardload with the same flags, using .local/env of the checkout).

#include "BenchSupport.h"
#include "DataSet.h"
#include "Dialogs.h"
#include "Ucedttch.h"
#include "Ucldb_ado.h"
#include "Ucstavrel.h"
#include "Uenvstavrel.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <semaphore>
#include <thread>
#include <vector>

namespace {

using bench::env;
using Clock = std::chrono::steady_clock;

// ---- what a run is made of ---------------------------------------------------------------------

struct Options {
    QList<int> sessions{20, 50, 100};
    int seconds = 60;
    long pairs = 100000; // a session at most
    int moveMs = 10;     // the privileged login's pause after each statement
    int workers = 5000;
    int institutions = 100;
    int shared = 20; // persons per pair of neighbouring districts
    int places = 1;  // places of work whose rate a save changes, at most
};

// How many places of work of the worker a save changes (Options::places).
int placesChanged = 1;

bool ParseOptions(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        const QString name = a.section(u'=', 0, 0);
        const QString value = a.section(u'=', 1);
        bool ok = !value.isEmpty();
        if (name == u"--sessions") {
            o.sessions.clear();
            for (const QString &n : value.split(u',')) {
                const int v = n.toInt(&ok);
                if (!ok || v < 1 || v > 150)
                    break;
                o.sessions << v;
            }
        } else if (name == u"--seconds") {
            o.seconds = value.toInt(&ok);
        } else if (name == u"--pairs") {
            o.pairs = value.toLong(&ok);
        } else if (name == u"--move-ms") {
            o.moveMs = value.toInt(&ok);
        } else if (name == u"--workers") {
            o.workers = value.toInt(&ok);
        } else if (name == u"--institutions") {
            o.institutions = value.toInt(&ok);
        } else if (name == u"--shared") {
            o.shared = value.toInt(&ok);
        } else if (name == u"--places") {
            o.places = value.toInt(&ok);
        } else {
            ok = false;
        }
        if (!ok || o.seconds < 1 || o.pairs < 1 || o.moveMs < 0 || o.workers < 100 || o.institutions < 10
            || o.shared < 1 || o.places < 1) {
            std::fprintf(stderr, "bench_cardload: bad argument %s\n", argv[i]);
            return false;
        }
    }
    return true;
}

constexpr int kDistricts = 10; // the home region's districts: ids 1 to 10 (db/demo.sql)

QString database;
const QString kPassword = QStringLiteral("Cl%1x").arg(QRandomGenerator::system()->generate());
QString DistrictLogin(int d) { return QStringLiteral("bench_cl_%1_d%2").arg(QCoreApplication::applicationPid()).arg(d); }
QString AdminLogin() { return QStringLiteral("bench_cl_%1_admin").arg(QCoreApplication::applicationPid()); }

// The region as the sessions and the privileged login know it when the run starts.
struct Region {
    QHash<int, int> districtOf;           // institution -> district
    QHash<int, QList<int>> institutions;  // district -> its schools
    QHash<int, QStringList> sharedWorkers; // district -> the persons it shares
    struct Place {
        int id, institution, home, partner;
    };
    std::vector<Place> places; // every place of work of the shared persons
    QList<int> placeInstitutions; // institutions holding such places
};
Region region;

// The region: the tests' schema, the demo's directories and districts, the generated workers,
// then the shared persons, as the owner.
bool MakeRegion(const Options &o)
{
    const QString templateDb = qEnvironmentVariable("STAVREL_TEMPLATE_DB", QStringLiteral("stavrel_template"));
    if (!bench::runAsOwner(QStringLiteral("postgres"), QStringLiteral("drop database if exists %1").arg(database))
        || !bench::runAsOwner(QStringLiteral("postgres"),
                              QStringLiteral("create database %1 template %2").arg(database, templateDb)))
        return false;
    QStringList args;
    for (const char *file : {"/db/demo.sql", "/db/workers.sql"})
        args << QStringLiteral("-f") << QStringLiteral(STAVREL_SOURCE_DIR) + QString::fromLatin1(file);
    args << QStringLiteral("-c")
         << QStringLiteral("select pg_temp.stavrel_make_workers(%1, %2)").arg(o.workers).arg(o.institutions);
    if (!bench::runOwnerPsql(database, args)) {
        std::fprintf(stderr, "could not fill %s\n", qPrintable(database));
        return false;
    }
    // Each district shares the first persons of its own with its neighbour: every year of theirs
    // gets a second place of work at a school of the neighbour's.
    const QString shared = QStringLiteral(R"(
create table bench_shared (teacherid integer primary key, home integer not null, partner integer not null);
insert into bench_shared (teacherid, home, partner)
select t.idteacher, d.d, d.d % %2 + 1
  from generate_series(1, %2) d (d)
 cross join lateral (select distinct y.idteacher from tacyear y join workspaces w on w.idtacyear = y.id
                       join edinstitutes e on e.id = w.scoollid
                      where e.regionid = d.d order by y.idteacher limit %1) t;
insert into workspaces (idtacyear, scoollid, dolzhnostid, cvalcategid, exedinst, exdolzhn, stavka)
select y.id, p.ids[1 + s.teacherid % cardinality(p.ids)], 1, 1, 0, 0, 0.5
  from bench_shared s join tacyear y on y.idteacher = s.teacherid
  join (select regionid, array_agg(id order by id) as ids from edinstitutes
         where statusei = 'Работает' and kindid = 1 group by regionid) p on p.regionid = s.partner
 order by y.id;
)")
                               .arg(o.shared)
                               .arg(kDistricts);
    return bench::runAsOwner(database, shared) && bench::runAsOwner(database, QStringLiteral("vacuum analyze"));
}

bool MakeLogins()
{
    QString roles = QStringLiteral("create role %1 login password '%2'; grant stavrel_admins to %1;").arg(AdminLogin(), kPassword);
    QStringList rights;
    for (int d = 1; d <= kDistricts; ++d) {
        roles += QStringLiteral(" create role %1 login password '%2';").arg(DistrictLogin(d), kPassword);
        rights << QStringLiteral("('%1', %2)").arg(DistrictLogin(d)).arg(d);
    }
    return bench::runAsOwner(QStringLiteral("postgres"), roles)
        && bench::runAsOwner(database, QStringLiteral("insert into loginrights (login, regionid) values ") + rights.join(u", "));
}

void DropLogins()
{
    QString roles = QStringLiteral("drop role if exists %1;").arg(AdminLogin());
    for (int d = 1; d <= kDistricts; ++d)
        roles += QStringLiteral(" drop role if exists %1;").arg(DistrictLogin(d));
    bench::runAsOwner(QStringLiteral("postgres"), roles);
}

bool ReadRegion()
{
    DbConnection c;
    if (!c.open(bench::ownerString(database)))
        return false;
    DataSet q;
    if (!q.open(c, QStringLiteral("select id, regionid, kindid from edinstitutes where regionid between 1 and %1").arg(kDistricts)))
        return false;
    for (q.first(); !q.eof(); q.next()) {
        const int id = q.fieldText(0).toInt(), d = q.fieldText(1).toInt();
        region.districtOf.insert(id, d);
        if (q.fieldText(2) == u"1")
            region.institutions[d] << id;
    }
    if (!q.open(c, QStringLiteral("select teacherid, home, partner from bench_shared order by teacherid")))
        return false;
    for (q.first(); !q.eof(); q.next()) {
        region.sharedWorkers[q.fieldText(1).toInt()] << q.fieldText(0);
        region.sharedWorkers[q.fieldText(2).toInt()] << q.fieldText(0);
    }
    if (!q.open(c, QStringLiteral("select w.id, w.scoollid, s.home, s.partner from bench_shared s"
                                  " join tacyear y on y.idteacher = s.teacherid join workspaces w on w.idtacyear = y.id"
                                  " order by w.id")))
        return false;
    QSet<int> holding;
    for (q.first(); !q.eof(); q.next()) {
        region.places.push_back({q.fieldText(0).toInt(), q.fieldText(1).toInt(), q.fieldText(2).toInt(),
                                 q.fieldText(3).toInt()});
        holding.insert(q.fieldText(1).toInt());
    }
    region.placeInstitutions = QList<int>(holding.begin(), holding.end());
    std::sort(region.placeInstitutions.begin(), region.placeInstitutions.end());
    return !region.places.empty() && !region.placeInstitutions.isEmpty();
}

// ---- what the card shows -----------------------------------------------------------------------

// Every session is a user of its own: the texts its card shows are kept by its own thread.
QStringList &ShownTexts()
{
    thread_local QStringList texts;
    return texts;
}

class SessionDialogs final : public dialogs::Backend {
public:
    void error(const QString &text) override { ShownTexts() << text; }
    void info(const QString &text) override { ShownTexts() << text; }
    bool askYesNo(const QString &text) override
    {
        ShownTexts() << text;
        return false;
    }
};

enum Kind { Deadlock, Serialization, LockTimeout, Conflict, Other, kKinds };
const char *const kKindNames[kKinds] = {"deadlock", "serialization failure", "lock time-out",
                                        "card's refusal (changed or vanished record)", "other"};

// By the server's words (its SQLSTATE where the driver's text carries it) or the card's.
Kind KindOf(const QString &text)
{
    const auto has = [&](const char *s) { return text.contains(QString::fromUtf8(s), Qt::CaseInsensitive); };
    if (has("deadlock") || has("40P01") || has("взаимоблокиров") || (has("взаимн") && has("блокиров")))
        return Deadlock;
    if (has("could not serialize") || has("40001") || has("сериализ"))
        return Serialization;
    if (has("lock timeout") || has("lock_timeout") || has("55P03") || has("блокиров"))
        return LockTimeout;
    if (text.startsWith(QStringLiteral("Карточка не сохранена")) || text.startsWith(Tdbtable::kNotChanged)
        || text.startsWith(Tdbtable::kNotDeleted) || has("другой пользователь") || has("другим пользователем"))
        return Conflict;
    return Other;
}

// The card's and the record tables' messages that name a record or a worker: each is counted as
// one, whatever it names. Each thread has its own expressions.
struct Template {
    QString head;
    QRegularExpression pattern;
};
const std::vector<Template> &Templates()
{
    thread_local const std::vector<Template> templates = [] {
        std::vector<Template> t;
        for (const QString &text : {Tedttch::kChangedMeanwhile, Tedttch::kChangedByUnknownSave, Tedttch::kWorkerGone,
                                    Tedttch::kRecordAddedMeanwhile, Tedttch::kRecordNotShown, Tedttch::kRecordTwice,
                                    Tedttch::kRecordOfFoundWorker, Tedttch::kRecordsLeftOut, Tdbtable::kNotChanged,
                                    Tdbtable::kNotDeleted}) {
            QString pattern = QRegularExpression::escape(text);
            const QRegularExpression slot(QStringLiteral("\\\\%\\d"));
            pattern.replace(slot, QStringLiteral("(.*)"));
            QString head = text.section(u'\n', 0, 0);
            head.replace(QRegularExpression(QStringLiteral("%\\d")), QStringLiteral("…"));
            t.push_back({head, QRegularExpression(u'^' + pattern + u'$', QRegularExpression::DotMatchesEverythingOption)});
        }
        return t;
    }();
    return templates;
}

// A text without the caption of the save (the part that tells what happened).
QString WithoutCaption(const QString &text)
{
    QString t = text;
    while (t.startsWith(Tedttch::kSaveCaption + u'\n'))
        t = t.mid(Tedttch::kSaveCaption.size() + 1);
    return t;
}

QString Shortened(QString text)
{
    text = text.simplified();
    return text.size() > 110 ? text.left(110) + QStringLiteral("…") : text;
}

// What a message is counted as: its template's first line, or its own first line.
QString Head(const QString &text)
{
    const QString t = WithoutCaption(text);
    for (const Template &m : Templates())
        if (m.pattern.match(t).hasMatch())
            return Shortened(m.head);
    return Shortened(t.section(u'\n', 0, 0));
}

// The records a refusal of a changed record names, one line each ("— место работы, учебный год
// 2023-2024: запись изменена"), without the worker's name and the year: counted by kind.
QStringList NamedRecords(const QString &text)
{
    const QRegularExpressionMatch m = Templates().front().pattern.match(WithoutCaption(text));
    if (!m.hasMatch())
        return {};
    thread_local const QRegularExpression worker(QStringLiteral("^— работник [^:]*:"));
    thread_local const QRegularExpression year(QStringLiteral("\\d{4}-\\d{4}"));
    QStringList lines = m.captured(1).split(u'\n', Qt::SkipEmptyParts);
    for (QString &line : lines)
        line = Shortened(line.replace(worker, QStringLiteral("— работник …:")).replace(year, QStringLiteral("…")));
    return lines;
}

// ---- the sessions and the privileged login -----------------------------------------------------

struct Tally {
    long messages[kKinds] = {};
    std::map<QString, long> heads;
    std::map<QString, long> records; // named by the refusals of changed records

    void Add(const QStringList &texts)
    {
        for (const QString &t : texts) {
            ++messages[KindOf(t)];
            ++heads[Head(t)];
            for (const QString &r : NamedRecords(t))
                ++records[r];
        }
    }
    void Merge(const Tally &other)
    {
        for (int k = 0; k < kKinds; ++k)
            messages[k] += other.messages[k];
        for (const auto &[head, n] : other.heads)
            heads[head] += n;
        for (const auto &[record, n] : other.records)
            records[record] += n;
    }
};

// What the sessions and the privileged login share while they run.
struct Run {
    std::atomic<int> arrived{0};
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::atomic<int> finished{0};
    long pairsEach = 0;
    // Logins a few at a time, as offices start their programs at different moments: fifty TLS
    // logins at once on a busy machine outlast the programs' login time-out.
    std::counting_semaphore<16> logins{4};
};

// The login of a session, tried three times; the texts of a failed attempt are not the card's.
bool Login(TCstavrel &db, Run &run, const QString &login, long &failedLogins)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        run.logins.acquire();
        const bool connected = db.Connect(login, kPassword, false);
        run.logins.release();
        if (connected) {
            ShownTexts().clear();
            return true;
        }
        ++failedLogins;
    }
    return false;
}

struct Session {
    int number = 0;
    int district = 0;
    std::unique_ptr<TEnvstavrel> environment;
    bool connected = false;
    long failedLogins = 0;
    double connectSeconds = 0;
    std::vector<double> pairSeconds, saveSeconds;
    long written = 0, refused = 0, loadFailed = 0, rereadFailed = 0;
    long refusedBy[kKinds] = {};
    Tally tally;
};

bool WaitToGo(Run &run)
{
    run.arrived.fetch_add(1);
    while (!run.go && !run.stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !run.stop;
}

// The card as the user changes it: the worker's phone, and the rate of his places of work at the
// login's own schools (those of the latest years that have one, --places of them) when the card
// shows one.
void Change(Tedttch &card, const Session &s, long pair)
{
    const pugi::xml_node worker = card.WorkerNode();
    card.SetPhone(worker, QStringLiteral("8-900-%1-%2").arg(s.number, 3, 10, QLatin1Char('0')).arg(pair % 10000, 4, 10, QLatin1Char('0')));
    const QList<int> &own = region.institutions.value(s.district);
    QList<pugi::xml_node> places;
    for (pugi::xml_node year : worker.children(CardKind(TCardKind::Acyear).element))
        for (pugi::xml_node ws : year.children(CardKind(TCardKind::Ws).element))
            if (own.contains(card.GetScoollid(ws).toInt()))
                places << ws;
    for (qsizetype i = std::max<qsizetype>(0, places.size() - placesChanged); i < places.size(); ++i)
        card.SetStavka(places[i], card.GetStavka(places[i]) == u"0,5" ? QStringLiteral("0,75") : QStringLiteral("0,5"));
}

void RunSession(Session &s, Run &run)
{
    {
        TCstavrel db(env("STAVREL_PGHOST"), env("STAVREL_PGPORT"), database, s.environment.get());
        const auto connecting = Clock::now();
        s.connected = Login(db, run, DistrictLogin(s.district), s.failedLogins);
        s.connectSeconds = bench::since(connecting);
        if (!s.connected)
            s.tally.Add(ShownTexts());
        if (s.connected && WaitToGo(run)) {
            Tedttch card(&db);
            const QStringList &workers = region.sharedWorkers.value(s.district);
            QRandomGenerator random(quint32(s.number * 7919 + 1));
            for (long pair = 0; !run.stop && pair < run.pairsEach; ++pair) {
                const QString worker = workers.at(int(random.bounded(quint32(workers.size()))));
                ShownTexts().clear();
                const auto start = Clock::now();
                if (!card.LoadCard(worker, nullptr)) {
                    ++s.loadFailed;
                    s.tally.Add(ShownTexts());
                    continue;
                }
                Change(card, s, pair);
                const qsizetype before = ShownTexts().size();
                const auto saving = Clock::now();
                const bool saved = card.SaveCard();
                s.saveSeconds.push_back(bench::since(saving));
                if (saved) {
                    ++s.written;
                } else {
                    ++s.refused;
                    ++s.refusedBy[ShownTexts().size() > before ? KindOf(ShownTexts().at(before)) : Other];
                }
                if (!card.LoadCard(worker, nullptr))
                    ++s.rereadFailed;
                s.pairSeconds.push_back(bench::since(start));
                s.tally.Add(ShownTexts());
            }
        } else {
            run.arrived.fetch_add(s.connected ? 0 : 1);
        }
    }
    run.finished.fetch_add(1);
}

struct Mover {
    std::unique_ptr<TEnvstavrel> environment;
    bool connected = false;
    long failedLogins = 0;
    long statements = 0, placeMoves = 0, institutionMoves = 0, failed = 0, notBack = 0;
    Tally tally;
};

// One statement as the privileged login, then its pause; false when it failed.
bool Move(TCstavrel &db, Mover &m, const Options &o, const QString &sql)
{
    ShownTexts().clear();
    const bool ok = db.ExecCommand(sql, QStringLiteral("move"));
    ++m.statements;
    if (!ok)
        ++m.failed;
    m.tally.Add(ShownTexts());
    std::this_thread::sleep_for(std::chrono::milliseconds(o.moveMs));
    return ok;
}

// Back where it was, asked again a few times: the next run starts from the region as made.
void MoveBack(TCstavrel &db, Mover &m, const Options &o, const QString &sql)
{
    for (int attempt = 0; attempt < 20; ++attempt)
        if (Move(db, m, o, sql))
            return;
    ++m.notBack;
}

void RunMover(Mover &m, Run &run, const Options &o)
{
    {
        TCstavrel db(env("STAVREL_PGHOST"), env("STAVREL_PGPORT"), database, m.environment.get());
        m.connected = Login(db, run, AdminLogin(), m.failedLogins);
        if (!m.connected)
            m.tally.Add(ShownTexts());
        if (m.connected && WaitToGo(run)) {
            QRandomGenerator random(20131);
            for (long step = 1; !run.stop; ++step) {
                if (step % 10 == 0) {
                    // A school holding shared places goes to a district of neither, and back.
                    const int id = region.placeInstitutions.at(int(random.bounded(quint32(region.placeInstitutions.size()))));
                    const int from = region.districtOf.value(id);
                    const int to = (from + 4) % kDistricts + 1;
                    const QString sql = QStringLiteral("update edinstitutes set regionid=%1 where id=%2");
                    ++m.institutionMoves;
                    if (Move(db, m, o, sql.arg(to).arg(id)))
                        MoveBack(db, m, o, sql.arg(from).arg(id));
                    continue;
                }
                // A shared place to another school of its person's two districts, and back.
                const Region::Place &p = region.places.at(size_t(random.bounded(quint32(region.places.size()))));
                QList<int> schools = region.institutions.value(p.home) + region.institutions.value(p.partner);
                schools.removeAll(p.institution);
                if (schools.isEmpty())
                    continue;
                const int to = schools.at(int(random.bounded(quint32(schools.size()))));
                const QString sql = QStringLiteral("update workspaces set scoollid=%1 where id=%2");
                ++m.placeMoves;
                if (Move(db, m, o, sql.arg(to).arg(p.id)))
                    MoveBack(db, m, o, sql.arg(p.institution).arg(p.id));
            }
        } else {
            run.arrived.fetch_add(m.connected ? 0 : 1);
        }
    }
    run.finished.fetch_add(1);
}

// ---- a run and its figures -----------------------------------------------------------------------

// The statements of the run's logins still on the server: cancelled, or their sessions ended.
void StopBackends(bool terminate)
{
    QStringList logins{AdminLogin()};
    for (int d = 1; d <= kDistricts; ++d)
        logins << DistrictLogin(d);
    bench::runAsOwner(QStringLiteral("postgres"),
                      QStringLiteral("select %1(pid) from pg_stat_activity where datname = '%2' and usename in ('%3')")
                          .arg(terminate ? QStringLiteral("pg_terminate_backend") : QStringLiteral("pg_cancel_backend"),
                               database, logins.join(QStringLiteral("', '"))));
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

struct Summary {
    int sessions = 0;
    double seconds = 0, pairsPerSecond = 0, p50 = 0, p99 = 0, peakMiB = 0;
    long pairs = 0, written = 0, refused = 0;
    long messages[kKinds] = {};
    long moverDeadlocks = 0, moverFailed = 0;
    long serverDeadlocks = -1; // what the server counted in the run's database; -1 unknown
};

// The deadlocks the server found in the run's database so far; -1 when it cannot be asked.
long ServerDeadlocks()
{
    bool ok = false;
    const long n = bench::ownerValue(database, QStringLiteral("select deadlocks from pg_stat_database where datname = "
                                                              "current_database()"))
                       .toLong(&ok);
    return ok ? n : -1;
}

double MiB(double bytes) { return bytes / 1048576.0; }

void PrintMost(const char *title, const std::map<QString, long> &counts)
{
    std::vector<std::pair<long, QString>> most;
    for (const auto &[text, count] : counts)
        most.push_back({count, text});
    std::sort(most.begin(), most.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    if (!most.empty())
        std::printf("  %s:\n", title);
    for (size_t i = 0; i < std::min<size_t>(most.size(), 8); ++i)
        std::printf("    %6ld  %s\n", most[i].first, qPrintable(most[i].second));
}

Summary RunWith(int n, const Options &o, const QString &folder)
{
    Summary summary;
    summary.sessions = n;
    Run run;
    run.pairsEach = o.pairs;

    // Each session's program folder is its own, as each user's program has one.
    std::vector<std::unique_ptr<Session>> sessions;
    const QByteArray home = qgetenv("STAVREL_HOME");
    auto environmentIn = [&](const QString &name) {
        const QString path = QStringLiteral("%1/sessions-%2/%3").arg(folder).arg(n).arg(name);
        QDir().mkpath(path);
        qputenv("STAVREL_HOME", QFile::encodeName(path));
        return std::make_unique<TEnvstavrel>(false);
    };
    for (int i = 0; i < n; ++i) {
        auto s = std::make_unique<Session>();
        s->number = i + 1;
        s->district = 1 + i % kDistricts;
        s->environment = environmentIn(QStringLiteral("s%1").arg(i + 1));
        sessions.push_back(std::move(s));
    }
    Mover mover;
    mover.environment = environmentIn(QStringLiteral("admin"));
    qputenv("STAVREL_HOME", home);

    bench::resetPeak();
    const long deadlocksBefore = ServerDeadlocks();
    const double before = bench::statusBytes("VmRSS");
    std::vector<std::thread> threads;
    const auto connecting = Clock::now();
    for (auto &s : sessions)
        threads.emplace_back([&s, &run] { RunSession(*s, run); });
    threads.emplace_back([&] { RunMover(mover, run, o); });

    // Every session connected (or failed to) before the clock starts; a minute at most.
    while (run.arrived < n + 1 && bench::since(connecting) < 60)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double connectSeconds = bench::since(connecting);
    const auto start = Clock::now();
    run.go = true;
    bench::Samples resident;
    while (bench::since(start) < o.seconds && run.finished < n + 1) {
        resident.add(bench::statusBytes("VmRSS"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    run.stop = true;
    const double elapsed = bench::since(start);
    // Pairs under way finish; a statement that still waits is cancelled, then its session ended.
    const auto stopping = Clock::now();
    bool cancelled = false, terminated = false;
    while (run.finished < n + 1) {
        if (!cancelled && bench::since(stopping) > 30) {
            cancelled = true;
            std::fprintf(stderr, "statements still waiting 30 s after the end: cancelled\n");
            StopBackends(false);
        }
        if (!terminated && bench::since(stopping) > 60) {
            terminated = true;
            std::fprintf(stderr, "statements still waiting 60 s after the end: their sessions ended\n");
            StopBackends(true);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (std::thread &t : threads)
        t.join();
    const double peak = bench::statusBytes("VmHWM");
    const std::string load = bench::machineLoad();
    // A session's counts reach the server's statistics at the latest when it ends: the sessions
    // have disconnected, their server processes end a moment later.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long deadlocksAfter = ServerDeadlocks();
    if (deadlocksBefore >= 0 && deadlocksAfter >= 0)
        summary.serverDeadlocks = deadlocksAfter - deadlocksBefore;

    std::vector<double> pairs, saves;
    Tally tally;
    long loadFailed = 0, rereadFailed = 0, refusedBy[kKinds] = {};
    int connected = 0;
    long failedLogins = mover.failedLogins;
    double slowestConnect = 0;
    bench::Samples perSession;
    for (const auto &s : sessions) {
        if (s->connected)
            perSession.add(double(s->pairSeconds.size()));
        failedLogins += s->failedLogins;
        pairs.insert(pairs.end(), s->pairSeconds.begin(), s->pairSeconds.end());
        saves.insert(saves.end(), s->saveSeconds.begin(), s->saveSeconds.end());
        tally.Merge(s->tally);
        summary.written += s->written;
        summary.refused += s->refused;
        loadFailed += s->loadFailed;
        rereadFailed += s->rereadFailed;
        for (int k = 0; k < kKinds; ++k)
            refusedBy[k] += s->refusedBy[k];
        connected += s->connected ? 1 : 0;
        slowestConnect = std::max(slowestConnect, s->connectSeconds);
    }
    summary.pairs = long(pairs.size());
    summary.seconds = elapsed;
    summary.pairsPerSecond = elapsed > 0 ? double(summary.pairs) / elapsed : 0;
    summary.p50 = Percentile(pairs, 0.5);
    summary.p99 = Percentile(pairs, 0.99);
    summary.peakMiB = MiB(peak);
    for (int k = 0; k < kKinds; ++k)
        summary.messages[k] = tally.messages[k];
    summary.moverDeadlocks = mover.tally.messages[Deadlock];
    summary.moverFailed = mover.failed;

    std::printf("\n%d sessions over %d districts, %.1f s (%s)\n", n, kDistricts, elapsed, load.c_str());
    std::printf("  connected: %d of %d in %.2f s, four at a time (the slowest login %.2f s, %ld tried again); the "
                "privileged login %s\n",
                connected, n, connectSeconds, slowestConnect, failedLogins, mover.connected ? "too" : "NOT");
    std::printf("  pairs (read, change, save, read again): %ld, %.1f a second; saves written %ld (%.1f a second), "
                "refused %ld; reads failed %ld, reads again failed %ld\n",
                summary.pairs, summary.pairsPerSecond, summary.written, elapsed > 0 ? double(summary.written) / elapsed : 0,
                summary.refused, loadFailed, rereadFailed);
    std::printf("  pairs a session: min %.0f / median %.0f / max %.0f\n", perSession.min(), perSession.median(),
                perSession.max());
    std::printf("  a pair: min %.0f / p50 %.0f / p99 %.0f / max %.0f ms; the save alone: p50 %.0f / p99 %.0f / max %.0f ms\n",
                Percentile(pairs, 0) * 1000, summary.p50 * 1000, summary.p99 * 1000, Percentile(pairs, 1) * 1000,
                Percentile(saves, 0.5) * 1000, Percentile(saves, 0.99) * 1000, Percentile(saves, 1) * 1000);
    std::printf("  messages the card showed, by kind (refused saves by their first message):\n");
    for (int k = 0; k < kKinds; ++k)
        std::printf("    %-45s %6ld  (%ld)\n", kKindNames[k], tally.messages[k], refusedBy[k]);
    std::printf("  the privileged login: %ld statements (%ld place moves, %ld institution moves, each and back), "
                "%ld failed (%ld deadlock, %ld serialization, %ld lock time-out, %ld other); not moved back: %ld\n",
                mover.statements, mover.placeMoves, mover.institutionMoves, mover.failed, mover.tally.messages[Deadlock],
                mover.tally.messages[Serialization], mover.tally.messages[LockTimeout],
                mover.tally.messages[Conflict] + mover.tally.messages[Other], mover.notBack);
    std::printf("  deadlocks the server logged in the run's database: %ld\n", summary.serverDeadlocks);
    std::printf("  resident memory: %.0f MiB before the sessions; while they ran min / median %.0f / %.0f MiB, peak "
                "%.0f MiB (%.2f MiB a session over the start)\n",
                MiB(before), MiB(resident.min()), MiB(resident.median()), MiB(peak), MiB(peak - before) / n);
    PrintMost("the messages most shown", tally.heads);
    PrintMost("the records named by the refusals of changed records", tally.records);
    std::fflush(stdout);
    return summary;
}

} // namespace

int main(int argc, char **argv)
{
    testdb::readLocalEnvFile();
    bench::OwnFolders folders;
    QCoreApplication app(argc, argv);
    Options options;
    if (!folders.isValid() || !ParseOptions(argc, argv, options))
        return 2;
    placesChanged = options.places;
    SessionDialogs recorder;
    dialogs::install(&recorder);

    database = QStringLiteral("bench_cardload_%1").arg(QCoreApplication::applicationPid());
    int status = 1;
    const auto making = Clock::now();
    std::fprintf(stderr, "making the region in %s: %d workers at %d new schools, %d shared a pair of districts\n",
                 qPrintable(database), options.workers, options.institutions, options.shared);
    if (MakeRegion(options) && MakeLogins() && ReadRegion()) {
        std::printf("the region: %d workers at %d new schools over %d districts; %d persons shared by neighbouring "
                    "districts (%zu places of work, at %lld schools), made in %.1f s\n",
                    options.workers, options.institutions, kDistricts, options.shared * kDistricts,
                    region.places.size(), static_cast<long long>(region.placeInstitutions.size()),
                    bench::since(making));
        std::printf("each run: %d s or %ld pairs a session, a save changing at most %d places of work; the privileged "
                    "login pauses %d ms after each statement\n",
                    options.seconds, options.pairs, options.places, options.moveMs);
        std::vector<Summary> summaries;
        for (int n : options.sessions)
            summaries.push_back(RunWith(n, options, folders.path()));
        std::printf("\n%-9s %8s %7s %7s %8s %8s | %9s %9s %9s %8s %6s | %-16s %8s %9s\n", "sessions", "pairs/s", "p50 ms",
                    "p99 ms", "written", "refused", "deadlock", "serializ", "lock t-o", "refusal", "other",
                    "admin failed (dl)", "peak MiB", "server dl");
        for (const Summary &s : summaries) {
            char admin[40];
            std::snprintf(admin, sizeof admin, "%ld (%ld)", s.moverFailed, s.moverDeadlocks);
            std::printf("%-9d %8.1f %7.0f %7.0f %8ld %8ld | %9ld %9ld %9ld %8ld %6ld | %-17s %8.0f %9ld\n", s.sessions,
                        s.pairsPerSecond, s.p50 * 1000, s.p99 * 1000, s.written, s.refused, s.messages[Deadlock],
                        s.messages[Serialization], s.messages[LockTimeout], s.messages[Conflict], s.messages[Other],
                        admin, s.peakMiB, s.serverDeadlocks);
        }
        std::printf("(the card's messages by kind; admin: the privileged login's statements that failed, deadlocks "
                    "among them; server dl: the deadlocks the server found in the run, -1 unknown)\n");
        status = 0;
    }
    dialogs::install(nullptr);
    bench::dropScratchDatabase(database);
    DropLogins();
    return status;
}
