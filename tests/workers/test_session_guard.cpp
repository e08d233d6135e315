// No login holds up the others: whatever a login locks, in whatever mode, the others' reads and
// writes go on within the README's bounds, as the guard of the sessions (scripts/session-guard.sh,
// run here on the suite's database, or its rounds called with short bounds) ends the sessions the
// held-up one waits for, the asker or holder of a strong lock, and a transaction past its bound,
// never a session for another login's doing unless the guard's act for the one held up did not
// free it; a login whose sessions keep being ended is refused for a while, whatever it holds of the
// shared catalogues; rounds and the administrator's steps never wait on a login nor fail against
// each other; the administrator ends such sessions in one step; and a statement that asks for more
// memory than the server gives a process fails alone.

#include "GuardProcess.h"
#include "LoginThread.h"
#include "OdbcQuirks.h"
#include "WorkersFixture.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

using testdb::LoginThread;

// The README's bound of a read held up by another login's session, in seconds, and what a loaded
// machine may add to it.
constexpr int kReadBound = 5;
constexpr int kMargin = 3;

QString sourceDir() { return qEnvironmentVariable("STAVREL_SOURCE_DIR"); }

using testdb::GuardProcess;

// A login's session that takes something (its statements) and keeps it in a transaction it never
// ends, idle but for a trivial question every 100 ms that finds it ended; whenever it is ended, a
// new session of the login takes it again at once, until the object goes. Counts the sessions that
// took it and the connections refused.
class Retaker {
public:
    Retaker(const QString &database, const QString &login, const QString &password, const QStringList &statements)
        : database_(database), login_(login), password_(password), statements_(statements)
    {
        thread_ = std::thread([this] { serve(); });
    }
    ~Retaker()
    {
        stop_ = true;
        thread_.join();
    }
    Retaker(const Retaker &) = delete;
    Retaker &operator=(const Retaker &) = delete;

    int takes() const { return takes_; }
    int refused() const { return refused_; }

private:
    void serve()
    {
        using namespace std::chrono_literals;
        static std::atomic<int> serial{0};
        while (!stop_) {
            const QString name = QStringLiteral("retaker_%1").arg(++serial);
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
                db.setDatabaseName(testdb::connectionString(database_, login_, password_));
                db.setConnectOptions(OdbcQuirks::connectOptions());
                if (!db.open()) {
                    ++refused_;
                } else {
                    QSqlQuery q(db);
                    bool took = q.exec(OdbcQuirks::sessionSetupStatement()) && q.exec(QStringLiteral("set lock_timeout = '30s'"))
                                && q.exec(QStringLiteral("set idle_in_transaction_session_timeout = 0"));
                    for (const QString &sql : statements_)
                        took = took && q.exec(sql);
                    if (took)
                        ++takes_;
                    while (took && !stop_ && q.exec(QStringLiteral("select 1")))
                        std::this_thread::sleep_for(100ms);
                    db.close();
                }
            }
            QSqlDatabase::removeDatabase(name);
            if (!stop_)
                std::this_thread::sleep_for(20ms);
        }
    }

    const QString database_, login_, password_;
    const QStringList statements_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> takes_{0}, refused_{0};
};

// The name pg_locks gives a mode: "row share" is RowShareLock.
QString lockName(const char *mode)
{
    QString name;
    for (const QString &word : U(mode).split(u' '))
        name += word.left(1).toUpper() + word.mid(1);
    return name + U("Lock");
}

const char *kModes[] = {"access share", "row share", "row exclusive", "share update exclusive",
                        "share", "share row exclusive", "exclusive", "access exclusive"};

class SessionGuard : public WorkersTest {
protected:
    static void SetUpTestSuite() { SetUpWorkersSuite(QStringLiteral("guard"), QString::fromUtf8(kWorkersAtTwoSchools)); }

    // Each case counts only the ends of its own: the guard refuses a login whose sessions it ended
    // too often within a minute.
    void SetUp() override { testdb::exec(dbName, QStringLiteral("delete from stavrel_ended_sessions")); }

    std::unique_ptr<LoginThread> session(const char *name)
    {
        return std::make_unique<LoginThread>(dbName, logins->login(U(name)), logins->password(), db());
    }

    // Every relation of the system's schemas, named as a statement names it.
    QStringList relations()
    {
        return testdb::rows(db(), QStringLiteral("select c.oid::regclass::text from pg_class c join pg_namespace n on n.oid = c.relnamespace"
                                                 " where c.relkind in ('r', 'p', 'v', 'm') and n.nspname not like 'pg\\_%'"
                                                 " and n.nspname <> 'information_schema' order by 1"));
    }

    // One statement that reads every relation the login may read, as the programs' lists do.
    QString readEverything(const char *name)
    {
        return owner(QStringLiteral("select string_agg(format('select count(*) from %s', c.oid::regclass), ' union all ' order by 1)"
                                    "  from pg_class c join pg_namespace n on n.oid = c.relnamespace"
                                    " where c.relkind in ('r', 'p', 'v', 'm') and n.nspname not like 'pg\\_%'"
                                    "   and n.nspname <> 'information_schema' and has_schema_privilege('%1', n.oid, 'USAGE')"
                                    "   and has_any_column_privilege('%1', c.oid, 'SELECT')")
                         .arg(logins->login(U(name))));
    }

    bool alive(int pid, int waitMs = 5000)
    {
        const QDeadlineTimer deadline(waitMs);
        while (!deadline.hasExpired()) {
            if (owner(QStringLiteral("select count(*) from pg_stat_activity where pid = %1").arg(pid)) == u"0")
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    // Why the guard ended the session ("" if it did not): the record of a session gone is waited
    // for, as the guard's round commits it after the session's end.
    QString endedReason(int pid, const char *name)
    {
        const QString sql = QStringLiteral("select string_agg(reason, '|') from stavrel_ended_sessions where pid = %1 and login = '%2'")
                                .arg(pid)
                                .arg(logins->login(U(name)));
        const QDeadlineTimer deadline(5000);
        QString reason = owner(sql);
        while (reason.isEmpty() && !deadline.hasExpired()
               && owner(QStringLiteral("select count(*) from pg_stat_activity where pid = %1").arg(pid)) == u"0") {
            QThread::msleep(20);
            reason = owner(sql);
        }
        return reason;
    }

    // The statements of the sessions handed over together, each outcome once they all ended.
    static std::vector<testdb::Outcome> together(const std::vector<std::pair<LoginThread *, QString>> &statements)
    {
        for (const auto &[thread, sql] : statements)
            thread->run(sql);
        std::vector<testdb::Outcome> outcomes;
        for (const auto &[thread, sql] : statements)
            outcomes.push_back(thread->outcome());
        return outcomes;
    }

    // The programs' lock time-out and the README's bound of a read.
    static void likeThePrograms(LoginThread &thread)
    {
        EXPECT_TRUE(thread.run(QStringLiteral("set lock_timeout = '15s'")));
        EXPECT_TRUE(thread.run(QStringLiteral("set statement_timeout = '%1s'").arg(kReadBound + kMargin)));
    }

    // One round of the guard as the owner calls it, with the given bounds (a read's wait, any
    // other wait, a transaction, and the refusal of a login: how many ends in a minute, for how
    // long): the sessions it ended.
    QStringList round(const QString &bounds)
    {
        return testdb::rows(db(), U("select pid::text from stavrel_end_blockers(%1)").arg(bounds));
    }

    // Rounds every 100 ms until done() holds (at most 30 s): whether it did.
    template <class Done>
    bool roundsUntil(const QString &bounds, Done done)
    {
        const QDeadlineTimer deadline(30000);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            round(bounds);
            QThread::msleep(100);
        }
        return true;
    }

    // A login of the case's own, limited to 10 sessions as every login is, with a district's rights
    // (901 the district of "a", 902 that of "b") or none.
    QString ownLogin(const QString &name, int district = 0)
    {
        const QString login = logins->make(name);
        testdb::exec(U("postgres"), U("alter role %1 connection limit 10").arg(login));
        if (district)
            testdb::exec(dbName, U("insert into loginrights (login, regionid) values ('%1', %2)").arg(login).arg(district));
        return login;
    }
    std::unique_ptr<Retaker> retaker(const QString &login, const QStringList &statements)
    {
        return std::make_unique<Retaker>(dbName, login, logins->password(), statements);
    }

    // Whether the login is refused new sessions now (its refusal recorded, its limit 0) and none of
    // its sessions is left.
    bool refusedAndGone(const QString &login)
    {
        return owner(U("select (select count(*) from stavrel_refused_logins where login = '%1' and given_back is null)"
                       " || ' ' || (select rolconnlimit from pg_roles where rolname = '%1')"
                       " || ' ' || (select count(*) from pg_stat_activity where usename = '%1')")
                         .arg(login))
            == u"1 0 0";
    }
    // The same, once the sessions that were past their login's check when it was refused have
    // been ended by a round that follows.
    bool refusedAndGoneWithin(const QString &login, int ms)
    {
        const QDeadlineTimer deadline(ms);
        while (!refusedAndGone(login)) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(100);
        }
        return true;
    }

    // The ends of the given sessions that the record lacks.
    QStringList unrecorded(const QStringList &pids)
    {
        QStringList missing;
        for (const QString &pid : pids)
            if (owner(U("select count(*) from stavrel_ended_sessions where pid = %1").arg(pid)) == u"0")
                missing << pid;
        return missing;
    }

    // A person the login stores itself (with an id above the fixture's), its id.
    QString newPerson(const char *name, const char *surname)
    {
        static int last = 500;
        return testdb::value(as(name), U("insert into teachers (id, surname, name, fname, sex, dtb) values (%1, '%2', 'Ирина',"
                                         " 'Павловна', 'жен.', '1985-05-05') returning id")
                                           .arg(++last)
                                           .arg(U(surname)));
    }
};

// Short bounds for the rounds a test runs itself: a read 1 s, any other wait 2 s, a transaction
// 10 min; no login refused.
const QString kShortBounds = U("'1 s', '2 s', '10 min', null, null");

// "a" locks every relation of the schemas it may lock, in each mode, inside a transaction it keeps
// open; "b" and "adm" then read every relation they may read and write rows of their own. A mode
// the programs take (up to ROW EXCLUSIVE) holds nobody up and the session keeps it; a stronger one
// ends the session, and the guard records whose it was.
TEST_F(SessionGuard, NoLockOfALoginHoldsUpTheOthers)
{
    GuardProcess guard(dbName);
    const QString tables = U("array[") + [&] {
        QStringList quoted;
        for (const QString &r : relations())
            quoted << U("'%1'").arg(r);
        return quoted.join(u',');
    }() + U("]::text[]");
    auto b = session("b"), adm = session("adm");
    likeThePrograms(*b);
    likeThePrograms(*adm);
    const QString readsB = readEverything("b"), readsAdm = readEverything("adm");
    ASSERT_TRUE(readsB.contains(U("vworkers")) && readsB.contains(U("vedinst"))) << S(readsB);
    ASSERT_TRUE(readsAdm.contains(U("vrecognitions"))) << S(readsAdm);
    int taken = 0;
    for (const char *mode : kModes) {
        SCOPED_TRACE(mode);
        auto a = session("a");
        ASSERT_TRUE(a->run(U("begin")));
        const bool strong = QByteArray(mode) != "access share" && QByteArray(mode) != "row share"
                            && QByteArray(mode) != "row exclusive";
        // A strong lock is ended as soon as the guard sees it, maybe before all are taken.
        a->start(U("do $$ declare r text; begin foreach r in array %1 loop"
                   " begin execute format('lock table %s in %2 mode', r);"
                   " exception when insufficient_privilege then null; end; end loop; end $$")
                     .arg(tables, U(mode)));
        if (!strong) {
            EXPECT_TRUE(a->outcome().ok) << S(a->outcome().error);
            taken += owner(QStringLiteral("select count(*) from pg_locks where pid = %1 and locktype = 'relation'"
                                          " and granted and mode = '%2'")
                               .arg(a->pid())
                               .arg(lockName(mode)))
                         .toInt();
        }
        const auto reads = together({{b.get(), readsB}, {adm.get(), readsAdm}});
        for (const auto &o : reads)
            EXPECT_TRUE(o.ok) << S(o.error);
        const auto writes = together({{b.get(), U("insert into predmets (predmet) values ('Черчение')")},
                                      {adm.get(), U("update teachers set phone = '1' where id = 1")}});
        for (const auto &o : writes)
            EXPECT_TRUE(o.ok && o.rows == 1) << S(o.error);
        if (strong) {
            EXPECT_FALSE(alive(a->pid(), 30000));
            EXPECT_TRUE(endedReason(a->pid(), "a").contains(U("которую программы не берут"))) << S(endedReason(a->pid(), "a"));
        } else {
            EXPECT_TRUE(a->run(U("rollback")));
            EXPECT_TRUE(a->outcome().ok) << S(a->outcome().error);
            EXPECT_EQ(S(endedReason(a->pid(), "a")), "");
        }
    }
    EXPECT_GT(taken, 3 * 40) << "the login locked few relations: the case shows nothing";
}

// A recognition of another district's person, kept in a transaction the login leaves open, holds
// none of his rows: his own district and a privileged login change his row, his years and his
// places (a place added or moved rewrites the keys of all of them) without waiting for a lock,
// the guard has nobody to end, and the login reads him until its transaction ends.
TEST_F(SessionGuard, ARecognitionKeptInAnOpenTransactionHoldsNoneOfThePersonsRows)
{
    GuardProcess guard(dbName);
    auto a = session("a"), b = session("b"), adm = session("adm");
    likeThePrograms(*b);
    likeThePrograms(*adm);
    const QString seesThePerson = U("do $$ begin if (select count(*) from teachers where id = 2) <> 1 then"
                                    " raise exception 'person 2 not read'; end if; end $$");
    ASSERT_TRUE(a->run(U("begin")));
    ASSERT_TRUE(a->run(U("select \"GetIdTeacher\"('Второй', 'Борис', 'Петрович', '1975-01-01')")));
    ASSERT_TRUE(a->outcome().ok) << S(a->outcome().error);
    const struct {
        LoginThread *who;
        const char *sql;
    } writes[] = {
        {b.get(), "update teachers set phone = '2' where id = 2"},
        {b.get(), "update tacyear set exped = 3 where id = 21"},
        {b.get(), "update workspaces set exedinst = 2 where id = 211"},
        {b.get(), "insert into vwspaces (scoollid, dolzhnostid, exedinst, cvalcategid, exdolzhn, stavka, idtacyear)"
                  " values (9101, 902, 0, 901, 0, 0.5, 21)"},
        {b.get(), "delete from vwspaces where idtacyear = 21 and id <> 211"},
        {adm.get(), "update teachers set phone = '3' where id = 2"},
        {adm.get(), "update tacyear set exped = 4 where id = 21"},
        {adm.get(), "update workspaces set scoollid = 9001 where id = 211"},
        {adm.get(), "update workspaces set scoollid = 9101 where id = 211"},
    };
    for (const auto &w : writes) {
        SCOPED_TRACE(w.sql);
        EXPECT_TRUE(w.who->run(U(w.sql))) << "waits for a lock";
        EXPECT_TRUE(w.who->outcome().ok && w.who->outcome().rows == 1) << S(w.who->outcome().error);
    }
    EXPECT_TRUE(a->run(seesThePerson));
    EXPECT_TRUE(a->outcome().ok) << S(a->outcome().error);
    EXPECT_TRUE(alive(a->pid()));
    EXPECT_EQ(S(endedReason(a->pid(), "a")), "");
    ASSERT_TRUE(a->run(U("rollback")));
    // The recognition went with the transaction: the person is b's alone again.
    EXPECT_EQ(S(testdb::value(as("a"), U("select count(*) from teachers where id = 2"))), "0");
    EXPECT_EQ(S(owner(U("select phone || ' ' || exedinst || ' ' || scoollid from teachers t join tacyear y on y.idteacher = t.id"
                        " join workspaces w on w.idtacyear = y.id where y.id = 21"))),
              "3 2.00 9101");
}

// A login fills the queue of notifications on purpose, with a listener of its own kept in a
// transaction: the guard ends no other login's long statement or transaction for it; the
// listener's own transaction, past its bound, is what ends it, and the queue then empties.
TEST_F(SessionGuard, TheNotificationQueueFilledOnPurposeEndsNoOtherLoginsSession)
{
    auto listener = session("a"), b = session("b");
    ASSERT_TRUE(listener->run(U("listen stavrel_guard_queue")));
    ASSERT_TRUE(listener->run(U("begin")));
    ASSERT_TRUE(listener->run(U("select 1")));
    const testdb::Outcome sent =
        testdb::run(as("a"), U("select count(pg_notify('stavrel_guard_queue', repeat('x', 7900) || g)) from generate_series(1, 1500) g"));
    ASSERT_TRUE(sent.ok) << S(sent.error);
    ASSERT_GE(owner(U("select pg_notification_queue_usage()")).toDouble(), 0.001);
    ASSERT_TRUE(b->run(U("begin")));
    ASSERT_TRUE(b->run(U("select count(*) from teachers")));
    b->start(U("select pg_sleep(3)"));
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(round(U("'0', '0', '1 min', null, null")), QStringList{});
        QThread::msleep(200);
    }
    EXPECT_TRUE(b->outcome().ok) << S(b->outcome().error);
    EXPECT_TRUE(b->run(U("commit")));
    EXPECT_TRUE(b->outcome().ok) << S(b->outcome().error);
    EXPECT_TRUE(alive(listener->pid()));
    EXPECT_EQ(S(owner(U("select count(*) from stavrel_ended_sessions where pid in (%1, %2)").arg(b->pid()).arg(listener->pid()))), "0");
    // Past its transaction's bound the listener is ended, for its transaction alone.
    EXPECT_EQ(round(U("'0', '0', '0.5 s', null, null")), QStringList{QString::number(listener->pid())});
    EXPECT_FALSE(alive(listener->pid()));
    EXPECT_TRUE(endedReason(listener->pid(), "a").startsWith(U("в транзакции"))) << S(endedReason(listener->pid(), "a"));
    const QDeadlineTimer deadline(10000);
    while (owner(U("select pg_notification_queue_usage()")).toDouble() >= 0.001 && !deadline.hasExpired())
        QThread::msleep(100);
    EXPECT_LT(owner(U("select pg_notification_queue_usage()")).toDouble(), 0.001);
}

// A login's session holds a row another waits for, and itself waits for rows the login's other
// sessions hold, sitting idle in their transactions, through whatever lock a login may still
// take: once the one held up has waited past its bound, the whole chain upstream of it is ended,
// the session that waits with the rest; holders that connect again and take the rows anew hold
// up nobody, and the write the privileged login waited with goes through.
TEST_F(SessionGuard, TheChainUpstreamOfAHeldUpSessionIsEndedWhateverItsSessionsDo)
{
    const QString mine = newPerson("a", "Цепь"), other = newPerson("a", "Звено");
    ASSERT_TRUE(mine.toInt() > 0 && other.toInt() > 0) << S(mine) << S(other);
    const struct {
        const char *road;
        const char *hold; // by the idle sessions, %1 the person
        const char *take; // by the chain's session, waiting on them
    } roads[] = {
        {"a row written", "update teachers set phone = 'h' where id = %1", "update teachers set phone = 'w' where id = %1"},
        {"a row read for share", "select 1 from teachers where id = %1 for share", "update teachers set phone = 'w' where id = %1"},
        {"a row read for key share", "select 1 from teachers where id = %1 for key share", "delete from teachers where id = %1"},
        {"a person's rows taken for the card", "select stavrel_lock_worker(%1)", "select stavrel_lock_worker(%1)"},
    };
    for (const auto &road : roads) {
        SCOPED_TRACE(road.road);
        std::vector<std::unique_ptr<LoginThread>> holders;
        for (int i = 0; i < 2; ++i) {
            holders.push_back(session("a"));
            ASSERT_TRUE(holders.back()->run(U("begin")));
            ASSERT_TRUE(holders.back()->run(U(road.hold).arg(other)));
            ASSERT_TRUE(holders.back()->outcome().ok) << S(holders.back()->outcome().error);
            if (QByteArray(road.hold).contains("update") || QByteArray(road.hold).contains("lock_worker"))
                break; // taken by one alone
        }
        auto chain = session("a"), adm = session("adm");
        likeThePrograms(*adm);
        ASSERT_TRUE(chain->run(U("begin")));
        ASSERT_TRUE(chain->run(U("update teachers set phone = 'c' where id = %1").arg(mine)));
        ASSERT_FALSE(chain->run(U(road.take).arg(other))) << "the chain's session did not wait";
        ASSERT_FALSE(adm->run(U("update teachers set phone = 'v' where id = %1").arg(mine))) << "the privileged write did not wait";
        // Within the bound nobody is ended.
        EXPECT_EQ(round(U("'30 s', '30 s', '10 min', null, null")), QStringList{});
        EXPECT_TRUE(roundsUntil(kShortBounds, [&] { return adm->ended(); }));
        EXPECT_TRUE(adm->outcome().ok && adm->outcome().rows == 1) << S(adm->outcome().error);
        EXPECT_FALSE(alive(chain->pid()));
        EXPECT_TRUE(endedReason(chain->pid(), "a").contains(U("задерживает других"))) << S(endedReason(chain->pid(), "a"));
        EXPECT_EQ(S(owner(U("select array_to_string(waiters, ',') from stavrel_ended_sessions where pid = %1").arg(chain->pid()))),
                  S(QString::number(adm->pid())));
        // Holders sharing a row are waited for one after the other: the one waited for is ended,
        // one that holds up nobody any more may stay.
        EXPECT_TRUE(std::any_of(holders.begin(), holders.end(), [&](const auto &h) { return !alive(h->pid()); }));
        // Connected again, the holders take the rows anew: the privileged login writes on.
        auto again = session("a");
        ASSERT_TRUE(again->run(U("begin")));
        ASSERT_TRUE(again->run(U(road.hold).arg(other)));
        EXPECT_TRUE(adm->run(U("update teachers set phone = 'v2' where id = %1").arg(mine)));
        EXPECT_TRUE(adm->outcome().ok && adm->outcome().rows == 1) << S(adm->outcome().error);
        EXPECT_TRUE(again->run(U("rollback")));
    }
}

// A district's session that holds a row of its own and waits for its person, whom another login
// recognised and holds for its card, passes on that login's wait to the privileged login waiting
// for its row: the guard ends the other login's session, not the district's, whose write then
// goes through.
TEST_F(SessionGuard, ASessionThatOnlyPassesOnAnotherLoginsWaitIsNotEnded)
{
    const QString own = newPerson("b", "Своя");
    ASSERT_TRUE(own.toInt() > 0) << S(own);
    auto holder = session("a"), passer = session("b"), adm = session("adm");
    likeThePrograms(*adm);
    ASSERT_TRUE(holder->run(U("begin")));
    ASSERT_TRUE(holder->run(U("select \"GetIdTeacher\"('Второй', 'Борис', 'Петрович', '1975-01-01')")));
    ASSERT_TRUE(holder->run(U("select stavrel_lock_worker(2)")));
    ASSERT_EQ(S(owner(U("select count(*) from pg_locks where pid = %1 and locktype = 'transactionid'").arg(holder->pid()))), "1");
    ASSERT_TRUE(passer->run(U("begin")));
    ASSERT_TRUE(passer->run(U("update teachers set phone = 'p' where id = %1").arg(own)));
    ASSERT_FALSE(passer->run(U("update teachers set phone = 'p' where id = 2"))) << "the district's write did not wait";
    ASSERT_FALSE(adm->run(U("update teachers set phone = 'v' where id = %1").arg(own))) << "the privileged write did not wait";
    EXPECT_EQ(S(owner(U("select passes_on::text from stavrel_blocking_sessions() where pid = %1").arg(passer->pid()))), "true");
    EXPECT_TRUE(roundsUntil(kShortBounds, [&] { return passer->ended(); }));
    EXPECT_TRUE(passer->outcome().ok && passer->outcome().rows == 1) << S(passer->outcome().error);
    EXPECT_TRUE(passer->run(U("commit")));
    EXPECT_TRUE(adm->outcome().ok && adm->outcome().rows == 1) << S(adm->outcome().error);
    EXPECT_FALSE(alive(holder->pid()));
    EXPECT_TRUE(alive(passer->pid()));
    EXPECT_EQ(S(endedReason(passer->pid(), "b")), "");
    EXPECT_EQ(S(owner(U("select (%1 = any (waiters))::text from stavrel_ended_sessions where pid = %2").arg(passer->pid()).arg(holder->pid()))),
              "true");
}

// A login asks for a lock the programs never take on a table another login reads, through a
// cursor it fetches from now and then or in a long statement: the asker is ended at once, by
// the guard's round and by the administrator's step alike, never the reader, who reads on.
TEST_F(SessionGuard, AStrongLockAskedWhileAnotherReadsEndsTheAskerNotTheReader)
{
    const struct {
        const char *reading;
        const char *round;
    } cases[] = {
        {"cursor", "'5 s', '10 s', '10 min', null, null"},
        {"cursor", ""},
        {"statement", "'5 s', '10 s', '10 min', null, null"},
        {"statement", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.reading) + " " + c.round);
        auto reader = session("b"), asker = session("a");
        if (QByteArray(c.reading) == "cursor") {
            ASSERT_TRUE(reader->run(U("begin")));
            ASSERT_TRUE(reader->run(U("declare c cursor for select id from teachers order by id")));
            ASSERT_TRUE(reader->run(U("fetch 1 from c")));
        } else {
            reader->start(U("select count(*) from teachers, pg_sleep(3)"));
            const QDeadlineTimer deadline(5000);
            while (owner(U("select count(*) from pg_locks where pid = %1 and relation = 'teachers'::regclass").arg(reader->pid())) == u"0"
                   && !deadline.hasExpired())
                QThread::msleep(10);
        }
        ASSERT_TRUE(asker->run(U("begin")));
        ASSERT_FALSE(asker->run(U("lock table teachers in access exclusive mode"))) << "the asker did not wait: " << S(asker->outcome().error);
        EXPECT_EQ(round(U(c.round)), QStringList{QString::number(asker->pid())});
        EXPECT_FALSE(alive(asker->pid()));
        EXPECT_TRUE(endedReason(asker->pid(), "a").startsWith(U("просит блокировку, которую программы не берут: AccessExclusiveLock")))
            << S(endedReason(asker->pid(), "a"));
        EXPECT_TRUE(alive(reader->pid()));
        EXPECT_EQ(S(endedReason(reader->pid(), "b")), "");
        if (QByteArray(c.reading) == "cursor") {
            EXPECT_TRUE(reader->run(U("fetch 1 from c")));
            EXPECT_TRUE(reader->outcome().ok) << S(reader->outcome().error);
            EXPECT_TRUE(reader->run(U("commit")));
        } else {
            EXPECT_TRUE(reader->outcome().ok) << S(reader->outcome().error);
        }
    }
}

// At SERIALIZABLE a session's reads leave predicate locks: a session that holds a row another
// waits for is ended for the wait's bound, as at any level, not at once as for a strong lock.
TEST_F(SessionGuard, ASerializableHolderIsEndedByTheWaitNotForItsPredicateLocks)
{
    auto holder = session("a"), adm = session("adm");
    likeThePrograms(*adm);
    ASSERT_TRUE(holder->run(U("begin isolation level serializable")));
    ASSERT_TRUE(holder->run(U("select count(*) from teachers")));
    ASSERT_TRUE(holder->run(U("update teachers set phone = 's' where id = 1")));
    ASSERT_NE(S(owner(U("select count(*) from pg_locks where pid = %1 and mode = 'SIReadLock'").arg(holder->pid()))), "0");
    ASSERT_FALSE(adm->run(U("update teachers set phone = 'v' where id = 1"))) << "the privileged write did not wait";
    EXPECT_EQ(S(owner(U("select coalesce(strong_locks, '') from stavrel_blocking_sessions() where pid = %1").arg(holder->pid()))), "");
    EXPECT_EQ(round(U("'30 s', '30 s', '10 min', null, null")), QStringList{});
    EXPECT_TRUE(alive(holder->pid()));
    EXPECT_TRUE(roundsUntil(kShortBounds, [&] { return adm->ended(); }));
    EXPECT_TRUE(adm->outcome().ok) << S(adm->outcome().error);
    EXPECT_TRUE(endedReason(holder->pid(), "a").contains(U("задерживает других"))) << S(endedReason(holder->pid(), "a"));
}

// A transaction of a login that holds nobody up but keeps rows from VACUUM is ended past its
// bound; VACUUM then removes the rows it kept.
TEST_F(SessionGuard, ATransactionPastItsBoundIsEndedAndVacuumRemovesWhatItKept)
{
    testdb::exec(dbName, U("create table if not exists guard_dead (id integer); truncate guard_dead;"
                           " insert into guard_dead select generate_series(1, 280)"));
    auto reader = session("a");
    ASSERT_TRUE(reader->run(U("set idle_in_transaction_session_timeout = 0")));
    ASSERT_TRUE(reader->run(U("begin isolation level repeatable read")));
    ASSERT_TRUE(reader->run(U("select count(*) from teachers")));
    // The update's counts reach the statistics before the vacuum sets what it could not remove.
    testdb::exec(dbName, U("update guard_dead set id = -id; select pg_stat_force_next_flush()"));
    const QString deadAfterVacuum = U("select n_dead_tup from pg_stat_user_tables where relname = 'guard_dead'");
    testdb::exec(dbName, U("vacuum guard_dead"));
    EXPECT_EQ(S(owner(deadAfterVacuum)), "280");
    EXPECT_EQ(round(U("'0', '0', '1 min', null, null")), QStringList{});
    QThread::msleep(600);
    EXPECT_EQ(round(U("'0', '0', '0.5 s', null, null")), QStringList{QString::number(reader->pid())});
    EXPECT_FALSE(alive(reader->pid()));
    EXPECT_TRUE(endedReason(reader->pid(), "a").startsWith(U("в транзакции"))) << S(endedReason(reader->pid(), "a"));
    testdb::exec(dbName, U("vacuum guard_dead"));
    EXPECT_EQ(S(owner(deadAfterVacuum)), "0");
}

// Ten sessions of a login take ACCESS EXCLUSIVE of a table in turn while another login reads it:
// once the guard has ended the login's sessions as often as its bound allows within a minute,
// the login gets no new session, the privileged logins read why and until when, the other
// login's reads go on, and once the time is over the login connects again with its limit back.
TEST_F(SessionGuard, ALoginWhoseSessionsKeepBeingEndedIsRefusedForAWhile)
{
    // A login of its own: the refusal ends every session of the login.
    const QString login = logins->make(U("rotating"));
    testdb::exec(U("postgres"), U("alter role %1 connection limit 10").arg(login));
    const QString refusal = U("'0', '0', '10 min', 10, '3 s'");
    auto reader = session("b");
    std::vector<std::unique_ptr<LoginThread>> rotation;
    for (int i = 0; i < 10; ++i)
        rotation.push_back(session("rotating"));
    int ended = 0;
    for (auto &s : rotation) {
        if (owner(U("select count(*) from pg_stat_activity where pid = %1").arg(s->pid())) == u"0")
            continue; // ended with the login's refusal
        ASSERT_TRUE(s->run(U("begin")));
        ASSERT_TRUE(s->run(U("lock table teachers in access exclusive mode")));
        EXPECT_FALSE(reader->run(U("select count(*) from teachers"))) << "the read did not wait";
        round(refusal);
        EXPECT_TRUE(reader->outcome().ok) << S(reader->outcome().error);
        EXPECT_FALSE(alive(s->pid()));
        ++ended;
    }
    EXPECT_EQ(ended, 10);
    const QString refused = testdb::value(as("adm"), U("select reason from stavrel_refused_logins where login = '%1' and given_back is null").arg(login));
    EXPECT_TRUE(refused.contains(U("завершены 10 раз за минуту"))) << S(refused);
    {
        QSqlDatabase again = QSqlDatabase::addDatabase(U("QODBC"), U("guard_refused"));
        again.setDatabaseName(testdb::connectionString(dbName, login, logins->password()));
        EXPECT_FALSE(again.open());
        EXPECT_TRUE(again.lastError().text().contains(U("слишком много подключений"))) << S(again.lastError().text());
    }
    QSqlDatabase::removeDatabase(U("guard_refused"));
    EXPECT_TRUE(reader->run(U("select count(*) from teachers")));
    EXPECT_TRUE(reader->outcome().ok) << S(reader->outcome().error);
    EXPECT_TRUE(roundsUntil(refusal, [&] {
        return owner(U("select count(*) from stavrel_refused_logins where login = '%1' and given_back is null").arg(login)) == u"0";
    }));
    EXPECT_EQ(S(owner(U("select rolconnlimit from pg_roles where rolname = '%1'").arg(login))), "10");
    auto back = session("rotating");
    EXPECT_TRUE(back->run(U("select count(*) from teachers")));
    EXPECT_TRUE(back->outcome().ok) << S(back->outcome().error);
}

// With the record grown to 3 million rows (days of a login's sessions ended over and over), a
// round of the guard that ends a session counts the logins' ends and cleans the old rows through
// the index of the time, reading the table whole never, and cleans a bounded number a round.
TEST_F(SessionGuard, ARoundReadsTheGrownRecordThroughItsIndex)
{
    testdb::exec(dbName, U("insert into stavrel_ended_sessions (ended, pid, login, program, reason, waiters)"
                           " select stavrel_local_time(now()) - case when g <= 300000 then interval '91 days' else interval '1 hour' end"
                           " - g * interval '1 s', g,"
                           " 'x' || (g % 50), '', 'задерживает других 5 с', '{}' from generate_series(1, 3000000) g;"
                           " analyze stavrel_ended_sessions"));
    const QString old = U("select count(*) from stavrel_ended_sessions where ended < stavrel_local_time(now()) - interval '90 days'");
    EXPECT_EQ(S(owner(old)), "300000");
    auto holder = session("a"), adm = session("adm");
    ASSERT_TRUE(holder->run(U("begin")));
    ASSERT_TRUE(holder->run(U("update teachers set phone = 'r' where id = 1")));
    ASSERT_FALSE(adm->run(U("update teachers set phone = 'v' where id = 1"))) << "the privileged write did not wait";
    QSqlDatabase o = db();
    ASSERT_TRUE(o.transaction());
    EXPECT_EQ(round(U("'0', '0', '10 min', 10, '10 min'")), QStringList{QString::number(holder->pid())});
    EXPECT_EQ(S(owner(U("select seq_scan || ' ' || (idx_scan > 0) from pg_stat_xact_user_tables where relname = 'stavrel_ended_sessions'"))),
              "0 true");
    ASSERT_TRUE(o.commit());
    EXPECT_TRUE(adm->outcome().ok) << S(adm->outcome().error);
    EXPECT_EQ(S(owner(old)), "299000");
    testdb::exec(dbName, U("truncate stavrel_ended_sessions"));
}

// The administrator's step of the README: it shows the login's session that holds another up and
// ends it; an ordinary login may do neither.
TEST_F(SessionGuard, TheAdministratorEndsASessionThatHoldsOthersUpInOneStep)
{
    QFile readme(sourceDir() + U("/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    const QRegularExpression look(U("`(select \\* from stavrel_blocking_sessions\\(\\);)`")),
        end(U("`(select \\* from stavrel_end_blockers\\(\\);)`"));
    ASSERT_TRUE(look.match(text).hasMatch() && end.match(text).hasMatch());
    auto a = session("a"), adm = session("adm");
    ASSERT_TRUE(a->run(U("begin")));
    ASSERT_TRUE(a->run(U("update teachers set phone = '3' where id = 1")));
    EXPECT_FALSE(adm->run(U("update teachers set phone = '4' where id = 1"))) << "the privileged login's write did not wait";
    const QString pid = QString::number(a->pid());
    for (const QRegularExpression *step : {&look, &end}) {
        const QString refused = testdb::value(as("b"), step->match(text).captured(1));
        EXPECT_TRUE(refused.contains(U("нет доступа к функции"))) << S(refused);
    }
    EXPECT_EQ(S(testdb::value(as("adm"), look.match(text).captured(1))), S(pid));
    EXPECT_EQ(S(testdb::value(as("adm"), end.match(text).captured(1))), S(pid));
    EXPECT_TRUE(adm->outcome().ok) << S(adm->outcome().error);
    EXPECT_FALSE(alive(a->pid()));
    EXPECT_EQ(S(testdb::value(as("adm"), U("select login from stavrel_ended_sessions where pid = ") + pid)),
              S(logins->login(U("a"))));
}

// A statement of a login that raised its own memory bounds past what the server has fails with
// "out of memory" alone: the server does not restart, and the other sessions and its own go on.
TEST_F(SessionGuard, AStatementAskingTooMuchMemoryFailsAlone)
{
    const QString pid = owner(U("select pg_backend_pid()"));
    QFile limits(U("/proc/%1/limits").arg(pid));
    ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
    const QString addressSpace = QString::fromUtf8(limits.readAll()).section(U("Max address space"), 1).section(u'\n', 0, 0);
    ASSERT_FALSE(addressSpace.simplified().startsWith(U("unlimited")))
        << "the server runs without a memory limit: stop it (scripts/stop.sh) and run scripts/db-setup.sh";
    const QString started = owner(U("select pg_postmaster_start_time()"));
    auto b = session("b");
    QSqlDatabase a = as("a");
    ASSERT_TRUE(testdb::run(a, U("set work_mem = '4GB'")).ok);
    ASSERT_TRUE(testdb::run(a, U("set hash_mem_multiplier = 100")).ok);
    const testdb::Outcome big = testdb::run(a, U("select count(*) from (select g, count(*) from generate_series(1, 200000000) g group by g) x"));
    EXPECT_FALSE(big.ok);
    EXPECT_TRUE(big.error.contains(U("нехватка памяти"))) << S(big.error);
    EXPECT_EQ(S(testdb::value(a, U("select 1"))), "1");
    EXPECT_TRUE(b->run(U("select 1")));
    EXPECT_TRUE(b->outcome().ok) << S(b->outcome().error);
    EXPECT_EQ(S(owner(U("select pg_postmaster_start_time()"))), S(started));
}

// What a login may lock of the cluster's shared catalogues: the row of its role (its own password
// changed), its settings (for every database or for one, which also take the shared lock of its
// role and of the database), its default privileges (the shared lock of its role), the row of a
// database it may connect to (a grant that grants nothing still writes it) and the shared
// catalogues themselves in ACCESS SHARE mode (pg_roles reaching pg_authid); no other right lets
// it lock one (COMMENT and SECURITY LABEL on roles and databases, GRANT on a parameter or a
// tablespace, ALTER DATABASE are refused before anything is kept). Held in a transaction left
// open by three sessions (those queued behind the first take it as it is ended) and taken again at
// once by each new session, while another session of the login keeps a table lock the programs
// never take, by the guard's round (refusing after 8 ends, so that new sessions take it again
// meanwhile) and by the administrator's step: the login is refused and its sessions gone within a
// few rounds, every round returns, and each session ended is recorded.
TEST_F(SessionGuard, ALoginHoldingWhatItMayLockOfTheSharedCataloguesIsEndedAndRefusedAllTheSame)
{
    const QString heldRow = U("select count(*) > 0 from pg_stat_activity where usename = '%1' and wait_event_type = 'Lock'");
    const struct {
        const char *road;
        const char *take; // {login}, {database}, {password} the login's, the database
        QString taken;    // true once it is taken: a row held, or the catalogue locked
        const char *step; // the guard's round's bounds, or "" for the administrator's step
    } roads[] = {
        {"its own password", "alter role {login} password '{password}'", heldRow, "'1 s', '2 s', '10 min', 8, '10 min'"},
        {"its own password, the administrator's step", "alter role {login} password '{password}'", heldRow, ""},
        {"its settings", "alter role {login} set work_mem = '8MB'", heldRow, "'1 s', '2 s', '10 min', 8, '10 min'"},
        {"its settings in the database", "alter role {login} in database {database} set work_mem = '8MB'", heldRow,
         "'1 s', '2 s', '10 min', 8, '10 min'"},
        {"its default privileges", "alter default privileges grant select on tables to public", heldRow,
         "'1 s', '2 s', '10 min', 8, '10 min'"},
        {"the database's row", "grant connect on database {database} to public", heldRow, "'1 s', '2 s', '10 min', 8, '10 min'"},
        {"template0's row", "grant connect on database template0 to public", heldRow, "'1 s', '2 s', '10 min', 8, '10 min'"},
        {"the shared catalogues",
         "lock table pg_roles, pg_database, pg_db_role_setting, pg_auth_members, pg_tablespace, pg_shdepend,"
         " pg_shdescription, pg_shseclabel, pg_replication_origin, pg_parameter_acl in access share mode",
         U("select count(*) > 0 from pg_locks l join pg_stat_activity a using (pid) where a.usename = '%1'"
           " and l.relation = 'pg_authid'::regclass"),
         "'1 s', '2 s', '10 min', 8, '10 min'"},
    };
    // The administrator's own lock time-out, which the step does not wait out.
    ASSERT_TRUE(testdb::run(as("adm"), U("set lock_timeout = '20s'")).ok);
    int n = 0;
    for (const auto &road : roads) {
        SCOPED_TRACE(road.road);
        const QString login = ownLogin(U("shared%1").arg(++n));
        const QString take =
            U(road.take).replace(U("{login}"), login).replace(U("{database}"), dbName).replace(U("{password}"), logins->password());
        std::vector<std::unique_ptr<Retaker>> holders;
        for (int i = 0; i < 3; ++i)
            holders.push_back(retaker(login, {U("begin"), take}));
        const QDeadlineTimer taking(30000);
        while (owner(QString(road.taken).arg(login)) != u"1" && !taking.hasExpired())
            QThread::msleep(20);
        ASSERT_EQ(S(owner(QString(road.taken).arg(login))), "1") << "the road is not taken";
        holders.push_back(retaker(login, {U("begin"), U("lock table predmets in exclusive mode")}));
        QStringList ended, failed;
        const QDeadlineTimer deadline(60000);
        int steps = 0;
        while (!refusedAndGone(login) && !deadline.hasExpired()) {
            const QStringList pids = *road.step ? round(U(road.step))
                                                : testdb::rows(as("adm"), U("select pid::text from stavrel_end_blockers()"));
            for (const QString &pid : pids)
                (pid.startsWith(u'<') ? failed : ended) << pid;
            ++steps;
            QThread::msleep(100);
        }
        EXPECT_TRUE(refusedAndGoneWithin(login, 10000)) << "after " << steps << " rounds";
        EXPECT_EQ(S(failed), "");
        // A guard quicker than the login's reconnections refuses it before a new session takes
        // the road again: either way it is refused.
        std::printf("   the road taken %d times\n", holders[0]->takes() + holders[1]->takes() + holders[2]->takes());
        EXPECT_EQ(S(unrecorded(ended)), "");
        // Refused, its sessions try again in vain.
        const int refusedBefore = holders.front()->refused();
        const QDeadlineTimer trying(10000);
        while (holders.front()->refused() == refusedBefore && !trying.hasExpired())
            QThread::msleep(20);
        EXPECT_GT(holders.front()->refused(), refusedBefore);
        EXPECT_TRUE(refusedAndGoneWithin(login, 10000));
    }
}

// Rounds of the guard and the administrators' steps, four at once over and over, while a login
// whose sessions keep its role's row and strong locks is refused and given back time and again:
// none of them fails against another ("tuple concurrently updated" of the login's role), and
// each refusal is given back.
TEST_F(SessionGuard, RoundsAndAdministratorsStepsAtOnceNeverFailAgainstEachOther)
{
    const QString login = ownLogin(U("cycling"));
    std::vector<std::unique_ptr<Retaker>> holders;
    holders.push_back(retaker(login, {U("begin"), U("alter role %1 password '%2'").arg(login, logins->password())}));
    for (int i = 0; i < 3; ++i)
        holders.push_back(retaker(login, {U("begin"), U("lock table predmets in share mode")}));
    std::vector<std::unique_ptr<LoginThread>> admins;
    for (int i = 0; i < 3; ++i)
        admins.push_back(session("adm"));
    const QString step = U("select count(*) from stavrel_end_blockers('1 s', '2 s', '10 min', 1, '1 s')");
    QStringList failures;
    // Forty rounds at least, and on a loaded machine on until the login has taken its row again
    // and been given back twice, which is what the rounds must not fail against.
    const auto givenBack = [&] {
        return owner(U("select count(*) from stavrel_refused_logins where login = '%1' and given_back is not null").arg(login)).toInt();
    };
    const QDeadlineTimer enough(180000);
    for (int i = 0; i < 40 || ((holders.front()->takes() < 2 || givenBack() < 2) && !enough.hasExpired()); ++i) {
        for (auto &a : admins)
            a->start(step);
        const QString mine = owner(step);
        if (!QRegularExpression(U("^\\d+$")).match(mine).hasMatch())
            failures << mine;
        for (auto &a : admins)
            if (!a->outcome().ok)
                failures << a->outcome().error;
        QThread::msleep(50);
    }
    EXPECT_EQ(S(failures), "");
    EXPECT_GE(givenBack(), 2);
    EXPECT_GE(holders.front()->takes(), 2);
}

// The road, the guard running as the set-up runs it: a login keeps its role's row locked
// (its password changed in a transaction left open, taken again by a new session as soon as one
// is ended) while its other sessions keep a table of persons in ACCESS EXCLUSIVE mode. The guard
// goes on ending them, refuses the login, never fails a round, records every end it tells, and
// the others' reads of that table go on.
TEST_F(SessionGuard, TheGuardRefusesALoginThatKeepsItsRoleRowLocked)
{
    GuardProcess guard(dbName);
    const QString login = ownLogin(U("ownrow"), 901);
    std::vector<std::unique_ptr<Retaker>> holders;
    for (int i = 0; i < 2; ++i)
        holders.push_back(retaker(login, {U("begin"), U("alter role %1 password '%2'").arg(login, logins->password())}));
    for (int i = 0; i < 6; ++i)
        holders.push_back(retaker(login, {U("begin"), U("lock table teachers in access exclusive mode")}));
    auto b = session("b"), adm = session("adm");
    likeThePrograms(*b);
    likeThePrograms(*adm);
    const QDeadlineTimer deadline(90000);
    int reads = 0;
    while (!refusedAndGone(login) && !deadline.hasExpired()) {
        for (const auto &o : together({{b.get(), U("select count(*) from teachers")}, {adm.get(), U("select count(*) from teachers")}}))
            EXPECT_TRUE(o.ok) << S(o.error);
        ++reads;
    }
    EXPECT_TRUE(refusedAndGoneWithin(login, 10000)) << "after " << reads << " reads each";
    EXPECT_GE(holders[0]->takes() + holders[1]->takes(), 1);
    const QString said = QString::fromUtf8(guard.stop());
    EXPECT_FALSE(said.contains(U("the round failed"))) << S(said);
    QStringList told;
    for (const auto &m : QRegularExpression(U("ended session (\\d+) of login ")).globalMatch(said))
        told << m.captured(1);
    EXPECT_FALSE(told.isEmpty()) << S(said);
    EXPECT_EQ(S(unrecorded(told)), "");
}

// pg_blocking_pids of the second of two sessions queued for a row names the first, not the row's
// holder: an ordinary login's save queued first behind another login's holder is not ended for
// that holder, whether its statement ends as it gets the row or works on a moment more, and the
// privileged write queued behind it goes through after it.
TEST_F(SessionGuard, AnInnocentSaveQueuedBehindAHoldersRowIsNotEndedForIt)
{
    const struct {
        const char *save;
        const char *sql;
    } saves[] = {
        {"one statement", "update predmets set predmet = 'Сохранено' where id = 901"},
        {"a save that works on after taking the row",
         "begin; update predmets set predmet = 'Сохранено' where id = 901; select pg_sleep(1); commit;"},
    };
    for (const auto &save : saves) {
        SCOPED_TRACE(save.save);
        auto holder = session("a"), innocent = session("b"), adm = session("adm");
        ASSERT_TRUE(adm->run(U("set lock_timeout = '15s'")));
        ASSERT_TRUE(innocent->run(U("set lock_timeout = '15s'")));
        ASSERT_TRUE(holder->run(U("begin")));
        ASSERT_TRUE(holder->run(U("update predmets set predmet = 'Держит' where id = 901")));
        ASSERT_FALSE(innocent->run(U(save.sql))) << "the save did not wait";
        ASSERT_FALSE(adm->run(U("update predmets set predmet = 'Админ' where id = 901"))) << "the privileged write did not wait";
        ASSERT_EQ(S(owner(U("select array_to_string(pg_blocking_pids(%1), ',')").arg(adm->pid()))), S(QString::number(innocent->pid())));
        EXPECT_TRUE(roundsUntil(kShortBounds, [&] { return adm->ended(); }));
        EXPECT_TRUE(innocent->outcome().ok) << S(innocent->outcome().error);
        EXPECT_TRUE(adm->outcome().ok && adm->outcome().rows == 1) << S(adm->outcome().error);
        EXPECT_FALSE(alive(holder->pid()));
        EXPECT_TRUE(endedReason(holder->pid(), "a").contains(U("задерживает других"))) << S(endedReason(holder->pid(), "a"));
        EXPECT_TRUE(alive(innocent->pid()));
        EXPECT_EQ(S(endedReason(innocent->pid(), "b")), "");
        EXPECT_EQ(S(owner(U("select predmet from predmets where id = 901"))), S(U("Админ")));
    }
}

// A district's session holds a person's row, or a position a place refers to, and waits for a row
// that sessions of one or two other logins (of its district and another) hold together in SHARE
// mode, connecting again and taking it anew at once whenever they are ended. The guard, running as
// the set-up runs it, ends them, and once the write held up still waits after that, the session
// that passes their wait on too: the privileged write of the person and another district's save of
// a place with the position go through within the programs' lock time-out.
TEST_F(SessionGuard, NoChainOfLoginsKeepsAWriteWaitingPastTheProgramsBound)
{
    GuardProcess guard(dbName);
    const struct {
        const char *helpers;
        std::vector<int> districts; // of the helpers' logins
        const char *victim;
    } cases[] = {
        {"one login of the district", {901}, "adm"},
        {"one login of the district", {901}, "b"},
        {"two logins of two districts", {901, 902}, "adm"},
        {"two logins of two districts", {901, 902}, "b"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.helpers) + ", the waiting write of " + c.victim);
        ++n;
        std::vector<std::unique_ptr<Retaker>> helpers;
        for (int district : c.districts) {
            const QString login = ownLogin(U("helper%1_%2").arg(n).arg(district), district);
            for (int i = 0; i < 3; ++i)
                helpers.push_back(retaker(login, {U("begin"), U("select 1 from predmets where id = 902 for share")}));
        }
        const QDeadlineTimer taking(30000);
        while (!std::all_of(helpers.begin(), helpers.end(), [](const auto &h) { return h->takes() > 0; }) && !taking.hasExpired())
            QThread::msleep(20);
        const QString person = newPerson("a", "Звено");
        auto chain = session("a");
        ASSERT_TRUE(chain->run(U("begin")));
        ASSERT_TRUE(chain->run(U("update teachers set phone = 'c' where id = %1").arg(person)));
        ASSERT_TRUE(chain->run(U("select 1 from dolzhnosts where id = 902 for update")));
        ASSERT_FALSE(chain->run(U("update predmets set predmet = predmet where id = 902"))) << "the chain's session did not wait";
        auto victim = session(c.victim);
        ASSERT_TRUE(victim->run(U("set lock_timeout = '15s'")));
        const QString write = QByteArray(c.victim) == "adm"
                                  ? U("update teachers set phone = 'v' where id = %1").arg(person)
                                  : U("insert into vwspaces (scoollid, dolzhnostid, exedinst, cvalcategid, exdolzhn, stavka, idtacyear)"
                                      " values (9101, 902, 0, 901, 0, 0.5, 21)");
        ASSERT_FALSE(victim->run(write)) << "the write did not wait";
        EXPECT_TRUE(victim->outcome().ok && victim->outcome().rows == 1) << S(victim->outcome().error);
        EXPECT_FALSE(alive(chain->pid()));
        EXPECT_TRUE(endedReason(chain->pid(), "a").contains(U("задерживает других"))) << S(endedReason(chain->pid(), "a"));
        helpers.clear();
        if (QByteArray(c.victim) == "b")
            testdb::exec(dbName, U("delete from workspaces where idtacyear = 21 and dolzhnostid = 902"));
    }
}

// A table lock the programs never take (above ROW EXCLUSIVE, SHARE UPDATE EXCLUSIVE among them,
// which keeps autovacuum off the table and which nobody else waits for) is ended by the next
// round whether or not anyone waits, recorded with its reason; one the programs take is kept.
TEST_F(SessionGuard, ATableLockTheProgramsNeverTakeIsEndedWhetherOrNotAnyoneWaits)
{
    for (const char *mode : kModes) {
        SCOPED_TRACE(mode);
        auto a = session("a");
        ASSERT_TRUE(a->run(U("begin")));
        ASSERT_TRUE(a->run(U("lock table predmets in %1 mode").arg(U(mode))));
        const bool theProgramsTakeIt = QByteArray(mode) == "access share" || QByteArray(mode) == "row share"
                                       || QByteArray(mode) == "row exclusive";
        EXPECT_EQ(round(U("'30 s', '30 s', '10 min', null, null")),
                  theProgramsTakeIt ? QStringList{} : QStringList{QString::number(a->pid())});
        EXPECT_EQ(alive(a->pid()), theProgramsTakeIt);
        EXPECT_EQ(S(endedReason(a->pid(), "a")),
                  theProgramsTakeIt ? "" : S(U("держит блокировку, которую программы не берут: %1 public.predmets").arg(lockName(mode))));
    }
    // The guard as the set-up runs it: a lock of every table the login may lock, in SHARE UPDATE
    // EXCLUSIVE mode, kept with nobody waiting.
    GuardProcess guard(dbName);
    auto a = session("a");
    ASSERT_TRUE(a->run(U("begin")));
    ASSERT_TRUE(a->run(U("do $$ declare r regclass; begin for r in select c.oid from pg_class c where c.relkind = 'r'"
                         " and c.relnamespace = 'public'::regnamespace loop begin"
                         " execute format('lock table %s in share update exclusive mode', r);"
                         " exception when insufficient_privilege then null; end; end loop; end $$")));
    EXPECT_GT(owner(U("select count(*) from pg_locks where pid = %1 and mode = 'ShareUpdateExclusiveLock'").arg(a->pid())).toInt(), 5);
    EXPECT_FALSE(alive(a->pid(), 30000));
    EXPECT_TRUE(endedReason(a->pid(), "a").startsWith(U("держит блокировку, которую программы не берут: ShareUpdateExclusiveLock")))
        << S(endedReason(a->pid(), "a"));
}

} // namespace
