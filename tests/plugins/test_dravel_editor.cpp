// The participants editor's window on the gifted suite's rows, with scripted pickers: the
// remark only grows and the editor says so where it is edited; a refused save shows why and
// keeps what was entered; a participation and its mentor link are written all or nothing, and
// never over what another user changed since the participation was opened.

#include "../gifted/GiftedFixture.h"
#include "DataSet.h"
#include "Ufdravel.h"
#include "Ufrvtbl.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

using namespace Qt::StringLiterals;

namespace {

// Participation 901 (pupil 901, school 9001, event 901, diploma 901, subject 901, class 9,
// remark "первое") with its mentor link 901 to place of work 901, as the suite starts.
const char *kRestore = R"(
delete from od_teachermanage where id not in (901, 903);
delete from od_diplommanage where id > 904;
update od_diplommanage set note = 'первое', clmng = 9, ingroup = 3, diplomtype = 901, idpredmet = 901 where id = 901;
insert into od_teachermanage (id, diplom, idtws) values (901, 901, 901) on conflict (id) do update set idtws = 901;
)";

class DravelEditor : public gifted::GiftedTest {
protected:
    std::unique_ptr<DataSet> list;
    std::unique_ptr<Tfdravel> editor;
    // What the pickers answer, by the table picked from; an empty id picks nothing.
    QHash<QString, QString> picks;

    void SetUp() override
    {
        GiftedTest::SetUp();
        testdb::exec(dbName, QString::fromUtf8(kRestore));
        list.reset(db->NewQuery());
        ASSERT_TRUE(db->OpenQuery(list.get(), u" select 901 as idmng"_s, u"list"_s));
        editor = std::make_unique<Tfdravel>(db.get());
        editor->pick = [this](Tdbtable &table, qint16, bool, QString *id, QString *label) {
            *id = picks.value(table.TableInfo(0));
            *label = u"выбран "_s + *id;
            return !id->isEmpty();
        };
        editor->Retarget(list.get(), u"idmng"_s);
        ASSERT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
    }
    void TearDown() override
    {
        editor.reset();
        list.reset();
        GiftedTest::TearDown();
    }

    void EditParticipation(const QString &id)
    {
        ASSERT_TRUE(editor->frvdm->qtbl->locate(u"id"_s, id));
        editor->AEdit->trigger();
        ASSERT_EQ(S(editor->PanelId()), S(id));
    }
    QString Stored(const QString &sql) { return testdb::scalar(*db, sql); }
    QString Note() { return Stored(u"select note from od_diplommanage where id = 901"_s); }
    QString Mentor() { return Stored(u"select coalesce(max(idtws)::text, 'none') from od_teachermanage where diplom = 901"_s); }
};

TEST_F(DravelEditor, TheRemarkOnlyGrowsAndTheEditorSaysSo)
{
    struct NoteCase {
        const char *added;
        const char *stored;
    };
    const NoteCase cases[] = {
        {"второе", "первое; второе"},
        {"  второе   место ", "первое; второе место"},
        {"", "первое"},
        {"перв", "первое"}, // a part of the stored remark adds nothing
        {"первое", "первое"},
    };
    for (const NoteCase &c : cases) {
        SCOPED_TRACE(c.added);
        testdb::exec(dbName, QString::fromUtf8(kRestore));
        editor->frvdm->AReload->trigger();
        EditParticipation(u"901"_s);
        // The stored remark is shown, not edited; the hint stands by the line that adds to it.
        EXPECT_TRUE(editor->mmnote->isReadOnly());
        EXPECT_EQ(S(editor->mmnote->toPlainText()), "первое");
        EXPECT_EQ(editor->lnote->text(), Tfdravel::kNoteHint);
        EXPECT_FALSE(editor->lnote->isHidden());
        EXPECT_EQ(editor->lnote->parentWidget(), editor->edtnoteadd->parentWidget());

        editor->edtnoteadd->setText(QString::fromUtf8(c.added));
        editor->ASave->trigger();
        EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
        EXPECT_EQ(S(Note()), c.stored);
        EXPECT_EQ(S(editor->mmnote->toPlainText()), c.stored);
        EXPECT_TRUE(editor->edtnoteadd->text().isEmpty());
        EXPECT_EQ(S(Mentor()), "901"); // the link is kept as it was
    }
}

TEST_F(DravelEditor, ARefusedSaveSaysWhyAndKeepsWhatWasEntered)
{
    struct RefusedCase {
        const char *what;
        QHash<QString, QString> picks;
        const char *diploma;
        const char *message;
        const char *classText = "9";
        const char *group = "";
    };
    const QHash<QString, QString> all{{u"od_students"_s, u"901"_s}, {u"vedinst"_s, u"9001"_s}};
    const RefusedCase cases[] = {
        {"no pupil", {{u"vedinst"_s, u"9001"_s}}, "Победитель", "Пустое значение ид. ученика!"},
        {"no institution", {{u"od_students"_s, u"901"_s}}, "Победитель", "Пустое значение ид. ОУ!"},
        {"no diploma", all, "", "Пустое значение ид. диплома"},
        // Participation 901 once more: pupil, event, subject, class, diploma and institution.
        {"the same participation", all, "Победитель", "Такие данные уже присутствуют."},
        {"a class that is no number", all, "Победитель", "Значение «девятый» поля «Класс» не является целым числом!",
         "девятый"},
        {"a group that is no whole number", {{u"od_students"_s, u"904"_s}, {u"vedinst"_s, u"9001"_s}}, "Победитель",
         "Значение «3,5» поля «ingroup» не является целым числом!", "9", "3,5"},
    };
    const QString count = u"select count(*) from od_diplommanage"_s;
    const QString before = Stored(count);
    for (const RefusedCase &c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        editor->ANew->trigger();
        picks = c.picks;
        editor->APickPupil->trigger();
        editor->APickSchool->trigger();
        editor->cmbxdiplom->setCurrentIndex(editor->cmbxdiplom->findText(U(c.diploma)));
        editor->cmbxpredmet->setCurrentIndex(editor->cmbxpredmet->findText(U("Физика")));
        editor->edtclass->setText(QString::fromUtf8(c.classText));
        editor->edtgroup->setText(QString::fromUtf8(c.group));
        editor->edtnoteadd->setText(u"не потерять"_s);
        editor->ASave->trigger();
        EXPECT_EQ(boxes.errors(), QStringList{U(c.message)});
        EXPECT_EQ(Stored(count), before);
        EXPECT_TRUE(editor->PanelId().isEmpty());
        EXPECT_EQ(S(editor->edtclass->text()), c.classText);
        EXPECT_EQ(S(editor->edtnoteadd->text()), "не потерять");
    }
}

TEST_F(DravelEditor, TheMentorIsChangedAndRemovedWithItsParticipation)
{
    EditParticipation(u"901"_s);
    picks = {{u"vworkers"_s, u"902"_s}};
    editor->APickMentor->trigger();
    EXPECT_EQ(S(editor->edtmentor->text()), "выбран 902");
    editor->ASave->trigger();
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
    EXPECT_EQ(S(Mentor()), "902");

    editor->AClearMentor->trigger();
    editor->ASave->trigger();
    EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
    EXPECT_EQ(S(Mentor()), "none");
    EXPECT_EQ(S(Note()), "первое");
}

TEST_F(DravelEditor, AParticipationAndItsMentorLinkAreWrittenAllOrNothing)
{
    // A place of work that does not exist: the link's statement fails after the remark's.
    EditParticipation(u"901"_s);
    picks = {{u"vworkers"_s, u"999999"_s}};
    editor->APickMentor->trigger();
    editor->edtnoteadd->setText(u"второе"_s);
    editor->ASave->trigger();
    ASSERT_FALSE(boxes.errors().isEmpty());
    EXPECT_EQ(S(Note()), "первое");
    EXPECT_EQ(S(Mentor()), "901");
    EXPECT_EQ(S(editor->edtnoteadd->text()), "второе");

    // A new participation with that link leaves no participation behind.
    boxes.clear();
    editor->ANew->trigger();
    picks = {{u"od_students"_s, u"904"_s}, {u"vedinst"_s, u"9001"_s}, {u"vworkers"_s, u"999999"_s}};
    for (QAction *a : {editor->APickPupil, editor->APickSchool, editor->APickMentor})
        a->trigger();
    editor->cmbxdiplom->setCurrentIndex(0);
    editor->cmbxpredmet->setCurrentIndex(0);
    editor->ASave->trigger();
    ASSERT_FALSE(boxes.errors().isEmpty());
    EXPECT_EQ(S(Stored(u"select count(*) from od_diplommanage where student = 904"_s)), "0");
}

// What another user changed meanwhile, even where this user typed nothing, is not put back to
// what the editor showed: the save is refused as a whole and says why; opened again, the
// participation is saved.
TEST_F(DravelEditor, AChangeMadeMeanwhileByAnotherUserIsNotPutBack)
{
    struct Case {
        const char *what;
        const char *meanwhile; // the other user's statement, after the editor showed the row
        const char *check;     // what the other user left, read after the save
        const char *kept;
    };
    const Case cases[] = {
        {"another diploma", "update od_diplommanage set diplomtype = 902 where id = 901",
         "select diplomtype from od_diplommanage where id = 901", "902"},
        {"another subject", "update od_diplommanage set idpredmet = 902 where id = 901",
         "select idpredmet from od_diplommanage where id = 901", "902"},
        {"another mentor", "update od_teachermanage set idtws = 902 where diplom = 901",
         "select coalesce(max(idtws)::text, 'none') from od_teachermanage where diplom = 901", "902"},
        {"the mentor removed", "delete from od_teachermanage where diplom = 901",
         "select coalesce(max(idtws)::text, 'none') from od_teachermanage where diplom = 901", "none"},
    };
    const QString clmng = u"select clmng from od_diplommanage where id = 901"_s;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testdb::exec(dbName, QString::fromUtf8(kRestore));
        boxes.clear();
        editor->frvdm->AReload->trigger();
        EditParticipation(u"901"_s);

        testdb::exec(dbName, QString::fromUtf8(c.meanwhile));
        editor->edtclass->setText(u"10"_s); // the user changes the class only
        editor->ASave->trigger();
        EXPECT_EQ(S(Stored(QString::fromUtf8(c.check))), c.kept);
        EXPECT_EQ(S(Stored(clmng)), "9");
        EXPECT_EQ(boxes.errors(), QStringList{TEventParticipations::kChangedMeanwhile});
        EXPECT_EQ(editor->edtclass->text(), u"10"_s) << "what the user typed stays in the window";

        boxes.clear();
        editor->frvdm->AReload->trigger();
        EditParticipation(u"901"_s);
        editor->edtclass->setText(u"10"_s);
        editor->ASave->trigger();
        EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
        EXPECT_EQ(S(Stored(clmng)), "10");
        EXPECT_EQ(S(Stored(QString::fromUtf8(c.check))), c.kept);
    }
}

} // namespace
