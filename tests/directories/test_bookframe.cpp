// The textbook frame and its controller against the local cluster: a textbook and its
// authors are loaded, inserted and updated together, every script all or nothing.

#include "BookFrameFixture.h"
#include "IniFile.h"
#include "TestText.h"
#include "Uccnfbkau.h"

#include <QPushButton>
#include <QSplitter>

namespace {

// Drives the textbook frame and its controller through BookFrameTest and checks the result in the
// database, the recorded boxes and the reload counter. A test normally calls Open for a list mode,
// places the list with Load or empties the frame, fills it with Type and Pick, then saves with
// InsertData or UpdateData, where 1 means written and 0 means not. Open replaces the shared table
// together with its controller and frame, so row contents must be loaded again after it. Book,
// AuthorsOf and LinkIdsOf read the tables by SQL, which keeps the checks independent of what the
// frame holds in its caches.
TEST_F(BookFrameTest, TheTableMakesItsEditorOnceThroughTheInstalledHook)
{
    // Without a hook the table cannot make its editor and reports that in a box. The hook has to
    // be back before Open, which asserts that a controller exists.
    SetTableEditorHook(Tbooks::Description().table, nullptr);
    Tbooks bare(db.get());
    bare.ShowEditor(&list, U("id"), true, &reload);
    EXPECT_EQ(bare.EditController(), nullptr);
    EXPECT_EQ(boxes.errors(), QStringList{Tbooks::kEditorNoMemory});
    InstallBookEditor();

    Open(1, true);
    EXPECT_EQ(controller->GetCaption(), U("Редактирование таблицы учебников"));
    EXPECT_EQ(controller->GetTableName(), U("books"));
    EXPECT_TRUE(controller->IsAddMode());
    EXPECT_EQ(controller->GetFrame(), frame);
    EXPECT_EQ(frame->List(), &list);
    EXPECT_EQ(frame->ListKeyField(), U("id"));
    EXPECT_EQ(frame->RefreshAction(), &reload);
    EXPECT_EQ(frame->objectName(), U("frvbks"));
    // The subjects in Russian order, none chosen.
    QStringList subjects;
    // By id the subjects would run Физика, Алгебра, Биология, so the expected order can only come
    // from sorting by name.
    for (int i = 0; i < frame->cmbxprdm->count(); ++i)
        subjects << frame->cmbxprdm->itemText(i);
    EXPECT_EQ(subjects, (QStringList{U("Алгебра"), U("Биология"), U("Физика")}));
    EXPECT_EQ(frame->cmbxprdm->currentIndex(), -1);
    // Mode 1 offers the blocked flag and the import.
    EXPECT_FALSE(frame->Panel3->isHidden());
    // isHidden looks at the widget's own state, so the check does not depend on the frame being on
    // screen.
    EXPECT_FALSE(frame->btnloadbooks->isHidden());

    // The next call reuses the controller and hands it the list again.
    DataSet other;
    // Each argument differs from the first call, so a value left over from it would show. The data
    // set is never opened; only its address, key name and action are compared.
    books->ShowEditor(&other, U("key"), false, nullptr);
    EXPECT_EQ(books->EditController(), controller);
    EXPECT_FALSE(controller->IsAddMode());
    EXPECT_EQ(frame->List(), &other);
    EXPECT_EQ(frame->ListKeyField(), U("key"));
    EXPECT_EQ(frame->RefreshAction(), nullptr);
    EXPECT_EQ(controller->GetCaption(), U("Редактирование таблицы учебников"));

    // A table in mode 0 hides both.
    Open(0);
    EXPECT_TRUE(frame->Panel3->isHidden());
    EXPECT_TRUE(frame->btnloadbooks->isHidden());
}

TEST_F(BookFrameTest, ATextbookLoadsWithItsAuthorsInLinkOrder)
{
    // Stored links in an order other than the authors' ids.
    testdb::exec(dbName, QStringLiteral("update confbooksauthors set authorid=4 where id=100;"));
    // Link 100 now names author 4 and link 101 author 2. Link order therefore gives 4, 2, while
    // order by author id would give 2, 4.
    Open(1);
    Load(U("10"));
    EXPECT_EQ(frame->edtnmbk->text(), U("Алгебра 7-9"));
    EXPECT_EQ(frame->cmbxprdm->currentText(), U("Алгебра"));
    EXPECT_EQ(frame->edtizd->text(), U("Знание, 2021"));
    EXPECT_EQ(frame->edtclsbk->text(), U("7-9"));
    // The row's own authorsbk still says "Морозов И.А., Никитина Г.В.", so this text proves that
    // the box is filled from the links and not from that column.
    EXPECT_EQ(frame->edtau->text(), U("Пахомова Е.Д., Никитина Г.В."));
    ASSERT_EQ(frame->StoredLinks().Count(), 2);
    // A stored link is kept with the link id as key, the textbook id as value and the author id as
    // extra.
    EXPECT_EQ(frame->StoredLinks().GetKey(0), U("100"));
    EXPECT_EQ(frame->StoredLinks().GetValue(0), U("10"));
    EXPECT_EQ(frame->StoredLinks().GetExtra(0), U("4"));
    EXPECT_EQ(frame->StoredLinks().GetExtra(1), U("2"));
    EXPECT_FALSE(frame->chbxblocked->isChecked());
    EXPECT_EQ(books->KeyInfo(2), U("10"));

    Load(U("11"));
    EXPECT_EQ(frame->edtau->text(), U("Орлов П.С."));
    EXPECT_TRUE(frame->chbxblocked->isChecked()) << "the stored flag, shown in mode 1";
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());

    // An empty list: everything emptied, the table untouched.
    ASSERT_TRUE(db->OpenQuery(&list, U("select id from books where id<0"), U("list")));
    // Called directly because Load would fail its locate on a list without rows.
    controller->LoadRecord();
    for (QLineEdit *e : {frame->edtnmbk, frame->edtizd, frame->edtclsbk, frame->edtau})
        EXPECT_TRUE(e->text().isEmpty()) << e->objectName().toStdString();
    EXPECT_EQ(frame->cmbxprdm->currentIndex(), -1);
    // Authors or links left in the caches here could be carried into the next textbook saved from
    // the emptied frame.
    EXPECT_EQ(frame->Authors()->Cache()->Count(), 0);
    EXPECT_EQ(frame->Links()->Cache()->Count(), 0);
    EXPECT_EQ(frame->StoredLinks().Count(), 0);
    EXPECT_EQ(books->KeyInfo(2), U("11"));
}

TEST_F(BookFrameTest, AThreeAuthorInsertIsOneTransaction)
{
    Open(1, true);
    controller->ClearFields();
    Type(U("Геометрия"), U("Алгебра"), U("Просвещение"), U("7 - 9"));
    Pick({U("3"), U("1"), U("4")});
    ASSERT_EQ(controller->InsertData(), 1) << S(boxes.errors());
    // The fixture set the sequence to 1000 as already used, so the first id drawn is 1001.
    const QString id = U("1001");
    // The class text is stored as typed, "7 - 9", and beside it the list worked out from it, "7,
    // 8, 9".
    EXPECT_EQ(Book(id), U("Геометрия|2|Орлов П.С., Морозов И.А., Пахомова Е.Д.|Просвещение|7 - 9|7, 8, 9|false"));
    EXPECT_EQ(AuthorsOf(id), (QStringList{U("3"), U("1"), U("4")}));
    EXPECT_EQ(boxes.infos(), QStringList{Tfrvbks::kInserted});
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(list.fieldText(U("id")), id) << "the list moves to the new textbook";

    // An author link the database refuses in the middle of the script: nothing of it stays,
    // and the connection is usable again at once.
    boxes.clear();
    const int before = count(U("books"));
    const int linksBefore = count(U("confbooksauthors"));
    Type(U("Геометрия 2"), U("Алгебра"), U("Просвещение"), U("7"));
    // The cache is filled by hand because Pick looks names up by id, and no author has the id 999.
    // It stands between two valid authors, so a valid link comes before the refused one.
    frame->Authors()->Cache()->Clear();
    frame->Authors()->Cache()->Add(U("1"), U("Морозов И.А."), QString());
    frame->Authors()->Cache()->Add(U("999"), U("Нет такого"), QString());
    frame->Authors()->Cache()->Add(U("3"), U("Орлов П.С."), QString());
    frame->edtau->setText(U("Морозов И.А., Нет такого, Орлов П.С."));
    EXPECT_EQ(controller->InsertData(), 0);
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].startsWith(Tfrvbks::kInsertCaption + u'\n')) << S(boxes.errors());
    EXPECT_TRUE(boxes.infos().isEmpty());
    EXPECT_EQ(count(U("books")), before);
    EXPECT_EQ(count(U("confbooksauthors")), linksBefore);
    EXPECT_EQ(scalar(U("select count(*) from books where namebook='Геометрия 2'")), U("0"));
    EXPECT_EQ(reloads, 1);

    // Index 1 is the entry with id 999. The title is the one just refused, so a row left behind by
    // that script would now be reported as existing instead of being inserted.
    frame->Authors()->Cache()->Delete(1);
    frame->edtau->setText(U("Морозов И.А., Орлов П.С."));
    boxes.clear();
    ASSERT_EQ(controller->InsertData(), 1) << S(boxes.errors());
    // The id is taken from the list and not assumed to be 1002, since a PostgreSQL sequence does
    // not give back values drawn by a script that was rolled back.
    EXPECT_EQ(AuthorsOf(list.fieldText(U("id"))), (QStringList{U("1"), U("3")}));
}

TEST_F(BookFrameTest, AStoredTextbookIsNotInsertedAgain)
{
    Open(1, true);
    controller->ClearFields();
    // Another typed class text with the same class list is the same textbook.
    Type(U("Алгебра 7-9"), U("Алгебра"), U("Знание, 2021"), U("7 - 9"));
    Pick({U("1"), U("2")});
    // Read before the attempt so that the later comparison shows the duplicate is found before an
    // id is drawn.
    const QString spent = lastValue(U("books_id_seq"));
    EXPECT_EQ(controller->InsertData(), 0);
    EXPECT_EQ(boxes.infos(), QStringList{Tfrvbks::kExists});
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    EXPECT_EQ(count(U("books")), 2);
    EXPECT_EQ(lastValue(U("books_id_seq")), spent);
    EXPECT_EQ(reloads, 0);

    // No subject chosen: the subject message, then the table's check; nothing written.
    boxes.clear();
    // An empty subject is not among the items, so findText returns -1 and the combo box is left
    // with nothing chosen.
    Type(U("Без предмета"), QString(), U("И"), U("5"));
    EXPECT_EQ(controller->InsertData(), 0);
    // value(0) yields an empty string when no box was shown, so the check fails cleanly instead of
    // reading past the end.
    EXPECT_EQ(boxes.errors().value(0), Tfrvbks::kSubjectNotFound);
    EXPECT_EQ(count(U("books")), 2);
    // The table's check names what is missing; no look-up by the incomplete values follows.
    EXPECT_EQ(boxes.errors(), (QStringList{Tfrvbks::kSubjectNotFound, U("Пустое значение ид. предмета!")}));
    EXPECT_TRUE(boxes.infos().isEmpty()) << S(boxes.infos());
}

TEST_F(BookFrameTest, ChangedAuthorsRewriteTheLinksInTheUpdateScript)
{
    // One pick of authors, set against the stored links to authors 1 and 2 in that order.
    struct Case {
        const char *what;
        QStringList picked;
        QStringList linked;   // the author ids linked afterwards, in order
        bool linksRewritten;  // the stored link rows were replaced
    };
    const Case cases[] = {
        {"the same authors", {U("1"), U("2")}, {U("1"), U("2")}, false},
        {"one of two removed", {U("1")}, {U("1")}, true},
        {"the first replaced", {U("4"), U("2")}, {U("4"), U("2")}, true},
        {"the order changed", {U("2"), U("1")}, {U("2"), U("1")}, true},
        {"a third appended", {U("1"), U("2"), U("3")}, {U("1"), U("2"), U("3")}, true},
    };
    Open(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Puts back the same starting state for each case. The links get the fixed ids 100 and
        // 101, while rows written by the frame draw ids above 1000, which is how replaced rows are
        // told from kept ones.
        testdb::exec(dbName, QStringLiteral(
            "delete from confbooksauthors where bookid=10;"
            "insert into confbooksauthors (id, authorid, bookid) values (100, 1, 10), (101, 2, 10);"
            "update books set namebook='Алгебра 7-9', authorsbk='Морозов И.А., Никитина Г.В.' where id=10;"));
        boxes.clear();
        Load(U("10"));
        // The changed title gives every case something to write. With the same authors and no
        // other change, UpdateData would return 0.
        frame->edtnmbk->setText(U("Алгебра, новое издание"));
        Pick(c.picked);
        ASSERT_EQ(controller->UpdateData(), 1) << S(boxes.errors());
        EXPECT_EQ(boxes.infos(), QStringList{Tfrvbks::kUpdated});
        EXPECT_EQ(AuthorsOf(U("10")), c.linked);
        // Both sides are booleans: the ids are still 100 and 101 exactly when the case expects the
        // links to be left alone.
        EXPECT_EQ(LinkIdsOf(U("10")) == (QStringList{U("100"), U("101")}), !c.linksRewritten);
        EXPECT_TRUE(Book(U("10")).startsWith(U("Алгебра, новое издание|2|") + frame->edtau->text() + u'|'));
        EXPECT_EQ(AuthorsOf(U("11")), QStringList{U("3")}) << "other textbooks keep their links";
    }
}

TEST_F(BookFrameTest, AFailedUpdateScriptLeavesTheTextbookAsItWas)
{
    Open(1);
    Load(U("10"));
    // Title and authors are both changed below, so a script kept in part would show either in this
    // row text or in the link ids.
    const QString stored = Book(U("10"));
    frame->edtnmbk->setText(U("Новое имя"));
    frame->Authors()->Cache()->Clear();
    frame->Authors()->Cache()->Add(U("1"), U("Морозов И.А."), QString());
    frame->Authors()->Cache()->Add(U("999"), U("Нет такого"), QString());
    frame->edtau->setText(U("Морозов И.А., Нет такого"));
    EXPECT_EQ(controller->UpdateData(), 0);
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].startsWith(Tfrvbks::kUpdateCaption + u'\n')) << S(boxes.errors());
    EXPECT_EQ(Book(U("10")), stored);
    EXPECT_EQ(LinkIdsOf(U("10")), (QStringList{U("100"), U("101")}));
    // The list reloads only after something was stored.
    EXPECT_EQ(reloads, 0);
}

TEST_F(BookFrameTest, SavingAgainWorksOnWhatWasStored)
{
    Open(1);
    Load(U("10"));
    Pick({U("3")});
    ASSERT_EQ(controller->UpdateData(), 1) << S(boxes.errors());
    // Without reloading the row: the links of the first save are the stored ones now.
    Pick({U("4")});
    // The first save replaced links 100 and 101 with one link to author 3. If the frame still took
    // the old pair for the stored links, author 3 could stay linked beside author 4.
    ASSERT_EQ(controller->UpdateData(), 1) << S(boxes.errors());
    EXPECT_EQ(AuthorsOf(U("10")), QStringList{U("4")});
    // After a save the edited and the stored values agree again, so moving on would not ask to
    // save.
    EXPECT_FALSE(books->IsChanged());

    // A textbook saved as new and then changed: the changes go to the new one, and the
    // textbook loaded before keeps its links.
    Load(U("11"));
    frame->edtnmbk->setText(U("Физика, копия"));
    ASSERT_EQ(controller->InsertData(), 1) << S(boxes.errors());
    // The insert moves the list to the new textbook, so its current id is the copy's and no longer
    // 11.
    const QString copy = list.fieldText(U("id"));
    EXPECT_EQ(AuthorsOf(copy), QStringList{U("3")});
    Pick({U("1"), U("2")});
    ASSERT_EQ(controller->UpdateData(), 1) << S(boxes.errors());
    EXPECT_EQ(AuthorsOf(copy), (QStringList{U("1"), U("2")}));
    EXPECT_EQ(AuthorsOf(U("11")), QStringList{U("3")});
    EXPECT_EQ(Book(U("11")), U("Физика|1|Орлов П.С.|Светоч|10 - 11|10, 11|true"));
}

TEST_F(BookFrameTest, NothingChangedWritesNothing)
{
    Open(1);
    Load(U("10"));
    EXPECT_EQ(controller->UpdateData(), 0);
    // UpdateData also returns 0 when a save is refused; the absence of boxes is what tells
    // "nothing to do" from a failure.
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
    EXPECT_EQ(reloads, 0);

    // Moving on from an unchanged row asks nothing.
    controller->NextRecord();
    EXPECT_TRUE(boxes.questions().isEmpty());
    EXPECT_EQ(frame->edtnmbk->text(), U("Физика"));
}

TEST_F(BookFrameTest, MovingOnFromAChangedRowAsks)
{
    // A class text whose typed form makes the frame's class list differ from the stored one.
    testdb::exec(dbName, QStringLiteral("update books set clss='5,7', inclss='5, 6, 7' where id=10;"));
    Open(1);
    Load(U("10"));
    boxes.answer({false});
    // Nothing was typed since Load. The stored list is "5, 6, 7", but the frame works out "5, 7"
    // from "5,7", and that difference alone counts as a change. The answer is queued beforehand
    // because the question comes up inside this call.
    controller->NextRecord();
    EXPECT_EQ(boxes.questions(), QStringList{Tfrvbks::kAskSave});
    EXPECT_EQ(frame->edtnmbk->text(), U("Физика"));
    // Answering no discards the difference, so the stored list keeps its 6.
    EXPECT_EQ(Book(U("10")), U("Алгебра 7-9|2|Морозов И.А., Никитина Г.В.|Знание, 2021|5,7|5, 6, 7|false"));

    // Yes saves before moving back.
    frame->edtizd->setText(U("Светоч, 2022"));
    boxes.clear();
    boxes.answer({true});
    // The save reloads the list, and Reload returns it to row 11 by id, so the step back still
    // lands on row 10.
    controller->PriorRecord();
    EXPECT_EQ(boxes.questions(), QStringList{Tfrvbks::kAskSave});
    EXPECT_EQ(Book(U("11")), U("Физика|1|Орлов П.С.|Светоч, 2022|10 - 11|10, 11|true"));
    EXPECT_EQ(frame->edtnmbk->text(), U("Алгебра 7-9"));
}

TEST_F(BookFrameTest, ModeZeroNeitherShowsNorWritesTheBlockedFlag)
{
    Open(0);
    // Row 11 is stored as blocked, yet the box stays unchecked in mode 0. A save that wrote the
    // box would turn the flag to false, so the true expected below shows that the column is left
    // out.
    Load(U("11"));
    EXPECT_FALSE(frame->chbxblocked->isChecked());
    frame->edtizd->setText(U("Светоч, 2023"));
    ASSERT_EQ(controller->UpdateData(), 1) << S(boxes.errors());
    EXPECT_EQ(Book(U("11")), U("Физика|1|Орлов П.С.|Светоч, 2023|10 - 11|10, 11|true"));

    // In mode 1 the box writes it.
    Open(1);
    // Open made a new table and frame, so the row has to be loaded again; this time the box shows
    // the stored flag.
    Load(U("11"));
    frame->chbxblocked->setChecked(false);
    ASSERT_EQ(controller->UpdateData(), 1) << S(boxes.errors());
    EXPECT_TRUE(Book(U("11")).endsWith(U("|false")));
}

TEST_F(BookFrameTest, TheFramesClassList)
{
    // Pairs of typed class text and expected list. A range is expanded through numbers, so "05-07"
    // loses its zeros, while a lone "07" stays as typed. A range running down, "9-5", keeps only
    // its first number, and text without digits gives an empty list. The last upper bound does not
    // fit a 64-bit integer, and both ends are then kept as text.
    const std::pair<const char *, const char *> cases[] = {
        {"7", "7"},
        {"07", "07"},
        {"5-9", "5, 6, 7, 8, 9"},
        {"05-07", "5, 6, 7"},
        {"9-5", "9"},
        {"5-", "5"},
        {"5,7", "5, 7"},
        {"5 7 9", "5, 7, 9"},
        {"", ""},
        {"-", ""},
        {"все", ""},
        // Beyond the school classes: not expanded (the table refuses it).
        {"1-400", "1, 400"},
        {"1-99999999999999999999", "1, 99999999999999999999"},
    };
    for (const auto &[clss, list] : cases)
        EXPECT_EQ(Tfrvbks::ClassListOf(U(clss)), U(list)) << clss;

    Open(1);
    Load(U("10"));
    frame->edtclsbk->setText(U("5,7"));
    // Moves the frame's fields into the table's edited values without saving, so the conversions
    // can be checked alone: the subject becomes its id and the check box the text "False".
    frame->FrameToRecord();
    EXPECT_EQ(books->Edited(Tbooks::Inclss), U("5, 7"));
    EXPECT_EQ(books->Edited(Tbooks::Clss), U("5,7"));
    EXPECT_EQ(books->Edited(Tbooks::Predmetid), U("2"));
    EXPECT_EQ(books->Edited(Tbooks::Blocked), U("False"));
}

TEST_F(BookFrameTest, EachFrameWorksOnItsOwnTable)
{
    Open(1);
    auto second = std::make_unique<Tbooks>(db.get());
    // The modes differ on purpose. If the frames shared a table, the first would follow mode 0 and
    // leave the blocked box of row 11 unchecked.
    second->PrepareView(0);
    DataSet secondList;
    second->ShowEditor(&secondList, U("id"), false, nullptr);
    ASSERT_NE(second->EditController(), nullptr);
    EXPECT_EQ(dynamic_cast<TCfrvbks *>(second->EditController())->Frame()->Table(), second.get());
    // secondList is declared after the table and would be destroyed before it, so the table and
    // the frame that holds the list's address are dropped here first.
    second.reset();

    EXPECT_EQ(frame->Table(), books.get());
    Load(U("11"));
    EXPECT_TRUE(frame->chbxblocked->isChecked()) << "still the table in mode 1";
    EXPECT_EQ(books->KeyInfo(2), U("11"));
}

TEST_F(BookFrameTest, PanelWidthsAreKeptInTheSettingsFile)
{
    const QString section = U("positions");
    {
        // The inner scope ends this settings object before the frame is made and reads the file.
        IniFile settings(env->SettingsFile());
        settings.writeInteger(section, U("frvbks_Panel6_width"), 300);
        settings.writeInteger(section, U("frvbks_Panel1_width"), 250);
    }
    Open(1);
    books.reset(); // the frame goes with its controller and saves what it loaded
    const IniFile settings(env->SettingsFile());
    // No width was written for Panel9 or Panel2, so 725 and 948 come from the frame itself. The
    // default of 0 would reveal a key that was never saved.
    EXPECT_EQ(settings.readInteger(section, U("frvbks_Panel9_width"), 0), 725);
    EXPECT_EQ(settings.readInteger(section, U("frvbks_Panel6_width"), 0), 300);
    EXPECT_EQ(settings.readInteger(section, U("frvbks_Panel1_width"), 0), 250);
    EXPECT_EQ(settings.readInteger(section, U("frvbks_Panel2_width"), 0), 948);

    // A frame on the screen saves the widths the user left it with.
    Open(1);
    frame->resize(900, 226);
    frame->show();
    // A splitter fits the requested sizes to the space it has, so the widths actually reached are
    // read back below, before the reset destroys the panels.
    frame->Splitter->setSizes({400, 300, 161});
    const int subject = frame->Panel6->width();
    const int publisher = frame->Panel1->width();
    books.reset();
    const IniFile after(env->SettingsFile());
    EXPECT_EQ(after.readInteger(section, U("frvbks_Panel6_width"), 0), subject);
    EXPECT_EQ(after.readInteger(section, U("frvbks_Panel1_width"), 0), publisher);
    // Makes sure the subject panel really moved away from the 300 loaded earlier; otherwise saving
    // the loaded width again would pass as well.
    EXPECT_NE(subject, 300);
}

} // namespace
