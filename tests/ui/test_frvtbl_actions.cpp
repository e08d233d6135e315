// The list frame's record actions against the local cluster: deleting the current row, the
// selected rows and all rows shown, picking in the single and multiple modes, the pick list
// and the copied text.

#include "DialogsRecorder.h"
#include "IniFile.h"
#include "NamesTable.h"
#include "ProgramDatabase.h"
#include "TestDatabase.h"
#include "TestText.h"
#include "Uenvstavrel.h"
#include "Utvsql.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QSqlQuery>
#include <QListWidget>
#include <QToolButton>
#include <memory>

namespace {

// Drives a list frame bound to a five-row table in a real database and compares what the frame has
// loaded, what the table stores and which ids the pick cache holds. SetUp refills the table, Bind
// builds and loads a frame, and the tests then trigger its actions, queuing answers for the
// question boxes beforehand. Several tests change the table behind the frame's back after Bind, so
// a difference between Shown and Stored tells whether an action reloaded. Frame, table and cache
// are fixture state, so a loop over cases has to reset what the previous pass left.
class ActionsTest : public NamesTableTest {
protected:
    void SetUp() override
    {
        // References are emptied first, because a name that test_refs still points to cannot be
        // deleted. In an unfiltered list the id is the row index plus one, which is how the tests
        // turn row numbers into ids. Two names contain 'Альфа', so one search text can match two
        // rows.
        testdb::exec(dbName, QStringLiteral("delete from test_refs; delete from test_names;"
                                            "insert into test_names values (1, 'Альфа'), (2, 'Бета'), (3, 'Гамма'),"
                                            " (4, 'Дельта'), (5, 'Альфа-2');"));
        NamesTableTest::SetUp();
    }

    // Ends with a reload, so a test starts from the rows stored at that moment; later inserts stay
    // out of Shown() until the next reload. The returned reference is good until the next Bind or
    // frame.reset(), as the fixture owns the frame.
    Tfrvtbl &Bind(int mode, QWidget *owner = nullptr)
    {
        frame = std::make_unique<Tfrvtbl>(owner, db.get());
        frame->BindTable(table.get(), table->GetView(), mode);
        frame->AReload->trigger();
        return *frame;
    }
    // Reads the rows the frame has already loaded, without asking the database, so it can lag
    // behind Stored().
    QStringList Shown() const
    {
        QStringList ids;
        for (int r = 0; r < frame->qtbl->rowCount(); ++r)
            ids << frame->qtbl->text(r, frame->qtbl->fieldIndex(QStringLiteral("id")));
        return ids;
    }
    // Asks the database past the frame. A failed query counts as a test failure and yields an
    // empty list.
    QStringList Stored() const
    {
        QStringList ids;
        QSqlQuery q(testdb::DatabaseTest::db());
        EXPECT_TRUE(q.exec(QStringLiteral("select id from test_names order by id")));
        while (q.next())
            ids << q.value(0).toString();
        return ids;
    }
    QString Current() const { return frame->qtbl->fieldText(QStringLiteral("id")); }
    QStringList CacheKeys() const { return cacheKeys(*table); }
    // Makes the row with this id undeletable: a test_refs row now points to it, and the database
    // refuses the delete.
    static void Refer(int id)
    {
        testdb::exec(dbName, QStringLiteral("insert into test_refs (name_id) values (%1);").arg(id));
    }
};

// ---- delete --------------------------------------------------------------------------------

TEST_F(ActionsTest, DeleteCurrentRow)
{
    struct Case {
        int row;
        bool yes;
        const char *stored;
        const char *current;
    };
    const Case cases[] = {
        {1, true, "1,3,4,5", "1"},   // the second row goes; the first becomes current
        {0, true, "2,3,4,5", "2"},   // the first row goes; the new first row is current
        {2, false, "1,2,3,4,5", "3"}, // No still reloads, on the same row
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        // The fixture is set up once per test, not per case, so the pair is called by hand to
        // bring back the five rows. The framework's own SetUp ran before the loop and its TearDown
        // comes after it, so the calls stay balanced.
        TearDown();
        SetUp();
        Tfrvtbl &f = Bind(1);
        f.qtbl->setCurrentRow(c.row);
        // Row 9 arrives after Bind, so finding it in Shown() proves a reload. It also puts the
        // ',9' at the end of the expected stored ids.
        testdb::exec(dbName, QStringLiteral("insert into test_names values (9, 'Новая');"));
        boxes.clear();
        boxes.answer({c.yes});
        f.ADelete->trigger();
        EXPECT_EQ(boxes.questions(), QStringList{Tfrvtbl::kAskDeleteOne});
        EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors().join('|'));
        EXPECT_EQ(S(Stored().join(',')), S(QString::fromLatin1(c.stored) + QStringLiteral(",9")));
        EXPECT_TRUE(Shown().contains(QStringLiteral("9"))) << "reloaded";
        EXPECT_EQ(S(Current()), c.current);
    }
}

TEST_F(ActionsTest, DeleteOfAReferencedRowIsReportedAndKeepsIt)
{
    Refer(2);
    Tfrvtbl &f = Bind(1);
    f.qtbl->setCurrentRow(1);
    boxes.answer({true});
    f.ADeleteExecute();
    // One box, saying in Russian that other records hold the row; the frame's text about
    // references does not follow it.
    EXPECT_EQ(boxes.errors(),
              QStringList{TdmbADO::kRowReferenced.arg(QStringLiteral("На запись ссылаются другие записи базы данных."))});
    EXPECT_EQ(S(Stored().join(',')), "1,2,3,4,5");
}

// A row another user deleted meanwhile: the table says why nothing was deleted, once; the
// frame's text about references does not follow.
TEST_F(ActionsTest, DeleteOfARowGoneMeanwhileIsReportedOnce)
{
    Tfrvtbl &f = Bind(1);
    f.qtbl->setCurrentRow(2);
    testdb::exec(dbName, QStringLiteral("delete from test_names where id = 3;"));
    boxes.answer({true});
    f.ADeleteExecute();
    EXPECT_EQ(boxes.errors(), QStringList{Tdbtable::kNotDeleted});
    EXPECT_EQ(S(Stored().join(',')), "1,2,4,5");
    // The frame has lost id 3 too, so it reloads even when the delete itself removed nothing.
    EXPECT_EQ(S(Shown().join(',')), "1,2,4,5");
}

// Rows are deleted one by one, not as a unit: id 1 goes, id 2 is refused and the frame asks
// whether to go on. No leaves id 4 in place (2,3,4,5), Yes deletes it as well (2,3,5); id 1 stays
// deleted in both cases.
TEST_F(ActionsTest, DeleteSelectedRowsStopsWhenTheUserSaysNo)
{
    struct Case {
        bool goOn;
        const char *stored;
    };
    for (const Case &c : {Case{false, "2,3,4,5"}, Case{true, "2,3,5"}}) {
        SCOPED_TRACE(c.goOn);
        TearDown();
        SetUp();
        Refer(2);
        Tfrvtbl &f = Bind(1);
        f.qtbl->setCurrentRow(2);       // id 3; the row before it is id 2
        f.grid->SelectRows({0, 1, 3}); // ids 1, 2 (referenced), 4
        boxes.clear();
        // Answers are used up in order: the first confirms the deletion, the second meets the
        // question after the refusal.
        boxes.answer({true, c.goOn});
        f.ADelete->trigger();
        EXPECT_EQ(boxes.questions(), (QStringList{Tfrvtbl::kAskDeleteSelected, Tfrvtbl::kAskContinue}));
        EXPECT_EQ(boxes.errors().size(), 1) << S(boxes.errors().join('|'));
        // Filling the template's place with an empty string leaves its fixed beginning, so the
        // check does not depend on the reason that follows.
        EXPECT_TRUE(boxes.errors().value(0).startsWith(TdmbADO::kRowReferenced.arg(QString())));
        EXPECT_EQ(S(Stored().join(',')), c.stored);
        EXPECT_EQ(S(Shown().join(',')), c.stored);
        // Id 3 was current and survives, yet the cursor ends on id 2, the row before it.
        EXPECT_EQ(S(Current()), "2");
    }
}

TEST_F(ActionsTest, NoToDeletingSelectedRowsDoesNotReload)
{
    Tfrvtbl &f = Bind(1);
    f.grid->SelectRows({0, 1});
    // This deletion is the probe: id 5 is gone from the table but still listed at the end, so no
    // reload took place. Answering No to a single-row delete does reload.
    testdb::exec(dbName, QStringLiteral("delete from test_names where id = 5;"));
    boxes.answer({false});
    f.ADelete->trigger();
    EXPECT_EQ(S(Stored().join(',')), "1,2,3,4");
    EXPECT_EQ(S(Shown().join(',')), "1,2,3,4,5");
}

// The deletion goes by the rows loaded, not by running the filter again. Ids 1 and 5 are shown, 1
// is deleted and 5 is refused; id 6 fits the filter but came later, so it survives and appears
// after the reload.
TEST_F(ActionsTest, DeleteAllDeletesOnlyTheRowsShown)
{
    Refer(5);
    Tfrvtbl &f = Bind(1);
    f.cmbxFieldFilt->setCurrentIndex(f.cmbxFieldFilt->findText(U("Имя")));
    f.edtNameFilt->setText(U("Альфа"));
    f.AReload->trigger();
    ASSERT_EQ(S(Shown().join(',')), "1,5");
    testdb::exec(dbName, QStringLiteral("insert into test_names values (6, 'Альфа-3');"));
    // The second answer is needed although id 5 is the last row: the question about going on
    // follows a refusal even with nothing left to delete.
    boxes.answer({true, true});
    f.ADeleteAll->trigger();
    EXPECT_EQ(boxes.questions(), (QStringList{Tfrvtbl::kAskDeleteAll, Tfrvtbl::kAskContinue}));
    // Said once, by which records hold the row; the frame's text does not follow.
    EXPECT_EQ(boxes.errors().size(), 1) << S(boxes.errors().join('|'));
    EXPECT_TRUE(boxes.errors().value(0).startsWith(TdmbADO::kRowReferenced.arg(QString())));
    EXPECT_EQ(S(Stored().join(',')), "2,3,4,5,6"); // 5 is referenced; 6 was not shown
    EXPECT_EQ(S(Shown().join(',')), "5,6");
    EXPECT_TRUE(f.grid->isEnabled());
}

TEST_F(ActionsTest, DeleteWithoutTableOnlyReloads)
{
    // Bind() always passes the table, so the frame is built by hand here with a view but no table.
    frame = std::make_unique<Tfrvtbl>(nullptr, db.get());
    frame->BindTable(nullptr, table->GetView(), 1);
    frame->AReload->trigger();
    testdb::exec(dbName, QStringLiteral("insert into test_names values (7, 'Эпсилон');"));
    frame->ADelete->trigger();
    frame->ADeleteAll->trigger();
    EXPECT_TRUE(boxes.shown().isEmpty());
    // Id 7 was inserted after the first load, so its presence shows that the actions still reload
    // when there is nothing they can delete from.
    EXPECT_EQ(S(Shown().join(',')), "1,2,3,4,5,7");
}

// ---- pick ----------------------------------------------------------------------------------

TEST_F(ActionsTest, PickOneLeavesTheCurrentRowAlone)
{
    for (int mode : {0, 3}) {
        SCOPED_TRACE(mode);
        // An entry from an earlier pick; the cache must hold id 3 alone afterwards, so a single
        // pick replaces the old contents instead of adding to them.
        table->Cache()->Add(QStringLiteral("4"), QStringLiteral("Дельта"), QString());
        QWidget window;
        Tfrvtbl &f = Bind(mode, &window);
        // Shown first, because a window that was never visible would pass the closing check below
        // without being closed.
        window.show();
        f.qtbl->setCurrentRow(2);
        f.grid->SelectRows({0, 1}); // a single pick takes the current row only
        f.ASelect->trigger();
        EXPECT_EQ(CacheKeys(), QStringList{QStringLiteral("3")});
        EXPECT_EQ(table->Cache()->GetValue(0), U("Гамма"));
        EXPECT_FALSE(window.isVisible()) << "the pick window closes";
        // The frame was built with window as its owner, so it is released before window goes out
        // of scope at the end of the pass.
        frame.reset();
        table->Cache()->Clear();
    }
}

TEST_F(ActionsTest, PickSeveral)
{
    for (int mode : {4, 5}) {
        SCOPED_TRACE(mode);
        Tfrvtbl &f = Bind(mode);
        f.grid->SelectRows({1, 3});
        f.ASelect->trigger(); // an empty pick list takes the selected rows
        EXPECT_EQ(CacheKeys(), (QStringList{QStringLiteral("2"), QStringLiteral("4")}));
        f.grid->SelectRows({0});
        f.ASelect->trigger(); // a pick list with entries is the pick
        EXPECT_EQ(CacheKeys(), (QStringList{QStringLiteral("2"), QStringLiteral("4")}));
        // The cache belongs to the table and outlives the frame, so without this mode 5 would
        // start with the picks of mode 4.
        table->Cache()->Clear();
    }
}

TEST_F(ActionsTest, PickList)
{
    Tfrvtbl &f = Bind(4);
    const auto listed = [&f] {
        QStringList texts;
        for (int i = 0; i < f.lbxsel->count(); ++i)
            texts << f.lbxsel->item(i)->text();
        return texts;
    };
    f.qtbl->setCurrentRow(2);
    f.JvXPButton1->click(); // "<<" on the current row
    f.JvXPButton1->click(); // twice: still once
    EXPECT_EQ(listed(), QStringList{U("Гамма")});
    // These are ids 1, 3 and 5. Id 3 is already listed and is skipped; the others go to the end,
    // so the list keeps the order of adding, not the order of the grid.
    f.grid->SelectRows({0, 2, 4});
    f.AAddSelList->trigger();
    EXPECT_EQ(listed(), (QStringList{U("Гамма"), U("Альфа"), U("Альфа-2")}));

    f.lbxsel->setCurrentRow(-1);
    f.JvXPButton2->click(); // ">>" with no line chosen: the last entry
    EXPECT_EQ(listed(), (QStringList{U("Гамма"), U("Альфа")}));
    EXPECT_EQ(f.lbxsel->currentRow(), 0);
    f.lbxsel->setCurrentRow(1);
    f.JvXPButton2->click();
    EXPECT_EQ(listed(), QStringList{U("Гамма")});
    // The cache follows the list: removing lines has also removed their keys, leaving the id of
    // 'Гамма'.
    EXPECT_EQ(CacheKeys(), QStringList{QStringLiteral("3")});

    f.JvXPButton3->click(); // "<<>>"
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_EQ(table->Cache()->Count(), 0);
    f.JvXPButton2->click(); // nothing to take out
    EXPECT_EQ(table->Cache()->Count(), 0);
}

// ---- copy ----------------------------------------------------------------------------------

TEST_F(ActionsTest, CopyText)
{
    Tfrvtbl &f = Bind(1);
    f.grid->SelectRows({0, 2});
    f.ACopyRows->trigger();
    EXPECT_EQ(S(QApplication::clipboard()->text()), S(U("\t1\tАльфа\n\t3\tГамма\n")));

    f.grid->SelectRows({});
    f.qtbl->setCurrentRow(3);
    f.grid->horizontalHeader()->moveSection(1, 0); // the grid's order counts
    f.ACopyRows->trigger();
    EXPECT_EQ(S(QApplication::clipboard()->text()), S(U("\tДельта\t4\n")));
}

} // namespace
