// The frames over the plain forms and templates tables offscreen against the local cluster:
// made through the same hooks as the views' frames, the forms list and a form or template row
// loaded and saved, a duplicate form refused, and a workbook picked for a form read into its
// values (state "Загружено"), never stored as a workbook.

#include "FormsFixtures.h"
#include "FramesFixture.h"
#include "TestFiles.h"
#include "Ucformsxml.h"
#include "Ucfrvformsxml.h"
#include "Ucshablons.h"
#include "Ufreformxml.h"
#include "Ufreshxls.h"
#include "Ufrvformsxml.h"
#include "Ufrvtbl.h"
#include "Utvsql.h"

#include <QComboBox>
#include <QPointer>
#include <QToolButton>

namespace {

using namespace forms_test;

class PlainFrames : public FramesTest {
protected:
    void SetUp() override
    {
        FramesTest::SetUp();
        InstallFormsList();
    }
    void TearDown() override
    {
        SetFormsListHook(U("formsxml"), nullptr);
        SetFormsListHook(U("vformsxml"), nullptr);
        FramesTest::TearDown();
    }

    // The template workbook of 801 stored, and the same workbook filled by an institution.
    void storeTemplate()
    {
        wbtest::runPython(formstest::kMakeForms, {files.path() + U("/kadry.xlsx"), filledPath()});
        Tshablons t(db.get());
        ASSERT_EQ(t.ReadRecord(U("801"), true).code, 0);
        ASSERT_EQ(t.SaveXlsInDb(files.path() + U("/kadry.xlsx")).code, 0);
        testdb::exec(dbName, U("update shablonsxls set filename='kadry.xlsx' where id=801"));
        boxes.clear();
    }
    QString filledPath() const { return files.path() + U("/9001_kadry.xlsx"); }

    // The stored values of form `id`, inflated.
    QByteArray storedValues(const char *id)
    {
        DataSet q;
        EXPECT_TRUE(db->OpenQuery(&q, U("select filexml from formsxml where id=") + U(id), U("test")));
        QByteArray out;
        if (!q.fieldBytes(0).isEmpty()) {
            EXPECT_TRUE(TdmbADO::Inflate(q.fieldBytes(0), out));
        }
        return out;
    }
    QString stored(const char *id)
    {
        return scalar(U("select concat_ws('|', idstate, addinf) from formsxml where id=") + U(id));
    }
};

TEST_F(PlainFrames, TheFormsTableListsItsFormsInItsOwnFrame)
{
    QWidget window;
    QPointer<Tfrvformsxml> frame;
    {
        Tformsxml t(db.get());
        t.PrepareView(0);
        t.ShowList();
        auto *c = dynamic_cast<TCfrvformsxml *>(t.ListController());
        ASSERT_NE(c, nullptr) << S(boxes.errors());
        t.ShowList();
        EXPECT_EQ(t.ListController(), c);
        EXPECT_EQ(c->GetCaption(), U("Просмотр имеюшихся форм в базе данных"));
        EXPECT_EQ(c->GetFrameName(), U("frame_vformsxml"));
        EXPECT_EQ(t.GetView()->GetName(), U("fvedinst_formsxml"));
        frame = c->Frame();
        ASSERT_NE(frame->frformxml, nullptr);
        EXPECT_EQ(frame->frformxml->objectName(), U("frformxml"));

        c->Refresh();
        DataSet *rows = frame->frformxml->qtbl;
        QStringList ids;
        for (int r = 0; r < rows->rowCount(); ++r)
            ids << rows->text(r, rows->fieldIndex(U("id")));
        ids.sort();
        EXPECT_EQ(ids, (QStringList{U("811"), U("812"), U("813")}));

        auto *load = frame->findChild<QToolButton *>(U("ToolButton14"));
        ASSERT_NE(load, nullptr);
        EXPECT_EQ(load->text(), U("Загрузить файл"));
        EXPECT_FALSE(load->isHidden());
        for (const char *hidden : {"ToolButton15", "ToolButton17", "ToolButton2"}) {
            auto *b = frame->findChild<QToolButton *>(U(hidden));
            ASSERT_NE(b, nullptr) << hidden;
            EXPECT_TRUE(b->isHidden()) << hidden;
        }
        // The button does nothing.
        boxes.clear();
        load->click();
        EXPECT_TRUE(boxes.shown().isEmpty());
        EXPECT_TRUE(launcher.opened.isEmpty());
        frame->setParent(&window);
    }
    // The frame reads the table's list definition: it goes with the table.
    EXPECT_TRUE(frame.isNull());
}

TEST_F(PlainFrames, AFormRowIsLoadedAndSavedAndADuplicateRefused)
{
    standOn(U("select id from formsxml order by id"));
    Tformsxml t(db.get());
    Tfreformxml *f = editor<TCfreformxml>(t);
    ASSERT_NE(f, nullptr) << S(boxes.errors());
    Tvclfredtrec *c = t.EditController();
    EXPECT_EQ(c->GetCaption(), U("Редактирование таблицы форм"));
    EXPECT_EQ(c->GetTableName(), U("formsxml"));

    c->LoadRecord();
    EXPECT_EQ(f->edtnmform->text(), U("Кадры"));
    // A display text, not a path: the institution, "_", the template's file name.
    EXPECT_EQ(f->edtfname->text(), U("Школа А_kadry.xlsx"));
    EXPECT_EQ(f->cmbxstatus_->currentText(), U("Выдано"));
    EXPECT_EQ(f->edtaddinf->text(), U("прим"));
    EXPECT_FALSE(f->FileChosen());
    EXPECT_FALSE(f->ASavexls->isEnabled());

    f->cmbxstatus_->setCurrentIndex(2);
    f->edtaddinf->setText(U("сдано"));
    EXPECT_EQ(c->UpdateData(), 1);
    EXPECT_EQ(stored("811"), U("14|сдано"));
    EXPECT_EQ(boxes.infos(), QStringList{U("Данные изменены.")});
    EXPECT_EQ(reloads, 1);
    // Nothing of a values document was written.
    EXPECT_TRUE(storedValues("811").isEmpty());

    // The same template and institution again.
    boxes.clear();
    const int forms = count(U("formsxml"));
    EXPECT_EQ(c->InsertData(), 1);
    EXPECT_EQ(boxes.infos(), QStringList{U("Такие данные уже присутствуют.")});
    EXPECT_EQ(count(U("formsxml")), forms);
}

TEST_F(PlainFrames, APickedWorkbookIsReadIntoTheFormsValues)
{
    storeTemplate();
    standOn(U("select id from formsxml order by id"));
    Tformsxml t(db.get());
    Tfreformxml *f = editor<TCfreformxml>(t);
    ASSERT_NE(f, nullptr);
    Tvclfredtrec *c = t.EditController();

    struct Case {
        const char *name;
        std::function<void()> store;
    };
    const Case cases[] = {
        {"saved", [&] { EXPECT_EQ(c->UpdateData(), 1); }},
        {"loaded by its command", [&] { f->ASavexls->trigger(); }},
        {"saved on moving", [&] {
             boxes.answer({true});
             c->NextRecord();
             EXPECT_EQ(boxes.questions(), QStringList{U("Вы желаете сохранить изменения?")});
         }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        testdb::exec(dbName, U("update formsxml set filexml=null, idstate=12 where id=811"));
        stand(U("811"));
        c->LoadRecord();
        boxes.clear();
        pick(*f, filledPath());
        EXPECT_TRUE(f->ASavexls->isEnabled());
        k.store();
        EXPECT_TRUE(boxes.errors().isEmpty()) << S(boxes.errors());
        EXPECT_EQ(stored("811"), U("13|прим"));
        // The values document, not the workbook (a zip package begins "PK").
        const QByteArray values = storedValues("811");
        EXPECT_TRUE(values.startsWith("<?xml")) << values.left(40).toStdString();
        EXPECT_TRUE(values.contains("<values")) << values.left(200).toStdString();
    }

    // Without a pick the command reads nothing: the box's text is no file.
    testdb::exec(dbName, U("update formsxml set filexml=null, idstate=12 where id=811"));
    stand(U("811"));
    c->LoadRecord();
    boxes.clear();
    f->ASavexlsExecute();
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
    EXPECT_EQ(stored("811"), U("12|прим"));

    // The form's workbook is built from its values and shown.
    f->AOpenform->trigger();
    ASSERT_EQ(launcher.opened.size(), 1) << S(boxes.errors());
    EXPECT_TRUE(launcher.opened[0].endsWith(U("/9001_kadry.xlsx"))) << S(launcher.opened[0]);
}

TEST_F(PlainFrames, ATemplateRowIsLoadedAndSavedInTheTablesOwnFrame)
{
    standOn(U("select id from shablonsxls order by id"));
    Tshablons t(db.get());
    Tfreshxls *f = editor<TCfreshxls>(t);
    ASSERT_NE(f, nullptr) << S(boxes.errors());
    Tvclfredtrec *c = t.EditController();
    EXPECT_EQ(c->GetCaption(), U("Редактирование таблицы шаблонов форм"));
    EXPECT_EQ(c->GetTableName(), U("shablonsxls"));
    EXPECT_EQ(f->findChild<QLineEdit *>(U("edtcreated")), nullptr);

    c->LoadRecord();
    EXPECT_EQ(f->edtnmform->text(), U("Кадры"));
    EXPECT_EQ(f->edtfname->text(), U("kadry.xlsx"));
    EXPECT_EQ(f->edtaddinf->text(), U("квартал"));
    // The upload is offered at all times; without a picked file it says so.
    EXPECT_TRUE(f->ASaveindb->isEnabled());
    f->ASaveindb->trigger();
    EXPECT_EQ(boxes.errors(), QStringList{TShablonsBase::kNoWorkbook});

    boxes.clear();
    f->edtnmform->setText(U("Кадры 2"));
    EXPECT_EQ(c->UpdateData(), 1);
    EXPECT_EQ(scalar(U("select nameshablon from shablonsxls where id=801")), U("Кадры 2"));
    EXPECT_EQ(boxes.infos(), QStringList{U("Данные изменены.")});
    EXPECT_TRUE(f->ASaveindb->isEnabled());

    const QString book = workbook(U("plain.xlsx"), RandomBytes(5000, 11));
    pick(*f, book);
    f->ASaveindb->trigger();
    EXPECT_EQ(storedWorkbook(U("801")), readBytes(book));
}

} // namespace
