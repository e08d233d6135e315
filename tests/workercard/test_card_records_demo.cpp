// A worker of the demo region whose courses, attestations and awards are edited through the
// card's pages (a course added with its place picked, one deleted; an attestation copied and
// changed; an award added with its kind picked), saved, and read again: every edit is there.

#include "CardPagesFixture.h"

#include <QComboBox>
#include "DateEdits.h"
#include <QFile>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace cardpages;

namespace {

// The scripts run once for the suite, in SetUpTestSuite, so what a test saves is not undone by
// this class before a next one.
class DemoCard : public CardPagesTest {
protected:
    static void SetUpTestSuite()
    {
        DatabaseTest::SetUpTestSuite();
        QString sql;
        for (const char *file : {"/db/demo.sql", "/db/workers.sql"}) {
            // With the variable unset the path is just "/db/demo.sql", so the open fails and the
            // assertion names the file.
            QFile f(qEnvironmentVariable("STAVREL_SOURCE_DIR") + QString::fromUtf8(file));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file;
            sql += QString::fromUtf8(f.readAll());
        }
        // Scripts and call go as one string because a pg_temp function lives only in the session
        // that created it. The leading semicolon ends the last script's final statement; after one
        // already ended it is an empty statement.
        testdb::exec(dbName, sql + u"; select pg_temp.stavrel_make_workers(40, 0);"_s);
    }

    // The entry that carries the node.
    static QTreeWidgetItem *EntryOf(TRecordPage *page, pugi::xml_node node)
    {
        // Node handles compare by identity, not by content, so a copied record is told from its
        // source even while their attributes are equal. A node without an entry gives null.
        for (QTreeWidgetItemIterator it(page->tree); *it; ++it)
            if (page->EntryNode(*it) == node)
                return *it;
        return nullptr;
    }
};

TEST_F(DemoCard, EditsOfTheThreePagesAreSavedAndReadBack)
{
    // The three exists clauses pick a worker with at least one record of each kind, so the first
    // entries taken below have something to stand on.
    const QString worker = scalar(
        u"select min(t.id) from teachers t where exists (select 1 from teachercurses c where c.teacherid=t.id)"
        " and exists (select 1 from teacherattestations a where a.teacherid=t.id)"
        " and exists (select 1 from teacherawards w where w.teacherid=t.id)"_s);
    ASSERT_FALSE(worker.isEmpty());
    // A fatal failure inside a helper only returns from the helper; the macro ends the test before
    // the window is used.
    ASSERT_NO_FATAL_FAILURE(OpenWindow(u"select id from vteachers where id="_s + worker));
    ASSERT_EQ(S(window->CurrentWorkerId()), S(worker));
    Tedttch *model = window->Model();
    const auto rows = [&](const QString &sql) { return column(sql.arg(worker)); };
    const QStringList coursesBefore = rows(u"select id from teachercurses where teacherid=%1 order by id"_s);
    const QStringList attestationsBefore = rows(u"select id from teacherattestations where teacherid=%1"_s);
    const QStringList awardsBefore = rows(u"select id from teacherawards where teacherid=%1"_s);

    // Courses: one deleted, one added under the first year with its place picked.
    TCoursePage *courses = window->pgcrs;
    ASSERT_TRUE(courses->tree->topLevelItemCount() > 0);
    QTreeWidgetItem *doomed = courses->tree->topLevelItem(0)->child(0);
    // The id is read before the deletion, while the entry still leads to its node; the checks at
    // the end look for it.
    const QString deletedCourse = Attr(courses->EntryNode(doomed), "id");
    courses->tree->setCurrentItem(doomed);
    Menu(courses, courses->ADel);
    // Under the first year, or under an entry of its own when none is left.
    if (courses->tree->topLevelItemCount() > 0)
        courses->tree->setCurrentItem(courses->tree->topLevelItem(0));
    Menu(courses, courses->AAdd);
    // The start date also serves as the key of the new course in the database check, which expects
    // exactly one row with it.
    TypedDate(courses->edtdtbc, QDate(2023, 10, 2));
    TypedDate(courses->edtdtec, QDate(2023, 10, 13));
    ASSERT_TRUE(Pick(courses->ASelidSc, u"5"_s));
    Typed(courses->edtnmprbm, u"Цифровая образовательная среда"_s);

    // Attestations: the first one copied, the copy given another date and category.
    TAttestationPage *attestations = window->pgatt;
    QTreeWidgetItem *source = attestations->tree->topLevelItem(0)->child(0);
    attestations->tree->setCurrentItem(source);
    Menu(attestations, attestations->AAddCopy);
    // The copy is taken to be the last attestation in the model.
    const pugi::xml_node copy = Records(model, "attestations").last();
    attestations->tree->setCurrentItem(EntryOf(attestations, copy));
    // Guards the source: the edits below go to the page's current record, which has to be the
    // copy.
    ASSERT_EQ(attestations->RecordNode(), copy);
    TypedDate(attestations->edtdtatt, QDate(2024, 3, 15));
    attestations->cmbxattqc->setCurrentIndex(attestations->cmbxattqc->findText(u"высшая"_s));
    // Setting the index from code does not emit activated, which Qt sends only for a user's
    // choice, so it is emitted by hand.
    emit attestations->cmbxattqc->activated(attestations->cmbxattqc->currentIndex());

    // Awards: a new one, its year typed and stepped, its kind picked.
    TAwardPage *awards = window->pgaw;
    awards->tree->setCurrentItem(awards->tree->topLevelItem(0));
    Menu(awards, awards->AAdd);
    Typed(awards->edtyaw_, u"2023"_s);
    // One step up turns the typed 2023 into 2024, the year looked for in the database and in the
    // tree.
    awards->UpDown2Up->click();
    ASSERT_TRUE(Pick(awards->ASelidAw, u"4"_s));
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors().join(u'|'));

    ASSERT_TRUE(window->AUpdateExecute()) << S(boxes.errors().join(u'|'));
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors().join(u'|'));

    // In the database.
    EXPECT_EQ(rows(u"select count(*) from teachercurses where teacherid=%1 and id="_s + deletedCourse), QStringList{u"0"_s});
    EXPECT_EQ(rows(u"select concat_ws('|', spacecurseid, nmproblem, dtec) from teachercurses"
                   " where teacherid=%1 and dtbc='2023-10-02'"_s),
              QStringList{u"5|Цифровая образовательная среда|2023-10-13"_s});
    // One course deleted and one added leave the count as it was.
    EXPECT_EQ(rows(u"select count(*) from teachercurses where teacherid=%1"_s),
              QStringList{QString::number(coursesBefore.size())});
    EXPECT_EQ(rows(u"select q.qualcategory from teacherattestations a join qualcategories q on q.id=a.categid"
                   " where a.teacherid=%1 and a.dtatt='2024-03-15'"_s),
              QStringList{u"высшая"_s});
    // One more than before: the copy is a record of its own and the source stays.
    EXPECT_EQ(rows(u"select count(*) from teacherattestations where teacherid=%1"_s),
              QStringList{QString::number(attestationsBefore.size() + 1)});
    EXPECT_EQ(rows(u"select awardid from teacherawards where teacherid=%1 and yearaw=2024"_s), QStringList{u"4"_s});
    EXPECT_EQ(rows(u"select count(*) from teacherawards where teacherid=%1"_s),
              QStringList{QString::number(awardsBefore.size() + 1)});

    // Read again: the pages list every edit.
    ASSERT_TRUE(window->LoadWorker(worker));
    const QString place = scalar(u"select spacecurse from spacecurses where id=5"_s);
    const QString award = scalar(u"select award from awards where id=4"_s);
    // The list is searched for a whole line, so the two spaces of a child entry's indent and the
    // date format have to match exactly.
    EXPECT_TRUE(TreeLines(courses->tree).contains(u"  02.10.2023-13.10.2023, "_s + place)) << S(TreeLines(courses->tree).join(u'/'));
    EXPECT_TRUE(TreeLines(attestations->tree).contains(u"  15.03.2024, высшая"_s)) << S(TreeLines(attestations->tree).join(u'/'));
    const QStringList awardLines = TreeLines(awards->tree);
    const int year = awardLines.indexOf(u"2024 год"_s);
    ASSERT_GE(year, 0) << S(awardLines.join(u'/'));
    // Only lines after the year's heading are searched, so the same award listed above it does not
    // count.
    EXPECT_TRUE(awardLines.mid(year + 1).contains(u"  "_s + award)) << S(awardLines.join(u'/'));
    for (const pugi::xml_node n : Records(model, "curses"))
        EXPECT_NE(S(Attr(n, "id")), S(deletedCourse));
    // Filling the pages from the database must not itself count as an edit.
    EXPECT_FALSE(model->IsModified());
}

} // namespace
