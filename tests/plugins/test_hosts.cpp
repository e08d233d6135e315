// The list window (tirvan.so) and the record-editor host (holmed.so) as the programs load
// them: through the table's loaders, from the program folder or signed from the file store.
// A one-name table is picked from, browsed, and edited in the host; the message boxes asked
// inside the libraries reach the program's own dialogs service.

#include "TestText.h"
#include "Ucbooks.h"
#include "Ucfrdb0.h"
#include "Ucfrvbks.h"
#include "Ucpredmets.h"
#include "ModalList.h"
#include "PickerEditor.h"
#include "NamesTable.h"
#include "QtPrinters.h"
#include "HostFixture.h"
#include "Ufrdb0.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QToolButton>
#include <QTimer>
#include <functional>
#include <optional>

namespace {

// Directory of the built plugin libraries, fixed at compile time. The test that serves the editor
// library from the file store reads the library's bytes from here.
const QString kLibraries = QStringLiteral(STAVREL_PLUGIN_DIR);

using hostactions::TopLevel;
using hostactions::Typed;

// Every test starts with both libraries put in place, the names table reseeded and a TNames
// already prepared for viewing. The base fixtures supply the database, the store and the recorder
// of message boxes. Windows opened by a test use `table`, so it has to outlive them.
class HostsTest : public HostFixture {
protected:
    // The schema is created once for the suite, after the base has set up the database that
    // `dbName` refers to. The rows are put back before each test in SetUp, so a test may change
    // them freely but should leave the schema as it is.
    static void SetUpTestSuite()
    {
        StoreFixture::SetUpTestSuite();
        testdb::exec(dbName, TNames::Schema());
    }

    std::unique_ptr<TNames> table;

    void SetUp() override
    {
        // A fatal failure inside a called function only returns from that function. The macro
        // makes SetUp stop as well, so the steps below don't run on a fixture that is half set up.
        ASSERT_NO_FATAL_FAILURE(HostFixture::SetUp());
        // The seed gives three records, 1=Альфа, 2=Бета and 3=Гамма, and the next record inserted
        // gets id 12. The row counts, ids and list positions expected in the tests rest on this.
        testdb::exec(dbName, TNames::Seed());
        ASSERT_NO_FATAL_FAILURE(PutLibraries({kListPluginFile, kEditorPluginFile}));
        table = std::make_unique<TNames>(db.get());
        table->PrepareView(0);
    }
    void TearDown() override
    {
        // The libraries take their windows (and the frames in them) along before the table goes.
        CloseHosts();
        // The table is destroyed before the base tears down, since it was built on the fixture's
        // `db` connection.
        table.reset();
        StoreFixture::TearDown();
    }

    // Opens the list as a picker; `pick` acts on the list frame of the modal window.
    void Pick(int mode, const std::function<void(Tfrvtbl &)> &pick)
    {
        // A modal list doesn't return from OpenListForm until it is closed, so the work is split
        // in two: the first function opens the window, the second acts on it while the first is
        // still waiting. The result is false when no such window appeared.
        const bool reached = testdb::ActOnModalList(
            [&] {
                table->PrepareView(0);
                table->OpenListForm(mode, 0, true);
            },
            [&](QWidget &window, Tfrvtbl &frame) {
                EXPECT_EQ(window.windowTitle(), table->TableInfo(1));
                EXPECT_EQ(frame.Mode(), mode);
                EXPECT_EQ(frame.qtbl->rowCount(), 3);
                pick(frame);
                // A pick has to close the window by itself. If it didn't, the failure is recorded
                // without leaving the function and the window is closed here, because otherwise
                // the modal call would never return and the test would hang.
                if (window.isVisible()) {
                    ADD_FAILURE() << "the pick did not close the window";
                    window.close();
                }
            });
        EXPECT_TRUE(reached) << "no modal list window";
    }
    // Keys of the records now picked, in the order the cache holds them.
    QStringList CacheKeys() const { return cacheKeys(*table); }
    // Every stored record as "id=name", for example "2=Бета", read from the database and not from
    // the list, so a change that is only shown on screen doesn't pass for a saved one.
    QStringList Stored() const { return storedNames(testdb::DatabaseTest::db()); }
};

// Modes 0 and 3 pick a single record: the new pick replaces what the cache held and isn't added to
// it.
TEST_F(HostsTest, PickOne)
{
    for (int mode : {0, 3}) {
        SCOPED_TRACE(mode);
        // Record 1 is put in the cache before each mode, so the check for key 3 alone also shows
        // that the earlier pick was dropped.
        table->Cache()->Add(QStringLiteral("1"), U("Альфа"), QString());
        Pick(mode, [](Tfrvtbl &f) {
            f.qtbl->locate(QStringLiteral("id"), QStringLiteral("3"));
            f.ASelect->trigger();
        });
        EXPECT_EQ(CacheKeys(), QStringList{QStringLiteral("3")});
        EXPECT_EQ(table->Cache()->GetValue(0), U("Гамма"));
    }
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors().join('|'));
}

// Modes 4 and 5 pick several records at once. Rows 0 and 2 of the list are records 1 and 3.
TEST_F(HostsTest, PickSeveral)
{
    for (int mode : {4, 5}) {
        SCOPED_TRACE(mode);
        // Emptied for each mode, because in these modes what is already cached comes back as the
        // starting pick list and would hide a pick that did nothing.
        table->Cache()->Clear();
        Pick(mode, [](Tfrvtbl &f) {
            f.grid->SelectRows({0, 2});
            f.ASelect->trigger();
        });
        EXPECT_EQ(CacheKeys(), (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
    }
    // What the cache held is the pick list the window starts with; closing picks nothing new.
    Pick(4, [](Tfrvtbl &f) {
        EXPECT_EQ(f.lbxsel->count(), 2);
        // Closed without ASelect. The helper finds the window no longer visible and so reports no
        // failure.
        f.window()->close();
    });
    EXPECT_EQ(CacheKeys(), (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
}

TEST_F(HostsTest, ListWindowKeepsItsPlacement)
{
    // With false as the last argument the window isn't modal: the call returns at once and the
    // window is then found by its object name.
    table->OpenListForm(1, 0, false);
    QWidget *window = TopLevel(QStringLiteral("frmlist"));
    ASSERT_TRUE(window);
    window->resize(640, 420);
    window->close();
    // Carries out pending deleteLater() calls now. No event loop runs between these lines, so
    // without this a closed window could still exist when the next one is looked up under the same
    // name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The width is kept in a section named after the window and the table's view. The default of 0
    // makes a missing entry fail the check.
    EXPECT_EQ(env->Settings().readInteger(QStringLiteral("tirvan_vsql_test_names"), QStringLiteral("width"), 0), 640);

    table->OpenListForm(1, 0, false);
    window = TopLevel(QStringLiteral("frmlist"));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->size(), QSize(640, 420));
}

// With 1 as the second argument the list is shown in a host that the table keeps, reachable
// through ListHost() and ListController(). The other tests pass 0 and get a separate window.
TEST_F(HostsTest, ListControllerFrame)
{
    table->OpenListForm(1, 1, false);
    QWidget *window = TopLevel(QStringLiteral("frmlist"));
    ASSERT_TRUE(window);
    EXPECT_EQ(window, table->ListHost());
    EXPECT_EQ(window->windowTitle(), U("Просмотр имён"));
    auto *frame = window->findChild<Tfrvtbl *>();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame, table->ListController()->GetFrame());
    EXPECT_EQ(frame->qtbl->rowCount(), 3);
    // Closing only hides this host. The pointer stays valid, and opening the list again has to
    // give the same window.
    window->close();
    table->OpenListForm(1, 1, false);
    EXPECT_EQ(TopLevel(QStringLiteral("frmlist")), window) << "the host is the table's for good";
}

// One editor window goes through the whole cycle: update, a dropped change, a new record saved on
// closing, and a refused save. The steps build on one another, since each starts from the record
// and the list position the previous one left.
TEST_F(HostsTest, RecordEditedInTheHostReachesTheDatabase)
{
    // The editor library comes signed from the file store.
    QFile::remove(inProgramFolder(kEditorPluginFile));
    put(kEditorPluginFile, readFile(kLibraries + u'/' + kEditorPluginFile), QStringLiteral("1.0.0.1"));

    table->OpenListForm(1, 0, false);
    QWidget *list = TopLevel(QStringLiteral("frmlist"));
    ASSERT_TRUE(list);
    auto *frame = list->findChild<Tfrvtbl *>();
    ASSERT_TRUE(frame);
    frame->qtbl->locate(QStringLiteral("id"), QStringLiteral("2"));
    frame->AEditRec->trigger();
    // The version is recorded once the library has been taken from the store, so this shows that
    // opening the editor fetched it and that no copy left in the program folder was used.
    EXPECT_EQ(recordedVersion(kEditorPluginFile), QStringLiteral("1.0.0.1"));

    QWidget *editor = TopLevel(QStringLiteral("frmeditor"));
    ASSERT_TRUE(editor) << S(boxes.errors().join('|'));
    EXPECT_EQ(editor->windowTitle(), U("Редактирование имён"));
    auto *field = editor->findChild<QLineEdit *>(QStringLiteral("edtvalfld"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), U("Бета"));
    // The assertion inside leaves only this lambda: when a button is missing the failure is
    // recorded and the test goes on with the next line.
    const auto press = [editor](const char *name) {
        auto *b = editor->findChild<QPushButton *>(QString::fromLatin1(name));
        ASSERT_TRUE(b) << name;
        b->click();
    };

    field->setText(U("Бета новая"));
    press("btnUpdate");
    EXPECT_EQ(boxes.infos(), QStringList{Tfrdb0::kUpdated});
    EXPECT_EQ(Stored().at(1), U("2=Бета новая"));
    // fieldText reads the list's current row, so this also shows that after the reload the list
    // still stands on record 2.
    EXPECT_EQ(frame->qtbl->fieldText(QStringLiteral("name")), U("Бета новая")) << "the list was reloaded";

    // Unsaved changes: the host's own question reaches the program's dialogs.
    boxes.clear();
    // Entered as the user's own typing, which is what makes the editor ask before it moves on.
    Typed(field, U("Не сохранять"));
    // Answers are queued before the action, because the question is asked and answered inside the
    // click itself.
    boxes.answer({false});
    press("btnNext");
    EXPECT_EQ(boxes.questions(), QStringList{U("Вы желаете сохранить изменения?")});
    EXPECT_EQ(field->text(), U("Гамма"));
    // The move went from record 2 to record 3. The dropped text must not have ended up in the
    // record moved to either.
    EXPECT_EQ(Stored().at(2), U("3=Гамма"));

    boxes.clear();
    // Clearing leaves the editor without a record, so what is typed next is saved as a new one and
    // not over record 3.
    press("btnClear");
    EXPECT_TRUE(boxes.questions().isEmpty()) << "nothing changed, nothing asked";
    EXPECT_TRUE(field->text().isEmpty());
    Typed(field, U("Дзета"));
    boxes.answer({true});
    editor->close(); // asks, saves as new, closes
    EXPECT_EQ(boxes.questions(), QStringList{U("Вы желаете сохранить изменения?")});
    // value(3) gives an empty string when there is no fourth record, where at(3) would abort the
    // run instead of failing the check.
    EXPECT_EQ(Stored().value(3), U("12=Дзета"));
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(frame->qtbl->fieldText(QStringLiteral("id")), QStringLiteral("12"));

    // A refused save keeps the window and what was typed.
    frame->AAddRec->trigger();
    // Adding a record brings back the window closed above. That window was hidden, not deleted,
    // which is why `editor` and `field` can still be used.
    ASSERT_TRUE(editor->isVisible());
    EXPECT_TRUE(field->text().isEmpty());
    Typed(field, U("Альфа"));
    boxes.clear();
    // The user agrees to save, but the name Альфа already belongs to record 1. The save is refused
    // with a message and the close is refused along with it.
    boxes.answer({true});
    editor->close();
    EXPECT_EQ(boxes.infos(), QStringList{Tfrdb0::kDuplicate});
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(field->text(), U("Альфа"));
}

} // namespace

namespace {

// The same path as for the names table, taken by the subjects table: list, editor, update, and the
// stored rows read back.
TEST_F(HostsTest, TheSubjectsDirectoryListsAndEditsThroughThePlugins)
{
    // The hook installed here outlives the test body, so it is taken out again in the last line.
    InstallOneFieldEditor();
    testdb::exec(dbName, QStringLiteral("insert into predmets(predmet) values ('Математика'), ('Физика');"));
    auto subjects = std::make_unique<Tpredmets>(db.get());
    subjects->PrepareView(0);
    subjects->OpenListForm(1, 0, false);
    QWidget *list = TopLevel(QStringLiteral("frmlist"));
    ASSERT_TRUE(list) << S(boxes.errors().join('|'));
    auto *frame = list->findChild<Tfrvtbl *>();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->qtbl->rowCount(), 2);
    ASSERT_TRUE(frame->qtbl->locate(QStringLiteral("predmet"), U("Физика")));
    frame->AEditRec->trigger();

    QWidget *editor = TopLevel(QStringLiteral("frmeditor"));
    ASSERT_TRUE(editor) << S(boxes.errors().join('|'));
    // The caption comes from the table being edited, so a host that still showed another table's
    // caption would fail here.
    EXPECT_EQ(editor->windowTitle(), subjects->EditorCaption());
    auto *field = editor->findChild<QLineEdit *>(QStringLiteral("edtvalfld"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), U("Физика"));
    field->setText(U("Физика и астрономия"));
    auto *update = editor->findChild<QPushButton *>(QStringLiteral("btnUpdate"));
    ASSERT_TRUE(update);
    update->click();

    QSqlQuery q(testdb::DatabaseTest::db());
    // Ordered by id because an updated row may otherwise come back in a different place.
    ASSERT_TRUE(q.exec(QStringLiteral("select predmet from predmets order by id")));
    QStringList stored;
    while (q.next())
        stored << q.value(0).toString();
    EXPECT_EQ(stored, (QStringList{U("Математика"), U("Физика и астрономия")}));

    // The windows and the libraries go before the table they show.
    for (QWidget *w : QApplication::topLevelWidgets())
        w->close();
    // Closing may only schedule a window's deletion. The deletions have to run while the library
    // is still loaded, since the windows' code lives in it; only then are the plugins unloaded and
    // the table released.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    db->UnloadPlugins();
    subjects.reset();
    SetOneFieldEditorHook(nullptr);
}

} // namespace

namespace {

// A textbook keeps its authors twice: as text in books.authorsbk and as rows in confbooksauthors.
// The test picks authors through the modal list and checks that both are updated by one save.
TEST_F(HostsTest, ATextbookGetsItsAuthorsFromTheListWindowAndKeepsThemInItsLinks)
{
    InstallBookEditor();
    // One textbook with a single linked author, 501, and two more authors, 502 and 503, left free
    // to be added. The link row has to agree with the text in authorsbk.
    testdb::exec(dbName, QStringLiteral(
        "insert into predmets (id, predmet) values (501, 'Алгебра');"
        "insert into authors (id, author) values (501, 'Морозов И.А.'), (502, 'Никитина Г.В.'), (503, 'Орлов П.С.');"
        "insert into books (id, namebook, predmetid, authorsbk, izdvo, clss, inclss, blocked)"
        " values (501, 'Алгебра 7', 501, 'Морозов И.А.', 'Знание', '7', '7', false);"
        "insert into confbooksauthors (id, authorid, bookid) values (501, 501, 501);"));
    auto books = std::make_unique<Tbooks>(db.get());
    books->PrepareView(1);
    books->OpenListForm(1, 0, false);
    QWidget *list = TopLevel(QStringLiteral("frmlist"));
    ASSERT_TRUE(list) << S(boxes.errors().join('|'));
    auto *listFrame = list->findChild<Tfrvtbl *>();
    ASSERT_TRUE(listFrame);
    ASSERT_TRUE(listFrame->qtbl->locate(QStringLiteral("id"), QStringLiteral("501")));
    listFrame->AEditRec->trigger();

    QWidget *editor = TopLevel(QStringLiteral("frmeditor"));
    ASSERT_TRUE(editor) << S(boxes.errors().join('|'));
    EXPECT_EQ(editor->windowTitle(), Tbooks::kEditorCaption);
    auto *frame = editor->findChild<Tfrvbks *>();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->edtnmbk->text(), U("Алгебра 7"));
    EXPECT_EQ(frame->edtau->text(), U("Морозов И.А."));

    // The authors' list opens with the textbook's author picked; two more are added to it.
    bool reached = false;
    // Queued before the click below, because the click doesn't return while the authors' list is
    // open. The timer fires inside the modal loop and works the picker from there.
    QTimer::singleShot(0, [&] {
        QWidget *window = QApplication::activeModalWidget();
        auto *picker = window ? window->findChild<Tfrvtbl *>() : nullptr;
        // Any modal window without a list, such as an unexpected message, is closed so that the
        // click can return. `reached` then stays false and the test fails on it.
        if (!picker) {
            if (window)
                window->close();
            return;
        }
        reached = true;
        EXPECT_EQ(picker->Mode(), 4);
        EXPECT_EQ(picker->lbxsel->count(), 1);
        // Every row but author 501, who is in the pick list from the start. Two rows are added to
        // the one already there, which gives the 3 expected below.
        QList<int> rows;
        for (int row = 0; row < picker->qtbl->rowCount(); ++row)
            if (picker->qtbl->text(row, picker->qtbl->fieldIndex(QStringLiteral("id"))) != QStringLiteral("501"))
                rows << row;
        picker->grid->SelectRows(rows);
        picker->AAddSelList->trigger();
        EXPECT_EQ(picker->lbxsel->count(), 3);
        // Accepts the pick list as a whole, not only the rows selected in the grid.
        picker->ASelect->trigger();
        if (window->isVisible())
            window->close();
    });
    frame->btnau->click();
    ASSERT_TRUE(reached) << "no modal list of authors";
    // At this point only the editor's field has changed; the text and the links reach the database
    // with btnUpdate.
    EXPECT_EQ(frame->edtau->text(), U("Морозов И.А., Никитина Г.В., Орлов П.С."));

    editor->findChild<QPushButton *>(QStringLiteral("btnUpdate"))->click();
    EXPECT_EQ(boxes.infos(), QStringList{Tfrvbks::kUpdated}) << S(boxes.errors().join('|'));
    QSqlQuery q(testdb::DatabaseTest::db());
    ASSERT_TRUE(q.exec(QStringLiteral("select authorid from confbooksauthors where bookid=501 order by id")));
    QStringList linked;
    while (q.next())
        linked << q.value(0).toString();
    EXPECT_EQ(linked, (QStringList{QStringLiteral("501"), QStringLiteral("502"), QStringLiteral("503")}));
    EXPECT_EQ(listFrame->qtbl->fieldText(QStringLiteral("authorsbk")), U("Морозов И.А., Никитина Г.В., Орлов П.С."))
        << "the list was reloaded";

    // Changes dropped in the host are not asked about a second time by the frame.
    boxes.clear();
    Typed(frame->edtnmbk, U("Не сохранять"));
    boxes.answer({false});
    editor->findChild<QPushButton *>(QStringLiteral("btnNext"))->click();
    EXPECT_EQ(boxes.questions(), QStringList{Tfrvbks::kAskSave});
    // What matters is that the dropped text is gone, whichever record the editor shows after the
    // move.
    EXPECT_NE(frame->edtnmbk->text(), U("Не сохранять"));

    // What the frame puts into its controls itself (loading, clearing, an import) is no change
    // of the user's: closing asks nothing.
    boxes.clear();
    frame->ClearFields();
    frame->edtizd->setText(U("Просвещение"));
    frame->cmbxprdm->setCurrentIndex(0);
    frame->chbxblocked->setChecked(!frame->chbxblocked->isChecked());
    editor->close();
    EXPECT_TRUE(boxes.questions().isEmpty()) << S(boxes.questions().join('|'));
    EXPECT_FALSE(editor->isVisible());

    for (QWidget *w : QApplication::topLevelWidgets())
        w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    db->UnloadPlugins();
    books.reset();
    // The hook is registered under the table's name, so the same name is needed to remove it. It
    // goes last, when no window or table uses it any more.
    SetTableEditorHook(Tbooks::Description().table, nullptr);
}

} // namespace

namespace {

using pickereditor::TOrder;

// What the user does in the editor opened from the names picker, and what then holds.
struct TEditorAct {
    // Shown together with the closing order in the trace of a failure.
    const char *name;
    // True for a new record: no row is then located in the picker before the editor is opened.
    bool insert;
    // Runs while the editor is open over the picker. An act may close the editor itself or leave
    // that to the steps that follow.
    std::function<void(QWidget &editor, Tfrvtbl &picker, dialogs::Recorder &boxes)> act;
    // The stored names afterwards, and the name on which the picker's list then stands.
    QStringList stored;
    // This is the record the editor ended on, which may differ from the one changed: after "a
    // change, next, saved" record 2 is changed but the list stands on Гамма.
    QString current;
};

// The names list opened as a picker from a window with unsaved typing, and the record editor
// opened from the picker: every act in the editor, in every order of closing.
TEST_F(HostsTest, AnEditorOpenedFromAPickerTakesInputAndOutlivesNothing)
{
    InstallOneFieldEditor();
    const auto field = [](QWidget &editor) { return editor.findChild<QLineEdit *>(QStringLiteral("edtvalfld")); };
    const QStringList seeded{QStringLiteral("1=") + U("Альфа"), QStringLiteral("2=") + U("Бета"),
                             QStringLiteral("3=") + U("Гамма")};
    // Unless it inserts, an act starts on record 2, Бета. The lambdas refer to `field` and
    // `seeded` of this test, so the list can't be used outside it.
    const QList<TEditorAct> acts{
        {"next and prior", false,
         [&](QWidget &editor, Tfrvtbl &, dialogs::Recorder &) {
             // From Бета next gives Гамма, then prior twice goes back through Бета to Альфа, and
             // the picker's list has to follow to the same record.
             pickereditor::Press(editor, "btnNext");
             EXPECT_EQ(field(editor)->text(), U("Гамма"));
             pickereditor::Press(editor, "btnPrior");
             pickereditor::Press(editor, "btnPrior");
             EXPECT_EQ(field(editor)->text(), U("Альфа"));
         },
         seeded, U("Альфа")},
        {"a change saved", false,
         [&](QWidget &editor, Tfrvtbl &, dialogs::Recorder &b) {
             // The text is added to what the field holds, so Бета becomes "Бета 2". The assertion
             // leaves only this act; the checks after the run still follow.
             ASSERT_TRUE(pickereditor::TypeThroughPlatform(field(editor), QStringLiteral(" 2")));
             pickereditor::Press(editor, "btnUpdate");
             EXPECT_EQ(b.infos(), QStringList{Tfrdb0::kUpdated});
         },
         {seeded[0], QStringLiteral("2=") + U("Бета 2"), seeded[2]}, U("Бета 2")},
        {"a change, next, saved", false,
         [&](QWidget &editor, Tfrvtbl &, dialogs::Recorder &b) {
             ASSERT_TRUE(pickereditor::TypeThroughPlatform(field(editor), QStringLiteral(" 2")));
             // "Yes" saves record 2 first and only then moves, so both the new name and the move
             // to Гамма are expected.
             b.answer({true});
             pickereditor::Press(editor, "btnNext");
             EXPECT_EQ(field(editor)->text(), U("Гамма"));
         },
         {seeded[0], QStringLiteral("2=") + U("Бета 2"), seeded[2]}, U("Гамма")},
        {"a change, next, dropped", false,
         [&](QWidget &editor, Tfrvtbl &, dialogs::Recorder &b) {
             ASSERT_TRUE(pickereditor::TypeThroughPlatform(field(editor), QStringLiteral(" 2")));
             b.answer({false});
             pickereditor::Press(editor, "btnNext");
             EXPECT_EQ(field(editor)->text(), U("Гамма"));
         },
         seeded, U("Гамма")},
        {"a change, closed, dropped", false,
         [&](QWidget &editor, Tfrvtbl &, dialogs::Recorder &b) {
             ASSERT_TRUE(pickereditor::TypeThroughPlatform(field(editor), QStringLiteral(" 2")));
             b.answer({false});
             pickereditor::Press(editor, "btnClose");
             EXPECT_FALSE(editor.isVisible());
             EXPECT_EQ(b.questions(), QStringList{U("Вы желаете сохранить изменения?")});
         },
         seeded, U("Бета")},
        {"a change, Esc, saved", false,
         [&](QWidget &editor, Tfrvtbl &, dialogs::Recorder &b) {
             ASSERT_TRUE(pickereditor::TypeThroughPlatform(field(editor), QStringLiteral(" 2")));
             b.answer({true});
             // Esc has to take the same path as closing the window: the question is asked, and on
             // "yes" the change is saved before the editor goes.
             pickereditor::EscThroughPlatform(&editor);
             EXPECT_FALSE(editor.isVisible());
         },
         {seeded[0], QStringLiteral("2=") + U("Бета 2"), seeded[2]}, U("Бета 2")},
        {"a new record stored", true,
         [&](QWidget &editor, Tfrvtbl &, dialogs::Recorder &b) {
             ASSERT_TRUE(pickereditor::TypeThroughPlatform(field(editor), QStringLiteral("Delta")));
             pickereditor::Press(editor, "btnInsert");
             EXPECT_EQ(b.infos(), QStringList{Tfrdb0::kInserted});
         },
         {seeded[0], seeded[1], seeded[2], QStringLiteral("12=Delta")}, QStringLiteral("Delta")},
    };
    for (const TEditorAct &a : acts) {
        // Seven acts in each closing order, every one on fresh rows and a fresh window behind, so
        // no run depends on the one before.
        for (const TOrder order : pickereditor::kOrders) {
            SCOPED_TRACE(std::string(a.name) + ", " + pickereditor::Name(order));
            // Seeding also restores the number the next record gets: the new record is expected as
            // 12 in every order.
            testdb::exec(dbName, TNames::Seed());
            boxes.clear();
            QWidget behind;
            behind.setObjectName(QStringLiteral("behind"));
            // Owned by `behind`, which is destroyed at the end of each pass and takes the field
            // with it.
            auto *typing = new QLineEdit(&behind);
            behind.show();
            typing->setText(QStringLiteral("typed before"));
            QString current;
            pickereditor::TSteps steps;
            steps.behind = &behind;
            steps.open = [&] {
                table->PrepareView(0);
                // Emptied so that exactly one cached record afterwards proves the pick was made in
                // this pass.
                table->Cache()->Clear();
                table->OpenListForm(0, 0, true);
            };
            if (!a.insert)
                steps.place = [](Tfrvtbl &f) { f.qtbl->locate(QStringLiteral("id"), QStringLiteral("2")); };
            steps.inEditor = [&](QWidget &editor, Tfrvtbl &picker) { a.act(editor, picker, boxes); };
            steps.afterEditor = [&](Tfrvtbl &picker) {
                // Read before ASelect, which closes the picker and with it the list being asked.
                current = picker.qtbl->fieldText(QStringLiteral("name"));
                picker.ASelect->trigger(); // the record the list stands on is the pick
            };
            pickereditor::ExpectHeld(pickereditor::Run(steps, order));
            EXPECT_EQ(Stored(), a.stored);
            EXPECT_EQ(current, a.current) << "the picker's list stands on the record edited";
            // Fatal, because the next line reads entry 0 and must not do so on an empty cache.
            ASSERT_EQ(table->Cache()->Count(), 1);
            EXPECT_EQ(table->Cache()->GetValue(0), a.current);
            EXPECT_TRUE(behind.isVisible());
            EXPECT_EQ(typing->text(), QStringLiteral("typed before"));
            EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors().join('|'));
            // The editor that stays with its table is used again from the next picker.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // The windows are closed before the hook is removed, as the editor in them was set up through
    // it.
    CloseHosts();
    SetOneFieldEditorHook(nullptr);
}

// The textbook editor's authors picker, and an author's editor opened from it: the textbook
// typed into behind them is kept, whatever the user tries to close first.
TEST_F(HostsTest, TheTextbookEditorKeepsItsTypingThroughTheAuthorsPickerAndTheAuthorsEditor)
{
    InstallOneFieldEditor();
    InstallBookEditor();
    testdb::exec(dbName, QStringLiteral(
        "insert into predmets (id, predmet) values (601, 'Физика');"
        "insert into authors (id, author) values (601, 'Петров А.А.'), (602, 'Сидоров Б.Б.');"
        "insert into books (id, namebook, predmetid, authorsbk, izdvo, clss, inclss, blocked)"
        " values (601, 'Физика 8', 601, 'Петров А.А.', 'Знание', '8', '8', false);"
        "insert into confbooksauthors (id, authorid, bookid) values (601, 601, 601);"));
    auto books = std::make_unique<Tbooks>(db.get());
    books->PrepareView(1);
    books->OpenListForm(1, 0, false);
    QWidget *list = TopLevel(QStringLiteral("frmlist"));
    ASSERT_TRUE(list);
    auto *listFrame = list->findChild<Tfrvtbl *>();
    ASSERT_TRUE(listFrame->qtbl->locate(QStringLiteral("id"), QStringLiteral("601")));
    listFrame->AEditRec->trigger();
    QWidget *bookEditor = TopLevel(QStringLiteral("frmeditor"));
    ASSERT_TRUE(bookEditor);
    auto *book = bookEditor->findChild<Tfrvbks *>();
    ASSERT_TRUE(book);
    // Numbers the typed title, so text left over from an earlier pass can't be taken for this
    // one's. The textbook isn't saved between passes and stays changed throughout.
    int n = 0;
    for (const TOrder order : pickereditor::kOrders) {
        SCOPED_TRACE(pickereditor::Name(order));
        const QString typed = U("Физика 8 изд. ") + QString::number(++n);
        Typed(book->edtnmbk, typed);
        // Cleared on each pass, so the count of questions below covers only this order of closing.
        boxes.clear();
        pickereditor::TSteps steps;
        steps.behind = bookEditor;
        steps.open = [&] { book->btnau->click(); };
        steps.place = [](Tfrvtbl &f) { f.qtbl->locate(QStringLiteral("id"), QStringLiteral("602")); };
        // Two changes are made and both refused: "x" when moving on and "y" when closing. That
        // accounts for the two questions expected after the run; a third would mean the textbook
        // editor had asked about its own typing.
        steps.inEditor = [&](QWidget &editor, Tfrvtbl &) {
            auto *name = editor.findChild<QLineEdit *>(QStringLiteral("edtvalfld"));
            ASSERT_TRUE(name);
            ASSERT_TRUE(pickereditor::TypeThroughPlatform(name, QStringLiteral("x")));
            boxes.answer({false});
            pickereditor::Press(editor, "btnNext"); // «Нет»: the author stays as stored
            ASSERT_TRUE(pickereditor::TypeThroughPlatform(name, QStringLiteral("y")));
            boxes.answer({false});
            pickereditor::Press(editor, "btnClose");
        };
        pickereditor::ExpectHeld(pickereditor::Run(steps, order));
        EXPECT_TRUE(bookEditor->isVisible());
        EXPECT_EQ(book->edtnmbk->text(), typed) << "the textbook's typing is kept";
        EXPECT_EQ(boxes.questions().size(), 2) << S(boxes.questions().join('|'));
        EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors().join('|'));
    }
    // The textbook is still saved from its editor, into the list it was opened from.
    boxes.clear();
    pickereditor::Press(*bookEditor, "btnUpdate");
    EXPECT_EQ(boxes.infos(), QStringList{Tfrvbks::kUpdated}) << S(boxes.errors().join('|'));
    // The title is the one typed in the last pass, number 3, and it shows in the list because
    // saving reloaded it.
    EXPECT_EQ(listFrame->qtbl->fieldText(QStringLiteral("namebook")), U("Физика 8 изд. 3"));

    CloseHosts();
    books.reset();
    SetTableEditorHook(Tbooks::Description().table, nullptr);
    SetOneFieldEditorHook(nullptr);
}

} // namespace

namespace {

// A list window beside the main window, with the record editor opened from it beside it too:
// the list frees its rows when it closes, so it does not close before the editor has, and the
// editor asks about its changes first.
TEST_F(HostsTest, AListWindowClosesOnlyAfterTheEditorOnItsRows)
{
    // Each case opens a list and an editor on record 2, types or doesn't, then closes the list and
    // not the editor.
    const struct {
        const char *name;
        QString typed;              // empty: nothing typed
        // No value means that no question is expected and no answer is queued.
        std::optional<bool> answer; // to «Вы желаете сохранить изменения?»
        bool stays;                 // the save asked for was refused: both windows stay
        // Empty means that record 2 is still stored as Бета.
        QStringList stored;
    } cases[] = {
        {"nothing changed", QString(), std::nullopt, false, {}},
        {"a change dropped", U(" 2"), false, false, {}},
        {"a change saved", U(" 2"), true, false, {QStringLiteral("2=") + U("Бета 2")}},
        {"a save refused", U("запрет"), true, true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testdb::exec(dbName, TNames::Seed());
        boxes.clear();
        table->PrepareView(0);
        table->OpenListForm(1, 0, false);
        // The list window is deleted after it closes. QPointer then turns null, so the later
        // checks can ask about the window without touching freed memory.
        QPointer<QWidget> list = TopLevel(QStringLiteral("frmlist"));
        ASSERT_TRUE(list);
        auto *frame = list->findChild<Tfrvtbl *>();
        ASSERT_TRUE(frame->qtbl->locate(QStringLiteral("id"), QStringLiteral("2")));
        frame->AEditRec->trigger();
        QPointer<QWidget> editor = TopLevel(QStringLiteral("frmeditor"));
        ASSERT_TRUE(editor);
        auto *field = editor->findChild<QLineEdit *>(QStringLiteral("edtvalfld"));
        if (!c.typed.isEmpty()) {
            // The refused name has to stand alone, so the field is cleared first. Other typing is
            // added to the stored name: Бета and " 2" give "Бета 2".
            if (c.typed == U("запрет"))
                field->clear();
            Typed(field, field->text() + c.typed);
        }
        if (c.answer)
            boxes.answer({*c.answer});
        // Closing the list first makes the editor on its rows close, and that is where the
        // question comes from.
        list->close();
        EXPECT_EQ(boxes.questions().size(), c.answer ? 1 : 0);
        EXPECT_EQ(list && list->isVisible(), c.stays);
        EXPECT_EQ(editor->isVisible(), c.stays);
        // filter() keeps every entry that contains "2=", which would include an id such as 12. No
        // record is added here, so only record 2 matches.
        QStringList expected = storedNames(testdb::DatabaseTest::db()).filter(QStringLiteral("2="));
        EXPECT_EQ(expected, c.stored.isEmpty() ? QStringList{QStringLiteral("2=") + U("Бета")} : c.stored);
        if (c.stays) {
            // The editor still moves through the list's rows; «Нет» lets both go.
            boxes.answer({false});
            // "No" drops the refused text and moves to Гамма. Nothing is unsaved after that, so
            // closing the list asks no further question and takes both windows away.
            editor->findChild<QPushButton *>(QStringLiteral("btnNext"))->click();
            EXPECT_EQ(field->text(), U("Гамма"));
            list->close();
            EXPECT_FALSE(list && list->isVisible());
            EXPECT_FALSE(editor->isVisible());
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(list) << "a list window beside the main window goes when closed";
    }
}

} // namespace

namespace {

// A list window that goes without being closed (deleted as the program ends) takes the editor
// on its rows out of sight: nothing is left to move through rows that are gone, and the editor
// serves the next list it is opened from.
TEST_F(HostsTest, AListWindowDeletedTakesTheEditorOnItsRowsAlong)
{
    // Here the list is destroyed without a close event, so the question and the refusal of the
    // test above never come into play. The editor has to let go of the rows when the list is
    // destroyed.
    table->PrepareView(0);
    table->OpenListForm(1, 0, false);
    QWidget *list = TopLevel(QStringLiteral("frmlist"));
    ASSERT_TRUE(list);
    list->findChild<Tfrvtbl *>()->AEditRec->trigger();
    QPointer<QWidget> editor = TopLevel(QStringLiteral("frmeditor"));
    ASSERT_TRUE(editor);
    delete list;
    // The editor window isn't owned by the list: it survives the deletion, hidden, and is opened
    // again below. QPointer would be null had it gone too.
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->isVisible());

    table->OpenListForm(1, 0, false);
    list = TopLevel(QStringLiteral("frmlist"));
    ASSERT_TRUE(list);
    auto *frame = list->findChild<Tfrvtbl *>();
    ASSERT_TRUE(frame->qtbl->locate(QStringLiteral("id"), QStringLiteral("3")));
    frame->AEditRec->trigger();
    // Checked through the pointer kept from the first list, so it is the same editor window that
    // now serves the second one.
    ASSERT_TRUE(editor->isVisible());
    auto *field = editor->findChild<QLineEdit *>(QStringLiteral("edtvalfld"));
    EXPECT_EQ(field->text(), U("Гамма"));
    // Moving from record 3 back to record 2 shows that the editor walks the rows of the new list
    // and holds nothing of the deleted one.
    editor->findChild<QPushButton *>(QStringLiteral("btnPrior"))->click();
    EXPECT_EQ(field->text(), U("Бета"));
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors().join('|'));
}

} // namespace
