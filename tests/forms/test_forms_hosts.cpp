// A template edited in the record-editor host (holmed.so), loaded as the programs load it: a
// workbook picked in the file box is a change the host knows of, so closing asks and Yes stores
// it; a new template with its workbook is added through the host.

#include "DataSet.h"
#include "FormsFixture.h"
#include "HostActions.h"
#include "HostFixture.h"
#include "Ucenvironment.h"
#include "Ucfreformxml.h"
#include "Ucvshablons.h"
#include "HalfTypedDates.h"
#include "TypedDates.h"
#include "Ufrevshxls.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTest>

namespace {

using namespace hostactions;

class FormsHosts : public EditorHostFixture {
protected:
    static void SetUpTestSuite()
    {
        StoreFixture::SetUpTestSuite();
        testdb::exec(dbName, U("insert into shablonsxls (id, nameshablon, filexls, filename, addinf) values "
                               "(801, 'Кадры', null, 'kadry.xlsx', 'квартал');"));
    }

    QTemporaryDir files;
    QString book;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EditorHostFixture::SetUp());
        ASSERT_TRUE(QDir().mkpath(env->TmpFolder()));
        InstallFormsEditors();
        book = files.path() + U("/new.xlsx");
        ASSERT_TRUE(writeBytes(book, forms_test::RandomBytes(3000, 5)));
    }
    void TearDown() override
    {
        EditorHostFixture::TearDown();
        SetTableEditorHook(U("vshablonsxls"), nullptr);
    }

    // The record editor on template `id` (none: a new template).
    Tfrevshxls *edit(Tvshablons &table, const QString &id)
    {
        return EditorHostFixture::edit<Tfrevshxls>(table, U("select id from vshablonsxls order by id"), id);
    }
    void pick(Tfrevshxls &frame)
    {
        frame.chooseFile = [this](const QString &, QString &file) {
            file = book;
            return true;
        };
        frame.edtfname->findChild<QAction *>(U("edtfname_dialog"))->trigger();
    }
    QByteArray stored(const QString &id)
    {
        DataSet q;
        EXPECT_TRUE(db->OpenQuery(&q, U("select filexls from shablonsxls where id=") + id, U("test")));
        QByteArray out;
        if (!q.fieldBytes(0).isEmpty()) {
            EXPECT_TRUE(TdmbADO::Inflate(q.fieldBytes(0), out));
        }
        return out;
    }
};

TEST_F(FormsHosts, APickedWorkbookIsAChangeTheHostAsksAboutOnClosing)
{
    Tvshablons templates(db.get());
    Tfrevshxls *frame = edit(templates, U("801"));
    ASSERT_TRUE(frame);
    QWidget *editor = frame->window();
    EXPECT_EQ(editor->windowTitle(), U("Редактирование таблицы шаблонов форм"));
    EXPECT_EQ(frame->edtnmform->text(), U("Кадры"));

    pick(*frame);
    boxes.answer({true});
    Press(editor, "btnClose");
    EXPECT_EQ(boxes.questions(), QStringList{U("Вы желаете сохранить изменения?")});
    EXPECT_EQ(stored(U("801")), readBytes(book)) << S(boxes.errors());
    EXPECT_EQ(boxes.infos(), QStringList{U("Данные изменены.")});
}

TEST_F(FormsHosts, ANewTemplateIsAddedInTheHost)
{
    Tvshablons templates(db.get());
    Tfrevshxls *frame = edit(templates, QString());
    ASSERT_TRUE(frame);
    QWidget *editor = frame->window();
    EXPECT_TRUE(frame->edtnmform->text().isEmpty());
    Typed(frame->edtnmform, U("Штаты"));
    pick(*frame);
    Press(editor, "btnInsert");
    EXPECT_EQ(boxes.infos(), QStringList{U("Данные вставлены.")}) << S(boxes.errors());
    const QString id = scalar(U("select id from shablonsxls where nameshablon='Штаты'"));
    EXPECT_EQ(stored(id), readBytes(book));
    EXPECT_EQ(list.fieldText(U("id")), id);
}

// The deadline's date and time, given with the mouse on its box, take a date typed with its
// dots and a time with its colons, tabbed into or clicked into on any part; each deadline typed
// so is the one stored, by the host's save and by Yes on closing.
TEST_F(FormsHosts, TheDeadlineTakesADateAndATimeTypedWithTheirSeparators)
{
    Tvshablons templates(db.get());
    Tfrevshxls *frame = edit(templates, U("801"));
    ASSERT_TRUE(frame);
    QWidget *editor = frame->window();
    const QStringList editors = typeddates::Editors(editor);
    EXPECT_EQ(editors, (QStringList{U("edtdate"), U("edttime")}));
    QTest::mouseClick(frame->chkdate, Qt::LeftButton);
    ASSERT_TRUE(frame->chkdate->isChecked());
    const auto deadline = [this](const char *form) {
        return scalar(U("select to_char(dodate, '") + U(form) + U("') from shablonsxls where id=801"));
    };
    const typeddates::Save save = [&](TDateEdit *edit, const QString &typed, bool refused) {
        boxes.clear();
        Press(editor, "btnUpdate");
        if (refused && (boxes.errors().size() != 1 || !boxes.infos().isEmpty()))
            return U("told: ") + boxes.errors().join(u'|') + U(" / ") + boxes.infos().join(u'|');
        if (!refused && boxes.infos() != QStringList{U("Данные изменены.")})
            return U("not saved: ") + boxes.errors().join(u'|');
        const QString stored = deadline(edit->IsTime() ? "HH24:MI:SS" : "DD.MM.YYYY");
        return stored == typed ? QString() : U("stored ") + stored;
    };
    const typeddates::Result typed = typeddates::Check(editor, save);
    EXPECT_EQ(typed.checked, editors); // none out of reach
    EXPECT_TRUE(typed.refused.isEmpty()) << S(typed.refused.join(u'\n'));

    // The whole deadline typed into the date, with "-" and a time after it.
    typeddates::Type(frame->edtdate, {typeddates::Entry::Click, 1, false}, U("21-04-2027 11:30"));
    boxes.clear();
    Press(editor, "btnUpdate");
    EXPECT_EQ(boxes.infos(), QStringList{U("Данные изменены.")}) << S(boxes.errors());
    EXPECT_EQ(deadline("DD.MM.YYYY HH24:MI:SS"), U("21.04.2027 11:30:00"));

    // The year clicked on in the field with the focus: the whole date typed is the one kept; a
    // two-digit year; the time typed after Home, from its left edge.
    typeddates::Type(frame->edtdate, {typeddates::Entry::Click, 2, true}, U("20.02.27"));
    typeddates::Type(frame->edttime, {typeddates::Entry::Home, 1, false}, U("0905"));
    boxes.clear();
    boxes.answer({true});
    Press(editor, "btnClose");
    EXPECT_EQ(boxes.questions(), QStringList{U("Вы желаете сохранить изменения?")});
    EXPECT_EQ(boxes.infos(), QStringList{U("Данные изменены.")}) << S(boxes.errors());
    EXPECT_EQ(deadline("DD.MM.YYYY HH24:MI:SS"), U("20.02.2027 09:05:00"));
    testdb::exec(dbName, U("update shablonsxls set dodate=null where id=801"));
}

// The deadline's date and time typed half-way (01.02.198, 11301) or whole, then left by what the
// user does next in the editor: the row holds the deadline it had (told once, the text kept)
// or the whole value typed. Seeded random trials, the seed printed.
TEST_F(FormsHosts, ADeadlineTypedHalfWayIsStoredWholeOrNotAtAll)
{
    Tvshablons templates(db.get());
    QPointer<QWidget> editor;
    const auto open = [&] {
        if (editor && editor->isVisible()) {
            boxes.answer({false});
            editor->close();
        }
        testdb::exec(dbName, U("update shablonsxls set dodate='2026-05-05 08:00:00' where id=801"));
        Tfrevshxls *frame = edit(templates, U("801"));
        editor = frame ? frame->window() : nullptr;
    };
    open();
    ASSERT_TRUE(editor) << S(boxes.errors());
    halftyped::Road road;
    road.root = [&editor] { return editor.data(); };
    road.leaves = halftyped::EditorLeaves([&editor] { return editor.data(); });
    road.reset = [&](const QString &) { open(); };
    road.stored = [&] {
        if (editor && editor->isVisible() && DatesAreReadable(editor))
            Press(editor, "btnUpdate");
        return scalar(U("select to_char(dodate, 'DD.MM.YYYY,HH24:MI:SS') from shablonsxls where id=801")).split(u',');
    };
    road.position = [](TDateEdit *edit) { return edit->IsTime() ? 1 : 0; };
    const halftyped::Result result = halftyped::Run(road, boxes, halftyped::Seed(), 40);
    EXPECT_EQ(result.fields, (QStringList{U("edtdate"), U("edttime")}));
    EXPECT_TRUE(result.wrong.isEmpty()) << S(result.wrong.join(u'\n'));
    if (editor && editor->isVisible()) {
        boxes.answer({false});
        editor->close();
    }
    testdb::exec(dbName, U("update shablonsxls set dodate=null where id=801"));
}

} // namespace
