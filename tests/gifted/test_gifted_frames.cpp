// The event and pupil edit frames offscreen against the local cluster: insert, duplicates,
// the new row found again by its whole key, unchanged updates, moving with changes, failed
// look-ups and checks, the kept panel widths, and the controllers made through the hooks.

#include "DataSet.h"
#include "GiftedFixture.h"
#include "IniFile.h"
#include "ProgramStatements.h"
#include "Uccnss.h"
#include "Ucfremp.h"
#include "Ucsl.h"
#include "Ucvsls.h"

#include <QAction>
#include <QComboBox>
#include "DateEdits.h"
#include <QLineEdit>
#include <QSplitter>

#include <functional>
#include <memory>

namespace {

using namespace gifted;

class GiftedFrames : public GiftedTest {
protected:
    DataSet list;
    QAction reload;
    QString listSql;
    int reloads = 0;
    // The boxes shown before each reload: the list is reloaded before the information box.
    QList<int> boxesAtReload;

    void SetUp() override
    {
        GiftedTest::SetUp();
        QObject::connect(&reload, &QAction::triggered, [this] {
            ++reloads;
            boxesAtReload << int(boxes.shown().size());
            // As the list frame reloads: back on the row that was current.
            const QString current = list.fieldText(U("id"));
            db->OpenQuery(&list, listSql, U("list"));
            list.locate(U("id"), current);
        });
    }
    void TearDown() override
    {
        env->Settings().eraseSection(U("positions"));
        list.close();
        GiftedTest::TearDown();
    }

    // The list of `sql` on the row of that id (none: the first row), handed to the frame.
    void onRow(TGiftedFrame &frame, const QString &sql, const QString &id = QString())
    {
        listSql = sql;
        ASSERT_TRUE(db->OpenQuery(&list, listSql, U("list")));
        if (!id.isEmpty()) {
            ASSERT_TRUE(list.locate(U("id"), id));
        }
        frame.SetDataSet(&list);
        frame.SetListKeyField(U("id"));
        frame.SetRefreshAction(&reload);
    }

    static void pick(QComboBox *box, const QString &text)
    {
        const int i = box->findText(text);
        ASSERT_GE(i, 0) << S(text);
        box->setCurrentIndex(i);
    }

    // The table is out of reach while `run` runs: every statement on it fails.
    void withTableMissing(const QString &table, const std::function<void()> &run)
    {
        testdb::exec(dbName, QStringLiteral("alter table %1 rename to %1_away").arg(table));
        run();
        testdb::exec(dbName, QStringLiteral("alter table %1_away rename to %1").arg(table));
    }
};

const QString kEvents = U("select id from od_concurses order by id");
const QString kPupils = U("select id from od_students order by id");

void fillEvent(Tfremp &f, const char *name, const char *level, const char *type, QDate date, const char *subject)
{
    f.ClearFields();
    f.edtnmmp->setText(U(name));
    if (*level)
        f.cmbxlmp->setCurrentIndex(f.cmbxlmp->findText(U(level)));
    if (*type)
        f.cmbxtmp->setCurrentIndex(f.cmbxtmp->findText(U(type)));
    f.dtmp->setDate(date);
    if (*subject)
        f.cmbxpmp->setCurrentIndex(f.cmbxpmp->findText(U(subject)));
}

TEST_F(GiftedFrames, AnEventIsInsertedOnceAndTheListMovesToIt)
{
    Tcnss events(db.get());
    Tfremp f(nullptr, &events);
    onRow(f, kEvents);
    fillEvent(f, "Турнир юных физиков", "Областной", "Олимпиада", QDate(2014, 5, 6), "Химия");
    const int before = count(U("od_concurses"));
    EXPECT_EQ(f.InsertData(), 1);
    EXPECT_EQ(boxes.infos(), QStringList{TGiftedFrame::kInserted});
    EXPECT_EQ(boxesAtReload, QList<int>{0});
    const QString id = scalar(U("select id from od_concurses where name='Турнир юных физиков' and level=902 and type=901"
                                " and date='2014-05-06' and predmet=902"));
    EXPECT_EQ(count(U("od_concurses")), before + 1);
    // The reloaded list stands on the new row, found by its whole key.
    EXPECT_EQ(list.fieldText(U("id")), id);

    // The same event again: refused as a duplicate, the answer yes.
    boxes.clear();
    fillEvent(f, "Турнир юных физиков", "Областной", "Олимпиада", QDate(2014, 5, 6), "Химия");
    EXPECT_EQ(f.InsertData(), 1);
    EXPECT_EQ(boxes.infos(), QStringList{TGiftedFrame::kExists});
    EXPECT_EQ(count(U("od_concurses")), before + 1);
    EXPECT_EQ(reloads, 1);
}

TEST_F(GiftedFrames, AnEventIsShownAndAnUnchangedUpdateRunsNothing)
{
    Tcnss events(db.get());
    Tfremp f(nullptr, &events);
    // Each name once, in alphabetical order, whatever the directory holds twice.
    QStringList types;
    for (int i = 0; i < f.cmbxtmp->count(); ++i)
        types << f.cmbxtmp->itemText(i);
    EXPECT_EQ(types, (QStringList{U("Дубль"), U("Олимпиада")}));

    onRow(f, kEvents, U("902"));
    f.LoadRecord();
    EXPECT_EQ(f.edtnmmp->text(), U("Олимпиада"));
    EXPECT_EQ(f.cmbxlmp->currentText(), U("Областной"));
    EXPECT_EQ(f.cmbxtmp->currentText(), U("Олимпиада"));
    EXPECT_EQ(f.cmbxpmp->currentText(), U("Физика"));
    EXPECT_EQ(f.dtmp->date(), QDate(2012, 9, 1));
    EXPECT_EQ(f.UpdateData(), 1);
    EXPECT_TRUE(boxes.shown().isEmpty());
    EXPECT_EQ(reloads, 0);

    f.dtmp->setDate(QDate(2012, 9, 3));
    EXPECT_EQ(f.UpdateData(), 1);
    EXPECT_EQ(boxes.infos(), QStringList{TGiftedFrame::kUpdated});
    EXPECT_EQ(scalar(U("select date from od_concurses where id=902")), U("03.09.2012"));
    EXPECT_EQ(reloads, 1);
}

TEST_F(GiftedFrames, MovingWithChangesAsksFirst)
{
    Tcnss events(db.get());
    Tfremp f(nullptr, &events);
    onRow(f, kEvents, U("903"));
    f.LoadRecord();
    f.edtnmmp->setText(U("Дубль изменённый"));
    boxes.answer({false});
    f.NextRecord();
    EXPECT_EQ(boxes.questions(), QStringList{TGiftedFrame::kAskSave});
    EXPECT_EQ(list.fieldText(U("id")), U("904"));
    EXPECT_EQ(events.Record().id, U("904"));
    EXPECT_EQ(scalar(U("select name from od_concurses where id=903")), U("Дубль"));

    // At the last row the same event is loaded again; nothing changed, nothing asked.
    boxes.clear();
    f.NextRecord();
    EXPECT_EQ(events.Record().id, U("904"));
    f.PriorRecord();
    EXPECT_TRUE(boxes.questions().isEmpty());
    EXPECT_EQ(events.Record().id, U("903"));
    EXPECT_EQ(f.edtnmmp->text(), U("Дубль"));
}

TEST_F(GiftedFrames, AFailedLookUpSavesNothing)
{
    Tcnss events(db.get());
    Tfremp f(nullptr, &events);
    // An event shown first: its ids must not be saved with the new one.
    onRow(f, kEvents, U("901"));
    f.LoadRecord();
    const int before = count(U("od_concurses"));
    fillEvent(f, "Без уровня", "", "Олимпиада", QDate(2015, 1, 1), "Физика");
    EXPECT_EQ(events.Edited(Tcnss::Level), QString());
    EXPECT_EQ(f.InsertData(), 0);
    EXPECT_EQ(boxes.errors(), QStringList{Tfremp::kNoLevel});
    EXPECT_TRUE(boxes.infos().isEmpty());

    // A name its directory holds twice cannot be told either.
    boxes.clear();
    fillEvent(f, "Двойной тип", "Районный", "Дубль", QDate(2015, 1, 1), "Физика");
    EXPECT_EQ(f.InsertData(), 0);
    EXPECT_EQ(boxes.errors(), QStringList{kNameTwice.arg(U("Дубль"), U("Справочник типов мероприятия"))});

    // An update with a failed look-up writes nothing.
    boxes.clear();
    f.LoadRecord();
    f.cmbxpmp->setCurrentIndex(-1);
    EXPECT_EQ(f.UpdateData(), 0);
    EXPECT_EQ(boxes.errors(), QStringList{Tfremp::kNoSubject});
    EXPECT_EQ(count(U("od_concurses")), before);
    EXPECT_EQ(scalar(U("select predmet from od_concurses where id=901")), U("901"));
    EXPECT_EQ(reloads, 0);
}

TEST_F(GiftedFrames, ANameItsDirectoryHoldsTwiceBlocksOnlyANewChoiceOfIt)
{
    // Event 903 is of the type "Дубль" (902), a name its directory holds twice.
    testdb::exec(dbName, U("update od_concurses set type=902 where id=903"));
    const QString twice = kNameTwice.arg(U("Дубль"), U("Справочник типов мероприятия"));
    const struct {
        const char *what;
        const char *event;
        std::function<void(Tfremp &)> edit;
        QStringList errors; // none: saved
        const char *stored; // name, type
    } cases[] = {
        {"only the title changed", "903", [](Tfremp &f) { f.edtnmmp->setText(U("Дубль новый")); }, {},
         "Дубль новый 902"},
        {"the type picked away and back", "903",
         [](Tfremp &f) {
             pick(f.cmbxtmp, U("Олимпиада"));
             pick(f.cmbxtmp, U("Дубль"));
         },
         {}, "Дубль 902"},
        {"another type picked", "903", [](Tfremp &f) { pick(f.cmbxtmp, U("Олимпиада")); }, {}, "Дубль 901"},
        {"the name held twice picked anew", "904", [](Tfremp &f) { pick(f.cmbxtmp, U("Дубль")); }, {twice},
         "Дубль 901"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Tcnss events(db.get());
        Tfremp f(nullptr, &events);
        onRow(f, kEvents, U(c.event));
        f.LoadRecord();
        c.edit(f);
        boxes.clear();
        EXPECT_EQ(f.UpdateData(), c.errors.isEmpty() ? 1 : 0);
        EXPECT_EQ(boxes.errors(), c.errors);
        EXPECT_EQ(scalar(U("select name || ' ' || type from od_concurses where id=") + U(c.event)), U(c.stored));
        testdb::exec(dbName, U("update od_concurses set name='Дубль', type=902 where id=903;"
                               " update od_concurses set type=901 where id=904"));
    }
    testdb::exec(dbName, U("update od_concurses set type=901 where id=903"));
}

TEST_F(GiftedFrames, MovingOnWithANameThatCannotBeToldAsksAndStaysWhenKept)
{
    Tcnss events(db.get());
    Tfremp f(nullptr, &events);
    onRow(f, kEvents, U("903"));
    f.LoadRecord();
    // Only a name changed, to one that cannot be told: still the user's change.
    pick(f.cmbxtmp, U("Дубль"));
    const QString twice = kNameTwice.arg(U("Дубль"), U("Справочник типов мероприятия"));
    boxes.answer({true, false});
    f.NextRecord();
    EXPECT_EQ(boxes.errors(), QStringList{twice});
    EXPECT_EQ(boxes.questions(), QStringList{TGiftedFrame::kAskSave});
    EXPECT_EQ(list.fieldText(U("id")), U("903"));
    EXPECT_EQ(f.cmbxtmp->currentText(), U("Дубль"));
    // Given up: the list moves on, nothing was written.
    f.NextRecord();
    EXPECT_EQ(boxes.questions().size(), 2);
    EXPECT_EQ(list.fieldText(U("id")), U("904"));
    EXPECT_EQ(scalar(U("select type from od_concurses where id=903")), U("901"));

    // A save that fails keeps the record shown as typed too.
    boxes.clear();
    f.PriorRecord();
    ASSERT_EQ(list.fieldText(U("id")), U("903"));
    f.edtnmmp->setText(U("Дубль изменённый"));
    boxes.answer({true});
    withTableMissing(U("od_concurses"), [&] { f.NextRecord(); });
    EXPECT_EQ(boxes.questions(), QStringList{TGiftedFrame::kAskSave});
    EXPECT_FALSE(boxes.errors().isEmpty());
    EXPECT_EQ(list.fieldText(U("id")), U("903"));
    EXPECT_EQ(f.edtnmmp->text(), U("Дубль изменённый"));
    EXPECT_EQ(scalar(U("select name from od_concurses where id=903")), U("Дубль"));
}

TEST_F(GiftedFrames, AFailedDuplicateCheckIsAFailure)
{
    Tcnss events(db.get());
    Tfremp f(nullptr, &events);
    fillEvent(f, "Проверка", "Районный", "Олимпиада", QDate(2016, 2, 2), "Физика");
    withTableMissing(U("od_concurses"), [&] { EXPECT_EQ(f.InsertData(), 0); });
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].startsWith(TGiftedTable::kReadCaption + u'\n')) << S(boxes.errors());
    EXPECT_EQ(boxes.infos(), QStringList{TGiftedFrame::kCheckFailed});
    EXPECT_EQ(count(U("od_concurses where name='Проверка'")), 0);

    // The pupil frame says the same.
    boxes.clear();
    Tsl pupils(db.get());
    Tfresl p(nullptr, &pupils);
    p.edtsnm->setText(U("Проверкина"));
    p.edtnm->setText(U("Анна"));
    p.edtfnm->setText(U("Ивановна"));
    withTableMissing(U("od_students"), [&] { EXPECT_EQ(p.InsertData(), 0); });
    EXPECT_EQ(boxes.infos(), QStringList{TGiftedFrame::kCheckFailed});
}

TEST_F(GiftedFrames, PanelWidthsAreKeptUnderTheFramesName)
{
    Tcnss events(db.get());
    QList<int> dragged;
    {
        Tfremp f(nullptr, &events);
        EXPECT_EQ(f.PanelWidths(), (QList<int>{220, 450}));
        f.resize(900, 200);
        f.show();
        f.JvxSplitter4->setSizes({500, 300});
        f.JvxSplitter2->setSizes({450, 350});
        dragged = f.PanelWidths();
    }
    ASSERT_EQ(dragged.size(), 2);
    EXPECT_NE(dragged, (QList<int>{220, 450}));
    const IniFile settings = env->Settings();
    EXPECT_EQ(settings.readInteger(U("positions"), U("fremp_Panel14_width"), 0), dragged[0]);
    EXPECT_EQ(settings.readInteger(U("positions"), U("fremp_Panel29_width"), 0), dragged[1]);
    Tfremp again(nullptr, &events);
    EXPECT_EQ(again.PanelWidths(), dragged);
    // The pupils' frame keeps its own.
    Tsl pupils(db.get());
    Tfresl p(nullptr, &pupils);
    EXPECT_EQ(p.PanelWidths(), (QList<int>{220, 450}));
}

TEST_F(GiftedFrames, APupilIsInsertedShownAndMovedOn)
{
    Tsl pupils(db.get());
    Tfresl f(nullptr, &pupils);
    onRow(f, kPupils);
    f.ClearFields();
    f.edtsnm->setText(U("Кравцова"));
    f.edtnm->setText(U("Ольга"));
    f.edtfnm->setText(U("Игоревна"));
    f.dtb->setDate(QDate(2004, 3, 5));
    f.edtadr->setText(U("ул. Полевая, 8"));
    EXPECT_EQ(f.InsertData(), 1);
    EXPECT_EQ(boxes.infos(), QStringList{TGiftedFrame::kInserted});
    EXPECT_EQ(boxesAtReload, QList<int>{0});
    const QString id = scalar(U("select id from od_students where surname='Кравцова' and borndate='2004-03-05'"));
    EXPECT_EQ(list.fieldText(U("id")), id);
    // Again: stored already.
    boxes.clear();
    EXPECT_EQ(f.InsertData(), 1);
    EXPECT_EQ(boxes.infos(), QStringList{TGiftedFrame::kExists});
    EXPECT_EQ(count(U("od_students where surname='Кравцова'")), 1);

    // Shown and saved unchanged: nothing runs.
    boxes.clear();
    ASSERT_TRUE(list.locate(U("id"), U("901")));
    f.LoadRecord();
    EXPECT_EQ(f.edtsnm->text(), U("Петров"));
    EXPECT_EQ(f.dtb->date(), QDate(2004, 3, 5));
    EXPECT_EQ(f.edtadr->text(), U("ул. Мира, 1"));
    EXPECT_EQ(f.UpdateData(), 1);
    EXPECT_TRUE(boxes.shown().isEmpty());

    // Moving on with a change answered yes saves it; an empty patronymic is refused.
    f.edtadr->setText(U("ул. Мира, 3"));
    boxes.answer({true});
    f.NextRecord();
    EXPECT_EQ(boxes.questions(), QStringList{TGiftedFrame::kAskSave});
    EXPECT_EQ(scalar(U("select address from od_students where id=901")), U("ул. Мира, 3"));
    EXPECT_EQ(f.edtsnm->text(), U("Сидорова"));
    boxes.clear();
    f.edtfnm->clear();
    EXPECT_EQ(f.UpdateData(), 0);
    EXPECT_EQ(boxes.errors(), QStringList{U("Пустое значение отчества")});
}

TEST_F(GiftedFrames, ThePupilsViewFrameInsertsNothingAndKeepsItsControlsOnAnEmptyList)
{
    Tvsls view(db.get());
    Tfrevsl f(nullptr, &view);
    onRow(f, kPupils);
    f.edtsnm->setText(U("Новикова"));
    f.edtnm->setText(U("Ирина"));
    f.edtfnm->setText(U("Олеговна"));
    const int before = count(U("od_students"));
    EXPECT_EQ(f.InsertData(), 0);
    EXPECT_TRUE(boxes.shown().isEmpty());
    EXPECT_EQ(count(U("od_students")), before);

    ASSERT_TRUE(db->OpenQuery(&list, U("select id from od_students where id < 0"), U("list")));
    f.LoadRecord();
    EXPECT_EQ(f.edtsnm->text(), U("Новикова"));
    Tsl pupils(db.get());
    Tfresl table(nullptr, &pupils);
    table.SetDataSet(&list);
    table.edtsnm->setText(U("что-то"));
    table.LoadRecord();
    EXPECT_EQ(table.edtsnm->text(), QString());
    EXPECT_EQ(table.dtb->date(), TGiftedFrame::kNoDate);
}

TEST_F(GiftedFrames, TheControllersAreMadeOnceThroughTheHooks)
{
    InstallGiftedEditors();
    ASSERT_TRUE(db->OpenQuery(&list, kEvents, U("list")));
    const struct {
        const char *table;
        Make make;
        const char *caption;
        const char *frame;
    } cases[] = {
        {"od_concurses", Made<Tcnss>, "Редактирование таблицы мероприятий", "fremp"},
        {"od_students", Made<Tsl>, "Редактирование ученика", "fresl"},
        {"vod_students", Made<Tvsls>, "Редактирование ученика", "frevsl"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        const auto t = c.make(db.get());
        t->ShowEditor(&list, U("id"), true, &reload);
        Tvclfredtrec *made = t->EditController();
        ASSERT_NE(made, nullptr) << S(boxes.errors());
        EXPECT_EQ(made->GetCaption(), U(c.caption));
        EXPECT_EQ(made->GetTableName(), U(c.table));
        EXPECT_TRUE(made->IsAddMode());
        ASSERT_NE(made->GetFrame(), nullptr);
        EXPECT_EQ(made->GetFrame()->objectName(), U(c.frame));
        auto *frame = static_cast<TGiftedFrame *>(made->GetFrame());
        EXPECT_EQ(frame->List(), &list);
        EXPECT_EQ(frame->RefreshAction(), &reload);
        // Opened again: the same controller and frame, set up anew.
        t->ShowEditor(nullptr, U("id"), false, nullptr);
        EXPECT_EQ(t->EditController(), made);
        EXPECT_EQ(made->GetFrame(), frame);
        EXPECT_FALSE(made->IsAddMode());
        EXPECT_EQ(frame->List(), nullptr);
        EXPECT_EQ(frame->RefreshAction(), nullptr);
    }
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    for (const char *table : {"od_concurses", "od_students", "vod_students"})
        SetTableEditorHook(U(table), nullptr);
}


// The frames' sessions with every statement logged, from a connection made after the log was
// set: what the making of a frame and the loading of a record ask the server.
class GiftedFrameExchanges : public GiftedFrames {
protected:
    testdb::ProgramStatements statements;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(GiftedFrames::SetUp());
        ASSERT_TRUE(statements.start(dbName, *db)) << S(statements.error());
    }

    void TearDown() override
    {
        statements.stop();
        GiftedFrames::TearDown();
    }

    // The entries of the program's session while `step` ran.
    QList<testdb::LoggedStatement> asked(const std::function<void()> &step) { return statements.asked(step); }
};

TEST_F(GiftedFrameExchanges, OpeningARecordAsksEachThingOnceInAFewExchanges)
{
    Tcnss events(db.get());
    Tsl pupils(db.get());
    Tvsls visible(db.get());
    const struct {
        const char *what;
        std::function<std::unique_ptr<TGiftedFrame>()> make;
        QString list;
        const char *edit;      // the name edit
        QString first, second; // what it shows of the list's first two rows
        int making;            // the pick lists
        int loading;           // a level of the record's tree a request
    } cases[] = {
        // The event, then its level, type and subject.
        {"fremp", [&] { return std::make_unique<Tfremp>(nullptr, &events); }, kEvents, "edtnmmp", U("Олимпиада"),
         U("Олимпиада"), 1, 2},
        {"fresl", [&] { return std::make_unique<Tfresl>(nullptr, &pupils); }, kPupils, "edtsnm", U("Петров"),
         U("Сидорова"), 0, 1},
        {"frevsl", [&] { return std::make_unique<Tfrevsl>(nullptr, &visible); },
         U("select id from vod_students order by id"), "edtsnm", U("Петров"), U("Сидорова"), 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TGiftedFrame> frame;
        const QList<testdb::LoggedStatement> made = asked([&] { frame = c.make(); });
        EXPECT_LE(made.size(), c.making) << S(testdb::StatementLog::listed(made));
        onRow(*frame, c.list);
        const QList<testdb::LoggedStatement> loaded = asked([&] { frame->LoadRecord(); });
        EXPECT_LE(loaded.size(), c.loading) << S(testdb::StatementLog::listed(loaded));
        EXPECT_EQ(testdb::StatementLog::askedAgain(made + loaded), QStringList())
            << S(testdb::StatementLog::listed(made + loaded));
        const auto shown = [&] { return frame->findChild<QLineEdit *>(QString::fromLatin1(c.edit))->text(); };
        EXPECT_EQ(shown(), c.first);
        const QList<testdb::LoggedStatement> next = asked([&] { frame->NextRecord(); });
        EXPECT_LE(next.size(), c.loading) << S(testdb::StatementLog::listed(next));
        EXPECT_EQ(shown(), c.second);
        EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors().join(u'|'));
    }
    Tfremp f(nullptr, &events);
    onRow(f, kEvents, U("902"));
    f.LoadRecord();
    EXPECT_EQ(f.cmbxlmp->currentText(), U("Областной"));
    EXPECT_EQ(f.cmbxtmp->currentText(), U("Олимпиада"));
    EXPECT_EQ(f.cmbxpmp->currentText(), U("Физика"));
}

// The program's server process ended, as by a dropped link: the frame's next read fails. The
// frame and the list stay on the event shown, after one message, and what is changed
// afterwards is saved to that event.
TEST_F(GiftedFrames, AReadThatFailsLeavesTheEventShown)
{
    Tcnss events(db.get());
    Tfremp f(nullptr, &events);
    onRow(f, kEvents, U("902"));
    f.LoadRecord();
    const QDate date = f.dtmp->date();
    const QString others = scalar(U("select string_agg(date::text, ',' order by id) from od_concurses where id<>902"));
    const struct {
        const char *what;
        std::function<void()> step;
    } steps[] = {
        {"next", [&] { f.NextRecord(); }},
        {"prior", [&] { f.PriorRecord(); }},
        {"load", [&] { f.LoadRecord(); }},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        testdb::exec(dbName, U("select pg_terminate_backend(%1, 5000)").arg(scalar(U("select pg_backend_pid()"))));
        boxes.clear();
        step.step();
        EXPECT_EQ(boxes.errors().size(), 1) << S(boxes.errors().join(u'|'));
        EXPECT_EQ(list.fieldText(U("id")), U("902"));
        EXPECT_EQ(f.edtnmmp->text(), U("Олимпиада"));
        EXPECT_EQ(f.cmbxlmp->currentText(), U("Областной"));
        EXPECT_EQ(f.dtmp->date(), date);
    }
    boxes.clear();
    f.dtmp->setDate(QDate(2012, 9, 4));
    EXPECT_EQ(f.UpdateData(), 1);
    EXPECT_EQ(boxes.infos(), QStringList{TGiftedFrame::kUpdated}) << S(boxes.errors().join(u'|'));
    EXPECT_EQ(scalar(U("select date from od_concurses where id=902")), U("04.09.2012"));
    EXPECT_EQ(scalar(U("select string_agg(date::text, ',' order by id) from od_concurses where id<>902")), others);
    testdb::exec(dbName, U("update od_concurses set date='%1' where id=902").arg(date.toString(Qt::ISODate)));
}


// A list that cannot be read leaves its own box without names and fills the others; a
// connection lost before the lists are read costs one message and no list.
TEST_F(GiftedFrames, AListThatCannotBeReadLeavesOnlyItsBoxEmpty)
{
    Tcnss events(db.get());
    withTableMissing(U("od_concurs_type"), [&] {
        Tfremp f(nullptr, &events);
        EXPECT_GT(f.cmbxlmp->count(), 0);
        EXPECT_EQ(f.cmbxtmp->count(), 0);
        EXPECT_GT(f.cmbxpmp->count(), 0);
    });
    EXPECT_FALSE(boxes.errors().isEmpty());

    boxes.clear();
    testdb::exec(dbName, U("select pg_terminate_backend(%1, 5000)").arg(scalar(U("select pg_backend_pid()"))));
    Tfremp f(nullptr, &events);
    EXPECT_EQ(boxes.errors().size(), 1) << S(boxes.errors().join(u'|'));
    for (const QComboBox *box : {f.cmbxlmp, f.cmbxtmp, f.cmbxpmp})
        EXPECT_GT(box->count(), 0) << S(box->objectName());
}

} // namespace
