// Two logins writing at once what the keys of the persons and of the logins are made of (places,
// years, rights, institutions' districts, new persons): after every order of their steps, each at
// read committed or at repeatable read, the keys stored are those worked out anew, on the persons
// and on their years and places. One of the two may instead fail with a serialization failure or
// a deadlock, and then writes nothing; a change of rights or of an institution's district is
// refused but at read committed; at read committed, as the programs run, neither fails. And a
// login's recognition of a person whom a privileged login deletes at the same time.

#include "WorkersFixture.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A connection of one login on a thread of its own: a statement that waits for the other
// login's lock waits there while the test goes on with the other login's steps.
class Session {
public:
    Session(const QString &database, const QString &login, const QString &password)
    {
        thread_ = std::thread([this, database, login, password] { Serve(database, login, password); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return pid_ != 0; });
    }
    ~Session()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    int Pid() const { return pid_; }
    void Send(const QString &sql)
    {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(sql);
        }
        changed_.notify_all();
    }
    bool Idle()
    {
        std::lock_guard lock(mutex_);
        return queue_.empty() && !running_;
    }
    // What the statements sent did, in order; forgotten once read.
    std::vector<std::pair<QString, testdb::Outcome>> Take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(done_, {});
    }

private:
    void Serve(const QString &database, const QString &login, const QString &password)
    {
        const QString name = QStringLiteral("race_%1").arg(login);
        {
            QSqlDatabase db = testdb::open(name, database, login, password);
            const int pid = testdb::value(db, QStringLiteral("select pg_backend_pid()")).toInt();
            {
                std::lock_guard lock(mutex_);
                pid_ = pid > 0 ? pid : -1;
            }
            changed_.notify_all();
            for (;;) {
                QString sql;
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
                    if (queue_.empty())
                        break;
                    sql = queue_.front();
                    queue_.pop_front();
                    running_ = true;
                }
                const testdb::Outcome o = testdb::run(db, sql);
                std::lock_guard lock(mutex_);
                done_.emplace_back(sql, o);
                running_ = false;
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QString> queue_;
    std::vector<std::pair<QString, testdb::Outcome>> done_;
    bool running_ = false;
    bool stop_ = false;
    int pid_ = 0;
};

// One race: what each of the two logins writes in its transaction (between its begin and its
// commit), and what the owner does before each order to put back what the last one changed. A
// side that changes rights or an institution's district ("A", "B" or both in `writers`) is
// refused at repeatable read. A writes in two steps when `thenA` is given, and B's steps may
// come between them.
struct Race {
    const char *name;
    const char *loginA;
    const char *writeA;
    const char *loginB;
    const char *writeB;
    const char *reset;
    const char *writers;
    const char *thenA = nullptr;
};

void PrintTo(const Race &race, std::ostream *out) { *out << race.name; }

// Person 502 back at schools A and B alone.
constexpr const char *kPlacesOf502 = "delete from workspaces where idtacyear=502 and id not in (5021, 5022);"
                                     " update workspaces set scoollid=9001 where id=5021 and scoollid<>9001;"
                                     " insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid)"
                                     " select 5021, 502, 9001, 901, 901 where not exists (select 1 from workspaces where id=5021);";
// And his place at school B there again.
constexpr const char *kPlacesOf502AtB = "update workspaces set scoollid=9101 where id=5022 and scoollid<>9101;";

// Person 502 stored by nobody, at schools A and B alone.
constexpr const char *kCreatorOf502 = "update teachers set creator=null where id=502 and creator is not null;"
                                      " update workspaces set scoollid=9101 where id=5022 and scoollid<>9101;";

// A login's full name is filled in for its {name}.
const Race kRaces[] = {
    {"InstitutionMovedWhileAPlaceIsAdded", "ab",
     " insert into vwspaces(scoollid, dolzhnostid, exedinst, cvalcategid, exdolzhn, stavka, idtacyear)"
     " values (9002, 901, 0, 901, 0, 0.5, 501);",
     "adm", " update edinstitutes set regionid=902 where id=9002;",
     "delete from workspaces where idtacyear=501 and scoollid=9002; update edinstitutes set regionid=901 where id=9002;", "B"},
    {"PersonEnteredWhileHisLoginIsGranted", "n",
     " insert into teachers (surname, name, fname, sex, dtb, educationid) values ('Новая', 'Нина', 'Ивановна', 'жен.', '1990-01-01', 901);",
     "adm", " insert into loginrights (login, regionid) values ('{n}', 902);",
     "delete from teachers where creator='{n}'; delete from loginrights where login='{n}' and regionid=902;", "B"},
    {"PersonEnteredWhileHisLoginLosesADistrict", "n",
     " insert into teachers (surname, name, fname, sex, dtb, educationid) values ('Новая', 'Нина', 'Ивановна', 'жен.', '1990-01-01', 901);",
     "adm", " delete from loginrights where login='{n}' and regionid=902;",
     "delete from teachers where creator='{n}'; insert into loginrights (login, regionid)"
     " select '{n}', 902 where not exists (select 1 from loginrights where login='{n}' and regionid=902);", "B"},
    {"LoginGrantedAnInstitutionThatIsMoved", "adm2",
     " insert into loginrights (login, idei) values ('{s}', 9002);", "adm",
     " update edinstitutes set regionid=902 where id=9002;",
     "delete from loginrights where login='{s}'; update edinstitutes set regionid=901 where id=9002;", "AB"},
    {"PersonEnteredByAnInstitutionThatIsMoved", "t",
     " insert into teachers (surname, name, fname, sex, dtb, educationid) values ('Новый', 'Олег', 'Ильич', 'муж.', '1991-01-01', 901);",
     "adm", " update edinstitutes set regionid=902 where id=9003;",
     "delete from teachers where creator='{t}'; update edinstitutes set regionid=901 where id=9003;", "B"},
    {"PlaceDeletedWhileAnotherDistrictAddsOne", "a", " delete from vwspaces where id=5021;",
     "b",
     " insert into vwspaces(scoollid, dolzhnostid, exedinst, cvalcategid, exdolzhn, stavka, idtacyear)"
     " values (9101, 902, 0, 901, 0, 0.5, 502);",
     kPlacesOf502, ""},
    {"PlaceAddedWhileAnotherDistrictAddsOne", "a",
     " insert into vwspaces(scoollid, dolzhnostid, exedinst, cvalcategid, exdolzhn, stavka, idtacyear)"
     " values (9001, 902, 0, 901, 0, 0.5, 502);",
     "b",
     " insert into vwspaces(scoollid, dolzhnostid, exedinst, cvalcategid, exdolzhn, stavka, idtacyear)"
     " values (9101, 902, 0, 901, 0, 0.5, 502);",
     kPlacesOf502, ""},
    // As the worker card saves: the person first, then his places.
    {"PlaceMovedWhileAnotherDistrictSavesThePerson", "adm",
     " select id from teachers where id=502 for update; update vwspaces set scoollid=9002 where id=5021;", "b",
     " select id from teachers where id=502 for update;"
     " insert into vwspaces(scoollid, dolzhnostid, exedinst, cvalcategid, exdolzhn, stavka, idtacyear)"
     " values (9101, 902, 0, 901, 0, 0.5, 502);",
     kPlacesOf502, ""},
    // As the worker card saves: a place first, his person last; meanwhile a privileged login moves
    // another place of the person, which changes the keys of all his places.
    {"PlaceMovedWhileADistrictLocksAnotherPlaceThenThePerson", "a", " select id from workspaces where id=5021 for update;",
     "adm", " update workspaces set scoollid=9002 where id=5022;", kPlacesOf502AtB, "",
     " select id from teachers where id=502 for update;"},
    {"PlaceMovedByADistrictWhileAPrivilegedLoginLocksAnotherPlaceThenThePerson", "adm",
     " select id from workspaces where id=5022 for update;", "a", " update vwspaces set scoollid=9002 where id=5021;",
     kPlacesOf502, "", " select id from teachers where id=502 for update;"},
    // A person recognised by another district while his own district gives him a place (which
    // rewrites the keys of all his rows): the recognition writes none of them.
    {"PersonRecognisedWhileHisDistrictAddsAPlace", "b", " select \"GetIdTeacher\"('Первый', 'Пётр', 'Ильич', '1980-01-01');",
     "a",
     " insert into vwspaces(scoollid, dolzhnostid, exedinst, cvalcategid, exdolzhn, stavka, idtacyear)"
     " values (9001, 902, 0, 901, 0, 0.5, 501);",
     "delete from identifiedteachers where teacherid=501; delete from workspaces where idtacyear=501 and id<>5011;", ""},
    // As the worker card saves two places of a person: all of his rows first, then one place and
    // the other; meanwhile another login moves the second place, whose statement locks that place
    // before its trigger locks his others.
    {"PlaceMovedWhileADistrictSavesTwoPlacesOfThePerson", "ab",
     " select stavrel_lock_worker(502); update workspaces set stavka=0.75 where id=5021;", "adm",
     " update workspaces set scoollid=9002 where id=5022;", kPlacesOf502AtB, "",
     " update workspaces set stavka=0.75 where id=5022;"},
    {"PlaceMovedByADistrictWhileAPrivilegedLoginSavesTwoPlacesOfThePerson", "adm",
     " select stavrel_lock_worker(502); update workspaces set stavka=0.75 where id=5022;", "a",
     " update vwspaces set scoollid=9002 where id=5021;", kPlacesOf502, "",
     " update workspaces set stavka=0.75 where id=5021;"},
    // The owner gives the person to another login, which locks his row before his places, while a
    // card saves a place of him and then the person himself, or a privileged login moves a place.
    {"CreatorChangedWhileADistrictSavesAPlaceThenThePerson", "a",
     " select stavrel_lock_worker(502); update workspaces set stavka=0.75 where id=5021;", "owner",
     " update teachers set creator='{b}' where id=502;", kCreatorOf502, "",
     " update teachers set phone='1' where id=502;"},
    {"CreatorChangedWhileAPrivilegedLoginSavesAPlaceThenThePerson", "adm",
     " select stavrel_lock_worker(502); update workspaces set stavka=0.75 where id=5022;", "owner",
     " update teachers set creator='{a}' where id=502;", kCreatorOf502, "",
     " update teachers set phone='1' where id=502;"},
    {"CreatorChangedWhileAPlaceIsMoved", "owner", " update teachers set creator='{b}' where id=502;", "adm",
     " update workspaces set scoollid=9002 where id=5022;", kCreatorOf502, ""},
    // A year added to a person while another login gives him a place at another district's school:
    // the year takes the keys the place gives him.
    {"YearAddedWhileThePersonGainsAnInstitution", "a",
     " insert into vtacyear(idteacher, acyear, acyb, acye, exped, retstazh, retage)"
     " values (501, '2020-2021', 2020, 2021, 0, false, false);",
     "adm",
     " insert into vwspaces(scoollid, dolzhnostid, exedinst, cvalcategid, exdolzhn, stavka, idtacyear)"
     " values (9101, 901, 0, 901, 0, 0.5, 501);",
     "delete from tacyear where idteacher=501 and id<>501; delete from workspaces where idtacyear=501 and id<>5011;", ""},
};

// Every order of the two transactions' steps (begin, write, commit each; A with a second write
// when it has one): 'A' or 'B' a step.
std::vector<std::string> Orders(bool twoWritesOfA)
{
    std::vector<std::string> orders;
    std::string order = twoWritesOfA ? "AAAABBB" : "AAABBB";
    do
        orders.push_back(order);
    while (std::next_permutation(order.begin(), order.end()));
    return orders;
}

// The persons whose stored keys differ from those worked out anew (stavrel_persons_keys), and the
// years and places whose keys differ from their person's, "" when none.
const char *kPersonsDiffer = R"(
select coalesce(string_agg(d, '; ' order by d), '') from (
  select t.id || ': ' || t.vis::text || ' <> ' || coalesce(k.keys::text, 'none') as d
    from teachers t left join stavrel_persons_keys(array(select id from teachers)) k using (id)
   where t.vis is distinct from k.keys
  union all
  select 'year ' || y.id || ': ' || y.vis::text || ' <> ' || t.vis::text
    from tacyear y join teachers t on t.id = y.idteacher where y.vis is distinct from t.vis
  union all
  select 'place ' || w.id || ': ' || w.vis::text || ' <> ' || t.vis::text
    from workspaces w join tacyear y on y.id = w.idtacyear join teachers t on t.id = y.idteacher
   where w.vis is distinct from t.vis) x
)";

// The suite's logins, each on a session of its own kept for the suite, and the wait for one.
class RaceTest : public WorkersTest {
protected:
    static void TearDownTestSuite()
    {
        sessions().clear();
        WorkersTest::TearDownTestSuite();
    }

    static std::map<std::string, std::unique_ptr<Session>> &sessions()
    {
        static std::map<std::string, std::unique_ptr<Session>> all;
        return all;
    }
    // The session of the login, or of the owner for "owner" (one connection each, kept for the
    // suite).
    static Session &session(const char *name)
    {
        std::unique_ptr<Session> &s = sessions()[name];
        if (!s && std::string(name) == "owner")
            s = std::make_unique<Session>(dbName, testdb::adminLogin(), testdb::adminPassword());
        else if (!s)
            s = std::make_unique<Session>(dbName, logins->login(QString::fromUtf8(name)), logins->password());
        return *s;
    }

    // Waits until the session has run what it was sent, or waits for a lock (held by the other
    // session: only the other's next step may free it). False when it waits.
    bool Settle(Session &s, bool untilIdle = false)
    {
        for (int polls = 0; polls < 12000; ++polls) {
            if (s.Idle())
                return true;
            if (!untilIdle
                && owner(QStringLiteral("select wait_event_type from pg_stat_activity where pid=%1").arg(s.Pid()))
                       == QStringLiteral("Lock"))
                return false;
            std::this_thread::sleep_for(5ms);
        }
        ADD_FAILURE() << "the session of backend " << s.Pid() << " neither ends its statement nor waits for a lock";
        return false;
    }

    // A's and B's steps in the order given ('A' or 'B' a step), each sent when the one before has
    // run or waits for a lock; then until both have run all.
    void Play(Session &a, Session &b, const QStringList (&steps)[2], const std::string &order)
    {
        int next[2] = {0, 0};
        for (char side : order) {
            Session &s = side == 'A' ? a : b;
            const int i = side == 'A' ? 0 : 1;
            s.Send(steps[i][next[i]++]);
            Settle(s);
        }
        Settle(a, true);
        Settle(b, true);
    }
};

class KeyRaces : public RaceTest, public testing::WithParamInterface<Race> {
protected:
    // Besides "a" (district A), "b" (district B) and "adm": "adm2", a second privileged login;
    // "ab" works with both districts; "n" with district A (and B, when a race gives it); "s" with
    // nothing until a race grants it school A2; "t" with school A3. Person 501 works at school A,
    // person 502 at school A and at school B.
    static void SetUpTestSuite()
    {
        SetUpWorkersSuite(QStringLiteral("race"), QString());
        // The server looks for a deadlock only after a lock has been waited for this long (a
        // second by default), and the orders that deadlock are many: the sessions, made later,
        // find it sooner. Either side may be the one failed, as before.
        testdb::exec(QStringLiteral("postgres"), QStringLiteral("alter database %1 set deadlock_timeout = '20ms'").arg(dbName));
        for (const char *name : {"ab", "n", "s", "t"})
            logins->make(QString::fromUtf8(name));
        logins->make(QStringLiteral("adm2"), true);
        testdb::exec(dbName, Named(R"(
insert into edinstitutes (id, nameedinst, regionid, cityvillage, kindid, typeid) values
  (9002, 'Школа А2', 901, 'Город', 901, 901), (9003, 'Школа А3', 901, 'Город', 901, 901);
insert into loginrights (login, regionid) values ('{ab}', 901), ('{ab}', 902), ('{n}', 901);
insert into loginrights (login, idei) values ('{t}', 9003);
insert into teachers (id, surname, name, fname, sex, dtb, educationid) values
  (501, 'Первый', 'Пётр', 'Ильич', 'муж.', '1980-01-01', 901), (502, 'Второй', 'Павел', 'Ильич', 'муж.', '1981-01-01', 901);
insert into tacyear (id, idteacher, acyear, acyb, acye) values (501, 501, '2022-2023', 2022, 2023), (502, 502, '2022-2023', 2022, 2023);
insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid) values
  (5011, 501, 9001, 901, 901), (5021, 502, 9001, 901, 901), (5022, 502, 9101, 901, 901);
)"));
    }
    // The text with each {name} of a login made here replaced by its full name.
    static QString Named(const char *text)
    {
        QString out = QString::fromUtf8(text);
        for (const char *name : {"a", "b", "ab", "n", "s", "t"})
            out.replace(QStringLiteral("{%1}").arg(QString::fromUtf8(name)), logins->login(QString::fromUtf8(name)));
        return out;
    }

    // The logins whose keyrings differ from what stavrel_refresh_keyring writes (asked in a
    // transaction rolled back), "" when none.
    QString KeyringsDiffer()
    {
        QSqlDatabase o = db();
        testdb::run(o, QStringLiteral("begin"));
        testdb::run(o, QStringLiteral("create temp table stored_keyring on commit drop as select * from stavrel_keyring"));
        testdb::run(o, QStringLiteral("select stavrel_refresh_keyring(array(select login from loginrights union select login from stavrel_keyring))"));
        const QString differ = testdb::value(
            o, QStringLiteral("select coalesce(string_agg(login || ': ' || coalesce(s.rights::text, 'none') || ' <> '"
                              " || coalesce(k.rights::text, 'none'), '; '), '')"
                              " from stored_keyring s full join stavrel_keyring k using (login)"
                              " where s.rights is distinct from k.rights"));
        testdb::run(o, QStringLiteral("rollback"));
        return differ;
    }
};

// The refusal of a change of rights or of an institution's district outside read committed.
const char *kRefusedLevel = "Права учётных записей и районы учреждений изменяются в транзакции с уровнем изоляции read committed, а не repeatable read";

bool Allowed(const testdb::Outcome &o)
{
    return o.ok || o.error.contains(QStringLiteral("не удалось сериализовать доступ"))
           || o.error.contains(QStringLiteral("обнаружена взаимоблокировка")) || o.error.contains(QString::fromUtf8(kRefusedLevel));
}

TEST_P(KeyRaces, TheStoredKeysAreThoseWorkedOutAnewAfterEveryOrderOfTheSteps)
{
    const Race &race = GetParam();
    Session &a = session(race.loginA);
    Session &b = session(race.loginB);
    const QString rc = QStringLiteral("read committed"), rr = QStringLiteral("repeatable read");
    // The levels of A and B: alike, and each side at repeatable read against the other at read
    // committed (a change of rights at repeatable read against a new person at read committed).
    const QString levels[][2] = {{rc, rc}, {rr, rr}, {rc, rr}, {rr, rc}};
    for (const auto &level : levels) {
        for (const std::string &order : Orders(race.thenA != nullptr)) {
            SCOPED_TRACE(S(level[0] + u'/' + level[1]) + " " + order);
            // On the owner's connection of the suite: a login of its own for each order costs
            // more than the order's steps.
            const testdb::Outcome reset = testdb::run(db(), Named(race.reset));
            ASSERT_TRUE(reset.ok) << S(reset.error);
            // A transaction's snapshot is taken at its begin, its write then comes after it.
            QStringList steps[2] = {
                {QStringLiteral("begin isolation level %1; select 1").arg(level[0]), Named(race.writeA)},
                {QStringLiteral("begin isolation level %1; select 1").arg(level[1]), Named(race.writeB), QStringLiteral("commit")}};
            if (race.thenA)
                steps[0] << Named(race.thenA);
            steps[0] << QStringLiteral("commit");
            Play(a, b, steps, order);
            bool bothRan = true, refused = false;
            for (int i = 0; i < 2; ++i) {
                const bool writer = std::string(race.writers).find(i == 0 ? 'A' : 'B') != std::string::npos;
                const bool readCommitted = level[i] == rc;
                refused = refused || (writer && !readCommitted);
                for (const auto &[sql, outcome] : (i == 0 ? a : b).Take()) {
                    EXPECT_TRUE(Allowed(outcome)) << S(sql) << ": " << S(outcome.error);
                    // The programs' level: they wait for each other, and neither fails.
                    if (level[0] == rc && level[1] == rc) {
                        EXPECT_TRUE(outcome.ok) << S(sql) << ": " << S(outcome.error);
                    }
                    // A change of rights or of a district runs at read committed alone.
                    if (sql == steps[i][1]) {
                        EXPECT_EQ(outcome.error.contains(QString::fromUtf8(kRefusedLevel)), writer && !readCommitted)
                            << S(sql) << ": " << S(outcome.error);
                    }
                    bothRan = bothRan && outcome.ok;
                }
            }
            // One transaction after the other: both run, but a side refused for its level.
            const bool oneAfterTheOther = order.find("BA") == std::string::npos || order.find("AB") == std::string::npos;
            if (oneAfterTheOther && !refused) {
                EXPECT_TRUE(bothRan);
            }
            EXPECT_EQ(S(owner(QString::fromUtf8(kPersonsDiffer))), "");
            EXPECT_EQ(S(KeyringsDiffer()), "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Races, KeyRaces, testing::ValuesIn(kRaces),
                         [](const testing::TestParamInfo<Race> &info) { return std::string(info.param.name); });

// A login of district B recognises person 601 of district A by his identifying data while a
// privileged login deletes him.
class RecognitionRaces : public RaceTest {
protected:
    static void SetUpTestSuite() { SetUpWorkersSuite(QStringLiteral("recrace"), QString()); }
};

// Person 601 at school A again, recognised by nobody.
constexpr const char *kPersonOf601 =
    "delete from identifiedteachers where teacherid=601; delete from recognitions where teacherid=601;"
    " insert into teachers (id, surname, name, fname, sex, dtb, educationid)"
    " select 601, 'Шестой', 'Семён', 'Ильич', 'муж.', '1982-01-01', 901 where not exists (select 1 from teachers where id=601);"
    " insert into tacyear (id, idteacher, acyear, acyb, acye)"
    " select 601, 601, '2022-2023', 2022, 2023 where not exists (select 1 from tacyear where id=601);"
    " insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid)"
    " select 6011, 601, 9001, 901, 901 where not exists (select 1 from workspaces where id=6011);";

// After every order of the two transactions' steps, the recognition is made (and goes with the
// person when he is deleted after it), finds nobody (he was deleted before), or, when it met his
// delete not yet committed, ends with the sentence that he is gone: never with the reference to
// him that it could not write. The delete always runs.
TEST_F(RecognitionRaces, ARecognitionOfAPersonDeletedMeanwhileEndsWithTheSentenceThatHeIsGone)
{
    Session &a = session("b");
    Session &b = session("adm");
    const QString gone = QStringLiteral("Работник, найденный по личным данным, в это же время удалён: повторите поиск");
    const QString recognise = QStringLiteral("select \"GetIdTeacher\"('Шестой', 'Семён', 'Ильич', '1982-01-01')");
    const QString remove = QStringLiteral("delete from teachers where id=601");
    const QString begin = QStringLiteral("begin isolation level read committed; select 1");
    int told = 0, made = 0;
    for (const std::string &order : Orders(false)) {
        SCOPED_TRACE(order);
        const testdb::Outcome reset = testdb::run(db(), QString::fromUtf8(kPersonOf601));
        ASSERT_TRUE(reset.ok) << S(reset.error);
        const QStringList steps[2] = {{begin, recognise, QStringLiteral("commit")}, {begin, remove, QStringLiteral("commit")}};
        Play(a, b, steps, order);
        // Where the recognition came: after the delete, and after its commit.
        const auto step = [&order](char side, int n) {
            size_t at = 0;
            for (int seen = 0; at < order.size(); ++at)
                if (order[at] == side && ++seen == n)
                    break;
            return at;
        };
        const bool afterDelete = step('B', 2) < step('A', 2);
        const bool afterCommit = step('B', 3) < step('A', 2);
        const bool toldGone = afterDelete && !afterCommit;
        for (Session *s : {&a, &b})
            for (const auto &[sql, outcome] : s->Take()) {
                EXPECT_FALSE(outcome.error.contains(QStringLiteral("внешнего ключа"))) << S(sql) << ": " << S(outcome.error);
                if (s == &a && sql == recognise && toldGone) {
                    EXPECT_FALSE(outcome.ok) << S(sql);
                    EXPECT_TRUE(outcome.error.contains(gone)) << S(outcome.error);
                    told += !outcome.ok && outcome.error.contains(gone);
                } else {
                    EXPECT_TRUE(outcome.ok) << S(sql) << ": " << S(outcome.error);
                }
            }
        EXPECT_EQ(S(owner(QStringLiteral("select count(*) from teachers where id=601"))), "0");
        EXPECT_EQ(S(owner(QStringLiteral("select count(*) from identifiedteachers where teacherid=601"))), "0");
        const QString logged = owner(QStringLiteral("select count(*) from recognitions where teacherid=601"));
        EXPECT_EQ(S(logged), afterDelete ? "0" : "1");
        made += logged == QStringLiteral("1");
    }
    // Some orders end each way.
    EXPECT_GT(told, 0);
    EXPECT_GT(made, 0);
}

} // namespace
