// No login holds up the others: whatever a login locks, in whatever mode, the others' reads and
// writes go on within the README's bounds, as the guard of the sessions (scripts/session-guard.sh,
// run here on the suite's database) ends the session that holds them up; the administrator ends
// such a session in one step; and a statement that asks for more memory than the server gives a
// process fails alone.

#include "LoginThread.h"
#include "WorkersFixture.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

using testdb::LoginThread;

// The README's bound of a read held up by another login's session, in seconds, and what a loaded
// machine may add to it.
constexpr int kReadBound = 5;
constexpr int kMargin = 3;

QString sourceDir() { return qEnvironmentVariable("STAVREL_SOURCE_DIR"); }

// The guard of the sessions as the set-up starts it, on the suite's database, once it has done its
// first round; stopped with its psql. What it says goes to the test's output.
class GuardProcess {
public:
    GuardProcess(const QString &database, QSqlDatabase owner)
    {
        Q_UNUSED(owner);
        process_.setChildProcessModifier([] { ::setsid(); });
        process_.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process_, &QProcess::readyRead, [this] {
            const QByteArray said = process_.readAll();
            working_ = working_ || said.contains(" at work");
            std::fwrite(said.constData(), 1, size_t(said.size()), stdout);
        });
        process_.start(QStringLiteral("bash"), {sourceDir() + QStringLiteral("/scripts/session-guard.sh"),
                                                qEnvironmentVariable("STAVREL_PGDATA"), testdb::port(),
                                                testdb::adminLogin(), database});
        if (!process_.waitForStarted()) {
            ADD_FAILURE() << "the guard did not start";
            return;
        }
        const QDeadlineTimer deadline(20000);
        while (!working_ && !deadline.hasExpired() && process_.state() == QProcess::Running)
            process_.waitForReadyRead(100);
        if (!working_)
            ADD_FAILURE() << "the guard did not do its first round";
    }
    ~GuardProcess()
    {
        if (process_.processId() > 0)
            ::kill(-pid_t(process_.processId()), SIGTERM);
        process_.waitForFinished(10000);
    }
    GuardProcess(const GuardProcess &) = delete;
    GuardProcess &operator=(const GuardProcess &) = delete;

private:
    QProcess process_;
    bool working_ = false;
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

    bool alive(int pid)
    {
        const QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            if (owner(QStringLiteral("select count(*) from pg_stat_activity where pid = %1").arg(pid)) == u"0")
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    QString endedReason(int pid, const char *name)
    {
        return owner(QStringLiteral("select string_agg(reason, '|') from stavrel_ended_sessions where pid = %1 and login = '%2'")
                         .arg(pid)
                         .arg(logins->login(U(name))));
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
};

// "a" locks every relation of the schemas it may lock, in each mode, inside a transaction it keeps
// open; "b" and "adm" then read every relation they may read and write rows of their own. A mode
// the programs take (up to ROW EXCLUSIVE) holds nobody up and the session keeps it; a stronger one
// that holds someone up ends the session, and the guard records whose it was.
TEST_F(SessionGuard, NoLockOfALoginHoldsUpTheOthers)
{
    GuardProcess guard(dbName, db());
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
        ASSERT_TRUE(a->run(U("do $$ declare r text; begin foreach r in array %1 loop"
                             " begin execute format('lock table %s in %2 mode', r);"
                             " exception when insufficient_privilege then null; end; end loop; end $$")
                               .arg(tables, U(mode))));
        EXPECT_TRUE(a->outcome().ok) << S(a->outcome().error);
        const int locked = owner(QStringLiteral("select count(*) from pg_locks where pid = %1 and locktype = 'relation'"
                                                " and granted and mode = '%2'")
                                     .arg(a->pid())
                                     .arg(lockName(mode)))
                               .toInt();
        taken += locked;
        const auto reads = together({{b.get(), readsB}, {adm.get(), readsAdm}});
        for (const auto &o : reads)
            EXPECT_TRUE(o.ok) << S(o.error);
        const auto writes = together({{b.get(), U("insert into predmets (predmet) values ('Черчение')")},
                                      {adm.get(), U("update teachers set phone = '1' where id = 1")}});
        for (const auto &o : writes)
            EXPECT_TRUE(o.ok && o.rows == 1) << S(o.error);
        const bool heldUp = QByteArray(mode) != "access share" && QByteArray(mode) != "row share"
                            && QByteArray(mode) != "row exclusive" && QByteArray(mode) != "share update exclusive";
        if (heldUp) {
            EXPECT_FALSE(alive(a->pid()));
            EXPECT_TRUE(endedReason(a->pid(), "a").contains(U("которую программы не берут"))) << S(endedReason(a->pid(), "a"));
        } else if (QByteArray(mode) != "share update exclusive") { // which only the server's own vacuum may wait for
            EXPECT_TRUE(a->run(U("rollback")));
            EXPECT_TRUE(a->outcome().ok) << S(a->outcome().error);
            EXPECT_EQ(S(endedReason(a->pid(), "a")), "");
        }
    }
    EXPECT_GT(taken, 8 * 40) << "the login locked few relations: the case shows nothing";
}

// A recognition of another district's person, kept in a transaction the login leaves open, holds
// none of his rows: his own district and a privileged login change his row, his years and his
// places (a place added or moved rewrites the keys of all of them) without waiting for a lock,
// the guard has nobody to end, and the login reads him until its transaction ends.
TEST_F(SessionGuard, ARecognitionKeptInAnOpenTransactionHoldsNoneOfThePersonsRows)
{
    GuardProcess guard(dbName, db());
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

// A login that listens inside a transaction it keeps open holds the notifications another login
// sends: once they fill a thousandth of the queue, its session is ended and the queue empties.
TEST_F(SessionGuard, AListenerKeptInATransactionDoesNotFillTheNotificationQueue)
{
    GuardProcess guard(dbName, db());
    auto b = session("b");
    ASSERT_TRUE(b->run(U("listen stavrel_guard_queue")));
    ASSERT_TRUE(b->run(U("begin")));
    ASSERT_TRUE(b->run(U("select 1")));
    ASSERT_TRUE(b->outcome().ok) << S(b->outcome().error);
    const testdb::Outcome sent =
        testdb::run(as("a"), U("select count(pg_notify('stavrel_guard_queue', repeat('x', 7900) || g)) from generate_series(1, 1500) g"));
    ASSERT_TRUE(sent.ok) << S(sent.error);
    EXPECT_GE(owner(U("select pg_notification_queue_usage()")).toDouble(), 0.001);
    const QDeadlineTimer deadline(30000);
    while (alive(b->pid()) && !deadline.hasExpired())
        QThread::msleep(100);
    EXPECT_FALSE(alive(b->pid()));
    EXPECT_TRUE(endedReason(b->pid(), "b").contains(U("очередь уведомлений"))) << S(endedReason(b->pid(), "b"));
    EXPECT_LT(owner(U("select pg_notification_queue_usage()")).toDouble(), 0.001);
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

} // namespace
