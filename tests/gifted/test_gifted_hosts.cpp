// An event and a pupil edited in the record-editor host (holmed.so), loaded as the programs
// load it: what the user changes there reaches the database, and a new pupil is added.

#include "DataSet.h"
#include "GiftedFixture.h"
#include "HostActions.h"
#include "HostFixture.h"
#include "Uccnss.h"
#include "Ucfremp.h"
#include "Ucsl.h"
#include "Ucvsls.h"
#include "Ucenvironment.h"
#include "HalfTypedDates.h"
#include "TypedDates.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <functional>

namespace {

using namespace hostactions;

class GiftedHosts : public EditorHostFixture {
protected:
    static void SetUpTestSuite()
    {
        StoreFixture::SetUpTestSuite();
        testdb::exec(dbName, QString::fromUtf8(gifted::kRows));
    }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EditorHostFixture::SetUp());
        InstallGiftedEditors();
    }
    void TearDown() override
    {
        EditorHostFixture::TearDown();
        for (const char *table : {"od_concurses", "od_students", "vod_students"})
            SetTableEditorHook(U(table), nullptr);
    }
};

TEST_F(GiftedHosts, AnEventIsEditedInTheHost)
{
    Tcnss events(db.get());
    auto *frame = edit<Tfremp>(events, U("select id from od_concurses order by id"), U("901"));
    ASSERT_TRUE(frame);
    QWidget *editor = frame->window();
    EXPECT_EQ(editor->windowTitle(), U("Редактирование таблицы мероприятий"));
    EXPECT_EQ(frame->edtnmmp->text(), U("Олимпиада"));
    EXPECT_EQ(frame->cmbxlmp->currentText(), U("Районный"));

    Typed(frame->edtnmmp, U("Олимпиада по физике"));
    Chosen(frame->cmbxpmp, U("Химия"));
    Press(editor, "btnUpdate");
    EXPECT_EQ(boxes.infos(), QStringList{TGiftedFrame::kUpdated}) << S(boxes.errors());
    EXPECT_EQ(scalar(U("select name || '|' || predmet || '|' || level from od_concurses where id=901")),
              U("Олимпиада по физике|902|901"));
    testdb::exec(dbName, U("update od_concurses set name='Олимпиада', predmet=901 where id=901"));
}

TEST_F(GiftedHosts, APupilIsAddedInTheHost)
{
    Tsl pupils(db.get());
    auto *frame = edit<Tfresl>(pupils, U("select id from od_students order by id"), QString());
    ASSERT_TRUE(frame);
    QWidget *editor = frame->window();
    EXPECT_EQ(editor->windowTitle(), U("Редактирование ученика"));
    EXPECT_EQ(frame->edtsnm->text(), QString());
    Typed(frame->edtsnm, U("Гусева"));
    Typed(frame->edtnm, U("Мария"));
    Typed(frame->edtfnm, U("Андреевна"));
    frame->dtb->setDate(QDate(2005, 11, 30));
    Press(editor, "btnInsert");
    EXPECT_EQ(boxes.infos(), QStringList{TGiftedFrame::kInserted}) << S(boxes.errors());
    const QString id = scalar(U("select id from od_students where surname='Гусева' and borndate='2005-11-30'"));
    EXPECT_EQ(list.fieldText(U("id")), id);
}

// Every date editor of the event and pupil editors takes a date typed with its dots, tabbed into
// or clicked into on any part; each date typed so is the date stored.
TEST_F(GiftedHosts, EveryDateOfTheEditorsTakesADateTypedWithItsDots)
{
    Tcnss events(db.get());
    Tsl pupils(db.get());
    Tvsls pupilsSeen(db.get());
    const auto window = [](QWidget *frame) { return frame ? frame->window() : nullptr; };
    const struct {
        const char *what;
        std::function<QWidget *()> open;
        QStringList dates;
        const char *stored;  // the date saved, none: closed unsaved
        const char *restore; // puts the stored date back
    } cases[] = {
        {"event", [&] { return window(edit<Tfremp>(events, U("select id from od_concurses order by id"), U("901"))); },
         {U("dtmp")}, "select to_char(date, 'DD.MM.YYYY') from od_concurses where id=901",
         "update od_concurses set date='2012-09-01' where id=901"},
        {"new event", [&] { return window(edit<Tfremp>(events, U("select id from od_concurses order by id"), QString())); },
         {U("dtmp")}, nullptr, nullptr},
        {"pupil", [&] { return window(edit<Tfresl>(pupils, U("select id from od_students order by id"), U("901"))); },
         {U("dtb")}, "select to_char(borndate, 'DD.MM.YYYY') from od_students where id=901",
         "update od_students set borndate='2004-03-05' where id=901"},
        {"pupil seen",
         [&] { return window(edit<Tfrevsl>(pupilsSeen, U("select id from vod_students order by id"), U("902"))); },
         {U("dtb")}, "select to_char(borndate, 'DD.MM.YYYY') from od_students where id=902",
         "update od_students set borndate='2005-01-01' where id=902"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        QWidget *editor = c.open();
        ASSERT_TRUE(editor) << S(boxes.errors());
        EXPECT_EQ(typeddates::Editors(editor), c.dates);
        // Each date typed is saved and read back.
        const typeddates::Save save = [&](TDateEdit *, const QString &date, bool refused) {
            boxes.clear();
            Press(editor, "btnUpdate");
            if (refused && (boxes.errors().size() != 1 || !boxes.infos().isEmpty()))
                return U("told: ") + boxes.errors().join(u'|') + U(" / ") + boxes.infos().join(u'|');
            if (!refused && boxes.infos() != QStringList{TGiftedFrame::kUpdated})
                return U("not saved: ") + boxes.errors().join(u'|');
            const QString stored = scalar(U(c.stored));
            return stored == date ? QString() : U("stored ") + stored;
        };
        const typeddates::Result typed = typeddates::Check(editor, c.stored ? save : typeddates::Save());
        EXPECT_EQ(typed.checked, c.dates); // none out of reach
        EXPECT_TRUE(typed.refused.isEmpty()) << S(typed.refused.join(u'\n'));
        if (c.stored) {
            testdb::exec(dbName, U(c.restore));
        } else {
            boxes.answer({false}); // asked whether to save: no
        }
        editor->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The event's and the pupil's dates typed half-way (01.02.198, whose 01.02.19 reads as 2019) or
// whole, then left by what the user does next in the editor: the row stored holds the date it
// had (told once, the text kept) or the whole date typed. Seeded random trials, the seed printed.
TEST_F(GiftedHosts, ADateTypedHalfWayIsStoredWholeOrNotAtAll)
{
    Tcnss events(db.get());
    Tsl pupils(db.get());
    Tvsls pupilsSeen(db.get());
    const unsigned seed = halftyped::Seed();
    const struct {
        const char *what;
        std::function<QWidget *()> open;
        const char *stored; // every row's date, in the list's order
        const char *position;
    } cases[] = {
        {"event", [&]() -> QWidget * {
             auto *f = edit<Tfremp>(events, U("select id from od_concurses order by id"), U("901"));
             return f ? f->window() : nullptr;
         },
         "select string_agg(to_char(date, 'DD.MM.YYYY'), ',' order by id) from od_concurses",
         "select count(*) from od_concurses where id<%1"},
        {"pupil", [&]() -> QWidget * {
             auto *f = edit<Tfresl>(pupils, U("select id from od_students order by id"), U("901"));
             return f ? f->window() : nullptr;
         },
         "select string_agg(to_char(borndate, 'DD.MM.YYYY'), ',' order by id) from od_students",
         "select count(*) from od_students where id<%1"},
        {"pupil seen", [&]() -> QWidget * {
             auto *f = edit<Tfrevsl>(pupilsSeen, U("select id from vod_students order by id"), U("902"));
             return f ? f->window() : nullptr;
         },
         "select string_agg(to_char(borndate, 'DD.MM.YYYY'), ',' order by id) from od_students",
         "select count(*) from od_students where id<%1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QPointer<QWidget> editor = c.open();
        ASSERT_TRUE(editor) << S(boxes.errors());
        halftyped::Road road;
        road.root = [&editor] { return editor.data(); };
        road.leaves = halftyped::EditorLeaves([&editor] { return editor.data(); });
        road.reset = [&](const QString &) {
            if (editor && editor->isVisible()) {
                boxes.answer({false});
                editor->close();
            }
            editor = c.open();
        };
        road.stored = [&] {
            // What the editor still shows is saved, unless a field holds what is no date.
            if (editor && editor->isVisible() && DatesAreReadable(editor))
                Press(editor, "btnUpdate");
            return scalar(U(c.stored)).split(u',');
        };
        road.position = [&](TDateEdit *) { return scalar(U(c.position).arg(list.fieldText(U("id")))).toInt(); };
        const halftyped::Result result = halftyped::Run(road, boxes, seed, 40);
        EXPECT_EQ(result.fields.size(), 1);
        EXPECT_TRUE(result.wrong.isEmpty()) << S(result.wrong.join(u'\n'));
        if (editor && editor->isVisible()) {
            boxes.answer({false});
            editor->close();
        }
    }
}

} // namespace
