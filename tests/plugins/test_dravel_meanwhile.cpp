// The participants editor and a change another user made to the same participation while it
// was open in the editor: what the user did not touch is not put back to what the editor
// showed. The save is refused and says why; opened again, the participation is saved.

#include "../gifted/GiftedFixture.h"
#include "DataSet.h"
#include "Ufdravel.h"
#include "Ufrvtbl.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>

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

class DravelMeanwhile : public gifted::GiftedTest {
protected:
    std::unique_ptr<DataSet> list;
    std::unique_ptr<Tfdravel> editor;

    void SetUp() override
    {
        GiftedTest::SetUp();
        testdb::exec(dbName, QString::fromUtf8(kRestore));
        list.reset(db->NewQuery());
        ASSERT_TRUE(db->OpenQuery(list.get(), u" select 901 as idmng"_s, u"list"_s));
        editor = std::make_unique<Tfdravel>(db.get());
        editor->pick = [](Tdbtable &, qint16, QString *, QString *) { return false; };
        editor->Retarget(list.get(), u"idmng"_s);
        ASSERT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
    }
    void TearDown() override
    {
        editor.reset();
        list.reset();
        GiftedTest::TearDown();
    }
    QString Stored(const QString &sql) { return testdb::scalar(*db, sql); }
};

TEST_F(DravelMeanwhile, AChangeMadeMeanwhileByAnotherUserIsNotPutBack)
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
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testdb::exec(dbName, QString::fromUtf8(kRestore));
        boxes.clear();
        editor->frvdm->AReload->trigger();
        ASSERT_TRUE(editor->frvdm->qtbl->locate(u"id"_s, u"901"_s));
        editor->AEdit->trigger();
        ASSERT_EQ(S(editor->PanelId()), "901");

        testdb::exec(dbName, QString::fromUtf8(c.meanwhile));
        // The user changes the class only.
        editor->edtclass->setText(u"10"_s);
        editor->ASave->trigger();

        EXPECT_EQ(S(Stored(QString::fromUtf8(c.check))), c.kept) << S(boxes.errors());
        // Refused as a whole, and said why: the class typed is not written either.
        EXPECT_EQ(S(Stored(u"select clmng from od_diplommanage where id = 901"_s)), "9");
        EXPECT_EQ(boxes.errors(), QStringList{TEventParticipations::kChangedMeanwhile});
        EXPECT_EQ(editor->edtclass->text(), u"10"_s) << "what the user typed stays in the window";

        // Opened again, it is saved.
        boxes.clear();
        editor->frvdm->AReload->trigger();
        ASSERT_TRUE(editor->frvdm->qtbl->locate(u"id"_s, u"901"_s));
        editor->AEdit->trigger();
        editor->edtclass->setText(u"10"_s);
        editor->ASave->trigger();
        EXPECT_TRUE(boxes.shown().isEmpty()) << S(boxes.errors());
        EXPECT_EQ(S(Stored(u"select clmng from od_diplommanage where id = 901"_s)), "10");
        EXPECT_EQ(S(Stored(QString::fromUtf8(c.check))), c.kept);
    }
}

} // namespace
