// A worker card on a school's slow line, through a relay in the shared mode of a tunnel: every
// connection of the program on one line each way, first in first out, whatever either side sends
// taken at once up to a megabyte (its system acknowledges it) and passed on at the line's pace,
// 30 ms each way. The program's own counts of acknowledged bytes then say nothing of how far its
// requests got, and the watch's question about a request, on a connection of its own, queues
// behind the rest of it. The largest card the README names (ten academic years, 361 records) is
// saved as a new worker and edited on the slowest line it names, and stored; on a slower line, or
// when the guard of the sessions ends a slow save another user waited on, nothing is stored and
// the box says why. Each case costs the line's time: two minutes for the largest card, a minute
// and forty seconds for the two slower lines, forty seconds for the guard's (measured under a
// load of 20 on 8 cores), in a suite of its own that runs beside the others.

#include "CardFixture.h"
#include "LoginThread.h"
#include "OdbcQuirks.h"
#include "ProgramDatabase.h"
#include "TcpRelay.h"
#include "TestLogins.h"
#include "Ucedttch.h"
#include "../workers/WorkersFixture.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

using Node = pugi::xml_node;

const QString kLoginPassword = u"Slow1x"_s;

// Worker 900 with ten academic years, two places of work a year (at school A, as two positions),
// five workload entries a place with two textbooks each, ten courses, attestations and awards:
// 1 + 10 + 20 + 100 + 200 + 30 = 361 records.
const char *kLargeCard = R"(
delete from teachers;
insert into teachers (id, surname, name, fname, sex, dtb, educationid, adress, phone) values
  (900, 'Петрова', 'Анна', 'Ивановна', 'жен.', '1980-03-02', 901, 'ул. Садовая, 12', '12-34-56');
insert into tacyear (id, idteacher, acyear, acyb, acye, exped, retstazh, retage)
  select 1000 + y, 900, (2010 + y) || '-' || (2011 + y), 2010 + y, 2011 + y, y, false, false from generate_series(1, 10) y;
insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid, exedinst, exdolzhn, stavka)
  select 2000 + y * 10 + p, 1000 + y, 9001, 900 + p, 901, y, y, 1 from generate_series(1, 10) y, generate_series(1, 2) p;
insert into nagruzka (id, workspaceid, predmetid, namegroup, addinf, booksinf, hours)
  select 3000 + (y * 10 + p) * 10 + s, 2000 + y * 10 + p, 900 + s, s || 'а', 'группа ' || s, 'Учебники', 18
    from generate_series(1, 10) y, generate_series(1, 2) p, generate_series(1, 5) s;
insert into confngrbks (id, ngrid, bookid) select 5000 + n.id * 2 + b - 901, n.id, b from nagruzka n, generate_series(901, 902) b;
insert into teachercurses (id, teacherid, spacecurseid, nmproblem, dtbc, dtec)
  select 6000 + g, 900, 901, 'Тема курсов № ' || g, date '2010-01-01' + g * 30, date '2010-01-05' + g * 30
    from generate_series(1, 10) g;
insert into teacherattestations (id, teacherid, categid, dtatt)
  select 7000 + g, 900, 901, date '2010-06-01' + g * 365 from generate_series(1, 10) g;
insert into teacherawards (id, teacherid, awardid, yearaw) select 8000 + g, 900, 901, 2010 + g from generate_series(1, 10) g;
select setval(t || '_id_seq', 100000) from unnest(array['teachers', 'tacyear', 'workspaces', 'nagruzka', 'confngrbks',
  'teachercurses', 'teacherattestations', 'teacherawards']) t;
)";

const char *kMoreSubjects = R"(
insert into predmets (id, predmet) values (903, 'Химия'), (904, 'Биология'), (905, 'История');
insert into books (id, namebook, predmetid) values (902, 'Геометрия', 901);
)";

// The records of a worker, counted: the person and every record below him.
QString RecordsOf(const QString &id)
{
    return uR"(select (select count(*) from teachers where id = %1) + (select count(*) from tacyear where idteacher = %1)
  + (select count(*) from workspaces w join tacyear y on y.id = w.idtacyear where y.idteacher = %1)
  + (select count(*) from nagruzka n join workspaces w on w.id = n.workspaceid join tacyear y on y.id = w.idtacyear
      where y.idteacher = %1)
  + (select count(*) from confngrbks c join nagruzka n on n.id = c.ngrid join workspaces w on w.id = n.workspaceid
      join tacyear y on y.id = w.idtacyear where y.idteacher = %1)
  + (select count(*) from teachercurses where teacherid = %1) + (select count(*) from teacherattestations where teacherid = %1)
  + (select count(*) from teacherawards where teacherid = %1))"_s.arg(id);
}

// What an edit of every place of work and every workload entry stored: rates and hours.
QString RatesAndHours(const QString &id)
{
    return uR"(select string_agg(distinct w.stavka::text || '/' || n.hours::text, ',') from workspaces w
  join nagruzka n on n.workspaceid = w.id join tacyear y on y.id = w.idtacyear where y.idteacher = %1)"_s.arg(id);
}

// Every place of work at the rate, every workload entry at the hours, and the phone.
void EditEverything(Tedttch &card, const QString &rate, const QString &hours, const QString &phone)
{
    const Node worker = card.WorkerNode();
    card.SetPhone(worker, phone);
    for (Node year : worker.children("acyear"))
        for (Node place : year.children("ws")) {
            card.SetStavka(place, rate);
            for (Node load : place.children("ng"))
                card.SetHours(load, hours);
        }
}

class SlowLine : public testdb::ProgramDatabaseTest {
protected:
    static inline testdb::TestLogins *logins = nullptr;

    static void SetUpTestSuite()
    {
        DatabaseTest::SetUpTestSuite();
        logins = MakeDistrictLogins(u"wsl"_s, kLoginPassword, dbName, QString::fromUtf8(kMoreSubjects));
    }
    static void TearDownTestSuite()
    {
        delete logins;
        logins = nullptr;
        DatabaseTest::TearDownTestSuite();
    }

    // The large card as stored; the program connected through the relay as the district's login,
    // which the guard of the sessions watches (an owner's sessions it leaves alone).
    void SetUp() override
    {
        testdb::exec(dbName, QString::fromUtf8(kLargeCard));
        InstallPluginLoader();
        ASSERT_TRUE(relay.isListening());
        // The line's rate is set once the card has been read.
        relay.shareTunnel(0);
        testdb::makeProgramObjects(dbName, env, db);
        // The program's own time-out for a login, which the watch's questions get too.
        db->Connection()->setLoginTimeout(TDatabaseSettings::kDefaultLoginTimeout);
        db->SetServer(relay.host());
        db->SetPort(QString::number(relay.port()));
        ASSERT_TRUE(db->Connect(logins->login(u"a"_s), kLoginPassword, false)) << S(boxes.errors());
    }

    QString owner(const QString &sql) { return testdb::value(DatabaseTest::db(), sql); }

    // The card of the worker, read at the loopback's pace; the line is then the given one.
    std::unique_ptr<Tedttch> LoadOnAFastLine(const QString &id, qint64 rate)
    {
        relay.setRateLimit(0);
        auto card = std::make_unique<Tedttch>(db.get());
        EXPECT_TRUE(card->LoadCard(id, nullptr)) << S(boxes.errors());
        relay.setRateLimit(rate);
        return card;
    }

    // The save, timed; its figures printed with the machine's load.
    bool TimedSave(Tedttch &card, const char *what, qint64 rate, qint64 *ms)
    {
        boxes.clear();
        QElapsedTimer t;
        t.start();
        const bool saved = card.SaveCard();
        *ms = t.elapsed();
        QFile load(u"/proc/loadavg"_s);
        const QByteArray loadText = load.open(QIODevice::ReadOnly) ? load.readLine().trimmed() : QByteArray();
        std::printf("%s at %lld bytes a second: %s in %.1f s (load %s)\n", what, static_cast<long long>(rate),
                    saved ? "stored" : "not stored", double(*ms) / 1000, loadText.constData());
        return saved;
    }

    TcpRelay relay{testdb::host(), testdb::port().toUShort()};
};

// Saved as a new worker (every record inserted: the request of the inserts is about 100 KB, its
// answer as large) and edited (the first answer reads the whole card back with its locks, about
// 80 KB), each exchange far longer on the line than the quiet time of the connection's watch and
// the transaction's short bound.
TEST_F(SlowLine, TheLargestCardIsSavedAsANewWorkerAndEditedOnTheSlowestLine)
{
    const qint64 rate = OdbcQuirks::kSlowestLineBytesPerSecond;
    ASSERT_EQ(owner(RecordsOf(u"900"_s)), u"361"_s);
    std::unique_ptr<Tedttch> card = LoadOnAFastLine(u"900"_s, rate);
    card->CopyWorker(card->WorkerNode());
    qint64 ms = 0;
    EXPECT_TRUE(TimedSave(*card, "the card of 361 records saved as a new worker", rate, &ms)) << S(boxes.errors());
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    EXPECT_FALSE(card->IsModified());
    const QString copy = card->GetWorkerId();
    ASSERT_NE(copy, u"900"_s);
    EXPECT_EQ(owner(RecordsOf(copy)), u"361"_s);
    // The inserts alone take longer on the line than the watch waits in silence.
    EXPECT_GT(ms, 2 * 10000) << "the relay did not hold the line's rate";

    card = LoadOnAFastLine(copy, rate);
    EditEverything(*card, u"0,75"_s, u"20"_s, u"77-77-77"_s);
    EXPECT_TRUE(TimedSave(*card, "the card of 361 records edited", rate, &ms)) << S(boxes.errors());
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    EXPECT_EQ(owner(RatesAndHours(copy)), u"0.75/20.00"_s);
    EXPECT_EQ(owner(u"select phone from teachers where id = %1"_s.arg(copy)), u"77-77-77"_s);
    EXPECT_EQ(owner(RecordsOf(copy)), u"361"_s);
    // The first answer alone is longer on the line than the transaction's short bound.
    EXPECT_GT(ms, OdbcQuirks::kIdleInTransactionSeconds * 1000) << "the relay did not hold the line's rate";
}

// A line slower than the programs are made for: the card's records take longer on it than the
// server waits for the program in the middle of a save, while the watch's question about the
// request waits behind it. The save stores nothing, and says the line is too slow for the card
// (not that the server went silent); the card keeps what it holds and saves it on a faster line.
TEST_F(SlowLine, OnASlowerLineTheSaveStoresNothingAndSaysTheLineIsTooSlowForTheCard)
{
    const struct {
        const char *what;
        // Years of the card from 2013 on are taken out first.
        bool twoYears;
        qint64 rate;
        bool asNew;
    } cases[] = {
        // Its request of the inserts, about 100 KB, at half the slowest line.
        {"the card of 361 records saved as a new worker on a line too slow for it", false,
         OdbcQuirks::kSlowestLineBytesPerSecond / 2, true},
        // Two years of the card (97 records): its first answer, about 20 KB, at a quarter of it.
        {"a card edited on a line too slow for it", true, OdbcQuirks::kSlowestLineBytesPerSecond / 4, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testdb::exec(dbName, QString::fromUtf8(kLargeCard));
        if (c.twoYears)
            testdb::exec(dbName, u"delete from tacyear where idteacher = 900 and acyb > 2012"_s);
        const QString records = owner(RecordsOf(u"900"_s));
        std::unique_ptr<Tedttch> card = LoadOnAFastLine(u"900"_s, c.rate);
        if (c.asNew)
            card->CopyWorker(card->WorkerNode());
        else
            EditEverything(*card, u"0,5"_s, u"19"_s, u"55-55-55"_s);
        const QString before = owner(RatesAndHours(u"900"_s));
        qint64 ms = 0;
        EXPECT_FALSE(TimedSave(*card, c.what, c.rate, &ms));
        ASSERT_EQ(boxes.errors().size(), 1) << S(boxes.errors());
        EXPECT_TRUE(boxes.errors()[0].startsWith(
            Tedttch::kSaveCaption + u'\n' + Tedttch::kLineTooSlow.arg(OdbcQuirks::kSlowestLineBytesPerSecond)))
            << S(boxes.errors()[0]);
        EXPECT_EQ(owner(u"select count(*) from teachers"_s), u"1"_s);
        EXPECT_EQ(owner(RatesAndHours(u"900"_s)), before);
        EXPECT_EQ(owner(u"select phone from teachers where id = 900"_s), u"12-34-56"_s);
        EXPECT_TRUE(card->IsModified());

        relay.setRateLimit(0);
        boxes.clear();
        EXPECT_TRUE(card->SaveCard()) << S(boxes.errors());
        if (c.asNew) {
            ASSERT_NE(card->GetWorkerId(), u"900"_s);
            EXPECT_EQ(owner(RecordsOf(card->GetWorkerId())), records);
        } else {
            EXPECT_EQ(owner(RatesAndHours(u"900"_s)), u"0.50/19.00"_s);
        }
    }
}

// Another user (here the owner) waits for the worker's rows while a slow save holds them (its
// first answer still on its way): the guard of the sessions ends the save's session once the
// other has waited past his bound. The save stores nothing and says that another user waited on its records, with the
// guard's reason; the other user's change goes through.
TEST_F(SlowLine, ASlowSaveAnotherUserWaitsOnIsEndedByTheGuardAndSaysSo)
{
    const qint64 rate = OdbcQuirks::kSlowestLineBytesPerSecond;
    testdb::exec(dbName, u"delete from stavrel_ended_sessions"_s);
    std::unique_ptr<Tedttch> card = LoadOnAFastLine(u"900"_s, rate);
    EditEverything(*card, u"0,5"_s, u"19"_s, u"55-55-55"_s);
    const QString before = owner(RatesAndHours(u"900"_s));
    const QString pid = testdb::scalar(*db, u"select pg_backend_pid()"_s);
    std::atomic<bool> saveOver{false};
    testdb::Outcome waited;
    QStringList ended;
    // The other user: once the save holds the rows (its session idle in its transaction while
    // the answer is on the line), a statement of his waits for the worker's row; rounds of the
    // guard with short bounds (a write 2 s) end the login's session that holds him up.
    std::thread other([&] {
        {
            QSqlDatabase observer = testdb::open(u"slow_observer"_s, dbName, testdb::adminLogin(), testdb::adminPassword());
            const QString state = u"select state from pg_stat_activity where pid = %1"_s.arg(pid);
            const QDeadlineTimer held(60000);
            while (!saveOver && !held.hasExpired() && testdb::value(observer, state) != u"idle in transaction")
                QThread::msleep(20);
            testdb::LoginThread waiter(dbName, testdb::adminLogin(), testdb::adminPassword(), observer);
            waiter.start(u"update teachers set phone = '99-99-99' where id = 900"_s);
            const QDeadlineTimer rounds(60000);
            while (!waiter.ended() && !rounds.hasExpired()) {
                ended << testdb::rows(observer, u"select pid::text from stavrel_end_blockers('1 s', '2 s', '10 min', null, null)"_s);
                QThread::msleep(200);
            }
            waited = waiter.outcome();
        }
        QSqlDatabase::removeDatabase(u"slow_observer"_s);
    });
    qint64 ms = 0;
    const bool saved = TimedSave(*card, "a slow save another user waited on", rate, &ms);
    saveOver = true;
    other.join();
    EXPECT_FALSE(saved);
    EXPECT_EQ(S(ended), S(pid));
    ASSERT_EQ(boxes.errors().size(), 1) << S(boxes.errors());
    const QString reason = owner(u"select reason from stavrel_ended_sessions where pid = %1"_s.arg(pid));
    EXPECT_TRUE(reason.startsWith(u"задерживает других"_s)) << S(reason);
    EXPECT_TRUE(boxes.errors()[0].startsWith(Tedttch::kSaveCaption + u'\n' + Tedttch::kEndedForOthers.arg(reason)))
        << S(boxes.errors()[0]);
    EXPECT_EQ(owner(RatesAndHours(u"900"_s)), before);
    EXPECT_TRUE(waited.ok) << S(waited.error);
    EXPECT_EQ(owner(u"select phone from teachers where id = 900"_s), u"99-99-99"_s);
    EXPECT_TRUE(card->IsModified());
}

} // namespace
