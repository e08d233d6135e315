// Textbooks and their author links against the local cluster: statements, the class list
// made from the class text, the checks, the list views and what the database keeps together.

#include "DirectoryFixture.h"
#include "Ucauthors.h"
#include "Ucbooks.h"
#include "Uccnfbkau.h"
#include "Utvsql.h"

namespace {

// Exercises the textbook table class and the class for its author links against a seeded database,
// comparing exact statement text, result codes, messages and stored rows. Fixed rows go in once
// for the whole suite, and the tests refer to them by id. Some tests add rows under other ids, so
// checks over whole tables are narrowed or compared before and after. Edited values are set first,
// then a call cleans and checks them and either only builds the statement (false) or also runs it
// (true). Messages gather in the fixture's boxes, which a test clears before it counts new ones.
const QString kColumns = U("namebook, predmetid, authorsbk, izdvo, clss, inclss, blocked");

class Books : public DirectoryTest {
protected:
    // The test framework finds this static function by name and calls it once per suite. It hides
    // the base one, so the base must be called explicitly, before dbName is used.
    static void SetUpTestSuite()
    {
        DirectoryTest::SetUpTestSuite();
        // Subjects and authors go in before the books and links that refer to them. Books 1903 and
        // 1904 share title, subject, authors, publisher and class list, and differ only in class
        // text ('5' and '05') and flag, which makes them duplicates for the identify test. Book
        // 1902 is blocked, so the list of usable textbooks must leave it out.
        testdb::exec(dbName, QStringLiteral(
            "insert into predmets (id, predmet) values (1901, 'Алгебра'), (1902, 'Физика');"
            "insert into authors (id, author) values (1901, 'Морозов И.А.'), (1902, 'Никитина Г.В.');"
            "insert into books (id, namebook, predmetid, authorsbk, izdvo, clss, inclss, blocked) values"
            " (1901, 'Алгебра', 1901, 'Морозов И.А., Никитина Г.В.', 'Знание и труд, 2021', '7-9', '7, 8, 9', false),"
            " (1902, 'Физика', 1902, 'Морозов И.А.', 'Светоч', '10-11', '10, 11', true),"
            " (1903, 'Двойник', 1902, 'Автор', 'Изд', '5', '5', false),"
            " (1904, 'Двойник', 1902, 'Автор', 'Изд', '05', '5', true);"
            "insert into confbooksauthors (id, authorid, bookid) values (1901, 1901, 1901), (1902, 1902, 1901);"));
    }

    // A complete textbook in the edited values.
    static void Fill(Tbooks &t, const QString &clss = U("7-9"))
    {
        t.SetNamebook(U("Алгебра"));
        t.SetPredmetid(U("1901"));
        t.SetAuthorsbk(U("Морозов И.А., Никитина Г.В."));
        t.SetIzdvo(U("Знание и труд, 2021"));
        // The class list and the flag are left unset on purpose: the insert derives the list from
        // this text and fills an empty flag with FALSE.
        t.SetClss(clss);
    }
};

// The getter argument selects what comes back: 0 the column name, 1 the caption, 2 the value read
// from the database, 3 the name qualified by its table. A selector outside the known ones gives
// the text "error", not an empty string.
TEST_F(Books, NamesAndAccessors)
{
    Tbooks t(db.get());
    EXPECT_EQ(t.TableInfo(1), U("Справочник учебников"));
    EXPECT_EQ(t.SequenceName(), U("books_id_seq"));
    EXPECT_EQ(t.KeyInfo(1), U("id"));
    EXPECT_EQ(t.CurrentMode(), 0);
    const QStringList captions = {U("Наименование учебника"), U("ид. предмета"), U("Автор(ы)"), U("Издательство/Год издания"),
                                  U("Класс"), U("Перечень классов"), U("Блокировка использования")};
    // The same constant serves as expected statement text and as the list of names, so its order
    // and its ", " separator must stay in step with the captions and getters here.
    const QStringList names = kColumns.split(U(", "));
    const std::function<QString(int)> getters[] = {
        [&](int w) { return t.GetNamebook(w); }, [&](int w) { return t.GetPredmetid(w); },
        [&](int w) { return t.GetAuthorsbk(w); }, [&](int w) { return t.GetIzdvo(w); },
        [&](int w) { return t.GetClss(w); },     [&](int w) { return t.GetInclss(w); },
        [&](int w) { return t.GetBlocked(w); }};
    for (int c = 0; c < 7; ++c) {
        SCOPED_TRACE(names[c].toStdString());
        EXPECT_EQ(getters[c](0), names[c]);
        EXPECT_EQ(getters[c](1), captions[c]);
        EXPECT_EQ(getters[c](3), U("books.") + names[c]);
        EXPECT_EQ(getters[c](4), U("error"));
    }
    ASSERT_EQ(t.ReadRecord(U("1901"), false).code, 0);
    // A false read from the database shows as "False", while the default put into an empty flag is
    // "FALSE". Comparisons of this text have to mind the case.
    EXPECT_EQ(t.GetBlocked(2), U("False"));
    EXPECT_EQ(t.GetInclss(2), U("7, 8, 9"));
    // The frame is the program's to install; without it the table says so and shows nothing.
    t.ShowEditor(nullptr, U("id"), true, nullptr);
    EXPECT_EQ(t.EditController(), nullptr);
    EXPECT_EQ(boxes.errors(), QStringList{Tbooks::kEditorNoMemory});
    EXPECT_EQ(Tbooks::kEditorCaption, U("Редактирование таблицы учебников"));
    EXPECT_EQ(Tbooks::kEditorNoMemory, U("Ошиюка выделения памяти!"));
}

TEST_F(Books, TheClassListIsMadeFromTheClassText)
{
    struct Case {
        const char *clss;
        const char *blocked;
        const char *inclss;
        const char *blockedAfter;
    };
    // Two numbers make a range whether a dash or a comma parts them, so "5,7" gives 5, 6, 7. In
    // "1-4, 7" the list covers 1 to 4 only. A range is rebuilt from numbers, so "05-07" loses its
    // zeros, but a single class is kept as typed and "07" stays "07". A falling range or a text
    // without digits gives an empty list.
    const Case cases[] = {
        {"7", "", "7", "FALSE"},
        {"5-9", "", "5, 6, 7, 8, 9", "FALSE"},
        {" 10  -  11 ", "", "10, 11", "FALSE"},
        {"5,7", "True", "5, 6, 7", "True"},
        {"1-4, 7", "", "1, 2, 3, 4", "FALSE"},
        {"9-5", "", "", "FALSE"},
        {"05-07", "", "5, 6, 7", "FALSE"},
        {"07", "", "07", "FALSE"},
        {"все", "", "", "FALSE"},
        // No class text: the class list and the flag stay as they were.
        {"", "", "as before", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.clss);
        Tbooks t(db.get());
        t.SetClss(U(c.clss));
        t.SetBlocked(U(c.blocked));
        // A marker that no class text could produce. It tells a list left alone (still "as
        // before") from one that was worked out and came to nothing, as for "9-5".
        t.SetInclss(U("as before"));
        t.NormalizeValues();
        EXPECT_EQ(t.Edited(Tbooks::Inclss), U(c.inclss));
        EXPECT_EQ(t.Edited(Tbooks::Blocked), U(c.blockedAfter));
    }
}

TEST_F(Books, InsertStatementsAndChecks)
{
    Tbooks t(db.get());
    Fill(t);
    TRCmd r = t.InsertRecord(false);
    EXPECT_EQ(r.code, 0);
    // The id is not known beforehand, so the expected text is put together around r.value. The
    // subject id stands unquoted as a number, the other values are quoted, and the list '7, 8, 9'
    // comes from '7-9'.
    EXPECT_EQ(r.sql, U(" insert into books(id, ") + kColumns + U(") values (") + r.value
                         + U(", 'Алгебра', 1901, 'Морозов И.А., Никитина Г.В.', 'Знание и труд, 2021', '7-9', '7, 8, 9', 'FALSE');"));

    // Apostrophes in the title and the authors; run, and read back.
    Fill(t, U("10 - 11"));
    // Cleaning collapses the double blank, drops the trailing one and turns each apostrophe into a
    // double quote, so the value cannot end the SQL literal early. The class text keeps its typed
    // form '10 - 11', and only the derived list is normalised.
    t.SetNamebook(U("Физика  для 'всех' "));
    t.SetAuthorsbk(U("О'Нил Д."));
    t.SetBlocked(U("True"));
    r = t.InsertRecord(true);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.sql, U(" insert into books(id, ") + kColumns + U(") values (") + r.value
                         + U(", 'Физика для \"всех\"', 1901, 'О\"Нил Д.', 'Знание и труд, 2021', '10 - 11', '10, 11', 'True');"));
    // After a successful run the current values hold the cleaned text, not the typed one, so
    // nothing counts as changed any more.
    EXPECT_EQ(t.GetNamebook(2), U("Физика для \"всех\""));
    EXPECT_EQ(t.GetBlocked(2), U("True"));
    EXPECT_FALSE(t.IsChanged());
    EXPECT_EQ(t.ReadRecord(r.value, false).sql, U(" select id, ") + kColumns + U(" from books where id=") + r.value + u';');
    EXPECT_TRUE(boxes.errors().isEmpty());

    // The required values in order, then a class text that is no school class: a message
    // each, nothing written, no id spent.
    struct Case {
        const char *what;
        std::function<void(Tbooks &)> fill;
        const char *message;
    };
    // Each case must yield exactly one message, though "nothing" lacks several values: checking
    // stops at the first failure. The limit of 99 is tested before the width, so "1-9999999"
    // reports the number, not the range. "1-30" passes the first limit but spans 30 classes, more
    // than the 20 allowed.
    const Case cases[] = {
        {"nothing", [](Tbooks &) {}, "Пустое значение наименования учебника!"},
        {"a title only", [](Tbooks &b) { b.SetNamebook(U("Т")); }, "Пустое значение ид. предмета!"},
        {"no authors",
         [](Tbooks &b) {
             Fill(b);
             // Blanks alone count as an empty value.
             b.SetAuthorsbk(U("  "));
         },
         "Пустое значение поля 'Автор(ы)'!"},
        {"no class text", [](Tbooks &b) { Fill(b, QString()); }, "Пустое значение поля 'Класс'!"},
        {"a class above 99", [](Tbooks &b) { Fill(b, U("5-100")); }, "Класс «5-100»: номер класса больше 99!"},
        {"a range of millions", [](Tbooks &b) { Fill(b, U("1-9999999")); }, "Класс «1-9999999»: номер класса больше 99!"},
        {"a range too wide", [](Tbooks &b) { Fill(b, U("1-30")); }, "Класс «1-30»: диапазон больше 20 классов!"},
    };
    // A sequence does not go back when a statement fails, so an id drawn before the checks would
    // show as a different last value afterwards.
    const QString spent = lastValue(U("books_id_seq"));
    const int rows = count(U("books"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh object for each case, so that no value filled in by the previous one can satisfy
        // a check.
        Tbooks b(db.get());
        c.fill(b);
        boxes.clear();
        r = b.InsertRecord(true);
        EXPECT_EQ(r.code, 1);
        // Qt treats a null and an empty QString as equal, so this holds for either.
        EXPECT_EQ(r.sql, QString());
        EXPECT_EQ(boxes.errors(), QStringList{U(c.message)});
    }
    EXPECT_EQ(lastValue(U("books_id_seq")), spent);
    EXPECT_EQ(count(U("books")), rows);

    // With no class text the flag stays empty.
    Tbooks b(db.get());
    Fill(b, QString());
    b.InsertRecord(true);
    EXPECT_EQ(b.Edited(Tbooks::Blocked), QString());
}

TEST_F(Books, UpdateWritesOnlyWhatChanged)
{
    testdb::exec(dbName, QStringLiteral("insert into books (id, namebook, predmetid, authorsbk, izdvo, clss, inclss, blocked)"
                                        " values (1951, 'Обновляемый', 1901, 'А', 'И', '5-9', '5, 6, 7, 8, 9', false)"));
    Tbooks t(db.get());
    // Reading with true fills the edited values too. The update compares them with the values
    // read, and without them the untouched columns would look empty.
    ASSERT_EQ(t.ReadRecord(U("1951"), true).code, 0);
    // The subject id differing by blanks only: not written, although IsChanged sees it.
    t.SetPredmetid(U(" 1901"));
    EXPECT_TRUE(t.IsChanged());
    TRCmd r = t.UpdateRecord(true);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.sql, QString());
    EXPECT_EQ(r.value, U("1951"));

    // A new class text brings its class list.
    t.SetPredmetid(U("1902"));
    t.SetClss(U("5 - 6"));
    t.SetBlocked(U("True"));
    // Building without running leaves the values read as they were, so the same differences are
    // found again by the run that follows. Title, authors and publisher are absent because they
    // did not change. The class list is present although it was never set by hand.
    r = t.UpdateRecord(false);
    EXPECT_EQ(r.sql, U(" update books set predmetid=1902, clss='5 - 6', inclss='5, 6', blocked='True' where id=1951;"));
    r = t.UpdateRecord(true);
    EXPECT_EQ(r.code, 0);
    // The flag was written as 'True', but a boolean column joined into text by the database reads
    // "true".
    EXPECT_EQ(scalar(U("select predmetid || '|' || inclss || '|' || blocked from books where id=1951")), U("1902|5, 6|true"));

    // A refused class text writes nothing at all.
    t.SetNamebook(U("Другое имя"));
    t.SetClss(U("1-50"));
    boxes.clear();
    r = t.UpdateRecord(true);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.sql, QString());
    EXPECT_EQ(boxes.errors(), QStringList{U("Класс «1-50»: диапазон больше 20 классов!")});
    EXPECT_EQ(scalar(U("select namebook || '|' || clss from books where id=1951")), U("Обновляемый|5 - 6"));

    // A subject id that is no number is refused, never sent.
    t.SetClss(U("5"));
    t.SetPredmetid(U("1 or 1=1"));
    boxes.clear();
    EXPECT_EQ(t.UpdateRecord(true).code, 1);
    EXPECT_EQ(boxes.errors(), QStringList{U("Значение «1 or 1=1» поля «ид. предмета» не является числом!")});
}

// Result codes of identification: 0 for one match, whose id is the value, 1 for two matches, 2 for
// none. The argument is an id to leave out, so that a record being edited does not match itself.
TEST_F(Books, IdentifyByTitleSubjectPublisherClassListAndAuthors)
{
    // Another typed class text and another flag: the same textbook.
    Tbooks t(db.get());
    // The comparison uses the derived list, not the typed text: "7 - 9" gives "7, 8, 9", the list
    // stored for 1901. With "7-8" the list is "7, 8" and nothing matches.
    Fill(t, U("7 - 9"));
    t.SetBlocked(U("True"));
    TRCmd r = t.IdentifyRecord(QString());
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.value, U("1901"));
    EXPECT_EQ(t.IdentifyRecord(U("1901")).code, 2);
    Fill(t, U("7-8"));
    EXPECT_EQ(t.IdentifyRecord(QString()).code, 2);

    // Two matches: the message, the statement and the first one's id.
    t.SetNamebook(U("Двойник"));
    t.SetPredmetid(U("1902"));
    t.SetAuthorsbk(U("Автор"));
    t.SetIzdvo(U("Изд"));
    t.SetClss(U("5"));
    r = t.IdentifyRecord(QString());
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.sql, U(" select id from books where namebook='Двойник' and predmetid=1902 and izdvo='Изд' and inclss='5'"
                       " and authorsbk='Автор'"));
    // The statement has no order by, so the database may return either duplicate first.
    EXPECT_TRUE(r.value == U("1903") || r.value == U("1904")) << r.value.toStdString();
    EXPECT_EQ(boxes.errors(), QStringList{U("При идентификации записи найдены две одинаковые!")});
    // Leaving out 1903 brings the two matches down to one, and the answer becomes code 0 with the
    // other id.
    r = t.IdentifyRecord(U("1903"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.value, U("1904"));
}

TEST_F(Books, CachedIndexOfLabelsWithTitleAuthorsAndPublisher)
{
    Tbooks t(db.get());
    // The index is the position in the object's cache, where rows are added as they are first
    // asked for. So 1901 gets 0, 1902 gets 1, and asking for 1901 again gives 0 instead of a new
    // entry.
    EXPECT_EQ(t.CachedIndexOf(U("1901")), 0);
    EXPECT_EQ(t.Cache()->GetValue(0), U("Алгебра; Морозов И.А., Никитина Г.В.; Знание и труд, 2021"));
    EXPECT_EQ(t.Cache()->GetExtra(0), U("1901"));
    EXPECT_EQ(t.CachedIndexOf(U("1902")), 1);
    EXPECT_EQ(t.Cache()->GetValue(1), U("Физика; Морозов И.А.; Светоч"));
    EXPECT_EQ(t.CachedIndexOf(U("1901")), 0);
}

TEST_F(Books, ListViewsOfTheTwoModes)
{
    const QString items = U(" select books.id as id, books.namebook as namebook, predmets.predmet as predmet,"
                            " books.authorsbk as authorsbk, izdvo as izdvo, inclss as inclss");
    const QString inUse = items + U(" from books, predmets where books.predmetid=predmets.id and books.blocked=FALSE");
    const QString all = items + U(", blocked as blocked from books, predmets where books.predmetid=predmets.id");
    // Keeps the comparison to two seeded rows, as other tests add textbooks of their own, and
    // fixes their order.
    const QString pick = U(" where id between 1901 and 1902 order by id");

    Tbooks t(db.get());
    t.PrepareView(0);
    // The pointer is kept through the later mode changes: PrepareView refills this same view
    // object, and the checks below rely on that.
    TVSQL *v = t.GetView();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(t.CurrentMode(), 0);
    EXPECT_EQ(v->GetName(), U("vsql_books"));
    EXPECT_EQ(v->ColumnCount(), 6);
    const QStringList captions = {U("id"), U("Наименование учебника"), U("Предмет"), U("Автор(ы)"),
                                  U("Издательство/Год издания"), U("Перечень классов"), U("Блокировка использования")};
    const QStringList names = {U("id"), U("namebook"), U("predmet"), U("authorsbk"), U("izdvo"), U("inclss"), U("blocked")};
    // Six columns only: the flag is shown just in mode 1, since in mode 0 the listed textbooks all
    // have it false.
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(v->GetColumn(c, 0), names[c]);
        EXPECT_EQ(v->GetColumn(c, 1), captions[c]);
    }
    EXPECT_EQ(v->GetEditKey(), U("id"));
    EXPECT_EQ(v->GetSource(), inUse);
    // The select list is built from the prepared columns, so this call comes after PrepareView and
    // must be repeated after a change of mode.
    v->BuildSelectList();
    EXPECT_EQ(column(v->GetSelectList() + v->GetFromClause() + pick), QStringList{U("1901")});

    t.PrepareView(1);
    EXPECT_EQ(t.CurrentMode(), 1);
    EXPECT_EQ(v->ColumnCount(), 7);
    EXPECT_EQ(v->GetColumn(6, 0), names[6]);
    EXPECT_EQ(v->GetColumn(6, 1), captions[6]);
    EXPECT_EQ(v->GetSource(), all);
    EXPECT_EQ(v->GetName(), U("vsql_books"));
    v->BuildSelectList();
    EXPECT_EQ(column(v->GetSelectList() + v->GetFromClause() + pick), (QStringList{U("1901"), U("1902")}));

    // The same mode rebuilds nothing; mode 0 again does; mode 2 records the mode only.
    v->SetSource(U("changed"));
    t.PrepareView(1);
    EXPECT_EQ(v->GetSource(), U("changed"));
    t.PrepareView(0);
    EXPECT_EQ(v->GetSource(), inUse);
    t.PrepareView(2);
    EXPECT_EQ(t.CurrentMode(), 2);
    EXPECT_EQ(t.ViewMode(), 2);
    // Mode 2 has no list of its own, so the view still holds the source of mode 0, prepared before
    // it.
    EXPECT_EQ(v->GetSource(), inUse);
    EXPECT_TRUE(boxes.errors().isEmpty());
}

TEST_F(Books, AuthorLinksStatementsAndChecks)
{
    Tcnfbkau t(db.get());
    EXPECT_EQ(t.TableInfo(1), U("Таблица связи учебников и авторов!"));
    EXPECT_EQ(t.SequenceName(), U("confbooksauthors_id_seq"));
    EXPECT_EQ(t.GetAuthorid(1), U("ид. автора"));
    EXPECT_EQ(t.GetBookid(1), U(" ид. учебника"));
    EXPECT_EQ(t.GetAuthorid(3), U("confbooksauthors.authorid"));
    EXPECT_EQ(t.GetBookid(3), U("confbooksauthors.bookid"));
    EXPECT_EQ(t.GetBookid(5), U("error"));

    EXPECT_EQ(t.ReadRecord(U("1901"), true).sql, U(" select id, authorid, bookid from confbooksauthors where id=1901;"));
    EXPECT_EQ(t.GetAuthorid(2), U("1901"));
    EXPECT_EQ(t.GetBookid(2), U("1901"));
    // Numbers compared as numbers: nothing to write.
    t.SetAuthorid(U(" 1901"));
    TRCmd r = t.UpdateRecord(true);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.sql, QString());
    t.SetAuthorid(U("1902"));
    EXPECT_EQ(t.UpdateRecord(false).sql, U(" update confbooksauthors set authorid=1902 where id=1901;"));

    // Built for the textbook's script.
    Tcnfbkau n(db.get());
    n.SetAuthorid(U("1902"));
    n.SetBookid(U("1902"));
    r = n.InsertRecord(false);
    EXPECT_EQ(r.code, 0);
    // Even when the statement is only built, it carries a concrete id, returned in r.value.
    EXPECT_EQ(r.sql, U(" insert into confbooksauthors(id, authorid, bookid) values (") + r.value + U(", 1902, 1902);"));
    EXPECT_EQ(n.DeleteById(TdmbADO::SqlNumber(U("1902")), false).sql, U(" delete  from confbooksauthors where id=1902;"));

    // Identify: no closing ";", with or without an exclusion.
    testdb::exec(dbName, QStringLiteral("insert into confbooksauthors (id, authorid, bookid) values (1903, 1901, 1901)"));
    n.SetAuthorid(U("1901"));
    n.SetBookid(U("1901"));
    r = n.IdentifyRecord(QString());
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.sql, U(" select id from confbooksauthors where authorid=1901 and bookid=1901"));
    EXPECT_EQ(n.IdentifyRecord(U("1903")).value, U("1901"));

    // The checks take no sequence value.
    const QString spent = lastValue(U("confbooksauthors_id_seq"));
    // Drops anything reported so far, because the list below must hold exactly the three refusals
    // that follow, in the order of the calls.
    boxes.clear();
    Tcnfbkau e(db.get());
    e.SetAuthorid(U("1901"));
    EXPECT_EQ(e.InsertRecord(false).code, 1);
    e.SetAuthorid(QString());
    e.SetBookid(U("1901"));
    EXPECT_EQ(e.InsertRecord(false).code, 1);
    // Cleaned as a number first: the blanks are gone from the text shown.
    e.SetAuthorid(U("1901; delete from books"));
    // The text is refused as a whole because it is not a number. Its leading 1901 is not taken as
    // the id, and no part of it reaches a statement.
    EXPECT_EQ(e.InsertRecord(false).code, 1);
    EXPECT_EQ(boxes.errors(), (QStringList{U("Пустое значение ид. учебника!"), U("Пустое значение ид. автора!"),
                                           U("Значение «1901;deletefrombooks» поля «ид. автора» не является числом!")}));
    EXPECT_EQ(lastValue(U("confbooksauthors_id_seq")), spent);

    // The label is the textbook, the extra the author.
    Tcnfbkau c(db.get());
    // The argument is the link's own id, not an author or textbook. Link 1902 joins author 1902 to
    // textbook 1901, which gives the label "1901" and the extra "1902".
    EXPECT_EQ(c.CachedIndexOf(U("1902")), 0);
    EXPECT_EQ(c.Cache()->GetValue(0), U("1901"));
    EXPECT_EQ(c.Cache()->GetExtra(0), U("1902"));
    c.PrepareView(3);
    EXPECT_EQ(c.ViewMode(), 3);
    // The link table builds no list view: the mode is recorded, but there is no view object, so
    // callers have to expect null here.
    EXPECT_EQ(c.GetView(), nullptr);
}

TEST_F(Books, LinksGoWithTheirTextbookAndKeepTheirAuthors)
{
    testdb::exec(dbName, QStringLiteral(
        "insert into authors (id, author) values (1981, 'Связанный'), (1982, 'Свободный');"
        "insert into books (id, namebook, predmetid) values (1981, 'Уходящий', 1901);"
        "insert into confbooksauthors (id, authorid, bookid) values (1981, 1981, 1981);"));
    // A link to a missing author or textbook is refused.
    Tcnfbkau link(db.get());
    // Author 1999 does not exist, while textbook 1981 does. Both ids are proper numbers and pass
    // the checks, so the refusal comes from the database when the statement runs.
    link.SetAuthorid(U("1999"));
    link.SetBookid(U("1981"));
    EXPECT_EQ(link.InsertRecord(true).code, 1);
    // Stops the test here if there is no message, since the next line takes the first element.
    ASSERT_EQ(boxes.errors().size(), 1);
    // Only the fixed first line is compared. What follows the line break is not pinned down.
    EXPECT_TRUE(boxes.errors()[0].startsWith(U("Не удалось вставить данные в таблицу!\n")));

    // A linked author stays; a free one goes.
    boxes.clear();
    Tauthors authors(db.get());
    EXPECT_EQ(authors.DeleteById(TdmbADO::SqlNumber(U("1981")), true).code, 1);
    EXPECT_EQ(authors.DeleteById(TdmbADO::SqlNumber(U("1982")), true).code, 0);
    // One message for two deletions: only the refused one reports anything.
    EXPECT_EQ(boxes.errors().size(), 1);
    EXPECT_EQ(count(U("authors where id in (1981, 1982)")), 1);

    // A textbook takes its links with it; its subject stays referenced until then.
    Tbooks books(db.get());
    EXPECT_EQ(books.DeleteById(TdmbADO::SqlNumber(U("1981")), true).code, 0);
    EXPECT_EQ(count(U("confbooksauthors where bookid=1981")), 0);
    // The same call was refused above. It succeeds now because the only link to this author went
    // with the textbook, so the order of these deletions matters.
    EXPECT_EQ(authors.DeleteById(TdmbADO::SqlNumber(U("1981")), true).code, 0);
}

} // namespace
