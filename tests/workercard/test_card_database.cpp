// Whole worker cards against the local cluster: loaded, edited, saved and loaded again; a new
// worker, a copied one, a filtered card, a worker the login may not see, and a save whose
// connection is cut in the middle, then saved again to completion without duplicate rows.

#include "CardFixture.h"
#include "ProgramDatabase.h"
#include "TestLogins.h"
#include "Ucedttch.h"
#include "Ucenvironment.h"
#include "../workers/WorkersFixture.h"

#include <QFileInfo>
#include <functional>
#include <memory>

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

// The real record tables, with the connection cut before a chosen write.
class CuttingRecords : public TCardRecords {
public:
    CuttingRecords(TCstavrel *db, std::function<void()> cut) : tables(db), cut(std::move(cut)) {}
    int cutBefore = 0;
    int writes = 0;

    TRCmd Read(TCardKind k, const QString &id, bool e) override { return tables.Read(k, id, e); }
    QString CurrentId(TCardKind k) override { return tables.CurrentId(k); }
    QString Current(TCardKind k, int c) override { return tables.Current(k, c); }
    void Set(TCardKind k, int c, const QString &v) override { tables.Set(k, c, v); }
    void SetRecordId(TCardKind k, const QString &id) override { tables.SetRecordId(k, id); }
    TRCmd Insert(TCardKind k) override { return Write([&] { return tables.Insert(k); }); }
    TRCmd Update(TCardKind k) override { return Write([&] { return tables.Update(k); }); }
    TRCmd Save(TCardKind k) override { return Write([&] { return tables.Save(k); }); }
    TRCmd Identify(TCardKind k) override { return tables.Identify(k); }
    TRCmd Delete(TCardKind k, const QString &id) override { return Write([&] { return tables.Delete(k, id); }); }
    QStringList ListIds(const QString &sql) override { return tables.ListIds(sql); }
    bool FirstRow(const QString &sql, const QStringList &c, const QString &caption, QStringList &v) override
    {
        return tables.FirstRow(sql, c, caption, v);
    }
    QString SettingsFile() const override { return tables.SettingsFile(); }
    QString TmpFolder() const override { return tables.TmpFolder(); }

private:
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
        logins = new testdb::TestLogins(u"wcd"_s);
        for (const QString &name : {u"a"_s, u"b"_s}) {
            const QString login = logins->make(name);
            testdb::exec(u"postgres"_s, u"alter role %1 password '%2'"_s.arg(login, kLoginPassword));
        }
        testdb::exec(dbName, WorkersDirectoryRows(logins->login(u"a"_s), logins->login(u"b"_s))
                                 + QString::fromUtf8(kMoreDirectoryRows));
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
    Node course = card->AddCourse(worker, Node());
    card->SetSpacecurseid(course, u"901"_s);
    card->SetNmproblem(course, U("Новая тема"));
    card->SetDtbc(course, u"01.02.2023"_s);
    card->SetDtec(course, u"10.02.2023"_s);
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

TEST_F(CardDatabase, ANewWorkerIsStoredWithHisYearAndPlace)
{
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
    // The newest year stored for anyone.
    EXPECT_EQ(A(year, "acyear"), u"2022-2023"_s);
    Node place = card->AddPlaceOfWork(year, Node());
    card->SetScoollid(place, u"9001"_s);
    card->SetDolzhnostid(place, u"901"_s);
    card->SetCvalcategid(place, u"901"_s);
    card->SetStavka(place, u"1"_s);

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

TEST_F(CardDatabase, ASaveCutOffInTheMiddleIsCompletedBySavingAgainWithoutDuplicates)
{
    auto records = std::make_unique<CuttingRecords>(db.get(), [this] {
        const QString pid = scalar(u"select pg_backend_pid()"_s);
        testdb::exec(dbName, u"select pg_terminate_backend(%1, 5000)"_s.arg(pid));
    });
    CuttingRecords *cutting = records.get();
    Tedttch card(std::move(records));
    ASSERT_TRUE(card.LoadCard(u"900"_s, nullptr));
    Node worker = card.WorkerNode();
    // A copy of the second year (two places, one workload with two textbooks, one without),
    // a new course, an award deleted.
    ASSERT_FALSE(card.AddAcademicYear(worker, Nth(worker, "acyear", 1)).empty());
    Node course = card.AddCourse(worker, Node());
    card.SetSpacecurseid(course, u"901"_s);
    card.SetNmproblem(course, U("Курс"));
    card.MarkDeleted(worker.child("awards"));
    // Writes: the year, its first place, the workload entry (cut here), ...
    cutting->cutBefore = 3;

    EXPECT_FALSE(card.SaveCard());
    EXPECT_TRUE(card.IsModified());
    EXPECT_FALSE(boxes.errors().isEmpty());
    // What was written before and after the cut stays.
    EXPECT_EQ(Rows(u"tacyear where idteacher=900"_s), 3);
    EXPECT_EQ(Rows(u"teacherawards where teacherid=900"_s), 1);
    EXPECT_EQ(Rows(u"teachercurses where teacherid=900"_s), 3);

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

} // namespace
