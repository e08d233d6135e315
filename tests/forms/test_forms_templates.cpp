// The template edit frame offscreen against the local cluster: made once through the editor
// hook, a template shown with its deadline (or none) and creator, inserted with its workbook,
// a duplicate name refused, a picked workbook uploaded, the stored workbook opened and saved
// under a chosen name, the picked file as a change when moving (Yes stores it, No drops it),
// and a failing command shown with the frame going on.

#include "FramesFixture.h"
#include "TestFiles.h"
#include "Ucvshablons.h"
#include "Ufrevshxls.h"

#include <QCheckBox>
#include "DateEdits.h"

#include <stdexcept>

namespace {

using namespace forms_test;

// The tests count on three seeded templates: 801 "Кадры" with kadry.xlsx and the deadline
// 2026-03-05 14:30, 802 "Без срока" with plan.xls and no deadline, and 803. Each test starts with
// the list on 801 and a workbook file ready to be picked.
class TemplateEditor : public FramesTest {
protected:
    void SetUp() override
    {
        FramesTest::SetUp();
        // Ordering by id fixes the neighbours: from 801 NextRecord goes to 802 and PriorRecord
        // comes back.
        standOn(U("select id from vshablonsxls order by id"));
        // The content is arbitrary bytes, not a real spreadsheet; the tests only compare stored or
        // saved copies with this file byte for byte.
        book = workbook(U("new.xlsx"), RandomBytes(40000, 7));
    }

    // Returns null when the editor gives no frame, so callers must check the result before using
    // it. The record is loaded straight through the frame, without a move by the controller.
    Tfrevshxls *shown(Tvshablons &t)
    {
        Tfrevshxls *f = editor<TCfrevshxls>(t);
        if (f)
            f->LoadRecord();
        return f;
    }
    QString storedName(const char *id) { return scalar(U("select nameshablon from shablonsxls where id=") + U(id)); }
    // The deadline comes back as text to the second, and a missing one as the word NULL, so that
    // one expected string covers both cases.
    QString deadline(const char *id)
    {
        return scalar(U("select coalesce(to_char(dodate, 'YYYY-MM-DD HH24:MI:SS'), 'NULL') from shablonsxls where id=")
                      + U(id));
    }
    bool workbookStored(const char *id) { return scalar(U("select filexls is not null from shablonsxls where id=") + U(id)) == U("True"); }

    QString book;
};

TEST_F(TemplateEditor, TheControllerIsMadeOnceAndShowsTheTemplate)
{
    Tvshablons t(db.get());
    Tfrevshxls *f = shown(t);
    ASSERT_NE(f, nullptr) << S(boxes.errors());
    Tvclfredtrec *made = t.EditController();
    EXPECT_EQ(made->GetCaption(), U("Редактирование таблицы шаблонов форм"));
    EXPECT_EQ(made->GetTableName(), U("vshablonsxls"));
    // The second opening, now in add mode, must reuse the controller fetched above. The checks
    // that follow also show that it leaves the loaded record in the fields.
    t.ShowEditor(&list, U("id"), true, &reload);
    EXPECT_EQ(t.EditController(), made);
    EXPECT_TRUE(made->IsAddMode());

    EXPECT_EQ(f->edtnmform->text(), U("Кадры"));
    EXPECT_EQ(f->edtfname->text(), U("kadry.xlsx"));
    EXPECT_EQ(f->edtaddinf->text(), U("квартал"));
    EXPECT_EQ(f->edtcreated->text(), login("a"));
    EXPECT_TRUE(f->edtcreated->isReadOnly());
    EXPECT_TRUE(f->chkdate->isChecked());
    EXPECT_EQ(f->edtdate->date(), QDate(2026, 3, 5));
    EXPECT_EQ(f->edttime->time(), QTime(14, 30));
    // Save as needs a stored record and upload needs a picked file; here there is a record but no
    // pick.
    EXPECT_TRUE(f->ASaveAs->isEnabled());
    EXPECT_FALSE(f->ASaveindb->isEnabled());
    EXPECT_EQ(f->AOpenshxls->toolTip(), U("Открыть файл шаблона из базы данных"));
    EXPECT_EQ(f->ASaveAs->toolTip(), U("Сохранить шаблон как..."));
    EXPECT_EQ(f->ASaveindb->toolTip(), U("Загрузить в базу данных шаблон"));

    // A template without a deadline: both edits show nothing.
    made->NextRecord();
    EXPECT_EQ(f->edtnmform->text(), U("Без срока"));
    EXPECT_FALSE(f->chkdate->isChecked());
    EXPECT_TRUE(f->edtdate->text().trimmed().isEmpty()) << S(f->edtdate->text());
    EXPECT_TRUE(f->edttime->text().trimmed().isEmpty()) << S(f->edttime->text());

    // Clearing also empties the read-only creator and takes away the stored record, so Save as
    // goes off again.
    made->ClearFields();
    EXPECT_TRUE(f->edtnmform->text().isEmpty());
    EXPECT_TRUE(f->edtcreated->text().isEmpty());
    EXPECT_FALSE(f->ASaveAs->isEnabled());
    // Covers the whole walk: moving on from an unchanged record asks nothing.
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
}

TEST_F(TemplateEditor, TheDeadlineIsStoredWithItsTimeOrAsNull)
{
    struct Case {
        const char *name;
        bool given;
        QDate date;
        QTime time;
        const char *stored;
    };
    // All cases write to the same row 801, so each one starts from what the one before stored. The
    // box is therefore checked for the first two, and only the last has to click it off. Midnight
    // checks that a time of 00:00 is kept as a deadline and not taken for an empty one.
    const Case cases[] = {
        {"date and time", true, QDate(2011, 5, 25), QTime(14, 30), "2011-05-25 14:30:00"},
        {"midnight", true, QDate(2026, 1, 1), QTime(0, 0), "2026-01-01 00:00:00"},
        {"none", false, {}, {}, "NULL"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Tvshablons t(db.get());
        Tfrevshxls *f = shown(t);
        ASSERT_NE(f, nullptr);
        // A click toggles, so it is made only when the state differs. Unlike setChecked() it also
        // emits clicked(), as a user's click would.
        if (k.given != f->chkdate->isChecked())
            f->chkdate->click();
        if (k.given) {
            f->edtdate->setDate(k.date);
            f->edttime->setTime(k.time);
        }
        boxes.clear();
        EXPECT_EQ(f->UpdateData(), 1);
        EXPECT_EQ(deadline("801"), U(k.stored));
        EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());

        // Shown again as stored; saving it unchanged writes nothing.
        f->LoadRecord();
        EXPECT_EQ(f->chkdate->isChecked(), k.given);
        if (k.given)
            EXPECT_EQ(QDateTime(f->edtdate->date(), f->edttime->time()), QDateTime(k.date, k.time));
        else
            EXPECT_TRUE(f->edtdate->text().trimmed().isEmpty());
        boxes.clear();
        // The result is 1 here too, so it cannot tell a skipped write from a real one; the absence
        // of any message box does.
        EXPECT_EQ(f->UpdateData(), 1);
        EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.infos());
    }
}

TEST_F(TemplateEditor, ANewTemplateIsInsertedWithItsWorkbookAndFoundInTheList)
{
    Tvshablons t(db.get());
    Tfrevshxls *f = shown(t);
    ASSERT_NE(f, nullptr);
    Tvclfredtrec *c = t.EditController();
    c->ClearFields();

    // Without a workbook the table refuses.
    f->edtnmform->setText(U("Новый"));
    // A refusal returns 0 and leaves the row count at three, so the same record can be completed
    // and inserted again below.
    EXPECT_EQ(c->InsertData(), 0);
    EXPECT_EQ(boxes.errors(), QStringList{TShablonsBase::kNoFileName});
    EXPECT_EQ(count(U("shablonsxls")), 3);

    boxes.clear();
    pick(*f, book);
    EXPECT_TRUE(f->ASaveindb->isEnabled());
    // No stored row yet: nothing to save as.
    EXPECT_FALSE(f->ASaveAs->isEnabled());
    f->edtaddinf->setText(U("новый шаблон"));
    // One call stores the row and its workbook together; the upload command is not used.
    EXPECT_EQ(c->InsertData(), 1);
    EXPECT_EQ(boxes.infos(), QStringList{U("Данные вставлены.")});
    EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
    // The database assigns the id, so the new row is looked up by its name.
    const QString id = scalar(U("select id from shablonsxls where nameshablon='Новый'"));
    EXPECT_EQ(storedWorkbook(id), readBytes(book));
    // The deadline shown (kept from the template shown before) goes with it.
    ASSERT_TRUE(f->chkdate->isChecked());
    // concat_ws skips NULL arguments, so a column left unset would shorten the string and fail the
    // comparison.
    EXPECT_EQ(scalar(U("select concat_ws('|', filename, addinf, dodate::text) from shablonsxls where id=") + id),
              U("new.xlsx|новый шаблон|2026-03-05 14:30:00"));
    // The insert reloads the list once and leaves it standing on the new row. The pick is used up,
    // so upload goes off, while Save as comes on because a stored row now exists.
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(list.fieldText(U("id")), id);
    EXPECT_FALSE(f->FileChosen());
    EXPECT_FALSE(f->ASaveindb->isEnabled());
    EXPECT_TRUE(f->ASaveAs->isEnabled());
}

TEST_F(TemplateEditor, ADuplicateNameIsRefusedOnInsertAndRename)
{
    Tvshablons t(db.get());
    Tfrevshxls *f = shown(t);
    ASSERT_NE(f, nullptr);
    struct Case {
        const char *name;
        int result;
        QStringList errors;
        QStringList infos;
    };
    // The two refusals differ: a name already taken gives 1 with an information box, an empty name
    // gives 0 with an error. Neither adds a row.
    const Case cases[] = {
        {"Кадры", 1, {}, {U("Такие данные уже присутствуют.")}},
        // No name: the table refuses it.
        {"", 0, {TShablonsBase::kNoName}, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        boxes.clear();
        f->ClearFields();
        f->edtnmform->setText(U(k.name));
        // A workbook is picked in both cases, so that the refusal for a missing workbook cannot
        // hide the one being tested.
        pick(*f, book);
        EXPECT_EQ(f->InsertData(), k.result);
        EXPECT_EQ(boxes.errors(), k.errors);
        EXPECT_EQ(boxes.infos(), k.infos);
        EXPECT_EQ(count(U("shablonsxls")), 3);
    }

    // A rename to another template's name: the table's message, nothing written.
    boxes.clear();
    // Moving the list is followed by LoadRecord so that the frame edits 802. Unlike the insert
    // above, a rename to a taken name returns 0 and reports an error.
    stand(U("802"));
    f->LoadRecord();
    f->edtnmform->setText(U("Кадры"));
    EXPECT_EQ(f->UpdateData(), 0);
    EXPECT_EQ(boxes.errors(), QStringList{Tdbtable::kDuplicateMessage});
    EXPECT_EQ(storedName("802"), U("Без срока"));
}

TEST_F(TemplateEditor, APickedWorkbookIsUploadedIntoTheShownTemplateOnly)
{
    Tvshablons t(db.get());
    Tfrevshxls *f = shown(t);
    ASSERT_NE(f, nullptr);
    pick(*f, book);
    ASSERT_TRUE(f->ASaveindb->isEnabled());
    // The upload writes at once, without UpdateData, and replaces the stored file name along with
    // the content.
    f->ASaveindb->trigger();
    EXPECT_EQ(boxes.infos(), QStringList{U("Файл загружен!")});
    EXPECT_EQ(storedWorkbook(U("801")), readBytes(book));
    EXPECT_EQ(scalar(U("select filename from shablonsxls where id=801")), U("new.xlsx"));

    // A new record has no stored row: the template shown before keeps its workbook.
    boxes.clear();
    stand(U("802"));
    f->LoadRecord();
    // Row 802 is loaded and then cleared while the list still stands on it. If the frame kept the
    // old id, the upload below would land in 802.
    f->ClearFields();
    pick(*f, book);
    f->ASaveindb->trigger();
    EXPECT_EQ(boxes.errors().size(), 1) << S(boxes.errors());
    EXPECT_TRUE(boxes.infos().isEmpty());
    EXPECT_FALSE(workbookStored("802"));
}

TEST_F(TemplateEditor, TheStoredWorkbookIsOpenedOrSavedUnderAChosenName)
{
    {
        // A separate table object prepares the rows: each is read before its workbook is saved,
        // because the save goes to the row last read. The names are set afterwards by SQL, which
        // lets 803 hold a path that climbs out of its folder.
        Tvshablons stored(db.get());
        ASSERT_EQ(stored.ReadRecord(U("801"), true).code, 0);
        ASSERT_EQ(stored.SaveXlsInDb(book).code, 0);
        ASSERT_EQ(stored.ReadRecord(U("803"), true).code, 0);
        ASSERT_EQ(stored.SaveXlsInDb(book).code, 0);
        testdb::exec(dbName, U("update shablonsxls set filename=case id when 801 then 'kadry.xlsx' else '../../evil.xlsx' "
                               "end where id in (801, 803)"));
    }
    Tvshablons t(db.get());
    Tfrevshxls *f = shown(t);
    ASSERT_NE(f, nullptr);

    // Opened from the tmp folder under its stored name (a name leaving its folder: a safe one).
    f->AOpenshxls->trigger();
    // The frame is not loaded again here, yet the command must open the workbook of the row the
    // list now stands on.
    stand(U("803"));
    f->AOpenshxls->trigger();
    const QString tmp = env->TmpFolder();
    // The name kadry.xlsx is used as stored, while ../../evil.xlsx is replaced by shablon.xlsx
    // inside the tmp folder.
    EXPECT_EQ(launcher.opened, (QStringList{tmp + U("/kadry.xlsx"), tmp + U("/shablon.xlsx")}));
    EXPECT_EQ(readBytes(tmp + U("/kadry.xlsx")), readBytes(book));

    struct Case {
        const char *name;
        bool cleared; // the file box emptied first
        bool open;    // the answer to "Открыть файл?"
        const char *filter;
    };
    // The filter follows the name in the file box: kadry.xlsx gives the xlsx filter, an empty box
    // gives any file. The saved copy gets .xlsx in either case, since that comes from the stored
    // name.
    const Case cases[] = {
        {"open it", false, true, "*.xlsx||*.xlsx"},
        {"keep it closed", false, false, "*.xlsx||*.xlsx"},
        {"empty box", true, false, "*||*"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        stand(U("801"));
        f->LoadRecord();
        if (k.cleared)
            f->ClearFields();
        launcher.opened.clear();
        boxes.clear();
        // The answer has to be queued before the command runs, because the question comes up
        // inside it.
        boxes.answer({k.open});
        QString offered;
        // Each case has its own target, "open it" giving copy_open_it, so a copy left by an
        // earlier case cannot satisfy the check.
        const QString target = files.path() + U("/copy_") + QString::fromUtf8(k.name).replace(u' ', u'_');
        // The lambda holds references to locals of this pass. It must be replaced before the next
        // save, as the next pass and the cancel step below both do.
        f->chooseSaveFile = [&](const QString &filter, QString &file) {
            offered = filter;
            file = target;
            return true;
        };
        // Called directly because a disabled action ignores trigger(), and clearing the fields
        // disables Save as.
        f->ASaveAsExecute();
        EXPECT_EQ(offered, U(k.filter));
        // The stored file's extension is added to a name without one.
        EXPECT_EQ(readBytes(target + U(".xlsx")), readBytes(book));
        EXPECT_EQ(boxes.questions(), QStringList{U("Открыть файл?")});
        EXPECT_EQ(launcher.opened, k.open ? QStringList{target + U(".xlsx")} : QStringList());
    }

    // Cancelled: nothing written, nothing asked.
    boxes.clear();
    f->chooseSaveFile = [](const QString &, QString &) { return false; };
    f->ASaveAsExecute();
    EXPECT_TRUE(boxes.shown().isEmpty());
}

TEST_F(TemplateEditor, APickedFileIsAChangeThatYesStoresAndNoDrops)
{
    Tvshablons t(db.get());
    Tfrevshxls *f = shown(t);
    ASSERT_NE(f, nullptr);
    Tvclfredtrec *c = t.EditController();

    // No: the workbook is not stored, and not carried to the next template either.
    pick(*f, book);
    boxes.answer({false});
    c->NextRecord();
    EXPECT_EQ(boxes.questions(), QStringList{U("Вы желаете сохранить изменения?")});
    EXPECT_FALSE(workbookStored("801"));
    EXPECT_EQ(list.fieldText(U("id")), U("802"));
    EXPECT_FALSE(f->FileChosen());
    f->edtaddinf->setText(U("другое"));
    // Only the additional text has changed on 802. A pick carried over from 801 would be stored by
    // this save and would turn plan.xls into new.xlsx.
    EXPECT_EQ(c->UpdateData(), 1);
    EXPECT_FALSE(workbookStored("802"));
    EXPECT_EQ(scalar(U("select filename from shablonsxls where id=802")), U("plan.xls"));

    // Yes: stored with its name.
    boxes.clear();
    // The save above left nothing pending, so going back to 801 asks no question and the next one
    // can only come from the new pick.
    c->PriorRecord();
    EXPECT_TRUE(boxes.questions().isEmpty()) << S(boxes.questions());
    pick(*f, book);
    boxes.answer({true});
    c->NextRecord();
    EXPECT_EQ(boxes.questions(), QStringList{U("Вы желаете сохранить изменения?")});
    EXPECT_EQ(storedWorkbook(U("801")), readBytes(book));
    EXPECT_EQ(scalar(U("select filename from shablonsxls where id=801")), U("new.xlsx"));
    EXPECT_EQ(boxes.infos(), QStringList{U("Данные изменены.")});
}

TEST_F(TemplateEditor, TheStoredNameInTheFileBoxIsNeverReadAsAFile)
{
    // A file of the stored name in the current folder is not taken for the template.
    QTemporaryDir here;
    ASSERT_TRUE(writeBytes(here.path() + U("/kadry.xlsx"), RandomBytes(100, 3)));
    const QString before = QDir::currentPath();
    // The file box holds the bare name kadry.xlsx, which as a relative path would now resolve to
    // the decoy file.
    ASSERT_TRUE(QDir::setCurrent(here.path()));
    Tvshablons t(db.get());
    Tfrevshxls *f = shown(t);
    ASSERT_NE(f, nullptr);
    f->edtaddinf->setText(U("изменено"));
    EXPECT_EQ(f->UpdateData(), 1);
    // Called directly, since upload is disabled while nothing is picked. It must report the
    // missing workbook instead of reading the name in the box.
    f->ASaveindbExecute();
    // The current folder belongs to the whole process, so it is put back before the temporary
    // directory is removed.
    QDir::setCurrent(before);
    EXPECT_FALSE(workbookStored("801"));
    EXPECT_EQ(scalar(U("select addinf from shablonsxls where id=801")), U("изменено"));
    EXPECT_EQ(boxes.errors(), QStringList{TShablonsBase::kNoWorkbook});
}

TEST_F(TemplateEditor, ABadPickOrAFailingCommandIsShownAndTheFrameGoesOn)
{
    Tvshablons t(db.get());
    Tfrevshxls *f = shown(t);
    ASSERT_NE(f, nullptr);

    struct Case {
        const char *name;
        QString file;
    };
    const Case cases[] = {
        {"missing", files.path() + U("/missing.xlsx")},
        {"not a workbook", workbook(U("notes.pdf"), QByteArray("%PDF-1.4"))},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Loading the record again drops the pick of the case before.
        f->LoadRecord();
        boxes.clear();
        pick(*f, k.file);
        f->ASaveindb->trigger();
        // The boxes were cleared before the pick, so exactly one error is allowed for picking and
        // uploading together.
        EXPECT_EQ(boxes.errors().size(), 1) << S(boxes.errors());
        EXPECT_TRUE(boxes.infos().isEmpty()) << S(boxes.infos());
        EXPECT_FALSE(workbookStored("801"));
    }

    boxes.clear();
    // Qt does not support exceptions passing through its signal and slot calls, so the frame has
    // to catch these itself; the text of each must reach the error box unchanged.
    f->chooseFile = [](const QString &, QString &) -> bool { throw std::runtime_error("диалог сломан"); };
    f->edtfname->findChild<QAction *>(U("edtfname_dialog"))->trigger();
    f->chooseSaveFile = [](const QString &, QString &) -> bool { throw std::runtime_error("сохранение сломано"); };
    f->ASaveAs->trigger();
    EXPECT_EQ(boxes.errors(), (QStringList{U("диалог сломан"), U("сохранение сломано")}));
    // After both failures an ordinary edit must still load, save and reach the database.
    f->LoadRecord();
    f->edtaddinf->setText(U("дальше"));
    EXPECT_EQ(f->UpdateData(), 1);
    EXPECT_EQ(scalar(U("select addinf from shablonsxls where id=801")), U("дальше"));
}

} // namespace
