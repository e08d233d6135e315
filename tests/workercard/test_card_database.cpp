// Whole worker cards against the local cluster: loaded, edited, saved and loaded again; a new
// worker, a copied one, a filtered card, a worker the login may not see, and a save whose
// connection is cut in the middle, then saved again to completion without duplicate rows.

#include "Uacademicyear.h"
#include "CardFixture.h"
#include "ProgramDatabase.h"
#include "ProgramStatements.h"
#include "StatementLog.h"
#include "TestLogins.h"
#include "Ucedttch.h"
#include "Ucenvironment.h"
#include "TcpRelay.h"
#include "OdbcQuirks.h"
#include "Ukeywords.h"
#include "../workers/WorkersFixture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlQuery>
#include <cstdio>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

using Node = pugi::xml_node;

const QString kLoginPassword = u"Card1x"_s;

QString A(Node n, const char *name) { return QString::fromUtf8(n.attribute(name).as_string()); }

// The place of work of the year in that position.
Node Place(Node year, const char *dolzhnostid)
{
    for (Node w : year.children("ws"))
        if (A(w, "dolzhnostid") == QLatin1String(dolzhnostid))
            return w;
    return Node();
}

int Count(Node parent, const char *name)
{
    int n = 0;
    for (Node child : parent.children(name)) {
        (void)child;
        ++n;
    }
    return n;
}

// The nth child of that name.
Node Nth(Node parent, const char *name, int index)
{
    Node n = parent.child(name);
    for (int i = 0; i < index; ++i)
        n = n.next_sibling(name);
    return n;
}

// A new place of work in the year: at the school, in the position, category 901, at the rate.
Node NewPlace(Tedttch &card, Node year, const QString &school, const QString &position, const QString &rate)
{
    const Node place = card.AddPlaceOfWork(year, Node());
    card.SetScoollid(place, school);
    card.SetDolzhnostid(place, position);
    card.SetCvalcategid(place, u"901"_s);
    card.SetStavka(place, rate);
    return place;
}

// A new course at place 901, on the topic, from one day to another.
Node NewCourse(Tedttch &card, const QString &topic, const QString &from, const QString &to)
{
    const Node course = card.AddCourse(card.WorkerNode(), Node());
    card.SetSpacecurseid(course, u"901"_s);
    card.SetNmproblem(course, topic);
    card.SetDtbc(course, from);
    card.SetDtec(course, to);
    return course;
}

// The card's shape: years, then per year its places and per place its workload entries with
// their textbooks ("2021-2022[9001/901:901(901,902),902()]"). Places and textbooks come in the
// database's order, so they are sorted here.
QString Shape(Node worker)
{
    QStringList years;
    for (Node y : worker.children("acyear")) {
        QStringList places;
        for (Node w : y.children("ws")) {
            QStringList loads;
            for (Node g : w.children("ng")) {
                QStringList books;
                for (Node b : g.children("cnfngbk"))
                    books << A(b, "bookid");
                books.sort();
                loads << A(g, "predmetid") + u'(' + books.join(u',') + u')';
            }
            places << A(w, "scoollid") + u'/' + A(w, "dolzhnostid") + u':' + loads.join(u',');
        }
        places.sort();
        years << A(y, "acyear") + u'[' + places.join(u' ') + u']';
    }
    return years.join(u' ');
}

// The one box of a save that lost its connection: the save's caption, what became of the save,
// the driver's message as the detail.
void ExpectOneLostBox(const QStringList &errors, const QString &what)
{
    ASSERT_EQ(errors.size(), 1) << S(errors);
    EXPECT_TRUE(errors[0].startsWith(Tedttch::kSaveCaption + u'\n' + what + u"\n\nПодробности: "_s)) << S(errors[0]);
}

// The real record tables, with the connection cut before a chosen write.
class CuttingRecords : public TCardRecords {
public:
    CuttingRecords(TCstavrel *db, std::function<void()> cut) : tables(db), cut(std::move(cut)) {}
    int cutBefore = 0;
    int writes = 0;
    // The writes are counted anew by each attempt, so the cut comes again at the same write.
    bool eachAttempt = false;

    TRCmd Read(TCardKind k, const QString &id, bool e) override { return tables.Read(k, id, e); }
    QString CurrentId(TCardKind k) override { return tables.CurrentId(k); }
    QString Current(TCardKind k, int c) override { return tables.Current(k, c); }
    void Set(TCardKind k, int c, const QString &v) override { tables.Set(k, c, v); }
    void SetRecordId(TCardKind k, const QString &id) override { tables.SetRecordId(k, id); }
    TRCmd Insert(TCardKind k) override { return Write([&] { return tables.Insert(k); }); }
    TRCmd Update(TCardKind k) override { return Write([&] { return tables.Update(k); }); }
    // Updates are kept and go as one write when flushed.
    TRCmd QueueUpdate(TCardKind k) override
    {
        const TRCmd r = tables.QueueUpdate(k);
        kept = kept || (r.code == 0 && !r.sql.isEmpty());
        return r;
    }
    bool Flush(QList<TUpdated> &updated) override
    {
        if (!std::exchange(kept, false))
            return tables.Flush(updated);
        bool flushed = false;
        Write([&] {
            flushed = tables.Flush(updated);
            TRCmd r;
            r.code = flushed ? 0 : 1;
            return r;
        });
        return flushed;
    }
    void Discard() override
    {
        kept = false;
        tables.Discard();
    }
    TRCmd Save(TCardKind k) override { return Write([&] { return tables.Save(k); }); }
    TRCmd Identify(TCardKind k) override { return tables.Identify(k); }
    void ReserveIds(TCardKind k, const QStringList &ids) override { tables.ReserveIds(k, ids); }
    TRCmd QueueInsert(TCardKind k) override
    {
        const TRCmd r = tables.QueueInsert(k);
        kept = kept || (r.code == 0 && !r.sql.isEmpty());
        return r;
    }
    // An identification sends what was kept with it, unless it is kept itself.
    TRCmd IdentifyKept(TCardKind k, bool expectNone, QList<TUpdated> &updated) override
    {
        return Sending(expectNone, [&] { return tables.IdentifyKept(k, expectNone, updated); });
    }
    TRCmd SaveKept(TCardKind k, bool expectNone, QList<TUpdated> &updated) override
    {
        const TRCmd r = Sending(expectNone, [&] { return tables.SaveKept(k, expectNone, updated); });
        // Inserted: kept to go with the next statements.
        kept = kept || (r.code == 0 && !r.sql.isEmpty());
        return r;
    }
    bool GuessFailed() const override { return tables.GuessFailed(); }
    TRCmd Delete(TCardKind k, const QString &id) override { return Write([&] { return tables.Delete(k, id); }); }
    bool ListIds(const QString &sql, QStringList &ids) override { return tables.ListIds(sql, ids); }
    void Take(TCardKind k, const TAnswer &record, bool e) override { tables.Take(k, record, e); }
    // Each request of the load counts as a read: a cut before the nth loses it.
    int cutBeforeRequest = 0;
    int requests = 0;
    bool Fetch(const QList<TQuery> &q, QList<TAnswer> &a, const QString &caption) override
    {
        if (++requests == cutBeforeRequest)
            cut();
        return tables.Fetch(q, a, caption);
    }
    bool FirstRow(const QString &sql, const QStringList &c, const QString &caption, QStringList &v) override
    {
        return tables.FirstRow(sql, c, caption, v);
    }
    bool AllRows(const QString &sql, const QStringList &c, const QString &caption, QList<QStringList> &r) override
    {
        return tables.AllRows(sql, c, caption, r);
    }
    bool Begin(const QString &caption) override
    {
        if (eachAttempt)
            writes = 0;
        return tables.Begin(caption);
    }
    // The commit counts as the last write: a cut before it loses the whole save too.
    bool Commit(const QString &caption) override
    {
        return Write([&] {
                   TRCmd r;
                   r.code = tables.Commit(caption) ? 0 : 1;
                   return r;
               }).code == 0;
    }
    void Rollback() override { tables.Rollback(); }
    bool Lost() const override { return tables.Lost(); }
    bool CommitUnknown() const override { return tables.CommitUnknown(); }
    QString LostDetail() const override { return tables.LostDetail(); }
    QString FailureState() const override { return tables.FailureState(); }
    QString TakeFailure() override { return tables.TakeFailure(); }
    QString SettingsFile() const override { return tables.SettingsFile(); }
    QString TmpFolder() const override { return tables.TmpFolder(); }

private:
    bool kept = false;
    TRCmd Sending(bool expectNone, const std::function<TRCmd()> &identify)
    {
        if (expectNone) {
            kept = true;
            return identify();
        }
        if (!std::exchange(kept, false))
            return identify();
        return Write(identify);
    }
    TRCmd Write(const std::function<TRCmd()> &write)
    {
        if (++writes == cutBefore)
            cut();
        return write();
    }
    TCardTables tables;
    std::function<void()> cut;
};

class CardDatabase : public testdb::ProgramDatabaseTest {
protected:
    static inline testdb::TestLogins *logins = nullptr;

    static void SetUpTestSuite()
    {
        DatabaseTest::SetUpTestSuite();
        logins = MakeDistrictLogins(u"wcd"_s, kLoginPassword, dbName, QString::fromUtf8(kMoreDirectoryRows));
    }
    static void TearDownTestSuite()
    {
        delete logins;
        logins = nullptr;
        DatabaseTest::TearDownTestSuite();
    }

    // Each test starts from the fixture's worker 900 as stored.
    void SetUp() override
    {
        testdb::exec(dbName, QString::fromUtf8(kCardRows));
        ProgramDatabaseTest::SetUp();
    }

    std::unique_ptr<Tedttch> Card() { return std::make_unique<Tedttch>(db.get()); }
    int Rows(const QString &fromWhere) { return count(fromWhere); }
    // A second user: a program of his own on the same database.
    std::unique_ptr<TEnvstavrel> otherEnv;
    std::unique_ptr<TCstavrel> otherDb;
    TCstavrel *SecondUser()
    {
        testdb::makeProgramObjects(dbName, otherEnv, otherDb);
        EXPECT_TRUE(otherDb->Connect(testdb::adminLogin(), testdb::adminPassword(), false));
        return otherDb.get();
    }
    void TearDown() override
    {
        otherDb.reset();
        otherEnv.reset();
        ProgramDatabaseTest::TearDown();
    }
    // Every box shown from now on finds the program's session out of its transaction: no lock
    // of the save waits on the user.
    void ExpectNoTransactionWhileShown()
    {
        const QString pid = scalar(u"select pg_backend_pid()"_s);
        boxes.whileShown = [pid] {
            QSqlQuery q(testdb::DatabaseTest::db());
            ASSERT_TRUE(q.exec(u"select state from pg_stat_activity where pid="_s + pid) && q.next());
            EXPECT_EQ(S(q.value(0).toString()), "idle");
        };
    }
    // The program's server process ended, as by a dropped link or a restart of the server.
    void CutConnection()
    {
        const QString pid = scalar(u"select pg_backend_pid()"_s);
        testdb::exec(dbName, u"select pg_terminate_backend(%1, 5000)"_s.arg(pid));
    }
    // How many writes a whole save of the card read as `id` and edited makes, the commit the
    // last of them; `saved` then sees the saved card (and undoes what it stored).
    int WritesOfASave(const QString &id, const std::function<void(Tedttch &)> &edit,
                      const std::function<void(Tedttch &)> &saved)
    {
        auto records = std::make_unique<CuttingRecords>(db.get(), [] {});
        CuttingRecords *counting = records.get();
        Tedttch card(std::move(records));
        EXPECT_TRUE(card.LoadCard(id, nullptr));
        edit(card);
        EXPECT_TRUE(card.SaveCard()) << S(boxes.errors());
        saved(card);
        return counting->writes;
    }
    // The card read as `id` and edited, its connection to be cut before its `cut`th write.
    std::unique_ptr<Tedttch> CardCutBefore(int cut, const QString &id, const std::function<void(Tedttch &)> &edit)
    {
        auto records = std::make_unique<CuttingRecords>(db.get(), [this] { CutConnection(); });
        records->cutBefore = cut;
        auto card = std::make_unique<Tedttch>(std::move(records));
        EXPECT_TRUE(card->LoadCard(id, nullptr));
        edit(*card);
        return card;
    }
};

TEST_F(CardDatabase, LoadEditSaveLoadGivesTheEdits)
{
    auto card = Card();
    ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
    Node worker = card->WorkerNode();
    EXPECT_EQ(S(Shape(worker)), S(U("2021-2022[9001/901:901(901),902() 9001/902:] 2022-2023[9001/901:901(901,902) 9001/902:902()]")));
    EXPECT_EQ(A(worker, "dtb") + u' ' + A(worker, "surname"), U("02.03.1980 Петрова"));
    EXPECT_EQ(Count(worker, "curses") * 100 + Count(worker, "awards") * 10 + Count(worker, "attestations"), 221);
    EXPECT_TRUE(QFileInfo::exists(env->TmpFolder() + u"/wocker.xml"_s));

    const Node year2 = Nth(worker, "acyear", 1);
    const Node place = Place(year2, "901");
    const Node load = place.child("ng");
    card->SetSurname(worker, U("Петрова-Сидорова"));
    card->SetStavka(place, u"0,75"_s);
    card->SetHours(load, u"20"_s);
    card->SetExped(year2, u"11"_s);
    card->AddBookLink(Place(Nth(worker, "acyear", 0), "901").child("ng").next_sibling("ng"), u"902"_s);
    card->DeleteBookLink(load, u"901"_s);
    card->AddSpeciality(worker, u"902"_s);
    card->MarkDeleted(worker.child("awards"));
    NewCourse(*card, U("Новая тема"), u"01.02.2023"_s, u"10.02.2023"_s);
    Node newLoad = card->AddWorkload(Place(year2, "902"), Node());
    card->SetPredmetid(newLoad, u"901"_s);
    card->SetNamegroup(newLoad, U("9а"));
    card->SetHours(newLoad, u"3"_s);
    card->AddBookLink(newLoad, u"901"_s);

    ASSERT_TRUE(card->SaveCard()) << S(boxes.errors());
    EXPECT_FALSE(card->IsModified());
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());

    auto again = Card();
    ASSERT_TRUE(again->LoadCard(card->GetWorkerId(), nullptr));
    worker = again->WorkerNode();
    EXPECT_EQ(A(worker, "surname"), U("Петрова-Сидорова"));
    EXPECT_EQ(S(Shape(worker)),
              S(U("2021-2022[9001/901:901(901),902(902) 9001/902:] 2022-2023[9001/901:901(902) 9001/902:901(901),902()]")));
    const Node saved = Place(Nth(worker, "acyear", 1), "901");
    EXPECT_EQ(A(saved, "stavka") + u' ' + A(saved.child("ng"), "hours") + u' ' + A(Nth(worker, "acyear", 1), "exped"),
              u"0,75 20 11"_s);
    QStringList specialities, awards, courses;
    for (Node n : worker.children("tspec"))
        specialities << A(n, "specialnostid");
    for (Node n : worker.children("awards"))
        awards << A(n, "yearaw");
    for (Node n : worker.children("curses"))
        courses << A(n, "nmproblem") + u' ' + A(n, "dtbc");
    EXPECT_EQ(S(specialities), "901|902");
    EXPECT_EQ(S(awards), "2022");
    EXPECT_EQ(S(courses), S(U("Тема 11.01.2021|Другая 01.03.2022|Новая тема 01.02.2023")));
}

TEST_F(CardDatabase, EveryStatementOfTheLoadAndTheSaveIsOneExchange)
{
    // Counted in the server's log: one entry per exchange of the program's session.
    testdb::ProgramStatements statements;
    ASSERT_TRUE(statements.start(dbName, *db)) << S(statements.error());
    const auto shown = [](const QList<testdb::LoggedStatement> &entries) { return S(testdb::StatementLog::listed(entries)); };

    auto card = Card();
    const QList<testdb::LoggedStatement> load = statements.asked([&] { ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr)); });
    // One request a level of the tree, whatever the number of records: the worker with the
    // lists of his records; those records with the lists of the places of work; the places with
    // their workload lists; the workload entries with their textbook lists; the textbooks.
    ASSERT_EQ(load.size(), 5) << shown(load);
    EXPECT_TRUE(load[0].text.startsWith(u" select id, surname"_s)) << shown(load);
    EXPECT_EQ(load[0].text.count(u"select "_s), 6) << shown(load);
    EXPECT_TRUE(load[4].text.contains(u"from confngrbks where id="_s)) << shown(load);
    for (const testdb::LoggedStatement &e : load)
        EXPECT_FALSE(testdb::StatementLog::isCursorWork(e)) << shown(load);

    const Node place = Place(Nth(card->WorkerNode(), "acyear", 1), "901");
    card->SetStavka(place, u"0,75"_s);
    card->SetHours(place.child("ng"), u"20"_s);
    const QList<testdb::LoggedStatement> save =
        statements.asked([&] { ASSERT_TRUE(card->SaveCard()) << S(boxes.errors()); });
    // The begin with the locks of what it changes and the reads of what it depends on, then the
    // reads of the records it writes; the updates, each with the read of its record; the commit.
    ASSERT_EQ(save.size(), 3) << shown(save);
    for (const testdb::LoggedStatement &e : save)
        EXPECT_FALSE(testdb::StatementLog::isCursorWork(e)) << shown(save);
    EXPECT_TRUE(save[0].text.startsWith(kwBegin + OdbcQuirks::transactionIdleBound()
                                        + u" select stavrel_lock_worker(900); select "_s))
        << shown(save);
    EXPECT_EQ(save[0].text.count(u" for update"_s), 2) << shown(save);
    const QString readOfAWrite = u" select id, workspaceid, predmetid, booksinf, namegroup, addinf, hours from nagruzka where id=902;"_s;
    EXPECT_GT(save[0].text.indexOf(readOfAWrite), save[0].text.lastIndexOf(u" for update"_s)) << shown(save);
    EXPECT_EQ(S(save[1].text.trimmed()),
              "update workspaces set stavka=0.75 where id=902; select id, scoollid, dolzhnostid, exedinst, cvalcategid, "
              "razryadid, exdolzhn, stavka, idtacyear from workspaces where id=902; update nagruzka set hours=20 where "
              "id=902; select id, workspaceid, predmetid, booksinf, namegroup, addinf, hours from nagruzka where id=902;");
    EXPECT_EQ(S(save.last().text.trimmed()), "commit;");
    EXPECT_EQ(count(u"workspaces where stavka = 0.75"_s), 1);
}

TEST_F(CardDatabase, ARecordUpdatedAndANewOneOfItsKindInOneSaveEachKeepTheirOwnValues)
{
    // The update is kept to go with later statements while the walk goes on to the new record.
    auto card = Card();
    ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
    const Node year2 = Nth(card->WorkerNode(), "acyear", 1);
    card->SetStavka(Place(year2, "901"), u"0,75"_s);
    card->SetHours(Place(year2, "901").child("ng"), u"20"_s);
    NewPlace(*card, year2, u"9101"_s, u"901"_s, u"1,25"_s);
    Node newLoad = card->AddWorkload(Place(year2, "902"), Node());
    card->SetPredmetid(newLoad, u"901"_s);
    card->SetNamegroup(newLoad, U("9а"));
    card->SetHours(newLoad, u"3"_s);

    ASSERT_TRUE(card->SaveCard()) << S(boxes.errors());
    EXPECT_EQ(S(scalar(u"select string_agg(scoollid||':'||stavka::float8, ' ' order by scoollid, stavka) from workspaces "
                       "where idtacyear=901"_s)),
              "9001:0.5 9001:0.75 9101:1.25");
    EXPECT_EQ(S(scalar(u"select string_agg(workspaceid||':'||namegroup||':'||hours::float8, ' ' order by workspaceid, "
                       "namegroup) from nagruzka where workspaceid in (902, 903)"_s)),
              S(U("902:6а:20 903:8в:2 903:9а:3")));
}

// The records a save adds cost no exchange each: their ids come with the locks, and below a
// record the save inserts nothing can be stored like a new one, so that its identification
// goes, unanswered, with its insert and the next statements.
TEST_F(CardDatabase, TheRecordsASaveAddsGoInOneRequestWhateverTheirNumber)
{
    testdb::ProgramStatements statements;
    ASSERT_TRUE(statements.start(dbName, *db)) << S(statements.error());
    const struct {
        const char *name;
        std::function<void(Tedttch &)> edit;
        // The requests before the commit, each told by a statement it holds (the first begins).
        std::vector<const char *> requests;
        const char *stored;
    } cases[] = {
        {"a copied worker, every record of his new", [](Tedttch &card) { card.CopyWorker(card.WorkerNode()); },
         {"nextval('teachers_id_seq')", "\"GetIdTeacher\"", "insert into vconfngrbks"},
         "2021-2022[9001/901:901(901),902() 9001/902:] 2022-2023[9001/901:901(901,902) 9001/902:902()]"},
        {"a year copied into a stored card",
         [](Tedttch &card) { card.AddAcademicYear(card.WorkerNode(), Nth(card.WorkerNode(), "acyear", 1)); },
         {"select nextval('tacyear_id_seq')", "from tacyear where idteacher=900 and acyb=2023", "insert into vconfngrbks"},
         "2021-2022[9001/901:901(901),902() 9001/902:] 2022-2023[9001/901:901(901,902) 9001/902:902()] "
         "2023-2024[9001/901:901(901,902) 9001/902:902()]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testdb::exec(dbName, QString::fromUtf8(kCardRows));
        auto card = Card();
        ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
        c.edit(*card);
        const QList<testdb::LoggedStatement> save =
            statements.asked([&] { ASSERT_TRUE(card->SaveCard()) << S(boxes.errors()); });
        ASSERT_EQ(size_t(save.size()), c.requests.size() + 1) << S(testdb::StatementLog::listed(save));
        EXPECT_TRUE(save.first().text.startsWith(kwBegin + OdbcQuirks::transactionIdleBound() + u" select "_s));
        for (size_t i = 0; i < c.requests.size(); ++i)
            EXPECT_TRUE(save[qsizetype(i)].text.contains(QString::fromUtf8(c.requests[i])))
                << c.requests[i] << "\n" << S(save[qsizetype(i)].text);
        // Every id in the request of the locks, none asked later.
        for (qsizetype i = 1; i < save.size(); ++i)
            EXPECT_FALSE(save[i].text.contains(u"nextval"_s)) << S(save[i].text);
        EXPECT_EQ(S(save.last().text.trimmed()), "commit;");
        auto again = Card();
        ASSERT_TRUE(again->LoadCard(card->GetWorkerId(), nullptr));
        EXPECT_EQ(S(Shape(again->WorkerNode())), S(QString::fromUtf8(c.stored)));
    }
}

// A new record below a new one that is like one the save added before it: the save, which took
// it for new, runs again waiting for each answer, and stores what that walk stores.
TEST_F(CardDatabase, TwoLikeRecordsBelowANewOneAreStoredAsTheWalkStoresThem)
{
    auto card = Card();
    ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
    const Node year2 = Nth(card->WorkerNode(), "acyear", 1);
    Node load = card->AddWorkload(Place(year2, "902"), Node());
    card->SetPredmetid(load, u"901"_s);
    card->SetNamegroup(load, U("9а"));
    card->SetHours(load, u"3"_s);
    card->AddBookLink(load, u"902"_s);
    card->AddBookLink(load, u"902"_s);
    ASSERT_TRUE(card->SaveCard()) << S(boxes.errors());
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    EXPECT_EQ(S(scalar(u"select string_agg(n.namegroup||':'||c.bookid, ' ') from nagruzka n join confngrbks c on "
                       "c.ngrid=n.id where n.workspaceid=903"_s)),
              S(U("9а:902")));
    EXPECT_EQ(Rows(u"nagruzka where workspaceid=903"_s), 2);

    // Below a stored record, a new one like a stored one is that one.
    ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
    card->AddBookLink(Place(Nth(card->WorkerNode(), "acyear", 1), "901").child("ng"), u"901"_s);
    ASSERT_TRUE(card->SaveCard()) << S(boxes.errors());
    EXPECT_EQ(S(scalar(u"select string_agg(id||':'||bookid, ' ' order by id) from confngrbks where ngrid=902"_s)),
              "901:901 902:902");
}

TEST_F(CardDatabase, ANewWorkerIsStoredWithHisYearAndPlace)
{
    // A day of the year before the newest year stored, which a fresh year then takes as the
    // next one; a year stored further ahead (mistyped) is not taken.
    const TFixedToday today(QDate(2021, 10, 1));
    testdb::exec(dbName, u"insert into tacyear (idteacher, acyear, acyb, acye) values (900, '2027-2028', 2027, 2028);"_s);
    auto card = Card();
    ASSERT_TRUE(card->LoadCard(u"-1"_s, nullptr));
    Node worker = card->WorkerNode();
    ASSERT_FALSE(worker.empty());
    EXPECT_TRUE(worker.first_child().empty());
    card->SetSurname(worker, U("Иванов"));
    card->SetName(worker, U("Пётр"));
    card->SetFname(worker, U("Ильич"));
    card->SetSex(worker, U("муж."));
    card->SetDtb(worker, u"05.06.1990"_s);
    card->SetEducationid(worker, u"901"_s);
    // What the card window does for a new worker.
    worker.attribute("operation").set_value("insert");
    Node year = card->AddAcademicYear(worker, Node());
    // The newest year stored for anyone up to the next academic year.
    EXPECT_EQ(A(year, "acyear"), u"2022-2023"_s);
    NewPlace(*card, year, u"9001"_s, u"901"_s, u"1"_s);

    ASSERT_TRUE(card->SaveCard()) << S(boxes.errors());
    const QString id = card->GetWorkerId();
    EXPECT_NE(id, u"-1"_s);
    EXPECT_EQ(scalar(u"select surname||' '||dtb from teachers where id="_s + id), U("Иванов 1990-06-05"));
    auto again = Card();
    ASSERT_TRUE(again->LoadCard(id, nullptr));
    EXPECT_EQ(S(Shape(again->WorkerNode())), "2022-2023[9001/901:]");
    EXPECT_EQ(A(again->WorkerNode().child("acyear"), "idteacher"), id);
}

TEST_F(CardDatabase, ACopiedWorkerGetsEveryRecordUnderHisOwnId)
{
    auto card = Card();
    ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
    card->CopyWorker(card->WorkerNode());
    ASSERT_TRUE(card->SaveCard()) << S(boxes.errors());
    const QString id = card->GetWorkerId();
    ASSERT_NE(id, u"900"_s);
    auto copy = Card();
    ASSERT_TRUE(copy->LoadCard(id, nullptr));
    const Node worker = copy->WorkerNode();
    EXPECT_EQ(A(worker, "surname") + A(worker, "name"), U("Петрова_копияАнна_копия"));
    EXPECT_EQ(S(Shape(worker)), S(U("2021-2022[9001/901:901(901),902() 9001/902:] 2022-2023[9001/901:901(901,902) 9001/902:902()]")));
    EXPECT_EQ(Count(worker, "tspec") * 1000 + Count(worker, "curses") * 100 + Count(worker, "awards") * 10
                  + Count(worker, "attestations"),
              1221);
    // The original is untouched.
    EXPECT_EQ(Rows(u"tacyear where idteacher=900"_s), 2);
    EXPECT_EQ(Rows(u"confngrbks"_s), 6);
}

TEST_F(CardDatabase, AFilteredCardShowsThePeriodAndStillSavesWithItsPlacesHidden)
{
    auto card = Card();
    TCardFilter filter{u"2022"_s, u"2023"_s, u"01.01.2022"_s, u"31.12.2022"_s, u"01.01.2021"_s, u"31.12.2021"_s,
                       u"2022"_s, u"2022"_s};
    ASSERT_TRUE(card->LoadCard(u"900"_s, &filter));
    Node worker = card->WorkerNode();
    EXPECT_EQ(S(Shape(worker)), S(U("2022-2023[9001/901:901(901,902) 9001/902:902()]")));
    EXPECT_EQ(A(worker.child("curses"), "id") + u' ' + A(worker.child("awards"), "id"), u"901 901"_s);
    EXPECT_EQ(Count(worker, "curses") + Count(worker, "awards") + Count(worker, "attestations"), 2);

    // A text that is neither a year nor a day restricts nothing.
    filter.acyb = u"2022 or true"_s;
    ASSERT_TRUE(card->LoadCard(u"900"_s, &filter));
    EXPECT_EQ(Count(card->WorkerNode(), "acyear"), 2);
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());

    // No year in the period: the places of work are in the database, and the save goes ahead.
    filter.acyb = u"2030"_s;
    filter.acye = u"2031"_s;
    ASSERT_TRUE(card->LoadCard(u"900"_s, &filter));
    worker = card->WorkerNode();
    EXPECT_EQ(Count(worker, "acyear"), 0);
    card->SetPhone(worker, u"555-12"_s);
    EXPECT_TRUE(card->SaveCard()) << S(boxes.errors());
    EXPECT_EQ(scalar(u"select phone from teachers where id=900"_s), u"555-12"_s);
}

TEST_F(CardDatabase, AWorkerTheLoginMayNotSeeLoadsNoRecords)
{
    ASSERT_TRUE(connectAs(logins->login(u"b"_s), kLoginPassword));
    auto card = Card();
    ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
    const Node worker = card->WorkerNode();
    EXPECT_EQ(A(worker, "id") + A(worker, "surname"), QString());
    EXPECT_TRUE(worker.first_child().empty());
    // The login of the worker's district sees all of it.
    ASSERT_TRUE(connectAs(logins->login(u"a"_s), kLoginPassword));
    auto own = Card();
    ASSERT_TRUE(own->LoadCard(u"900"_s, nullptr));
    EXPECT_EQ(Count(own->WorkerNode(), "acyear"), 2);
    EXPECT_EQ(Count(own->WorkerNode(), "curses"), 2);
}

TEST_F(CardDatabase, AnOrdinaryLoginSavesThePersonAndNewRecordsOfHim)
{
    // The save locks what it compares: the person through the table his updates go to.
    ASSERT_TRUE(connectAs(logins->login(u"a"_s), kLoginPassword));
    auto card = Card();
    ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
    card->SetPhone(card->WorkerNode(), u"12-34"_s);
    NewCourse(*card, U("Новая тема"), u"01.02.2023"_s, u"10.02.2023"_s);
    EXPECT_TRUE(card->SaveCard()) << S(boxes.errors());
    EXPECT_EQ(scalar(u"select phone || '|' || (select count(*) from teachercurses where teacherid=900) from teachers where id=900"_s),
              u"12-34|3"_s);
}

TEST_F(CardDatabase, AnOrdinaryLoginAddsItsPlaceToAYearSharedWithAnotherInstitution)
{
    // The year also holds a place at a school of another district: the login may not change the
    // year, but it adds its own place of work to it.
    testdb::exec(dbName, u"update workspaces set scoollid=9101 where id=901"_s);
    ASSERT_TRUE(connectAs(logins->login(u"a"_s), kLoginPassword));
    auto card = Card();
    ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
    NewPlace(*card, Nth(card->WorkerNode(), "acyear", 0), u"9001"_s, u"902"_s, u"0,5"_s);
    EXPECT_TRUE(card->SaveCard()) << S(boxes.errors());
    EXPECT_EQ(Rows(u"workspaces where idtacyear=900 and scoollid=9001 and dolzhnostid=902"_s), 1);
}

// A year that also holds another district's place, which the places page leaves out of the
// card: deleting it is refused, and the box says why and who may, not that someone added records.
TEST_F(CardDatabase, DeletingAYearHoldingAPlaceTheLoginDoesNotSeeSaysSo)
{
    testdb::exec(dbName, u"update workspaces set scoollid=9101 where id=901"_s);
    ASSERT_TRUE(connectAs(logins->login(u"a"_s), kLoginPassword));
    auto card = Card();
    ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
    const Node year = Nth(card->WorkerNode(), "acyear", 0);
    card->LeaveOutUnseenPlace(Place(year, "902"));
    ASSERT_EQ(Count(year, "ws"), 1);
    card->MarkDeleted(year);
    for (int attempt = 0; attempt < 2; ++attempt) {
        boxes.clear();
        EXPECT_FALSE(card->SaveCard());
        EXPECT_EQ(S(boxes.errors()), S(Tedttch::kHoldsUnseenPlace.arg(U("учебный год 2021-2022"))));
    }
    EXPECT_EQ(Rows(u"workspaces where idtacyear=900"_s), 2);
}

TEST_F(CardDatabase, AnEditOfThePersonOutlivesASaveThatWasRefused)
{
    auto card = Card();
    ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
    card->SetPhone(card->WorkerNode(), u"999"_s);
    const Node year = Nth(card->WorkerNode(), "acyear", 1);
    card->SetExped(year, u"123456"_s); // more than the column holds: the database refuses the save
    EXPECT_FALSE(card->SaveCard());
    EXPECT_EQ(scalar(u"select coalesce(phone, '') from teachers where id=900"_s), QString());
    // Mended, the next save stores both edits.
    card->SetExped(year, u"11"_s);
    boxes.clear();
    EXPECT_TRUE(card->SaveCard()) << S(boxes.errors());
    EXPECT_EQ(scalar(u"select phone || '|' || (select exped from tacyear where id=%1) from teachers where id=900"_s.arg(A(year, "id"))),
              u"999|11.00"_s);
    // And what it stored is what the next save compares with: no conflict with itself.
    card->SetPhone(card->WorkerNode(), u"998"_s);
    boxes.clear();
    EXPECT_TRUE(card->SaveCard()) << S(boxes.errors());
    EXPECT_EQ(scalar(u"select phone from teachers where id=900"_s), u"998"_s);
}

TEST_F(CardDatabase, AConnectionLostBeforeTheSaveIsOpenedAgainByTheNextSave)
{
    auto card = Card();
    ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
    card->SetPhone(card->WorkerNode(), u"42"_s);
    CutConnection();
    EXPECT_FALSE(card->SaveCard());
    EXPECT_TRUE(card->IsModified());
    boxes.clear();
    EXPECT_TRUE(card->SaveCard()) << S(boxes.errors());
    EXPECT_EQ(scalar(u"select phone from teachers where id=900"_s), u"42"_s);
}

TEST_F(CardDatabase, AConnectionCutDuringAnyReadOfTheLoadLeavesTheCardWholeAsItWas)
{
    const std::string whole =
        S(U("2021-2022[9001/901:901(901),902() 9001/902:] 2022-2023[9001/901:901(901,902) 9001/902:902()]"));
    // The load's five requests in turn, then none.
    for (int cut = 1; cut <= 6; ++cut) {
        SCOPED_TRACE(cut);
        auto records = std::make_unique<CuttingRecords>(db.get(), [this] { CutConnection(); });
        CuttingRecords *cutting = records.get();
        Tedttch card(std::move(records));
        ASSERT_TRUE(card.LoadCard(u"900"_s, nullptr));
        const QString surname = U("Петрова-") + QString::number(cut);
        card.SetSurname(card.WorkerNode(), surname);
        cutting->requests = 0;
        cutting->cutBeforeRequest = cut;
        boxes.clear();
        const bool loaded = card.LoadCard(u"900"_s, nullptr);
        EXPECT_EQ(S(Shape(card.WorkerNode())), whole);
        if (cut == 6) {
            EXPECT_TRUE(loaded);
            EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
            continue;
        }
        // Not read: one box says so and why; the card keeps what it showed, edits included,
        // and saves them over the connection opened again.
        EXPECT_FALSE(loaded);
        ASSERT_EQ(boxes.errors().size(), 1) << S(boxes.errors());
        EXPECT_TRUE(boxes.errors()[0].startsWith(Tedttch::kLoadCaption + u'\n' + TdmbADO::kLostWhileReading + u' '
                                                 + TdmbADO::kReconnected))
            << S(boxes.errors()[0]);
        EXPECT_EQ(card.GetSurname(card.WorkerNode()), surname);
        EXPECT_TRUE(card.IsModified());
        EXPECT_TRUE(card.SaveCard()) << S(boxes.errors());
        EXPECT_EQ(scalar(u"select surname from teachers where id=900"_s), surname);
    }
}

TEST_F(CardDatabase, ASaveCutOffInTheMiddleLeavesNothingAndSavingAgainStoresItOnce)
{
    auto records = std::make_unique<CuttingRecords>(db.get(), [this] { CutConnection(); });
    CuttingRecords *cutting = records.get();
    Tedttch card(std::move(records));
    ASSERT_TRUE(card.LoadCard(u"900"_s, nullptr));
    Node worker = card.WorkerNode();
    // A copy of the second year (two places, one workload with two textbooks, one without),
    // a new course, an award deleted.
    ASSERT_FALSE(card.AddAcademicYear(worker, Nth(worker, "acyear", 1)).empty());
    NewCourse(card, U("Курс"), u"01.02.2023"_s, u"10.02.2023"_s);
    card.MarkDeleted(worker.child("awards"));
    // Writes: the award's delete; the year with what is below it, sent with the course's
    // identification; the course (cut here); the commit.
    cutting->cutBefore = 3;

    boxes.clear();
    EXPECT_FALSE(card.SaveCard());
    EXPECT_TRUE(card.IsModified());
    ExpectOneLostBox(boxes.errors(), Tedttch::kConnectionLost);
    EXPECT_TRUE(boxes.errors().value(0).contains(u"закрытие подключения"_s)) << S(boxes.errors());
    // Nothing of it stays: neither what was written before the cut nor anything after it.
    EXPECT_EQ(Rows(u"tacyear where idteacher=900"_s), 2);
    EXPECT_EQ(Rows(u"teacherawards where teacherid=900"_s), 2);
    EXPECT_EQ(Rows(u"teachercurses where teacherid=900"_s), 2);

    boxes.clear();
    EXPECT_TRUE(card.SaveCard()) << S(boxes.errors());
    EXPECT_FALSE(card.IsModified());
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    EXPECT_EQ(Rows(u"tacyear where idteacher=900"_s), 3);
    EXPECT_EQ(Rows(u"teachercurses where teacherid=900"_s), 3);
    EXPECT_EQ(Rows(u"teacherawards where teacherid=900"_s), 1);
    auto again = Card();
    ASSERT_TRUE(again->LoadCard(u"900"_s, nullptr));
    EXPECT_EQ(S(Shape(again->WorkerNode())),
              S(U("2021-2022[9001/901:901(901),902() 9001/902:] 2022-2023[9001/901:901(901,902) 9001/902:902()] "
                  "2023-2024[9001/901:901(901,902) 9001/902:902()]")));
}

// The server stores the save and its answer to the commit is lost on the way: the card says it
// does not know, keeps the edits, and once read again saves as usual.
TEST_F(CardDatabase, ASaveWhoseCommitAnswerIsLostIsReportedAsUnknownAndTheReadCardSavesAgain)
{
    TcpRelay relay(testdb::host(), testdb::port().toUShort());
    ASSERT_TRUE(relay.isListening());
    testdb::makeProgramObjects(dbName, env, db);
    db->SetServer(relay.host());
    db->SetPort(QString::number(relay.port()));
    ASSERT_TRUE(db->Connect(testdb::adminLogin(), testdb::adminPassword(), false)) << S(boxes.errors());
    auto records = std::make_unique<CuttingRecords>(db.get(), [&relay] { relay.dropReplies(); });
    CuttingRecords *cutting = records.get();
    Tedttch card(std::move(records));
    ASSERT_TRUE(card.LoadCard(u"900"_s, nullptr));
    card.SetPhone(card.WorkerNode(), u"321"_s);
    card.SetNmproblem(card.WorkerNode().child("curses"), U("Новая тема"));
    // The updates of the worker and of the course (one request), then the commit.
    cutting->cutBefore = 2;

    boxes.clear();
    EXPECT_FALSE(card.SaveCard());
    EXPECT_EQ(cutting->writes, 2);
    EXPECT_GT(relay.droppedBytes(), 0);
    ExpectOneLostBox(boxes.errors(), Tedttch::kCommitUnknown);
    EXPECT_TRUE(card.IsModified());
    EXPECT_EQ(S(A(card.WorkerNode(), "phone")), "321");
    // It was stored.
    EXPECT_EQ(scalar(u"select phone from teachers where id=900"_s), u"321"_s);
    EXPECT_EQ(Rows(U("teachercurses where teacherid=900 and nmproblem='Новая тема'")), 1);

    // Saved again as it is, its own rows are not taken for another user's change.
    card.SetAdress(card.WorkerNode(), U("ул. Мира"));
    boxes.clear();
    EXPECT_FALSE(card.SaveCard());
    ASSERT_EQ(boxes.errors().size(), 1) << S(boxes.errors());
    EXPECT_TRUE(boxes.errors()[0].startsWith(Tedttch::kChangedByUnknownSave.section(u'\n', 0, 0))) << S(boxes.errors());

    // Read again: what was stored, and the next save goes through.
    ASSERT_TRUE(card.LoadCard(u"900"_s, nullptr));
    EXPECT_EQ(S(A(card.WorkerNode(), "phone")), "321");
    card.SetAdress(card.WorkerNode(), U("ул. Мира"));
    boxes.clear();
    EXPECT_TRUE(card.SaveCard()) << S(boxes.errors());
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    EXPECT_EQ(S(scalar(u"select adress from teachers where id=900"_s)), S(U("ул. Мира")));
    EXPECT_EQ(scalar(u"select phone from teachers where id=900"_s), u"321"_s);
}

// A save on a slow line (a school's uplink) is live work however long its requests take to pass:
// its transaction stays whole and is stored. The server counts the time a request takes to reach
// it, and its answer to come back, as the program's idle time in the transaction: at 6,000 bytes
// a second the request of the changed courses (and its answer, which reads them back) takes
// longer on the line than the transaction's bound on idling.
TEST_F(CardDatabase, ASaveOnASlowLineIsStoredWhole)
{
    const struct {
        qint64 rate; // bytes a second each way
        int courses; // of about 2,000 bytes each in the request
        bool stored; // changed rather than added
    } cases[] = {{32 * 1024, 60, false}, {6000, 46, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        testdb::exec(dbName, U("delete from teachercurses where teacherid=900 and nmproblem like 'Тема %'"));
        if (c.stored)
            testdb::exec(dbName, U("insert into teachercurses (id, teacherid, spacecurseid, nmproblem, dtbc, dtec)"
                                   " select 3000 + g, 900, 901, 'Тема ' || g, '2023-02-01', '2023-02-10'"
                                   " from generate_series(1, %1) g")
                                     .arg(c.courses));
        const QString phone = QString::number(c.rate);
        TcpRelay relay(testdb::host(), testdb::port().toUShort());
        ASSERT_TRUE(relay.isListening());
        relay.setRateLimit(c.rate);
        testdb::makeProgramObjects(dbName, env, db);
        db->SetServer(relay.host());
        db->SetPort(QString::number(relay.port()));
        ASSERT_TRUE(db->Connect(testdb::adminLogin(), testdb::adminPassword(), false)) << S(boxes.errors());
        ASSERT_GE(relay.paceProgramSockets(c.rate), 1);
        auto card = Card();
        ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
        card->SetPhone(card->WorkerNode(), phone);
        // Two bytes a letter.
        const auto topic = [](int i) { return U("Тема %1 ").arg(i) + QString(980, QChar(0x436)); };
        int changed = 0;
        if (c.stored) {
            for (Node course : card->WorkerNode().children("curses"))
                if (A(course, "nmproblem").startsWith(U("Тема ")))
                    card->SetNmproblem(course, topic(++changed));
        } else {
            for (; changed < c.courses; ++changed)
                NewCourse(*card, topic(changed), u"01.02.2023"_s, u"10.02.2023"_s);
        }
        ASSERT_EQ(changed, c.courses);
        boxes.clear();
        QElapsedTimer t;
        t.start();
        EXPECT_TRUE(card->SaveCard()) << S(boxes.errors());
        std::printf("a save of %d courses at %lld bytes a second took %lld ms\n", c.courses,
                    static_cast<long long>(c.rate), static_cast<long long>(t.elapsed()));
        EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
        EXPECT_FALSE(card->IsModified());
        EXPECT_GE(t.elapsed(), c.courses * 2000LL * 1000 / c.rate) << "the relay did not hold the line's rate";
        EXPECT_EQ(Rows(U("teachercurses where teacherid=900 and nmproblem like 'Тема %' and length(nmproblem) > 980")),
                  c.courses);
        EXPECT_EQ(scalar(u"select phone from teachers where id=900"_s), phone);
        card.reset();
    }
}

// A new worker with a record of every kind, as the card window builds him.
void NewWorker(Tedttch &card)
{
    Node worker = card.WorkerNode();
    card.SetSurname(worker, U("Счётов"));
    card.SetName(worker, U("Пётр"));
    card.SetFname(worker, U("Ильич"));
    card.SetSex(worker, U("муж."));
    card.SetDtb(worker, u"05.06.1990"_s);
    card.SetEducationid(worker, u"901"_s);
    Tedttch::MarkSubtreeInsert(worker);
    card.AddSpeciality(worker, u"901"_s);
    Node year = card.AddAcademicYear(worker, Node());
    Node place = NewPlace(card, year, u"9001"_s, u"901"_s, u"1"_s);
    Node load = card.AddWorkload(place, Node());
    card.SetPredmetid(load, u"901"_s);
    card.SetNamegroup(load, U("5а"));
    card.SetHours(load, u"18"_s);
    card.AddBookLink(load, u"901"_s);
    NewCourse(card, U("Курс"), u"01.02.2023"_s, u"10.02.2023"_s);
    Node award = card.AddAward(worker, Node());
    card.SetAwardid(award, u"901"_s);
    card.SetYearaw(award, u"2022"_s);
    Node attestation = card.AddAttestation(worker, Node());
    card.SetCategid(attestation, u"901"_s);
    card.SetDtatt(attestation, u"05.05.2022"_s);
}

TEST_F(CardDatabase, AStoredWorkersSaveCutAtAnyWriteStoresNothingAndTheNextSaveStoresItWhole)
{
    // Updates of every level (they go together), a new course, a deleted award.
    const auto edit = [](Tedttch &card) {
        const Node worker = card.WorkerNode();
        card.SetSurname(worker, U("Петрова-Белова"));
        const Node place = Place(Nth(worker, "acyear", 1), "901");
        card.SetStavka(place, u"0,75"_s);
        card.SetHours(place.child("ng"), u"20"_s);
        card.SetExped(Nth(worker, "acyear", 0), u"12"_s);
        NewCourse(card, U("Курс"), u"01.02.2023"_s, u"05.02.2023"_s);
        card.MarkDeleted(worker.child("awards"));
    };
    const QString stored = u"select surname || ' ' || (select string_agg(stavka::text || '/' || hours::text, ',' order by"
                           " w.id, n.id) from workspaces w join nagruzka n on n.workspaceid = w.id join tacyear y on"
                           " y.id = w.idtacyear where y.idteacher = 900) || ' ' || (select string_agg(exped::text, ','"
                           " order by id) from tacyear where idteacher = 900) || ' ' || (select count(*) from"
                           " teachercurses where teacherid = 900) || ' ' || (select count(*) from teacherawards where"
                           " teacherid = 900) from teachers where id = 900"_s;
    const QString before = scalar(stored);
    QString after;
    const int writes = WritesOfASave(u"900"_s, edit, [&](Tedttch &) {
        after = scalar(stored);
        testdb::exec(dbName, QString::fromUtf8(kCardRows));
    });
    // The updates, the course, the award, the commit.
    ASSERT_GE(writes, 4);
    ASSERT_NE(S(after), S(before));
    for (int cut = 1; cut <= writes; ++cut) {
        SCOPED_TRACE(cut);
        const std::unique_ptr<Tedttch> cutCard = CardCutBefore(cut, u"900"_s, edit);
        Tedttch &card = *cutCard;
        boxes.clear();
        EXPECT_FALSE(card.SaveCard());
        ExpectOneLostBox(boxes.errors(), cut == writes ? Tedttch::kCommitUnknown : Tedttch::kConnectionLost);
        EXPECT_TRUE(card.IsModified());
        EXPECT_EQ(S(scalar(stored)), S(before));
        // Saved again over the connection opened again: all of it, once.
        boxes.clear();
        EXPECT_TRUE(card.SaveCard()) << S(boxes.errors());
        EXPECT_EQ(S(scalar(stored)), S(after));
        testdb::exec(dbName, QString::fromUtf8(kCardRows));
    }
}

TEST_F(CardDatabase, ANewWorkersSaveCutAtAnyWriteStoresNothingAndTheNextSaveStoresHimWhole)
{
    // A day of the year before the newest year stored, which the new worker's year then takes
    // as the next one.
    const TFixedToday today(QDate(2021, 10, 1));
    const QStringList tables = {u"teachers"_s, u"teacherspecialnosts"_s, u"tacyear"_s, u"workspaces"_s,
                                u"nagruzka"_s, u"confngrbks"_s, u"teachercurses"_s, u"teacherawards"_s,
                                u"teacherattestations"_s};
    const auto counts = [&] {
        QStringList c;
        for (const QString &table : tables)
            c << QString::number(Rows(table));
        return c.join(u' ');
    };
    const QString before = counts();
    // How many writes a whole save makes, the commit the last of them: every record of him goes
    // in one request.
    const int writes = WritesOfASave(u"-1"_s, NewWorker, [&](Tedttch &card) {
        testdb::exec(dbName, u"delete from teachers where id="_s + card.GetWorkerId());
    });
    ASSERT_EQ(writes, 2);
    ASSERT_EQ(S(counts()), S(before));

    for (int cut = 1; cut <= writes; ++cut) {
        SCOPED_TRACE(cut);
        const std::unique_ptr<Tedttch> cutCard = CardCutBefore(cut, u"-1"_s, NewWorker);
        Tedttch &card = *cutCard;
        boxes.clear();
        EXPECT_FALSE(card.SaveCard());
        // Cut before the commit, the server dropped it all; but the program cannot tell that
        // from an answer to the commit that was lost.
        ExpectOneLostBox(boxes.errors(), cut == writes ? Tedttch::kCommitUnknown : Tedttch::kConnectionLost);
        EXPECT_TRUE(card.IsModified());
        // No row of him anywhere (the first statement after the cut opens the connection again).
        EXPECT_EQ(S(counts()), S(before));

        // Edits before saving again: his name and birth date, the rest of the person, a workload.
        Node worker = card.WorkerNode();
        card.SetName(worker, U("Павел"));
        card.SetDtb(worker, u"06.06.1990"_s);
        card.SetPhone(worker, u"555-01"_s);
        card.SetAdress(worker, U("ул. Мира"));
        card.SetPrimechanie(worker, U("прим"));
        card.SetHours(worker.child("acyear").child("ws").child("ng"), u"20"_s);
        card.SetNmproblem(worker.child("curses"), U("Курс 2"));
        boxes.clear();
        ASSERT_TRUE(card.SaveCard()) << S(boxes.errors());
        EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
        const QString id = card.GetWorkerId();
        EXPECT_EQ(Rows(U("teachers where surname='Счётов'")), 1);
        EXPECT_EQ(S(scalar(u"select name||'|'||dtb||'|'||sex||'|'||phone||'|'||adress||'|'||primechanie from teachers "
                           "where id="_s + id)),
                  S(U("Павел|1990-06-06|муж.|555-01|ул. Мира|прим")));
        auto again = Card();
        ASSERT_TRUE(again->LoadCard(id, nullptr));
        const Node stored = again->WorkerNode();
        EXPECT_EQ(S(Shape(stored)), "2022-2023[9001/901:901(901)]");
        EXPECT_EQ(A(stored.child("acyear").child("ws").child("ng"), "hours"), u"20"_s);
        EXPECT_EQ(Count(stored, "tspec") * 1000 + Count(stored, "curses") * 100 + Count(stored, "awards") * 10
                      + Count(stored, "attestations"),
                  1111);
        EXPECT_EQ(A(stored.child("curses"), "nmproblem"), U("Курс 2"));
        testdb::exec(dbName, u"delete from teachers where id="_s + id);
        EXPECT_EQ(S(counts()), S(before));
    }
}

TEST_F(CardDatabase, TwoUsersSavingOneCardTheSecondIsToldAndOverwritesNothing)
{
    TCstavrel *other = SecondUser();
    auto first = Card();
    ASSERT_TRUE(first->LoadCard(u"900"_s, nullptr));
    Tedttch second(other);
    ASSERT_TRUE(second.LoadCard(u"900"_s, nullptr));
    Tedttch third(other);
    ASSERT_TRUE(third.LoadCard(u"900"_s, nullptr));

    first->SetPhone(first->WorkerNode(), u"111"_s);
    first->MarkDeleted(first->WorkerNode().child("curses"));
    first->MarkDeleted(first->WorkerNode().child("awards"));
    ASSERT_TRUE(first->SaveCard()) << S(boxes.errors());

    // The second changed the phone and the course the first deleted meanwhile.
    second.SetPhone(second.WorkerNode(), u"222"_s);
    second.SetNmproblem(second.WorkerNode().child("curses"), U("Своя тема"));
    boxes.clear();
    EXPECT_FALSE(second.SaveCard());
    EXPECT_EQ(S(boxes.errors()),
              S(Tedttch::kChangedMeanwhile.arg(U("— работник Петрова Анна Ивановна: запись изменена\n"
                                                 "— курсы «Своя тема»: запись удалена или недоступна вам"))));
    EXPECT_TRUE(second.IsModified());
    EXPECT_EQ(scalar(u"select phone from teachers where id=900"_s), u"111"_s);
    EXPECT_EQ(Rows(u"teachercurses where teacherid=900"_s), 1);

    // Records someone else deleted that a save does not touch are no obstacle: the third
    // copy, read before them too, changes only the other award.
    third.SetYearaw(Nth(third.WorkerNode(), "awards", 1), u"2021"_s);
    boxes.clear();
    EXPECT_TRUE(third.SaveCard()) << S(boxes.errors());
    EXPECT_EQ(scalar(u"select yearaw from teacherawards where teacherid=900"_s), u"2021"_s);

    // Read again, the second user's edit goes through.
    ASSERT_TRUE(second.LoadCard(u"900"_s, nullptr));
    second.SetPhone(second.WorkerNode(), u"222"_s);
    boxes.clear();
    EXPECT_TRUE(second.SaveCard()) << S(boxes.errors());
    EXPECT_EQ(scalar(u"select phone from teachers where id=900"_s), u"222"_s);
}

TEST_F(CardDatabase, ADeletionDoesNotTakeAlongWhatAnotherUserDidBelowItMeanwhile)
{
    TCstavrel *other = SecondUser();
    auto card = Card();
    ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
    Tedttch second(other);
    ASSERT_TRUE(second.LoadCard(u"900"_s, nullptr));
    // The other user adds a place of work to the year and changes a workload of another place.
    NewPlace(second, Nth(second.WorkerNode(), "acyear", 0), u"9101"_s, u"901"_s, u"0,25"_s);
    second.SetHours(Place(Nth(second.WorkerNode(), "acyear", 1), "902").child("ng"), u"3"_s);
    ASSERT_TRUE(second.SaveCard()) << S(boxes.errors());

    const struct {
        Node deleted;
        const char *conflict;
    } cases[] = {
        {Nth(card->WorkerNode(), "acyear", 0),
         "— учебный год 2021-2022: к этой записи тем временем добавлены другие, они удалились бы вместе с ней"},
        {Place(Nth(card->WorkerNode(), "acyear", 1), "902"), "— нагрузка, учебный год 2022-2023: запись изменена"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.conflict);
        card->MarkDeleted(c.deleted);
        boxes.clear();
        EXPECT_FALSE(card->SaveCard());
        EXPECT_EQ(S(boxes.errors()), S(Tedttch::kChangedMeanwhile.arg(U(c.conflict))));
        c.deleted.attribute("operation").set_value("NULL");
    }
    EXPECT_EQ(Rows(u"workspaces where idtacyear=900"_s), 3);
    EXPECT_EQ(scalar(u"select hours::text from nagruzka where id=903"_s), u"3.00"_s);
    // Read again, the deletion goes through.
    ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
    card->MarkDeleted(Nth(card->WorkerNode(), "acyear", 0));
    boxes.clear();
    EXPECT_TRUE(card->SaveCard()) << S(boxes.errors());
    EXPECT_EQ(Rows(u"tacyear where id=900"_s), 0);
}

TEST_F(CardDatabase, AWorkerIsDeletedOnlyFromAWholeCardAndNotWithWhatAnotherUserAddedMeanwhile)
{
    // Read for a period, the card does not hold every record that would go with him.
    auto card = Card();
    TCardFilter filter;
    filter.acyb = u"2022"_s;
    filter.acye = u"2023"_s;
    ASSERT_TRUE(card->LoadCard(u"900"_s, &filter));
    card->MarkDeleted(card->WorkerNode());
    EXPECT_FALSE(card->SaveCard());
    EXPECT_EQ(S(boxes.errors()), S(Tedttch::kWorkerReadPartly));
    EXPECT_EQ(Rows(u"teachers where id=900"_s), 1);

    // Read whole, while another user adds a course: told, nothing deleted.
    ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
    Tedttch second(SecondUser());
    ASSERT_TRUE(second.LoadCard(u"900"_s, nullptr));
    NewCourse(second, U("Новый курс"), u"01.02.2023"_s, u"10.02.2023"_s);
    ASSERT_TRUE(second.SaveCard()) << S(boxes.errors());
    card->MarkDeleted(card->WorkerNode());
    boxes.clear();
    EXPECT_FALSE(card->SaveCard());
    EXPECT_EQ(S(boxes.errors()),
              S(Tedttch::kChangedMeanwhile.arg(U("— работник Петрова Анна Ивановна: к этой записи тем временем добавлены "
                                                 "другие, они удалились бы вместе с ней"))));
    EXPECT_EQ(Rows(u"teachercurses where teacherid=900"_s), 3);
    // Read again, he goes with every record.
    ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
    card->MarkDeleted(card->WorkerNode());
    boxes.clear();
    EXPECT_TRUE(card->SaveCard()) << S(boxes.errors());
    EXPECT_EQ(Rows(u"teachers where id=900"_s), 0);
}

TEST_F(CardDatabase, ANewRecordLikeAStoredOneIsNotSavedOverIt)
{
    // Two users add the same year, each with his own years of service: the second is told.
    TCstavrel *other = SecondUser();
    auto first = Card();
    ASSERT_TRUE(first->LoadCard(u"900"_s, nullptr));
    Tedttch second(other);
    ASSERT_TRUE(second.LoadCard(u"900"_s, nullptr));
    const auto addYear = [](Tedttch &card, const QString &exped) {
        const Node year = card.AddAcademicYear(card.WorkerNode(), Nth(card.WorkerNode(), "acyear", 1));
        card.SetExped(year, exped);
        return year;
    };
    addYear(second, u"20"_s);
    ASSERT_TRUE(second.SaveCard()) << S(boxes.errors());
    addYear(*first, u"15"_s);
    boxes.clear();
    ExpectNoTransactionWhileShown();
    EXPECT_FALSE(first->SaveCard());
    EXPECT_EQ(S(boxes.errors()), S(Tedttch::kRecordAddedMeanwhile.arg(U("учебный год 2023-2024"),
                                                                      U("— Пед. стаж: в базе данных «20», в карточке «15»"))));
    EXPECT_TRUE(first->IsModified());
    EXPECT_EQ(scalar(u"select string_agg(exped::text, ',') from tacyear where idteacher=900 and acyear='2023-2024'"_s),
              u"20.00"_s);

    // One user adds a place of work like one the year holds: it would be written over, whether
    // or not the rate typed is one another place of the card happens to hold (0,5).
    auto card = Card();
    Node place;
    for (const char *rate : {"0,25", "0,5"}) {
        SCOPED_TRACE(rate);
        ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
        place = NewPlace(*card, Nth(card->WorkerNode(), "acyear", 1), u"9001"_s, u"901"_s, U(rate));
        boxes.clear();
        EXPECT_FALSE(card->SaveCard());
        EXPECT_EQ(S(boxes.errors()),
                  S(Tedttch::kRecordTwice.arg(U("место работы, учебный год 2022-2023"),
                                              U("— Ставка: в базе данных «1,5», в карточке «") + U(rate) + u'»')));
        EXPECT_EQ(scalar(u"select stavka::text from workspaces where id=902"_s), u"1.50"_s);
    }
    // Told apart, it is a place of its own.
    card->SetScoollid(place, u"9101"_s);
    boxes.clear();
    EXPECT_TRUE(card->SaveCard()) << S(boxes.errors());
    EXPECT_EQ(Rows(u"workspaces where idtacyear=901"_s), 3);
}

// District B's person 950 with this academic year and his place at B's school; district A opens
// a new card with his name and birth date, as for a worker who moved in.
class FoundPerson : public CardDatabase {
protected:
    QString currentYear;

    void SetUp() override
    {
        CardDatabase::SetUp();
        testdb::exec(dbName, u"insert into teachers (id, surname, name, fname, sex, dtb, educationid, creator) values"
                             " (950, 'Переходова', 'Ольга', 'Петровна', 'жен.', '1985-05-05', 901, '%1');"
                             "insert into tacyear (id, idteacher, acyear, acyb, acye, exped, retstazh, retage) select 950, 950,"
                             " stavrel_current_acyb() || '-' || (stavrel_current_acyb() + 1), stavrel_current_acyb(),"
                             " stavrel_current_acyb() + 1, 12, false, true;"
                             "insert into workspaces (id, idtacyear, scoollid, dolzhnostid, cvalcategid, stavka) values"
                             " (950, 950, 9101, 901, 901, 1)"_s.arg(logins->login(u"b"_s)));
        currentYear = scalar(u"select acyear from tacyear where id=950"_s);
        ASSERT_TRUE(connectAs(logins->login(u"a"_s), kLoginPassword));
    }
    // The new card as the window fills it: the person, this year (its years of service and
    // pensions as a new year has them, or `exped` typed), and a place at A's school.
    std::unique_ptr<Tedttch> NewCardOfHim(const QString &exped = QString())
    {
        auto card = Card();
        EXPECT_TRUE(card->LoadCard(Tedttch::kNewWorkerId, nullptr));
        const Node worker = card->WorkerNode();
        card->SetSurname(worker, U("Переходова"));
        card->SetName(worker, U("Ольга"));
        card->SetFname(worker, U("Петровна"));
        card->SetDtb(worker, u"05.05.1985"_s);
        card->SetEducationid(worker, u"901"_s);
        const Node year = card->AddAcademicYear(worker, Node());
        card->SetAcyear(year, currentYear);
        if (!exped.isEmpty())
            card->SetExped(year, exped);
        NewPlace(*card, year, u"9001"_s, u"901"_s, u"0,5"_s);
        worker.attribute("operation").set_value("insert");
        return card;
    }
};

TEST_F(FoundPerson, ANewCardOfAPersonStoredByAnotherDistrictPutsItsPlaceUnderHisYear)
{
    auto card = NewCardOfHim();
    ASSERT_TRUE(card->SaveCard()) << S(boxes.errors());
    EXPECT_EQ(card->GetWorkerId(), u"950"_s);
    // One year, B's, as B keeps it, with both places under it.
    EXPECT_EQ(S(testdb::value(DatabaseTest::db(), u"select string_agg(concat_ws('|', y.id, y.exped, y.retstazh, y.retage,"
                                                  " (select string_agg(w.scoollid::text, ',' order by w.scoollid)"
                                                  " from workspaces w where w.idtacyear=y.id)), ' ') from tacyear y"
                                                  " where y.idteacher=950"_s)),
              "950|12.00|f|t|9001,9101");
    // B still changes its year and its place; A does not rename him.
    QSqlDatabase b = testdb::open(u"found_b"_s, dbName, logins->login(u"b"_s), kLoginPassword);
    EXPECT_EQ(testdb::run(b, u"update tacyear set exped=13 where id=950"_s).rows, 1);
    EXPECT_EQ(testdb::run(b, u"update workspaces set stavka=0.75 where id=950"_s).rows, 1);
    auto again = Card();
    ASSERT_TRUE(again->LoadCard(u"950"_s, nullptr));
    again->SetSurname(again->WorkerNode(), U("Иная"));
    boxes.clear();
    EXPECT_FALSE(again->SaveCard());
    EXPECT_TRUE(S(boxes.errors()).find(S(U("найден вами по личным данным"))) != std::string::npos) << S(boxes.errors());
    EXPECT_EQ(testdb::value(DatabaseTest::db(), u"select surname from teachers where id=950"_s), U("Переходова"));
    b.close();
}

TEST_F(FoundPerson, AValueTypedThatDiffersFromHisStoredYearIsNamedAndNothingStored)
{
    auto card = NewCardOfHim(u"7"_s);
    EXPECT_FALSE(card->SaveCard());
    EXPECT_EQ(S(boxes.errors()), S(Tedttch::kRecordOfFoundWorker.arg(U("учебный год ") + currentYear,
                                                                     U("— Пед. стаж: в базе данных «12», в карточке «7»"))));
    EXPECT_EQ(testdb::value(DatabaseTest::db(), u"select count(*) from workspaces where scoollid=9001 and idtacyear=950"_s),
              u"0"_s);
    // Typed as stored, it goes under his year.
    boxes.clear();
    card->SetExped(card->WorkerNode().child("acyear"), u"12"_s);
    EXPECT_TRUE(card->SaveCard()) << S(boxes.errors());
}

// A year copied into one the card's period left out: the save says that the year is stored but
// not shown, and how to show it, and blames nobody; shown, the copy is told apart.
TEST_F(CardDatabase, ANewRecordLikeOneThePeriodLeftOutIsNamedAsNotShown)
{
    auto card = Card();
    TCardFilter filter;
    filter.acyb = u"2021"_s;
    filter.acye = u"2022"_s;
    ASSERT_TRUE(card->LoadCard(u"900"_s, &filter));
    ASSERT_EQ(Count(card->WorkerNode(), "acyear"), 1);
    card->AddAcademicYear(card->WorkerNode(), Nth(card->WorkerNode(), "acyear", 0));
    EXPECT_FALSE(card->SaveCard());
    EXPECT_EQ(S(boxes.errors()), S(Tedttch::kRecordNotShown.arg(U("учебный год 2022-2023"))));
    EXPECT_EQ(Rows(u"tacyear where idteacher=900"_s), 2);
    EXPECT_EQ(Rows(u"workspaces w join tacyear y on y.id=w.idtacyear where y.idteacher=900"_s), 4);
}

// The bounds an empty filter stands for take every record: the card is read whole, and a new
// year like one another user stored meanwhile is compared value by value, not refused as hidden.
TEST_F(CardDatabase, TheBoundsOfAnEmptyFilterReadTheCardWhole)
{
    TCardFilter whole;
    whole.acyb = whole.awb = u"1900"_s;
    whole.acye = whole.awe = u"5000"_s;
    whole.crsb = whole.attb = u"01.01.1900"_s;
    whole.crse = whole.atte = u"31.12.5000"_s;
    TCstavrel *other = SecondUser();
    Tedttch second(other);
    ASSERT_TRUE(second.LoadCard(u"900"_s, nullptr));
    auto card = Card();
    ASSERT_TRUE(card->LoadCard(u"900"_s, &whole));
    for (Tedttch *c : {&second, card.get()}) {
        const Node year = c->AddAcademicYear(c->WorkerNode(), Nth(c->WorkerNode(), "acyear", 1));
        c->SetExped(year, c == &second ? u"20"_s : u"15"_s);
    }
    ASSERT_TRUE(second.SaveCard()) << S(boxes.errors());
    boxes.clear();
    EXPECT_FALSE(card->SaveCard());
    EXPECT_EQ(S(boxes.errors()), S(Tedttch::kRecordAddedMeanwhile.arg(U("учебный год 2023-2024"),
                                                                      U("— Пед. стаж: в базе данных «20», в карточке «15»"))));
    // A narrower pair still reads it in part.
    for (const auto &[first, last, days] : {std::tuple{"1901", "5000", false}, std::tuple{"1900", "4999", false},
                                            std::tuple{"02.01.1900", "31.12.5000", true},
                                            std::tuple{"01.01.1900", "30.12.5000", true}})
        EXPECT_TRUE(Tedttch::LeavesOut(U(first), U(last), days)) << first << '-' << last;
    EXPECT_FALSE(Tedttch::LeavesOut(u"1900"_s, u"5000"_s, false));
    EXPECT_FALSE(Tedttch::LeavesOut(u"1800"_s, u"6000"_s, false));
    EXPECT_FALSE(Tedttch::LeavesOut(u"1.1.1900"_s, u"31.12.5000"_s, true));
}

// A worker gone since the card was read, or before: the save says so, whatever the card shows,
// names him as he was read, and stores nothing.
TEST_F(CardDatabase, ASaveForAWorkerDeletedMeanwhileSaysSo)
{
    const struct {
        const char *what;
        bool filtered;      // read for a period without his places
        bool openedAfter;   // the card opened after he went
    } cases[] = {{"read whole", false, false}, {"read for a period", true, false}, {"opened after", false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testdb::exec(dbName, QString::fromUtf8(kCardRows));
        auto card = Card();
        TCardFilter filter;
        filter.acyb = u"2030"_s;
        filter.acye = u"2031"_s;
        if (c.openedAfter)
            testdb::exec(dbName, u"delete from teachers where id=900"_s);
        ASSERT_TRUE(card->LoadCard(u"900"_s, c.filtered ? &filter : nullptr));
        if (!c.openedAfter)
            testdb::exec(dbName, u"delete from teachers where id=900"_s);
        card->SetSurname(card->WorkerNode(), U("Новая"));
        card->SetPhone(card->WorkerNode(), u"1"_s);
        NewCourse(*card, U("Тема"), u"01.02.2023"_s, u"10.02.2023"_s);
        boxes.clear();
        EXPECT_FALSE(card->SaveCard());
        const QString name = c.openedAfter ? U("Новая") : U("Петрова Анна Ивановна");
        EXPECT_EQ(S(boxes.errors()), S(Tedttch::kWorkerGone.arg(U("работник ") + name))) << c.what;
        EXPECT_EQ(Rows(u"teachers"_s), 0);
        EXPECT_EQ(Rows(u"teachercurses"_s), 0);
        EXPECT_TRUE(card->IsModified());
    }
}

TEST_F(CardDatabase, SavedTwiceWithoutReadingAgainItsOwnFirstSaveIsNoConflict)
{
    auto card = Card();
    ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
    const Node place = Place(Nth(card->WorkerNode(), "acyear", 1), "901");
    card->SetPhone(card->WorkerNode(), u"1"_s);
    card->SetStavka(place, u"0,75"_s);
    card->MarkDeleted(card->WorkerNode().child("awards"));
    ASSERT_TRUE(card->SaveCard()) << S(boxes.errors());
    card->SetPhone(card->WorkerNode(), u"2"_s);
    card->SetStavka(place, u"0,5"_s);
    ASSERT_TRUE(card->SaveCard()) << S(boxes.errors());
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    EXPECT_EQ(scalar(u"select phone||' '||(select stavka from workspaces where id=902) from teachers where id=900"_s),
              u"2 0.50"_s);
    EXPECT_EQ(Rows(u"teacherawards where teacherid=900"_s), 1);
}

TEST_F(CardDatabase, ADatabaseRefusalLeadsWithTheTablesCaptionAndStoresNothing)
{
    auto card = Card();
    ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
    card->SetPhone(card->WorkerNode(), u"999"_s);
    // More than the column's six digits.
    card->SetExped(Nth(card->WorkerNode(), "acyear", 1), u"123456"_s);
    ExpectNoTransactionWhileShown();
    EXPECT_FALSE(card->SaveCard());
    ASSERT_EQ(boxes.errors().size(), 1) << S(boxes.errors());
    const QStringList lines = boxes.errors().first().split(u'\n');
    EXPECT_EQ(S(lines.first()), S(Tdbtable::kUpdateCaption));
    ASSERT_GE(lines.size(), 2);
    EXPECT_FALSE(lines[1].trimmed().isEmpty());
    EXPECT_TRUE(card->IsModified());
    EXPECT_EQ(scalar(u"select coalesce(phone, '') from teachers where id=900"_s), QString());
}

// Two users add the same academic year of one worker, each in a card read before the other saved.
// A save takes all of the person's rows before it looks for the year, so that of the other user,
// had it come between, would have waited for it; the later save finds the year stored, and what
// it adds goes under the one year.
TEST_F(CardDatabase, TwoSavesAddingOneYearAtOnceLeaveOneYear)
{
    TCstavrel *other = SecondUser();
    Tedttch second(other);
    ASSERT_TRUE(second.LoadCard(u"900"_s, nullptr));
    auto first = Card();
    ASSERT_TRUE(first->LoadCard(u"900"_s, nullptr));
    // Each a copy of the last year: 2023-2024 with its two places.
    for (Tedttch *card : {first.get(), &second})
        ASSERT_FALSE(card->AddAcademicYear(card->WorkerNode(), Nth(card->WorkerNode(), "acyear", 1)).empty());
    ASSERT_TRUE(second.SaveCard()) << S(boxes.errors());
    boxes.clear();
    ExpectNoTransactionWhileShown();
    EXPECT_TRUE(first->SaveCard()) << S(boxes.errors());
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
    EXPECT_EQ(S(scalar(u"select string_agg(y.acyear || ':' || (select string_agg(w.dolzhnostid::text, ',' order by"
                       " w.dolzhnostid) from workspaces w where w.idtacyear = y.id), ' ') from tacyear y"
                       " where y.idteacher=900 and y.acyb=2023"_s)),
              "2023-2024:901,902");
}

// The server gives a save up when it meets another at the same moment (a deadlock, a
// serialization failure): nothing is written, and the card runs it once more by itself; given up
// again, one box says so with the server's words under it. A row another user keeps locked
// longer than a session waits is told as a save in progress elsewhere.
TEST_F(CardDatabase, ASaveTheServerGaveUpIsRunOnceMoreThenTold)
{
    const struct {
        const char *what;
        const char *state; // raised by the server before the save's first write
        bool everyAttempt;
        bool saved;
        QString box; // its first lines; "" none
    } cases[] = {
        {"a deadlock once", "40P01", false, true, QString()},
        {"a serialization failure once", "40001", false, true, QString()},
        {"a deadlock twice", "40P01", true, false, Tedttch::kSavedMeanwhileTwice},
        {"a serialization failure twice", "40001", true, false, Tedttch::kSavedMeanwhileTwice},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testdb::exec(dbName, u"update teachers set phone='' where id=900"_s);
        auto records = std::make_unique<CuttingRecords>(db.get(), [&] {
            db->ExecCommand(u"do $$ begin raise exception 'conflict of a test' using errcode = '%1'; end $$"_s
                                .arg(QLatin1String(c.state)),
                            u"test"_s);
        });
        records->cutBefore = 1;
        records->eachAttempt = c.everyAttempt;
        Tedttch card(std::move(records));
        ASSERT_TRUE(card.LoadCard(u"900"_s, nullptr));
        card.SetPhone(card.WorkerNode(), u"333"_s);
        boxes.clear();
        ExpectNoTransactionWhileShown();
        EXPECT_EQ(card.SaveCard(), c.saved);
        EXPECT_EQ(scalar(u"select phone from teachers where id=900"_s), c.saved ? u"333"_s : QString());
        EXPECT_EQ(card.IsModified(), !c.saved);
        if (c.box.isEmpty()) {
            EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
            continue;
        }
        ASSERT_EQ(boxes.errors().size(), 1) << S(boxes.errors());
        EXPECT_TRUE(boxes.errors()[0].startsWith(Tedttch::kSaveCaption + u'\n' + c.box + u"\n\nПодробности: "_s))
            << S(boxes.errors()[0]);
        EXPECT_TRUE(boxes.errors()[0].contains(u"conflict of a test"_s)) << S(boxes.errors()[0]);
    }
}

// A save that writes the person takes all of his rows first: one another user holds, the person
// or one of his places of work the save does not change, is waited for within the time-out.
TEST_F(CardDatabase, AWorkerAnotherUserKeepsLockedIsToldAsBeingSavedAndNothingWaitsLong)
{
    // The programs wait as long as their sessions are told; this one, not so long.
    ASSERT_EQ(S(scalar(u"show lock_timeout"_s)), S(QString::number(OdbcQuirks::kLockWaitSeconds) + u's'));
    ASSERT_TRUE(db->ExecCommand(u"set lock_timeout = '200ms'"_s, u"test"_s));
    TCstavrel *other = SecondUser();
    const char *phones[] = {"444", "555"};
    int n = 0;
    for (const char *held : {"select 1 from teachers where id=900 for update", "select 1 from workspaces where id=902 for update"}) {
        SCOPED_TRACE(held);
        const QString phone = QString::fromUtf8(phones[n++]);
        ASSERT_TRUE(other->BeginTransaction(u"test"_s));
        ASSERT_TRUE(other->ExecCommand(QString::fromUtf8(held), u"test"_s));
        auto card = Card();
        ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
        card->SetPhone(card->WorkerNode(), phone);
        boxes.clear();
        ExpectNoTransactionWhileShown();
        EXPECT_FALSE(card->SaveCard());
        other->RollbackTransaction();
        ASSERT_EQ(boxes.errors().size(), 1) << S(boxes.errors());
        EXPECT_TRUE(boxes.errors()[0].startsWith(
            Tedttch::kSaveCaption + u'\n' + Tedttch::kWorkerBeingSaved.arg(OdbcQuirks::kLockWaitSeconds) + u"\n\nПодробности: "_s))
            << S(boxes.errors()[0]);
        EXPECT_TRUE(card->IsModified());
        boxes.clear();
        EXPECT_TRUE(card->SaveCard()) << S(boxes.errors());
        EXPECT_EQ(scalar(u"select phone from teachers where id=900"_s), phone);
    }
}

} // namespace
