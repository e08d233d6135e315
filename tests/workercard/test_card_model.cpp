// The worker card model on record tables kept in memory: field access, the load's selects
// and what it builds, the node operations with their fresh values, the save walk and its
// results, the tidying of equal specialities and textbook links, and the working copy file.

#include "Uacademicyear.h"
#include "CardRecordsFake.h"
#include "Uccardchecks.h"
#include "Ucvnagruzka.h"
#include "Ucvtacyear.h"
#include "Ucvtawards.h"
#include "Ucvtcurses.h"
#include "Ucvteachers.h"
#include "DialogsRecorder.h"
#include "IniFile.h"
#include "TestText.h"
#include "Ucedttch.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using K = TCardKind;
using Node = pugi::xml_node;

// Base of the tests here: a card model working on record tables in memory. The model owns the
// fake, and the tests keep a plain pointer beside it to store rows, script failures and read the
// log of requests. Members are destroyed in reverse order, so the card goes before the temporary
// folder and the message recorder it uses.
class CardModel : public testing::Test {
protected:
    dialogs::Recorder boxes;
    QTemporaryDir dir;
    // Not owned: it points into the records object that the card holds, so it is good only as long
    // as that card. Both are replaced together in SetUp.
    FakeCardRecords *fake = nullptr;
    std::unique_ptr<Tedttch> card;

    // Besides the framework's call before each test, the loop over the value rules calls this by
    // hand to start each of its cases with a new card and a new fake. Anything added here must
    // therefore stand being run again on the same fixture.
    void SetUp() override
    {
        // The plain pointer has to be taken before the move into the card, since the unique
        // pointer is null afterwards. The settings file and the working copy folder are put under
        // this test's own temporary folder, so that tests share neither remembered years nor
        // copies.
        auto records = std::make_unique<FakeCardRecords>();
        fake = records.get();
        fake->settingsFile = dir.filePath(u"stavrel.wf"_s);
        fake->tmpFolder = dir.filePath(u"tmp"_s);
        card = std::make_unique<Tedttch>(std::move(records));
    }

    // The card from XML text, as if loaded, with the model's worker id.
    void Given(const char *xml, const QString &worker = u"900"_s)
    {
        // An empty worker is stored and loaded first because the load is what gives the model its
        // worker id; the XML text then replaces the loaded document. Node handles taken before
        // this call are gone after it. Of the records named in the XML, nothing but the worker is
        // put into the fake's tables, so a test that needs another one stored must store it
        // itself.
        fake->Store(K::Worker, worker, {});
        ASSERT_TRUE(card->LoadCard(worker, nullptr));
        ASSERT_TRUE(card->GetDocument().load_string(xml));
        // The log is emptied so that a test sees just the requests made after the card was set up,
        // without the load above.
        fake->log.clear();
    }
    Node Worker() { return card->WorkerNode(); }
    // The first node of that path of element names below the worker, e.g. {"acyear", "ws"}.
    Node At(std::initializer_list<const char *> path, int last = 0)
    {
        Node n = Worker();
        int depth = 0;
        for (const char *name : path) {
            n = n.child(name);
            // The count of steps to the side applies at the last element of the path alone; the
            // elements above it are the first of their name. So the path acyear, ws, ng, cnfngbk
            // with 1 gives the second textbook link of the first workload. A step that finds
            // nothing gives an empty node, which the later steps pass on.
            if (++depth == int(path.size()))
                for (int i = 0; i < last; ++i)
                    n = n.next_sibling(name);
        }
        return n;
    }
    // An attribute that is missing and one that is empty both read as an empty text here. Tests
    // that must tell the two apart compare the whole attribute list instead.
    static QString A(Node n, const char *name) { return QString::fromUtf8(n.attribute(name).as_string()); }
    // name=value of every attribute, in order.
    static QStringList Attributes(Node n)
    {
        // Attributes come in document order, so comparing this list checks the order in which the
        // model adds them as well as their values.
        QStringList out;
        for (pugi::xml_attribute a : n.attributes())
            out << QString::fromUtf8(a.name()) + u'=' + QString::fromUtf8(a.value());
        return out;
    }
    // What the save wrote, without its reads, its locking selects and its transaction.
    QStringList Writes() const
    {
        // Lines that start with "list " are kept on purpose: the selects made while deleting a
        // year or a worker are part of what the save tests expect, right before the delete itself.
        QStringList out;
        for (const QString &line : fake->log)
            if (!line.startsWith(u"read "_s) && !line.startsWith(u"first "_s) && !line.startsWith(u"rows "_s)
                && line != u"begin"_s && line != u"commit"_s && line != u"rollback"_s)
                out << line;
        return out;
    }
    // The save's transaction: its begin, its locking selects and how it ended.
    QStringList Transaction() const
    {
        // Kept in the order of the log, so the first and last lines show how the transaction
        // opened and ended, and the selects between them show the order of locking.
        QStringList out;
        for (const QString &line : fake->log)
            if (line.startsWith(u"rows "_s) || line == u"begin"_s || line == u"commit"_s || line == u"rollback"_s)
                out << line;
        return out;
    }
};

// ---- field access ------------------------------------------------------------------------------

struct Field {
    // One row of the accessor table: the element and attribute that a pair of methods belongs to,
    // and pointers to the methods themselves, called on the card through the member pointer
    // syntax.
    const char *element;
    const char *attribute;
    QString (Tedttch::*get)(Node) const;
    // Null for a value that has no setter in the table; the test then checks the reading alone.
    void (Tedttch::*set)(Node, const QString &);
};

// A new accessor pair is covered by adding its row here and raising the counts at the end of the
// test below. Seven of the 38 rows have no setter: the teaching age, the speciality and textbook
// references, the ids of a year and a place of work, and the first and last year. That leaves the
// 31 setters counted.
const Field kFields[] = {
    {"worker", "surname", &Tedttch::GetSurname, &Tedttch::SetSurname},
    {"worker", "name", &Tedttch::GetName, &Tedttch::SetName},
    {"worker", "fname", &Tedttch::GetFname, &Tedttch::SetFname},
    {"worker", "sex", &Tedttch::GetSex, &Tedttch::SetSex},
    {"worker", "educationid", &Tedttch::GetEducationid, &Tedttch::SetEducationid},
    {"worker", "dtb", &Tedttch::GetDtb, &Tedttch::SetDtb},
    {"worker", "phone", &Tedttch::GetPhone, &Tedttch::SetPhone},
    {"worker", "adress", &Tedttch::GetAdress, &Tedttch::SetAdress},
    {"worker", "primechanie", &Tedttch::GetPrimechanie, &Tedttch::SetPrimechanie},
    {"worker", "teacherage", &Tedttch::GetTeacherage, nullptr},
    {"tspec", "specialnostid", &Tedttch::GetSpecialnostid, nullptr},
    {"acyear", "id", &Tedttch::GetAcyearId, nullptr},
    {"acyear", "acyear", &Tedttch::GetAcyear, &Tedttch::SetAcyear},
    {"acyear", "acyb", &Tedttch::GetAcyb, nullptr},
    {"acyear", "acye", &Tedttch::GetAcye, nullptr},
    {"acyear", "exped", &Tedttch::GetExped, &Tedttch::SetExped},
    {"acyear", "retstazh", &Tedttch::GetRetstazh, &Tedttch::SetRetstazh},
    {"acyear", "retage", &Tedttch::GetRetage, &Tedttch::SetRetage},
    {"ws", "id", &Tedttch::GetWsId, nullptr},
    {"ws", "scoollid", &Tedttch::GetScoollid, &Tedttch::SetScoollid},
    {"ws", "dolzhnostid", &Tedttch::GetDolzhnostid, &Tedttch::SetDolzhnostid},
    {"ws", "cvalcategid", &Tedttch::GetCvalcategid, &Tedttch::SetCvalcategid},
    {"ws", "exedinst", &Tedttch::GetExedinst, &Tedttch::SetExedinst},
    {"ws", "exdolzhn", &Tedttch::GetExdolzhn, &Tedttch::SetExdolzhn},
    {"ws", "stavka", &Tedttch::GetStavka, &Tedttch::SetStavka},
    {"ng", "predmetid", &Tedttch::GetPredmetid, &Tedttch::SetPredmetid},
    {"ng", "namegroup", &Tedttch::GetNamegroup, &Tedttch::SetNamegroup},
    {"ng", "addinf", &Tedttch::GetAddinf, &Tedttch::SetAddinf},
    {"ng", "hours", &Tedttch::GetHours, &Tedttch::SetHours},
    {"cnfngbk", "bookid", &Tedttch::GetBookid, nullptr},
    {"curses", "spacecurseid", &Tedttch::GetSpacecurseid, &Tedttch::SetSpacecurseid},
    {"curses", "nmproblem", &Tedttch::GetNmproblem, &Tedttch::SetNmproblem},
    {"curses", "dtbc", &Tedttch::GetDtbc, &Tedttch::SetDtbc},
    {"curses", "dtec", &Tedttch::GetDtec, &Tedttch::SetDtec},
    {"attestations", "categid", &Tedttch::GetCategid, &Tedttch::SetCategid},
    {"attestations", "dtatt", &Tedttch::GetDtatt, &Tedttch::SetDtatt},
    {"awards", "awardid", &Tedttch::GetAwardid, &Tedttch::SetAwardid},
    {"awards", "yearaw", &Tedttch::GetYearaw, &Tedttch::SetYearaw},
};

// Puts the attributes of all kinds on one node, each with its own text, so that an accessor
// reading or writing a neighbour's attribute shows at once. The accessor of "stavka", for
// instance, must return "v-stavka" and nothing else.
TEST_F(CardModel, EveryAccessorReadsAndWritesItsOwnAttributeOnly)
{
    int getters = 0, setters = 0;
    for (const Field &f : kFields) {
        SCOPED_TRACE(std::string(f.element) + "." + f.attribute);
        pugi::xml_document doc;
        // Some names occur in more than one row, such as "id" of a year and of a place of work.
        // The check for an existing attribute keeps each name on the node once, since a lookup by
        // name finds the first.
        Node node = doc.append_child(f.element);
        // Every attribute a node of any kind may carry, each with a text of its own.
        for (const Field &g : kFields)
            if (!node.attribute(g.attribute))
                node.append_attribute(g.attribute).set_value((std::string("v-") + g.attribute).c_str());
        // The mark of an untouched record. It has to be NULL before the setter runs, because that
        // is the mark a setter turns into "update".
        node.append_attribute("operation").set_value("NULL");
        ++getters;
        EXPECT_EQ(((*card).*f.get)(node), u"v-"_s + QString::fromUtf8(f.attribute));
        if (!f.set)
            continue;
        ++setters;
        card->SetModified(false);
        // Taken after the getter and before the setter, for the comparison by position below. The
        // text written holds Cyrillic letters, both kinds of quotes and two trailing spaces, so
        // trimming or escaping in the model would show when it is read back.
        const QStringList before = Attributes(node);
        ((*card).*f.set)(node, U("Ёлкина ' \"x\"  "));
        EXPECT_EQ(((*card).*f.get)(node), U("Ёлкина ' \"x\"  "));
        EXPECT_EQ(A(node, "operation"), u"update"_s);
        EXPECT_TRUE(card->IsModified());
        // Nothing else changed.
        QStringList after = Attributes(node);
        int changed = 0;
        for (qsizetype i = 0; i < after.size(); ++i)
            changed += after[i] != before[i];
        // Two attributes differ: the one written and the operation mark.
        EXPECT_EQ(changed, 2);
    }
    // Fixed counts, so that a row lost from the table is noticed; they have to change with it.
    EXPECT_EQ(getters, 38);
    EXPECT_EQ(setters, 31);
}

// The mark says what the save will do with a record, so an edit must not lose it. A new record
// stays "insert" because there is no stored row to update, and a deleted one stays "delete"; just
// NULL moves to "update".
TEST_F(CardModel, ASetterKeepsMarksOtherThanNullAndIgnoresAMissingNode)
{
    const struct {
        const char *before;
        const char *after;
    } marks[] = {{"NULL", "update"}, {"update", "update"}, {"insert", "insert"}, {"delete", "delete"}};
    for (const auto &m : marks) {
        pugi::xml_document doc;
        Node node = doc.append_child("ws");
        node.append_attribute("stavka").set_value("1");
        node.append_attribute("operation").set_value(m.before);
        card->SetModified(false);
        // The same text again still counts as an edit.
        card->SetStavka(node, u"1"_s);
        EXPECT_EQ(A(node, "operation"), QString::fromUtf8(m.after)) << m.before;
        EXPECT_TRUE(card->IsModified());
    }
    card->SetModified(false);
    // An empty node is passed, as a window without a selected record might do. The setter must
    // leave the card unmodified, or the user would be asked to save nothing.
    card->SetSurname(Node(), u"x"_s);
    EXPECT_FALSE(card->IsModified());
}

// ---- loading ---------------------------------------------------------------------------------

const QString kTspecSql = u" select id from teacherspecialnosts where teacherid=900"_s;
// The texts of the selects serve twice: as the keys under which the fake's lists are stored and as
// the expected log lines. They have to match the model's selects to the character, the leading
// space and the trailing one of the next three included.
const QString kYearsSql = u" select id, acyb from tacyear where idteacher=900 order by acyb"_s;
const QString kCoursesSql = u" select id, dtbc from teachercurses where teacherid=900 order by dtbc asc "_s;
const QString kAwardsSql = u" select id, yearaw from teacherawards where teacherid=900 order by yearaw asc "_s;
const QString kAttSql = u" select id, dtatt from teacherattestations where teacherid=900 order by dtatt asc "_s;

// Adds one stored record of each kind, linked from the worker down to a textbook, for the tests
// that go through the real load instead of a card given as XML.
class CardLoad : public CardModel {
protected:
    // The ids form one chain: worker 900 has year 5, the year has place 7, the place has workload
    // 8 and the workload has textbook link 9. Speciality 1, course 11, award 12 and attestation 13
    // hang on the worker directly. The tests name records by these ids, so a changed id has to be
    // followed through them.
    void StoreCard()
    {
        // The day, month, year and second birth date are known by name only.
        fake->Store(K::Worker, u"900"_s, {U("Петрова"), U("Анна"), U("Ивановна"), {}, {}, {}, U("жен."), {},
                                          u"02.03.1980"_s, u"901"_s, u"44"_s, U("ул. Ленина"), u"123"_s, U("прим")});
        fake->Store(K::Tspec, u"1"_s, {u"900"_s, u"901"_s});
        fake->Store(K::Acyear, u"5"_s, {u"900"_s, u"2022-2023"_s, u"2022"_s, u"2023"_s, u"10"_s, u"False"_s, u"True"_s});
        fake->Store(K::Ws, u"7"_s, {u"9001"_s, u"901"_s, u"902"_s, u"3"_s, u"5"_s, u"4"_s, u"1,5"_s, u"5"_s});
        fake->Store(K::Ng, u"8"_s, {u"7"_s, u"901"_s, U("5а"), U("осн"), U("Алгебра"), u"18"_s});
        fake->Store(K::Cnfngbk, u"9"_s, {u"8"_s, u"901"_s});
        fake->Store(K::Curses, u"11"_s, {u"900"_s, u"901"_s, U("Тема"), u"11.01.2021"_s, u"22.01.2021"_s});
        // Values stand in the order of the record's columns, which is not always that of the
        // node's attributes: here the year 2019 comes before the award's reference 901, while the
        // node carries awardid before yearaw.
        fake->Store(K::Awards, u"12"_s, {u"900"_s, u"2019"_s, u"901"_s});
        fake->Store(K::Attestations, u"13"_s, {u"900"_s, u"901"_s, u"7"_s, u"05.05.2020"_s});
        // A record is loaded only when the list above it names its id, so storing a row is not
        // enough. A select without an entry gives an empty list and no failure, as the second year
        // in the test of the requests shows.
        fake->lists[kTspecSql] = {u"1"_s};
        fake->lists[kYearsSql] = {u"5"_s};
        fake->lists[u" select id from workspaces where idtacyear=5"_s] = {u"7"_s};
        fake->lists[u" select nagruzka.id, predmets.predmet from nagruzka, predmets where nagruzka.workspaceid=7"
                    " and nagruzka.predmetid=predmets.id order by predmets.predmet"_s] = {u"8"_s};
        fake->lists[u" select id from confngrbks where ngrid=8"_s] = {u"9"_s};
        fake->lists[kCoursesSql] = {u"11"_s};
        fake->lists[kAwardsSql] = {u"12"_s};
        fake->lists[kAttSql] = {u"13"_s};
    }
};

// Compares whole attribute lists, so an attribute added, dropped or moved by the load is seen.
// Each node also ends with the operation mark NULL, from which the save knows that nothing is to
// be written for it.
TEST_F(CardLoad, BuildsEveryNodeWithItsAttributesInOrder)
{
    StoreCard();
    ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
    EXPECT_FALSE(card->IsModified());
    EXPECT_EQ(card->GetWorkerId(), u"900"_s);
    EXPECT_EQ(A(card->MainNode(), "value"), U("Darorarada Vevuzed, Сорвель ОУ"));
    EXPECT_EQ(S(Attributes(Worker())),
              S(U("id=900|surname=Петрова|name=Анна|fname=Ивановна|sex=жен.|educationid=901|dtb=02.03.1980|phone=123|"
                  "teacherage=44|adress=ул. Ленина|primechanie=прим|operation=NULL")));
    EXPECT_EQ(S(Attributes(At({"tspec"}))), "id=1|teacherid=900|specialnostid=901|operation=NULL");
    EXPECT_EQ(S(Attributes(At({"acyear"}))),
              "id=5|idteacher=900|acyear=2022-2023|acyb=2022|acye=2023|exped=10|retstazh=False|retage=True|operation=NULL");
    EXPECT_EQ(S(Attributes(At({"acyear", "ws"}))),
              "id=7|idtacyear=5|scoollid=9001|dolzhnostid=901|cvalcategid=902|razryadid=3|exedinst=5|exdolzhn=4|"
              "stavka=1,5|operation=NULL");
    EXPECT_EQ(S(Attributes(At({"acyear", "ws", "ng"}))),
              S(U("id=8|workspaceid=7|predmetid=901|namegroup=5а|addinf=осн|booksinf=Алгебра|hours=18|operation=NULL")));
    EXPECT_EQ(S(Attributes(At({"acyear", "ws", "ng", "cnfngbk"}))), "id=9|ngrid=8|bookid=901|operation=NULL");
    EXPECT_EQ(S(Attributes(At({"curses"}))),
              S(U("id=11|teacherid=900|spacecurseid=901|nmproblem=Тема|dtbc=11.01.2021|dtec=22.01.2021|operation=NULL")));
    EXPECT_EQ(S(Attributes(At({"awards"}))), "id=12|teacherid=900|awardid=901|yearaw=2019|operation=NULL");
    EXPECT_EQ(S(Attributes(At({"attestations"}))),
              "id=13|teacherid=900|categid=901|razryadid=7|dtatt=05.05.2020|operation=NULL");
    // The kinds come below the worker in a fixed order, whichever record is read first. The save
    // walks children in document order, so this order is also that of the writes.
    QStringList order;
    for (Node n : Worker().children())
        order << QString::fromUtf8(n.name());
    EXPECT_EQ(S(order), "tspec|acyear|curses|awards|attestations");
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
}

// The filter's texts come from the user and end up inside the text of a select, so the model turns
// them into a bound just when they are whole years or real days. A pair counts as one: if either
// text is empty or wrong, neither bound is set.
TEST_F(CardLoad, FilterBoundsReachTheSelectsOnlyAsWholeYearsOrValidDays)
{
    const struct {
        const char *what;
        // Eight texts in four pairs: academic years, course dates, attestation dates, award years.
        // The attestations come third here, although the expected selects beside it list the
        // awards first. A day is rewritten for the database, so 31.5.2021 becomes '2021-05-31',
        // while years go in as they are. In the last case 2023 is a good year but is dropped
        // together with the text beside it, and 31.02.2020 is refused because there is no such
        // day.
        TCardFilter filter;
        QString years, courses, awards, attestations;
    } cases[] = {
        {"none", {}, kYearsSql, kCoursesSql, kAwardsSql, kAttSql},
        {"every pair",
         {u"2020"_s, u"2023"_s, u"01.09.2020"_s, u"31.5.2021"_s, u"01.01.2019"_s, u"31.12.2022"_s, u"2018"_s, u"2020"_s},
         u" select id, acyb from tacyear where idteacher=900 and acyb>=2020 and acye<=2023 order by acyb"_s,
         u" select id, dtbc from teachercurses where teacherid=900 and dtbc>='2020-09-01' and dtec<='2021-05-31'"
         " order by dtbc asc "_s,
         u" select id, yearaw from teacherawards where teacherid=900 and yearaw>=2018 and yearaw<=2020"
         " order by yearaw asc "_s,
         u" select id, dtatt from teacherattestations where teacherid=900 and dtatt>='2019-01-01'"
         " and dtatt<='2022-12-31' order by dtatt asc "_s},
        {"one text of a pair empty", {u""_s, u"2023"_s, u"01.09.2020"_s, u""_s, {}, {}, u"2018"_s, {}}, kYearsSql,
         kCoursesSql, kAwardsSql, kAttSql},
        {"neither years nor days",
         {u"2020 or 1=1"_s, u"2023"_s, u"31.02.2020"_s, u"01.01.2021"_s, u"1.1.2019'--"_s, u"01.01.2020"_s, u"2018;"_s,
          u"2020"_s},
         kYearsSql, kCoursesSql, kAwardsSql, kAttSql},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake->log.clear();
        // The worker is empty and no lists are stored, so the load stops after its first round.
        // The log then holds exactly the read of the worker and the five lists, in this order.
        fake->Store(K::Worker, u"900"_s, {});
        ASSERT_TRUE(card->LoadCard(u"900"_s, &c.filter));
        const QStringList expected{u"read worker 900"_s, u"list "_s + kTspecSql, u"list "_s + c.years,
                                   u"list "_s + c.courses, u"list "_s + c.awards, u"list "_s + c.attestations};
        EXPECT_EQ(S(fake->log), S(expected));
    }
}

// A load sends one request for each level of the tree and not one for each record, so a card with
// many years takes no more requests than a card with one. Each request reads the records of a
// level and, along with them, asks for the ids of the level below.
TEST_F(CardLoad, ReadsOneLevelOfTheTreeARequest)
{
    StoreCard();
    // The second year makes the point of the test visible: both years must be read in the same
    // request, and their two lists of places asked for together. No list of places is stored for
    // it, so it ends up with none.
    fake->Store(K::Acyear, u"6"_s, {u"900"_s, u"2023-2024"_s, u"2023"_s, u"2024"_s});
    fake->lists[kYearsSql] = {u"5"_s, u"6"_s};
    ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
    // The two spaces after "list" are intended: the log adds one, and the select itself begins
    // with another.
    const QString ng7 = u"list  select nagruzka.id, predmets.predmet from nagruzka, predmets where "
                        "nagruzka.workspaceid=7 and nagruzka.predmetid=predmets.id order by predmets.predmet"_s;
    // Five requests for the five steps of the chain: the worker with his lists, his records, the
    // places of work, the workload, the textbook links. The records read come before the lists of
    // the next level within a request.
    const QList<QStringList> expected{
        {u"read worker 900"_s, u"list "_s + kTspecSql, u"list "_s + kYearsSql, u"list "_s + kCoursesSql,
         u"list "_s + kAwardsSql, u"list "_s + kAttSql},
        {u"read tspec 1"_s, u"read acyear 5"_s, u"read acyear 6"_s, u"read curses 11"_s, u"read awards 12"_s,
         u"read attestations 13"_s, u"list  select id from workspaces where idtacyear=5"_s,
         u"list  select id from workspaces where idtacyear=6"_s},
        {u"read ws 7"_s, ng7},
        {u"read ng 8"_s, u"list  select id from confngrbks where ngrid=8"_s},
        {u"read cnfngbk 9"_s},
    };
    ASSERT_EQ(fake->requests.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(S(fake->requests[i]), S(expected[i])) << "request " << i;
    QStringList years;
    // Counts the places below each year, to see that the places answered in a shared request were
    // hung under the year they belong to.
    for (Node y : Worker().children("acyear"))
        years << A(y, "acyear") + u':' + QString::number(int(std::distance(y.children("ws").begin(), y.children("ws").end())));
    EXPECT_EQ(S(years), "2022-2023:1|2023-2024:0");
}

// Between the select of the ids and the read of the records another user may delete some. That is
// no failure: the rest of the card is loaded, and the user is told once, however many records were
// missing.
TEST_F(CardLoad, ARecordGoneBetweenItsListAndItsReadIsLeftOutAndTheLoadSaysSoOnce)
{
    StoreCard();
    // The missing course 16 is listed between two that exist. If the answers were matched to the
    // ids by position without regard to the gap, course 15 would come out with another's text or
    // not at all. The missing award 17 adds a second kind, which must not bring a second message.
    fake->Store(K::Curses, u"15"_s, {u"900"_s, u"901"_s, U("Третья"), u"01.03.2021"_s, u"02.03.2021"_s});
    // 16 and 17 are listed but gone by the time they are read.
    fake->lists[kCoursesSql] = {u"11"_s, u"16"_s, u"15"_s};
    fake->lists[kAwardsSql] = {u"12"_s, u"17"_s};
    ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
    QStringList courses;
    for (Node n : Worker().children("curses"))
        courses << A(n, "id") + u':' + A(n, "nmproblem");
    EXPECT_EQ(S(courses), S(U("11:Тема|15:Третья")));
    EXPECT_EQ(S(boxes.errors()), S(Tedttch::kRecordsLeftOut));
    // Read partly: the worker cannot be deleted from it.
    card->MarkDeleted(Worker());
    // The deletion is refused because the card no longer shows the worker's whole data: a record
    // left out of the load may still be there in some form.
    EXPECT_FALSE(card->SaveCard());
    EXPECT_EQ(S(boxes.errors().last()), S(Tedttch::kWorkerReadPartly));
}

// The load builds its result apart and swaps it in at the end, as far as a caller can tell:
// whichever step fails, the open card stays usable with its edits. The cases go down the tree,
// since a failure in a late request is the one that could leave a half-built card behind.
TEST_F(CardLoad, AReadOrAListThatFailsAnywhereFailsTheWholeLoadAndLeavesTheCardAsItWas)
{
    StoreCard();
    const QString ng7 = u" select nagruzka.id, predmets.predmet from nagruzka, predmets where "
                        "nagruzka.workspaceid=7 and nagruzka.predmetid=predmets.id order by predmets.predmet"_s;
    // Every read and every list of the load in turn.
    const struct {
        const char *what;
        // Two ways to fail: a scripted result other than 0 for a read, and a select's text in the
        // failing list for a list.
        std::function<void(FakeCardRecords &)> fail;
    } cases[] = {
        {"the worker", [](FakeCardRecords &f) { f.Script(u"read worker"_s, 1); }},
        {"the years' list", [](FakeCardRecords &f) { f.failing << kYearsSql; }},
        {"the attestations' list", [](FakeCardRecords &f) { f.failing << kAttSql; }},
        {"a year", [](FakeCardRecords &f) { f.Script(u"read acyear"_s, 1); }},
        {"a course", [](FakeCardRecords &f) { f.Script(u"read curses"_s, 1); }},
        {"a year's places", [](FakeCardRecords &f) { f.failing << u" select id from workspaces where idtacyear=5"_s; }},
        {"a place", [](FakeCardRecords &f) { f.Script(u"read ws"_s, 1); }},
        {"a place's workload", [&](FakeCardRecords &f) { f.failing << ng7; }},
        {"a workload entry", [](FakeCardRecords &f) { f.Script(u"read ng"_s, 1); }},
        {"its textbooks", [](FakeCardRecords &f) { f.failing << u" select id from confngrbks where ngrid=8"_s; }},
        {"a textbook", [](FakeCardRecords &f) { f.Script(u"read cnfngbk"_s, 1); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Loaded anew for each case, as the case before has left an edited surname. The handles
        // below are taken after this load, because they belong to the document it made.
        ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
        const Node worker = Worker();
        const Node book = At({"acyear", "ws", "ng", "cnfngbk"});
        card->SetSurname(worker, U("Петрова-Белова"));
        c.fail(*fake);
        EXPECT_FALSE(card->LoadCard(u"900"_s, nullptr));
        // Select texts in the failing list stay there until removed, so they are cleared before
        // the next case loads the card.
        fake->failing.clear();
        fake->scripted.clear();
        // The copy, its edits and the handles into it stay.
        EXPECT_EQ(Worker(), worker);
        // Comparing node handles compares the nodes themselves and not their contents, so this
        // fails even for an identical tree built a second time. Windows hold such handles and
        // would otherwise point into a document that is gone.
        EXPECT_EQ(At({"acyear", "ws", "ng", "cnfngbk"}), book);
        EXPECT_EQ(A(worker, "surname"), U("Петрова-Белова"));
        EXPECT_TRUE(card->IsModified());
    }
}

// Separates two outcomes of reading a worker. Not finding him is a success that gives an empty
// worker and takes over the id asked for; a read that fails keeps the old card and the old id.
TEST_F(CardLoad, AWorkerNotFoundLoadsNoRecordsAndAFailedReadLeavesTheCopyAsItWas)
{
    StoreCard();
    // Not found (a new worker "-1", or one the login may not see): an empty worker, nothing below.
    for (const QString &id : {u"-1"_s, u"901"_s}) {
        fake->requests.clear();
        ASSERT_TRUE(card->LoadCard(id, nullptr));
        // A new worker is only read; the lists of another come with his read and give nothing.
        ASSERT_EQ(fake->requests.size(), 1);
        EXPECT_EQ(fake->requests[0].first(), u"read worker "_s + id);
        // Six is the read of the worker plus the five lists below him. For the id "-1" there can
        // be no stored records, so the lists are not asked for.
        EXPECT_EQ(fake->requests[0].size(), id == u"-1"_s ? 1 : 6);
        EXPECT_EQ(S(Attributes(Worker())),
                  "id=|surname=|name=|fname=|sex=|educationid=|dtb=|phone=|teacherage=|adress=|primechanie=|operation=NULL");
        EXPECT_TRUE(Worker().first_child().empty());
        EXPECT_EQ(card->GetWorkerId(), id);
    }
    // A read that fails: the copy, its edits and every node held into it stay as they were
    // (a window still shows them).
    ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
    const Node worker = Worker();
    const Node place = At({"acyear", "ws"});
    card->SetSurname(worker, U("Петрова-Белова"));
    const QString before = S(Attributes(place)).c_str();
    // Worker 901 is asked for while 900 is open with an edit. After the failure the card must
    // still be that of 900, id included, since a later save would write under this id.
    fake->Script(u"read worker"_s, 1);
    EXPECT_FALSE(card->LoadCard(u"901"_s, nullptr));
    EXPECT_EQ(Worker(), worker);
    EXPECT_EQ(At({"acyear", "ws"}), place);
    EXPECT_EQ(A(worker, "surname"), U("Петрова-Белова"));
    EXPECT_EQ(S(Attributes(place)), S(before));
    EXPECT_TRUE(card->IsModified());
    EXPECT_EQ(card->GetWorkerId(), u"900"_s);
}

// The working copy holds personal data and lies under a fixed name in a folder for temporary
// files. The test puts a link to another file in its place before the load and checks that the
// link is replaced, its target left alone and the new file closed to other accounts.
TEST_F(CardLoad, TheWorkingCopyFileIsTheOwnersAloneAndReplacesALinkWithoutFollowingIt)
{
    StoreCard();
    // The folder has to exist before the load here, because the link is created in it first.
    ASSERT_TRUE(QDir().mkpath(fake->tmpFolder));
    // Someone's link in the file's place: the write must not go through it.
    const QString victim = dir.filePath(u"victim.txt"_s);
    {
        // The inner block closes the file, and so writes its contents out, before the link to it
        // is used.
        QFile v(victim);
        ASSERT_TRUE(v.open(QIODevice::WriteOnly));
        v.write("keep");
    }
    ASSERT_TRUE(QFile::link(victim, card->WorkingCopyPath()));
    ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
    const QFileInfo info(card->WorkingCopyPath());
    EXPECT_EQ(card->WorkingCopyPath(), fake->tmpFolder + u"/wocker.xml"_s);
    EXPECT_FALSE(info.isSymLink());
    // The rights expected for the owner are masked out and nothing may remain: no right for the
    // group or for others and no right to execute. The user flags are masked as well because Qt
    // also reports what the current user may do.
    EXPECT_EQ(info.permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    EXPECT_EQ(v.readAll(), QByteArray("keep"));
    QFile f(card->WorkingCopyPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    pugi::xml_document read;
    const QByteArray bytes = f.readAll();
    ASSERT_TRUE(read.load_buffer(bytes.constData(), size_t(bytes.size())));
    EXPECT_EQ(QString::fromUtf8(read.child("main").child("worker").attribute("surname").as_string()), U("Петрова"));
    // The file starts with the root element itself, without an XML declaration before it.
    EXPECT_FALSE(bytes.startsWith("<?xml"));
}

// ---- node operations ---------------------------------------------------------------------------

const char *kCard = R"(<main value="x"><worker id="900" surname="Петрова" name="Анна" fname="Ивановна" operation="NULL">
<tspec id="1" teacherid="900" specialnostid="901" operation="NULL"/>
<acyear id="5" idteacher="900" acyear="2012-2013" acyb="2012" acye="2013" exped="10" retstazh="false" retage="true" operation="NULL">
 <ws id="7" idtacyear="5" scoollid="9001" exedinst="5" exdolzhn="4" operation="NULL">
  <ng id="8" workspaceid="7" predmetid="901" operation="NULL"><cnfngbk id="9" ngrid="8" bookid="901" operation="NULL"/></ng>
  <ng id="10" workspaceid="7" predmetid="902" operation="delete"><cnfngbk id="11" ngrid="10" bookid="902" operation="NULL"/></ng>
 </ws>
</acyear>
<curses id="12" teacherid="900" spacecurseid="3" operation="NULL"/>
<attestations id="13" teacherid="900" categid="2" operation="NULL"/>
<awards id="14" teacherid="900" awardid="5" yearaw="2019" operation="NULL"/>
</worker></main>)";

// Checks what a new record of each kind holds before the user types anything. References not yet
// picked are mostly -1, the id is empty and the mark is "insert"; the reference to the parent is
// taken from the parent's node, such as idtacyear=5 for a place under year 5.
TEST_F(CardModel, FreshNodesCarryTheirKindsDefaults)
{
    // With the date fixed at 1 December 2014 the current academic year is 2014-2015. The select
    // for the newest stored year is then limited to those that begin by 2015, the start of the
    // next one.
    const TFixedToday today(QDate(2014, 12, 1));
    Given(kCard);
    fake->firstRows[u" select distinct acyb, acye, acyear from tacyear where acyb<=2015 order by 1 desc "_s] = {
        u"2014"_s, u"2015"_s, u"2014-2015"_s};
    // The cases run one after another on the same card, and the nodes they add stay. That does not
    // disturb the later ones: new nodes go to the end, so the paths still lead to the first year,
    // place and workload, those with the ids 5, 7 and 8.
    const struct {
        const char *what;
        std::function<Node()> add;
        const char *attributes;
    } cases[] = {
        {"speciality", [&] { card->AddSpeciality(Worker(), u"77"_s); return Worker().last_child(); },
         "id=|teacherid=900|specialnostid=77|operation=insert"},
        {"year", [&] { return card->AddAcademicYear(Worker(), Node()); },
         "id=|operation=insert|acyear=2014-2015|idteacher=900|acyb=2014|acye=2015|exped=0|retstazh=false|retage=false"},
        {"place under a stored year", [&] { return card->AddPlaceOfWork(At({"acyear"}), Node()); },
         "id=|operation=insert|idtacyear=5|scoollid=-1|dolzhnostid=-1|cvalcategid=-1|razryadid=-1|exedinst=0|"
         "exdolzhn=0|stavka=-5"},
        {"workload", [&] { return card->AddWorkload(At({"acyear", "ws"}), Node()); },
         "id=|operation=insert|workspaceid=7|predmetid=-1|namegroup=|addinf=|booksinf=|hours=0"},
        {"textbook", [&] { card->AddBookLink(At({"acyear", "ws", "ng"}), u"55"_s); return At({"acyear", "ws", "ng"}).last_child(); },
         "id=|ngrid=8|bookid=55|operation=insert"},
        {"course", [&] { return card->AddCourse(Worker(), Node()); },
         "id=|operation=insert|teacherid=900|spacecurseid=1|nmproblem=|dtbc=01.01.1900|dtec=01.01.1900"},
        {"attestation", [&] { return card->AddAttestation(Worker(), Node()); },
         "id=|operation=insert|teacherid=900|categid=-1|razryadid=-1|dtatt=01.01.1900"},
        {"award", [&] { return card->AddAward(Worker(), Node()); },
         "id=|operation=insert|teacherid=900|awardid=1|yearaw=0000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        card->SetModified(false);
        const Node n = c.add();
        EXPECT_EQ(S(Attributes(n)), c.attributes);
        EXPECT_TRUE(card->IsModified());
        // Appended after the parent's other children.
        EXPECT_EQ(n, n.parent().last_child());
    }
    // A place of work under a new year has no year id yet.
    const Node year = Worker().child("acyear").next_sibling("acyear");
    EXPECT_EQ(A(card->AddPlaceOfWork(year, Node()), "idtacyear"), QString());
    // Adding a year also writes it to the settings, from where it is taken when the database
    // cannot be asked.
    IniFile settings(fake->settingsFile);
    EXPECT_EQ(settings.readString(Tedttch::kYearSection, Tedttch::kYearTextKey), u"2014-2015"_s);
    EXPECT_EQ(settings.readString(Tedttch::kYearSection, Tedttch::kFirstYearKey), u"2014"_s);
}

// The newest year stored up to the next academic year, else the one the settings remember;
// none, none of whole years, one before the current academic year or one after the next gives
// the current one, which the settings then remember.
TEST_F(CardModel, AFreshYearIsTheNewestKnownButNeverBeforeTheCurrentOneNorAfterTheNext)
{
    // On 1 October 2011 the current academic year is 2011-2012 and the next one begins in 2012. So
    // 2011 and 2012 are the only first years a new node may get: 2012 when it is stored or
    // remembered, 2011 in the other cases.
    const TFixedToday today(QDate(2011, 10, 1));
    Given(kCard);
    // Years stored after the next one (a year mistyped far ahead) are not asked for.
    const QString sql = u" select distinct acyb, acye, acyear from tacyear where acyb<=2012 order by 1 desc "_s;
    IniFile settings(fake->settingsFile);
    // The query failing and the query finding no year are different cases: an empty list makes the
    // select fail, while three empty texts are a row that was read and holds no year. A remembered
    // 2020-2021 lies after the next year and a stored 2008-2009 before the current one, so both
    // give way to 2011-2012.
    const struct {
        const char *what;
        QStringList stored; // the query's first row; empty: the query fails
        QStringList remembered; // the settings' first year, last year and text; empty: none
        const char *year; // "acyear acyb acye"
    } cases[] = {
        {"query fails, nothing remembered", {}, {}, "2011-2012 2011 2012"},
        {"query fails, next year's remembered", {}, {u"2012"_s, u"2013"_s, u"2012-2013"_s}, "2012-2013 2012 2013"},
        {"query fails, a year after the next remembered", {}, {u"2020"_s, u"2021"_s, u"2020-2021"_s}, "2011-2012 2011 2012"},
        {"query fails, an earlier year remembered", {}, {u"2009"_s, u"2010"_s, u"2009-2010"_s}, "2011-2012 2011 2012"},
        {"no year stored", {u""_s, u""_s, u""_s}, {}, "2011-2012 2011 2012"},
        {"the newest stored is next year's", {u"2012"_s, u"2013"_s, u"2012-2013"_s}, {}, "2012-2013 2012 2013"},
        {"the newest stored is older", {u"2008"_s, u"2009"_s, u"2008-2009"_s}, {}, "2011-2012 2011 2012"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake->failing.clear();
        fake->firstRows.remove(sql);
        if (c.stored.isEmpty())
            fake->failing << sql;
        else
            fake->firstRows[sql] = c.stored;
        // The call of the case before has written the year it chose into the settings. Without
        // erasing it, a case meant to have nothing remembered would find that year.
        settings.eraseSection(Tedttch::kYearSection);
        if (!c.remembered.isEmpty()) {
            settings.writeString(Tedttch::kYearSection, Tedttch::kFirstYearKey, c.remembered[0]);
            settings.writeString(Tedttch::kYearSection, Tedttch::kLastYearKey, c.remembered[1]);
            settings.writeString(Tedttch::kYearSection, Tedttch::kYearTextKey, c.remembered[2]);
        }
        const Node year = card->AddAcademicYear(Worker(), Node());
        EXPECT_EQ(S(A(year, "acyear") + u' ' + A(year, "acyb") + u' ' + A(year, "acye")), c.year);
        // The year chosen must also be the one remembered now, which clears an unusable year out
        // of the settings: after the case with 2020-2021 they hold 2011-2012.
        EXPECT_EQ(S(settings.readString(Tedttch::kYearSection, Tedttch::kYearTextKey) + u' '
                    + settings.readString(Tedttch::kYearSection, Tedttch::kFirstYearKey) + u' '
                    + settings.readString(Tedttch::kYearSection, Tedttch::kLastYearKey)),
                  c.year);
    }
}

// Copying a year is how the next one is entered, so what grows with time is moved on by one:
// 2012-2013 becomes 2013-2014, the years of teaching go from 10 to 11, and at the place of work 5
// and 4 years become 6 and 5. The ids are emptied and the marks set to "insert" so that the save
// stores new records and leaves the old year alone.
TEST_F(CardModel, ACopiedYearMovesOnAYearAndEverythingBelowItIsNew)
{
    Given(kCard);
    const Node source = At({"acyear"});
    const Node copy = card->AddAcademicYear(Worker(), source);
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(S(Attributes(copy)),
              "id=|idteacher=900|acyear=2013-2014|acyb=2013|acye=2014|exped=11|retstazh=false|retage=true|operation=insert");
    const Node place = copy.child("ws");
    EXPECT_EQ(A(place, "id") + u'|' + A(place, "operation") + u'|' + A(place, "exedinst") + u'|' + A(place, "exdolzhn"),
              u"|insert|6|5"_s);
    // The expected text is four values run together: an empty id and "insert" for the workload,
    // then the same for its textbook link.
    const Node kept = place.child("ng");
    EXPECT_EQ(A(kept, "id") + A(kept, "operation") + A(kept.child("cnfngbk"), "id") + A(kept.child("cnfngbk"), "operation"),
              u"insertinsert"_s);
    // A copied workload entry marked for deletion stays so, and its links are left alone.
    const Node deleted = kept.next_sibling("ng");
    EXPECT_EQ(A(deleted, "id") + u'|' + A(deleted, "operation"), u"|delete"_s);
    EXPECT_EQ(A(deleted.child("cnfngbk"), "id") + u'|' + A(deleted.child("cnfngbk"), "operation"), u"11|NULL"_s);
    // The source is as it was.
    EXPECT_EQ(A(source, "id") + A(source, "operation") + A(source.child("ws"), "exedinst"), u"5NULL5"_s);
}

// A copy has to add one to several numbers. If one of them cannot be read, no copy may be left
// behind, not even a partial one, and the user gets one message.
TEST_F(CardModel, AYearThatIsNotANumberIsNotCopiedAtAll)
{
    // The bad number is placed in turn in the first year ("20x2"), in the years of teaching
    // (empty) and one level down at a place of work, where the year itself would copy well.
    const struct {
        const char *what;
        const char *xml;
    } cases[] = {
        {"first year", R"(<main><worker id="900"><acyear id="5" acyb="20x2" exped="1" operation="NULL"/></worker></main>)"},
        {"service", R"(<main><worker id="900"><acyear id="5" acyb="2012" exped="" operation="NULL"/></worker></main>)"},
        {"service of a place",
         R"(<main><worker id="900"><acyear id="5" acyb="2012" exped="1" operation="NULL"><ws id="7" exedinst="1" exdolzhn="два"/></acyear></worker></main>)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Given(c.xml);
        // Giving a new card does not clear the recorded messages, and the count below is meant for
        // this case alone.
        boxes.clear();
        card->SetModified(false);
        EXPECT_TRUE(card->AddAcademicYear(Worker(), At({"acyear"})).empty());
        EXPECT_EQ(std::distance(Worker().children("acyear").begin(), Worker().children("acyear").end()), 1);
        EXPECT_FALSE(card->IsModified());
        EXPECT_EQ(boxes.errors().size(), 1);
    }
}

// Copies that are not a whole year keep their values: a place of work copied within its year stays
// at 5 years, where a copied year would make it 6. Copying the worker, in contrast, works on the
// open card itself and turns it into a new person.
TEST_F(CardModel, CopiesOfOtherKindsAndTheCopiedWorker)
{
    Given(kCard, u"900"_s);
    Node course = card->AddCourse(Worker(), At({"curses"}));
    EXPECT_EQ(S(Attributes(course)), "id=|teacherid=900|spacecurseid=3|operation=insert");
    Node award = card->AddAward(Worker(), At({"awards"}));
    EXPECT_EQ(S(Attributes(award)), "id=|teacherid=900|awardid=5|yearaw=2019|operation=insert");
    Node place = card->AddPlaceOfWork(At({"acyear"}), At({"acyear", "ws"}));
    EXPECT_EQ(A(place, "exedinst") + A(place, "id") + A(place, "operation"), u"5insert"_s);
    EXPECT_EQ(place.parent(), At({"acyear"}));

    // Marked for deletion so that the walk below can show the difference to a copied year: in a
    // copied worker this mark does not survive and the speciality is stored with him.
    At({"tspec"}).attribute("operation").set_value("delete");
    card->SetModified(false);
    card->CopyWorker(Worker());
    EXPECT_TRUE(card->IsModified());
    EXPECT_EQ(A(Worker(), "surname") + A(Worker(), "name") + A(Worker(), "fname"),
              U("Петрова_копияАнна_копияИвановна_копия"));
    // Every node, the speciality marked for deletion too, becomes new.
    int nodes = 0;
    std::function<void(Node)> walk = [&](Node n) {
        ++nodes;
        EXPECT_EQ(A(n, "id") + A(n, "operation"), u"insert"_s) << n.name();
        for (Node c : n.children())
            walk(c);
    };
    walk(Worker());
    // The given card has 11 nodes counting the worker. The copied course and award add one each,
    // and the copied place of work adds five: itself, two workload entries and a textbook link
    // under each of these.
    EXPECT_EQ(nodes, 18);
    EXPECT_EQ(card->GetWorkerId(), u"900"_s);
}

// Deletion here marks nodes and removes none; the save or the tidying before it acts on the marks.
// Records are found by what they refer to and not by their id, so the stored and the new
// speciality 5 are both marked.
TEST_F(CardModel, DeletingBySpecialityOrTextbookMarksEveryMatchAndTheCard)
{
    Given(R"(<main><worker id="900"><tspec id="1" specialnostid="5" operation="NULL"/><tspec id="" specialnostid="5" operation="insert"/>
<tspec id="2" specialnostid="6" operation="update"/><acyear><ws><ng id="8"><cnfngbk id="3" bookid="5" operation="NULL"/><cnfngbk id="4" bookid="7" operation="NULL"/></ng></ws></acyear></worker></main>)");
    card->SetModified(false);
    card->DeleteSpeciality(Worker(), u"5"_s);
    QStringList marks;
    for (Node n : Worker().children("tspec"))
        marks << A(n, "operation");
    EXPECT_EQ(S(marks), "delete|delete|update");
    EXPECT_TRUE(card->IsModified());
    card->SetModified(false);
    // Speciality 99 is not on the card, yet the card counts as modified after the call. The call
    // on an empty node further down is the one that changes nothing.
    card->DeleteSpeciality(Worker(), u"99"_s);
    EXPECT_TRUE(card->IsModified());
    card->DeleteBookLink(At({"acyear", "ws", "ng"}), u"7"_s);
    EXPECT_EQ(A(At({"acyear", "ws", "ng", "cnfngbk"}), "operation") + A(At({"acyear", "ws", "ng", "cnfngbk"}, 1), "operation"),
              u"NULLdelete"_s);
    card->SetModified(false);
    card->MarkDeleted(At({"acyear"}));
    EXPECT_EQ(A(At({"acyear"}), "operation"), u"delete"_s);
    EXPECT_TRUE(card->IsModified());
    // Nothing to act on: nothing changes.
    card->SetModified(false);
    card->DeleteSpeciality(Node(), u"5"_s);
    card->MarkDeleted(Node());
    EXPECT_TRUE(card->AddCourse(Node(), Node()).empty());
    EXPECT_FALSE(card->IsModified());
}

// ---- saving ----------------------------------------------------------------------------------

struct SaveCase {
    const char *what;
    const char *xml;
    // Null when nothing goes wrong. Otherwise it scripts the result of a named step: 0 for
    // success, 1 for a failure, 2 for a record found stored already, with an id where the step
    // gives one.
    std::function<void(FakeCardRecords &)> script;
    bool result;
    // The expected writes, joined by a bar. A number after the kind is the record's own id, and
    // the text after ^ is the id of the parent it is stored under, which is what most of the cases
    // are about.
    const char *writes;
};

// New ids count from 100 in the order of the writes. In the second case the worker gets 100, the
// speciality 101, the year 102, the place 103 and the workload 104; that is why the place is
// stored under ^102 and the textbook under ^104. A parent therefore has to be written before its
// children. Where the parent is not written, its own id is passed down, and a record deleted or
// failed takes what is below it out of the walk.
const SaveCase kSaveCases[] = {
    {"an unchanged card writes nothing",
     R"(<worker id="900" operation="NULL"><acyear id="5" operation="NULL"><ws id="7" operation="NULL"/></acyear></worker>)",
     nullptr, true, ""},
    {"a new worker: every record under the new id, each parent's id passed down",
     R"(<worker id="" operation="insert"><tspec id="" specialnostid="1" operation="insert"/>
        <acyear id="" operation="insert"><ws id="" operation="insert"><ng id="" operation="insert"><cnfngbk id="" bookid="3" operation="insert"/></ng></ws></acyear>
        <curses id="" operation="insert"/><awards id="" operation="insert"/><attestations id="" operation="insert"/></worker>)",
     nullptr, true,
     "insert worker|save tspec ^100|identify acyear|insert acyear ^100|identify ws|insert ws ^102|identify ng|insert ng ^103|"
     "save cnfngbk ^104|save curses ^100|save awards ^100|identify attestations|insert attestations ^100"},
    {"updates of stored records",
     R"(<worker id="900" operation="update"><tspec id="1" operation="update"/><acyear id="5" operation="update">
        <ws id="7" operation="update"><ng id="8" operation="update"><cnfngbk id="9" operation="update"/></ng></ws></acyear>
        <curses id="11" operation="update"/></worker>)",
     nullptr, true,
     "setid worker 900|update worker 900|setid tspec 1|update tspec 1 ^900|update acyear 5 ^900|update ws 7 ^5|"
     "update ng 8 ^7|update cnfngbk 9 ^8|update curses 11 ^900"},
    {"the worker's update fails: nothing below is written",
     R"(<worker id="900" operation="update"><curses id="" operation="insert"/></worker>)",
     [](FakeCardRecords &f) { f.Script(u"update worker"_s, 1); }, false, "setid worker 900|update worker 900"},
    {"the worker's insert fails: nothing below is written",
     R"(<worker id="" operation="insert"><curses id="" operation="insert"/></worker>)",
     [](FakeCardRecords &f) { f.Script(u"insert worker"_s, 1); }, false, "insert worker"},
    {"a failed course ends the save: nothing after it is written",
     R"(<worker id="900" operation="NULL"><curses id="" operation="insert"/><awards id="" operation="insert"/></worker>)",
     [](FakeCardRecords &f) { f.Script(u"save curses"_s, 1); }, false, "save curses ^900"},
    {"a deleted year takes its places along; a year never stored is not written at all",
     R"(<worker id="900" operation="NULL"><acyear id="5" operation="delete"><ws id="7" operation="update"/></acyear>
        <acyear id="" operation="delete"><ws id="8" operation="insert"><ng id="9" operation="insert"/></ws></acyear></worker>)",
     nullptr, true,
     "list  select id from workspaces where idtacyear=5|list  select id from nagruzka where workspaceid=7|delete acyear 5"},
    {"a delete that fails (or touches no row) ends the save",
     R"(<worker id="900" operation="NULL"><acyear id="5" operation="delete"><ws id="7" operation="update"/></acyear>
        <curses id="" operation="insert"/></worker>)",
     [](FakeCardRecords &f) { f.Script(u"delete acyear"_s, 1); }, false,
     "list  select id from workspaces where idtacyear=5|list  select id from nagruzka where workspaceid=7|delete acyear 5"},
    {"id 0 is neither deleted nor updated, its children are walked",
     R"(<worker id="900" operation="NULL"><acyear id="0" operation="delete"><ws id="0" operation="update"><ng id="" operation="insert"/></ws></acyear></worker>)",
     nullptr, true, "identify ng|insert ng ^0"},
    {"a year whose save fails ends the save: neither its places nor the records after it are written",
     R"(<worker id="900" operation="NULL"><acyear id="" operation="insert"><ws id="" operation="insert"/></acyear>
        <awards id="" operation="insert"/></worker>)",
     [](FakeCardRecords &f) { f.Script(u"insert acyear"_s, 1); }, false, "identify acyear|insert acyear ^900"},
    {"a place whose save fails ends the save",
     R"(<worker id="900" operation="NULL"><acyear id="5" operation="NULL"><ws id="" operation="insert"><ng id="" operation="insert"/></ws>
        <ws id="" operation="insert"><ng id="" operation="insert"/></ws></acyear></worker>)",
     [](FakeCardRecords &f) { f.Script(u"insert ws"_s, 1); }, false, "identify ws|insert ws ^5"},
    {"a workload whose update fails ends the save",
     R"(<worker id="900" operation="NULL"><acyear id="5" operation="NULL"><ws id="7" operation="NULL"><ng id="8" operation="update"><cnfngbk id="" operation="insert"/></ng>
        <ng id="" operation="insert"><cnfngbk id="" operation="insert"/></ng></ws></acyear></worker>)",
     [](FakeCardRecords &f) { f.Script(u"update ng"_s, 1); }, false, "update ng 8 ^7"},
    {"a workload found stored already (code 2) keeps its own id for its textbooks",
     R"(<worker id="900" operation="NULL"><acyear id="5" operation="NULL"><ws id="7" operation="NULL">
        <ng id="" operation="insert"><cnfngbk id="" operation="insert"/></ng></ws></acyear></worker>)",
     [](FakeCardRecords &f) { f.Script(u"insert ng"_s, 2, u"x"_s); }, true, "identify ng|insert ng ^7|save cnfngbk ^"},
    {"a new place the database holds one like (another user's), nothing typed into it: it is that one",
     R"(<worker id="900" operation="NULL"><acyear id="5" operation="NULL"><ws id="" operation="insert"/></acyear>
        <awards id="" operation="insert"/></worker>)",
     [](FakeCardRecords &f) {
         // The place is looked up before it is inserted. The answer here is id 70, so no insert of
         // a place is expected, and the save goes on to the award.
         f.Script(u"identify ws"_s, 0, u"70"_s);
         f.Store(K::Ws, u"70"_s, {u"5"_s, u"9001"_s, u"901"_s, u"902"_s, u"3"_s, u"5"_s, u"4"_s, u"1,5"_s});
     },
     true, "identify ws|save awards ^900"},
    {"a textbook link whose save fails ends the save",
     R"(<worker id="900" operation="NULL"><acyear id="5" operation="NULL"><ws id="7" operation="NULL">
        <ng id="8" operation="NULL"><cnfngbk id="" operation="insert"/><cnfngbk id="9" operation="delete"/></ng></ws></acyear></worker>)",
     [](FakeCardRecords &f) { f.Script(u"save cnfngbk"_s, 1); }, false, "save cnfngbk ^8"},
    {"a deleted worker: nothing below is written",
     R"(<worker id="900" operation="delete"><curses id="" operation="insert"/></worker>)", nullptr, true,
     "list  select id from teacherspecialnosts where teacherid=900|list  select id from tacyear where idteacher=900|"
     "list  select id from teachercurses where teacherid=900|list  select id from teacherawards where teacherid=900|"
     "list  select id from teacherattestations where teacherid=900|delete worker 900"},
    {"a record that cannot be read ends the save",
     R"(<worker id="900" operation="NULL"><curses id="11" operation="update"/><awards id="12" operation="update"/></worker>)",
     [](FakeCardRecords &f) { f.Script(u"read curses"_s, 1); }, false, ""},
    {"a transaction that cannot begin writes nothing",
     R"(<worker id="900" operation="update"><curses id="" operation="insert"/></worker>)",
     [](FakeCardRecords &f) { f.Script(u"begin"_s, 1); }, false, ""},
    {"a locking select that fails writes nothing",
     R"(<worker id="900" operation="update"><curses id="" operation="insert"/></worker>)",
     [](FakeCardRecords &f) { f.Script(u"rows worker"_s, 1); }, false, ""},
    {"a commit that fails: the save failed",
     R"(<worker id="900" operation="update"/>)",
     [](FakeCardRecords &f) { f.Script(u"commit"_s, 1); }, false, "setid worker 900|update worker 900"},
};

// Joins the card fixture with a parameter, so that each row of the table runs as a test with a
// card and a fake of its own.
class CardSave : public CardModel, public testing::WithParamInterface<SaveCase> {};

// Calls the writing step directly and not the full save. The full save first insists on a place of
// work, which many of these small cards do not have.
TEST_P(CardSave, WalksParentsBeforeChildren)
{
    const SaveCase &c = GetParam();
    Given((std::string("<main value=\"x\">") + c.xml + "</main>").c_str());
    // The cases update and delete years, places and courses by ids that nobody stored in the fake;
    // the flag is there so that each of them does not need rows of its own.
    fake->anyRow = true;
    if (c.script)
        c.script(*fake);
    // Set by hand because the cards come from XML and no setter has run; otherwise the check at
    // the end could not tell a successful save from one that never touched the flag.
    card->SetModified(true);
    EXPECT_EQ(card->ApplyChanges(), c.result);
    EXPECT_EQ(S(Writes()), c.writes);
    // One transaction, committed only when everything went through.
    const QStringList transaction = Transaction();
    ASSERT_FALSE(transaction.isEmpty());
    EXPECT_EQ(S(transaction.first()), "begin");
    // Holds for each way of failing, the transaction that could not begin included: its log too
    // ends with a rollback.
    EXPECT_EQ(S(transaction.last()), c.result ? "commit" : "rollback");
    EXPECT_EQ(transaction.count(u"rollback"_s), c.result ? 0 : 1);
    // A commit that fails leaves its line in the log and is followed by the rollback, so one
    // commit is allowed in a failed save as well.
    EXPECT_LE(transaction.count(u"commit"_s), 1);
    // What failed stays to be saved again; the marks are never written back.
    EXPECT_EQ(card->IsModified(), !c.result);
}

// The tests are named by their position in the table, so a case put in the middle renames those
// after it.
INSTANTIATE_TEST_SUITE_P(Walk, CardSave, testing::ValuesIn(kSaveCases),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

// The save does not write new ids back into the nodes: the worker's node keeps its empty id and
// the "insert" mark, and the id given by the database is had from the model. A caller that opens
// the card again has to ask the model for it.
TEST_F(CardModel, AfterSavingANewWorkerTheIdIsTheNewOneAndTheNodeStaysNew)
{
    Given(R"(<main><worker id="" surname="Новая" operation="insert"><acyear id="" operation="insert"><ws id="" scoollid="9001" operation="insert"/></acyear></worker></main>)",
          u"-1"_s);
    fake->nextId = 4000;
    EXPECT_TRUE(card->SaveCard());
    EXPECT_EQ(card->GetWorkerId(), u"4000"_s);
    EXPECT_EQ(A(Worker(), "id") + A(Worker(), "operation"), u"insert"_s);
    EXPECT_EQ(fake->Edited(K::Worker, 0), U("Новая"));
}

// Two rules in one run. After a rollback the next save must repeat everything, the delete
// included; after a commit the same delete must not run again, because its row is gone and a
// delete that touches no row fails the save.
TEST_F(CardModel, AFailedSaveIsDoneAgainWholeAndACommittedDeleteIsNotRunTwice)
{
    Given(R"(<main><worker id="900" operation="NULL"><acyear id="5" operation="NULL"><ws id="7" operation="NULL"/></acyear>
<curses id="11" operation="delete"/><awards id="" operation="insert" yearaw="2020"/></worker></main>)");
    // Really stored, so that the delete has a row to remove and the rollback a row to bring back.
    fake->Store(K::Curses, u"11"_s, {});
    // A scripted result is used up by one call, so the second save below goes through without any
    // clearing. The award comes after the course in the card, which is why the delete has already
    // run when the failure happens.
    fake->Script(u"save awards"_s, 1);
    EXPECT_FALSE(card->SaveCard());
    EXPECT_TRUE(card->IsModified());
    EXPECT_EQ(S(Writes()), "delete curses 11|save awards ^900");
    // Rolled back: the course is stored again, and the next save deletes it again.
    EXPECT_TRUE(fake->rows.contains(u"curses 11"_s));
    fake->log.clear();
    EXPECT_TRUE(card->SaveCard());
    EXPECT_EQ(S(Writes()), "delete curses 11|save awards ^900");
    EXPECT_FALSE(card->IsModified());
    // Saved again without a load in between: the delete committed is not run again.
    fake->log.clear();
    EXPECT_TRUE(card->SaveCard());
    // The committed delete is remembered by the model, while the award's node still carries its
    // "insert" mark and is written again.
    EXPECT_EQ(S(Writes()), "save awards ^900");
}

// ---- tidying before the save ---------------------------------------------------------------------

struct TidyCase {
    // One set of sibling records before the save, and what the tidying leaves of them. The same
    // set is used for specialities and for textbook links.
    const char *what;
    const char *specialities; // tspec children of the worker (teacherid 900 unless given)
    const char *after;        // id:specialnostid:operation of each one left
};

// New means an empty id, whatever the mark says. A new record that equals a stored one marked for
// deletion revives it: the stored one becomes "update" and the new one is dropped. In the third
// case the new 6 revives record 2 and the new 5, although marked "update", revives record 1. One
// new record revives one stored record, so of the two stored ones in the fourth case the second
// stays deleted. Among equal new ones the first is kept.
const TidyCase kTidyCases[] = {
    {"two equal new ones: the first stays",
     R"(<tspec id="" teacherid="900" specialnostid="5" operation="insert"/><tspec id="" teacherid="900" specialnostid="5" operation="insert"/>
        <tspec id="" teacherid="900" specialnostid="6" operation="insert"/><tspec id="" teacherid="900" specialnostid="5" operation="insert"/>)",
     ":5:insert|:6:insert"},
    {"a stored one removed and added again stays, the new one goes",
     R"(<tspec id="1" teacherid="900" specialnostid="5" operation="delete"/><tspec id="" teacherid="900" specialnostid="5" operation="insert"/>)",
     "1:5:update"},
    {"two stored ones removed and added again: each finds its own",
     R"(<tspec id="1" teacherid="900" specialnostid="5" operation="delete"/><tspec id="2" teacherid="900" specialnostid="6" operation="delete"/>
        <tspec id="" teacherid="900" specialnostid="6" operation="insert"/><tspec id="" teacherid="900" specialnostid="5" operation="update"/>)",
     "1:5:update|2:6:update"},
    {"two stored ones removed, one added again: the other is deleted",
     R"(<tspec id="1" teacherid="900" specialnostid="5" operation="delete"/><tspec id="2" teacherid="900" specialnostid="5" operation="delete"/>
        <tspec id="" teacherid="900" specialnostid="5" operation="insert"/>)",
     "1:5:update|2:5:delete"},
    {"equal only with the same worker reference",
     R"(<tspec id="1" teacherid="900" specialnostid="5" operation="delete"/><tspec id="" teacherid="" specialnostid="5" operation="insert"/>)",
     "1:5:delete|:5:insert"},
    {"a new one marked for deletion is dropped, a stored one kept",
     R"(<tspec id="" teacherid="900" specialnostid="5" operation="delete"/><tspec id="3" teacherid="900" specialnostid="7" operation="NULL"/>)",
     "3:7:NULL"},
};

// Both kinds go through the same table because they follow the same pairing rule: equal reference
// to the parent and equal reference to the thing linked.
TEST_F(CardModel, EqualSpecialitiesAndTextbookLinksArePairedAndDropped)
{
    for (const TidyCase &c : kTidyCases) {
        SCOPED_TRACE(c.what);
        // The same children once as specialities, once as textbook links (worker reference
        // as the workload reference, speciality as the textbook).
        std::string links = c.specialities;
        // Rewrites the text of the specialities into that of textbook links, so teacherid="900"
        // becomes ngrid="900". The links then refer to 900 although their workload has the id 8;
        // the pairing compares the references with each other and not with the parent node. The
        // first pair is spelled out so that the type of the list can be deduced from it.
        for (auto [from, to] : {std::pair{"<tspec ", "<cnfngbk "}, {"teacherid=", "ngrid="}, {"specialnostid=", "bookid="}})
            for (size_t at = links.find(from); at != std::string::npos; at = links.find(from, at))
                {
                links.replace(at, std::strlen(from), to);
                // Goes on after the text just put in, so that replaced text is not searched again.
                at += std::strlen(to);
            }
        Given((std::string(R"(<main><worker id="900" operation="NULL">)") + c.specialities
               + R"(<acyear id="5" operation="NULL"><ws id="7" operation="NULL"><ng id="8" operation="NULL">)" + links
               + "</ng></ws></acyear></worker></main>")
                  .c_str());
        EXPECT_TRUE(card->PrepareSave());
        QStringList specialities, books;
        for (Node n : Worker().children("tspec"))
            specialities << A(n, "id") + u':' + A(n, "specialnostid") + u':' + A(n, "operation");
        for (Node n : At({"acyear", "ws", "ng"}).children("cnfngbk"))
            books << A(n, "id") + u':' + A(n, "bookid") + u':' + A(n, "operation");
        EXPECT_EQ(S(specialities), c.after);
        EXPECT_EQ(S(books), c.after);
    }
}

// A card must have a place of work to be saved, but the filter of the load may have left places
// out of the copy. So the copy is asked first, and the database only when the copy has none; the
// test follows this from the cheapest answer to the refusal.
TEST_F(CardModel, ThePlaceOfWorkCheckAsksTheDatabaseWhenTheCopyHoldsNone)
{
    // Counts over all years of the worker, without the filter's bounds.
    const QString count = u" select count(*) as n from tacyear, workspaces where tacyear.idteacher=900"
                          " and workspaces.idtacyear=tacyear.id"_s;
    // A place of work marked for deletion still counts.
    Given(R"(<main><worker id="900" operation="NULL"><acyear id="5" operation="NULL"><ws id="7" operation="delete"/></acyear></worker></main>)");
    EXPECT_TRUE(card->CheckPlacesOfWork());
    EXPECT_TRUE(fake->log.isEmpty());

    // Hidden by the filter: the database has them.
    Given(R"(<main><worker id="900" operation="update"><acyear id="5" operation="NULL"/></worker></main>)");
    // The database has two places that this card does not show, which is enough for the save.
    fake->firstRows[count] = {u"2"_s};
    EXPECT_TRUE(card->CheckPlacesOfWork());
    EXPECT_EQ(S(fake->log), S(u"first "_s + count));
    EXPECT_TRUE(boxes.errors().isEmpty());

    // None stored either.
    const QString worker = u" select count(*) as n from vteachers where id=900"_s;
    // With no place stored, a second question tells two situations apart: the worker exists and
    // lacks a place, or he is gone, in which case a message about a missing place would mislead.
    fake->firstRows[count] = {u"0"_s};
    fake->firstRows[worker] = {u"1"_s};
    card->SetModified(true);
    fake->log.clear();
    EXPECT_FALSE(card->SaveCard());
    EXPECT_EQ(S(boxes.errors()), S(Tedttch::kNoPlaceOfWork));
    EXPECT_EQ(S(Writes()), "");
    EXPECT_TRUE(card->IsModified());

    // Nor the worker: gone since the card was read, as the save says.
    fake->firstRows[worker] = {u"0"_s};
    boxes.clear();
    EXPECT_FALSE(card->SaveCard());
    EXPECT_EQ(S(boxes.errors()), S(Tedttch::kWorkerGone.arg(u"работник"_s)));
    EXPECT_EQ(S(Writes()), "");

    // A new worker has nothing stored to ask about.
    Given(R"(<main><worker id="" operation="insert"/></main>)", u"-1"_s);
    // His id is empty, so there is nothing to count; the refusal must come without a single
    // request.
    boxes.clear();
    EXPECT_FALSE(card->SaveCard());
    EXPECT_TRUE(fake->log.isEmpty());
    EXPECT_EQ(S(boxes.errors()), S(Tedttch::kNoPlaceOfWork));
}

// A place of work that is to be inserted needs its institution. Not picked shows in three forms:
// the -1 that a fresh place is made with, an emptied text and a missing attribute. Places that
// will not be inserted are let through: those marked for deletion, those under a deleted year and
// those already stored.
TEST_F(CardModel, ANewPlaceOfWorkIsSavedOnlyWithItsInstitution)
{
    const struct {
        const char *what;
        const char *year; // the acyear node with its places of work
        bool saved;
    } cases[] = {
        {"never picked", R"(<acyear id="" acyear="2022-2023" operation="insert"><ws id="" scoollid="-1" operation="insert"/></acyear>)", false},
        {"emptied", R"(<acyear id="5" acyear="2022-2023" operation="NULL"><ws id="" scoollid="" operation="insert"/></acyear>)", false},
        {"without the attribute", R"(<acyear id="5" acyear="2022-2023" operation="NULL"><ws id="" operation="insert"/></acyear>)", false},
        {"picked", R"(<acyear id="5" acyear="2022-2023" operation="NULL"><ws id="" scoollid="9001" operation="insert"/></acyear>)", true},
        {"deleted again", R"(<acyear id="5" acyear="2022-2023" operation="NULL"><ws id="" scoollid="-1" operation="delete"/><ws id="7" operation="NULL"/></acyear>)", true},
        {"in a deleted year", R"(<acyear id="5" acyear="2022-2023" operation="delete"><ws id="" scoollid="-1" operation="insert"/></acyear>)", true},
        {"a stored one is left as stored", R"(<acyear id="5" acyear="2022-2023" operation="NULL"><ws id="7" scoollid="-1" operation="update"/></acyear>)", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Given((std::string(R"(<main><worker id="900" operation="NULL">)") + c.year + "</worker></main>").c_str());
        boxes.clear();
        EXPECT_EQ(card->PrepareSave(), c.saved);
        // The message names the academic year, as the place itself has nothing yet by which the
        // user could recognise it.
        EXPECT_EQ(boxes.errors(), c.saved ? QStringList() : QStringList{Tedttch::kNoInstitution.arg(u"2022-2023"_s)});
    }
    // Refused before anything is written, and before the copy is tidied: it stays as it was.
    Given(R"(<main><worker id="900" operation="update"><tspec id="1" teacherid="900" specialnostid="5" operation="delete"/>
<tspec id="" teacherid="900" specialnostid="5" operation="insert"/><acyear id="5" acyear="2022-2023" operation="update">
<ws id="" scoollid="-1" operation="insert"/></acyear></worker></main>)");
    // The two specialities in this card would be paired by the tidying, leaving record 1 with the
    // mark "update". Their marks are therefore the proof that the check came first.
    card->SetModified(true);
    fake->log.clear();
    EXPECT_FALSE(card->SaveCard());
    EXPECT_EQ(S(Writes()), "");
    EXPECT_TRUE(card->IsModified());
    QStringList marks;
    for (Node n : Worker().children("tspec"))
        marks << A(n, "id") + u':' + A(n, "operation");
    EXPECT_EQ(S(marks), "1:delete|:insert");
}

// What hangs below a new record cannot be stored already, so it has to become new too, whatever
// mark it had.
TEST_F(CardModel, InsertMarksSpreadBelowNewNodesButNotIntoDeletedOnes)
{
    // Traced: year 5 is new and keeps its own id, while place 7 and workload 8 below it lose
    // theirs and become "insert". Place 9 loses its id but stays "delete", and the walk does not
    // go into it, so workload 10 is untouched. Year 6 is a stored one, and nothing below it
    // changes.
    Given(R"(<main><worker id="900" operation="NULL"><acyear id="5" operation="insert"><ws id="7" operation="NULL"><ng id="8" operation="update"/></ws>
<ws id="9" operation="delete"><ng id="10" operation="NULL"/></ws></acyear><acyear id="6" operation="NULL"><ws id="11" operation="NULL"/></acyear></worker></main>)");
    Tedttch::PropagateInsert(Worker());
    QStringList marks;
    std::function<void(Node)> walk = [&](Node n) {
        for (Node c : n.children()) {
            marks << A(c, "id") + u':' + A(c, "operation");
            walk(c);
        }
    };
    walk(Worker());
    EXPECT_EQ(S(marks), "5:insert|:insert|:insert|:delete|10:NULL|6:NULL|11:NULL");
}

// ---- what the save checks against the database -----------------------------------------------------

// A new course with its dates typed, as the save takes one.
Node DatedCourse(Tedttch &card, Node worker)
{
    // A fresh course comes with 01.01.1900 for both dates, and the save refuses a new course whose
    // dates were not given. Tests that are about something else need both set.
    const Node course = card.AddCourse(worker, Node());
    card.SetDtbc(course, u"01.02.2023"_s);
    card.SetDtec(course, u"10.02.2023"_s);
    return course;
}

// A new workload's id of the fake: the walk's inserts take ids from 100 on.
TEST_F(CardLoad, TheSaveLocksWhatItDependsOnWithOneSelectPerTable)
{
    // The edits cover the ways a record can matter to a save: updated (the worker and the
    // workload), deleted (the award), parent of something new (the year and the workload), and new
    // (the textbook link, the place and the course). Records that play none of these parts, such
    // as the attestation, must not turn up among the selects.
    StoreCard();
    ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
    card->SetPhone(Worker(), u"555"_s);
    card->SetHours(At({"acyear", "ws", "ng"}), u"20"_s);
    card->AddBookLink(At({"acyear", "ws", "ng"}), u"902"_s);
    card->MarkDeleted(At({"awards"}));
    const Node place = card->AddPlaceOfWork(At({"acyear"}), Node());
    // A fresh place has no institution yet, and the save would be refused before any select was
    // sent.
    card->SetScoollid(place, u"9001"_s);
    DatedCourse(*card, Worker());
    fake->log.clear();
    ASSERT_TRUE(card->SaveCard()) << S(boxes.errors());
    // First all of the person's rows at once (the save writes him and adds a place of work).
    // Updated and deleted records with the values compared, locked; the year only as the parent
    // of a new place of work, read without a lock; the worker is updated, so compared; the course
    // is new. From the bottom of the card up, the person last, as the database's triggers lock a
    // place of work before its person.
    EXPECT_EQ(S(Transaction()),
              S(u"begin|"
                "rows  select stavrel_lock_worker(900)|"
                "rows  select id, workspaceid, predmetid, namegroup, addinf, booksinf, hours from nagruzka"
                " where id in (8) for update|"
                "rows  select id, idteacher, acyear, exped, retstazh, retage from tacyear where id in (5)|"
                "rows  select id, teacherid, awardid, yearaw from teacherawards where id in (12) for update|"
                "rows  select id, name, surname, fname, sex, educationid, dtb, phone, adress, primechanie from teachers"
                " where id in (900) for update|"
                "commit"_s));
    // The writes go from the worker down, opposite to the order of the locks. The course comes
    // after the award because its node was appended last and the walk follows the document.
    EXPECT_EQ(S(Writes()), "setid worker 900|update worker 900|update ng 8 ^7|save cnfngbk ^8|identify ws|insert ws ^5|"
                           "delete awards 12|save curses ^900");
}

// Before writing, the save compares the stored rows with the values that were loaded, not with
// those now in the card. Rows it will update or delete must still be as they were read; a change
// in a row it does not write is left to the other user.
TEST_F(CardLoad, ARecordChangedOrDeletedMeanwhileIsNamedAndNothingIsWritten)
{
    StoreCard();
    ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
    card->SetPhone(Worker(), u"555"_s);
    card->SetHours(At({"acyear", "ws", "ng"}), u"20"_s);
    card->MarkDeleted(At({"awards"}));
    DatedCourse(*card, Worker());
    // Meanwhile another user: the workload's hours changed, the award deleted, and a course
    // this save does not touch changed as well.
    const QHash<QString, QStringList> stored = fake->rows;
    // Loaded as 18, typed here as 20 and stored by the other user as 17: writing 20 now would wipe
    // out his change unseen.
    fake->rows[u"ng 8"_s][Tvnagruzka_::Hours] = u"17"_s;
    fake->rows.remove(u"awards 12"_s);
    fake->rows[u"curses 11"_s][Tvtcurses_::Nmproblem] = U("Тема 2");
    fake->log.clear();
    EXPECT_FALSE(card->SaveCard());
    // Both conflicts are reported in one message, each with its kind and its year. The worker is
    // edited too but was not touched by anyone else, so he is not named.
    EXPECT_EQ(S(boxes.errors()),
              S(Tedttch::kChangedMeanwhile.arg(U("— нагрузка, учебный год 2022-2023: запись изменена\n"
                                                 "— поощрение 2019 года: запись удалена или недоступна вам"))));
    EXPECT_EQ(S(Writes()), "");
    EXPECT_EQ(S(Transaction().last()), "rollback");
    // The working copy is as the user left it.
    EXPECT_TRUE(card->IsModified());
    EXPECT_EQ(A(Worker(), "phone") + u' ' + A(At({"acyear", "ws", "ng"}), "hours") + u' ' + A(At({"awards"}), "operation"),
              u"555 20 delete"_s);
    // The last node is the new course, still waiting to be inserted after the refusal.
    EXPECT_EQ(A(Worker().last_child(), "operation"), u"insert"_s);

    // Only the course changed meanwhile: nothing this save depends on, so it goes through.
    boxes.clear();
    // Puts the rows back as they were before the other user's changes, leaving his edit of the
    // course as the one difference.
    fake->rows = stored;
    fake->rows[u"curses 11"_s][Tvtcurses_::Nmproblem] = U("Тема 2");
    EXPECT_TRUE(card->SaveCard()) << S(boxes.errors());
    // The worker himself changed meanwhile: his update is refused as well.
    ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
    card->SetPhone(Worker(), u"556"_s);
    fake->rows[u"worker 900"_s][Tvteachers::Phone] = u"777"_s;
    boxes.clear();
    EXPECT_FALSE(card->SaveCard());
    EXPECT_EQ(S(boxes.errors()), S(Tedttch::kChangedMeanwhile.arg(U("— работник Петрова Анна Ивановна: запись изменена"))));
}

// The moment at which the connection is lost decides what the user may be told. Before the commit
// was sent nothing can be stored; once it was sent the outcome is unknown. In both cases the card
// stays modified and open under its own id.
TEST_F(CardLoad, AConnectionLostInTheSaveSaysWhetherAnythingMayBeStored)
{
    const QString detail = FakeCardRecords::kLostDetail;
    const struct {
        const char *lostAt;
        QString box;
    } cases[] = {
        // Before the commit went, the server dropped what the save wrote.
        {"begin", Tedttch::kSaveCaption + u'\n' + TdmbADO::WithDetail(Tedttch::kConnectionLost, detail)},
        // With the commit, only the server knows.
        {"commit", Tedttch::kSaveCaption + u'\n' + TdmbADO::WithDetail(Tedttch::kCommitUnknown, detail)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lostAt);
        StoreCard();
        ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
        card->SetPhone(Worker(), u"555"_s);
        // Makes the scripted failure count as a lost connection and not as an error of the
        // statement, which is what selects these messages.
        fake->lostOnFailure = true;
        fake->Script(QString::fromLatin1(c.lostAt), 1);
        boxes.clear();
        EXPECT_FALSE(card->SaveCard());
        EXPECT_EQ(S(boxes.errors()), S(c.box));
        EXPECT_EQ(S(Transaction().last()), "rollback");
        EXPECT_TRUE(card->IsModified());
        EXPECT_EQ(S(A(Worker(), "phone")), "555");
        // The copy is still the loaded worker's.
        EXPECT_EQ(card->GetWorkerId(), u"900"_s);
    }
}

// After a commit of unknown outcome the stored row may differ from the loaded one because of this
// very save. The next save still refuses, since it cannot tell, but with a wording that says so;
// blaming another user would be wrong.
TEST_F(CardLoad, AfterACommitOfUnknownOutcomeItsOwnRowsAreNotTakenForAnotherUsers)
{
    StoreCard();
    ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
    card->SetPhone(Worker(), u"555"_s);
    fake->lostOnFailure = true;
    fake->Script(u"commit"_s, 1);
    EXPECT_FALSE(card->SaveCard());
    // The server had stored it after all.
    fake->rows[u"worker 900"_s][Tvteachers::Phone] = u"555"_s;
    // One more edit after the lost commit. The phone was loaded as 123 and is now stored as 555,
    // so the comparison before the next save finds the worker changed.
    card->SetAdress(Worker(), U("ул. Мира"));
    const QString changed = U("— работник Петрова Анна Ивановна: запись изменена");
    // Two attempts, because a refused save must not forget that an earlier outcome is unknown: the
    // second refusal has to read like the first.
    for (int attempt = 0; attempt < 2; ++attempt) {
        boxes.clear();
        EXPECT_FALSE(card->SaveCard());
        EXPECT_EQ(S(boxes.errors()), S(Tedttch::kChangedByUnknownSave.arg(changed)));
        EXPECT_TRUE(card->IsModified());
    }

    // Read again, the card is what was stored, and its save goes through.
    ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
    // Reading the card again ends the uncertainty: 555 is now the loaded value, and the next
    // comparison starts from it.
    EXPECT_EQ(S(A(Worker(), "phone")), "555");
    card->SetAdress(Worker(), U("ул. Мира"));
    boxes.clear();
    EXPECT_TRUE(card->SaveCard()) << S(boxes.errors());
    EXPECT_EQ(S(fake->Edited(TCardKind::Worker, Tvteachers::Adress)), S(U("ул. Мира")));
    // Brings the stored row to the address just saved, so that the phone set next is the single
    // difference from what this card last stored. The refusal must then use the ordinary wording
    // again.
    fake->rows[u"worker 900"_s][Tvteachers::Adress] = U("ул. Мира");
    // Another user's change is his again.
    fake->rows[u"worker 900"_s][Tvteachers::Phone] = u"777"_s;
    card->SetAdress(Worker(), U("ул. Мира, 2"));
    boxes.clear();
    EXPECT_FALSE(card->SaveCard());
    EXPECT_EQ(S(boxes.errors()), S(Tedttch::kChangedMeanwhile.arg(changed)));
}

// ---- the rules of the values saved -----------------------------------------------------------------

struct RuleCase {
    const char *what;
    // Changes the stored card before it is loaded (old data); may be null.
    std::function<void(FakeCardRecords &)> stored;
    // The user's edit of the loaded card.
    std::function<void(Tedttch &, Node worker)> edit;
    // The refusal, without the common ending; empty: the card is saved.
    QString refusal;
};

Node First(Node worker, std::initializer_list<const char *> path)
{
    // Takes the first child at each step, like the fixture's path helper, but needs no fixture, so
    // the functions in the table can use it. An element not found gives an empty node.
    Node n = worker;
    for (const char *name : path)
        n = n.child(name);
    return n;
}

// The latest award year accepted, taken from the real date because the rules are compared with
// today. Both the accepted case and the refusals that name the limit use it.
const QString kNextYear = QString::number(QDate::currentDate().year() + 1);

const RuleCase kRuleCases[] = {
    {"an unchanged card with old data that breaks every rule",
     [](FakeCardRecords &f) {
         // Each of these five values would be refused if typed now: years too far apart, negative
         // hours, a course ending before it begins, a five-digit award year and a birth in the
         // future. The edit changes only the phone. The worker's record is written all the same,
         // so the rules go by value and not by record.
         f.rows[u"acyear 5"_s][Tvtacyear::Acyear] = u"2022-2028"_s;
         f.rows[u"ng 8"_s][Tvnagruzka_::Hours] = u"-3"_s;
         f.rows[u"curses 11"_s][Tvtcurses_::Dtec] = u"01.01.2020"_s;
         f.rows[u"awards 12"_s][Tvtawards_::Yearaw] = u"12345"_s;
         f.rows[u"worker 900"_s][Tvteachers::Dtb] = u"01.01.3000"_s;
     },
     [](Tedttch &c, Node w) { c.SetPhone(w, u"555"_s); }, QString()},
    {"years not consecutive", nullptr, [](Tedttch &c, Node w) { c.SetAcyear(First(w, {"acyear"}), u"2024-2023"_s); },
     TCardRules::kYearsNotConsecutive.arg(u"2024-2023"_s)},
    {"years too far apart", nullptr, [](Tedttch &c, Node w) { c.SetAcyear(First(w, {"acyear"}), u"2020-2026"_s); },
     TCardRules::kYearsNotConsecutive.arg(u"2020-2026"_s)},
    {"consecutive years", nullptr, [](Tedttch &c, Node w) { c.SetAcyear(First(w, {"acyear"}), u"2023-2024"_s); },
     QString()},
    {"a course that ends before it begins", nullptr,
     [](Tedttch &c, Node w) { c.SetDtec(First(w, {"curses"}), u"10.01.2021"_s); },
     TCardRules::kCourseEndsEarly.arg(U("Тема"), u"10.01.2021"_s, u"11.01.2021"_s)},
    {"a course of one day", nullptr, [](Tedttch &c, Node w) { c.SetDtec(First(w, {"curses"}), u"11.01.2021"_s); },
     QString()},
    {"born after today", nullptr,
     [](Tedttch &c, Node w) { c.SetDtb(w, QDate::currentDate().addDays(1).toString(u"dd.MM.yyyy"_s)); },
     TCardRules::kBornInFuture.arg(QDate::currentDate().addDays(1).toString(u"dd.MM.yyyy"_s))},
    {"born in the year 3000", nullptr, [](Tedttch &c, Node w) { c.SetDtb(w, u"01.01.3000"_s); },
     TCardRules::kBornInFuture.arg(u"01.01.3000"_s)},
    {"born before 1900", nullptr, [](Tedttch &c, Node w) { c.SetDtb(w, u"31.12.1899"_s); },
     TCardRules::kBornTooEarly.arg(u"31.12.1899"_s)},
    {"thirteen at the start of his academic year", nullptr, [](Tedttch &c, Node w) { c.SetDtb(w, u"02.09.2008"_s); },
     TCardRules::kTooYoung.arg(u"02.09.2008"_s, u"2022-2023"_s)},
    {"fourteen on the day it starts", nullptr, [](Tedttch &c, Node w) { c.SetDtb(w, u"01.09.2008"_s); }, QString()},
    {"an academic year typed that he would be too young for",
     [](FakeCardRecords &f) { f.rows[u"worker 900"_s][Tvteachers::Dtb] = u"02.03.2008"_s; },
     [](Tedttch &c, Node w) { c.SetAcyear(First(w, {"acyear"}), u"2021-2022"_s); },
     TCardRules::kTooYoung.arg(u"02.03.2008"_s, u"2021-2022"_s)},
    {"an award year before 1900", nullptr, [](Tedttch &c, Node w) { c.SetYearaw(First(w, {"awards"}), u"1899"_s); },
     TCardRules::kAwardYear.arg(u"1899"_s, kNextYear)},
    {"an award year of five digits", nullptr,
     [](Tedttch &c, Node w) { c.SetYearaw(First(w, {"awards"}), u"12345"_s); },
     TCardRules::kAwardYear.arg(u"12345"_s, kNextYear)},
    {"an award of next year", nullptr, [](Tedttch &c, Node w) { c.SetYearaw(First(w, {"awards"}), kNextYear); },
     QString()},
    // A fresh award, course or attestation is not stored with the year or date it was made with.
    {"a fresh award not given its year", nullptr, [](Tedttch &c, Node w) { c.AddAward(w, Node()); },
     TCardRules::kNewAwardYear},
    {"a fresh award given its year", nullptr, [](Tedttch &c, Node w) { c.SetYearaw(c.AddAward(w, Node()), u"2020"_s); },
     QString()},
    {"a fresh course given its start only", nullptr,
     [](Tedttch &c, Node w) {
         // The end stays at the 01.01.1900 it was made with, so the refusal is about the end alone
         // and names the course by its topic.
         const Node course = c.AddCourse(w, Node());
         c.SetNmproblem(course, u"Тема"_s);
         c.SetDtbc(course, u"01.02.2023"_s);
     },
     TCardRules::kNewCourseEnd.arg(u" «Тема»"_s)},
    {"a fresh attestation", nullptr, [](Tedttch &c, Node w) { c.AddAttestation(w, Node()); },
     TCardRules::kNewAttestationDate},
    {"a fresh attestation given the empty date", nullptr,
     [](Tedttch &c, Node w) { c.SetDtatt(c.AddAttestation(w, Node()), u"01.01.1900"_s); }, QString()},
    {"a copy of an award of old data",
     [](FakeCardRecords &f) { f.rows[u"awards 12"_s][Tvtawards_::Yearaw] = u"12345"_s; },
     [](Tedttch &c, Node w) { c.AddAward(w, First(w, {"awards"})); }, QString()},
    {"negative hours", nullptr,
     [](Tedttch &c, Node w) { c.SetHours(First(w, {"acyear", "ws", "ng"}), u"-5"_s); },
     TCardRules::kNegative.arg(u"-5"_s, TCardRules::kHoursCaption, u"2022-2023"_s)},
    {"negative years of teaching", nullptr, [](Tedttch &c, Node w) { c.SetExped(First(w, {"acyear"}), u"-1"_s); },
     TCardRules::kNegative.arg(u"-1"_s, TCardRules::kServiceCaption, u"2022-2023"_s)},
    {"negative years at the institution", nullptr,
     [](Tedttch &c, Node w) { c.SetExedinst(First(w, {"acyear", "ws"}), u"-0,5"_s); },
     TCardRules::kNegative.arg(u"-0,5"_s, TCardRules::kInstitutionServiceCaption, u"2022-2023"_s)},
    {"negative years in the position", nullptr,
     [](Tedttch &c, Node w) { c.SetExdolzhn(First(w, {"acyear", "ws"}), u"-2"_s); },
     TCardRules::kNegative.arg(u"-2"_s, TCardRules::kPositionServiceCaption, u"2022-2023"_s)},
    {"a negative rate typed", nullptr, [](Tedttch &c, Node w) { c.SetStavka(First(w, {"acyear", "ws"}), u"-2"_s); },
     TCardRules::kNegative.arg(u"-2"_s, TCardRules::kRateCaption, u"2022-2023"_s)},
    {"no rate given", nullptr, [](Tedttch &c, Node w) { c.SetStavka(First(w, {"acyear", "ws"}), u"-1"_s); },
     QString()},
    {"a fresh place of work keeps its rate", nullptr,
     [](Tedttch &c, Node w) { c.SetScoollid(c.AddPlaceOfWork(First(w, {"acyear"}), Node()), u"9001"_s); }, QString()},
    {"a year that will not be stored is not checked", nullptr,
     [](Tedttch &c, Node w) {
         // The order of years is wrong, but the year is then marked for deletion. Nothing of it
         // will be stored, so it must not block the save.
         c.SetAcyear(First(w, {"acyear"}), u"2024-2023"_s);
         c.MarkDeleted(First(w, {"acyear"}));
     },
     QString()},
};

// Old data may break the rules, and a user who changes one field should not have to repair the
// rest. So a value is checked when it was entered or changed. This also separates equal values by
// origin: 01.01.1900 is refused in a fresh attestation left as made, and accepted once it was set
// on purpose. A rate of -1 passes as not given, while -2 is refused.
TEST_F(CardLoad, OnlyValuesEnteredOrChangedAreHeldToTheRules)
{
    for (const RuleCase &c : kRuleCases) {
        SCOPED_TRACE(c.what);
        // A new card and a new fake for each row; rows changed for old data and records inserted
        // by one case would otherwise reach the next.
        SetUp();
        boxes.clear();
        StoreCard();
        if (c.stored)
            c.stored(*fake);
        ASSERT_TRUE(card->LoadCard(u"900"_s, nullptr));
        c.edit(*card, Worker());
        pugi::xml_document typed;
        // A deep copy into a document of its own, taken after the edit and before the save, so
        // that nothing the save does to the card can reach it.
        typed.append_copy(card->MainNode());
        fake->log.clear();
        EXPECT_EQ(card->SaveCard(), c.refusal.isEmpty());
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
            continue;
        }
        // One message, made of the case's refusal and the ending common to all refusals.
        EXPECT_EQ(S(boxes.errors()), S(c.refusal + TCardRules::kNotSaved));
        // Refused before anything was asked of the database; the copy kept as typed.
        EXPECT_TRUE(Transaction().isEmpty()) << S(fake->log);
        EXPECT_TRUE(card->IsModified());
        std::ostringstream now, before;
        // Comparing the printed text covers the whole tree, marks and order included, so a save
        // that tidied or marked something before refusing would show here.
        card->MainNode().print(now);
        typed.print(before);
        EXPECT_EQ(now.str(), before.str());
    }
}

} // namespace
