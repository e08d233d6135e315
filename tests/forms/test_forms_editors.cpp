// The form edit frame offscreen against the local cluster: made once through the editor hook,
// a form's template, state and note shown, the state and note saved, the insert refused, an
// unknown state reported, and the moves between rows with the save question.

#include "DataSet.h"
#include "FormsFixture.h"
#include "Ucfreformxml.h"
#include "Ucstavrel.h"
#include "Ucvformsxml.h"
#include "Ufreformxml.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>

namespace {

using namespace forms_test;

// Each test makes its own table object and opens the editor over the shared list, which starts on
// form 811. Messages and questions go to boxes, so a test checks both what was told and what the
// row holds.
class FormEditor : public FormsTest {
protected:
    void SetUp() override
    {
        FormsTest::SetUp();
        // Gives each form a different state: 811 gets 12, 812 gets 13, 813 gets 14. Only 811 has a
        // note; the others get an empty string, not null, which stored() relies on.
        testdb::exec(dbName, U("update formsxml set idstate=case id when 811 then 12 when 812 then 13 else 14 end, "
                               "addinf=case id when 811 then 'прим' else '' end where id in (811, 812, 813)"));
        InstallFormsEditors();
        ASSERT_TRUE(db->OpenQuery(&list, U("select id from vformsxml order by id"), U("list")));
        list.first();
        boxes.clear();
    }
    void TearDown() override
    {
        // The hook is registered by table name outside the fixture, so it is taken out here before
        // the base tears down.
        SetTableEditorHook(U("vformsxml"), nullptr);
        FormsTest::TearDown();
    }

    Tvfreformxml *editor(Tvformsxml &t)
    {
        t.ShowEditor(&list, U("id"), false, &reload);
        // A missing controller or one of another type gives null, so callers assert on the frame
        // before using it.
        auto *c = dynamic_cast<TCvfreformxml *>(t.EditController());
        return c ? c->Frame() : nullptr;
    }
    QString stored(const char *id)
    {
        // State and note as one text, "12|прим" for 811 after SetUp. concat_ws skips nulls: an
        // empty note reads "13|", a null one would read "13".
        return scalar(U("select concat_ws('|', idstate, addinf) from formsxml where id=") + U(id));
    }

    // The editor's record moves change this set's current row, so the tests read the position from
    // here.
    DataSet list;
    QAction reload;
};

TEST_F(FormEditor, TheControllerIsMadeOnceAndShowsTheForm)
{
    Tvformsxml t(db.get());
    Tvfreformxml *f = editor(t);
    ASSERT_NE(f, nullptr) << S(boxes.errors());
    Tvclfredtrec *made = t.EditController();
    EXPECT_EQ(made->GetCaption(), U("Редактирование таблицы форм"));
    EXPECT_EQ(made->GetTableName(), U("vformsxml"));
    // The second call asks for add mode: the same controller must come back, switched over rather
    // than made anew.
    t.ShowEditor(&list, U("id"), true, &reload);
    EXPECT_EQ(t.EditController(), made);
    EXPECT_TRUE(made->IsAddMode());

    QStringList states;
    for (int i = 0; i < f->cmbxstatus_->count(); ++i)
        states << f->cmbxstatus_->itemText(i);
    EXPECT_EQ(states, (QStringList{U("Выдано"), U("Загружено"), U("Заполнено")}));

    made->LoadRecord();
    EXPECT_EQ(f->edtnmform->text(), U("Кадры"));
    EXPECT_TRUE(f->edtnmform->isReadOnly());
    EXPECT_EQ(f->cmbxstatus_->currentText(), U("Выдано"));
    EXPECT_EQ(f->edtaddinf->text(), U("прим"));
    made->ClearFields();
    EXPECT_EQ(f->cmbxstatus_->currentIndex(), -1);
    EXPECT_TRUE(f->edtnmform->text().isEmpty());
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
}

TEST_F(FormEditor, TheStateAndNoteAreSavedAndTheInsertRefused)
{
    Tvformsxml t(db.get());
    Tvfreformxml *f = editor(t);
    ASSERT_NE(f, nullptr);
    Tvclfredtrec *c = t.EditController();
    int reloads = 0;
    QObject::connect(&reload, &QAction::triggered, [&] { ++reloads; });

    c->LoadRecord();
    // Nothing changed: no message, no statement.
    EXPECT_EQ(c->UpdateData(), 1);
    // UpdateData returns 1 here too, so only the silence and the reload count show that nothing
    // was saved.
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.infos());
    EXPECT_EQ(reloads, 0);

    // Index 2 is the third entry, "Заполнено", stored as idstate 14.
    f->cmbxstatus_->setCurrentIndex(2);
    f->edtaddinf->setText(U("проверено"));
    EXPECT_EQ(c->UpdateData(), 1);
    EXPECT_EQ(stored("811"), U("14|проверено"));
    EXPECT_EQ(boxes.infos(), QStringList{U("Данные изменены.")});
    EXPECT_EQ(reloads, 1);

    boxes.clear();
    const qint64 forms = scalar(U("select count(*) from formsxml")).toLongLong();
    EXPECT_EQ(c->InsertData(), 0);
    EXPECT_EQ(boxes.infos(), QStringList{U("Только сохранение.\nВставка данных запрещена.")});
    EXPECT_EQ(scalar(U("select count(*) from formsxml")).toLongLong(), forms);
}

TEST_F(FormEditor, WithoutAStateTheSaveKeepsTheStoredOneAndSaysSo)
{
    Tvformsxml t(db.get());
    Tvfreformxml *f = editor(t);
    ASSERT_NE(f, nullptr);
    Tvclfredtrec *c = t.EditController();
    c->LoadRecord();
    f->cmbxstatus_->setCurrentIndex(-1);
    f->edtaddinf->setText(U("новое"));
    EXPECT_EQ(c->UpdateData(), 1);
    // The missing state is reported, yet the call returns 1 and the note is written: "12|прим"
    // becomes "12|новое".
    EXPECT_EQ(boxes.errors(), QStringList{U("Ошибка при определении идентификатора статуса формы!")});
    EXPECT_EQ(stored("811"), U("12|новое"));
}

TEST_F(FormEditor, MovingAsksBeforeAChangeIsLostAndStopsAtTheEnds)
{
    Tvformsxml t(db.get());
    Tvfreformxml *f = editor(t);
    ASSERT_NE(f, nullptr);
    Tvclfredtrec *c = t.EditController();
    c->LoadRecord();

    // No change: no question.
    c->NextRecord();
    EXPECT_TRUE(boxes.questions().isEmpty());
    EXPECT_EQ(list.fieldText(U("id")), U("812"));
    EXPECT_EQ(f->cmbxstatus_->currentText(), U("Загружено"));

    struct Case {
        bool yes;
        const char *stored;
    };
    // Both passes start on 812 with an empty note. Answering No leaves "13|", Yes stores
    // "13|ответ"; the move to 811 happens either way.
    for (const Case &k : {Case{false, "13|"}, Case{true, "13|ответ"}}) {
        SCOPED_TRACE(k.yes);
        boxes.clear();
        boxes.answer({k.yes});
        f->edtaddinf->setText(U("ответ"));
        c->PriorRecord();
        EXPECT_EQ(boxes.questions(), QStringList{U("Вы желаете сохранить изменения?")});
        EXPECT_EQ(stored("812"), U(k.stored));
        EXPECT_EQ(list.fieldText(U("id")), U("811"));
        // Back to 812 for the next pass. The No case must run first, since Yes changes the stored
        // note.
        c->NextRecord();
    }

    // Past the last row: the last row again.
    c->NextRecord();
    // The loop ends on 812, so the first move reaches 813 and this one has no row left to go to.
    c->NextRecord();
    EXPECT_EQ(list.fieldText(U("id")), U("813"));
    EXPECT_EQ(f->cmbxstatus_->currentText(), U("Заполнено"));
}

} // namespace
