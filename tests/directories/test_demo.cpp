// The demo region on top of the schema: it loads, its textbooks follow the programs' own
// rules (class lists, authors text and links), and the directories read it.

#include "DirectoryFixture.h"
#include "Ucbooks.h"
#include "Ucpredmets.h"
#include "Ucregions.h"
#include "Utvsql.h"

#include <QFile>

namespace {

// Loads the demo script once over the fixture's database and checks that its rows obey the rules
// the table classes apply to new ones. Most row counts are lower bounds, so the script can grow,
// while a few rows, such as subject 1, are expected by id and text. Tests that insert rows share
// the database with the others, so the list checks compare against counts taken at that moment.
class Demo : public DirectoryTest {
protected:
    static void SetUpTestSuite()
    {
        DirectoryTest::SetUpTestSuite();
        QFile demo(qEnvironmentVariable("STAVREL_SOURCE_DIR") + QStringLiteral("/db/demo.sql"));
        // The path depends on the STAVREL_SOURCE_DIR environment variable. Without it the path
        // begins at "/db" and opening normally fails here, before any SQL is run.
        ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
        testdb::exec(dbName, QString::fromUtf8(demo.readAll()));
    }
};

TEST_F(Demo, LoadsABelievableRegion)
{
    EXPECT_GE(count(U("regions where idregionrf=13")), 5);
    // At least one district outside region 13 is needed, or the check of the home region's list
    // could pass without any filtering.
    EXPECT_GE(count(U("regions where idregionrf<>13")), 1);
    EXPECT_GE(count(U("predmets")), 20);
    EXPECT_GE(count(U("books")), 24);
    EXPECT_GE(count(U("books where blocked")), 1);
    EXPECT_GE(count(U("authors")), 20);
    EXPECT_EQ(scalar(U("select spacecurse from spacecurses where id=1")), U("не указано"));
    for (const char *table : {"educations", "awards", "dolzhnosts", "qualcategories", "specialities"}) {
        SCOPED_TRACE(table);
        EXPECT_GE(count(U(table)), 4);
    }
}

TEST_F(Demo, TextbooksFollowTheClassRuleAndTheirAuthorLinks)
{
    DataSet q;
    // The linked names are joined in the order of the link ids, so the demo must number each
    // textbook's links in the order its authors text names them.
    ASSERT_TRUE(db->OpenQuery(&q,
                              U("select b.id, b.clss, b.inclss, b.authorsbk,"
                                " (select string_agg(a.author, ', ' order by l.id) from confbooksauthors l"
                                "  join authors a on a.id = l.authorid where l.bookid = b.id) as linked"
                                " from books b order by b.id"),
                              U("demo")));
    for (q.first(); !q.eof(); q.next()) {
        SCOPED_TRACE(q.fieldText(U("id")).toStdString());
        QString refusal;
        // The stored list must equal what the program itself derives from the class text, for
        // example "7-9" with "7, 8, 9". The refusal text must stay empty, which keeps the demo
        // within the class limits.
        EXPECT_EQ(q.fieldText(U("inclss")), Tbooks::ClassList(q.fieldText(U("clss")), &refusal));
        EXPECT_EQ(refusal, QString());
        EXPECT_EQ(q.fieldText(U("authorsbk")), q.fieldText(U("linked")));
    }
}

TEST_F(Demo, NewRowsTakeIdsAfterTheDemoRows)
{
    Tpredmets t(db.get());
    t.SetEdited(Tpredmets::Predmet, U("Краеведение"));
    const TRCmd r = t.InsertRecord(true);
    ASSERT_EQ(r.code, 0) << boxes.errors().join(u'|').toStdString();
    // The new id has to be the highest. A sequence left behind the script's explicit ids would
    // give a lower number or collide with an existing row.
    EXPECT_EQ(r.value.toInt(), scalar(U("select max(id) from predmets")).toInt());
    // The one-field editor inserts without an id: the column default.
    testdb::exec(dbName, QStringLiteral("insert into regions (region, idregionrf) values ('Новый', 13)"));
    EXPECT_EQ(count(U("regions where region='Новый'")), 1);
}

TEST_F(Demo, TheSubjectsListOpensOnTheDemo)
{
    Tpredmets t(db.get());
    t.PrepareView(0);
    TVSQL *v = t.GetView();
    v->BuildSelectList();
    const QStringList subjects = column(v->GetSelectList() + v->GetFromClause() + U(" order by id"));
    ASSERT_GE(subjects.size(), 20);
    EXPECT_EQ(subjects[0], U("1"));
    ASSERT_EQ(t.ReadRecord(U("1"), true).code, 0);
    EXPECT_EQ(t.GetPredmet(2), U("Русский язык"));
    // Subjects with textbooks in use: each once per such textbook.
    t.PrepareView(1);
    v->BuildSelectList();
    // The list has one row per usable textbook, not per subject, so its size is compared with the
    // textbooks that are not blocked.
    EXPECT_EQ(column(v->GetSelectList() + v->GetFromClause()).size(), count(U("books where not blocked")));

    // The home region's districts for an ordinary login.
    Tregions regions(db.get());
    regions.PrepareView(0);
    regions.GetView()->BuildSelectList();
    // Both sides read the same table at the same moment, so a district added to region 13 by
    // another test does not upset the comparison.
    EXPECT_EQ(column(regions.GetView()->GetSelectList() + regions.GetView()->GetFromClause()).size(),
              count(U("regions where idregionrf=13")));
}

} // namespace
