// An event and a pupil edited in the record-editor host (holmed.so), loaded as the programs
// load it: what the user changes there reaches the database, and a new pupil is added.

#include "DataSet.h"
#include "GiftedFixture.h"
#include "HostActions.h"
#include "StoreFixture.h"
#include "Uccnss.h"
#include "Ucfremp.h"
#include "Ucsl.h"
#include "Ucenvironment.h"

#include <QAction>
#include <QDateEdit>
#include <QDir>
#include <QFile>

namespace {

const QString kLibraries = QStringLiteral(STAVREL_PLUGIN_DIR);

using namespace hostactions;

class GiftedHosts : public StoreFixture {
protected:
    static void SetUpTestSuite()
    {
        StoreFixture::SetUpTestSuite();
        testdb::exec(dbName, QString::fromUtf8(gifted::kRows));
    }

    DataSet list;
    QAction reload;
    QString listSql;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StoreFixture::SetUp());
        ASSERT_TRUE(QDir().mkpath(programFolder));
        QFile::remove(inProgramFolder(kEditorPluginFile));
        ASSERT_TRUE(QFile::copy(kLibraries + u'/' + kEditorPluginFile, inProgramFolder(kEditorPluginFile)));
        InstallGiftedEditors();
        QObject::connect(&reload, &QAction::triggered, [this] {
            const QString current = list.fieldText(U("id"));
            db->OpenQuery(&list, listSql, U("list"));
            list.locate(U("id"), current);
        });
    }
    void TearDown() override
    {
        // The windows and the library go before the tables they show.
        for (QWidget *w : QApplication::topLevelWidgets())
            w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (db)
            db->UnloadPlugins();
        for (const char *table : {"od_concurses", "od_students", "vod_students"})
            SetTableEditorHook(U(table), nullptr);
        env->Settings().eraseSection(U("positions"));
        list.close();
        StoreFixture::TearDown();
    }

    // The record editor on the list's row of that id (none: a new record).
    template <class Frame>
    Frame *edit(Tdbtable &table, const QString &sql, const QString &id)
    {
        listSql = sql;
        EXPECT_TRUE(db->OpenQuery(&list, listSql, U("list")));
        if (!id.isEmpty())
            EXPECT_TRUE(list.locate(QStringLiteral("id"), id)) << S(id);
        table.OpenEditorForm(&list, QStringLiteral("id"), false, id.isEmpty(), &reload);
        QWidget *editor = TopLevel(QStringLiteral("frmeditor"));
        EXPECT_TRUE(editor) << S(boxes.errors());
        return editor ? editor->findChild<Frame *>() : nullptr;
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

} // namespace
