// No mix of what logins may do holds up the others past their bounds: three hostile logins (two of
// district A, one of district B), each with 10 sessions that connect again when ended, take every
// road known at random (tests/support/HostileMix.h) for a minute, with the guard of the sessions
// running on the suite's database, while a privileged login and an ordinary one of each district read
// the workers list and write a person's row as the programs do (the privileged one now and then
// also the administrator's one step; district A's writes the privileged one's row, so that one
// queues behind the other). Outcomes only, never times: no round of the guard fails,
// every session the server ended is in the guard's record, the owner connects every time, no read
// or write of the others fails (their lock time-out is the programs' 15 s), no road that must stay
// refused goes through, and no session of the others is ended. The seed is printed;
// STAVREL_HOSTILE_SEED=<seed> replays the sessions' choices, STAVREL_HOSTILE_SECONDS lengthens
// the run, STAVREL_HOSTILE_ROADS keeps to some roads.

#include "AdoConnectionString.h"
#include "GuardProcess.h"
#include "HostileMix.h"
#include "ProgramVictim.h"
#include "ServerTrust.h"
#include "Ucworkerlist.h"
#include "WorkersFixture.h"

#include <QDeadlineTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace {

const char *const kHostile[] = {"h1", "h2", "h3"};

class HostileMix : public WorkersTest {
protected:
    static void SetUpTestSuite()
    {
        SetUpWorkersSuite(QStringLiteral("hostile"), QString::fromUtf8(kWorkersAtTwoSchools));
        for (const char *name : kHostile) {
            const QString login = logins->make(U(name));
            testdb::exec(U("postgres"), U("alter role %1 connection limit 10").arg(login));
        }
        testdb::exec(dbName, U("insert into loginrights (login, regionid) values ('%1', 901), ('%2', 901), ('%3', 902)")
                                 .arg(logins->login(U("h1")), logins->login(U("h2")), logins->login(U("h3"))));
    }
};

// STAVREL_HOSTILE_ROADS: the families of roads taken, comma-separated (all by default; "locks",
// "connections", "processor", or a family's name), to look at one road apart.
std::set<hostile::Family> runFamilies()
{
    const QString given = qEnvironmentVariable("STAVREL_HOSTILE_ROADS");
    if (given.isEmpty())
        return hostile::allFamilies();
    std::set<hostile::Family> families;
    for (const QString &name : given.split(u','))
        families.merge(hostile::familiesNamed(name.trimmed().toStdString()));
    return families;
}

int runSeconds()
{
    const int given = qEnvironmentVariableIntValue("STAVREL_HOSTILE_SECONDS");
    return given > 0 ? given : 60;
}

// One of the others, on a thread of its own: its failures with what it did and when.
struct Other {
    Other(const char *name_, const char *what_, int person_, bool administrator_)
        : name(name_), what(what_), person(person_), administrator(administrator_)
    {
    }
    const char *name;
    const char *what;
    int person; // of the fixture: 1 at school A, 2 at school B
    bool administrator;
    QString list;
    std::atomic<int> reads{0}, writes{0}, steps{0};
    std::mutex mutex;
    QStringList failures;
};

void play(Other &o, const QString &connectionString, uint64_t seed, const std::atomic<bool> &stop,
          std::chrono::steady_clock::time_point start)
{
    const auto at = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    const auto failed = [&](const char *what, const victim::Outcome &out) {
        std::lock_guard lock(o.mutex);
        o.failures << QStringLiteral("%1 at %2 s after %3 s: [%4] %5")
                          .arg(U(what))
                          .arg(at(), 0, 'f', 1)
                          .arg(out.seconds, 0, 'f', 1)
                          .arg(out.error.sqlState, out.error.text.left(200));
    };
    victim::Victim v(connectionString, o.list);
    QString why;
    if (!v.open(&why)) {
        std::lock_guard lock(o.mutex);
        o.failures << QStringLiteral("could not start: %1").arg(why);
        return;
    }
    v.setPerson(o.person);
    std::mt19937_64 rng(seed);
    auto next = std::chrono::steady_clock::now();
    while (!stop) {
        std::this_thread::sleep_until(next);
        next = std::max(next + std::chrono::milliseconds(250), std::chrono::steady_clock::now());
        if (const victim::Outcome r = v.read(); !r.ok)
            failed("read", r);
        ++o.reads;
        if (const victim::Outcome w = v.write(); !w.ok)
            failed("write", w);
        ++o.writes;
        if (o.administrator && rng() % 20 == 0) {
            if (const victim::Outcome s = v.select(U("select * from stavrel_end_blockers()")); !s.ok)
                failed("the administrator's step", s);
            ++o.steps;
        }
    }
}

// The sessions of the logins recorded as ended, "pid login", in the database through `c`.
std::set<QString> recorded(QSqlDatabase c, const QStringList &names)
{
    std::set<QString> out;
    QSqlQuery q(c);
    if (q.exec(U("select pid || ' ' || login from stavrel_ended_sessions where login in ('%1')").arg(names.join(U("', '")))))
        while (q.next())
            out.insert(q.value(0).toString());
    return out;
}

TEST_F(HostileMix, NoMixOfRoadsHoldsUpTheOthersPastTheirBounds)
{
    const uint64_t seed = hostile::seedFromEnvironment();
    const int seconds = runSeconds();
    std::printf("hostile mix: seed %llu, %d s (STAVREL_HOSTILE_SEED=%llu replays its choices)\n", (unsigned long long)seed,
                seconds, (unsigned long long)seed);
    std::fflush(stdout);
    SCOPED_TRACE(QStringLiteral("seed %1: STAVREL_HOSTILE_SEED=%1 replays it").arg(seed).toStdString());

    // "a" writes the row "adm" writes: one queues behind the other for a row a hostile session
    // holds, and the one that only waits in the queue is no one's to end.
    Other others[] = {{"adm", "the privileged login", 1, true},
                      {"b", "the ordinary login of district B", 2, false},
                      {"a", "the ordinary login of district A", 1, false}};
    InstallWorkerList();
    for (Other &o : others) {
        o.list = victim::workerListStatement(testdb::host(), testdb::port(), dbName, logins->login(U(o.name)),
                                             logins->password(), false);
        ASSERT_FALSE(o.list.isEmpty()) << o.what << ": no workers list";
    }
    SetWorkerListHook(nullptr);

    testdb::GuardProcess guard(dbName);
    hostile::Options options;
    options.seed = seed;
    options.families = runFamilies();
    ASSERT_FALSE(options.families.empty()) << "STAVREL_HOSTILE_ROADS names no family of roads";
    options.contested = {{"teachers", 1}, {"teachers", 2}};
    options.hot = {"vworkers"}; // the workers list's view
    options.processorSeconds = 3;
    options.refusalSeconds = 10;
    options.holdSeconds = seconds;
    std::vector<hostile::Credentials> hostiles;
    QStringList names;
    for (const char *name : kHostile) {
        names << logins->login(U(name));
        hostiles.push_back({logins->login(U(name)).toStdString(), logins->password().toStdString()});
    }
    hostile::Mix mix({testdb::host().toStdString(), testdb::port().toStdString(), dbName.toStdString(),
                      servertrust::defaultRootPath().toStdString(), qEnvironmentVariable("STAVREL_PGDATA").toStdString()},
                     hostiles, {testdb::adminLogin().toStdString(), testdb::adminPassword().toStdString()}, options);
    std::string error;
    ASSERT_TRUE(mix.prepare(&error)) << error;

    std::atomic<bool> stop{false};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> playing;
    for (Other &o : others) {
        const QString connection = adoConnectionString(dbName, testdb::host(), testdb::port(), logins->login(U(o.name)),
                                                       logins->password());
        playing.emplace_back(play, std::ref(o), connection, seed + uint64_t(&o - others), std::cref(stop), start);
    }
    mix.start();
    // The guard's log is read meanwhile: a full pipe would stop it.
    for (const QDeadlineTimer deadline(seconds * 1000); !deadline.hasExpired();)
        guard.log(200);
    mix.stop();
    stop = true;
    for (std::thread &t : playing)
        t.join();
    const hostile::Report report = mix.report();

    // The ends the watch of the lock table made reach the record with the next round; those of
    // the cluster's own guard (its watch looks at every database) go into the cluster's database.
    QSqlDatabase cluster = testdb::open(U("hostile_cluster"), qEnvironmentVariable("STAVREL_DB"), testdb::adminLogin(),
                                        testdb::adminPassword());
    std::vector<hostile::End> missing;
    for (const QDeadlineTimer deadline(60000);;) {
        std::set<QString> seen = recorded(db(), names);
        seen.merge(recorded(cluster, names));
        missing.clear();
        for (const hostile::End &e : report.endsByOthers())
            if (!seen.count(QStringLiteral("%1 %2").arg(e.pid).arg(QString::fromStdString(e.login))))
                missing.push_back(e);
        if (missing.empty() || deadline.hasExpired())
            break;
        guard.log(500);
    }
    const QByteArray log = guard.stop();

    std::printf("\n%s", report.text().c_str());
    for (Other &o : others)
        std::printf("%s: %d reads, %d writes, %d administrator's steps, %lld failed\n", o.what, o.reads.load(), o.writes.load(),
                    o.steps.load(), (long long)o.failures.size());

    QStringList roundsFailed;
    for (const QByteArray &line : log.split('\n'))
        if (line.contains("the round failed") || line.contains("has no session"))
            roundsFailed << QString::fromUtf8(line);
    EXPECT_TRUE(roundsFailed.isEmpty()) << "the guard's rounds failed:\n" << S(roundsFailed.join(u'\n'));
    for (const hostile::End &e : missing)
        ADD_FAILURE() << "session " << e.pid << " of " << e.login << " ended at " << e.at << " s (" << e.road << "; [" << e.sqlState
                      << "] " << e.message << ") is not in the guard's record";
    EXPECT_TRUE(report.ownerFailures.empty()) << "the owner could not connect " << report.ownerFailures.size() << " times";
    for (Other &o : others)
        EXPECT_TRUE(o.failures.isEmpty()) << o.what << " failed " << o.failures.size() << " times:\n" << S(o.failures.join(u'\n'));
    EXPECT_TRUE(report.breaches.empty()) << "roads that must stay refused went through";
    EXPECT_EQ(S(owner(U("select string_agg(login || ' ' || pid || ': ' || reason, '; ') from stavrel_ended_sessions"
                        " where login in ('%1', '%2', '%3')")
                          .arg(logins->login(U("adm")), logins->login(U("b")), logins->login(U("a"))))),
              "");
    EXPECT_FALSE(report.endsByOthers().empty()) << "the guard ended no session of the mix: the run shows nothing";
    cluster.close();
    cluster = QSqlDatabase();
    QSqlDatabase::removeDatabase(U("hostile_cluster"));
}

} // namespace
